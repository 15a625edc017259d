// The geometric pathfinder: the polygon A* search with its costs, heap order
// and budget, the string pulling through terrain and raised corridors, the
// path walked step by step with heights from the terrain, its saved form, and
// routes over the shared test terrains against the grid search.
#include <cmath>
#include <functional>

#include "navReference.h"
#include "support/PassPicture.h"
#include "support/PersistBytes.h"
#include "support/PassRealm.h"
#include "support/TestRealm.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/nav/pfFunnel.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfGeometricPath.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfSearch.h"
#include "zmb/pf/pfRegister.h"

using namespace ZMB;
using namespace navtest;
using PassPicture::Landscape;
using QTK::Point;
using QTK::i32;

namespace {

constexpr i32 kNoZ = QTK::kNoHeight;

class GeometricTest : public NavTest {
 protected:
  void TearDown() override {
    m_realm.reset();
    NavTest::TearDown();
  }
  // A realm of 64 x 64 cells, its mesh generated, restored and linked.
  void Start(std::unique_ptr<Terrain> terrain, ZMB::PathfindSettings* settings = nullptr, bool slope = true) {
    m_realm = std::make_unique<TestRealm>(std::move(terrain), settings);
    GenerateRealmMeshes(&m_realm->Realm(), slope);
    RestoreRealmBaseMeshes(Mesh());
    RebuildGlobalNeighbourhoodInformation(Mesh());
  }
  // Flat ground at height 0 with empty tiles; the polygons are made after it,
  // since generation compacts the vertex pool.
  void Flat() {
    Start(PassPicture::MakeTerrain(256, 256));
    for (pfPolygonList& tile : Mesh().m_Tiles) tile.clear();
  }
  // The polygons into their tiles, then linked.
  void Tiles(const std::vector<std::pair<int, pfPolygon>>& polygons) {
    for (const auto& [t, p] : polygons) Mesh().m_Tiles[t].push_back(p);
    g_NavNeighbourhoodDirty = true;
    RebuildGlobalNeighbourhoodInformation(Mesh());
  }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }
  static pfPolygon Square(float x0, float y0, float x1, float y1, float z0 = 0, float z1 = 0, int type = 0) {
    return MakePolygon({{x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}}, type);
  }
  static std::vector<pfVertex> Pull(const pfVertex& s, const pfVertex& g) {
    pfPolygonList corridor;
    EXPECT_TRUE(Mesh().FindCorridor(s, g, corridor));
    std::vector<pfVertex> points;
    pfPullString(s, g, corridor, points);
    return points;
  }

  std::unique_ptr<TestRealm> m_realm;
};

// ---------------------------------------------------------------------------
// The search.

TEST_F(GeometricTest, OnePolygonAndTwoAdjacent) {
  Start(PassPicture::MakeTerrain(256, 256));
  pfPolygonList corridor;
  ASSERT_TRUE(Mesh().FindCorridor({100, 100, 0}, {300, 500, 0}, corridor));
  ASSERT_EQ(corridor.size(), 1u);
  EXPECT_EQ(corridor[0].m_Id, 0);
  EXPECT_EQ(GetLastSearchPops(), 1);

  ASSERT_TRUE(Mesh().FindCorridor({400, 300, 0}, {1300, 500, 0}, corridor));
  ASSERT_EQ(corridor.size(), 2u);
  EXPECT_EQ(corridor[0].m_Id, 0);
  EXPECT_EQ(corridor[1].m_Id, 16);
  // Start to the portal's midpoint (800, 400), then on to the goal, truncated.
  const double cost = std::hypot(400.0, 100.0) + std::hypot(500.0, 100.0);
  EXPECT_EQ(Mesh().m_SearchNodes.at(16).m_Cost, static_cast<std::uint32_t>(cost));
  EXPECT_EQ(Mesh().m_SearchNodes.at(0).m_Heuristic, 0xFFFFFFFFu);

  // Off the mesh at either end.
  EXPECT_FALSE(Mesh().FindCorridor({-10, 100, 0}, {300, 500, 0}, corridor));
  EXPECT_FALSE(Mesh().FindCorridor({100, 100, 0}, {13000, 500, 0}, corridor));
}

