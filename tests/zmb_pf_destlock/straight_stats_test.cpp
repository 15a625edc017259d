// Straight-line paths over a realm's terrain, and the request statistics with
// their report in "PFStats".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/log/crDebug.h"
#include "support/PassRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfStraight.h"
#include "zmb/pf/pfRegister.h"
#include "zmb/pf/pfStats.h"

namespace {

using PassRealm::PathPtr;
using QTK::i32;
using QTK::Point;
using ZMB::StatsPathfinder;
using ZMB::StraightLinePF;

constexpr i32 kNoZ = QTK::kNoHeight;

// The picture of 16 by 4 cells, 50 units each, makes a map 800 units wide and 200 high, which
// decides the points that count as outside in these tests.
class StraightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder.Build("................\n................\n................\n................");
    // Ground rising 10 per 200 units along x.
    ZMB::Terrain& t = *holder.realm->GetTerrain();
    // Height depends on the column only. Column i lies at x = 200 * i, so x = 300 falls halfway
    // between 10 and 20 and gives the 15 expected below.
    for (i32 j = 0; j < t.height; ++j)
      for (i32 i = 0; i < t.width; ++i) t.ground[static_cast<size_t>(j) * t.width + i] = static_cast<QTK::u16>(10 * i);
    pathfinder.reset(StraightLinePF::Create(holder.realm));
  }
  // Declared before the pathfinder, so it is destroyed after it and the realm outlives its user.
  PassRealm::Holder holder;
  std::unique_ptr<StraightLinePF> pathfinder;
};

TEST_F(StraightTest, FirstDestinationInsideTheMap) {
  // The first point lies left of the map and the second beyond its far edge in y. (700, 100) wins
  // although (300, 100) is nearer to the start: list order decides, not distance.
  const std::vector<Point> dests = {Point(-5, 10), Point(100, 5000), Point(700, 100), Point(300, 100)};
  PathPtr path(pathfinder->FindPath(Point(100, 100), dests.data(), dests.data() + dests.size(), 60, 600, 5, 0));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetEndPoint(), Point(700, 100));
  // Null comes back when every destination is outside, when the start is outside, and when the
  // range is empty.
  EXPECT_EQ(pathfinder->FindPath(Point(100, 100), dests.data(), dests.data() + 2, 60, 600, 5, 0), nullptr);
  EXPECT_EQ(pathfinder->FindPathTo(Point(-1, 100), Point(300, 100), 60, 600, 5, 0), nullptr);
  EXPECT_EQ(pathfinder->FindPath(Point(100, 100), dests.data(), dests.data(), 60, 600, 5, 0), nullptr);
}

TEST_F(StraightTest, HeightFromTheTerrainAndTheWalk) {
  // The start has a height, the end none: the end takes the ground's (15 at
  // x = 300), and z moves in proportion to x.
  PathPtr path(pathfinder->FindPathTo(Point(100, 100, 0), Point(300, 100), 60, 600, 5, 0));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetEndPoint(), Point(300, 100, 15));
  EXPECT_EQ(path->GetStatus(), ZMB::kPathNotStarted);
  EXPECT_EQ(path->GetPoint(0), Point(100, 100, 0));
  EXPECT_EQ(path->GetPoint(1), Point(300, 100, 15));
  EXPECT_EQ(path->GetPoint(2), Point::Invalid());
  EXPECT_EQ(path->GetPointCount(), 2);
  // Each step works from the current position, with z cut to a whole number. From (160, 100, 4)
  // there are 140 units and 11 of height left, so z becomes 4 + 11 * 60 / 140 = 8, where a sum
  // from the start would give 9. The remaining 80 is not above 90, one and a half steps, so it is
  // covered at once, in 600 * 80 / 60 = 800.
  struct Expected {
    i32 status;
    Point pos;
    i32 time;
  } steps[] = {
      {ZMB::kPathInProgress, Point(160, 100, 4), 600},   // 200 > 90: a full step, z 15 x 60 / 200
      {ZMB::kPathInProgress, Point(220, 100, 8), 600},
      {ZMB::kPathInProgress, Point(300, 100, 15), 800},  // the last 80 in one jump
      {ZMB::kPathFinished, Point(-7, -7, -7), -7},
  };
  for (const Expected& e : steps) {
    // The -7 values are set again for every call, so the last row proves that a finished path
    // writes neither position nor time.
    Point pos(-7, -7, -7);
    i32 time = -7;
    EXPECT_EQ(path->Advance(pos, time), e.status);
    EXPECT_EQ(pos, e.pos);
    EXPECT_EQ(time, e.time);
  }
  EXPECT_EQ(path->GetPoint(1), Point(300, 100, 15));
  EXPECT_EQ(path->GetStatus(), ZMB::kPathFinished);
  // And the other way round: the start takes the ground's height.
  PathPtr back(pathfinder->FindPathTo(Point(300, 100), Point(100, 100, 50), 60, 600, 5, 0));
  EXPECT_EQ(back->GetPoint(0), Point(300, 100, 15));
}

