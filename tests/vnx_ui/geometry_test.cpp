// Commands turned into vertices and batches on the recording back-end:
// clipping, runs and their kinds, fans, the mapping of positions and texels,
// and a vertex buffer that may not grow.
#include "ui_support.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

class Geometry : public Interface {
 protected:
  // An image entry of w x h placed in the image packer.
  int PlacedImage(int w, int h) {
    // The index the entry will get is the current size of the list, and the packer is given that
    // same number. The slot must therefore be allocated before the entry is pushed; afterwards the
    // index is size - 1.
    UIL::ImageEntry e;
    e.name = "placed" + std::to_string(S().images.size());
    e.width = w;
    e.height = h;
    e.atlasSlot = S().imagePacker->Alloc(w, h, int(S().images.size()));
    S().images.push_back(e);
    return int(S().images.size()) - 1;
  }
  // These undo the mapping of pixels to the range -1 to 1 on a 1024 x 768 screen: x = 0 is pixel
  // 512. Y is not flipped, so -1 is the top row.
  static float PixelX(float x) { return (x + 1.0f) * 1024 / 2; }
  static float PixelY(float y) { return (y + 1.0f) * 768 / 2; }
};

}  // namespace

TEST(Clipping, SpansLinesAndPolygons) {
  struct Span {
    int a0, a1, t0, t1, lo, hi;
    bool accepted;
    int ra0, ra1, rt0, rt1;
  };
  // Each row gives a destination span, its texel span and the limits, then the expected result. In
  // the third row 10 of 20 pixels lie past 100, so the texel end falls from 20 to 10 as well.
  const Span spans[] = {
      {10, 20, 0, 10, 0, 100, true, 10, 20, 0, 10},       // inside
      {-50, 50, 0, 100, 0, 1000, true, 0, 50, 50, 100},    // left half cut, texels follow
      {90, 110, 0, 20, 0, 100, true, 90, 100, 0, 10},      // right part cut
      {101, 120, 0, 20, 0, 100, false, 0, 0, 0, 0},        // beyond
      {-20, -1, 0, 20, 0, 100, false, 0, 0, 0, 0},         // before
      {5, 5, 0, 0, 10, 100, false, 0, 0, 0, 0},            // empty and outside
  };
  for (const Span& s : spans) {
    // ClipSpan changes its arguments in place, so it works on copies. After a rejection their
    // values are not looked at.
    int a0 = s.a0, a1 = s.a1, t0 = s.t0, t1 = s.t1;
    ASSERT_EQ(UIL::ClipSpan(a0, a1, t0, t1, s.lo, s.hi), s.accepted) << s.a0 << ".." << s.a1;
    if (!s.accepted) continue;
    EXPECT_EQ(a0, s.ra0);
    EXPECT_EQ(a1, s.ra1);
    EXPECT_EQ(t0, s.rt0);
    EXPECT_EQ(t1, s.rt1);
  }
  float x0 = -10, y0 = 5, x1 = 30, y1 = 5;
  ASSERT_TRUE(UIL::ClipLine(x0, y0, x1, y1, B(0, 0, 20, 20)));
  // Taking the minimum and maximum leaves open which end of the line comes back first.
  EXPECT_EQ(std::min(x0, x1), 0.0f);
  EXPECT_EQ(std::max(x0, x1), 20.0f);
  // The line spans the full height of the box but lies wholly to its left, so it must be rejected.
  x0 = -10, y0 = -10, x1 = -1, y1 = 30;
  EXPECT_FALSE(UIL::ClipLine(x0, y0, x1, y1, B(0, 0, 20, 20)));
  x0 = -5, y0 = 25, x1 = 25, y1 = -5;  // crosses the box corner to corner
  ASSERT_TRUE(UIL::ClipLine(x0, y0, x1, y1, B(0, 0, 20, 20)));
  EXPECT_NEAR(std::min(x0, x1), 0.0f, 1e-4);
  EXPECT_NEAR(std::max(x0, x1), 20.0f, 1e-4);

  // The three numbers act as a half plane: points with a * x + b * y + c >= 0 are kept. With 1, 0,
  // 0 the corners at x = 0 lie exactly on the edge and still count as inside.
  const UIL::PointF tri[3] = {{0, 0}, {10, 0}, {0, 10}};
  UIL::PointF out[8];
  ASSERT_EQ(UIL::ClipPolygon(tri, 3, 1, 0, 0, out), 3) << "all inside";
  EXPECT_EQ(out[0].x, 10.0f) << "starts with the second point";
  EXPECT_EQ(out[2].x, 0.0f);
  EXPECT_EQ(UIL::ClipPolygon(tri, 3, -1, 0, -20, out), 0) << "all outside";
  // Keeps x <= 5. The corner (10, 0) is replaced by the two crossings (5, 0) and (5, 5), which
  // with the two remaining corners makes four points.
  EXPECT_EQ(UIL::ClipPolygon(tri, 3, -1, 0, 5, out), 4) << "one corner cut off";
}

