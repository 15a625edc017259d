// Code renderables on the recording back-end: kinds, property reads, the text
// layout with a face double, the frame list, and the drawing of each kind.
#include <array>
#include <cmath>

#include "cr_support.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/shader/reShaderCache.h"

using namespace CrTest;
namespace Gr = VNX::Gr;

namespace {

// Markers holds the doubles and their lifetime. This fixture only starts them with gl off, and
// every test then reads back what was recorded.
class CodeRenderables : public Markers {
 protected:
  void SetUp() override {
    Start(false);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests need not check opened
    // themselves. TearDown still runs, which is why it looks at the flag again.
    ASSERT_TRUE(opened);
  }
};

TEST_F(CodeRenderables, KindsAndCreation) {
  struct Case {
    const char* cls;
    const char* kind;  // null: no renderable
  };
  // Ring is registered with both Text and AreaCylinder among its bases, so its row pins down the
  // precedence: AreaCylinder has to win. Plain descends from CodeRenderableObject alone, which is
  // not enough to get a renderable.
  const Case cases[] = {{"Label", "Text"}, {"Ring", "AreaCylinder"}, {"Ball", "Sphere"},   {"Path", "Polyline"},
                        {"Pairs", "Segments"}, {"Axes", "Orientation"}, {"Plain", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    Props* p = nullptr;
    VNX::ICodeRenderable* r = Make(Object(c.cls, QTK::Point(1000, 1000, 100), p));
    if (!c.kind) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    const std::string kind = c.kind;
    EXPECT_EQ(dynamic_cast<VNX::TextCR*>(r) != nullptr, kind == "Text");
    EXPECT_EQ(dynamic_cast<VNX::AreaCylinderCR*>(r) != nullptr, kind == "AreaCylinder");
    EXPECT_EQ(dynamic_cast<VNX::SphereCR*>(r) != nullptr, kind == "Sphere");
    EXPECT_EQ(dynamic_cast<VNX::SegmentsCR*>(r) != nullptr, kind == "Segments");
    // SegmentsCR is also a PolylineCR, so this cast succeeds for both kinds. The check before it
    // tells them apart, since it must fail for Path.
    EXPECT_EQ(dynamic_cast<VNX::PolylineCR*>(r) != nullptr, kind == "Polyline" || kind == "Segments");
    EXPECT_EQ(dynamic_cast<VNX::OrientationCR*>(r) != nullptr, kind == "Orientation");
    EXPECT_NE(r->GetOwner(), nullptr);
  }
  // Nothing is listed or drawn for the object without a renderable.
  VNX::DrawCodeRenderables();
  EXPECT_TRUE(DrawnList().empty());
}

TEST_F(CodeRenderables, TextLayout) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;  // as measured
    QTK::u32 width, height;
  };
  // Width is 6 per character of the longest line and height is 10 per line. A blank line, inner or
  // trailing, reaches the face as a single space, so "ab\n" makes two lines, 12 x 20.
  const Case cases[] = {
      {"abc\n\nde", {"abc", " ", "de"}, 18, 30},
      {"ab\n", {"ab", " "}, 12, 20},
      {"x", {"x"}, 6, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Props* p = nullptr;
    ZMB::GameObject* o = Object("Label", QTK::Point(1000, 1000, 100), p);
    p->strings = {{"text", c.text}, {"font", "Test, 10"}};
    // The face is shared by all cases and Make already lays the text out, so the records have to
    // be emptied before it.
    face.measured.clear();
    face.drawn.clear();
    auto* t = dynamic_cast<VNX::TextCR*>(Make(o));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(face.measured, c.lines);
    EXPECT_EQ(face.drawn, c.lines);
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->height, c.height);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->texture->GetLevelWidth(0), c.width);
    // Each line centred, the odd spare pixel on its right: the first row of
    // the last line starts (width - line width) / 2 in.
    const std::vector<uint8_t>& bytes = t->texture->LevelBytes(0, 0);
    // For "abc\n\nde" lastRow is 20 * 18 = 360 and the last line is 12 wide, so it starts 3 pixels
    // in, at pixel 363. Pixels take four bytes, and the one at offset 3 tells glyph from gap.
    const size_t lastRow = static_cast<size_t>(c.height - 10) * c.width;
    const QTK::u32 lastWidth = 6 * static_cast<QTK::u32>(c.lines.back().size());
    const size_t first = lastRow + (c.width - lastWidth) / 2;
    EXPECT_EQ(bytes[first * 4 + 3], 0xFF);
    // For "x" the line fills the texture, so first equals lastRow and no spare pixel lies before
    // it.
    if (first > lastRow) {
      EXPECT_EQ(bytes[(first - 1) * 4 + 3], 0x00);
    }
  }
}

