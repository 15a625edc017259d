// The debug view's frame on the recording device: the master switch and the
// statistics provider, the tiles' outline and fill, the polygon under the
// cursor, the probe display, the test scenes, and frames drawn while another
// thread rebuilds the mesh under the global Lua lock.
#include <atomic>
#include <chrono>
#include <thread>

#include "navDebugSupport.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/lua/luaBase.h"
#include "zmb/pf/nav/pfCollision.h"
#include "zmb/pf/nav/pfConstruct.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfProbe.h"
#include "zmb/pf/nav/pfGeometricPath.h"
#include "zmb/pf/navdebug/pfDebugView.h"
#include "zmb/pf/pfDebug.h"

using namespace ZMB;
using namespace navtest;
using namespace navdebugtest;

namespace {

class ViewTest : public NavDebugTest {
 protected:
  void TearDown() override {
    Frame(pfNavDebugFrame{});  // "Enabled" off: the provider goes
    m_realm.reset();
    NavDebugTest::TearDown();
  }
  static void Frame(const pfNavDebugFrame& frame) { pfDrawDebugNavMesh(frame); }
  static pfNavDebugFrame Switches(std::initializer_list<bool pfNavDebugSwitches::*> on) {
    pfNavDebugFrame frame;
    for (bool pfNavDebugSwitches::*s : on) frame.switches.*s = true;
    return frame;
  }
  static pfNavDebugFrame AllOn() {
    return Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::passable, &pfNavDebugSwitches::impassable,
                     &pfNavDebugSwitches::walkable, &pfNavDebugSwitches::cameraRay, &pfNavDebugSwitches::neighbours,
                     &pfNavDebugSwitches::normals, &pfNavDebugSwitches::path,
                     &pfNavDebugSwitches::impassableVolumes, &pfNavDebugSwitches::wingsTest,
                     &pfNavDebugSwitches::subtractionTests, &pfNavDebugSwitches::intersectionTest,
                     &pfNavDebugSwitches::collide3DVis});
  }
  // A flat realm of 17 x 17 samples with its mesh generated and linked.
  void FlatRealm() {
    m_realm = std::make_unique<TestRealm>(PassPicture::MakeTerrain(64, 64));
    GenerateRealmMeshes(&m_realm->Realm(), true);
    RestoreRealmBaseMeshes(g_NavMeshes[0]);
    RebuildGlobalNeighbourhoodInformation(g_NavMeshes[0]);
  }
  static std::size_t TilePolygons() {
    std::size_t n = 0;
    for (const pfPolygonList& tile : g_NavMeshes[0].m_Tiles) n += tile.size();
    return n;
  }

  std::unique_ptr<TestRealm> m_realm;
};

TEST_F(ViewTest, OffDrawsNothingAndTheProviderComesAndGoes) {
  FlatRealm();
  const QTK::u32 senders = QTK::StatsSender::GetSenderCount();
  pfNavDebugFrame off = AllOn();
  off.switches.enabled = false;
  Recorder()->calls.clear();
  Frame(off);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_TRUE(Only("CreateStateBlock").empty());
  EXPECT_EQ(g_NavDebugStats, nullptr);
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders);

  Frame(Switches({&pfNavDebugSwitches::enabled}));
  ASSERT_NE(g_NavDebugStats, nullptr);
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders + 1);
  EXPECT_EQ(g_NavDebugMesh, &g_NavMeshes[0]);
  Frame(Switches({&pfNavDebugSwitches::enabled}));
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders + 1);
  Frame(off);
  EXPECT_EQ(g_NavDebugStats, nullptr);
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders);
  Frame(Switches({&pfNavDebugSwitches::enabled}));
  EXPECT_NE(g_NavDebugStats, nullptr);
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders + 1);
  EXPECT_NE(g_NavDebugStats->GetStats(1, 1).find("Polygons: "), std::string::npos);
}

