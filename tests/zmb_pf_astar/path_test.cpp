// The grid path: its walk in steps, the points it lists, re-plans through its
// pathfinder, the box test and the live set, and its saved form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "support/PassRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/pfRegister.h"

namespace {

using QTK::Box;
using QTK::i32;
using QTK::Point;
using ZMB::AStarPathfinder;
using ZMB::CPath;
using ZMB::IPath;
using ZMB::PathRoute;

constexpr i32 kNoZ = QTK::kNoHeight;

using PassRealm::Centre;
using PassRealm::PathPtr;

// A path without owner over the route (reverse walking order).
std::unique_ptr<CPath> Loose(PathRoute route, i32 step, i32 stepTime, bool partial = false) {
  const Point dest = route.empty() ? Point() : route.front();
  return std::make_unique<CPath>(nullptr, &dest, &dest + 1, step, stepTime, 10, 0, std::move(route), partial);
}

struct Step {
  i32 status;
  Point pos;
  i32 time;
};

void ExpectSameSteps(const std::vector<Step>& a, const std::vector<Step>& b);

// Advances until the path stops being in progress (at most `limit` steps).
std::vector<Step> Walk(IPath& path, int limit = 1000) {
  std::vector<Step> steps;
  for (int i = 0; i < limit; ++i) {
    Step s{0, Point(-7, -7, -7), -7};
    s.status = path.Advance(s.pos, s.time);
    steps.push_back(s);
    if (s.status != ZMB::kPathInProgress) break;
  }
  return steps;
}

void ExpectSameSteps(const std::vector<Step>& a, const std::vector<Step>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].status, b[i].status) << i;
    EXPECT_EQ(a[i].pos, b[i].pos) << i;
    EXPECT_EQ(a[i].time, b[i].time) << i;
  }
}

TEST(GridPathTest, WalksInSteps) {
  // 100 units at step 60: 60 units for the full step time, then the last 40
  // in one jump for 40/60 of it, then finished with the outputs untouched.
  auto path = Loose({Point(1100, 25), Point(1000, 25)}, 60, 600);
  const std::vector<Step> steps = Walk(*path);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].status, ZMB::kPathInProgress);
  EXPECT_EQ(steps[0].pos, Point(1060, 25, kNoZ));
  EXPECT_EQ(steps[0].time, 600);
  EXPECT_EQ(steps[1].pos, Point(1100, 25, kNoZ));
  EXPECT_EQ(steps[1].time, 400);
  EXPECT_EQ(steps[2].status, ZMB::kPathFinished);
  EXPECT_EQ(steps[2].pos, Point(-7, -7, -7));
  EXPECT_EQ(steps[2].time, -7);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathFinished);
}

TEST(GridPathTest, LongLegsAndTimesUse64Bits) {
  // Products of 100000 units and a step of 60000 pass 2^31. The length of
  // (100000, 50000) is 111802 (the root of a value above 2^32 drops its low
  // bits), the scaled step (53666, 26833) is 60000 long.
  auto path = Loose({Point(100000, 50000), Point(0, 0)}, 60000, 100000);
  Point pos;
  i32 time = 0;
  ASSERT_EQ(path->Advance(pos, time), ZMB::kPathInProgress);
  EXPECT_EQ(pos, Point(53666, 26833, kNoZ));
  EXPECT_EQ(time, 100000);
}

TEST(GridPathTest, OnePointRouteFinishesAtOnce) {
  auto path = Loose({Point(300, 300, 12)}, 60, 600);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathNotStarted);
  Point pos(-7, -7, -7);
  i32 time = -7;
  EXPECT_EQ(path->Advance(pos, time), ZMB::kPathFinished);
  EXPECT_EQ(pos, Point(-7, -7, -7));
  EXPECT_EQ(time, -7);
  EXPECT_EQ(path->GetEndPoint(), Point(300, 300, kNoZ));
}

TEST(GridPathTest, PointsBeforeAndAfterTheStart) {
  const Point d(500, 25), m(300, 25), s(100, 25, 40);
  auto path = Loose({d, m, s}, 60, 600);
  EXPECT_EQ(path->GetPointCount(), 3);
  const Point before[] = {s, m, d, Point::Invalid(), Point::Invalid()};
  for (i32 i = 0; i < 4; ++i) EXPECT_EQ(path->GetPoint(i), before[i]) << i;
  EXPECT_EQ(path->GetPoint(-1), Point::Invalid());
  PathRoute route;
  bool partial = true;
  path->GetRoute(route, partial);
  EXPECT_EQ(route.size(), 3u);
  EXPECT_FALSE(partial);

  Point pos;
  i32 time;
  path->Advance(pos, time);
  EXPECT_EQ(path->GetPointCount(), 2);
  EXPECT_EQ(path->GetPoint(0), m);
  EXPECT_EQ(path->GetPoint(1), d);
  EXPECT_EQ(path->GetPoint(2), Point::Invalid());
  EXPECT_EQ(path->GetPosition(), Point(160, 25, kNoZ));
  // The route can no longer be read or replaced.
  PathRoute after{Point(1, 1)};
  path->GetRoute(after, partial);
  EXPECT_EQ(after.size(), 1u);
  path->SetRoute({Point(9, 9)}, true);
  EXPECT_FALSE(path->IsPartial());
  EXPECT_EQ(path->GetEndPoint(), Point(500, 25, kNoZ));
}