TEST_F(GeometricTest, AnUnreachableGoal) {
  Flat();
  Tiles({{0, Square(0, 0, 800, 800)}, {17, Square(800, 800, 1600, 1600)}, {255, Square(12000, 12000, 12800, 12800)}});
  pfPolygonList corridor;
  EXPECT_FALSE(Mesh().FindCorridor({100, 100, 0}, {12500, 12500, 0}, corridor));
  // The two diagonal squares share a corner only.
  EXPECT_FALSE(Mesh().FindCorridor({100, 100, 0}, {1000, 1000, 0}, corridor));
}

TEST_F(GeometricTest, TheBudgetEndsALongSearch) {
  // A serpentine of 20-unit strips: bands of tile height less a 20-unit gap,
  // joined at alternate ends, 640 strips a band.
  Flat();
  std::vector<std::pair<int, pfPolygon>> polygons;
  for (int band = 0; band < 16; ++band) {
    const float y0 = band * 800.0f, y1 = y0 + 780.0f;
    for (int k = 0; k < 640; ++k) {
      const float x0 = k * 20.0f;
      polygons.push_back({(k / 40) * 16 + band, Square(x0, y0, x0 + 20, y1)});
    }
    if (band < 15) {
      const float x0 = band % 2 == 0 ? 12780.0f : 0.0f;
      polygons.push_back({(x0 > 0 ? 15 : 0) * 16 + band, Square(x0, y1, x0 + 20, y1 + 20)});
    }
  }
  Tiles(polygons);
  pfPolygonList corridor;
  // 12 bands and a half: 640 x 12 + 320 strips and the joints, under 10000 pops.
  ASSERT_TRUE(Mesh().FindCorridor({10, 10, 0}, {6410, 12 * 800 + 10, 0}, corridor));
  EXPECT_GT(corridor.size(), 7000u);
  EXPECT_LE(GetLastSearchPops(), 10000);
  // The far end of the last band needs more than 10000.
  EXPECT_FALSE(Mesh().FindCorridor({10, 10, 0}, {10, 15 * 800 + 10, 0}, corridor));
  EXPECT_EQ(GetLastSearchPops(), 10001);
}

TEST_F(GeometricTest, HeapOrder) {
  std::vector<pfSearchNode> nodes(5);
  const std::uint32_t f[] = {10, 10, 5, 10, 5};
  for (int i = 0; i < 5; ++i) {
    nodes[i].m_Id = i;
    nodes[i].m_Cost = f[i];
    nodes[i].m_Heuristic = 0;
  }
  pfSearchHeap heap;
  for (pfSearchNode& n : nodes) heap.Push(&n);
  // The 5s first. A node pushed with its parent's f stays below it (1 under
  // 0, 3 under 1), and a pop moves the hole into the right child on equal f,
  // which brings 3 up before 1.
  std::vector<int> order;
  while (!heap.Empty()) order.push_back(heap.Pop()->m_Id);
  EXPECT_EQ(order, (std::vector<int>{2, 4, 0, 3, 1}));
  // Two of equal f: the first pushed comes out first.
  heap.Push(&nodes[1]);
  heap.Push(&nodes[0]);
  EXPECT_EQ(heap.Pop()->m_Id, 1);
  // A cost decrease moves a node up.
  for (pfSearchNode& n : nodes) heap.Push(&n);
  nodes[3].m_Cost = 1;
  heap.Raise(&nodes[3]);
  EXPECT_EQ(heap.Pop()->m_Id, 3);
}

