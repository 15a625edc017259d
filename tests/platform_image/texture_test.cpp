// Textures from image files and back, on the recording device.
#include <gtest/gtest.h>

#include "platform/image/ImagePixels.h"
#include "platform/image/ImageTexture.h"

using namespace Platform::Image;
namespace Gfx = Platform::Gfx;

namespace {

// Creates textures from PNG and DDS bytes in memory on a recording device and checks their sizes,
// level chains, formats and texels, including the refusal of unsuitable input. Recording makes the
// system before the device and releases them in the opposite order; the tests release their
// textures and surfaces before it goes out of scope. Png supplies a patterned picture, while the
// DDS inputs are filled in by hand and encoded first.
struct Recording {
  Recording() {
    Gfx::Profile profile;
    profile.maxTextureWidth = profile.maxTextureHeight = 4096;
    EXPECT_EQ(Gfx::CreateRecordingSystem(profile, &system), Gfx::kOk);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    EXPECT_EQ(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device), Gfx::kOk);
  }
  ~Recording() {
    device->Release();
    system->Release();
  }
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
};

std::vector<uint8_t> Png(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  // Index 3 of each four is alpha, fixed at 200 so that a lost or forced-opaque alpha shows up.
  // The other channels wrap at 256: i = 52 gives 260, stored as 4.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? 200 : i * 5);
  std::vector<uint8_t> file;
  EXPECT_TRUE(EncodeImageFile(FileType::kPng, rgba.data(), w, h, file));
  return file;
}

}  // namespace

