/*
 * Lets a unit reserve the spot where it will stop, by wrapping another pathfinder and the paths it
 * makes. DestlockPF forwards a search and wraps the result in a DestlockPath, whose first Advance
 * looks for a free point along the route, cuts the inner route to it and puts a marker object
 * there. Later checks for a free spot meet that marker through DLEnumer. Each wrapper destroys
 * what it wraps, and claim and release calls accompany the hand-overs of inner objects. Replan
 * drops marker and inner path, searches again and moves the new inner path into the same wrapper.
 */
#include "zmb/pf/grid/pfDestlock.h"

#include <algorithm>
#include <set>

#include "qtk/sys/log/crDebug.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/pf/grid/pfSettings.h"

namespace ZMB {

namespace {

constexpr QTK::i32 kLockSample = 50;

Realm* CurrentRealm() { return g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr; }

// The markers held by paths: a path destroys its marker, so a damaged save must
// not give one marker to two paths, nor make a realm a marker.
std::set<const GameObject*>& HeldMarkers() {
  static std::set<const GameObject*> held;
  return held;
}

// Whether the point passes the class by the current realm's settings.
bool PassableNow(const QTK::Point& p, QTK::i32 pfClass) {
  Realm* realm = CurrentRealm();
  const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  if (!terrain || !terrain->IsAllocated()) return false;
  return terrain->IsPassable(p, pfClass);
}

// The ring search of the nearest passable cell with another test of a cell.
template <class Qualifies>
PathCell RingSearch(const Terrain& terrain, const PathCell& s, Qualifies qualifies) {
  if (!s.IsValid()) return PathGrid::kInvalidCell;
  if (PathGrid::IsInsideGrid(terrain, s) && qualifies(s)) return s;
  const QTK::i32 limit = std::max(terrain.passX, terrain.passY);
  // The do loop below always tests one ring, so tiny grids must leave before it.
  if (limit <= 2) return PathGrid::kInvalidCell;
  auto test = [&](QTK::i32 x, QTK::i32 y) {
    const PathCell c(x, y);
    return PathGrid::IsInsideGrid(terrain, c) && qualifies(c);
  };
  QTK::i32 k = 1;
  do {
    // Ring k is walked as four runs of 2k cells, each leaving its far corner to the next run, so
    // no cell is tested twice: k = 1 tests offsets (-1,-1), (0,-1), (1,-1), (1,0), (1,1), (0,1),
    // (-1,1), (-1,0). The first hit wins.
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(s.x - k + i, s.y - k)) return PathCell(s.x - k + i, s.y - k);
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(s.x + k, s.y - k + i)) return PathCell(s.x + k, s.y - k + i);
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(s.x + k - i, s.y + k)) return PathCell(s.x + k - i, s.y + k);
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(s.x - k, s.y + k - i)) return PathCell(s.x - k, s.y + k - i);
    // Rings stop at about half the longer side: a limit of 10 tries k = 1 to 4.
    ++k;
  } while (2 * k < limit);
  return PathGrid::kInvalidCell;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free spots.

DLEnumer::DLEnumer(GameObject* asking) : m_asking(asking) {
  if (!asking) return;
  // The asker's own marker must not count, or a unit would be blocked by the spot it reserved
  // itself.
  if (auto* path = dynamic_cast<IPath*>(asking->GetPath())) m_askingMarker = path->GetDestlockObject();
}

// Answers 1 for objects that do not matter and 2 at the first blocker, after which nothing here
// sets m_free back.
int DLEnumer::Visit(GameObject* object) {
  if ((object->GetFlags() & gofDeleted) || object == m_asking || (m_askingMarker && object == m_askingMarker))
    return 1;
  m_free = false;
  return 2;
}

bool IsDestlockFree(IMap* map, const QTK::Point& point, QTK::i32 radius) {
  DLEnumer enumer;
  // Without a map nothing is visited and the enumerator's initial answer stands.
  if (map) map->EnumCircle(point, radius, enumer);
  return enumer.IsFree();
}

bool IsDestlockFreeForObject(GameObject* object, const QTK::Point& point) {
  Realm* realm = CurrentRealm();
  if (!object || !realm) return false;
  DLEnumer enumer(object);
  if (IMap* map = realm->GetMainMap()) map->EnumCircle(point, object->GetRadius(), enumer);
  return enumer.IsFree();
}