TEST_F(ViewTest, PassableOutlinesAndFillsEveryTilePolygonOnce) {
  FlatRealm();
  const std::size_t polygons = TilePolygons();
  ASSERT_GT(polygons, 0u);
  std::size_t edges = 0, triangles = 0;
  for (const pfPolygonList& tile : g_NavMeshes[0].m_Tiles)
    for (const pfPolygon& p : tile) {
      edges += p.m_Vertices.size();
      triangles += p.m_Vertices.size() >= 3 ? p.m_Vertices.size() - 2 : 0;
    }
  const pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::passable});
  Frame(frame);
  ASSERT_EQ(Drawn().size(), 2u);
  const DrawnPrimitive& lines = Drawn()[0];
  EXPECT_EQ(lines.kind, VNX::Gr::kLineList);
  EXPECT_EQ(lines.vertices.size(), 2 * edges);
  for (const DrawnVertex& v : lines.vertices) EXPECT_EQ(v.color, pfDebugColor(128, 255, 128, 255));
  const DrawnPrimitive& fill = Drawn()[1];
  EXPECT_EQ(fill.kind, VNX::Gr::kTriangleList);
  EXPECT_TRUE(fill.alphaBlend);
  ASSERT_EQ(fill.vertices.size(), 3 * triangles);
  // The sliverness alpha over the whole mesh: the thinnest polygon is opaque.
  QTK::u32 highest = 0;
  for (const DrawnVertex& v : fill.vertices) {
    EXPECT_EQ(v.color & 0xFFFFFF, 0x64C864u);
    EXPECT_GE(v.color >> 24, 96u);
    highest = std::max(highest, v.color >> 24);
  }
  EXPECT_EQ(highest, 255u);

  // A second scene pass of the frame draws the same overlay.
  const std::vector<DrawnPrimitive> first = Drawn();
  Drawn().clear();
  Frame(frame);
  ASSERT_EQ(Drawn().size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(Drawn()[i].vertices.size(), first[i].vertices.size());
    for (std::size_t j = 0; j < first[i].vertices.size(); ++j)
      EXPECT_EQ(std::memcmp(&Drawn()[i].vertices[j], &first[i].vertices[j], sizeof(DrawnVertex)), 0);
  }
}

TEST_F(ViewTest, NeighboursOfThePolygonUnderTheCursor) {
  FlatRealm();
  // Nothing under the point: the primitives open and close, nothing is drawn.
  pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::neighbours});
  frame.cursor = {-500, -500, 0};
  Recorder()->calls.clear();
  Frame(frame);
  EXPECT_EQ(Only("CreateStateBlock").size(), 3u);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_TRUE(Labels().empty());

  // Over the mesh: the polygon, its neighbours, and its labelled outline.
  frame.cursor = {1030, 1070, 0};
  const pfPolygon* under = FindContainingPolygon(g_NavMeshes[0], 1030, 1070, 0);
  ASSERT_NE(under, nullptr);
  ASSERT_FALSE(under->m_Neighbours.empty());
  Frame(frame);
  ASSERT_EQ(Drawn().size(), 3u);
  EXPECT_EQ(Drawn()[0].vertices.size(), 3 * (under->m_Vertices.size() - 2));
  EXPECT_EQ(Drawn()[0].vertices[0].color, pfDebugColor(0, 255, 0, 128));
  EXPECT_EQ(Drawn()[1].vertices[0].color, pfDebugColor(0, 255, 255, 128));
  EXPECT_EQ(Drawn()[2].vertices[0].color, pfDebugColor(0, 128, 0, 255));
  EXPECT_EQ(Labels().size(), under->m_Vertices.size());
}

