/*
 * Searches the pass grid with 4-way A* and keeps track of the paths it hands out, so that a map
 * change can make them plan again. FindPath rebinds to the realm if its terrain changed, snaps
 * start and destinations to passable cells, then alternates PopOpen and Open until a destination
 * is reached or the depth is used up. It then follows the parent directions back, smooths the
 * chain and wraps the route in a CPath. Routes run from the destination at the front to the start
 * at the back. The search state lives in members, so one search must end before another begins.
 */
#include "zmb/pf/grid/pfAStar.h"

#include <algorithm>
#include <cstdlib>

#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/grid/pfSettings.h"
#include "zmb/pf/grid/pfSmooth.h"

namespace ZMB {

namespace {

// Nonzero, so the start counts as visited, and outside 1..8, so the walk back can tell where to
// stop; it still fits a nibble.
constexpr QTK::u8 kStartDirection = 9;
// The most cells a destination may lie from its nearest passable cell.
constexpr QTK::i32 kDestinationReach = 50;

// Parent offsets by nibble 1..8: the parent of a cell marked d is at the cell
// plus offset d.
constexpr QTK::i32 kParentDX[10] = {0, 0, 1, 1, 1, 0, -1, -1, -1, 0};
// Entries 0 (unvisited) and 9 (start) are padding. The neighbour at y - 1 is marked 5, and offset
// 5 is (0, 1), which leads back to the parent.
constexpr QTK::i32 kParentDY[10] = {0, -1, -1, 0, 1, 1, 1, 0, -1, 0};

bool InsideMap(const Terrain& terrain, const QTK::Point& p) {
  return p.x >= 0 && p.y >= 0 && p.x < terrain.mapWidth && p.y < terrain.mapHeight;
}

QTK::i32 Cheb(const PathCell& a, const PathCell& b) {
  return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool IsSinglePoint(const QTK::Box& box) { return box.min == box.max; }

}  // namespace

// ---------------------------------------------------------------------------
// Parent grid.

void AStarPathfinder::ParentGrid::Init(const Terrain* t) {
  terrain = t;
  data.clear();
  data.shrink_to_fit();
  stride = 0;
  if (!t) return;
  // Rounds up so that an odd width keeps its last cell: 5 cells need 3 bytes a row.
  stride = (t->passX + 1) / 2;
  data.assign(static_cast<size_t>(stride) * static_cast<size_t>(std::max(t->passY, 0)), 0);
  minX = 0;
  minY = 0;
  maxX = t->passX - 1;
  maxY = t->passY - 1;
  ClearDirty();
}

void AStarPathfinder::ParentGrid::ClearDirty() {
  if (!terrain) return;
  for (QTK::i32 y = minY; y <= maxY; ++y) {
    QTK::u8* row = data.data() + static_cast<size_t>(y) * stride;
    // Whole bytes are cleared: x from 3 to 6 zeroes bytes 1 to 3, that is cells 2 to 7, and the
    // extra cells held nothing, being outside the rectangle.
    std::fill(row + minX / 2, row + maxX / 2 + 1, QTK::u8(0));
  }
  // An inverted rectangle means nothing touched; the first Mark pulls all four sides to its own
  // cell.
  minX = terrain->passX - 1;
  minY = terrain->passY - 1;
  maxX = 0;
  maxY = 0;
}

// The first mark wins: a visited cell refuses a second one, so the grid is also the search's
// closed set and no cell gets a new parent.
bool AStarPathfinder::ParentGrid::Mark(const PathCell& c, QTK::u8 direction) {
  if (c.x < 0 || c.y < 0 || c.x >= terrain->passX || c.y >= terrain->passY) return false;
  if (terrain->GetPassCell(c.x, c.y) & mask) return false;
  QTK::u8& byte = data[static_cast<size_t>(c.y) * stride + c.x / 2];
  if (c.x & 1) {
    if (byte & 0x0F) return false;
    byte = static_cast<QTK::u8>(byte | direction);
  } else {
    if (byte & 0xF0) return false;
    // The nibble is known to be zero here, so OR stores the value: direction 5 becomes 0x50 for an
    // even x and 0x05 for an odd one.
    byte = static_cast<QTK::u8>(byte | (direction << 4));
  }
  minX = std::min(minX, c.x);
  minY = std::min(minY, c.y);
  maxX = std::max(maxX, c.x);
  maxY = std::max(maxY, c.y);
  return true;
}

QTK::u8 AStarPathfinder::ParentGrid::Get(const PathCell& c) const {
  const QTK::u8 byte = data[static_cast<size_t>(c.y) * stride + c.x / 2];
  return (c.x & 1) ? static_cast<QTK::u8>(byte & 0x0F) : static_cast<QTK::u8>(byte >> 4);
}

// ---------------------------------------------------------------------------
// Life.

AStarPathfinder* AStarPathfinder::Create(Realm* realm) {
  auto* pathfinder = new AStarPathfinder();
  pathfinder->Bind(realm);
  return pathfinder;
}

AStarPathfinder::AStarPathfinder() = default;

AStarPathfinder::~AStarPathfinder() {
  ReleaseInnerPathfinder(this);
  // Paths can outlive the pathfinder, so each loses its pointer to it here. DropOwner must not
  // erase from the set, which the loop is still walking.
  for (CPath* path : m_livePaths) path->DropOwner();
  m_livePaths.clear();
}

void AStarPathfinder::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~AStarPathfinder();
}

void AStarPathfinder::Bind(Realm* realm) {
  m_realm = realm;
  m_terrain = realm ? realm->GetTerrain() : nullptr;
  m_settings = realm ? realm->GetPathfindSettings() : nullptr;
  // An unallocated terrain counts as none, and must be dropped before Init sizes the grid from it.
  if (m_terrain && !m_terrain->IsAllocated()) m_terrain = nullptr;
  m_parents.Init(m_terrain);
  // A cell opens at most once per search, so more entries than cells are never
  // needed; a negative size from the settings file reserves nothing.
  size_t reserve = 0;
  if (m_settings && m_terrain && m_settings->pqInitSize > 0) {
    const size_t cells = static_cast<size_t>(m_terrain->passX) * static_cast<size_t>(m_terrain->passY);
    reserve = std::min(static_cast<size_t>(m_settings->pqInitSize), cells);
  }
  m_open.clear();
  m_open.reserve(reserve);
}

void AStarPathfinder::Persist(QTK::IPersistStream* stream) {
  stream->Section("AStarPathfinder");
  PersistLinkRef(stream, m_realm);
  if (!stream->IsWriting()) Bind(m_realm);
  QTK::u32 count = static_cast<QTK::u32>(m_livePaths.size());
  stream->UInt32(&count);
  if (stream->IsWriting()) {
    for (CPath* path : m_livePaths) stream->ObjectRef(path);
    return;
  }
  // The list brings the paths into the stream; each path joins the live set
  // itself once it has read this pathfinder as its owner, so that only paths
  // that will leave the set again are ever in it.
  for (QTK::u32 i = 0; i < count; ++i) stream->ObjectRef(nullptr);
}

size_t AStarPathfinder::GetScratchBytes() const {
  return m_parents.data.capacity() + m_open.capacity() * sizeof(OpenEntry);
}

// ---------------------------------------------------------------------------
// Open list: a binary min-heap on f. Pop moves the hole down to a leaf through
// the smaller child (the right one on a tie) before the last entry moves up
// into it, which fixes the order in which entries of equal f leave.

void AStarPathfinder::PushOpen(const OpenEntry& entry) {
  m_open.push_back(entry);
  size_t i = m_open.size() - 1;
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!(m_open[parent].f > entry.f)) break;
    m_open[i] = m_open[parent];
    i = parent;
  }
  m_open[i] = entry;
}