TEST(GridPathTest, SetRouteBeforeTheStart) {
  auto path = Loose({Point(500, 25), Point(100, 25)}, 60, 600);
  path->SetRoute({Point(200, 25), Point(100, 25)}, true);
  EXPECT_TRUE(path->IsPartial());
  EXPECT_EQ(path->GetEndPoint(), Point(200, 25, kNoZ));
}

TEST(GridPathTest, ReplanWithoutPathfinderFailsForGood) {
  auto path = Loose({Point(100, 25)}, 60, 600, true);
  Point pos;
  i32 time;
  EXPECT_EQ(path->Advance(pos, time), ZMB::kPathFailed);
  EXPECT_EQ(path->Advance(pos, time), ZMB::kPathFailed);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathFailed);
}

TEST(GridPathTest, BoxTests) {
  // Started: position (100, 100), then (300, 100), then (300, 300).
  auto path = Loose({Point(300, 300), Point(300, 100), Point(100, 100)}, 60, 600);
  Point pos;
  i32 time;
  struct Case {
    const char* name;
    Box box;
    bool meets;
  } cases[] = {
      {"crosses the first leg", Box(Point(150, 50), Point(200, 150)), true},
      {"crosses the second leg", Box(Point(250, 200), Point(350, 250)), true},
      // The second leg runs along x = 300, the box's max x.
      {"touches the second leg along its max x", Box(Point(200, 150), Point(300, 250)), false},
      {"beside the route", Box(Point(150, 150), Point(250, 250)), false},
      {"a single point", Box(Point(200, 100), Point(200, 100)), false},
      {"outside the bounds", Box(Point(400, 400), Point(500, 500)), false},
  };
  // Before the first step the bounds are empty: nothing meets it.
  EXPECT_FALSE(path->IntersectsBox(cases[0].box));
  path->Advance(pos, time);
  for (const Case& c : cases) EXPECT_EQ(path->IntersectsBox(c.box), c.meets) << c.name;
}

TEST(GridPathTest, SegmentsFarOutUse64Bits) {
  const Point a(0, 0), b(100000, 100000);
  EXPECT_TRUE(ZMB::SegmentMeetsBox(a, b, Box(Point(60000, 60050), Point(60100, 60150))));
  // A line through two corners meets none of the side tests strictly.
  EXPECT_FALSE(ZMB::SegmentMeetsBox(a, b, Box(Point(60000, 60000), Point(60100, 60100))));
  EXPECT_FALSE(ZMB::SegmentMeetsBox(a, b, Box(Point(60000, 0), Point(60100, 100))));
  EXPECT_FALSE(ZMB::SegmentMeetsBox(a, b, Box(Point(60001, 59000), Point(60100, 59999))));
}

class LiveSetTest : public ::testing::Test {
 protected:
  void SetUp() override { ZMB::RegisterPathfindingClasses(); }
  void TearDown() override {
    paths.clear();
    pathfinder.reset();
    holder.Drop();
  }
  void Make(const std::string& picture, i32 depth = -1) {
    holder.Build(picture, depth);
    pathfinder.reset(AStarPathfinder::Create(holder.realm));
  }
  IPath* Add(const Point& from, const Point& to, i32 step = 60) {
    paths.emplace_back(pathfinder->FindPathTo(from, to, step, 1000, 20, 0));
    return paths.back().get();
  }
  PassRealm::Holder holder;
  std::unique_ptr<AStarPathfinder> pathfinder;
  std::vector<PathPtr> paths;
};