TEST_F(ViewTest, TheSlideProbeDisplay) {
  FlatRealm();
  pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::path});
  frame.probe.start = {1030, 1070, 2000};
  frame.probe.motion = {0, 0, -3000};
  frame.probe.snap = {1031, 1071, 2001};  // within 3 units: the probe starts there
  Frame(frame);
  // The contact filled, the terrain soup outlined, the trace, and soup polygon
  // 0 (flat ground) highlighted in light green.
  ASSERT_EQ(Drawn().size(), 4u);
  EXPECT_EQ(Drawn()[0].kind, VNX::Gr::kTriangleList);
  EXPECT_EQ(Drawn()[0].vertices.size(), 3u);
  EXPECT_EQ(Drawn()[0].vertices[0].color, pfDebugColor(128, 128, 0, 64));
  EXPECT_EQ(Drawn()[1].kind, VNX::Gr::kLineList);
  EXPECT_EQ(Drawn()[1].vertices[0].color, pfDebugColor(0, 0, 128, 255));
  const DrawnPrimitive& trace = Drawn()[2];
  EXPECT_EQ(trace.kind, VNX::Gr::kLineStrip);
  ASSERT_EQ(trace.vertices.size(), 2u);
  EXPECT_FLOAT_EQ(trace.vertices[0].x, 10.31f);
  EXPECT_FLOAT_EQ(trace.vertices[0].y, 10.71f);
  EXPECT_FLOAT_EQ(trace.vertices[0].z, 20.01f);
  EXPECT_FLOAT_EQ(trace.vertices[1].z, 0.0f);
  EXPECT_EQ(trace.vertices[0].color, pfDebugColor(255, 255, 255, 128));
  EXPECT_EQ(Drawn()[3].vertices[0].color, pfDebugColor(192, 255, 192, 192));

  // Farther than 3 units the start stays; step 0's contact and its trace
  // step are highlighted (there is no slide segment to draw).
  frame.probe.snap = {1034, 1070, 2000};
  frame.probe.step = 0;
  Drawn().clear();
  Frame(frame);
  ASSERT_EQ(Drawn().size(), 6u);
  EXPECT_FLOAT_EQ(Drawn()[2].vertices[0].x, 10.30f);
  EXPECT_EQ(Drawn()[3].vertices[0].color, pfDebugColor(128, 0, 64, 192));
  EXPECT_EQ(Drawn()[4].kind, VNX::Gr::kLineStrip);
  EXPECT_EQ(Drawn()[4].vertices[0].color, pfDebugColor(0, 255, 0, 255));
  // A step beyond the contacts highlights nothing.
  frame.probe.step = 1;
  Drawn().clear();
  Frame(frame);
  EXPECT_EQ(Drawn().size(), 4u);
}

TEST_F(ViewTest, ASoupFaceIsHighlightedInLightRed) {
  auto terrain = PassPicture::MakeTerrain(64, 64);
  PassPicture::FillLayer(*terrain, terrain->ground, [](int col, int) { return col >= 9 ? 1200 : 0; });
  m_realm = std::make_unique<TestRealm>(std::move(terrain));
  GenerateRealmMeshes(&m_realm->Realm(), true);
  RestoreRealmBaseMeshes(g_NavMeshes[0]);
  RebuildGlobalNeighbourhoodInformation(g_NavMeshes[0]);
  pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::path});
  frame.probe.start = {1030, 1070, 2000};
  frame.probe.motion = {0, 0, -3000};
  pfPolygonList soup, contacts;
  std::vector<pfVertex> trace, slides;
  pfVertex final;
  pfProbeSlide(frame.probe.start, frame.probe.motion, final, soup, trace, slides, contacts);
  std::int32_t face = -1;
  for (std::size_t i = 0; i < soup.size() && face < 0; ++i)
    if (soup[i].m_Type == kCollideSteep) face = static_cast<std::int32_t>(i);
  ASSERT_GE(face, 0);
  frame.probe.polygon = face;
  Frame(frame);
  ASSERT_FALSE(Drawn().empty());
  EXPECT_EQ(Drawn().back().vertices[0].color, pfDebugColor(255, 192, 192, 192));
  // An index beyond the soup highlights nothing.
  const std::size_t drawn = Drawn().size();
  frame.probe.polygon = static_cast<std::int32_t>(soup.size());
  Drawn().clear();
  Frame(frame);
  EXPECT_EQ(Drawn().size(), drawn - 1);
}

TEST_F(ViewTest, TheWalkProbeFillsItsContactsTwice) {
  FlatRealm();
  pfVolume wall;
  wall.m_Polygons.push_back(
      MakePolygon({{2000, 500, -1000}, {2000, 2500, -1000}, {2000, 2500, 3000}, {2000, 500, 3000}}, -1));
  g_NavMeshes[0].m_ImpassableVolumes.push_back(wall);
  pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::path});
  frame.probe.start = {1330, 1070, 0};
  frame.probe.motion = {1500, 0, 0};
  frame.probe.kind = 1;
  Frame(frame);
  std::vector<const DrawnPrimitive*> fills;
  for (const DrawnPrimitive& p : Drawn())
    if (p.kind == VNX::Gr::kTriangleList) fills.push_back(&p);
  // The steps without contact add empty records, which draw nothing; the wall
  // appears in both fills, olive and then dark red; soup polygon 0 last.
  ASSERT_EQ(fills.size(), 3u);
  ASSERT_EQ(fills[0]->vertices.size(), 6u);
  ASSERT_EQ(fills[1]->vertices.size(), 6u);
  EXPECT_EQ(fills[0]->vertices[0].color, pfDebugColor(128, 128, 0, 64));
  EXPECT_EQ(fills[1]->vertices[0].color, pfDebugColor(128, 0, 0, 64));
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(fills[0]->vertices[i].x, 20.0f);
    EXPECT_FLOAT_EQ(fills[1]->vertices[i].y, fills[0]->vertices[i].y);
    EXPECT_FLOAT_EQ(fills[1]->vertices[i].z, fills[0]->vertices[i].z);
  }
  EXPECT_EQ(fills[2]->vertices[0].color, pfDebugColor(192, 255, 192, 192));
}