TEST_F(CodeRenderables, TextPropertiesFollowTheFont) {
  Props* p = nullptr;
  ZMB::GameObject* o = Object("Label", QTK::Point(1000, 1000, 100), p);
  p->strings = {{"text", "hi"}, {"font", "Test, 10"}};
  p->ints = {{"color1", 0xFFFF0000}, {"color2", 0xFF000000}};
  p->bools = {{"ztest", true}};
  auto* t = dynamic_cast<VNX::TextCR*>(Make(o));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->color1, 0xFFFF0000u);
  EXPECT_EQ(t->zTest, 1);
  // Only the colour changes: nothing is read again.
  p->ints["color1"] = 0xFF00FF00;
  t->Update(nullptr);
  EXPECT_EQ(t->color1, 0xFFFF0000u);
  // A font that exists: both colours and "ztest" again.
  p->strings["font"] = "Other, 12";
  p->bools["ztest"] = false;
  t->Update(nullptr);
  EXPECT_EQ(t->face, &other);
  EXPECT_EQ(t->color1, 0xFF00FF00u);
  EXPECT_EQ(t->zTest, 0);
  // A description without a face: stored, the face gone, layouts fail until a
  // later font yields a face.
  p->strings["font"] = "nofont";
  p->ints["color1"] = 0xFF0000FF;
  t->Update(nullptr);
  EXPECT_EQ(t->font, "nofont");
  EXPECT_EQ(t->face, nullptr);
  p->strings["text"] = "changed";
  t->Update(nullptr);
  EXPECT_EQ(t->width, 0u);
  // The colour set along with "nofont" must not show yet: colours are read only together with a
  // font that yields a face.
  EXPECT_EQ(t->color1, 0xFF00FF00u);
  p->strings["font"] = "Test, 10";
  t->Update(nullptr);
  // "changed" has 7 letters, 7 * 6 = 42. The text stored while there was no face is laid out as
  // soon as one is found, and the waiting colour is read with it.
  EXPECT_EQ(t->width, 42u);
  EXPECT_EQ(t->color1, 0xFF0000FFu);
  // Missing text and font: empty text in the default font.
  p->strings.clear();
  t->Update(nullptr);
  EXPECT_EQ(t->font, VNX::kDefaultCodeRenderableFont);
  EXPECT_EQ(t->text, "");
}

