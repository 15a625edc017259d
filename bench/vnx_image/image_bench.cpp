// Making a 1024 x 1024 DXT5 texture with its mip chain from a DDS file (through
// the image layer onto the recording device, which keeps the levels in memory
// as a managed texture does) against stb_image decoding the same picture from
// PNG. Both report the picture's 4 MB of RGBA per iteration.
#include <benchmark/benchmark.h>

#include <stb_image.h>

#include <vector>

#include "platform/image/ImagePixels.h"
#include "platform/image/ImageTexture.h"

namespace {

using namespace Platform::Image;
namespace Gfx = Platform::Gfx;

// GetFiles paints one picture and encodes it twice, as a PNG and as a DXT5 DDS file, and keeps
// both for the whole run. Each benchmark turns one of these byte arrays into its result and frees
// it again in every iteration, so encoding is never timed and memory does not pile up.
constexpr uint32_t kSide = 1024;

struct Files {
  std::vector<uint8_t> dds, png;
};

const Files& GetFiles() {
  static const Files files = [] {
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    uint32_t noise = 1;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        // A repeatable generator that relies on unsigned 32-bit wrap-around. Its top four bits add
        // 0 to 15 to the blue channel.
        noise = noise * 214013u + 2531011u;
        uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
        p[0] = uint8_t(x / 4);
        p[1] = uint8_t(y / 4);
        p[2] = uint8_t(((x ^ y) & 64) + (noise >> 28));
        // Alpha falls from 255 at the left edge to 128 at the right, since 1023 / 8 is 127.
        p[3] = uint8_t(255 - x / 8);
      }
    Files f;
    EncodeImageFile(FileType::kPng, rgba.data(), kSide, kSide, f.png);
    Image image;
    image.format = kPixA8R8G8B8;
    image.width = image.height = kSide;
    image.levels = 1;
    image.data.resize(1);
    FromRgba(kPixA8R8G8B8, rgba.data(), kSide, kSide, image.data[0]);
    // The level count of 0 asks for the full mip chain. This has to come before EncodeDds, which
    // writes the image as it then stands.
    PrepareImage(image, kSide, kSide, 0, kPixDXT5);
    EncodeDds(image, f.dds);
    return f;
  }();
  return files;
}

void BM_DdsToTexture(benchmark::State& state) {
  const Files& files = GetFiles();
  Gfx::System* system = nullptr;
  Gfx::Profile profile;
  Gfx::CreateRecordingSystem(profile, &system);
  Gfx::PresentParameters pp;
  pp.backBufferWidth = pp.backBufferHeight = 4;
  pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
  Gfx::Device* device = nullptr;
  system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device);
  for (auto _ : state) {
    Gfx::Texture* texture = nullptr;
    CreateTextureFromFileInMemory(device, files.dds.data(), files.dds.size(), kFromFile, kFromFile, kFromFile, 0, 0,
                                  Gfx::kPoolManaged, &texture);
    // A side of 1024 halves down to 1 in 11 levels, so any other count means the chain was not
    // loaded whole.
    if (!texture || texture->GetLevelCount() != 11) state.SkipWithError("texture not made");
    if (texture) texture->Release();
  }
  // Counts the top level as RGBA, 4,194,304 bytes, and leaves out the smaller levels.
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
  device->Release();
  system->Release();
}
BENCHMARK(BM_DdsToTexture)->Unit(benchmark::kMillisecond);

void BM_StbPngDecode(benchmark::State& state) {
  const Files& files = GetFiles();
  for (auto _ : state) {
    int w = 0, h = 0, comp = 0;
    // The final 4 forces four channels out, whatever comp reports for the file.
    stbi_uc* pixels = stbi_load_from_memory(files.png.data(), int(files.png.size()), &w, &h, &comp, 4);
    if (!pixels) state.SkipWithError("PNG not decoded");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_StbPngDecode)->Unit(benchmark::kMillisecond);

}  // namespace