TEST_F(StraightTest, EqualPointsFinishAtOnce) {
  PathPtr path(pathfinder->FindPathTo(Point(100, 100), Point(100, 100), 60, 600, 5, 0));
  Point pos;
  i32 time = 0;
  EXPECT_EQ(path->Advance(pos, time), ZMB::kPathFinished);
  ZMB::PathRoute route;
  // Starts as true so that a false afterwards can only have been written by GetRoute.
  bool partial = true;
  path->GetRoute(route, partial);
  EXPECT_TRUE(route.empty());  // once started, nothing
}

TEST_F(StraightTest, RouteBeforeTheStart) {
  PathPtr path(pathfinder->FindPathTo(Point(100, 100), Point(300, 100), 60, 600, 5, 0));
  ZMB::PathRoute route;
  bool partial = true;
  path->GetRoute(route, partial);
  ASSERT_EQ(route.size(), 2u);
  // Routes are stored end first: entry 0 is the destination and the last entry the start.
  EXPECT_EQ(route[0], Point(300, 100));
  EXPECT_EQ(route[1], Point(100, 100));
  EXPECT_FALSE(partial);
  // SetRoute takes the same order, so (200, 200) becomes point 0. The `true` passed as the partial
  // flag does not show in IsPartial.
  path->SetRoute({Point(500, 300), Point(200, 200)}, true);
  EXPECT_EQ(path->GetPoint(0), Point(200, 200));
  EXPECT_EQ(path->GetEndPoint(), Point(500, 300));
  EXPECT_FALSE(path->IsPartial());
}

// ---------------------------------------------------------------------------

// Collects what "PFStats" prints while it lives.
class StatsLines {
 public:
  // The handler has no captures, so the lines go to a static vector. It is shared by all instances
  // and cleared here, which allows only one collector at a time.
  StatsLines() {
    s_lines.clear();
    m_flags = ZMB::g_dcPFStats.flags;
    ZMB::g_dcPFStats.flags |= 1;
    QTK::Debug::SetConsoleEchoError([](const char* text) { s_lines.emplace_back(text); });
  }
  // Removes the handler and restores the whole flags value, not just the bit that was set.
  ~StatsLines() {
    QTK::Debug::SetConsoleEchoError(nullptr);
    ZMB::g_dcPFStats.flags = m_flags;
  }
  static inline std::vector<std::string> s_lines;

 private:
  QTK::u32 m_flags;
};