TEST_F(LiveSetTest, InvalidateReachesExactlyTheCrossingPaths) {
  Make("........\n........\n........\n........\n........\n........\n........\n........");
  IPath* top = Add(Centre(0, 0), Centre(7, 0));
  IPath* bottom = Add(Centre(0, 7), Centre(7, 7));
  IPath* unstarted = Add(Centre(0, 1), Centre(7, 1));
  IPath* gone = Add(Centre(0, 0), Centre(7, 0));
  ASSERT_TRUE(top && bottom && unstarted && gone);
  Point pos;
  i32 time;
  for (IPath* p : {top, bottom, gone}) p->Advance(pos, time);
  paths.pop_back();  // destroys `gone`: it leaves the live set
  EXPECT_EQ(pathfinder->GetLivePaths().size(), 3u);

  // A box across the top row.
  const Box box(Point(200, 0), Point(250, 100));
  // Degenerate boxes change nothing.
  pathfinder->InvalidateArea(Box(Point(200, 0), Point(200, 0)));
  pathfinder->InvalidateArea(Box(Point(250, 0), Point(200, 100)));
  pathfinder->InvalidateArea(Box(Point(200, 0, 50), Point(250, 100, 10)));
  EXPECT_FALSE(top->NeedsReplan());
  pathfinder->InvalidateArea(box);
  EXPECT_TRUE(top->NeedsReplan());
  EXPECT_FALSE(bottom->NeedsReplan());
  EXPECT_FALSE(unstarted->NeedsReplan());
}

TEST_F(LiveSetTest, ReplanWalksAroundNewBlock) {
  Make("........\n........\n........\n........\n........\n........\n........\n........");
  IPath* path = Add(Centre(0, 1), Centre(7, 1));
  ASSERT_NE(path, nullptr);
  Point pos;
  i32 time;
  path->Advance(pos, time);
  // A wall across x = 4 from y = 0 to 5.
  ZMB::Terrain& terrain = *holder.realm->GetTerrain();
  for (i32 y = 0; y <= 5; ++y) terrain.SetPassCell(4, y, 8);
  pathfinder->InvalidateArea(Box(Point(200, 0), Point(250, 300)));
  ASSERT_TRUE(path->NeedsReplan());
  // The next step re-plans: every point of the new route lies off the wall
  // and one of them below it.
  ASSERT_EQ(path->Advance(pos, time), ZMB::kPathInProgress);
  EXPECT_FALSE(path->NeedsReplan());
  bool belowWall = false;
  for (i32 i = 0; i < path->GetPointCount(); ++i) {
    const ZMB::PathCell c = ZMB::PathGrid::WorldToCell(path->GetPoint(i));
    EXPECT_FALSE(c.x == 4 && c.y <= 5) << c.x << "," << c.y;
    belowWall |= c.y >= 6;
  }
  EXPECT_TRUE(belowWall);
  EXPECT_EQ(Walk(*path).back().status, ZMB::kPathFinished);
  EXPECT_EQ(path->GetPosition(), Point(375, 75, kNoZ));
}

TEST_F(LiveSetTest, FailedReplanStaysFailed) {
  Make("........\n........\n........\n........", 2);
  IPath* path = Add(Centre(0, 0), Centre(7, 0));
  ASSERT_TRUE(path && path->IsPartial());
  // Everything blocked: the re-plan on arrival finds no start cell.
  ZMB::Terrain& terrain = *holder.realm->GetTerrain();
  for (i32 y = 0; y < terrain.passY; ++y)
    for (i32 x = 0; x < terrain.passX; ++x) terrain.SetPassCell(x, y, 8);
  const std::vector<Step> steps = Walk(*path, 20);
  EXPECT_EQ(steps.back().status, ZMB::kPathFailed);
  Point pos;
  i32 time;
  EXPECT_EQ(path->Advance(pos, time), ZMB::kPathFailed);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathFailed);
  // The re-plan's own result went again.
  EXPECT_EQ(pathfinder->GetLivePaths().size(), 1u);
}

TEST_F(LiveSetTest, PathsOutlivingTheirPathfinderCannotReplan) {
  Make("........\n........\n........\n........", 2);
  IPath* path = Add(Centre(0, 0), Centre(7, 0));
  ASSERT_NE(path, nullptr);
  pathfinder.reset();
  const std::vector<Step> steps = Walk(*path, 20);
  EXPECT_EQ(steps.back().status, ZMB::kPathFailed);
}

// ---------------------------------------------------------------------------
// Saved form.

using Bytes = std::vector<QTK::u8>;

Bytes Write(const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
    persist(stream.Get());
  }
  Bytes bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  return bytes;
}

// On a failure the objects read so far are destroyed before the error goes on.
void Read(const Bytes& bytes, const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
  try {
    persist(stream.Get());
  } catch (const QTK::Persist::Exception&) {
    dynamic_cast<QTK::CStreamPSRead*>(stream.Get())->DeleteObjectsRead();
    throw;
  }
}

