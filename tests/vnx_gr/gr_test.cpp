// Immediate-mode primitives on the recording back-end: vertex layouts and
// shader keys, primitive counts, the growing vertex array, attribute setters,
// the state block around each primitive, the binder of the effect's switches
// and the on-screen graph.
#include "gr_support.h"

using namespace GrTest;
namespace Gr = VNX::Gr;

namespace {

// Runs every test in this fixture on the recording back-end, so the tests can read the calls and
// vertices sent to the device instead of comparing pixels.
class GrRecording : public Fixture {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a device that
  // did not open.
  void SetUp() override { Open(false); ASSERT_TRUE(opened); }
};

// Checks that the flags value alone decides both the vertex layout and the shader key, and that
// the two agree with the vertex declaration.
TEST_F(GrRecording, LayoutsAndKeys) {
  struct Case {
    i32 flags;
    bool reset;
    i32 strideBytes;
    const char* key;
  };
  // Strides add up from 12 bytes of position, 12 of normal, 4 of point size, 4 of colour and 8 of
  // texture coordinates: flags 5 give 12 + 4 + 8 = 24, flags 18 give 12 + 12 + 4 = 28. 40 and 31
  // share the full layout; -3 and 8 fall back to position alone. The first row must stay first: it
  // expects the key without the two suffixes that appear after Reset.
  const Case cases[] = {
      {5, false, 24, "VNX/gr.fx|DIFFUSE|TEX0"},
      {5, true, 24, "VNX/gr.fx|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF"},
      {40, true, 40, "VNX/gr.fx|NORMAL|PSIZE|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF"},
      {31, true, 40, "VNX/gr.fx|NORMAL|PSIZE|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF"},
      {-3, true, 12, "VNX/gr.fx|CLR_DIFF|ALPHA_DIFF"},
      {8, true, 12, "VNX/gr.fx|CLR_DIFF|ALPHA_DIFF"},
      {18, true, 28, "VNX/gr.fx|NORMAL|PSIZE|CLR_DIFF|ALPHA_DIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    if (c.reset) Gr::Reset();
    Gr::Begin(c.flags, Gr::kPointList, true);
    const auto& s = Gr::Detail::GetState();
    // The state counts its stride in 4-byte words, the table in bytes.
    EXPECT_EQ(s.stride * 4, c.strideBytes);
    EXPECT_EQ(s.key, c.key);
    // The declaration's elements follow the storage order at running offsets.
    u32 offset = 0;
    for (const Gfx::VertexElement& e : s.elements) {
      // Stream 0xFF marks the end of a declaration and is not a real element, so its size must not
      // be added.
      if (e.stream == 0xFF) break;
      EXPECT_EQ(e.offset, offset);
      offset += Gfx::DeclTypeSize(e.type);
    }
    // The sizes must fill the stride exactly, or Vertex and the device would disagree on where the
    // next vertex starts.
    EXPECT_EQ(offset, static_cast<u32>(c.strideBytes));
    Gr::End();
  }
}

// Checks how a vertex count turns into a primitive count for each kind, and that an incomplete or
// unknown primitive draws nothing.
TEST_F(GrRecording, PrimitiveCounts) {
  struct Case {
    i32 kind;
    i32 vertices;
    const char* call;  // the draw recorded, or null for none
  };
  // The recorded call reads kind, primitive count, stride; 16 bytes is a position and a colour.
  // Leftover vertices are dropped: 5 vertices make 5 / 2 = 2 lines and 7 make 7 / 3 = 2 triangles.
  // A line strip gives 5 - 1 = 4, a triangle strip or fan 5 - 2 = 3. Two vertices of a triangle
  // list, the kind 7 and an empty list must record no draw.
  const Case cases[] = {
      {Gr::kLineList, 5, "DrawPrimitiveUP 2 2 16"},    {Gr::kLineStrip, 5, "DrawPrimitiveUP 3 4 16"},
      {Gr::kTriangleList, 2, nullptr},                 {Gr::kTriangleList, 7, "DrawPrimitiveUP 4 2 16"},
      {Gr::kTriangleStrip, 5, "DrawPrimitiveUP 5 3 16"}, {Gr::kTriangleFan, 5, "DrawPrimitiveUP 6 3 16"},
      {Gr::kPointList, 5, "DrawPrimitiveUP 1 5 16"},   {7, 5, nullptr},
      {Gr::kLineList, 0, nullptr},
  };
  Gr::Reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " x " << c.vertices);
    // Cleared for each case, since the counts below are taken over all recorded calls.
    Recorder()->calls.clear();
    Gr::Begin(Gr::kColor, c.kind, true);
    for (i32 i = 0; i < c.vertices; ++i) Gr::Vertex(static_cast<float>(i), 0, 0);
    Gr::End();
    const auto draws = Only("DrawPrimitiveUP");
    if (c.call) {
      ASSERT_EQ(draws.size(), 1u);
      EXPECT_EQ(draws[0], c.call);
    } else {
      EXPECT_TRUE(draws.empty());
    }
    // The captured state is given back and released whatever was drawn.
    EXPECT_EQ(Only("CreateStateBlock").size(), 1u);
    EXPECT_EQ(Gr::Detail::GetState().captured, nullptr);
  }
}