TEST(ImageTexture, TexturesTakeTheFileOrTheGivenSizeWithFullChains) {
  Recording r;
  const std::vector<uint8_t> png = Png(64, 16);
  Gfx::Texture* t = nullptr;
  // The three kFromFile arguments stand for width, height and level count; the 0 before the pool
  // leaves the format to the file too.
  ASSERT_EQ(CreateTextureFromFileInMemory(r.device, png.data(), png.size(), kFromFile, kFromFile, kFromFile, 0, 0,
                                          Gfx::kPoolManaged, &t),
            Gfx::kOk);
  EXPECT_EQ(t->GetLevelWidth(0), 64u);
  EXPECT_EQ(t->GetLevelHeight(0), 16u);
  // Halving 64x16 with each side stopping at 1 gives 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1.
  EXPECT_EQ(t->GetLevelCount(), 7u);
  EXPECT_EQ(t->GetFormat(), uint32_t(Gfx::kFmtA8R8G8B8));
  EXPECT_EQ(t->GetPool(), uint32_t(Gfx::kPoolManaged));
  // Level 0 holds the picture's texels.
  Image decoded;
  ASSERT_TRUE(DecodeImageFile(png.data(), png.size(), decoded));
  EXPECT_TRUE(t->LevelBytes(0, 0) == decoded.Level(0, 0));
  // Saved again as PNG, the texels come back.
  std::vector<uint8_t> saved;
  ASSERT_TRUE(SaveTextureToMemory(t, FileType::kPng, saved));
  Image again;
  ASSERT_TRUE(DecodeImageFile(saved.data(), saved.size(), again));
  EXPECT_TRUE(again.Level(0, 0) == decoded.Level(0, 0));
  // Converted to X8R8G8B8, alpha becomes opaque.
  Gfx::Surface* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), Gfx::kOk);
  Gfx::Surface* x8 = nullptr;
  ASSERT_EQ(ConvertSurfaceToX8R8G8B8(level, &x8), Gfx::kOk);
  EXPECT_EQ(x8->GetFormat(), uint32_t(Gfx::kFmtX8R8G8B8));
  // Byte 3 is the first texel's alpha, 200 in the source; byte 0, a colour channel, has to stay as
  // it was.
  EXPECT_EQ(x8->Bytes()[3], 255);
  EXPECT_EQ(x8->Bytes()[0], t->LevelBytes(0, 0)[0]);
  x8->Release();
  level->Release();
  t->Release();

  // A given size resizes; a given format converts.
  ASSERT_EQ(CreateTextureFromFileInMemory(r.device, png.data(), png.size(), 32, 8, 1, 0, Gfx::kFmtDXT5,
                                          Gfx::kPoolManaged, &t),
            Gfx::kOk);
  EXPECT_EQ(t->GetLevelWidth(0), 32u);
  // A full chain for 32x8 would have six levels; the explicit 1 overrides that.
  EXPECT_EQ(t->GetLevelCount(), 1u);
  EXPECT_EQ(t->GetFormat(), uint32_t(Gfx::kFmtDXT5));
  t->Release();

  // A DDS file without its lower levels gets them made.
  Image dds;
  dds.format = kPixDXT1;
  dds.width = dds.height = 32;
  dds.levels = 2;
  // DXT1 takes 8 bytes per 4x4 block: 32x32 has 64 blocks, 512 bytes, and 16x16 has 16 blocks, 128
  // bytes. The different fills tell the two levels apart.
  dds.data = {std::vector<uint8_t>(512, 0x55), std::vector<uint8_t>(128, 0x66)};
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeDds(dds, file));
  ASSERT_EQ(CreateTextureFromFileInMemory(r.device, file.data(), file.size(), kFromFile, kFromFile, kFromFile, 0, 0,
                                          Gfx::kPoolManaged, &t),
            Gfx::kOk);
  EXPECT_EQ(t->GetLevelCount(), 6u);
  // Level 1 must be the file's own data, not a new reduction of level 0. Level 5 is 1x1 and still
  // occupies one whole 8-byte block.
  EXPECT_TRUE(t->LevelBytes(0, 1) == dds.Level(0, 1));
  EXPECT_EQ(t->LevelBytes(0, 5).size(), 8u);
  t->Release();

  // Failures leave no texture.
  t = reinterpret_cast<Gfx::Texture*>(1);
  std::string error;
  const uint8_t junk[16] = {};
  EXPECT_NE(CreateTextureFromFileInMemory(r.device, junk, sizeof junk, kFromFile, kFromFile, kFromFile, 0, 0,
                                          Gfx::kPoolManaged, &t, &error),
            Gfx::kOk);
  EXPECT_EQ(t, nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(ImageTexture, CubeTexturesFromCubeFilesOnly) {
  Recording r;
  Image cube;
  cube.format = kPixA8R8G8B8;
  cube.width = cube.height = 4;
  cube.levels = 1;
  cube.cube = true;
  // 64 bytes are 4x4 texels of four bytes. The fills run 0, 40, up to 200, all different, so
  // swapped faces would be noticed.
  for (int face = 0; face < 6; ++face) cube.data.push_back(std::vector<uint8_t>(64, uint8_t(face * 40)));
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeDds(cube, file));
  Gfx::CubeTexture* t = nullptr;
  ASSERT_EQ(CreateCubeTextureFromFileInMemory(r.device, file.data(), file.size(), &t), Gfx::kOk);
  // The file has one level; 4x4, 2x2 and 1x1 make the three expected here.
  EXPECT_EQ(t->GetLevelCount(), 3u);
  for (uint32_t face = 0; face < 6; ++face) EXPECT_TRUE(t->LevelBytes(face, 0) == cube.Level(face, 0)) << face;
  t->Release();
  Gfx::Texture* flat = nullptr;
  EXPECT_NE(CreateTextureFromFileInMemory(r.device, file.data(), file.size(), kFromFile, kFromFile, kFromFile, 0, 0,
                                          Gfx::kPoolManaged, &flat),
            Gfx::kOk);
  const std::vector<uint8_t> png = Png(4, 4);
  // The pointer still holds the released cube texture at this point, so the null check shows that
  // a refused file overwrites it.
  EXPECT_NE(CreateCubeTextureFromFileInMemory(r.device, png.data(), png.size(), &t), Gfx::kOk);
  EXPECT_EQ(t, nullptr);
}