AStarPathfinder::OpenEntry AStarPathfinder::PopOpen() {
  const OpenEntry top = m_open.front();
  const OpenEntry last = m_open.back();
  m_open.pop_back();
  const size_t n = m_open.size();
  if (n == 0) return top;
  size_t hole = 0;
  for (;;) {
    const size_t left = 2 * hole + 1;
    if (left >= n) break;
    const size_t right = left + 1;
    size_t child = left;
    // Taking f values 3, 5, 5, 9: 3 leaves, the tie sends the hole to index 2, and 9 drops in
    // there, giving 5, 5, 9.
    if (right < n && !(m_open[left].f < m_open[right].f)) child = right;
    m_open[hole] = m_open[child];
    hole = child;
  }
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(m_open[parent].f > last.f)) break;
    m_open[hole] = m_open[parent];
    hole = parent;
  }
  m_open[hole] = last;
  return top;
}

// Returns true when the search may end. f is g plus the Manhattan distance to m_goal: cell (3, 4)
// at g = 6 with goal (10, 2) has h = 9 and f = 15.
bool AStarPathfinder::Open(const PathCell& c, QTK::u8 direction, QTK::i32 g) {
  if (!m_parents.Mark(c, direction)) return false;
  const QTK::u32 h = static_cast<QTK::u32>(std::abs(c.x - m_goal.x)) + static_cast<QTK::u32>(std::abs(c.y - m_goal.y));
  PushOpen(OpenEntry{c.x, c.y, g, static_cast<QTK::u32>(g) + h});
  if (h < m_bestH) {
    m_best = c;
    m_bestH = h;
  }
  // With one destination cell the mean is that cell itself, so best and goal coincide once it is
  // opened. With several, the mean may be no destination: (0, 0) and (10, 0) give (5, 0), so the
  // map decides, and the reached cell replaces a best that lies nearer the mean.
  if (m_destinations.size() == 1) return m_best == m_goal;
  if (m_destinations.count(c) == 0) return false;
  m_best = c;
  return true;
}

