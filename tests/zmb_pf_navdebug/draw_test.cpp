// The drawing routines of the mesh debug view: how they open primitives and
// set the device's states, the fill colour modes, draping over the terrain,
// labelled outlines, segments, strips and normals, in renderer units.
#include <bit>
#include <cmath>

#include "navDebugSupport.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"

using namespace ZMB;
using namespace navtest;
using namespace navdebugtest;
namespace Gfx = Platform::Gfx;

namespace {

// Each case builds polygons in the shared vertex pool, calls a drawing routine and then reads two
// records: the primitives kept by the observer, and the text of the calls that reached the
// recording device. The first shows shape, colour and position, the second the render states in
// force at the draw. World units are divided by 100 on the way, so 300 is checked as 3.0. Records
// pile up within a case, so a case that draws again either clears them first or counts on with the
// index.
class DrawTest : public NavDebugTest {
 protected:
  void TearDown() override {
    // The realm goes before the base class closes the device and clears the navigation state. Left
    // to the fixture's destructor, it would outlive both.
    m_realm.reset();
    NavDebugTest::TearDown();
  }
  // A realm of 9 x 9 samples with constant ground and water heights.
  void Realm(int ground, int water) {
    auto terrain = PassPicture::MakeTerrain(32, 32);
    PassPicture::FillLayer(*terrain, terrain->ground, [&](int, int) { return ground; });
    PassPicture::FillLayer(*terrain, terrain->water, [&](int, int) { return water; });
    m_realm = std::make_unique<TestRealm>(std::move(terrain));
  }
  // The corners run counter-clockwise seen from above, so the square faces up.
  static pfPolygon Square(float x, float y, float side, float z, int type) {
    return MakePolygon({{x, y, z}, {x + side, y, z}, {x + side, y + side, z}, {x, y + side, z}}, type);
  }
  static std::vector<QTK::u32> Colors(const DrawnPrimitive& p) {
    std::vector<QTK::u32> colors;
    for (const DrawnVertex& v : p.vertices) colors.push_back(v.color);
    return colors;
  }

  std::unique_ptr<TestRealm> m_realm;
};

// The value the recorded calls last set for the render state before the call
// at index end.
QTK::i64 LastState(const std::vector<std::string>& calls, std::size_t end, QTK::u32 state) {
  // The trailing space ends the number, so state 7 does not also match calls for state 70.
  const std::string prefix = "SetRenderState " + std::to_string(state) + " ";
  // The result stays -1 if the state was not set before end. The 64-bit type keeps that apart from
  // a 32-bit state value of all ones.
  QTK::i64 value = -1;
  for (std::size_t i = 0; i < end; ++i)
    if (calls[i].rfind(prefix, 0) == 0) value = std::stoll(calls[i].substr(prefix.size()));
  return value;
}

// Without a match the result is the number of calls, which as the end for LastState means the
// whole record.
std::size_t FirstCall(const std::vector<std::string>& calls, const char* prefix) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].rfind(prefix, 0) == 0) return i;
  return calls.size();
}