namespace PathGrid {

PathCell FindNearestDestlockableCell(const PathCell& cell, Realm* realm, QTK::i32 radius, bool checkPassability) {
  const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  if (!terrain || !terrain->IsAllocated()) return kInvalidCell;
  IMap* map = realm->GetMainMap();
  return RingSearch(*terrain, cell, [&](const PathCell& c) {
    const QTK::Point centre = CellToWorld(c);
    // Passability is asked first, so a blocked cell costs no circle enumeration.
    return (!checkPassability || PassableNow(centre, 0)) && IsDestlockFree(map, centre, radius);
  });
}

PathCell FindNearestDestlockableCellForObject(const PathCell& cell, GameObject* object, bool checkPassability,
                                              QTK::i32 pfClass) {
  Realm* realm = CurrentRealm();
  const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  if (!terrain || !terrain->IsAllocated()) return kInvalidCell;
  return RingSearch(*terrain, cell, [&](const PathCell& c) {
    const QTK::Point centre = CellToWorld(c);
    return (!checkPassability || PassableNow(centre, pfClass)) && IsDestlockFreeForObject(object, centre);
  });
}

}  // namespace PathGrid

// ---------------------------------------------------------------------------
// The decorator pathfinder.

DestlockPF* DestlockPF::Create(IPathfinder* inner) {
  // A refused claim returns null before anything is wrapped, so inner stays with the caller;
  // otherwise the new object destroys it in its destructor.
  if (!inner || !ClaimInnerPathfinder(nullptr, inner)) return nullptr;
  return new DestlockPF(inner);
}

DestlockPF::~DestlockPF() {
  ReleaseInnerPathfinder(this);
  if (!m_inner) return;
  // The claim is given up while the pointer is still valid, and only then is the inner pathfinder
  // destroyed.
  ReleaseInnerPathfinder(m_inner);
  m_inner->Destroy(1);
  m_inner = nullptr;
}

void DestlockPF::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~DestlockPF();
}

void DestlockPF::Persist(QTK::IPersistStream* stream) {
  stream->Section("DestlockPF");
  // Read into a local and installed only after the claim succeeds, so a throw leaves m_inner as it
  // was.
  IPathfinder* inner = m_inner;
  PersistLinkRef(stream, inner);
  if (stream->IsWriting()) return;
  if (!ClaimInnerPathfinder(this, inner)) QTK_THROW(QTK::Persist::ExInvalidValue("destination-lock inner pathfinder"));
  if (m_inner) ReleaseInnerPathfinder(m_inner);
  m_inner = inner;
}

IPath* DestlockPF::FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd,
                            QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  if (!m_inner) return nullptr;
  IPath* inner = m_inner->FindPath(from, destBegin, destEnd, step, stepTime, radius, pfClass);
  if (!inner) return nullptr;
  return new DestlockPath(this, inner, pfClass);
}

IPath* DestlockPF::FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                              QTK::i32 radius, QTK::i32 pfClass) {
  return FindPath(from, &dest, &dest + 1, step, stepTime, radius, pfClass);
}

void DestlockPF::InvalidateArea(const QTK::Box& changed) {
  if (m_inner) m_inner->InvalidateArea(changed);
}

Realm* DestlockPF::GetRealm() { return m_inner ? m_inner->GetRealm() : nullptr; }

// ---------------------------------------------------------------------------
// The decorator path.

DestlockPath::DestlockPath(DestlockPF* owner, IPath* inner, QTK::i32 pfClass)
    : m_owner(owner), m_inner(inner), m_pfClass(pfClass) {
  ClaimInnerPath(this, inner);
}

DestlockPath::~DestlockPath() {
  ReleaseInnerPath(this);
  Release();
}

void DestlockPath::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~DestlockPath();
}

void DestlockPath::Persist(QTK::IPersistStream* stream) {
  stream->Section("DestlockPath");
  PersistLinkRef(stream, m_owner);
  IPath* inner = m_inner;
  PersistLinkRef(stream, inner);
  if (!stream->IsWriting()) {
    if (!ClaimInnerPath(this, inner)) QTK_THROW(QTK::Persist::ExInvalidValue("destination-lock inner path"));
    if (m_inner) ReleaseInnerPath(m_inner);
    m_inner = inner;
  }
  GameObject* marker = m_marker;
  PersistLinkRef(stream, marker);
  // An unchanged marker is skipped: it is already in the held set and would be refused as a
  // duplicate.
  if (!stream->IsWriting() && marker != m_marker) {
    if (marker && (HeldMarkers().count(marker) || dynamic_cast<Realm*>(marker)))
      QTK_THROW(QTK::Persist::ExInvalidValue("destination-lock marker"));
    if (m_marker) HeldMarkers().erase(m_marker);
    m_marker = marker;
    if (m_marker) HeldMarkers().insert(m_marker);
  }
  stream->Bool(&m_lockFailed);
  stream->Int32(&m_pfClass);
}