// Pushes far more vertices than the first allocation holds and checks that growth loses or shifts
// none of them.
TEST_F(GrRecording, ArrayGrowsAndKeepsEveryVertex) {
  Gr::Reset();
  Gr::Begin(31, Gr::kPointList, true);
  ASSERT_EQ(Gr::Detail::GetState().stride, 10);
  // The capacity counts words, not vertices: 320 words hold 32 vertices of 10 words.
  EXPECT_EQ(Gr::Detail::GetState().capacity, 320);
  for (int i = 0; i < 1000; ++i) {
    // The setters only change the current attributes; Vertex stores them with the position, so
    // they have to come before it.
    Gr::Color(0xFF000000u | static_cast<u32>(i));
    Gr::TexCoord(static_cast<float>(i), -static_cast<float>(i));
    Gr::Vertex(static_cast<float>(i), 1, 2);
  }
  // 1000 vertices of 10 words need 10000 words; 10240 is 320 doubled five times, the first such
  // size that is large enough.
  EXPECT_EQ(Gr::Detail::GetState().capacity, 10240);
  Gr::End();
  ASSERT_EQ(DrawnList().size(), 1u);
  const Drawn& d = DrawnList()[0];
  ASSERT_EQ(d.count, 1000);
  // Steps of 111 reach both the first vertex and the last, 9 * 111 = 999.
  for (int i = 0; i < 1000; i += 111) {
    EXPECT_EQ(d.Position(i).x, static_cast<float>(i));
    // Words of a full vertex: 0-2 position, 3-5 normal, 6 point size, 7 colour, 8-9 texture
    // coordinates. The loop above sets neither normal nor point size, so these are the values a
    // primitive starts with.
    EXPECT_EQ(d.Word(i, 3), 1.0f) << "normal x";
    EXPECT_EQ(d.Word(i, 6), 1.0f) << "point size";
    // Colour is compared as raw bits, because the word holds a packed integer and not a float.
    EXPECT_EQ(d.words[static_cast<size_t>(i * 10 + 7)], 0xFF000000u | static_cast<u32>(i));
    EXPECT_EQ(d.Word(i, 8), static_cast<float>(i));
    EXPECT_EQ(d.Word(i, 9), -static_cast<float>(i));
  }
}

