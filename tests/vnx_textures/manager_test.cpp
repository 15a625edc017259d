// The texture manager on the recording device: registration, file resolution,
// image info and its clamp to the device, the error texture, reloads.
#include <gtest/gtest.h>

#include "manager_support.h"

using namespace TexTest;
using VNX::TextureKind;
using VNX::TextureManager;

namespace {

// These tests drive the texture manager through its static calls and look into the entry table
// wherever a result does not show there. A test writes its files first and registers names
// afterwards, because registration resolves the file; the id it gets back then leads to size, info
// and the device texture. The fixture has already created the manager without streaming, so id 0
// is the error texture in each test. Tests that need another setup destroy the manager and create
// it again, and then set the device before asking for textures.
class Textures : public Manager {};

}  // namespace

TEST_F(Textures, NamesThatCannotBeTexturesRegisterNothing) {
  const int32_t before = Table().GetCount();
  EXPECT_EQ(before, 1);  // the error texture, id 0
  EXPECT_EQ(TextureManager::GetTextureName(0), VNX::kErrorTextureName);
  // The last two names end in a slash and so hold no file part; they are refused like null and the
  // empty name, for both kinds tried here.
  for (const char* name : {static_cast<const char*>(nullptr), "", "units/", "/"}) {
    EXPECT_EQ(TextureManager::GetTextureId(name, TextureKind::Static), -1) << (name ? name : "null");
    EXPECT_EQ(TextureManager::GetTextureId(name, TextureKind::Async), -1);
  }
  EXPECT_EQ(Table().GetCount(), before);
  EXPECT_EQ(TextureManager::GetTextureName(-1), "");
  // An id of -1 may be passed on without a check: the info call returns, the size is the zero
  // point and the remap is still a readable array of four floats.
  TextureManager::LoadTextureInfo(-1);
  EXPECT_EQ(TextureManager::GetTextureSize(-1), QTK::Point());
  const float* r = TextureManager::GetTextureRemap(-1);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(Textures, KindsGiveTheirOwnIdsAndHouseDdsSwitchesToStreamingOnce) {
  Write("units/house.dds", SolidDds(8, 8));
  const int32_t s = TextureManager::GetTextureId("units/house.dds", TextureKind::Static);
  const int32_t d = TextureManager::GetTextureId("units/house.dds", TextureKind::Dynamic);
  // The kind is part of what tells entries apart, so one file can have several ids, each with its
  // own dynamic flag.
  EXPECT_NE(s, d);
  EXPECT_FALSE(EntryOf(s).dynamic);
  EXPECT_TRUE(EntryOf(d).dynamic);
  const int32_t a = TextureManager::GetTextureId("units/house.dds", TextureKind::Async);
  EXPECT_NE(a, s);
  EXPECT_NE(a, d);
  // Three entries now share this file name, and the lookup by file, which ignores case, yields the
  // one registered last.
  EXPECT_EQ(TextureManager::FindTexture("UNITS/HOUSE.DDS"), a);  // the file map holds the last one

  // The creation test is exact; the switch on a later Dynamic registration ignores case.
  Write("props/house.DDS", SolidDds(8, 8));
  // The upper-case extension fails the exact test, so the entry starts out not dynamic although
  // Dynamic was asked for.
  const int32_t named = TextureManager::GetTextureId("props/house.DDS", TextureKind::Dynamic);
  ASSERT_EQ(EntryOf(named).fileName, "props/house.DDS");
  EXPECT_FALSE(EntryOf(named).dynamic);
  // The texture has to exist before the switch, or its release below would prove nothing.
  ASSERT_NE(TextureManager::GetD3DTexture(named), nullptr);
  ASSERT_NE(EntryOf(named).texture, nullptr);
  LogLines().clear();
  EXPECT_EQ(TextureManager::GetTextureId("props/house.DDS", TextureKind::Dynamic), named);
  EXPECT_TRUE(EntryOf(named).dynamic);
  EXPECT_EQ(EntryOf(named).texture, nullptr);  // released on the switch
  // The entry is dynamic by now, so this third registration must not log the switch again; the
  // line count below depends on it.
  EXPECT_EQ(TextureManager::GetTextureId("props/house.DDS", TextureKind::Dynamic), named);
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0], "[Debug] LowLevel::warring: texture props/house.DDS switched to DTM\n");
}

