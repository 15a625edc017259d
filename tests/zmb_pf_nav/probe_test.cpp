// The movement probes on generated meshes over a plain, a ramp and a cliff:
// the slide landing on ground, sliding down a steep face and ending at its
// eighth contact; the walk clamped to its length, following a ramp, stopping at
// an open edge or turning along it; and neither changing the mesh.
#include <cmath>

#include "navTestSupport.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/pf/nav/pfCollision.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfProbe.h"

using namespace ZMB;
using namespace navtest;

namespace {

class ProbeTest : public NavTest {
 protected:
  void TearDown() override {
    g_FallFromEdges.Set(1);
    m_realm.reset();
    NavTest::TearDown();
  }
  // A realm of 17 x 17 samples (3200 units) with ground heights f(col, row),
  // its mesh generated, restored and linked.
  template <typename F>
  void Start(F height) {
    auto terrain = PassPicture::MakeTerrain(64, 64);
    PassPicture::FillLayer(*terrain, terrain->ground, height);
    m_realm = std::make_unique<TestRealm>(std::move(terrain));
    GenerateRealmMeshes(&m_realm->Realm(), true);
    RestoreRealmBaseMeshes(Mesh());
    RebuildGlobalNeighbourhoodInformation(Mesh());
  }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }
  static bool OverMesh(const pfVertex& p) { return FindContainingPolygon(Mesh(), p.x, p.y, p.z) != nullptr; }

  struct Slide {
    pfVertex final;
    pfPolygonList terrain, contacts;
    std::vector<pfVertex> trace, slides;
  };
  static Slide Throw(const pfVertex& a, const QTK::Vector3F& b) {
    Slide s;
    pfProbeSlide(a, b, s.final, s.terrain, s.trace, s.slides, s.contacts);
    return s;
  }
  struct Walk {
    pfVertex final;
    pfPolygonList soup, contacts;
    std::vector<pfVertex> arrows, segments;
  };
  static Walk Go(const pfVertex& a, const QTK::Vector3F& b) {
    Walk w;
    pfProbeWalk(a, b, w.final, w.soup, w.arrows, w.segments, w.contacts);
    return w;
  }

  std::unique_ptr<TestRealm> m_realm;
};

constexpr int kCliffFoot = 8;  // samples 8..10 (x 1600..2000) rise from 0 to 1200
int Cliff(int col, int) { return col <= kCliffFoot ? 0 : (col == kCliffFoot + 1 ? 600 : 1200); }

TEST_F(ProbeTest, ASlideOntoFlatGroundStopsAtTheCrossing) {
  Start([](int, int) { return 0; });
  const Slide s = Throw({1030, 1070, 2000}, {0, 0, -3000});
  EXPECT_EQ(s.final, (pfVertex{1030, 1070, 0}));
  EXPECT_EQ(s.trace, (std::vector<pfVertex>{{1030, 1070, 2000}, {1030, 1070, 0}}));
  ASSERT_EQ(s.contacts.size(), 1u);
  EXPECT_EQ(s.contacts[0].m_Type, kCollideFlat);
  EXPECT_TRUE(s.slides.empty());
  // The terrain around the whole motion: 603 units beyond it in x and y.
  EXPECT_FALSE(s.terrain.empty());
  for (const pfPolygon& t : s.terrain) {
    const pfBox& b = t.m_Bounds;
    EXPECT_TRUE(b.maxX >= 1030 - 603 && b.minX <= 1030 + 603 && b.maxY >= 1070 - 603 && b.minY <= 1070 + 603);
  }
  // Too short a displacement only sets the final point.
  Slide t;
  t.trace = {{1, 2, 3}};
  pfProbeSlide({5, 5, 5}, {0, 0, 0.00005f}, t.final, t.terrain, t.trace, t.slides, t.contacts);
  EXPECT_EQ(t.final, (pfVertex{5, 5, 5}));
  EXPECT_EQ(t.trace.size(), 1u);
}