// ---------------------------------------------------------------------------
// Search.

IPath* AStarPathfinder::MakePath(const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                                 QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass, PathRoute route,
                                 bool partial) {
  auto* path = new CPath(this, destBegin, destEnd, step, stepTime, radius, pfClass, std::move(route), partial);
  m_livePaths.insert(path);
  return path;
}

IPath* AStarPathfinder::FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step,
                                   QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  return FindPath(from, &dest, &dest + 1, step, stepTime, radius, pfClass);
}

void AStarPathfinder::Refresh() {
  Terrain* terrain = m_realm ? m_realm->GetTerrain() : nullptr;
  if (terrain && !terrain->IsAllocated()) terrain = nullptr;
  PathfindSettings* settings = m_realm ? m_realm->GetPathfindSettings() : nullptr;
  // Equal pointers are not enough: the terrain may have been resized in place, which shows in the
  // row stride or the byte count.
  const bool sameGrid = terrain == m_parents.terrain && (!terrain || (m_parents.stride == (terrain->passX + 1) / 2 &&
                                                                       m_parents.data.size() ==
                                                                           static_cast<size_t>(m_parents.stride) *
                                                                               static_cast<size_t>(terrain->passY)));
  if (terrain != m_terrain || settings != m_settings || !sameGrid) Bind(m_realm);
}

