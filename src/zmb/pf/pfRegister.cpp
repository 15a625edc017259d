/*
 * Gives the persistence factory a creator for each pathfinder and path class listed, keyed by
 * class id, so that an object can be made from its id alone.
 */
#include "zmb/pf/pfRegister.h"

#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfDestlock.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/grid/pfStraight.h"
#include "zmb/pf/nav/pfGeometricPath.h"
#include "zmb/pf/pfStats.h"

namespace ZMB {

// The creators capture nothing and use the default constructors, so a new object starts without
// its saved state: a StatsPathfinder has no inner pathfinder until its Persist reads one. A
// further persistent class in this list needs a kClassId and a default constructor.
void RegisterPathfindingClasses() {
  QTK::IPersistFactory* factory = QTK::GetPersistFactory();
  factory->Register(AStarPathfinder::kClassId, []() -> QTK::IPersistent* { return new AStarPathfinder(); });
  factory->Register(CPath::kClassId, []() -> QTK::IPersistent* { return new CPath(); });
  factory->Register(DestlockPF::kClassId, []() -> QTK::IPersistent* { return new DestlockPF(); });
  factory->Register(DestlockPath::kClassId, []() -> QTK::IPersistent* { return new DestlockPath(); });
  factory->Register(StatsPathfinder::kClassId, []() -> QTK::IPersistent* { return new StatsPathfinder(); });
  factory->Register(StraightLinePF::kClassId, []() -> QTK::IPersistent* { return new StraightLinePF(); });
  factory->Register(StraightLinePath::kClassId, []() -> QTK::IPersistent* { return new StraightLinePath(); });
  factory->Register(GeometricPathfinder::kClassId, []() -> QTK::IPersistent* { return new GeometricPathfinder(); });
  factory->Register(GeometricPath::kClassId, []() -> QTK::IPersistent* { return new GeometricPath(); });
}

}  // namespace ZMB
