// 3D debug labels on the recording back-end with the data tree's font: the
// queue, the farthest-first order, the glyph layout around the anchor, the
// pixel-snapped anchor and the font's cells.
#include "gr_support.h"
#include "vnx/gr/vnxDebugText3D.h"

using namespace GrTest;
namespace Gr = VNX::Gr;
namespace T3 = VNX::DebugText3D;

namespace {

// Sets up the label module on an open device with a depth plane whose results are easy to work out
// by hand.
class Labels : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
    T3::Init();
    // Depth = z + 10: the distance from the camera at z = -10.
    T3::BeginFrame(QTK::Plane4F{0, 0, 1, 10}, params.GetMatrix(VNX::RenderParams::kViewProjection));
  }
  void TearDown() override {
    // The labels are shut down while the device is still open, before the base closes it.
    T3::Done();
    Fixture::TearDown();
  }
  // A glyph cell of 10 x 17 pixels in clip space, where the screen is 2 wide: 10 * 2 / kSize and
  // 17 * 2 / kSize.
  static constexpr float gw = 20.0f / kSize, gh = 34.0f / kSize;
};

TEST_F(Labels, EmptyTextsQueueNothing) {
  VNX::DrawText3D("", {0, 0, 0});
  VNX::DrawText3D(nullptr, {0, 0, 0});
  EXPECT_TRUE(T3::GetLabels().empty());
  T3::Draw();
  EXPECT_TRUE(DrawnList().empty());
  VNX::DrawText3D("x", {0, 0, 5});
  ASSERT_EQ(T3::GetLabels().size(), 1u);
  // The plane gives 5 + 10 = 15.
  EXPECT_EQ(T3::GetLabels()[0].depth, 15.0f);
  EXPECT_EQ(T3::GetLabels()[0].texture, T3::GetFontTexture());
  EXPECT_NE(T3::GetFontTexture(), -1);
}

// Queued at depths 10, 15 and 11, drawn as 15, 11, 10. The texts differ in length, so six vertices
// per glyph tell the draws apart: 12 for AA, 18 for CCC, 6 for B.
TEST_F(Labels, FartherLabelIsDrawnFirst) {
  VNX::DrawText3D("B", {0, 0, 0});
  VNX::DrawText3D("AA", {0, 0, 5});
  VNX::DrawText3D("CCC", {0, 0, 1});
  T3::Draw();
  ASSERT_EQ(DrawnList().size(), 3u);
  EXPECT_EQ(DrawnList()[0].count, 12);
  EXPECT_EQ(DrawnList()[1].count, 18);
  EXPECT_EQ(DrawnList()[2].count, 6);
  EXPECT_EQ(T3::GetLabels().size(), 3u) << "kept until the next BeginFrame";
  T3::BeginFrame(QTK::Plane4F{}, QTK::Matrix4F::Identity());
  EXPECT_TRUE(T3::GetLabels().empty());
}