TEST_F(LiveSetTest, SavedMidWalkWalksOnTheSame) {
  Make("........\n.####...\n........\n........\n........\n........\n........\n........");
  IPath* path = Add(Centre(0, 0), Centre(2, 3), 40);
  ASSERT_NE(path, nullptr);
  Point pos;
  i32 time;
  for (int i = 0; i < 3; ++i) path->Advance(pos, time);
  path->RequestReplan();

  // The realm is written by reference from the pathfinder.
  const Bytes bytes = Write([&](QTK::IPersistStream* s) {
    s->ObjectRef(path);
    s->ObjectRef(pathfinder.get());
  });
  QTK::IPersistent* readPath = nullptr;
  QTK::IPersistent* readFinder = nullptr;
  ZMB::Realm* readRealm = nullptr;
  Read(bytes, [&](QTK::IPersistStream* s) {
    readPath = s->ObjectRef(nullptr);
    readFinder = s->ObjectRef(nullptr);
  });
  auto* restored = dynamic_cast<CPath*>(readPath);
  auto* finder = dynamic_cast<AStarPathfinder*>(readFinder);
  ASSERT_TRUE(restored && finder);
  readRealm = finder->GetRealm();
  EXPECT_EQ(restored->GetOwner(), finder);
  EXPECT_EQ(finder->GetLivePaths().size(), 1u);
  EXPECT_EQ(finder->GetLivePaths().count(restored), 1u);
  EXPECT_EQ(Write([&](QTK::IPersistStream* s) {
              s->ObjectRef(restored);
              s->ObjectRef(finder);
            }).size(),
            bytes.size());

  // Without the re-plan both walk the same steps to the end.
  const Point before = path->GetPosition();
  EXPECT_EQ(restored->GetPosition(), before);
  EXPECT_TRUE(restored->NeedsReplan());
  // The restored realm reads its settings from the settings file, which the
  // test has not mounted: give it the original's, and both re-plan alike.
  const std::vector<Step> a = Walk(*path);
  EXPECT_EQ(a.back().status, ZMB::kPathFinished);
  if (readRealm && readRealm->GetTerrain()) {
    readRealm->SetPathfindSettings(PassRealm::MakeSettings(-1));
    ExpectSameSteps(a, Walk(*restored));
  } else {
    EXPECT_EQ(Walk(*restored).back().status, ZMB::kPathFailed);
  }
  delete restored;
  delete finder;
  if (readRealm) readRealm->Destroy(1);
}

TEST_F(LiveSetTest, SavedWithoutReplanWalksTheSameSteps) {
  Make("........\n.####...\n........\n........\n........\n........\n........\n........");
  IPath* path = Add(Centre(0, 0), Centre(2, 3), 40);
  ASSERT_NE(path, nullptr);
  Point pos;
  i32 time;
  for (int i = 0; i < 2; ++i) path->Advance(pos, time);
  const Bytes bytes = Write([&](QTK::IPersistStream* s) { s->ObjectRef(path); });
  QTK::IPersistent* read = nullptr;
  Read(bytes, [&](QTK::IPersistStream* s) { read = s->ObjectRef(nullptr); });
  auto* restored = dynamic_cast<CPath*>(read);
  ASSERT_NE(restored, nullptr);
  auto* finder = dynamic_cast<AStarPathfinder*>(restored->GetOwner());
  ASSERT_NE(finder, nullptr);
  ZMB::Realm* readRealm = finder->GetRealm();
  const std::vector<Step> a = Walk(*path);
  ExpectSameSteps(a, Walk(*restored));
  delete restored;
  delete finder;
  if (readRealm) readRealm->Destroy(1);
}

TEST_F(LiveSetTest, DamagedRecordsAreRefused) {
  Make("........\n........\n........\n........");
  IPath* path = Add(Centre(0, 0), Centre(7, 0));
  ASSERT_NE(path, nullptr);
  auto loose = Loose({Point(100, 25), Point(50, 25)}, 60, 600);
  Bytes bytes = Write([&](QTK::IPersistStream* s) { s->ObjectRef(loose.get()); });
  // Class id, the null owner ("inva"), then the step.
  ASSERT_GE(bytes.size(), 12u);
  for (QTK::i32 step : {0, -5}) {
    std::memcpy(&bytes[8], &step, 4);
    QTK::IPersistent* read = nullptr;
    EXPECT_THROW(Read(bytes, [&](QTK::IPersistStream* s) { read = s->ObjectRef(nullptr); }),
                 QTK::Persist::ExInvalidValue);
  }
  // Every truncation fails cleanly.
  const Bytes whole = Write([&](QTK::IPersistStream* s) { s->ObjectRef(loose.get()); });
  for (size_t n = 0; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_THROW(Read(cut, [&](QTK::IPersistStream* s) { s->ObjectRef(nullptr); }), QTK::Persist::Exception) << n;
  }
}

}  // namespace
