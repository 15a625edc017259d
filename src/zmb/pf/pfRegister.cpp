#include "zmb/pf/pfRegister.h"

#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfGridPath.h"

namespace ZMB {

void RegisterPathfindingClasses() {
  QTK::IPersistFactory* factory = QTK::GetPersistFactory();
  factory->Register(AStarPathfinder::kClassId, []() -> QTK::IPersistent* { return new AStarPathfinder(); });
  factory->Register(CPath::kClassId, []() -> QTK::IPersistent* { return new CPath(); });
}

}  // namespace ZMB