TEST_F(Labels, GlyphsAreCentredOnTheAnchor) {
  struct Case {
    const char* text;
    // Each glyph's left, bottom (offsets from the anchor).
    std::vector<std::pair<float, float>> glyphs;
  };
  // Each line is centred by itself, the block as a whole. An odd number of 17-pixel lines has half
  // a pixel in its half height, so 1 / kSize moves it onto whole pixels: one line starts at -17 +
  // 1 = -16 over kSize, 8 pixels down. Two lines, 34 pixels, need no shift. The empty middle line
  // of the last case has no glyph but keeps its height.
  const Case cases[] = {
      {"AA", {{-gw, -gh / 2 + 1.0f / kSize}, {0, -gh / 2 + 1.0f / kSize}}},
      {"A\nB", {{-gw / 2, 0}, {-gw / 2, -gh}}},
      {"AB\n\nC", {{-gw, gh / 2 + 1.0f / kSize}, {0, gh / 2 + 1.0f / kSize}, {-gw / 2, -gh * 1.5f + 1.0f / kSize}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DrawnList().clear();
    // Starting a new frame drops the label of the previous case.
    T3::BeginFrame(QTK::Plane4F{0, 0, 1, 10}, params.GetMatrix(VNX::RenderParams::kViewProjection));
    VNX::DrawText3D(c.text, {0, 0, 0});
    T3::Draw();
    ASSERT_EQ(DrawnList().size(), 1u);
    const Drawn& d = DrawnList()[0];
    ASSERT_EQ(d.count, static_cast<i32>(6 * c.glyphs.size()));
    for (size_t g = 0; g < c.glyphs.size(); ++g) {
      // The second vertex of each glyph is its bottom-left corner, the first its top-left.
      const Vector3F bottomLeft = d.Position(static_cast<i32>(g * 6 + 1));
      const Vector3F topLeft = d.Position(static_cast<i32>(g * 6));
      EXPECT_NEAR(bottomLeft.x, c.glyphs[g].first, 1e-6f);
      EXPECT_NEAR(bottomLeft.y, c.glyphs[g].second, 1e-6f);
      EXPECT_NEAR(topLeft.y - bottomLeft.y, gh, 1e-6f);
      // The sixth vertex lies on the glyph's right side, one cell width from the left.
      EXPECT_NEAR(d.Position(static_cast<i32>(g * 6 + 5)).x - bottomLeft.x, gw, 1e-6f);
      EXPECT_EQ(bottomLeft.z, 0.0f);
    }
  }
}

TEST_F(Labels, AnchorSnapsToThePixelGridAndGlyphsPickTheirCells) {
  VNX::DrawText3D("A", {1.03f, -0.5f, 0});
  T3::Draw();
  QTK::RCPtr<VNX::Shader> s;
  cache->GetShader(s, T3::kShaderName);
  ASSERT_TRUE(s && s->GetEffect());
  // The anchor goes to the shader as a parameter and the vertices hold only offsets from it, so
  // snapping the anchor aligns the whole label.
  float anchor[4] = {};
  ASSERT_TRUE(s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(0, "position"), anchor));
  // 1.03 / 10 -> pixel 35.296 -> 35; -0.05 -> pixel 30.4 -> 30.
  EXPECT_FLOAT_EQ(anchor[0], 35.0f * 2.0f / kSize - 1.0f);
  EXPECT_FLOAT_EQ(anchor[1], 30.0f * 2.0f / kSize - 1.0f);
  EXPECT_EQ(anchor[3], 1.0f);
  float color[4] = {};
  ASSERT_TRUE(s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(0, "color"), color));
  EXPECT_EQ(color[0], 1.0f);
  EXPECT_EQ(color[3], 1.0f);
  // "A" in the 160-pixel font: column 1, row 2 of 10 x 17 cells.
  const QTK::Point size = VNX::TextureManager::GetTextureSize(T3::GetFontTexture());
  ASSERT_EQ(size.x, 160);
  ASSERT_GT(size.y, 0);
  const Drawn& d = DrawnList().at(0);
  // 'A' is 33 characters after the space; with 160 / 10 = 16 cells per row that is row 2, column
  // 1, so the cell spans 10-20 across and 34-51 down. Vertex 0 is its top-left corner, vertex 5
  // its bottom-right.
  EXPECT_FLOAT_EQ(d.Word(0, 3), 10.0f / 160.0f);
  EXPECT_FLOAT_EQ(d.Word(0, 4), 34.0f / static_cast<float>(size.y));
  EXPECT_FLOAT_EQ(d.Word(5, 3), 20.0f / 160.0f);
  EXPECT_FLOAT_EQ(d.Word(5, 4), 51.0f / static_cast<float>(size.y));
}

TEST(LabelFont, Cells) {
  struct Case {
    char c;
    i32 width;
    bool found;
    i32 column, row;
  };
  // The index is the character minus the space, split by the cells in a row: '~' is 94 = 5 * 16 +
  // 14. A 100-pixel font has ten per row, so 33 gives column 3, row 3. In 9 pixels no cell fits,
  // and the call must report failure instead of dividing by zero.
  const Case cases[] = {
      {'A', 160, true, 1, 2}, {' ', 160, true, 0, 0}, {'~', 160, true, 14, 5},
      {'A', 100, true, 3, 3}, {'A', 9, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c << " " << c.width);
    i32 column = -1, row = -1;
    ASSERT_EQ(T3::GlyphCell(c.c, c.width, column, row), c.found);
    // Without a cell the outputs carry no meaning, so they are not compared.
    if (!c.found) continue;
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
  }
}

}  // namespace
