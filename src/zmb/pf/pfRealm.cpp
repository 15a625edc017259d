// The realm's pathfinders, built with the pathfinding library.
#include "zmb/map/mpRealm.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfDestlock.h"
#include "zmb/pf/grid/pfStraight.h"

namespace ZMB {

void Realm::CreatePathfinders() {
  if (m_straightPF) m_straightPF->Destroy(1);
  m_straightPF = nullptr;
  if (m_destlockPF) m_destlockPF->Destroy(1);
  m_destlockPF = nullptr;
  m_straightPF = StraightLinePF::Create(this);
  m_destlockPF = DestlockPF::Create(AStarPathfinder::Create(this));
}

}  // namespace ZMB