// Each pointer is cleared after use, so calling this again, as the destructor does after a Replan
// that found nothing, has no further effect.
void DestlockPath::Release() {
  if (m_inner) {
    ReleaseInnerPath(m_inner);
    m_inner->Destroy(1);
    m_inner = nullptr;
  }
  // While the realm is torn down its map destroys the marker with the rest.
  // Without a current realm (a failed restore frees what it read) the marker
  // is in no map the object could leave: it belongs to the map that read it.
  Realm* realm = CurrentRealm();
  if (m_marker) {
    HeldMarkers().erase(m_marker);
    if (realm && !realm->IsShuttingDown()) m_marker->Destroy(1);
  }
  m_marker = nullptr;
}

void DestlockPath::PlaceMarker(const QTK::Point& at) {
  if (!m_marker) {
    m_marker = GameObject::Create(g_sidDestlock);
    if (!m_marker) {
      // The path still finishes; the data lacks the marker class.
      static bool logged = false;
      if (!logged) {
        logged = true;
        QTK_LOG(QTK::g_dcDebug, "Can't create a \"%s\" object: destinations are not locked", g_sidDestlock.c_str());
      }
      return;
    }
    HeldMarkers().insert(m_marker);
  }
  if (m_marker->GetMap()) m_marker->ClearEnumFlags(efVisible);
  m_marker->SetPosInstant(at);
}

// Advance calls this with a live inner path that has not started. Spots are tried from the
// destination back towards the start, because route[0] is the destination and the last point is
// the start.
void DestlockPath::Lock() {
  Realm* realm = m_owner ? m_owner->GetRealm() : nullptr;
  IMap* map = realm ? realm->GetMainMap() : nullptr;
  QTK::i32 step = 0, stepTime = 0, radius = 0, pfClass = 0;
  m_inner->GetParams(step, stepTime, radius, pfClass);
  PathRoute route;
  bool partial = false;
  m_inner->GetRoute(route, partial);
  if (route.empty()) return;
  QTK::Point lockPoint = route[0];
  // A single-point route leaves nowhere to fall back to, so its point is taken without a test.
  if (route.size() == 1 || IsDestlockFree(map, route[0], radius)) {
    m_lockFailed = false;
    PlaceMarker(lockPoint);
    return;
  }
  m_lockFailed = true;
  for (size_t i = 0; i + 1 < route.size() && m_lockFailed; ++i) {
    QTK::Point p = route[i];
    QTK::Point d(route[i + 1].x - p.x, route[i + 1].y - p.y);
    const QTK::i32 len = static_cast<QTK::i32>(QTK::Sqrt64(d.Len2D2()));
    // A leg of 230 units is sampled at 0, 50, 100 and 150 from route[i]; one of 30 only at
    // route[i] itself, as the next leg begins where this one ends.
    const QTK::i32 samples = std::max(1, len / kLockSample);
    d.SetLen(kLockSample);
    for (QTK::i32 k = 0; k < samples; ++k) {
      if (PassableNow(p, m_pfClass) && IsDestlockFree(map, p, radius)) {
        m_lockFailed = false;
        lockPoint = p;
        // The spot replaces the leg's first point and everything nearer the destination is
        // dropped, so the route now ends at the marker.
        route[i] = p;
        route.erase(route.begin(), route.begin() + static_cast<long>(i));
        break;
      }
      p.x += d.x;
      p.y += d.y;
    }
  }
  if (m_lockFailed) {
    // Only the last point, the start, remains, and the marker goes there; m_lockFailed later turns
    // a finished status into kPathDestLocked.
    route.erase(route.begin(), route.end() - 1);
    lockPoint = route[0];
  }
  m_inner->SetRoute(route, !m_lockFailed);
  PlaceMarker(lockPoint);
}

QTK::i32 DestlockPath::Advance(QTK::Point& outPos, QTK::i32& outTime) {
  // Replan comes first because it may leave no inner path, and a new unstarted one must be locked
  // before it moves.
  if (m_inner && m_inner->NeedsReplan()) Replan();
  if (!m_inner) return kPathFailed;
  if (m_inner->GetStatus() == kPathNotStarted) Lock();
  const QTK::i32 status = m_inner->Advance(outPos, outTime);
  return status == kPathFinished && m_lockFailed ? kPathDestLocked : status;
}

