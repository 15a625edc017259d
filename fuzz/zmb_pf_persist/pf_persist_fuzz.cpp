// Reads arbitrary bytes as a stream of pathfinding records (the grid search
// and its paths, the destination lock, straight lines and statistics, and
// realms by reference), then advances every path it restored, asks
// every pathfinder to invalidate an area and to search, and destroys them all:
// paths first, then pathfinders, then realms, as a realm's teardown does.
//
// A realm record restores a realm over a fixed pass picture (its own fields
// are not read here), so that re-plans really search. The other engine classes
// are refused, so that only pathfinding's readers are exercised.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "support/PassRealm.h"
#include "zmb/map/mpRealm.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/pf/grid/pfDestlock.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/pfRegister.h"

namespace {

const char kPicture[] =
    "................\n"
    "..####..........\n"
    "..#..#....www...\n"
    "..#..#....www...\n"
    "..####..........\n"
    "........ggg.....\n"
    "..........#.....\n"
    "..........#.....\n";

class FuzzRealm : public ZMB::Realm {
 public:
  FuzzRealm() : Realm("fuzz/", PassPicture::FromPicture(kPicture, 0).release()) {
    SetPathfindSettings(PassRealm::MakeSettings(-1));
  }
  void Persist(QTK::IPersistStream*) override {}
};

// Walks every path a while (asking one re-plan on the way), invalidates an
// area and searches once with every pathfinder.
void Exercise(const std::vector<ZMB::IPath*>& paths, const std::vector<ZMB::IPathfinder*>& pathfinders,
              const QTK::Box& area) {
  for (ZMB::IPathfinder* pathfinder : pathfinders) pathfinder->InvalidateArea(area);
  for (ZMB::IPath* path : paths) {
    path->GetPointCount();
    path->GetPoint(0);
    path->GetEndPoint();
    for (int step = 0; step < 64; ++step) {
      QTK::Point pos;
      QTK::i32 time = 0;
      if (path->Advance(pos, time) != ZMB::kPathInProgress) break;
      if (step == 3) path->RequestReplan();
    }
    path->IntersectsBox(area);
  }
  for (ZMB::IPathfinder* pathfinder : pathfinders) {
    const QTK::Point dest(700, 350);
    if (ZMB::IPath* found = pathfinder->FindPathTo(QTK::Point(25, 25), dest, 60, 500, 10, 0)) found->Destroy(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    ZMB::HandleManager::Create(4096, 16);
    // The statistics report and the missing marker class would flood the output.
    ZMB::g_dcPFStats.enabled = 0;
    QTK::g_dcDebug.enabled = 0;
    ZMB::RegisterPathfindingClasses();
    QTK::IPersistFactory* factory = QTK::GetPersistFactory();
    const QTK::u32 refused[] = {QTK::FourCC("rlog"), QTK::FourCC("dipl"), QTK::FourCC("gobj"),
                                QTK::FourCC("obls"), QTK::FourCC("_map"), QTK::FourCC("sprm")};
    for (QTK::u32 id : refused) factory->Register(id, []() -> QTK::IPersistent* { return nullptr; });
    factory->Register(ZMB::Realm::kClassId, []() -> QTK::IPersistent* { return new FuzzRealm(); });
    return true;
  }();
  (void)once;

  // The first byte counts the records (1 to 8) that follow; a refused or cut
  // record fails the whole read, as a save game's would, and then the objects
  // read are only destroyed.
  if (size == 0) return 0;
  const int records = 1 + data[0] % 8;
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(size - 1));
  if (size > 1) block->Write(0, data + 1, static_cast<QTK::u32>(size - 1));
  QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
  auto* reader = dynamic_cast<QTK::CStreamPSRead*>(stream.Get());
  bool whole = true;
  try {
    for (int i = 0; i < records; ++i) reader->ObjectRef(nullptr);
  } catch (const QTK::Persist::Exception&) {
    whole = false;
  }

  std::vector<ZMB::IPath*> paths;
  std::vector<ZMB::IPathfinder*> pathfinders;
  std::vector<QTK::IPersistent*> others;
  for (QTK::u32 i = 0; i < reader->GetObjectCount(); ++i) {
    QTK::IPersistent* object = reader->GetObject(i);
    if (auto* path = dynamic_cast<ZMB::IPath*>(object))
      paths.push_back(path);
    else if (auto* pathfinder = dynamic_cast<ZMB::IPathfinder*>(object))
      pathfinders.push_back(pathfinder);
    else
      others.push_back(object);
  }

  // Decorators own what they wrap (and may replace it while walking): only the
  // outermost objects are used and destroyed here, paths first.
  std::set<const void*> owned;
  for (ZMB::IPath* path : paths)
    if (auto* lock = dynamic_cast<ZMB::DestlockPath*>(path)) owned.insert(lock->GetInner());
  for (ZMB::IPathfinder* pathfinder : pathfinders)
    if (auto* decorator = dynamic_cast<ZMB::IPathfinderDecorator*>(pathfinder)) owned.insert(decorator->GetInner());
  std::erase_if(paths, [&](ZMB::IPath* p) { return owned.count(p) != 0; });
  std::erase_if(pathfinders, [&](ZMB::IPathfinder* p) { return owned.count(p) != 0; });

  const QTK::Box area(QTK::Point(100, 100), QTK::Point(400, 300));
  if (whole) Exercise(paths, pathfinders, area);
  for (ZMB::IPath* path : paths) path->Destroy(1);
  for (ZMB::IPathfinder* pathfinder : pathfinders) pathfinder->Destroy(1);
  for (QTK::IPersistent* object : others) {
    if (auto* realm = dynamic_cast<ZMB::Realm*>(object))
      realm->Destroy(1);
    else
      delete object;
  }
  return 0;
}