// Bucket 0 covers [0,10) and each later bucket k covers [10 * 2^(k-1), 10 * 2^k), so 1000 lands in
// bucket 7, [640,1280). The histogram is only as long as its highest used bucket needs: a lone 25
// gives three entries.
TEST(StatsPathfinderTest, BucketsAndReports) {
  constexpr i32 kMax = 0x7fffffff;
  struct Case {
    const char* name;
    std::vector<Point> dests;  // requests from (0, 0)
    std::vector<QTK::u32> histogram;
    std::vector<std::string> report;
  } cases[] = {
      {"buckets, empty ones skipped",
       {Point(0, 0), Point(9, 0), Point(10, 0), Point(19, 0), Point(20, 0), Point(1000, 0)},
       {2, 2, 1, 0, 0, 0, 0, 1},
       {"2 pathfinding requests in range [0,10)", "2 pathfinding requests in range [10,20)",
        "1 pathfinding requests in range [20,40)", "1 pathfinding requests in range [640,1280)",
        "TOTAL pathfinding requests: 6"}},
      {"a lone request of 25", {Point(25, 0)}, {0, 0, 1},
       {"1 pathfinding requests in range [20,40)", "TOTAL pathfinding requests: 1"}},
      {"in 3D when both have a height", {Point(0, 0, 30)}, {0, 0, 1},
       {"1 pathfinding requests in range [20,40)", "TOTAL pathfinding requests: 1"}},
      // sqrt(2) x 2^31: bucket 29, whose bounds pass 2^32.
      {"the last bucket", {Point(kMax, kMax)}, {},
       {"1 pathfinding requests in range [2684354560,5368709120)", "TOTAL pathfinding requests: 1"}},
      {"nothing counted, nothing printed", {}, {}, {}},
  };
  // Index 3 is the case named "the last bucket", whose 30 entries are filled here instead of being
  // written out. A case inserted before it would shift this index.
  cases[3].histogram.assign(30, 0);
  cases[3].histogram[29] = 1;
  for (const Case& c : cases) {
    StatsLines lines;
    {
      // The report is printed when the statistics object is destroyed, so it lives in a block that
      // ends before the lines are checked, while the collector is still in place.
      StatsPathfinder stats(nullptr);
      for (const Point& d : c.dests) {
        // The start gets a height only if the destination has one. For (0, 0, 30) the length is
        // then 30, bucket 2; measured flat it would be 0, bucket 0.
        const Point from = d.HasZ() ? Point(0, 0, 0) : Point(0, 0);
        // With no inner pathfinder the result is null, yet the request is still counted.
        EXPECT_EQ(stats.FindPathTo(from, d, 60, 600, 0, 0), nullptr);
      }
      // An empty range is passed on uncounted.
      EXPECT_EQ(stats.FindPath(Point(0, 0), nullptr, nullptr, 60, 600, 0, 0), nullptr);
      EXPECT_EQ(stats.GetHistogram(), c.histogram) << c.name;
    }
    ASSERT_EQ(StatsLines::s_lines.size(), c.report.size()) << c.name;
    for (size_t i = 0; i < c.report.size(); ++i)
      EXPECT_NE(StatsLines::s_lines[i].find(c.report[i]), std::string::npos) << c.name << ": " << StatsLines::s_lines[i];
  }
}

TEST(StatsPathfinderTest, ForwardsToTheInnerPathfinder) {
  ZMB::RegisterPathfindingClasses();
  PassRealm::Holder holder;
  holder.Build("........\n........\n........\n........");
  {
    // The block destroys the statistics, and the A* pathfinder handed to them, before the holder
    // of the realm goes.
    StatsPathfinder stats(ZMB::AStarPathfinder::Create(holder.realm));
    EXPECT_EQ(stats.GetRealm(), holder.realm);
    PathPtr path(stats.FindPathTo(PassRealm::Centre(0, 0), PassRealm::Centre(7, 3), 60, 600, 0, 0));
    EXPECT_NE(path, nullptr);
    // The saved form: the inner pathfinder, then the histogram.
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
    {
      // Scoped so that the stream is released before the block's size is read.
      QTK::RCPtr<QTK::IPersistStream> out = QTK::CreatePersistStream(1, block);
      out->ObjectRef(&stats);
    }
    EXPECT_GT(block->GetSize(), 20u);
  }
}

}  // namespace