TEST_F(Textures, SixCandidatesInOrderWithTheTextureSetFolder) {
  files->checks.clear();
  // The name has no dot, so the other extensions are joined straight to it and "house" becomes
  // "housetga". The log keeps paths as they were asked for, which is why the doubled slash of the
  // empty set shows. An entry is made even when all six fail, with an empty file name.
  const int32_t none = Table().GetId("house", TextureKind::Static);
  EXPECT_EQ(files->checks, (std::vector<std::string>{"house", "housetga", "housedds", "Textures//house",
                                                     "Textures//housetga", "Textures//housedds"}));
  EXPECT_EQ(EntryOf(none).fileName, "");

  Write("units/house.tga", Picture(FileType::kTga, 4, 4));
  // The .dds is absent, so the second candidate, with tga in place of dds, is taken, and the entry
  // stores the file found and not the name asked for.
  const int32_t tga = TextureManager::GetTextureId("units/house.dds", TextureKind::Static);
  EXPECT_EQ(EntryOf(tga).fileName, "units/house.tga");
  EXPECT_FALSE(EntryOf(tga).dynamic);

  // Below the texture-set folder; with the empty set two '/' follow each other.
  Write("Textures/ui/b.dds", SolidDds(4, 4));
  EXPECT_EQ(EntryOf(TextureManager::GetTextureId("ui/b.dds")).fileName, "Textures//ui/b.dds");
  VNX::Var::TextureSet.Set("low");
  Write("Textures/low/ui/c.png", Picture(FileType::kPng, 4, 4));
  files->checks.clear();
  const int32_t c = TextureManager::GetTextureId("ui/c.png");
  EXPECT_EQ(EntryOf(c).fileName, "Textures/low/ui/c.png");
  EXPECT_EQ(files->checks.front(), "ui/c.png");
  // The hit is the fourth candidate. Being also the last check made, it shows that the search
  // stops at the first file that exists.
  EXPECT_EQ(files->checks.back(), "Textures/low/ui/c.png");
  VNX::Var::TextureSet.Set("");
  // A later change of the set does not move existing entries.
  EXPECT_EQ(EntryOf(TextureManager::GetTextureId("ui/c.png")).fileName, "Textures/low/ui/c.png");
}

TEST_F(Textures, NamesDifferingInCaseAreOneKey) {
  // Both spellings must give this exact value, since the key is found through a hash that folds
  // case.
  EXPECT_EQ(VNX::TextureNameHash("abc"), 0xdeadc015u);
  EXPECT_EQ(VNX::TextureNameHash("ABC"), 0xdeadc015u);
  const int32_t first = TextureManager::GetTextureId("abc");
  EXPECT_EQ(TextureManager::GetTextureId("ABC"), first);
  // The entry keeps the spelling of its first registration. No such file exists here, so key
  // handling does not depend on a file being found.
  EXPECT_EQ(TextureManager::GetTextureName(first), "abc");
  EXPECT_EQ(Table().FindRequested("aBc"), first);
}

