#include "zmb/pf/pfRegister.h"

#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/nav/pfGeometricPath.h"

namespace ZMB {

void RegisterPathfindingClasses() {
  QTK::IPersistFactory* factory = QTK::GetPersistFactory();
  factory->Register(AStarPathfinder::kClassId, []() -> QTK::IPersistent* { return new AStarPathfinder(); });
  factory->Register(CPath::kClassId, []() -> QTK::IPersistent* { return new CPath(); });
  factory->Register(GeometricPathfinder::kClassId, []() -> QTK::IPersistent* { return new GeometricPathfinder(); });
  factory->Register(GeometricPath::kClassId, []() -> QTK::IPersistent* { return new GeometricPath(); });
}

}  // namespace ZMB
