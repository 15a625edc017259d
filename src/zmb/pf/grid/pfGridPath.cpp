#include "zmb/pf/grid/pfGridPath.h"

#include "zmb/pf/grid/pfAStar.h"

namespace ZMB {

namespace {

QTK::Point Flat(const QTK::Point& p) { return QTK::Point(p.x, p.y, QTK::kNoHeight); }

}  // namespace

CPath::CPath() = default;

CPath::CPath(IPathfinder* owner, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
             QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass, PathRoute route, bool partial)
    : RoutePath(destBegin, destEnd, step, stepTime, radius, pfClass, std::move(route), partial), m_owner(owner) {}

CPath::~CPath() {
  ReleaseInnerPath(this);
  if (auto* astar = dynamic_cast<AStarPathfinder*>(m_owner)) astar->ForgetPath(this);
}

void CPath::Persist(QTK::IPersistStream* stream) {
  stream->Section("CPath");
  // Read, the owner is kept only once the whole record has been read: a path
  // cut short must not reach a pathfinder that may go before it.
  IPathfinder* owner = m_owner;
  PersistLinkRef(stream, owner);
  PersistRoute(stream);
  if (stream->IsWriting()) return;
  m_owner = owner;
  if (auto* astar = dynamic_cast<AStarPathfinder*>(m_owner)) astar->AdoptPath(this);
}

QTK::i32 CPath::AdvanceStep(QTK::Point& outPos, QTK::i32& outTime) {
  bool arrived = false;
  const QTK::i32 moved = StepToward(m_position, m_target, m_step, arrived);
  if (arrived) m_legTime = m_stepTime;
  outPos = Flat(m_position);
  outTime = StepTime(m_legTime, moved, m_step);
  return kPathInProgress;
}

QTK::Point CPath::GetPosition() { return Flat(m_position); }

}  // namespace ZMB