TEST_F(DrawTest, AFillIsOneTranslucentTriangleListWithTheDepthBias) {
  const QTK::u32 states[] = {Gfx::kRsAlphaBlendEnable, Gfx::kRsSrcBlend, Gfx::kRsDestBlend, Gfx::kRsDepthBias,
                             Gfx::kRsZFunc};
  QTK::u32 before[5];
  // The values are read before the drawing and compared after it. The record is cleared in
  // between, so the calls examined below come from the fill alone.
  for (int i = 0; i < 5; ++i) before[i] = State(states[i]);
  Recorder()->calls.clear();
  pfPolygonList list{Square(100, 200, 100, 300, -1), MakePolygon({{0, 0, 0}, {50, 0, 0}}, -1)};
  pfDebugFillList(list, 10, 20, 30, 40, 0, 0, 0);
  ASSERT_EQ(Drawn().size(), 1u);
  const DrawnPrimitive& fill = Drawn()[0];
  EXPECT_EQ(fill.kind, VNX::Gr::kTriangleList);
  EXPECT_TRUE(fill.alphaBlend);
  EXPECT_TRUE(fill.zTest);
  // Two triangles of the square, none of the two-vertex polygon, in renderer
  // units, coloured 0xAARRGGBB: one draw.
  ASSERT_EQ(fill.vertices.size(), 6u);
  // The square is cut as a fan from its first corner: corners 0, 1, 2 and then 0, 2, 3.
  const float expected[6][2] = {{1, 2}, {2, 2}, {2, 3}, {1, 2}, {2, 3}, {1, 3}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(fill.vertices[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(fill.vertices[i].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(fill.vertices[i].z, 3.0f) << i;
    // Alpha 40 is 0x28 and the colour 10, 20, 30 is 0x0A, 0x14, 0x1E.
    EXPECT_EQ(fill.vertices[i].color, 0x280A141Eu);
  }
  const std::vector<std::string>& calls = Recorder()->calls;
  // Type 4 is the triangle list, followed by 2 triangles and a stride of 16 bytes: three floats
  // and one colour word.
  EXPECT_EQ(Only("DrawPrimitiveUP"), (std::vector<std::string>{"DrawPrimitiveUP 4 2 16"}));
  // Only states set ahead of the draw count. Searching the whole record would find the values put
  // back afterwards.
  const std::size_t draw = FirstCall(calls, "DrawPrimitiveUP");
  EXPECT_EQ(LastState(calls, draw, Gfx::kRsAlphaBlendEnable), 1);
  EXPECT_EQ(LastState(calls, draw, Gfx::kRsSrcBlend), Gfx::kBlendSrcAlpha);
  EXPECT_EQ(LastState(calls, draw, Gfx::kRsDestBlend), Gfx::kBlendInvSrcAlpha);
  // The device takes the bias as the bit pattern of a float in an integer state, so the comparison
  // is on the bits.
  EXPECT_EQ(LastState(calls, draw, Gfx::kRsDepthBias), std::bit_cast<QTK::u32>(1e-5f));
  // End gives the device its state back.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(State(states[i]), before[i]) << states[i];
}

TEST_F(DrawTest, AnOutlineIsOneLineListWithTheDepthTestLessOrEqual) {
  const QTK::u32 zFunc = State(Gfx::kRsZFunc);
  Recorder()->calls.clear();
  pfDebugOutlineList({Square(0, 0, 100, 0, -1), Square(500, 0, 100, 0, -1)}, 1, 2, 3, 4, 0, 0, 0, false);
  ASSERT_EQ(Drawn().size(), 1u);
  const DrawnPrimitive& lines = Drawn()[0];
  EXPECT_EQ(lines.kind, VNX::Gr::kLineList);
  EXPECT_TRUE(lines.zTest);
  EXPECT_FALSE(lines.alphaBlend);
  // Two squares of four edges, each edge with its own two end points, make 16 vertices. The device
  // call counts them as 8 lines.
  EXPECT_EQ(lines.vertices.size(), 16u);
  EXPECT_EQ(lines.vertices[0].color, 0x04010203u);
  const std::vector<std::string>& calls = Recorder()->calls;
  EXPECT_EQ(Only("DrawPrimitiveUP"), (std::vector<std::string>{"DrawPrimitiveUP 2 8 16"}));
  EXPECT_EQ(LastState(calls, FirstCall(calls, "DrawPrimitiveUP"), Gfx::kRsZFunc), Gfx::kCmpLessEqual);
  EXPECT_EQ(State(Gfx::kRsZFunc), zFunc);
  EXPECT_TRUE(Labels().empty());
}

TEST_F(DrawTest, SlopeShading) {
  pfPolygonList list{
      Square(0, 0, 100, 0, -1),                                                          // flat, facing up
      MakePolygon({{300, 0, 0}, {300, 100, 0}, {300, 100, 100}, {300, 0, 100}}, -1),     // facing +x
      MakePolygon({{500, 0, 0}, {500, 0, 100}, {500, 100, 100}, {500, 100, 0}}, -1),     // facing -x
  };
  // These checks confirm that the corner order really gives the two opposite normals on which the
  // expected shades rest.
  ASSERT_EQ(list[1].GetPlane(g_NavVertices).nx, 1.0f);
  ASSERT_EQ(list[2].GetPlane(g_NavVertices).nx, -1.0f);
  // Both upright squares stand away from the origin. With x = 300 the plane gets a d other than
  // zero, so it can count as computed once the drawing has filled it in.
  list[1].ResetCache();  // drawing computes a plane that is not computed yet
  pfDebugBeginFill(200, 100, 50, 255);
  pfDebugFillPolygons(list, 200, 100, 50, 255, kDebugFillSlope, 0, 0, 0);
  pfDebugEndPrimitive();
  const std::vector<QTK::u32> colors = Colors(Drawn()[0]);
  ASSERT_EQ(colors.size(), 18u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(colors[i], pfDebugColor(200, 100, 50, 255));
    // Facing +x halves the colour, 200, 100, 50 to 100, 50, 25, and leaves alpha alone. The flat
    // square and the one facing -x keep the full colour.
    EXPECT_EQ(colors[6 + i], pfDebugColor(100, 50, 25, 255));
    EXPECT_EQ(colors[12 + i], pfDebugColor(200, 100, 50, 255));
  }
  EXPECT_TRUE(list[1].m_Plane.IsComputed());
}

TEST_F(DrawTest, SliverAlphaRunsFromTheRoundestToTheThinnest) {
  pfPolygon disc;
  disc.m_Type = -1;
  for (int i = 0; i < 64; ++i) {
    const double angle = 2.0 * M_PI * i / 64;
    disc.m_Vertices.push_back(Id(static_cast<float>(1000 + 500 * std::cos(angle)),
                                 static_cast<float>(1000 + 500 * std::sin(angle)), 0));
  }
  ASSERT_LT(pfSliverness(disc), 0.0f);
  pfPolygonList thin{Square(0, 0, 10, 0, -1), MakePolygon({{0, 100, 0}, {200, 100, 0}, {200, 101, 0}, {0, 101, 0}}, -1)};
  const float square = pfSliverness(thin[0]), sliver = pfSliverness(thin[1]);
  pfDebugBeginFill(1, 2, 3, 255);
  // Both polygons lie flat and face up, so the slope flag leaves their colour as it is and only
  // alpha differs.
  pfDebugFillPolygons(thin, 1, 2, 3, 255, kDebugFillSliverness | kDebugFillSlope, 0, 0, 0);
  pfDebugEndPrimitive();
  // Alone, a polygon rounder than a disc gives a scale below 0: alpha 96.
  pfPolygonList round{disc};
  pfDebugBeginFill(1, 2, 3, 255);
  pfDebugFillPolygons(round, 1, 2, 3, 255, kDebugFillSliverness, 0, 0, 0);
  pfDebugEndPrimitive();
  // Below alpha 96 there is no range: 96.
  pfDebugBeginFill(1, 2, 3, 50);
  pfDebugFillPolygons(thin, 1, 2, 3, 50, kDebugFillSliverness, 0, 0, 0);
  pfDebugEndPrimitive();

  ASSERT_EQ(Drawn().size(), 3u);
  const std::vector<QTK::u32> first = Colors(Drawn()[0]);
  ASSERT_EQ(first.size(), 12u);
  // Alpha runs over the 159 steps from 96 to 255 in proportion to the largest sliverness in the
  // list, with the fraction cut off. The thin strip is that largest value, so its ratio is 1 and
  // it gets 96 + 159 = 255.
  const auto alphaSquare = static_cast<QTK::u8>(96 + static_cast<int>(159.0f * square / sliver));
  EXPECT_EQ(first[0], pfDebugColor(1, 2, 3, alphaSquare));
  EXPECT_EQ(first[6], pfDebugColor(1, 2, 3, 255));
  for (const QTK::u32 c : Colors(Drawn()[1])) EXPECT_EQ(c, pfDebugColor(1, 2, 3, 96));
  for (const QTK::u32 c : Colors(Drawn()[2])) EXPECT_EQ(c, pfDebugColor(1, 2, 3, 96));
}

TEST_F(DrawTest, TerrainPolygonsAreDrapedOverGroundAndWater) {
  struct Case {
    int ground, water;
    float oz, drawnZ;
  };
  // A terrain polygon takes the higher of ground and water plus the offset: 300 over 0 gives 3.0,
  // 300 under 450 gives 4.5, and an offset of 10 makes it 4.6.
  for (const Case& c : {Case{300, 0, 0, 3.0f}, Case{300, 450, 0, 4.5f}, Case{300, 450, 10, 4.6f}}) {
    Realm(c.ground, c.water);
    Drawn().clear();
    // The same outline is drawn as type 0 and type -1. Only the first is draped; the second keeps
    // its own height of 999.
    pfPolygonList list{Square(100, 100, 100, 999, 0), Square(100, 100, 100, 999, -1)};
    pfDebugFillList(list, 1, 1, 1, 1, 0, 0, c.oz);
    ASSERT_EQ(Drawn()[0].vertices.size(), 12u);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(Drawn()[0].vertices[i].z, c.drawnZ) << c.water;
    for (int i = 6; i < 12; ++i) EXPECT_FLOAT_EQ(Drawn()[0].vertices[i].z, 9.99f + c.oz * 0.01f);
    // Assigning over the old realm would build the new one while the old still lives. Resetting
    // here avoids that, and leaves no realm for the part after the loop.
    m_realm.reset();
  }
  // Without a realm the surface lies at 0; the offset moves every vertex.
  Drawn().clear();
  pfPolygonList list{Square(100, 100, 100, 999, 0)};
  pfDebugFillList(list, 1, 1, 1, 1, 50, -50, 20);
  // The offset is in world units: 100 + 50 gives 1.5, 100 - 50 gives 0.5, and the surface at 0
  // raised by 20 gives 0.2.
  EXPECT_FLOAT_EQ(Drawn()[0].vertices[0].x, 1.5f);
  EXPECT_FLOAT_EQ(Drawn()[0].vertices[0].y, 0.5f);
  EXPECT_FLOAT_EQ(Drawn()[0].vertices[0].z, 0.2f);
}

TEST_F(DrawTest, ALabelledTriangle) {
  const pfPolygon triangle = MakePolygon({{0, 0, 500}, {100, 0, 500}, {0, 100, 500}}, -1);
  pfDebugOutlineList({triangle}, 255, 255, 255, 255, 0, 0, 0, true);
  const DrawnPrimitive& lines = Drawn()[0];
  // Per edge: the square around its start (four segments), then the edge.
  ASSERT_EQ(lines.vertices.size(), 30u);
  // Each edge takes ten vertices, eight for the square and two for the edge itself, so the second
  // edge's block starts at 10 and its edge at 18.
  const DrawnVertex* square = &lines.vertices[10];  // around the second vertex (1, 0, 5)
  const float corners[5][2] = {{1.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {1.5f, -0.5f}, {1.5f, 0.5f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(square[2 * k].x, corners[k][0]);
    EXPECT_FLOAT_EQ(square[2 * k].y, corners[k][1]);
    EXPECT_FLOAT_EQ(square[2 * k + 1].x, corners[k + 1][0]);
    EXPECT_FLOAT_EQ(square[2 * k + 1].y, corners[k + 1][1]);
    EXPECT_FLOAT_EQ(square[2 * k].z, 5.0f);
  }
  EXPECT_FLOAT_EQ(lines.vertices[18].x, 1.0f);  // the edge from the second vertex
  EXPECT_FLOAT_EQ(lines.vertices[19].y, 1.0f);
  // Three labels with the ids, the first vertex's 0.2 (20 world units) lower.
  ASSERT_EQ(Labels().size(), 3u);
  // The labels follow the far ends of the edges, so the second vertex comes first and the closing
  // edge labels the first vertex last.
  EXPECT_EQ(Labels()[0].text, std::to_string(triangle.m_Vertices[1]));
  EXPECT_EQ(Labels()[1].text, std::to_string(triangle.m_Vertices[2]));
  EXPECT_EQ(Labels()[2].text, std::to_string(triangle.m_Vertices[0]));
  EXPECT_FLOAT_EQ(Labels()[0].position.z, 5.2f);
  EXPECT_FLOAT_EQ(Labels()[1].position.z, 5.2f);
  EXPECT_FLOAT_EQ(Labels()[2].position.z, 5.0f);
  EXPECT_EQ(Labels()[2].position.x, 0.0f);

  // One vertex: a zero-length edge with its square and label; none: nothing.
  Drawn().clear();
  // A new frame drops the three labels queued above; otherwise the count below would include them.
  VNX::DebugText3D::BeginFrame(QTK::Plane4F{0, 0, 1, 0}, QTK::Matrix4F::Identity());
  pfDebugOutlineList({MakePolygon({{700, 700, 0}}, -1), pfPolygon{}}, 1, 1, 1, 1, 0, 0, 0, true);
  // Four square segments and the zero-length edge make 10 vertices, all from the first polygon.
  EXPECT_EQ(Drawn()[0].vertices.size(), 10u);
  EXPECT_EQ(Labels().size(), 1u);
}

TEST_F(DrawTest, FansLoopsAndWires) {
  const pfPolygonList list{MakePolygon({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, 0)};
  pfDebugBeginFill(1, 1, 1, 1);
  pfDebugFanPolygons(list);
  pfDebugEndPrimitive();
  pfDebugWireList(list, 7, 8);
  ASSERT_EQ(Drawn().size(), 2u);
  // Own positions, no draping even for a terrain polygon.
  ASSERT_EQ(Drawn()[0].vertices.size(), 6u);
  EXPECT_FLOAT_EQ(Drawn()[0].vertices[4].x, 1.0f);
  EXPECT_FLOAT_EQ(Drawn()[0].vertices[4].y, 1.0f);
  // With no realm, draping would put this type 0 polygon at height 0, so 1.0 shows that its own
  // height of 100 was used.
  EXPECT_FLOAT_EQ(Drawn()[0].vertices[4].z, 1.0f);
  const DrawnPrimitive& wire = Drawn()[1];
  EXPECT_EQ(wire.kind, 1);
  ASSERT_EQ(wire.vertices.size(), 8u);
  // The two arguments are green and blue; red is 0 and alpha is full.
  EXPECT_EQ(wire.vertices[0].color, pfDebugColor(0, 7, 8, 255));
  EXPECT_FLOAT_EQ(wire.vertices[7].x, 0.0f);  // the closing edge ends at vertex 0
  EXPECT_FLOAT_EQ(wire.vertices[6].y, 1.0f);
}

TEST_F(DrawTest, SegmentsAndStrips) {
  // Points are taken in pairs, so the third, having no partner, is dropped. Both ends are drawn
  // 100 world units higher, at 1.0.
  pfDebugDrawSegments({{0, 0, 0}, {100, 0, 0}, {500, 500, 500}}, 9, 8, 7);
  const DrawnPrimitive& segments = Drawn()[0];
  EXPECT_EQ(segments.kind, 1);
  ASSERT_EQ(segments.vertices.size(), 2u);
  EXPECT_FLOAT_EQ(segments.vertices[0].z, 1.0f);
  EXPECT_FLOAT_EQ(segments.vertices[1].x, 1.0f);
  EXPECT_EQ(segments.vertices[0].color, pfDebugColor(9, 0, 8, 7));
  // One point: an empty primitive, nothing drawn.
  pfDebugDrawSegments({{0, 0, 0}}, 9, 8, 7);
  EXPECT_EQ(Drawn().size(), 1u);

  // With the lift on, a height of 50 becomes 150, drawn at 1.5, while a height at or next to 0
  // goes to 2100, drawn at 21.0. With it off, heights stay as given.
  pfDebugDrawStrip({{0, 0, 0}, {0, 0, 50}, {0, 0, 0.00005f}}, 1, 2, 3, 4, true);
  pfDebugDrawStrip({{0, 0, 0}, {0, 0, 50}}, 1, 2, 3, 4, false);
  const DrawnPrimitive& lifted = Drawn()[1];
  EXPECT_EQ(lifted.kind, 2);
  EXPECT_TRUE(lifted.zTest);
  ASSERT_EQ(lifted.vertices.size(), 3u);
  EXPECT_FLOAT_EQ(lifted.vertices[0].z, 21.0f);
  EXPECT_FLOAT_EQ(lifted.vertices[1].z, 1.5f);
  EXPECT_FLOAT_EQ(lifted.vertices[2].z, 21.0f);
  EXPECT_FLOAT_EQ(Drawn()[2].vertices[0].z, 0.0f);
  EXPECT_FLOAT_EQ(Drawn()[2].vertices[1].z, 0.5f);
}

TEST_F(DrawTest, NormalsWithAPlaneThroughTheOriginAreComputedEachTime) {
  // The plane x = 0 has d exactly 0.0: it never counts as computed.
  pfPolygonList list{RawPolygon({{0, 0, 0}, {0, 100, 0}, {0, 100, 100}, {0, 0, 100}}, -1)};
  pfDebugDrawNormals(list);
  // The polygon holds only ids, so moving the pool's vertices moves it without touching its own
  // data. A centroid kept from the first draw would give 0.5 again instead of 10.5.
  for (std::uint32_t id : list[0].m_Vertices) g_NavVertices[id].y += 1000;
  pfDebugDrawNormals(list);
  ASSERT_EQ(Drawn().size(), 2u);
  for (int draw = 0; draw < 2; ++draw) {
    const DrawnPrimitive& p = Drawn()[draw];
    ASSERT_EQ(p.vertices.size(), 2u);
    EXPECT_EQ(p.vertices[0].color, pfDebugColor(200, 0, 200, 255));
    // From the centroid (raised by 100) 1000 along +x.
    EXPECT_FLOAT_EQ(p.vertices[0].y, 0.5f + 10.0f * static_cast<float>(draw));
    EXPECT_FLOAT_EQ(p.vertices[0].z, 1.5f);
    EXPECT_FLOAT_EQ(p.vertices[1].x, 10.0f);
  }
}

}  // namespace