TEST_F(GrRecording, AttributeSettersNeedTheirComponent) {
  // Before any Begin there is no array: setters and Vertex do nothing.
  Gr::Done();
  // Init after Done gives a state without a vertex array, whatever ran before.
  Gr::Init();
  const u32 before = Gr::Detail::GetState().color;
  Gr::Color(0x12345678);
  Gr::TexCoord(3, 4);
  Gr::Vertex(1, 2, 3);
  EXPECT_EQ(Gr::Detail::GetState().color, before);
  EXPECT_EQ(Gr::Detail::GetState().count, 0);
  Gr::Begin(Gr::kTexCoord, Gr::kPointList, true);
  Gr::Color(0x12345678);
  EXPECT_EQ(Gr::Detail::GetState().color, 0xFFFFFFFFu) << "no colour component";
  Gr::TexCoord(0.25f, 0.5f);
  EXPECT_EQ(Gr::Detail::GetState().u, 0.25f);
  Gr::End();
  Gr::Begin(Gr::kColor, Gr::kPointList, true);
  // The arguments come as red, green, blue, alpha, while the stored word has alpha in its top
  // byte: 0x44, then 11, 22, 33.
  Gr::ColorRGBA(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(Gr::Detail::GetState().color, 0x44112233u);
  Gr::TexCoord(9, 9);
  EXPECT_EQ(Gr::Detail::GetState().u, 0.0f) << "reset by Begin, no texture component";
  Gr::End();
}

TEST_F(GrRecording, StateChangedInsidePrimitiveIsUndone) {
  // Set before Begin, so this is the value that End has to bring back.
  D()->SetRenderState(Gfx::kRsCullMode, Gfx::kCullCW);
  Gr::Reset();
  Gr::Begin(Gr::kColor, Gr::kLineList, true);
  D()->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
  // Nothing set this state earlier, so the expected 0 is what the device held before Begin.
  D()->SetRenderState(Gfx::kRsDepthBias, 77);
  Gr::Vertex(0, 0, 0);
  Gr::Vertex(1, 0, 0);
  Gr::End();
  u32 value = 0;
  D()->GetRenderState(Gfx::kRsCullMode, &value);
  EXPECT_EQ(value, static_cast<u32>(Gfx::kCullCW));
  D()->GetRenderState(Gfx::kRsDepthBias, &value);
  EXPECT_EQ(value, 0u);
}

// Follows the three switches from the Gr state into the effect's parameters, once with each switch
// on and once with it off.
TEST_F(GrRecording, EndHandsTheSwitchesToTheEffect) {
  struct Case {
    bool zTest, zWrite, blend;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, true, false}}) {
    Gr::Reset();
    Gr::SetZTest(c.zTest);
    Gr::SetZWrite(c.zWrite);
    Gr::SetAlphaBlend(c.blend);
    Gr::Begin(Gr::kColor, Gr::kLineList, true);
    Gr::Vertex(0, 0, 0);
    Gr::Vertex(1, 0, 0);
    Gr::End();
    QTK::RCPtr<VNX::Shader> s;
    // The key is the one Begin builds for kColor after Reset, so the cache hands back the shader
    // the primitive used, with the values End left in it.
    cache->GetShader(s, "VNX/gr.fx|DIFFUSE|CLR_DIFF|ALPHA_DIFF");
    ASSERT_TRUE(s && s->GetEffect());
    auto* binder = dynamic_cast<VNX::GrShaderData*>(s->GetShaderData());
    ASSERT_NE(binder, nullptr);
    int32_t zFunc = 0, zWrite = 0, blend = 0;
    s->GetEffect()->GetInt(binder->zFunc, &zFunc);
    s->GetEffect()->GetInt(binder->zWriteEnable, &zWrite);
    s->GetEffect()->GetInt(binder->alphaBlendEnable, &blend);
    // The depth test reaches the effect as a compare function, while the other two switches arrive
    // as plain 0 or 1.
    EXPECT_EQ(zFunc, c.zTest ? 4 : 8);
    EXPECT_EQ(zWrite, c.zWrite ? 1 : 0);
    EXPECT_EQ(blend, c.blend ? 1 : 0);
  }
  // The calls are not cleared between the two rounds, so this is one declaration set per
  // primitive.
  EXPECT_EQ(Only("SetVertexDeclaration").size(), 2u);
  EXPECT_NE(Gr::Detail::GetState().declarations[Gr::kColor], nullptr) << "kept for the flags value";
}

TEST_F(GrRecording, BinderKeepsMissingHandlesNullAndBindsAgainAfterReload) {
  // This effect leaves out AlphaBlendEnable, so looking that name up must give a null handle
  // without spoiling the other three.
  const std::string partial = RenderTest::Effect("texture DiffuseMap; int ZFunc; int ZWriteEnable;");
  Write("shaders/Partial.fx", partial);
  QTK::RCPtr<VNX::Shader> s;
  cache->GetShader(s, "Partial.fx");
  ASSERT_TRUE(s && s->GetEffect());
  // There is no delete here: the shader owns the binder once it is attached.
  auto* binder = new VNX::GrShaderData();
  // Attaching binds at once, which is why the handles can be read on the next line.
  s->SetShaderData(binder);
  EXPECT_NE(binder->diffuseMap, 0u);
  EXPECT_NE(binder->zFunc, 0u);
  EXPECT_NE(binder->zWriteEnable, 0u);
  EXPECT_EQ(binder->alphaBlendEnable, 0u);
  EXPECT_TRUE(binder->OwnedByShader());
  Write(
      "shaders/Partial.fx", RenderTest::Effect("texture DiffuseMap; int ZFunc; int ZWriteEnable; int AlphaBlendEnable;"));
  // A second reference to the same shader, so Load rebuilds that object in place and s sees the
  // new effect.
  QTK::RCPtr<VNX::Shader> same = s;
  ASSERT_TRUE(cache->Load("shaders/Partial.fx", same, 0));
  EXPECT_EQ(s->GetShaderData(), binder);
  EXPECT_NE(binder->alphaBlendEnable, 0u);
  // Handles belong to one effect, so after a reload the binder must hold those of the new effect.
  EXPECT_EQ(binder->alphaBlendEnable, s->GetEffect()->GetParameterByName(0, "AlphaBlendEnable"));
}