TEST_F(Geometry, ARectangleOutsideItsClipBoxAddsNoVertices) {
  UIL::SetClipRect(B(0, 0, 100, 100));
  UIL::DrawSolidRect(B(200, 200, 300, 300), 0xFFFFFFFF);
  UIL::DrawQuads();
  ASSERT_EQ(Kinds(), std::vector<int>{UIL::kBatchTriangles}) << "the run is still opened";
  EXPECT_EQ(S().batches[0].count, 0);
  EXPECT_FALSE(S().rebuild);

  UIL::DrawSolidRect(B(50, 50, 300, 300), 0xFF00FF00);  // half inside: cut at the edge
  UIL::DrawQuads();
  // The first rectangle is still in the command list but adds nothing, so all six vertices belong
  // to the second.
  ASSERT_EQ(S().batches[0].count, 6);
  const std::vector<UIL::Vertex> v = BufferVertices();
  EXPECT_FLOAT_EQ(PixelX(v[1].x), 100.0f);
  EXPECT_FLOAT_EQ(PixelY(v[0].y), 100.0f);
  EXPECT_FLOAT_EQ(PixelX(v[0].x), 50.0f);
  EXPECT_EQ(v[0].colour, 0xFF00FF00u);
  // Untextured geometry samples texel (1, 1) of the atlas.
  EXPECT_FLOAT_EQ(v[0].u, 1.0f / 2048);
  EXPECT_FLOAT_EQ(v[0].v, 1.0f / 1024);
}

TEST_F(Geometry, ClippedImagesKeepTheirVisibleTexels) {
  const int index = PlacedImage(100, 10);
  const VNX::RectPacker::Slot slot = S().imagePacker->GetSlot(S().images[size_t(index)].atlasSlot);
  EXPECT_EQ(slot.x, 1024);
  UIL::SetClipRect(B(0, 0, 1024, 768));
  // A 100 pixel wide image shown from -50 to 50 loses its left 50 texels to the clip box. The left
  // edge therefore samples slot.x + 50, and the right edge keeps slot.x + 100.
  UIL::QueueImage(B(-50, 0, 50, 10), Box(), index, 0xFFFFFFFF);
  UIL::DrawQuads();
  const std::vector<UIL::Vertex> v = BufferVertices();
  ASSERT_EQ(S().batches[0].count, 6);
  // Lower left, lower right, upper right, lower left, upper right, upper left.
  EXPECT_FLOAT_EQ(PixelX(v[0].x), 0.0f);
  EXPECT_FLOAT_EQ(PixelX(v[1].x), 50.0f);
  EXPECT_FLOAT_EQ(v[0].u * 2048, float(slot.x + 50)) << "texel 50 of the image";
  EXPECT_FLOAT_EQ(v[1].u * 2048, float(slot.x + 100));
  EXPECT_FLOAT_EQ(v[5].v * 1024, float(slot.y));
  EXPECT_FLOAT_EQ(v[0].v * 1024, float(slot.y + 10));
}