TEST_F(CodeRenderables, LineShapes) {
  Props* p = nullptr;
  auto* pairs = Make(Object("Pairs", QTK::Point(1000, 1000, 100), p));
  // The properties are filled in after Make, so the draws below also show that they are read again
  // after creation. World units are scaled by 0.01 on the way: y 500 is drawn at 5.0.
  p->points["points"] = {QTK::Point(100, 200, 300), QTK::Point(400, 500, 600), QTK::Point(700, 800, 900)};
  p->ints["color"] = static_cast<i32>(0xFF123456);
  Props* q = nullptr;
  auto* path = Make(Object("Path", QTK::Point(1000, 1000, 100), q));
  q->points["points"] = p->points["points"];
  Props* r = nullptr;
  auto* ball = Make(Object("Ball", QTK::Point(1200, 1000, 100), r));
  r->ints = {{"color", static_cast<i32>(0xFF00FF00)}, {"radius", 250}};
  Props* s = nullptr;
  ZMB::GameObject* ringOwner = Object("Ring", QTK::Point(1500, 1500, 100), s);
  auto* ring = Make(ringOwner);
  s->ints = {{"color", static_cast<i32>(0xFFFFFF00)}, {"radius", 300}};
  for (VNX::ICodeRenderable* cr : {pairs, path, ball, ring}) VNX::AddCodeRenderable(cr);
  // Depth testing starts switched on, so a recorded false can only come from the drawing of that
  // kind.
  Gr::SetZTest(true);
  Recorder()->calls.clear();
  VNX::DrawCodeRenderables();
  // Drawing empties the frame list, so a renderable must be added again for each frame, as the
  // ring is further down.
  EXPECT_TRUE(VNX::GetCodeRenderables().empty());
  ASSERT_EQ(DrawnList().size(), 4u);
  // Three points: one segment, drawn through geometry.
  EXPECT_EQ(DrawnList()[0].primitive, Gr::kLineList);
  EXPECT_EQ(DrawnList()[0].count, 3);
  EXPECT_FALSE(DrawnList()[0].zTest);
  // A vertex is 16 bytes: three floats of position, then the packed colour as word 3.
  EXPECT_EQ(DrawnList()[0].words[3], 0xFF123456u);
  EXPECT_FLOAT_EQ(DrawnList()[0].Position(1).y, 5.0f);
  const auto draws = Only("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 4u);
  // The fields are primitive type, primitive count and stride. Type 2 is a Direct3D line list,
  // where 3 points give 3 / 2 = 1 line and the last point is left over. Type 3 is a line strip,
  // where they give 3 - 1 = 2.
  EXPECT_EQ(draws[0], "DrawPrimitiveUP 2 1 16");
  EXPECT_EQ(draws[1], "DrawPrimitiveUP 3 2 16") << "the polyline joins all three";
  // The sphere at the owner, radius 2.5, depth-tested.
  EXPECT_EQ(DrawnList()[2].count, 384);
  EXPECT_TRUE(DrawnList()[2].zTest);
  const Vector3F top = DrawnList()[2].Position(1);
  // Vertex 1 lies 15 degrees off the horizontal circle, so its distance from the vertical axis
  // through the owner at (12, 10) is 2.5 * cos 15 = 2.415.
  EXPECT_NEAR(std::hypot(top.x - 12, top.y - 10), 2.5f * std::cos(15 * 3.14159265f / 180), 1e-4f);
  // The area cylinder: ten edges 20 high, the rings at radius 3.
  EXPECT_EQ(DrawnList()[3].count, 60);
  EXPECT_FALSE(DrawnList()[3].zTest);
  EXPECT_NEAR(DrawnList()[3].Position(0).z - DrawnList()[3].Position(1).z, 20.0f, 1e-4f);

  // Flagged for deletion: the last values stay and it still draws.
  s->ints["color"] = static_cast<i32>(0xFF0000FF);
  ringOwner->AddFlags(ZMB::gofDeleted);
  DrawnList().clear();
  VNX::AddCodeRenderable(ring);
  VNX::DrawCodeRenderables();
  ASSERT_EQ(DrawnList().size(), 1u);
  EXPECT_EQ(DrawnList()[0].words[3], 0xFFFFFF00u);
  ringOwner->RemoveFlags(ZMB::gofDeleted);
}

TEST_F(CodeRenderables, OrientationAxes) {
  Props* p = nullptr;
  auto* axes = dynamic_cast<VNX::OrientationCR*>(Make(Object("Axes", QTK::Point(1000, 1000, 100), p)));
  ASSERT_NE(axes, nullptr);
  // As a signed integer 0x80000001 is -2147483647, so the radius comes out near -21474836 and is
  // not replaced by a default.
  EXPECT_FLOAT_EQ(axes->radius, static_cast<float>(static_cast<i32>(0x80000001u)) * 0.01f)
      << "a missing radius reads as the absent integer";
  p->ints["radius"] = 150;
  p->bools["ztest"] = true;
  // This renderable never enters the frame list, so the test itself has to update it before
  // drawing.
  axes->Update(nullptr);
  axes->Draw();
  ASSERT_EQ(DrawnList().size(), 1u);
  EXPECT_TRUE(DrawnList()[0].zTest);
  // The first axis starts at the owner, 1000 * 0.01 = 10, and runs 150 * 0.01 = 1.5 along x.
  EXPECT_FLOAT_EQ(DrawnList()[0].Position(0).x, 10.0f);
  EXPECT_FLOAT_EQ(DrawnList()[0].Position(1).x, 11.5f);
  EXPECT_EQ(DrawnList()[0].words[3], 0xFFFF0000u);
}

// What the billboard effect holds at each draw.
std::vector<std::array<float, 8>>& Uniforms() {
  static std::vector<std::array<float, 8>> s_list;
  return s_list;
}
// Records the draw as usual, then copies the effect's position into slots 0 to 3 and its colour
// into 4 to 7. The copy has to be taken during the draw, because shadow and text use the same
// effect and the second overwrites the values of the first.
void ObserveUniforms(i32 primitive, i32 count, const u32* words, i32 stride) {
  Observe(primitive, count, words, stride);
  QTK::RCPtr<VNX::Shader> s;
  VNX::g_ShaderCache->GetShader(s, "VNX/billboard.fx");
  std::array<float, 8> u{};
  s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(0, "position"), u.data());
  s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(0, "color"), u.data() + 4);
  Uniforms().push_back(u);
}