TEST_F(ViewTest, SubtractionScenes) {
  const pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::subtractionTests});
  Frame(frame);
  const std::size_t vertices = g_NavVertices.size();
  EXPECT_GT(vertices, 0u);
  // Outlines (line lists) lying in a case's square of the world, in renderer units.
  auto outlinesIn = [](float ox, float oy) {
    std::vector<const DrawnPrimitive*> found;
    for (const DrawnPrimitive& p : Drawn()) {
      if (p.kind != VNX::Gr::kLineList || p.vertices.empty()) continue;
      const DrawnVertex& v = p.vertices[0];
      if (v.x >= ox / 100 - 1 && v.x <= ox / 100 + 101 && v.y >= oy / 100 - 1 && v.y <= oy / 100 + 101)
        found.push_back(&p);
    }
    return found;
  };
  // Case 10: a square cut by itself leaves nothing.
  EXPECT_TRUE(outlinesIn(30000, 50000).empty());
  // Case 8: the frame around the hole, every piece labelled at its vertices.
  const auto frameOutline = outlinesIn(0, 10000);
  ASSERT_EQ(frameOutline.size(), 1u);
  std::size_t labels = 0;
  for (const VNX::DebugLabel& l : Labels())
    if (l.position.x >= -1 && l.position.x <= 101 && l.position.y >= 99 && l.position.y <= 201) ++labels;
  EXPECT_EQ(frameOutline[0]->vertices.size(), 10 * labels);
  EXPECT_GE(labels, 8u);
  bool holeCorners[4] = {};
  const float corners[4][2] = {{10, 110}, {90, 110}, {90, 190}, {10, 190}};
  for (std::size_t i = 8; i < frameOutline[0]->vertices.size(); i += 10) {
    for (std::size_t e = i; e < i + 2; ++e) {
      const DrawnVertex& v = frameOutline[0]->vertices[e];
      // No edge end lies inside the hole.
      EXPECT_FALSE(v.x > 10.01f && v.x < 89.99f && v.y > 110.01f && v.y < 189.99f) << v.x << " " << v.y;
      for (int c = 0; c < 4; ++c)
        holeCorners[c] = holeCorners[c] || (std::fabs(v.x - corners[c][0]) < 1e-3f && std::fabs(v.y - corners[c][1]) < 1e-3f);
    }
  }
  for (bool seen : holeCorners) EXPECT_TRUE(seen);
  EXPECT_FLOAT_EQ(frameOutline[0]->vertices[0].z, 20.0f);  // drawn at their own height, 2000
  // Off and on again: the scene finds its vertices in the pool.
  Frame(Switches({&pfNavDebugSwitches::enabled}));
  Frame(frame);
  EXPECT_EQ(g_NavVertices.size(), vertices);
}

TEST_F(ViewTest, WingAndIntersectionScenesDraw) {
  FlatRealm();
  pfVolume box;
  box.m_Polygons.push_back(MakePolygon({{1000, 1000, -100}, {1300, 1000, -100}, {1300, 1000, 300}, {1000, 1000, 300}}, -1));
  box.m_Polygons.push_back(MakePolygon({{1300, 1000, -100}, {1300, 1300, -100}, {1300, 1300, 300}, {1300, 1000, 300}}, -1));
  box.m_Polygons.push_back(MakePolygon({{1300, 1300, -100}, {1000, 1300, -100}, {1000, 1300, 300}, {1300, 1300, 300}}, -1));
  box.m_Polygons.push_back(MakePolygon({{1000, 1300, -100}, {1000, 1000, -100}, {1000, 1000, 300}, {1000, 1300, 300}}, -1));
  g_NavMeshes[0].m_ImpassableVolumes.push_back(box);
  pfNavDebugFrame frame = Switches({&pfNavDebugSwitches::enabled, &pfNavDebugSwitches::wingsTest,
                                    &pfNavDebugSwitches::intersectionTest});
  frame.cursor = {1100, 1100, 0};
  Frame(frame);
  // The ground contact of the volume in the cursor's tile comes first, in black.
  ASSERT_FALSE(Drawn().empty());
  EXPECT_EQ(Drawn()[0].kind, VNX::Gr::kLineList);
  EXPECT_EQ(Drawn()[0].vertices[0].color, pfDebugColor(0, 0, 0, 255));
  // The merged squares lie at 3000 + 4000, the wings below them.
  bool merged = false;
  for (const DrawnPrimitive& p : Drawn())
    if (!p.vertices.empty() && p.vertices[0].color == pfDebugColor(200, 200, 0, 255)) {
      merged = true;
      for (const DrawnVertex& v : p.vertices) EXPECT_FLOAT_EQ(v.z, 70.0f);
    }
  EXPECT_TRUE(merged);
  const std::size_t vertices = g_NavVertices.size();
  Drawn().clear();
  Frame(frame);
  EXPECT_EQ(g_NavVertices.size(), vertices);
}