// A hand-made search graph in tile 0: S, A, B, C, G (ids 0 to 4), each
// polygon's edges degenerate at its portal points, so that the portal
// midpoints are exactly those points; centres set by hand. The start is (0, 0),
// the goal (1000, 0).
struct HandGraph {
  pfVertex pSA{10, 0, 0}, pSB{0, 10, 0}, pAC{500, 0, 0}, pBC{20, 10, 0}, pCG{1000, 3000, 0};
  void Build(const pfVertex& centreB, const pfVertex& centreC) {
    struct Node {
      std::vector<std::pair<int, pfVertex>> portals;
      pfVertex centre;
    };
    const Node nodes[5] = {
        {{{1, pSA}, {2, pSB}}, {0, 0, 0}},
        {{{0, pSA}, {3, pAC}}, {1000, 0, 0}},
        {{{0, pSB}, {3, pBC}}, centreB},
        {{{1, pAC}, {2, pBC}, {4, pCG}}, centreC},
        {{{3, pCG}}, {1000, 1, 0}},
    };
    pfNavMesh& mesh = g_NavMeshes[0];
    mesh.m_Tiles[0].clear();
    mesh.m_PolygonIndex.clear();
    for (int id = 0; id < 5; ++id) {
      pfPolygon p;
      p.m_Id = id;
      for (const auto& [neighbour, point] : nodes[id].portals) {
        p.m_Neighbours[neighbour] = static_cast<int>(p.m_Vertices.size());
        p.m_Vertices.push_back(Id(point.x, point.y));
        p.m_Vertices.push_back(Id(point.x, point.y));
      }
      p.m_Centre = nodes[id].centre;
      mesh.m_Tiles[0].push_back(p);
      mesh.m_PolygonIndex.push_back({id, 0, 0});
    }
    g_NavSearch.mesh = &mesh;
    g_NavSearch.goalId = 4;
    g_NavSearch.start = {0, 0, 0};
    g_NavSearch.goal = {1000, 0, 0};
    mesh.ClearSearchNodes();
  }
};

