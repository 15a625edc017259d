// Mouse cursors: hotspots read from companion images, the choice at start-up,
// the SDL colour cursors under a private Xvfb (skipped when none can be had),
// and the drawn cursor read back on llvmpipe.
#include "platform/sdl/SdlVideo.h"
#include "qtk/sys/ini/crIni.h"
#include "support/PrivateXServer.h"
#include "ui_support.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/ui/uiCursor.h"

using namespace UiTest;
namespace Sdl = Platform::Sdl;

namespace {

// An image of w x h, black but for the marked pixels (white), as a file of `type`.
std::vector<uint8_t> Marks(uint32_t w, uint32_t h, std::vector<std::pair<int, int>> marks,
                           Platform::Image::FileType type = Platform::Image::FileType::kPng) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  for (auto [x, y] : marks) std::fill_n(&rgba[(size_t(y) * w + size_t(x)) * 4], 3, uint8_t(0xFF));
  std::vector<uint8_t> file;
  EXPECT_TRUE(Platform::Image::EncodeImageFile(type, rgba.data(), w, h, file));
  return file;
}

// A cursor image of w x h in one colour (alpha included), as a TGA file.
std::vector<uint8_t> Solid(uint32_t w, uint32_t h, uint32_t argb) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = uint8_t(argb >> 16), rgba[i + 1] = uint8_t(argb >> 8), rgba[i + 2] = uint8_t(argb);
    rgba[i + 3] = uint8_t(argb >> 24);
  }
  std::vector<uint8_t> file;
  EXPECT_TRUE(Platform::Image::EncodeImageFile(Platform::Image::FileType::kTga, rgba.data(), w, h, file));
  return file;
}

class Cursors : public Interface {};

}  // namespace

TEST_F(Cursors, TheHotspotIsTheMeanOfTheMarkedPixels) {
  struct Case {
    const char* cursor;  // the hotspot comes from this name's companion (or itself)
    const char* file;
    std::vector<std::pair<int, int>> marks;
    int x, y;
  };
  const Case cases[] = {
      {"Common/ui/cursor.tga", "Common/ui/cursor.hotspot", {{3, 5}}, 3, 5},
      {"Common/ui/two.tga", "Common/ui/two.hotspot", {{0, 0}, {4, 10}}, 2, 5},
      {"Common/ui/three.dds", "Common/ui/three.hotspot", {{1, 1}, {2, 1}, {2, 2}}, 1, 1},
      // Neither ".tga" nor ".dds": the image itself is read.
      {"Common/ui/arrow.png", "Common/ui/arrow.png", {{6, 2}}, 6, 2},
      // An image without a mark, and no hotspot file at all: the corner.
      {"Common/ui/blank.tga", "Common/ui/blank.hotspot", {}, 0, 0},
      {"Common/ui/none.tga", nullptr, {}, 0, 0},
      // The extension is matched in its exact case.
      {"Common/ui/upper.TGA", "Common/ui/upper.TGA", {{7, 7}}, 7, 7},
  };
  for (const Case& c : cases) {
    if (c.file) WriteFile(c.file, Marks(16, 16, c.marks));
    int x = -1, y = -1;
    VNX::ReadCursorHotspot(c.cursor, x, y);
    EXPECT_EQ(x, c.x) << c.cursor;
    EXPECT_EQ(y, c.y) << c.cursor;
  }
  // The hotspot image may be of any format the image reader takes.
  WriteFile("Common/ui/tga.hotspot", Marks(8, 8, {{5, 4}}, Platform::Image::FileType::kTga));
  int x = 0, y = 0;
  VNX::ReadCursorHotspot("Common/ui/tga.dds", x, y);
  EXPECT_EQ(Point(x, y), Point(5, 4));
}

TEST_F(Cursors, UseDXCursorSelectsTheDrawnCursor) {
  WriteFile("Common/ui/cursor.tga", Solid(8, 8, 0xFFFF0000));
  QTK::RCPtr<QTK::IIni> config = QTK::CreateIni();
  config->SetInt("System", "UseDXCursor", 1);
  VNX::Cursor* cursor = VNX::InitCursor(config.Get());
  EXPECT_EQ(cursor, static_cast<VNX::Cursor*>(&VNX::DXCursor::Get()));
  EXPECT_EQ(VNX::DXCursor::Get().GetRequested(), "Common/ui/cursor.tga");
  // Without a system cursor to build (no video subsystem here) the drawn one is chosen too.
  EXPECT_EQ(VNX::InitCursor(nullptr), static_cast<VNX::Cursor*>(&VNX::DXCursor::Get()));
  // The masked builder refuses large images before it asks for a cursor.
  WriteFile("Common/ui/big.tga", Solid(91, 91, 0xFFFFFFFF));
  EXPECT_EQ(VNX::CreateMaskedCursor("Common/ui/big.tga"), nullptr);
}

// --- SDL colour cursors on a private X server --------------------------------------

namespace {

class SystemCursors : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    std::string error;
    if (!Sdl::StartVideo(error)) GTEST_SKIP() << "no SDL video: " << error;
    started = true;
  }
  void TearDown() override {
    if (started) Sdl::StopVideo();
    server.Stop();
    unsetenv("SDL_VIDEODRIVER");
    Interface::TearDown();
  }
  PrivateXServer server;
  bool started = false;
};

}  // namespace

