// The grid search over drawn pass pictures: direct paths, destinations and
// their nearest cells, depth limits and partial routes, the neighbour and heap
// order, and completeness against a breadth-first fill on random grids.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/PassRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/pfRegister.h"

namespace {

using QTK::i32;
using QTK::Point;
using ZMB::AStarPathfinder;
using ZMB::IPath;
using ZMB::PathRoute;

constexpr i32 kNoZ = QTK::kNoHeight;

using PassRealm::Centre;
using PassRealm::PathPtr;

PathRoute RouteOf(IPath* path) {
  PathRoute route;
  bool partial = false;
  path->GetRoute(route, partial);
  return route;
}

std::string Text(const PathRoute& route) {
  std::string s;
  for (const Point& p : route)
    s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + (p.HasZ() ? "," + std::to_string(p.z) : "") + ")";
  return s;
}

class AStarTest : public ::testing::Test {
 protected:
  void SetUp() override { ZMB::RegisterPathfindingClasses(); }
  void TearDown() override {
    pathfinder.reset();
    holder.Drop();
  }
  AStarPathfinder& Make(const std::string& picture, i32 depth = -1) {
    pathfinder.reset();
    holder.Build(picture, depth);
    pathfinder.reset(AStarPathfinder::Create(holder.realm));
    return *pathfinder;
  }
  PathPtr Find(const Point& from, const std::vector<Point>& dests, i32 pfClass = 0) {
    return PathPtr(pathfinder->FindPath(from, dests.data(), dests.data() + dests.size(), 60, 1000, 20, pfClass));
  }

  PassRealm::Holder holder;
  std::unique_ptr<AStarPathfinder> pathfinder;
};

TEST_F(AStarTest, RoutesByTable) {
  struct Case {
    const char* name;
    const char* picture;
    Point from;
    std::vector<Point> dests;
    bool found;
    PathRoute route;  // reverse walking order
    bool partial;
  } cases[] = {
      {"same cell: destination then start", "....\n....\n....\n....", Point(60, 60, 7), {Point(90, 80, 3)}, true,
       {Point(90, 80, 3), Point(60, 60, 7)}, false},
      {"same cell and same x, y: the start alone", "....\n....\n....\n....", Point(60, 60, 7), {Point(60, 60, 3)},
       true, {Point(60, 60, 7)}, false},
      {"open ground: straight to the point", "....\n....\n....\n....", Point(30, 30), {Point(170, 180, 5)}, true,
       {Point(170, 180, 5), Point(30, 30)}, false},
      // The destination's own cell is blocked: first its nearest passable
      // centre, then the point itself.
      {"blocked destination cell", "....\n....\n...#\n....", Point(30, 30), {Point(160, 110)}, true,
       {Point(160, 110), Centre(2, 1), Point(30, 30)}, false},
      {"wall: around its end", ".#..\n.#..\n.#..\n....", Point(25, 25), {Point(175, 25)}, true,
       {Point(175, 25), Centre(1, 3), Centre(0, 2), Point(25, 25)}, false},
      {"start outside the map", "....\n....\n....\n....", Point(-1, 30), {Point(100, 100)}, false, {}, false},
      {"every destination outside the map", "....\n....\n....\n....", Point(30, 30),
       {Point(200, 30), Point(30, -5)}, false, {}, false},
      {"no passable cell at all", "####\n####\n####\n####", Point(30, 30), {Point(170, 170)}, false, {}, false},
      {"walled-in destination: partial to the nearest cell", "....\n.###\n.#.#\n.###", Point(25, 25),
       {Point(125, 125)}, true, {Centre(2, 0), Point(25, 25)}, true},
  };
  for (const Case& c : cases) {
    Make(c.picture);
    PathPtr path = Find(c.from, c.dests);
    ASSERT_EQ(path != nullptr, c.found) << c.name;
    if (!path) continue;
    EXPECT_EQ(Text(RouteOf(path.get())), Text(c.route)) << c.name;
    EXPECT_EQ(path->IsPartial(), c.partial) << c.name;
    EXPECT_EQ(path->GetStatus(), ZMB::kPathNotStarted) << c.name;
  }
}

TEST_F(AStarTest, EmptyRangeAndNoRealmGiveNull) {
  Make("....\n....\n....\n....");
  const Point d(100, 100);
  EXPECT_EQ(pathfinder->FindPath(Point(30, 30), &d, &d, 60, 1000, 0, 0), nullptr);
  AStarPathfinder empty;
  EXPECT_EQ(empty.FindPathTo(Point(30, 30), d, 60, 1000, 0, 0), nullptr);
  EXPECT_EQ(empty.GetRealm(), nullptr);
}

TEST_F(AStarTest, FindPathToIsTheOneElementRange) {
  Make(".#..\n.#..\n.#..\n....");
  const Point d(175, 25);
  PathPtr a(pathfinder->FindPathTo(Point(25, 25), d, 60, 900, 30, 0));
  PathPtr b = PathPtr(pathfinder->FindPath(Point(25, 25), &d, &d + 1, 60, 900, 30, 0));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Text(RouteOf(a.get())), Text(RouteOf(b.get())));
  i32 step, stepTime, radius, pfClass;
  a->GetParams(step, stepTime, radius, pfClass);
  EXPECT_EQ(step, 60);
  EXPECT_EQ(stepTime, 900);
  EXPECT_EQ(radius, 30);
  EXPECT_EQ(pfClass, 0);
  const Point* begin = nullptr;
  const Point* end = nullptr;
  a->GetDestinations(begin, end);
  ASSERT_EQ(end - begin, 1);
  EXPECT_EQ(*begin, d);
}