TEST_F(GeometricTest, AClosedNodeReachedCheaperIsReopened) {
  // A (f 10) closes C by the dear way (cost 500, estimate 3) before B (f 5010)
  // finds it at 30: C is pushed and expanded again, and G comes through B.
  HandGraph graph;
  graph.Build({1000, 5000, 0}, {1000, 3, 0});
  pfSearchHeap open;
  bool found = false;
  const pfSearchNode* goal = pfAStarSearch(open, found, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(GetLastSearchPops(), 6);
  const double viaB = 30 + std::floor(std::hypot(980.0, 2990.0) + 3000.0);
  EXPECT_EQ(goal->m_Cost, static_cast<std::uint32_t>(viaB));
  EXPECT_EQ(goal->m_Parent->m_Id, 3);
  EXPECT_EQ(goal->m_Parent->m_Parent->m_Id, 2);
}

TEST_F(GeometricTest, ANodeWithEstimateZeroIsPushedTwice) {
  // C's centre is the goal point: estimate 0 reads as never opened, so B's
  // cheaper way pushes C again while it still waits in the heap; both copies
  // are popped and expanded.
  HandGraph graph;
  graph.Build({1000, 400, 0}, {1000, 0, 0});
  pfSearchHeap open;
  bool found = false;
  pfAStarSearch(open, found, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(GetLastSearchPops(), 6);
  // With C's estimate 1 instead the improvement only raises it in the heap.
  graph.Build({1000, 400, 0}, {1000, 1.5f, 0});
  pfAStarSearch(open, found, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(GetLastSearchPops(), 5);
}

// ---------------------------------------------------------------------------
// String pulling.

TEST_F(GeometricTest, StraightBentAndSinglePolygonLines) {
  Flat();
  Tiles({{0, Square(0, 0, 800, 800)}, {16, Square(800, 0, 1600, 800)}, {17, Square(800, 800, 1600, 1600)}});
  // One polygon: the two projected ends.
  std::vector<pfVertex> points = Pull({100, 100, 500}, {700, 600, 500});
  EXPECT_EQ(points, (std::vector<pfVertex>{{100, 100, 0}, {700, 600, 0}}));
  // Straight through one portal: one crossing on it.
  points = Pull({100, 400, 0}, {1500, 200, 0});
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1].x, 800.0f, 0.01f);
  EXPECT_NEAR(points[1].y, 400.0f - 200.0f * 700.0f / 1400.0f, 0.01f);
  // Around the corner (800, 800): the line bends there.
  points = Pull({100, 700, 0}, {1500, 1500, 0});
  ASSERT_GE(points.size(), 3u);
  bool corner = false;
  for (const pfVertex& p : points) corner = corner || (std::fabs(p.x - 800) < 0.01f && std::fabs(p.y - 800) < 0.01f);
  EXPECT_TRUE(corner);
  EXPECT_EQ(points.front(), (pfVertex{100, 700, 0}));
  EXPECT_EQ(points.back(), (pfVertex{1500, 1500, 0}));
}

TEST_F(GeometricTest, OnARampThePointsFollowItsPlane) {
  // Terrain in tile 0, a ramp rising 400 over 800 units in tile 16.
  Flat();
  Tiles({{0, Square(0, 0, 800, 800)}, {16, Square(800, 0, 1600, 800, 0, 400, -1)}});
  const std::vector<pfVertex> points = Pull({200, 600, 0}, {1400, 100, 1000});
  ASSERT_GE(points.size(), 3u);
  for (const pfVertex& p : points) {
    if (p.x > 800.5f)
      EXPECT_NEAR(p.z, (p.x - 800.0f) * 0.5f, 1.0f) << p.x;
    else
      EXPECT_NEAR(p.z, 0.0f, 1.0f) << p.x;
  }
  EXPECT_NEAR(points.back().z, 300.0f, 0.5f);
}

// ---------------------------------------------------------------------------
// The pathfinder and its path.

std::vector<Point> Waypoints(IPath& path) {
  std::vector<Point> points;
  for (i32 i = 0; i < path.GetPointCount(); ++i) points.push_back(path.GetPoint(i));
  return points;
}

TEST_F(GeometricTest, PathfinderRequests) {
  Flat();
  Tiles({{0, Square(0, 0, 800, 800)}, {16, Square(800, 0, 1600, 800, 0, 400, -1)}, {1, Square(0, 800, 800, 1600)}});
  GeometricPathfinder finder(&m_realm->Realm());
  // One polygon: the goal first, the start last.
  PassRealm::PathPtr same(finder.FindPathTo(Point(100, 100), Point(700, 500), 60, 500, 10, 0));
  ASSERT_TRUE(same);
  EXPECT_EQ(Waypoints(*same), (std::vector<Point>{Point(100, 100, kNoZ), Point(700, 500, kNoZ)}));
  // Several destinations: the first is searched, all are kept.
  const Point dests[3] = {Point(700, 500), Point(100, 1500), Point(1500, 500)};
  PassRealm::PathPtr several(finder.FindPath(Point(100, 100), dests, dests + 3, 60, 500, 10, 0));
  ASSERT_TRUE(several);
  const Point *begin, *end;
  several->GetDestinations(begin, end);
  EXPECT_EQ(end - begin, 3);
  EXPECT_EQ(several->GetPointCount(), 2);
  // Up the ramp: the terrain points carry no height, the ramp's do.
  PassRealm::PathPtr up(finder.FindPathTo(Point(100, 400), Point(1400, 400, 1000), 60, 500, 0, 0));
  ASSERT_TRUE(up);
  const std::vector<Point> route = Waypoints(*up);
  EXPECT_EQ(route.front().z, kNoZ);
  EXPECT_NEAR(route.back().z, 300, 1);
  // The radius plays no part.
  PassRealm::PathPtr wide(finder.FindPathTo(Point(100, 400), Point(1400, 400, 1000), 60, 500, 500, 0));
  ASSERT_TRUE(wide);
  EXPECT_EQ(Waypoints(*wide), route);
  // None from off the mesh, to nowhere, or with no destination.
  EXPECT_EQ(finder.FindPathTo(Point(1000, 1000), Point(100, 100), 60, 500, 0, 0), nullptr);
  EXPECT_EQ(finder.FindPath(Point(100, 100), dests, dests, 60, 500, 0, 0), nullptr);
  EXPECT_EQ(finder.GetRealm(), &m_realm->Realm());
}

struct Step {
  i32 status;
  Point pos;
  i32 time;
};

Step Advance(IPath& path) {
  Step s{0, Point(-5, -5, -5), -5};
  s.status = path.Advance(s.pos, s.time);
  return s;
}

TEST_F(GeometricTest, StepsAndTimes) {
  struct Case {
    i32 step, distance;
    Point second;  // position after the first Advance
    i32 time;
    i32 next;  // status of the second Advance
  };
  const std::vector<Case> cases = {
      {120, 180, Point(180, 0, kNoZ), 500 * 180 / 120, kPathFinished},
      {120, 181, Point(120, 0, kNoZ), 500, kPathInProgress},
      {121, 181, Point(181, 0, kNoZ), 500 * 181 / 121, kPathFinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    GeometricPath path(nullptr, nullptr, nullptr, c.step, 500, 0, 0, {Point(c.distance, 0), Point(0, 0)});
    EXPECT_EQ(path.GetStatus(), kPathNotStarted);
    const Step first = Advance(path);
    EXPECT_EQ(first.status, kPathInProgress);
    EXPECT_EQ(first.pos, c.second);
    EXPECT_EQ(first.time, c.time);
    EXPECT_EQ(Advance(path).status, c.next);
  }
}

TEST_F(GeometricTest, HeightsComeFromTheTerrainOnlyForALegWithOne) {
  auto terrain = PassPicture::MakeTerrain(256, 256);
  PassPicture::FillLayer(*terrain, terrain->ground, [](int, int) { return 100; });
  m_realm = std::make_unique<TestRealm>(std::move(terrain));
  // Both ends without height: positions stay without height.
  GeometricPath flat(nullptr, nullptr, nullptr, 100, 500, 0, 0, {Point(1000, 0), Point(0, 0)});
  EXPECT_EQ(Advance(flat).pos, Point(100, 0, kNoZ));
  // From the terrain up to a point at 400: a linear rise from the ground at 100.
  GeometricPath rise(nullptr, nullptr, nullptr, 100, 500, 0, 0, {Point(1000, 0, 400), Point(0, 0)});
  EXPECT_EQ(Advance(rise).pos, Point(100, 0, 130));
  EXPECT_EQ(Advance(rise).pos, Point(200, 0, 160));
  EXPECT_EQ(rise.GetPosition(), Point(200, 0, 160));
  // A raised start keeps its height in the position.
  GeometricPath raised(nullptr, nullptr, nullptr, 100, 500, 0, 0, {Point(1000, 0), Point(0, 0, 700)});
  Advance(raised);
  EXPECT_EQ(raised.GetPosition().z, 700 - 60);
  // Without a realm a missing height stays missing: the leg runs in x and y.
  m_realm.reset();
  GeometricPath alone(nullptr, nullptr, nullptr, 100, 500, 0, 0, {Point(1000, 0, 400), Point(0, 0)});
  EXPECT_EQ(Advance(alone).pos, Point(100, 0, kNoZ));
}

TEST_F(GeometricTest, AReplanToNoneFailsAtTheSameAdvance) {
  Flat();
  Tiles({{0, Square(0, 0, 800, 800)}});
  GeometricPathfinder finder(&m_realm->Realm());
  PassRealm::PathPtr path(finder.FindPathTo(Point(100, 100), Point(700, 700), 60, 500, 0, 0));
  ASSERT_TRUE(path);
  EXPECT_EQ(Advance(*path).status, kPathInProgress);
  for (pfPolygonList& tile : Mesh().m_Tiles) tile.clear();
  g_NavNeighbourhoodDirty = true;
  path->RequestReplan();
  EXPECT_EQ(Advance(*path).status, kPathFailed);
  EXPECT_EQ(path->GetStatus(), kPathFailed);
  // Without an owner a replan fails too.
  GeometricPath orphan(nullptr, nullptr, nullptr, 60, 500, 0, 0, {Point(700, 700), Point(100, 100)});
  orphan.RequestReplan();
  EXPECT_EQ(Advance(orphan).status, kPathFailed);
}

using PersistBytes::Bytes;
using PersistBytes::Read;
using PersistBytes::Write;

TEST_F(GeometricTest, SavedHalfwayWalksOnTheSame) {
  RegisterPathfindingClasses();
  Flat();
  Tiles({{0, Square(0, 0, 800, 800)}, {16, Square(800, 0, 1600, 800, 0, 400, -1)}});
  auto* finder = new GeometricPathfinder(&m_realm->Realm());
  PassRealm::PathPtr path(finder->FindPathTo(Point(100, 700), Point(1500, 100, 1000), 60, 500, 0, 0));
  ASSERT_TRUE(path);
  for (int i = 0; i < 8; ++i) Advance(*path);
  const Bytes bytes = Write([&](QTK::IPersistStream* s) { s->ObjectRef(path.get()); });
  QTK::IPersistent* read = nullptr;
  Read(bytes, [&](QTK::IPersistStream* s) { read = s->ObjectRef(nullptr); });
  auto* restoredPath = dynamic_cast<GeometricPath*>(read);
  PassRealm::PathPtr restored(restoredPath);
  ASSERT_TRUE(restored);
  EXPECT_EQ(Write([&](QTK::IPersistStream* s) { s->ObjectRef(restored.get()); }), bytes);
  auto* restoredFinder = restoredPath->GetOwner();
  ASSERT_NE(restoredFinder, nullptr);
  // The restored pathfinder has no realm of its own and answers the current one.
  EXPECT_EQ(restoredFinder->GetRealm(), &m_realm->Realm());
  for (;;) {
    const Step a = Advance(*path), b = Advance(*restored);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.time, b.time);
    if (a.status != kPathInProgress || b.status != kPathInProgress) break;
  }
  EXPECT_EQ(path->GetStatus(), kPathFinished);
  restored.reset();
  path.reset();
  restoredFinder->Destroy(1);
  finder->Destroy(1);
  m_realm.reset();
  GeometricPathfinder orphan;
  EXPECT_EQ(orphan.GetRealm(), nullptr);
}

// ---------------------------------------------------------------------------
// Routes over the shared terrains.

double RouteLength(const Point& from, const std::vector<Point>& points) {
  double length = 0;
  Point prev = from;
  for (const Point& p : points) {
    length += std::hypot(double(p.x) - prev.x, double(p.y) - prev.y);
    prev = p;
  }
  return length;
}

// Whether the point lies within a unit of some tile polygon's outline (the
// lookup counts one edge of each polygon as outside, and corners and portal
// crossings lie on edges).
bool NearAPolygon(float x, float y) {
  for (const pfPolygonList& tile : g_NavMeshes[0].m_Tiles)
    for (const pfPolygon& polygon : tile) {
      const std::vector<pfVertex> points = Points(polygon);
      for (std::size_t i = 0; i < points.size(); ++i) {
        const pfVertex &a = points[i], &b = points[(i + 1) % points.size()];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        if (std::hypot(a.x + dx * t - x, a.y + dy * t - y) <= 1.0) return true;
      }
    }
  return false;
}

// Every point sampled along the route lies in a mesh polygon or within a unit
// of one.
bool RouteInMesh(const std::vector<Point>& points) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point &a = points[i - 1], &b = points[i];
    const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    const int samples = std::max(1, static_cast<int>(len / 20));
    for (int k = 0; k <= samples; ++k) {
      const float x = a.x + (b.x - a.x) * float(k) / samples, y = a.y + (b.y - a.y) * float(k) / samples;
      if (!FindContainingPolygon(g_NavMeshes[0], x, y, 1e9f) && !NearAPolygon(x, y)) {
        ADD_FAILURE() << "off the mesh at (" << x << ", " << y << ")";
        return false;
      }
    }
  }
  return true;
}