TEST_F(ProbeTest, ASlideAlongAWallComesToRestOnTheGroundBelow) {
  Start([](int, int) { return 0; });
  // An impassable wall in the plane x = 1500.
  pfVolume wall;
  wall.m_Polygons.push_back(
      MakePolygon({{1500, 500, -1000}, {1500, 2500, -1000}, {1500, 2500, 3000}, {1500, 500, 3000}}, -1));
  Mesh().m_ImpassableVolumes.push_back(wall);
  const Slide s = Throw({600, 1630, 1000}, {800, 200, -1500});
  ASSERT_EQ(s.contacts.size(), 2u);
  EXPECT_EQ(s.contacts[0].m_Type, kCollideImpassable);
  EXPECT_EQ(s.contacts[1].m_Type, kCollideFlat);
  // The start, the wall contact and the resting point on the ground.
  ASSERT_EQ(s.trace.size(), 3u);
  EXPECT_NEAR(s.trace[1].x, 900.0f, 0.01f);
  EXPECT_NEAR(s.trace[1].z, 1000.0f - 1500.0f * 0.375f, 0.01f);
  ASSERT_EQ(s.slides.size(), 2u);
  EXPECT_EQ(s.slides[0], s.trace[1]);
  // The slide keeps to the wall's distance and runs down along it.
  EXPECT_NEAR(s.slides[1].x, 900.0f, 0.01f);
  EXPECT_LT(s.slides[1].z, s.slides[0].z);
  EXPECT_EQ(s.trace[2], s.final);
  EXPECT_NEAR(s.final.x, 900.0f, 0.01f);
  EXPECT_NEAR(s.final.z, 0.0f, 0.01f);
  EXPECT_GT(s.final.y, s.trace[1].y);
}

TEST_F(ProbeTest, ASlideDownASteepSlope) {
  Start(Cliff);
  const Slide s = Throw({1100, 1630, 1150}, {400, 0, -2000});
  ASSERT_GE(s.contacts.size(), 1u);
  ASSERT_LE(s.contacts.size(), 8u);
  EXPECT_EQ(s.contacts[0].m_Type, kCollideSteep);
  // The start, one entry per contact slid along, and the final point.
  EXPECT_EQ(s.trace.size(), 2 + s.slides.size() / 2);
  for (std::size_t i = 1; i + 1 < s.trace.size(); ++i) EXPECT_EQ(s.slides[2 * (i - 1)], s.trace[i]);
  EXPECT_EQ(s.trace.back(), s.final);
  // The first slide runs down the slope's plane, away from the cliff.
  ASSERT_GE(s.slides.size(), 2u);
  const QTK::Vector3F slide = s.slides[1] - s.slides[0];
  EXPECT_LT(slide.z, 0.0f);
  EXPECT_LT(slide.x, 0.0f);
  EXPECT_NEAR(slide.z / slide.x, 3.0f, 0.01f);  // the slope rises 3 per unit of x
  for (std::size_t i = 1; i < s.trace.size(); ++i) EXPECT_LE(s.trace[i].z, s.trace[i - 1].z);
}

TEST_F(ProbeTest, TheEighthContactEndsTheSlide) {
  // No realm: the soup is two impassable walls converging at x = 10500, and
  // the point is thrown into the wedge between them.
  pfVolume walls;
  walls.m_Polygons.push_back(
      MakePolygon({{0, 1400, -5000}, {10500, 0, -5000}, {10500, 0, 5000}, {0, 1400, 5000}}, -1));
  walls.m_Polygons.push_back(
      MakePolygon({{0, -1400, -5000}, {10500, 0, -5000}, {10500, 0, 5000}, {0, -1400, 5000}}, -1));
  g_NavMeshes[0].m_ImpassableVolumes.push_back(walls);
  const Slide s = Throw({0, 0, 0}, {20000, 0, 0});
  ASSERT_EQ(s.contacts.size(), 8u);
  for (const pfPolygon& c : s.contacts) EXPECT_EQ(c.m_Type, kCollideImpassable);
  EXPECT_EQ(s.trace.size(), 9u);
  EXPECT_EQ(s.slides.size(), 14u);
  EXPECT_EQ(s.final, s.trace.back());
  EXPECT_GT(s.final.x, 5000.0f);
  EXPECT_LT(s.final.x, 10500.0f);
  EXPECT_TRUE(s.terrain.empty());
  EXPECT_EQ(g_NavDebugMesh, &g_NavMeshes[0]);
}

TEST_F(ProbeTest, AShortWalkEndsInsideTheFirstPolygon) {
  Start([](int, int) { return 0; });
  const Walk w = Go({1030, 1070, 0}, {20, 0, 0});
  EXPECT_NEAR(w.final.x, 1050.0f, 1e-3f);
  EXPECT_EQ(w.final.y, 1070.0f);
  EXPECT_EQ(w.final.z, 1.0f);  // lifted over the surface
  ASSERT_EQ(w.segments.size(), 2u);
  EXPECT_EQ(w.segments[0], (pfVertex{1030, 1070, 1}));
  ASSERT_EQ(w.arrows.size(), 2u);
  EXPECT_EQ(w.arrows[1], (pfVertex{1050, 1070, 1}));
  ASSERT_EQ(w.contacts.size(), 1u);
  EXPECT_TRUE(w.contacts[0].m_Vertices.empty());
  EXPECT_FALSE(w.soup.empty());
}