// A destination counts only when its nearest passable cell lies within 50
// cells of it.
TEST_F(AStarTest, FarDestinationsAreIgnored) {
  // One open row at y = 0, 128 cells long; rows below are blocked.
  std::string picture(128, '.');
  picture += "\n" + std::string(128, '#') + "\n";
  for (int i = 0; i < 60; ++i) picture += std::string(128, '#') + "\n";
  Make(picture);
  // Cell (10, 51) is 51 rows from the open row, cell (10, 50) is 50; the ring
  // search meets the open row first at (0, 0).
  EXPECT_EQ(Find(Centre(20, 0), {Point(525, 51 * 50 + 25)}), nullptr);
  PathPtr near = Find(Centre(20, 0), {Point(525, 51 * 50 + 25), Point(525, 50 * 50 + 25)});
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(Text(RouteOf(near.get())), Text({Point(525, 50 * 50 + 25), Centre(0, 0), Centre(20, 0)}));
}

TEST_F(AStarTest, DepthZeroFindsOnlyDirectPaths) {
  Make("....\n....\n....\n....", 0);
  EXPECT_EQ(Find(Point(30, 30), {Point(170, 170)}), nullptr);
  EXPECT_NE(Find(Point(30, 30), {Point(40, 40)}), nullptr);
}

// Cut off by depth: the route goes to the first opened cell of least Manhattan
// distance to the goal, and re-plans from there on arrival.
TEST_F(AStarTest, DepthCutGivesPartialPathThatReplans) {
  // From (0, 0) toward (7, 0): with 3 expansions the opened cells are (1, 0),
  // (0, 1), (2, 0), (1, 1), (3, 0) and (2, 1); (3, 0) is the closest.
  Make("........\n........\n........\n........", 3);
  PathPtr path = Find(Centre(0, 0), {Centre(7, 0)});
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->IsPartial());
  EXPECT_EQ(Text(RouteOf(path.get())), Text({Centre(3, 0), Centre(0, 0)}));
  EXPECT_EQ(pathfinder->GetLastExpansions(), 3u);
  // 150 units in steps of 60: 60, then the last 90 in one jump.
  Point pos;
  i32 time = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(path->Advance(pos, time), ZMB::kPathInProgress);
    EXPECT_EQ(path->GetStatus(), ZMB::kPathInProgress);
  }
  EXPECT_EQ(pos, Point(175, 25, kNoZ));
  EXPECT_TRUE(path->NeedsReplan());
  // The next step re-plans from (3, 0) and walks on toward (7, 0).
  EXPECT_EQ(path->Advance(pos, time), ZMB::kPathInProgress);
  EXPECT_EQ(pos, Point(235, 25, kNoZ));
  EXPECT_TRUE(path->IsPartial());
  EXPECT_EQ(path->GetEndPoint(), Point(325, 25, kNoZ));
  EXPECT_EQ(pathfinder->GetLivePaths().size(), 1u);
}

// Neighbours open in the order up, right, down, left, and entries of equal f
// leave the heap in its own order: these routes were worked out by hand.
TEST_F(AStarTest, NeighbourAndHeapOrder) {
  struct Case {
    const char* name;
    const char* picture;
    Point from;
    std::vector<Point> dests;
    PathRoute route;
  } cases[] = {
      // The goal is the start's own cell; the right neighbour opens before the
      // left one and so leaves the heap first.
      {"corridor: right before left", "#######\n.......\n#######", Centre(3, 1), {Centre(1, 1), Centre(5, 1)},
       {Centre(5, 1), Centre(3, 1)}},
      {"corridor: the order of the range does not matter", "#######\n.......\n#######", Centre(3, 1),
       {Centre(5, 1), Centre(1, 1)}, {Centre(5, 1), Centre(3, 1)}},
      // Goal (2, 2) is the start: up, right, down and left open with f = 2;
      // the first pop takes up, the hole then takes down (the right child of
      // a tie), so left is expanded before right and reaches (0, 2) first.
      {"open: left before right", ".....\n.....\n.....\n.....\n.....", Centre(2, 2),
       {Centre(0, 2), Centre(4, 2)}, {Centre(0, 2), Centre(2, 2)}},
      {"open: the right top corner", ".....\n.....\n.....\n.....\n.....", Centre(2, 2),
       {Centre(0, 0), Centre(4, 0)}, {Centre(4, 0), Centre(2, 2)}},
      {"pillar: round its right side", ".....\n.....\n..#..\n.....\n.....", Centre(2, 4), {Centre(2, 0)},
       {Centre(2, 0), Centre(3, 2), Centre(2, 4)}},
  };
  for (const Case& c : cases) {
    Make(c.picture);
    PathPtr path = Find(c.from, c.dests);
    ASSERT_NE(path, nullptr) << c.name;
    EXPECT_EQ(Text(RouteOf(path.get())), Text(c.route)) << c.name;
    EXPECT_FALSE(path->IsPartial()) << c.name;
  }
}