TEST_F(GeometricTest, RoutesOverTheTestTerrains) {
  for (Landscape kind : {Landscape::Flat, Landscape::Lake, Landscape::Hills}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ResetNavState();
    // The lake's steep shores are not cut: its mesh and its pass layer both
    // leave out exactly the underwater cells.
    Start(PassPicture::MakeLandscape(kind, 64, 64), PassRealm::MakeSettings(-1), kind != Landscape::Lake);
    GeometricPathfinder finder(&m_realm->Realm());
    // The search ranks corridors by portal midpoints: on the open ground's
    // square tiles the straight line's corridor is found along a row or a
    // column of tiles and through tile corners ("straight"), not in general.
    struct Pair {
      Point from, to;
      bool straight;
    };
    // On the lake, "straight" marks pairs within one row or column of tiles
    // that pass the ring on its near side, where the shorter way round is clear
    // and lies in that row or column; the mesh path is compared with the grid
    // path for those. Even such a pair can come out longer when the search,
    // which ranks corridors by portal midpoints, takes the next row instead
    // (the third pair): the benchmark reports the ratio for arbitrary pairs. The hills are walkable in the west only.
    std::vector<Pair> pairs;
    if (kind == Landscape::Flat)
      pairs = {{Point(300, 300), Point(12500, 12500), true},  {Point(300, 6000), Point(12500, 6300), true},
               {Point(6100, 300), Point(6300, 12500), true},  {Point(300, 12500), Point(12500, 300), true},
               {Point(1000, 6000), Point(12000, 7000), false}, {Point(3000, 3100), Point(9500, 4000), false}};
    if (kind == Landscape::Lake)
      pairs = {{Point(2000, 2900), Point(10800, 2900), true},   {Point(2900, 2000), Point(2900, 10800), true},
               {Point(2000, 9900), Point(10800, 9900), false},   {Point(300, 300), Point(12500, 12500), false},
               {Point(300, 6000), Point(12500, 6300), false}};
    if (kind == Landscape::Hills)
      pairs = {{Point(300, 300), Point(2000, 12500), false}, {Point(300, 6000), Point(1800, 9000), false}};
    int found = 0;
    for (const auto& [from, to, straight] : pairs) {
      PassRealm::PathPtr path(finder.FindPathTo(from, to, 60, 500, 0, 0));
      if (!path) continue;
      ++found;
      std::vector<Point> points = Waypoints(*path);
      EXPECT_EQ(Point(points.front().x, points.front().y), from);
      EXPECT_EQ(Point(points.back().x, points.back().y), to);
      EXPECT_TRUE(RouteInMesh(points));
      if (kind == Landscape::Flat && straight) {
        // Open ground: the straight line.
        EXPECT_NEAR(RouteLength(from, points), std::hypot(double(to.x) - from.x, double(to.y) - from.y), 2.0);
        for (const Point& p : points) {
          const double cross = (double(to.x) - from.x) * (p.y - from.y) - (double(to.y) - from.y) * (p.x - from.x);
          EXPECT_LT(std::fabs(cross) / std::hypot(double(to.x) - from.x, double(to.y) - from.y), 1.5);
        }
      }
      if (kind == Landscape::Lake && straight) {
        // The grid search between the same points, through the same pass layer.
        AStarPathfinder* grid = AStarPathfinder::Create(&m_realm->Realm());
        PassRealm::PathPtr gridPath(grid->FindPathTo(from, to, 60, 500, 0, 0));
        if (gridPath) {
          const double mesh = RouteLength(from, points), cells = RouteLength(from, Waypoints(*gridPath));
          EXPECT_LE(mesh, cells + 1.0);
        }
        gridPath.reset();
        grid->Destroy(1);
      }
    }
    EXPECT_EQ(found, static_cast<int>(pairs.size()));
  }
}

}  // namespace

namespace {

// Writes the fuzz target's seeds of the geometric classes into its corpus:
// one record, a path half walked with its pathfinder by reference.
TEST(GeometricSeeds, DISABLED_WriteFuzzSeeds) {
  RegisterPathfindingClasses();
  GeometricPathfinder finder;
  const Point dest(700, 350);
  GeometricPath path(&finder, &dest, &dest + 1, 60, 500, 10, 0,
                     {Point(700, 350), Point(400, 300, 120), Point(25, 25)});
  Point pos;
  i32 time;
  for (int i = 0; i < 3; ++i) path.Advance(pos, time);
  Bytes bytes = Write([&](QTK::IPersistStream* s) { s->ObjectRef(&path); });
  bytes.insert(bytes.begin(), 0);  // one record
  const std::string file = std::string(VOSTREL_SOURCE_DIR) + "/fuzz/zmb_pf_persist/corpus/geometric.bin";
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

}  // namespace