TEST_F(ProbeTest, AWalkUpARampFollowsItsSurface) {
  Start([](int col, int) { return col * 20; });  // 1 unit up per 10 along x
  const Walk w = Go({1030, 1070, 103}, {300, 0, 0});
  ASSERT_GE(w.segments.size(), 2u);
  float walked = 0.0f;
  for (std::size_t i = 0; i < w.segments.size(); i += 2) {
    walked += pfDistance(w.segments[i], w.segments[i + 1]);
    for (const pfVertex& p : {w.segments[i], w.segments[i + 1]}) EXPECT_NEAR(p.z, p.x / 10 + 1, 0.01f) << p.x;
  }
  EXPECT_NEAR(walked, 300.0f, 1.0f);
  EXPECT_GT(w.final.x, 1030.0f + 290.0f);
  EXPECT_TRUE(OverMesh(w.final));
}

TEST_F(ProbeTest, AtAnOpenEdgeTheWalkStopsOrTurns) {
  Start([](int, int) { return 0; });
  // The realm's edge at x = 0 is an open edge of the mesh.
  const Walk stop = Go({250, 1030, 0}, {-1000, 0, 0});
  EXPECT_LE(stop.final.x, 1.0f);
  EXPECT_GE(stop.final.x, 0.0f);
  EXPECT_EQ(stop.final.y, 1030.0f);
  EXPECT_TRUE(OverMesh(stop.final));
  EXPECT_LT(stop.segments.size(), 12u);

  g_FallFromEdges.Set(0);
  const Walk turn = Go({250, 1030, 0}, {-1000, 0, 0});
  ASSERT_GE(turn.segments.size(), 4u);
  // The step that reaches the edge ends 1 unit short of it, and the walk goes
  // on along it.
  std::size_t first = 0;
  while (first < turn.segments.size() && turn.segments[first + 1].x > 1.0f + 1e-3f) first += 2;
  ASSERT_LT(first + 2, turn.segments.size());
  EXPECT_NEAR(turn.segments[first + 1].x, 1.0f, 1e-3f);
  for (std::size_t i = first + 2; i < turn.segments.size(); ++i) EXPECT_NEAR(turn.segments[i].x, 1.0f, 1e-3f);
  EXPECT_NE(turn.final.y, 1030.0f);
  EXPECT_NEAR(turn.final.x, 1.0f, 1e-3f);
}

TEST_F(ProbeTest, AWalkStartingOffTheMeshEndsAtOnce) {
  Start(Cliff);
  // Beyond the realm's edge: no mesh polygon there.
  const pfVertex a{-50, 1630, 0};
  ASSERT_FALSE(OverMesh(a));
  const Walk w = Go(a, {300, 0, 0});
  EXPECT_EQ(w.final, a);
  EXPECT_TRUE(w.segments.empty());
  EXPECT_TRUE(w.contacts.empty());
}

bool SameRecord(const pfPolygon& a, const pfPolygon& b) {
  return a.m_Type == b.m_Type && a.m_Id == b.m_Id && a.m_Vertices == b.m_Vertices &&
         a.m_Neighbours == b.m_Neighbours && a.m_Links == b.m_Links && a.m_Centre == b.m_Centre &&
         a.m_Plane.d == b.m_Plane.d && a.m_Plane.Normal() == b.m_Plane.Normal();
}

TEST_F(ProbeTest, TheProbesLeaveTheMeshAsItWas) {
  Start(Cliff);
  const auto before = Mesh().m_Tiles;
  const std::size_t vertices = g_NavVertices.size();
  for (float y : {630.0f, 1630.0f, 2630.0f}) {
    Throw({600, y, 900}, {2000, 0, -600});
    Throw({2600, y, 3000}, {-2500, 0, -2000});
    Go({1030, y, 0}, {1500, 300, 0});
    Go({1230, y, 0}, {-2000, 0, 0});
    g_FallFromEdges.Set(0);
    Go({1230, y, 0}, {2000, 0, 0});
    g_FallFromEdges.Set(1);
  }
  for (int t = 0; t < kNavTileCount; ++t) {
    ASSERT_EQ(Mesh().m_Tiles[t].size(), before[t].size()) << t;
    for (std::size_t i = 0; i < before[t].size(); ++i) EXPECT_TRUE(SameRecord(Mesh().m_Tiles[t][i], before[t][i]));
  }
  EXPECT_FALSE(g_NavNeighbourhoodDirty);
  // The pool has only grown; the mesh's own vertices kept their places.
  EXPECT_GE(g_NavVertices.size(), vertices);
}

}  // namespace