TEST_F(ViewTest, FramesWhileAnotherThreadRebuildsTheMesh) {
  FlatRealm();
  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0};
  std::thread builder([&] {
    while (!stop) {
      {
        QTK::CriticalSection::Scoped lock(g_LuaLock);
        GenerateRealmMeshes(&m_realm->Realm(), true);
        RestoreRealmBaseMeshes(g_NavMeshes[0]);
        RebuildGlobalNeighbourhoodInformation(g_NavMeshes[0]);
        ApplyAllObjects(g_NavMeshes[0]);
        TryWings(g_NavMeshes[0]);
        ++rebuilds;
      }
      // The lock is not fair: without a pause the builder takes it again at
      // once and the frames wait behind it for minutes under a slow sanitizer.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  pfNavDebugFrame frame = AllOn();
  frame.cursor = {1030, 1070, 0};
  frame.probe.start = {1030, 1070, 2000};
  frame.probe.motion = {500, 0, -3000};
  for (int i = 0; i < 20 || rebuilds < 2; ++i) {
    frame.probe.kind = i % 2;
    Frame(frame);
    Drawn().clear();
  }
  stop = true;
  builder.join();
  EXPECT_GE(rebuilds.load(), 2);
}

// The scene pass's entry reads the script switches and probe settings.
TEST_F(ViewTest, TheEntryReadsTheScriptSwitchesAndProbeSettings) {
  FlatRealm();
  struct Restore {
    ~Restore() {
      for (std::atomic<bool>* flag : {&g_NavDebugEnabled, &g_NavDebugPassable, &g_NavDebugPath, &g_NavDebugNormals})
        flag->store(false);
      g_NavDebugProbeStart = g_NavDebugProbeMotion = {};
      g_NavDebugSnapPoint[0] = g_NavDebugSnapPoint[1] = g_NavDebugSnapPoint[2] = 0;
    }
  } restore;
  for (std::atomic<bool>* flag : {&g_NavDebugPassable, &g_NavDebugPath, &g_NavDebugNormals}) flag->store(true);
  GeometricPathfinder::DrawDebugNavMesh();
  EXPECT_TRUE(Drawn().empty());
  EXPECT_EQ(g_NavDebugStats, nullptr);

  g_NavDebugEnabled.store(true);
  g_NavDebugNormals.store(false);
  g_NavDebugProbeStart = {1030, 1070, 2000};
  g_NavDebugProbeMotion = {0, 0, -3000};
  const pfVertex snap{1031, 1071, 2001};
  std::memcpy(g_NavDebugSnapPoint, &snap, sizeof g_NavDebugSnapPoint);
  GeometricPathfinder::DrawDebugNavMesh();
  EXPECT_NE(g_NavDebugStats, nullptr);
  // The probe display (four primitives, the trace from the snap point), then
  // the tiles' outline and fill.
  ASSERT_EQ(Drawn().size(), 6u);
  EXPECT_FLOAT_EQ(Drawn()[2].vertices[0].x, 10.31f);
  EXPECT_EQ(Drawn()[4].vertices[0].color, pfDebugColor(128, 255, 128, 255));
  EXPECT_EQ(Drawn()[5].vertices[0].color & 0xFFFFFF, 0x64C864u);

  g_NavDebugEnabled.store(false);
  GeometricPathfinder::DrawDebugNavMesh();
  EXPECT_EQ(g_NavDebugStats, nullptr);
}

}  // namespace
