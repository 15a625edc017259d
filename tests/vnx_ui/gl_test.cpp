// The interface drawn on the GL back-end (headless EGL on llvmpipe): a whole
// texture command shows its texels at its destination, cut by its clip box,
// and a word shows its glyph coverage in the command's colour.
#include "ui_support.h"
#include "vnx/ui/uiWinFontFace.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

// The interface on GL with a back buffer of W x H, and the pixels it shows.
template <int W, int H>
class OnGL : public Interface {
 protected:
  OnGL() {
    width = W;
    height = H;
  }
  bool UseGL() const override { return true; }
  std::vector<uint32_t> DrawAndRead() {
    Device()->BeginScene();
    Device()->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    UIL::Render();
    Device()->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels.size(), size_t(W * H));
    return pixels;
  }
};

using GlInterface = OnGL<64, 32>;
using GlText = OnGL<128, 32>;

}  // namespace

TEST_F(GlInterface, AWholeTextureIsDrawnAtItsDestinationCutByItsClipBox) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  ASSERT_EQ(Device()->GetRecorder(), nullptr);
  // 4 x 4 texels: red, green, blue and white quadrants of 2 x 2.
  const uint32_t quadrant[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  Gfx::Texture* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &texture), Gfx::kOk);
  Gfx::LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), Gfx::kOk);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] =
          quadrant[(y / 2) * 2 + x / 2];
  texture->UnlockRect(0);

  // Drawn 4 times larger at (8, 4); the clip box cuts its right column of 4 pixels.
  UIL::SetClipRect(B(0, 0, 20, 32));
  UIL::DrawTextureUntinted(texture, B(8, 4, 24, 20));
  const std::vector<uint32_t> pixels = DrawAndRead();
  ASSERT_EQ(pixels.size(), size_t(64 * 32));
  // Texel centres only: the edges of the magnified texels are filtered.
  auto at = [&](int x, int y) { return pixels[size_t(y * 64 + x)]; };
  EXPECT_EQ(at(10, 6), quadrant[0]);
  EXPECT_EQ(at(19, 6), quadrant[1]);
  EXPECT_EQ(at(10, 17), quadrant[2]);
  EXPECT_EQ(at(19, 17), quadrant[3]);
  for (int y = 0; y < 32; ++y) {
    EXPECT_EQ(at(20, y), 0xFF000000u) << "right of the clip box, row " << y;
    EXPECT_EQ(at(7, y), 0xFF000000u) << "left of the destination, row " << y;
  }
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(at(x, 3), 0xFF000000u) << "above, column " << x;
    EXPECT_EQ(at(x, 20), 0xFF000000u) << "below, column " << x;
  }
  texture->Release();
}

TEST_F(GlText, AWordShowsItsGlyphCoverageTintedByItsColour) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  VNX::CWinFontFace* face = dynamic_cast<VNX::CWinFontFace*>(VNX::GetFontFace("DejaVu Sans, 16"));
  if (!face || face->GetSource().find("DejaVuSans.ttf") == std::string::npos) GTEST_SKIP() << "no DejaVu Sans";
  int index = -1;
  {
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    index = UIL::GetTextEntry("Vostrel", "DejaVu Sans, 16", UIL::kPlainText, 0, 0);
    UIL::QueueTextStrip(B(5, 3, 5, 3), index, 0, S().texts[size_t(index)].layoutWidth, 0xFF00FF00);
  }
  const std::vector<uint32_t> pixels = DrawAndRead();
  ASSERT_EQ(pixels.size(), size_t(128 * 32));
  const UIL::TextEntry& e = S().texts[size_t(index)];
  ASSERT_EQ(e.strips.size(), 1u);
  // At 16 pixels the face is monochrome: full coverage shows the colour itself.
  std::vector<uint32_t> word(size_t(e.width) * size_t(e.height), 0);
  face->Rasterize("Vostrel", word.data(), e.width * 4, e.height);
  int wrong = 0, inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) {
      const int wx = x - 5, wy = y - 3;
      const bool inside = wx >= 0 && wy >= 0 && wx < e.width && wy < e.height;
      const uint32_t want = inside && word[size_t(wy) * size_t(e.width) + size_t(wx)] ? 0xFF00FF00u : 0xFF000000u;
      wrong += pixels[size_t(y) * 128 + size_t(x)] != want;
      inked += want == 0xFF00FF00u;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(inked, 50);
}
