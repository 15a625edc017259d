// Writes the seed records of the pathfinding fuzz target (disabled: run it by
// name with --gtest_also_run_disabled_tests to refresh the corpus). The realm
// is written as a bare record, as the fuzz target reads realms; the first
// byte of a seed counts its records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "qtk/fs/blkMem.h"
#include "support/PassRealm.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfDestlock.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/grid/pfStraight.h"
#include "zmb/pf/pfRegister.h"
#include "zmb/pf/pfStats.h"

namespace {

using QTK::Point;

// Persist is overridden with an empty body, so a record that refers to this realm brings none of
// its terrain or settings into a seed.
class BareRealm : public ZMB::Realm {
 public:
  explicit BareRealm(ZMB::Terrain* terrain) : Realm("seed/", terrain) {
    SetPathfindSettings(PassRealm::MakeSettings(-1));
  }
  void Persist(QTK::IPersistStream*) override {}
};

// The fuzz input's first byte holds the number of records less one.
void WriteSeed(const std::string& name, int records, const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    // The inner scope drops the stream before the block is measured, so whatever it writes on
    // release is still counted by GetSize.
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
    persist(stream.Get());
  }
  std::string bytes(block->GetSize(), '\0');
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  const std::filesystem::path folder = std::filesystem::path(VOSTREL_SOURCE_DIR) / "fuzz/zmb_pf_persist/corpus";
  std::filesystem::create_directories(folder);
  // Two records give a first byte of 1, one record gives 0. Nothing checks the count against the
  // ObjectRef calls in `persist`, so the two must be changed together. An existing seed of the
  // same name is overwritten.
  std::ofstream(folder / name, std::ios::binary) << static_cast<char>(records - 1) << bytes;
}

TEST(PathfindingSeeds, DISABLED_WriteFuzzSeeds) {
  ZMB::RegisterPathfindingClasses();
  // The block below closes before HandleManager::Destroy, so the pathfinders and the path held in
  // it are gone while the handles still exist.
  ZMB::HandleManager::Create(256, 16);
  {
    // The fuzz target's picture.
    const char picture[] =
        "................\n..####..........\n..#..#....www...\n..#..#....www...\n"
        "..####..........\n........ggg.....\n..........#.....\n..........#.....\n";
    auto* realm = new BareRealm(PassPicture::FromPicture(picture, 0).release());
    std::unique_ptr<ZMB::AStarPathfinder> astar(ZMB::AStarPathfinder::Create(realm));
    auto find = [&](const Point& from, const Point& to) { return astar->FindPathTo(from, to, 60, 500, 10, 0); };
    ZMB::IPath* walking = find(Point(25, 25), Point(725, 375));
    // With cells of 50 units, (175, 125) is column 3 of row 2: open ground, but shut in by '#' on
    // every side.
    ZMB::IPath* partial = find(Point(25, 25), Point(175, 125));  // inside the walled room
    ZMB::IPath* fresh = find(Point(400, 25), Point(25, 375));
    Point pos;
    QTK::i32 time;
    // The three paths are saved in different states: four steps in, one step in, and never
    // advanced but asked to re-plan.
    for (int i = 0; i < 4; ++i) walking->Advance(pos, time);
    partial->Advance(pos, time);
    fresh->RequestReplan();
    WriteSeed("walking.bin", 1, [&](QTK::IPersistStream* s) { s->ObjectRef(walking); });
    WriteSeed("pathfinder.bin", 1, [&](QTK::IPersistStream* s) { s->ObjectRef(astar.get()); });
    WriteSeed("partial.bin", 2, [&](QTK::IPersistStream* s) {
      s->ObjectRef(partial);
      s->ObjectRef(fresh);
    });
    // Built directly instead of by a search. Its one destination is `pos`, which holds whatever
    // the Advance calls above left there, so their order affects the seed. The route lists its end
    // first: it runs from (100, 50, 10) to (300, 300).
    ZMB::CPath loose(nullptr, &pos, &pos + 1, 40, 300, 5, 0, {Point(300, 300), Point(100, 50, 10)}, false);
    WriteSeed("loose.bin", 1, [&](QTK::IPersistStream* s) { s->ObjectRef(&loose); });
    for (ZMB::IPath* p : {walking, partial, fresh}) p->Destroy(1);

    // The decorators and the straight line.
    std::unique_ptr<ZMB::DestlockPF> lock(ZMB::DestlockPF::Create(ZMB::AStarPathfinder::Create(realm)));
    ZMB::IPath* locked = lock->FindPathTo(Point(25, 25), Point(725, 125), 60, 500, 30, 0);
    for (int i = 0; i < 3; ++i) locked->Advance(pos, time);
    WriteSeed("destlock.bin", 1, [&](QTK::IPersistStream* s) { s->ObjectRef(locked); });
    locked->Destroy(1);
    // The locked path was destroyed first; each path in this test goes before the pathfinder that
    // made it.
    lock.reset();
    std::unique_ptr<ZMB::StraightLinePF> straight(ZMB::StraightLinePF::Create(realm));
    ZMB::IPath* line = straight->FindPathTo(Point(25, 25, 0), Point(700, 300), 60, 500, 10, 0);
    line->Advance(pos, time);
    WriteSeed("straight.bin", 2, [&](QTK::IPersistStream* s) {
      s->ObjectRef(line);
      s->ObjectRef(straight.get());
    });
    line->Destroy(1);
    ZMB::StatsPathfinder stats(ZMB::AStarPathfinder::Create(realm));
    // Lengths of 375 and about 7 fall in the buckets [320,640) and [0,10), so the saved histogram
    // has empty entries between two used ones.
    for (const Point& to : {Point(400, 25), Point(30, 30)})
      if (ZMB::IPath* p = stats.FindPathTo(Point(25, 25), to, 60, 500, 10, 0)) p->Destroy(1);
    WriteSeed("stats.bin", 1, [&](QTK::IPersistStream* s) { s->ObjectRef(&stats); });
    astar.reset();
    realm->Destroy(1);
  }
  ZMB::HandleManager::Destroy();
}

}  // namespace