TEST_F(Geometry, RunsSplitAtLinesAndAtCommandsThatDrawThemselves) {
  const int index = PlacedImage(16, 16);
  UIL::QueueImage(B(0, 0, 16, 16), Box(), index, 0xFFFFFFFF);
  UIL::DrawLine(Point(0, 0), Point(10, 10), 0xFFFFFFFF);
  UIL::DrawLine(Point(10, 0), Point(0, 10), 0xFFFFFFFF);
  UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
  UIL::DrawMinimap(B(0, 0, 64, 64));
  UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
  UIL::DrawQuads();
  // The image takes vertices 0 to 5, the two lines share one run with 6 to 9, and the first
  // rectangle takes 10 to 15. The minimap splits the run without using vertices, so the last
  // rectangle starts at 16.
  ASSERT_EQ(Kinds(), (std::vector<int>{0, 1, 0, 2, 0}));
  EXPECT_EQ(S().batches[1].first, 6);
  EXPECT_EQ(S().batches[1].count, 4);
  EXPECT_EQ(S().batches[2].first, 10);
  EXPECT_EQ(S().batches[4].first, 16);
  EXPECT_EQ(S().batches[4].count, 6);
  Rec().calls.clear();
  Device()->BeginScene();
  UIL::Flush();
  Device()->EndScene();
  // The recorded numbers are primitive type (4 for triangles, 2 for lines), first vertex and
  // primitive count. Six vertices make two triangles, and four make two lines.
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4 0 2"), 1u);
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 2 6 2"), 1u);
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4 10 2"), 1u);
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4 16 2"), 1u);
}

TEST_F(Geometry, TrianglesAreClippedIntoFans) {
  UIL::SetClipRect(B(0, 0, 100, 100));
  // The corner at x = 150 is cut off at 100, leaving a four-cornered shape that a fan turns into
  // two triangles.
  UIL::DrawSolidTriangle(Point(10, 10), Point(150, 10), Point(10, 90), 0xFFFFFFFF);
  UIL::DrawQuads();
  ASSERT_EQ(Kinds(), std::vector<int>{UIL::kBatchTriangles});
  EXPECT_GT(S().batches[0].count, 3);
  EXPECT_EQ(S().batches[0].count % 3, 0);
  const std::vector<UIL::Vertex> v = BufferVertices();
  for (int i = 0; i < S().batches[0].count; ++i) EXPECT_LE(PixelX(v[size_t(i)].x), 100.0f + 1e-3f);

  UIL::Invalidate();
  UIL::BuildFrame();
  // The clip box set above must still hold here, since this triangle would be visible on the full
  // screen. Unlike a rectangle outside its box, it opens no run.
  UIL::DrawSolidTriangle(Point(200, 200), Point(300, 200), Point(200, 300), 0xFFFFFFFF);
  UIL::DrawQuads();
  EXPECT_TRUE(S().batches.empty()) << "wholly outside: no run opened";
}

TEST_F(Geometry, WholeTexturesDrawAtOnceInTheirPlace) {
  Gfx::Texture* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(8, 8, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &texture), Gfx::kOk);
  UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
  UIL::DrawTexture(texture, 0x80FFFFFF, B(10, 10, 18, 18));
  UIL::SetClipRect(B(0, 0, 14, 100));
  UIL::DrawTextureUntinted(texture, B(10, 10, 18, 18));
  UIL::SetClipRect(B(100, 100, 200, 200));
  UIL::DrawTextureUntinted(texture, B(10, 10, 18, 18));  // clipped away
  UIL::DrawQuads();
  // Each texture command gets a run of its own, even the one that is clipped away. That one issues
  // no draw call, which is why only two are counted below.
  ASSERT_EQ(Kinds(), (std::vector<int>{0, 3, 3, 3}));
  Rec().calls.clear();
  Device()->BeginScene();
  UIL::Flush();
  Device()->EndScene();
  EXPECT_EQ(Rec().CountCalls("DrawPrimitiveUP 4 2 24"), 2u);
  texture->Release();
}