IPath* AStarPathfinder::FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd,
                                 QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  m_lastExpansions = 0;
  // The realm may have replaced its terrain or settings since the last search.
  Refresh();
  // A pathfinder read without a realm (or a realm without terrain) finds nothing.
  if (!m_terrain || !m_settings) return nullptr;
  const Terrain& terrain = *m_terrain;
  PathfindSettings& settings = *m_settings;
  settings.FillCostTable(pfClass);
  settings.terrain = m_terrain;
  if (!InsideMap(terrain, from) || destBegin == destEnd) return nullptr;

  const PathCell s0 = PathGrid::WorldToCell(from);
  const PathCell s = PathGrid::FindNearestPassableCell(terrain, s0, pfClass, settings);
  if (!s.IsValid()) return nullptr;

  m_destinations.clear();
  QTK::i64 sumX = 0;
  QTK::i64 sumY = 0;
  QTK::i64 n = 0;
  for (const QTK::Point* p = destBegin; p != destEnd; ++p) {
    if (!InsideMap(terrain, *p)) continue;
    const PathCell c0 = PathGrid::WorldToCell(*p);
    if (c0 == s0) {
      // The destination lies in the start's own cell: no search.
      PathRoute route;
      if (PointDiffers2D(*p, from)) route.push_back(*p);
      route.push_back(from);
      return MakePath(destBegin, destEnd, step, stepTime, radius, pfClass, std::move(route), false);
    }
    const PathCell c = PathGrid::FindNearestPassableCell(terrain, c0, pfClass, settings);
    if (!c.IsValid() || Cheb(c0, c) > kDestinationReach) continue;
    // Keyed by snapped cell, so of two destinations sharing one the later point is kept, while
    // both count in the mean.
    m_destinations[c] = *p;
    sumX += c.x;
    sumY += c.y;
    ++n;
  }
  if (m_destinations.empty()) return nullptr;
  // Integer mean of the cells: (2, 3) and (5, 8) give (3, 5).
  m_goal = PathCell(static_cast<QTK::i32>(sumX / n), static_cast<QTK::i32>(sumY / n));

  // Old marks must go before the start is opened, since they would count as visited.
  m_parents.ClearDirty();
  m_parents.mask = PathfindSettings::IsValidClass(pfClass) ? settings.classes[pfClass].mask : 0xFF;
  m_open.clear();
  m_best = s;
  m_bestH = 0xffffffffu;
  Open(s, kStartDirection, 0);

  bool found = false;
  // An unknown class gets depth 0, so the loop never runs, the best stays the start and the result
  // is null.
  const QTK::u32 depth = PathfindSettings::IsValidClass(pfClass)
                             ? static_cast<QTK::u32>(settings.classes[pfClass].depth)
                             : 0u;
  QTK::u32 i = 0;
  while (!m_open.empty() && i < depth) {
    const OpenEntry e = PopOpen();
    const QTK::i32 g = e.g + 1;
    // The order of the four neighbours and the short circuit matter: once one call returns true
    // the rest are not opened and m_best is not changed again.
    if (Open(PathCell(e.x, e.y - 1), 5, g) || Open(PathCell(e.x + 1, e.y), 7, g) ||
        Open(PathCell(e.x, e.y + 1), 1, g) || Open(PathCell(e.x - 1, e.y), 3, g)) {
      found = true;
      ++i;
      break;
    }
    ++i;
  }
  m_lastExpansions = i;
  if (!found && m_best == s) return nullptr;

  // Back from the best cell to the start along the parent directions.
  m_chain.clear();
  m_chain.reserve(2 * static_cast<size_t>(Cheb(s, m_best)));
  m_chain.push_back(m_best);
  for (;;) {
    // Each parent was marked before its child, so the walk reaches the start's mark.
    const QTK::u8 d = m_parents.Get(m_chain.back());
    if (d == kStartDirection) break;
    const PathCell& c = m_chain.back();
    m_chain.push_back(PathCell(c.x + kParentDX[d], c.y + kParentDY[d]));
  }
  PathGrid::SmoothChain(m_chain, settings);

  m_route.clear();
  m_route.reserve(m_chain.size() + 1);
  for (const PathCell& c : m_chain) m_route.push_back(PathGrid::CellToWorld(c));
  m_route.back() = from;
  if (found) {
    // The centre of the front cell gives way to the requested point when both share a cell; a
    // destination that was snapped elsewhere is added as one more point in front.
    const QTK::Point q = m_destinations[m_best];
    if (PathGrid::WorldToCell(q) == PathGrid::WorldToCell(m_route.front()))
      m_route.front() = q;
    else
      m_route.insert(m_route.begin(), q);
  }
  return MakePath(destBegin, destEnd, step, stepTime, radius, pfClass, m_route, !found);
}

void AStarPathfinder::InvalidateArea(const QTK::Box& changed) {
  if (IsSinglePoint(changed)) return;
  if (changed.min.x > changed.max.x || changed.min.y > changed.max.y) return;
  // Height is compared only when both corners carry one.
  if (changed.min.HasZ() && changed.max.HasZ() && changed.min.z > changed.max.z) return;
  for (CPath* path : m_livePaths)
    if (path->IntersectsBox(changed)) path->RequestReplan();
}

}  // namespace ZMB