void DestlockPath::Replan() {
  if (!m_inner) {
    Release();
    return;
  }
  const QTK::Point position = m_inner->GetPosition();
  QTK::i32 step = 0, stepTime = 0, radius = 0, pfClass = 0;
  m_inner->GetParams(step, stepTime, radius, pfClass);
  const QTK::Point* begin = nullptr;
  const QTK::Point* end = nullptr;
  m_inner->GetDestinations(begin, end);
  // The range may point into the inner path, which Release destroys, so the points are copied
  // first, as are position and parameters.
  const std::vector<QTK::Point> destinations(begin, end);
  // Gives up the marker too; if a new path is found, Lock places another.
  Release();
  IPath* found = m_owner ? m_owner->FindPath(position, destinations.data(), destinations.data() + destinations.size(),
                                             step, stepTime, radius, pfClass)
                         : nullptr;
  if (auto* fresh = dynamic_cast<DestlockPath*>(found)) {
    // The inner path moves from the temporary wrapper to this one: its claim is released and
    // retaken, and the wrapper's pointer cleared, or destroying the wrapper below would destroy
    // the path as well.
    ReleaseInnerPath(fresh->m_inner);
    m_inner = fresh->m_inner;
    ClaimInnerPath(this, m_inner);
    fresh->m_inner = nullptr;
  }
  if (found) found->Destroy(1);
}

void DestlockPath::TruncateToLength(QTK::i32 length) {
  if (!m_inner || m_inner->GetStatus() != kPathNotStarted) return;
  PathRoute route;
  bool partial = false;
  m_inner->GetRoute(route, partial);
  if (route.size() > 1) {
    QTK::i64 left = length;
    // Walks from the start, the last point, towards the destination. With legs of 100 and 80 and a
    // length of 150, the first leg leaves 50, and the second is cut to 50 units. A length beyond
    // the whole route changes no point.
    for (size_t k = route.size() - 1; k >= 1; --k) {
      QTK::Point seg = route[k - 1] - route[k];
      const QTK::i32 len = seg.Len();
      if (left > len) {
        left -= len;
        continue;
      }
      seg.SetLen(static_cast<QTK::i32>(left));
      route[k - 1] = route[k] + seg;
      route.erase(route.begin(), route.begin() + static_cast<long>(k - 1));
      break;
    }
  }
  m_inner->SetRoute(route, false);
}

// ---------------------------------------------------------------------------
// Forwarded questions.

QTK::Point DestlockPath::GetPosition() { return m_inner ? m_inner->GetPosition() : QTK::Point(0, 0, 0); }
QTK::Point DestlockPath::GetTarget() { return m_inner ? m_inner->GetTarget() : QTK::Point(0, 0, 0); }
bool DestlockPath::IsPartial() { return m_inner && m_inner->IsPartial(); }
QTK::Point DestlockPath::GetEndPoint() { return m_inner ? m_inner->GetEndPoint() : QTK::Point(0, 0, 0); }

// Without an inner path the outputs stay untouched, so callers must initialise them as Replan
// does.
void DestlockPath::GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) {
  if (m_inner) m_inner->GetDestinations(begin, end);
}

QTK::i32 DestlockPath::GetStatus() {
  if (!m_inner) return kPathFailed;
  const QTK::i32 status = m_inner->GetStatus();
  // Same translation as in Advance, so both report a failed lock alike.
  return status == kPathFinished && m_lockFailed ? kPathDestLocked : status;
}

void DestlockPath::GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) {
  if (m_inner) m_inner->GetParams(step, stepTime, radius, pfClass);
}

bool DestlockPath::IntersectsBox(const QTK::Box& box) { return m_inner && m_inner->IntersectsBox(box); }
void DestlockPath::RequestReplan() {
  if (m_inner) m_inner->RequestReplan();
}
bool DestlockPath::NeedsReplan() { return m_inner && m_inner->NeedsReplan(); }
QTK::Point DestlockPath::GetPoint(QTK::i32 index) {
  return m_inner ? m_inner->GetPoint(index) : QTK::Point::Invalid();
}
QTK::i32 DestlockPath::GetPointCount() { return m_inner ? m_inner->GetPointCount() : 0; }

}  // namespace ZMB