// A destination whose nearest passable cell is the start's own: reached as the
// sole destination once any neighbour opens, never among several.
TEST_F(AStarTest, DestinationOnTheStartCell) {
  Make("....\n.#..\n....\n....");
  // (1, 1) is blocked; its nearest passable cell is (0, 0), the start's cell.
  PathPtr alone = Find(Centre(0, 0), {Point(75, 75)});
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(Text(RouteOf(alone.get())), Text({Point(75, 75), Centre(0, 0)}));
  EXPECT_FALSE(alone->IsPartial());
  // Among several it is never reached: the search goes on to the other.
  Make("....\n.#..\n....\n....");
  PathPtr two = Find(Centre(0, 0), {Point(75, 75), Centre(3, 3)});
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->GetEndPoint(), Point(175, 175, kNoZ));
  EXPECT_FALSE(two->IsPartial());
  // Walled in: no neighbour opens, so there is no path.
  Make(".#..\n##..\n....\n....");
  EXPECT_EQ(Find(Centre(0, 0), {Point(75, 75)}), nullptr);
}

// With no depth limit the search finds a complete route exactly when a
// breadth-first fill from the start's cell reaches a destination's cell.
TEST_F(AStarTest, CompleteExactlyWhenReachable) {
  std::mt19937 rng(4711);
  int complete = 0, partialOrNull = 0;
  for (int round = 0; round < 300; ++round) {
    const int w = 8 + static_cast<int>(rng() % 25);
    const int h = 8 + static_cast<int>(rng() % 25);
    const int density = 15 + static_cast<int>(rng() % 35);
    std::string picture;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) picture += static_cast<int>(rng() % 100) < density ? '#' : '.';
      picture += '\n';
    }
    Make(picture);
    const ZMB::Terrain& terrain = *holder.realm->GetTerrain();
    const ZMB::PathfindSettings& settings = *holder.realm->GetPathfindSettings();
    auto randomPoint = [&] {
      return Point(static_cast<i32>(rng() % terrain.mapWidth), static_cast<i32>(rng() % terrain.mapHeight));
    };
    const Point from = randomPoint();
    const ZMB::PathCell s = ZMB::PathGrid::FindNearestPassableCell(terrain, ZMB::PathGrid::WorldToCell(from), 0,
                                                                   settings);
    if (!s.IsValid()) continue;
    std::vector<Point> dests;
    std::vector<ZMB::PathCell> targets;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i) {
      const Point p = randomPoint();
      const ZMB::PathCell c0 = ZMB::PathGrid::WorldToCell(p);
      const ZMB::PathCell c = ZMB::PathGrid::FindNearestPassableCell(terrain, c0, 0, settings);
      if (!c.IsValid() || c == s || c0 == ZMB::PathGrid::WorldToCell(from)) continue;
      dests.push_back(p);
      targets.push_back(c);
    }
    if (dests.empty()) continue;
    // Breadth-first fill over 4-neighbours.
    std::vector<char> seen(static_cast<size_t>(terrain.passX) * terrain.passY, 0);
    std::deque<ZMB::PathCell> queue{s};
    seen[static_cast<size_t>(s.y) * terrain.passX + s.x] = 1;
    while (!queue.empty()) {
      const ZMB::PathCell c = queue.front();
      queue.pop_front();
      const ZMB::PathCell next[4] = {{c.x, c.y - 1}, {c.x + 1, c.y}, {c.x, c.y + 1}, {c.x - 1, c.y}};
      for (const ZMB::PathCell& n : next) {
        if (!ZMB::PathGrid::IsInsideGrid(terrain, n) || !ZMB::PathGrid::IsCellPassable(terrain, n, 0, settings))
          continue;
        char& mark = seen[static_cast<size_t>(n.y) * terrain.passX + n.x];
        if (mark) continue;
        mark = 1;
        queue.push_back(n);
      }
    }
    bool reachable = false;
    for (const ZMB::PathCell& t : targets) reachable |= seen[static_cast<size_t>(t.y) * terrain.passX + t.x] != 0;
    PathPtr path = Find(from, dests);
    const bool isComplete = path && !path->IsPartial();
    EXPECT_EQ(isComplete, reachable) << "round " << round << "\n" << picture;
    if (isComplete) {
      // It ends on one of the destination points and starts at the start.
      const PathRoute route = RouteOf(path.get());
      EXPECT_EQ(route.back(), from);
      bool endsOnOne = false;
      for (const Point& d : dests) endsOnOne |= route.front() == d;
      EXPECT_TRUE(endsOnOne) << "round " << round;
      ++complete;
    } else {
      ++partialOrNull;
    }
  }
  EXPECT_GT(complete, 50);
  EXPECT_GT(partialOrNull, 10);
}

}  // namespace