TEST_F(Textures, MissingTexturesShowTheErrorTexture) {
  Gfx::BaseTexture* error = TextureManager::GetD3DTexture(-1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error, EntryOf(0).texture);
  const int32_t nothing = TextureManager::GetTextureId("ui/nothing.dds");
  EXPECT_EQ(TextureManager::GetD3DTexture(nothing), error);
  // A missing texture is drawn as the error texture but reports a zero size, not the size of the
  // error image.
  EXPECT_EQ(TextureManager::GetTextureSize(nothing), QTK::Point());
  // A file that is not an image: the info error once, the error texture, and
  // creation tried again at each request.
  WriteText("ui/broken.tga", "not a picture");
  const int32_t broken = TextureManager::GetTextureId("ui/broken.tga");
  // The count is already 1 straight after registration, so that is where the info is read. The
  // size and info calls that follow must not try again and log a second line.
  EXPECT_EQ(CountLines("Can't get image info for texture ui/broken.tga (file name: ui/broken.tga)"), 1u);
  EXPECT_EQ(TextureManager::GetD3DTexture(broken), error);
  EXPECT_EQ(TextureManager::GetTextureSize(broken), QTK::Point());
  EXPECT_EQ(TextureManager::GetTextureSize(broken), QTK::Point());
  TextureManager::LoadTextureInfo(broken);
  EXPECT_EQ(CountLines("Can't get image info"), 1u);
  // Without the error file the fallback is null.
  TextureManager::Destroy();
  // The file has to go between Destroy and Create, because the new manager resolves the error
  // texture's file while it registers it.
  files->Delete(VNX::kErrorTextureName);
  TextureManager::Create(false);
  TextureManager::SetDevice(gpu.device);
  EXPECT_EQ(TextureManager::GetD3DTexture(TextureManager::GetTextureId("ui/nothing.dds")), nullptr);
  EXPECT_EQ(TextureManager::GetD3DTexture(-1), nullptr);
}