TEST_F(SystemCursors, BuildersAndTheirSizeRule) {
  WriteFile("Common/ui/cursor.tga", Solid(32, 32, 0x80FF8000));
  WriteFile("Common/ui/m90.tga", Solid(90, 90, 0xFF00FF00));
  WriteFile("Common/ui/m91.tga", Solid(91, 91, 0xFF00FF00));
  void* alpha = VNX::CreateAlphaCursor("Common/ui/cursor.tga");
  EXPECT_NE(alpha, nullptr);
  void* masked = VNX::CreateMaskedCursor("Common/ui/m90.tga");
  EXPECT_NE(masked, nullptr) << "90 x 90 / 8 = 1012";
  EXPECT_EQ(VNX::CreateMaskedCursor("Common/ui/m91.tga"), nullptr) << "91 x 91 / 8 = 1035";
  EXPECT_EQ(VNX::CreateAlphaCursor(""), nullptr);
  EXPECT_EQ(VNX::CreateAlphaCursor("Common/ui/missing.tga"), nullptr);
  Sdl::FreeCursor(alpha);
  Sdl::FreeCursor(masked);
}

TEST_F(SystemCursors, TheSystemCursorIsChosenAndBuildsEachImageOnce) {
  WriteFile("Common/ui/cursor.tga", Solid(16, 16, 0xFFFFFFFF));
  WriteFile("Common/ui/wait.tga", Solid(16, 16, 0xFF0000FF));
  VNX::Cursor* cursor = VNX::InitCursor(nullptr);
  ASSERT_EQ(cursor, static_cast<VNX::Cursor*>(&VNX::WINCursor::Get()));
  VNX::WINCursor& w = VNX::WINCursor::Get();
  const size_t built = w.GetBuiltCount();
  cursor->SetImage("Common/ui/cursor.tga");
  cursor->Apply();
  void* normal = w.GetCurrent();
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(Sdl::GetCurrentCursor(), normal);
  cursor->SetImage("Common/ui/wait.tga");
  cursor->Apply();
  EXPECT_NE(w.GetCurrent(), normal);
  cursor->SetImage("Common/ui/cursor.tga");
  cursor->Apply();
  EXPECT_EQ(w.GetCurrent(), normal) << "built once, kept";
  EXPECT_EQ(w.GetBuiltCount(), built + 2);
  // A failed build shows no cursor until another image is requested.
  cursor->SetImage("Common/ui/missing.tga");
  cursor->Apply();
  EXPECT_EQ(w.GetCurrent(), nullptr);
  cursor->Apply();
  EXPECT_EQ(Sdl::GetCurrentCursor(), nullptr);
  EXPECT_EQ(w.GetBuiltCount(), built + 2);
}

TEST_F(SystemCursors, TheDrawnCursorHidesTheSystemOne) {
  WriteFile("Common/ui/cursor.tga", Solid(16, 16, 0xFFFFFFFF));
  Sdl::ShowSystemCursor(true);
  ASSERT_TRUE(Sdl::IsSystemCursorShown());
  QTK::RCPtr<QTK::IIni> config = QTK::CreateIni();
  config->SetInt("System", "UseDXCursor", 1);
  EXPECT_EQ(VNX::InitCursor(config.Get()), static_cast<VNX::Cursor*>(&VNX::DXCursor::Get()));
  EXPECT_FALSE(Sdl::IsSystemCursorShown());
}

// --- The drawn cursor on llvmpipe ----------------------------------------------------

namespace {

bool g_hiddenMouse = false;
bool HiddenMouse() { return g_hiddenMouse; }
void MouseAt(QTK::i32& x, QTK::i32& y) {
  x = 100;
  y = 200;
}

class GlCursor : public Interface {
 protected:
  GlCursor() {
    width = 160;
    height = 240;
  }
  bool UseGL() const override { return true; }
  void SetUp() override {
    Interface::SetUp();
    if (!renderDevice) return;
    WriteFile(VNX::kErrorTextureName, Solid(4, 4, 0xFFFF00FF));
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(Device());
    VNX::DXCursor::SetMouseSource(&HiddenMouse, &MouseAt);
  }
  void TearDown() override {
    VNX::DXCursor::SetMouseSource(nullptr, nullptr);
    if (renderDevice) VNX::TextureManager::Destroy();
    Interface::TearDown();
  }
  std::vector<uint32_t> DrawCursorAndRead() {
    Device()->BeginScene();
    Device()->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    VNX::UIL::Render();
    VNX::DXCursor::Get().Apply();
    Device()->EndScene();
    return ReadBackBuffer();
  }
};

}  // namespace

TEST_F(GlCursor, TheDrawnCursorCoversItsRectangleFromTheHotspot) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  const int w = 12, h = 10;
  WriteFile("Common/ui/cursor.tga", Solid(w, h, 0xFF20C040));
  WriteFile("Common/ui/cursor.hotspot", Marks(w, h, {{3, 5}}));
  VNX::DXCursor& cursor = VNX::DXCursor::Get();
  cursor.SetImage("Common/ui/cursor.tga");
  std::vector<uint32_t> pixels = DrawCursorAndRead();
  ASSERT_EQ(pixels.size(), size_t(160 * 240));
  int hx = 0, hy = 0;
  cursor.GetHotspot(hx, hy);
  EXPECT_EQ(Point(hx, hy), Point(3, 5));
  int covered = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool inside = x >= 97 && x < 97 + w && y >= 195 && y < 195 + h;
      const uint32_t p = pixels[size_t(y) * 160 + size_t(x)];
      if (inside) {
        covered += p == 0xFF20C040u;
      } else {
        EXPECT_EQ(p, 0xFF000000u) << "outside at " << x << ", " << y;
      }
    }
  EXPECT_EQ(covered, w * h);

  // Hidden by the scripts (or with the mouse outside): not drawn.
  g_hiddenMouse = true;
  pixels = DrawCursorAndRead();
  g_hiddenMouse = false;
  ASSERT_EQ(pixels.size(), size_t(160 * 240));
  EXPECT_EQ(pixels[size_t(200) * 160 + 100], 0xFF000000u);
}