TEST_F(GrRecording, ResetLeavesTheTextureAndViewSpaceMapsTheScreen) {
  // A made-up address that is only compared; it has to be cleared again before the drawing further
  // down.
  Gr::SetTexture(reinterpret_cast<Gfx::BaseTexture*>(0x40));
  Gr::SetZWrite(true);
  Gr::SetZTest(true);
  Gr::ResetWithZWrite();
  EXPECT_TRUE(Gr::GetZWrite());
  EXPECT_FALSE(Gr::GetZTest());
  EXPECT_EQ(Gr::Detail::GetState().texture, reinterpret_cast<Gfx::BaseTexture*>(0x40));
  Gr::SetTexture(nullptr);

  Gr::SetViewSpace();
  EXPECT_EQ(params.GetMatrix(VNX::RenderParams::kView), QTK::Matrix4F::Identity());
  Gr::Begin(0, Gr::kPointList, true);
  // Screen positions are in pixels with y down, view space has y up: the middle pixel lands on the
  // axis at depth 10.
  Gr::ScreenVertex(kSize / 2.0f, kSize / 2.0f);
  Gr::ScreenVertex(0, 0);
  Gr::End();
  ASSERT_EQ(DrawnList().size(), 1u);
  const Vector3F centre = DrawnList()[0].Position(0);
  EXPECT_EQ(centre.x, 0.0f);
  EXPECT_EQ(centre.y, 0.0f);
  EXPECT_EQ(centre.z, 10.0f);
  // The top-left pixel with a 90-degree view: (-10, 10) at depth 10.
  const Vector3F corner = DrawnList()[0].Position(1);
  EXPECT_NEAR(corner.x, -10.0f, 1e-4f);
  EXPECT_NEAR(corner.y, 10.0f, 1e-4f);
}

// Checks clamping, the dropping of old samples and the two draws of a graph, with times in the
// same unit as the window of 1000.
TEST_F(GrRecording, GraphScrollsAndClamps) {
  Gr::Graph graph;
  graph.SetRect(0, 0, 64, 32);
  graph.SetRange(0, 10);
  graph.SetWindow(1000);
  graph.SetColors(0x00FF00, 0x0000FF);
  graph.AddSample(0, 5);
  graph.AddSample(500, 20);   // clamped to 10
  graph.AddSample(1500, -3);  // clamped to 0; the sample at 0 is older than the window
  // At time 1500 the window starts at 500. The sample at exactly 500 still counts, the one at 0
  // does not.
  ASSERT_EQ(graph.GetSamples().size(), 2u);
  EXPECT_EQ(graph.GetSamples()[0].value, 10.0f);
  EXPECT_EQ(graph.GetSamples()[1].value, 0.0f);
  graph.Draw(1500);
  ASSERT_EQ(DrawnList().size(), 2u);
  EXPECT_EQ(DrawnList()[0].primitive, Gr::kLineStrip);
  EXPECT_EQ(DrawnList()[0].count, 2);
  // The colours were given without alpha; drawing fills the top byte, so 0x00FF00 becomes
  // 0xFF00FF00.
  EXPECT_EQ(DrawnList()[0].words[3], 0xFF00FF00u) << "line colour, opaque";
  // Four corners and the first one again, as a strip needs to close.
  EXPECT_EQ(DrawnList()[1].count, 5) << "the closed frame";
  EXPECT_EQ(DrawnList()[1].words[3], 0xFF0000FFu);
  // The older sample lies at x = 0 + 1000 * 64 / 1000 pixels: the right edge.
  EXPECT_NEAR(DrawnList()[0].Position(0).x, 10.0f, 1e-4f);
  // Draw drops old samples too: at 5000 the window starts at 4000, so both are gone and the line
  // is left out.
  graph.Draw(5000);
  EXPECT_TRUE(graph.GetSamples().empty());
  EXPECT_EQ(DrawnList().size(), 3u) << "only the frame without samples";
}

}  // namespace