TEST_F(Textures, ImagesLargerThanTheDeviceAreScaledKeepingTheAspect) {
  // Info of a 16384 x 8192 DDS comes from its header alone.
  std::vector<uint8_t> big = SolidDds(4, 4);
  // A DDS header holds the height at byte 12 and the width at byte 16. The pixel data is still
  // that of a 4 x 4 image, so a correct size can only come from the header.
  Patch32(big, 12, 8192);
  Patch32(big, 16, 16384);
  Write("big/sky.dds", big);
  const int32_t sky = TextureManager::GetTextureId("big/sky.dds");
  // The device takes 4096 at most: 16384 is divided by 4, and 8192 by the same factor gives 2048.
  EXPECT_EQ(TextureManager::GetTextureSize(sky), QTK::Point(4096, 2048));
  EXPECT_EQ(EntryOf(sky).format, uint32_t(Gfx::kFmtA8R8G8B8));

  // The creation size of a picture that claims 16384 x 8192 (its header only).
  std::vector<uint8_t> png = Picture(FileType::kPng, 2, 2);
  // PNG stores its width at byte 16 and its height at byte 20, high byte first, so the shifts run
  // 24, 16, 8, 0. The chunk's checksum is not renewed; the size is read all the same.
  auto putBE = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  putBE(16, 16384);
  putBE(20, 8192);
  uint32_t w = 0, h = 0;
  Table().ClampLoadSize(png.data(), uint32_t(png.size()), w, h);
  EXPECT_EQ(w, 4096u);
  EXPECT_EQ(h, 2048u);
  // The height test uses the width-clamped size; sizes that fit are taken from the file.
  struct Case {
    uint32_t w, h, wantW, wantH;
  };
  // For 5000 x 6000 the width is clamped first, giving 4096 x 4915. That height is still too
  // large, so the width becomes 4096 * 4096 / 4915 = 3413 and the height 4096. Testing the file's
  // own height instead would give another width.
  for (const Case& c : {Case{16384, 8192, 4096, 2048}, Case{5000, 6000, 3413, 4096}, Case{8192, 16384, 2048, 4096},
                        Case{4096, 4096, Platform::Image::kFromFile, Platform::Image::kFromFile}}) {
    putBE(16, c.w);
    putBE(20, c.h);
    Table().ClampLoadSize(png.data(), uint32_t(png.size()), w, h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
  // A real picture wider than the device is made at the clamped size.
  Write("big/strip.png", Picture(FileType::kPng, 8192, 16));
  const int32_t strip = TextureManager::GetTextureId("big/strip.png");
  EXPECT_EQ(TextureManager::GetTextureSize(strip), QTK::Point(4096, 8));
  Gfx::BaseTexture* made = TextureManager::GetD3DTexture(strip);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetLevelWidth(0), 4096u);
  EXPECT_EQ(made->GetLevelHeight(0), 8u);
}

TEST_F(Textures, ReleasedTexturesAreMadeAgainFromTheSameFile) {
  Write("ui/a.dds", SolidDds(4, 4));
  Write("ui/b.tga", Picture(FileType::kTga, 2, 2));
  const int32_t a = TextureManager::GetTextureId("ui/a.dds");
  const int32_t b = TextureManager::GetTextureId("ui/b.tga");
  ASSERT_NE(TextureManager::GetD3DTexture(a), nullptr);
  ASSERT_NE(TextureManager::GetD3DTexture(b), nullptr);
  // Taken after both textures exist, so that the two creations following the release can be
  // counted exactly.
  const uint32_t created = gpu.device->GetRecorder()->CountCalls("CreateTexture");
  TextureManager::ReleaseAllTextures();
  EXPECT_EQ(EntryOf(a).texture, nullptr);
  EXPECT_EQ(EntryOf(b).texture, nullptr);
  // Releasing keeps the entries and their ids; the next request for the texture creates it again.
  EXPECT_NE(TextureManager::GetD3DTexture(a), nullptr);
  EXPECT_NE(TextureManager::GetD3DTexture(b), nullptr);
  EXPECT_EQ(gpu.device->GetRecorder()->CountCalls("CreateTexture"), created + 2);
  // One texture unloaded by its file name.
  TextureManager::UnloadTextureByName("UI/A.DDS");
  EXPECT_EQ(EntryOf(a).texture, nullptr);
  EXPECT_NE(EntryOf(b).texture, nullptr);
  // Neither name matches an entry, and both calls have to return quietly.
  TextureManager::UnloadTextureByName("ui/unknown.dds");
  TextureManager::UnloadTextureByName("");
}

TEST_F(Textures, StreamingStartsAsAskedAndSwitchingOnAgainDoesNothing) {
  // The fixture's manager was created without streaming, so it has to go before one can start with
  // it.
  TextureManager::Destroy();
  TextureManager::Create(true);
  TextureManager::SetDevice(gpu.device);
  EXPECT_TRUE(TextureManager::IsDTMEnabled());
  const size_t slots = VNX::CDynamicTextureManager::Get()->GetSlots().size();
  TextureManager::EnableDTM(true);
  EXPECT_TRUE(TextureManager::IsDTMEnabled());
  // Enabling twice must not add a second set of slots.
  EXPECT_EQ(VNX::CDynamicTextureManager::Get()->GetSlots().size(), slots);
  EXPECT_EQ(TextureManager::GetTextureName(0), VNX::kErrorTextureName);
  TextureManager::Destroy();
  TextureManager::Create(false);
  EXPECT_FALSE(TextureManager::IsDTMEnabled());
  EXPECT_EQ(TextureManager::GetTextureName(0), VNX::kErrorTextureName);
}

TEST_F(Textures, CubeFilesByNameAndDynamicSlotTextures) {
  Image cube = PatternImage(kPixA8R8G8B8, 4, 4, 1);
  cube.cube = true;
  cube.data.resize(6);
  // The pattern has one face only, so the other five are copies of it; a cube file needs all six.
  for (uint32_t f = 1; f < 6; ++f) cube.data[f] = cube.data[0];
  Write("sky/day.cube.dds", DdsFile(cube));
  Gfx::BaseTexture* t = TextureManager::GetD3DTexture(TextureManager::GetTextureId("sky/day.cube.dds"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetFaceCount(), 6u);
  Gfx::Texture* slot = Table().CreateDynamicTexture(256, Gfx::kFmtDXT1);
  ASSERT_NE(slot, nullptr);
  // The full chain from 256 down to 1 is 256, 128, 64, 32, 16, 8, 4, 2, 1, which makes nine
  // levels.
  EXPECT_EQ(slot->GetLevelCount(), 9u);
  EXPECT_EQ(slot->GetPool(), uint32_t(Gfx::kPoolDefault));
  EXPECT_EQ(slot->GetUsage(), uint32_t(Gfx::kUsageDynamic));
  // The caller owns the returned reference; the table does not release it for us.
  slot->Release();
}