TEST_F(Geometry, ABufferThatMayNotGrowIsDrawnOnlyAsFarAsItHolds) {
  VNX::Var::UIL_NumVertices.Set(2048);
  UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
  UIL::DrawQuads();
  ASSERT_EQ(S().vertexCapacity, 2048u);
  ASSERT_EQ(S().vertexBuffer->GetSize(), 2048u * 24);
  VNX::Var::UIL_DoGrow.Set(0);
  S().commands.clear();
  // 500 rectangles of 6 vertices need 3000, more than the 2048 the buffer holds.
  for (int i = 0; i < 500; ++i) UIL::DrawSolidRect(B(i, 0, i + 1, 5), 0xFFFFFFFF);
  UIL::DrawQuads();
  EXPECT_EQ(S().vertexCapacity, 2048u);
  EXPECT_EQ(S().vertexBuffer->lockSize, 2048u * 24) << "only the first 2048 of 3000 uploaded";
  ASSERT_EQ(S().batches.size(), 1u);
  // 2048 / 3 leaves 682 whole triangles, or 2046 vertices. The last two uploaded vertices belong
  // to an incomplete triangle and are not drawn.
  EXPECT_EQ(S().batches[0].count, 2046) << "whole triangles inside the buffer";
  Rec().calls.clear();
  Device()->BeginScene();
  UIL::Flush();
  Device()->EndScene();
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4 0 682"), 1u);

  // A developer may always grow it.
  bool developer = true;
  UIL::SetDeveloperFlag(&developer);
  // The commands have not changed since the last pass, so the rebuild is requested by hand. The
  // new capacity is the 3000 needed plus 1024 to spare.
  S().rebuild = true;
  UIL::DrawQuads();
  EXPECT_EQ(S().vertexCapacity, 3000u + 1024);
  EXPECT_EQ(S().batches[0].count, 3000);
  // The flag points to a local variable, so it must be cleared before the test returns.
  UIL::SetDeveloperFlag(nullptr);
}

TEST_F(Geometry, TextWithoutRoomDrawsAsItsBox) {
  VNX::FontFaceCache::Get("Fixed, 12") = new FixedFace();
  int index;
  {
    // The lock covers finding the entry and queueing its strip, and is released before DrawQuads
    // runs.
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    index = UIL::GetTextEntry("ab", "Fixed, 12", UIL::kPlainText, 0, 0);
    UIL::QueueTextStrip(B(10, 20, 10, 20), index, 0, 17, 0xFFFFFFFF);
  }
  UIL::DrawQuads();
  ASSERT_EQ(S().batches.size(), 1u);
  EXPECT_EQ(S().batches[0].count, 6);
  // Strips in the atlas are scaled to the destination width.
  const int strip = S().textPacker->Alloc(17, 13, index);
  // Gives the entry a placed strip by hand. 17 is the layout width of "ab", 2 * 8 + 1.
  S().texts[size_t(index)].strips = {strip};
  S().commands.clear();
  {
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    // Asking for twice the strip's width stretches it from x = 10 to 44, while the texels still
    // end 17 past the slot's start. The box has no height, so 20 + 13 gives the lower edge at 33.
    UIL::QueueTextStrip(B(10, 20, 10, 20), index, 0, 34, 0xFFFFFFFF);
  }
  UIL::DrawQuads();
  const std::vector<UIL::Vertex> v = BufferVertices();
  EXPECT_FLOAT_EQ(PixelX(v[0].x), 10.0f);
  EXPECT_FLOAT_EQ(PixelX(v[1].x), 44.0f);
  EXPECT_FLOAT_EQ(PixelY(v[0].y), 33.0f) << "no height: the entry's";
  EXPECT_FLOAT_EQ(v[1].u * 2048, float(S().textPacker->GetSlot(strip).x + 17));
}