TEST_F(CodeRenderables, TextLabelDrawsShadowThenText) {
  Props* p = nullptr;
  ZMB::GameObject* o = Object("Label", QTK::Point(0, 0, 100), p);
  o->SetPosInstant(QTK::Point(100, 100, 100));
  p->strings = {{"text", "ab"}, {"font", "Test, 10"}};
  p->ints = {{"color1", static_cast<i32>(0xFFFF0000)}, {"color2", static_cast<i32>(0x80000000)}};
  auto* t = dynamic_cast<VNX::TextCR*>(Make(o));
  ASSERT_NE(t, nullptr);
  // The camera 10 away, looking at the label.
  view.frame.LookAt({1, 1, 1}, {1, 1, -9}, {0, 1, 0});
  view.UpdateProjection();
  params.SetCamera(view);
  Uniforms().clear();
  Gr::Detail::SetDrawObserver(&ObserveUniforms);
  t->Draw();
  ASSERT_EQ(DrawnList().size(), 2u);
  ASSERT_EQ(Uniforms().size(), 2u);
  const auto& shadow = Uniforms()[0];
  const auto& text = Uniforms()[1];
  // Clip space is 2 wide over kSize pixels, so with 64 pixels one pixel is 2 / 64 = 0.03125. Its y
  // axis points up, which makes the downward shift negative.
  EXPECT_FLOAT_EQ(shadow[0] - text[0], 2.0f / kSize) << "one pixel right";
  EXPECT_FLOAT_EQ(shadow[1] - text[1], -2.0f / kSize) << "one pixel down";
  // The packed colour has alpha in its top byte, while the uniform holds red first and alpha last.
  // The 0x80 of color2 therefore arrives in slot 7 as 128 / 255.
  EXPECT_FLOAT_EQ(shadow[7], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(text[4], 1.0f);
  EXPECT_FLOAT_EQ(text[7], 1.0f);
  // The quad covers the texture pixel for pixel: half-extents 12 / 64, 10 / 64.
  EXPECT_FLOAT_EQ(DrawnList()[1].Position(0).x, -12.0f / kSize);
  EXPECT_FLOAT_EQ(DrawnList()[1].Position(0).y, 10.0f / kSize);
  EXPECT_FLOAT_EQ(DrawnList()[1].Word(5, 3), 1.0f);

  // Beyond vnx.CRTextDistance nothing is begun.
  DrawnList().clear();
  Recorder()->calls.clear();
  // The label is 10 away, so a limit of 5 rules it out. The limit is a global variable and is put
  // back right after the draw.
  VNX::Var::CRTextDistance.Set(5);
  t->Draw();
  VNX::Var::CRTextDistance.Set(100);
  EXPECT_TRUE(DrawnList().empty());
  EXPECT_TRUE(Only("SetRenderState 7 ").empty()) << "the depth switch is not touched";
  // Puts back the plain observer, so that later draws no longer add to Uniforms.
  Gr::Detail::SetDrawObserver(&Observe);
}

}  // namespace
