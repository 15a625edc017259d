/*
 * Cuts polygons out of the navigation mesh's base tiles. CutTilePolygons drives the work tile by
 * tile; in subtract mode SubtractPolygon classifies each pair and then drops the subject, keeps
 * it, joins subject and hole into a keyhole outline, or traces new outlines with ClipPolygons. New
 * outlines go through DecomposeConvex, which clips ears and leaves out the diagonals that
 * convexity does not need. The ear ring and the clip report are process-wide scratch state,
 * overwritten by the next decomposition or clip, so only one may run at a time.
 */
#include "zmb/pf/nav/pfSubtract.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

// Scratch state of the decomposition, refilled for each outline; the tables
// grow with the outline.
struct EarNode {
  pfVertex p;  // x, y of the outline position; z 0
  // The pool id. Two ring positions may share it, as the bridge ends of a keyhole do, so links and
  // diagonals use positions instead.
  std::int32_t id = 0;
  std::int32_t prev = 0, next = 0;
  // True while the segment from prev to next is a diagonal inside the ring, so that this vertex
  // can be cut off.
  bool ear = false;
};

struct EarScratch {
  std::vector<EarNode> nodes;  // indexed by outline position
  // A position still in the ring; every walk over the ring starts here and takes count steps.
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::vector<pfEarDiagonal> diagonals;
};

EarScratch g_ear;
pfClipReport g_clipReport;

// Tells whether the direction from a to b points into the ring at a, which must run
// counter-clockwise. At a convex corner b has to lie strictly between the two edges; at a reflex
// corner it must not lie in the outer wedge. In the square (0,0), (1,0), (1,1), (0,1) the
// direction from (0,0) to (1,1) passes, while one along an edge fails.
bool InCone(std::int32_t a, std::int32_t b) {
  const std::vector<EarNode>& n = g_ear.nodes;
  const pfVertex& pa = n[a].p;
  const pfVertex& pb = n[b].p;
  const pfVertex& a0 = n[n[a].prev].p;
  const pfVertex& a1 = n[n[a].next].p;
  if (pfLeftOrOn(a0, pa, a1)) return pfStrictlyLeft(pa, pb, a0) && pfStrictlyLeft(pb, pa, a1);
  return !(pfLeftOrOn(pa, pb, a1) && pfLeftOrOn(pb, pa, a0));
}

// No ring edge touches a-b, leaving out the edges at a vertex with the id of a
// or b (so both copies of a keyhole's bridge vertex count as that vertex).
bool Free(std::int32_t a, std::int32_t b) {
  const std::vector<EarNode>& n = g_ear.nodes;
  const std::int32_t ida = n[a].id, idb = n[b].id;
  std::int32_t c = g_ear.first;
  for (std::int32_t k = 0; k < g_ear.count; ++k, c = n[c].next) {
    const std::int32_t c1 = n[c].next;
    if (n[c].id == ida || n[c].id == idb || n[c1].id == ida || n[c1].id == idb) continue;
    if (pfSegmentsTouch(n[a].p, n[b].p, n[c].p, n[c1].p)) return false;
  }
  return true;
}

// The two cone tests take constant time and run first; Free walks the whole ring.
bool IsDiagonal(std::int32_t a, std::int32_t b) { return InCone(a, b) && InCone(b, a) && Free(a, b); }

}  // namespace

// Flattens the outline to plan view and links its positions into a ring. With four vertices,
// position 0 gets prev 3 and next 1.
void LoadEarRing(const pfPolygon& outline) {
  const std::int32_t n = static_cast<std::int32_t>(outline.m_Vertices.size());
  g_ear.nodes.resize(n);
  for (std::int32_t k = 0; k < n; ++k) {
    EarNode& node = g_ear.nodes[k];
    const pfVertex& v = g_NavVertices[outline.m_Vertices[k]];
    node.p = {v.x, v.y, 0.0f};
    node.id = static_cast<std::int32_t>(outline.m_Vertices[k]);
    node.prev = (k + n - 1) % n;
    node.next = (k + 1) % n;
    node.ear = false;
  }
  g_ear.first = 0;
  g_ear.count = n;
  g_ear.diagonals.clear();
}

// Cuts one ear at a time until a triangle is left, recording the diagonal that closes each cut. A
// ring of 6 gives 3 diagonals. If no ear is found the loop ends early, and the uncut rest later
// comes out as one piece.
void ClipEars() {
  std::vector<EarNode>& n = g_ear.nodes;
  if (g_ear.count < 3) return;
  std::int32_t v = g_ear.first;
  for (std::int32_t k = 0; k < g_ear.count; ++k, v = n[v].next) n[v].ear = IsDiagonal(n[v].prev, n[v].next);
  while (g_ear.count >= 4) {
    std::int32_t e2 = g_ear.first;
    bool found = false;
    for (std::int32_t k = 0; k < g_ear.count; ++k, e2 = n[e2].next)
      if (n[e2].ear) {
        found = true;
        break;
      }
    if (!found) return;
    const std::int32_t e1 = n[e2].prev, e3 = n[e2].next;
    const std::int32_t e0 = n[e1].prev, e4 = n[e3].next;
    // The two flags tell whether the ring is convex at each end of the diagonal while the ear is
    // still attached. MergeDiagonals drops a diagonal only when both are true.
    g_ear.diagonals.push_back({true, e1, pfLeftOrOn(n[e0].p, n[e1].p, n[e2].p), e3, pfLeftOrOn(n[e2].p, n[e3].p, n[e4].p)});
    // Cutting e2 changes the ring neighbours of e1 and e3 only, so the other ear flags stay as
    // they are.
    n[e1].ear = IsDiagonal(e0, e3);
    n[e3].ear = IsDiagonal(e1, e4);
    n[e1].next = e3;
    n[e3].prev = e1;
    // The start must not stay on a vertex that has left the ring, or later walks would begin
    // outside it.
    if (g_ear.first == e2) g_ear.first = e3;
    --g_ear.count;
  }
}

// Turns the kept diagonals into pieces appended to out. With 6 positions and the diagonals 0-4 and
// 2-4 the pieces are 0 4 5, then 0 1 2 4, then 2 3 4. Without a kept diagonal the whole outline is
// one piece. The outline must not be empty.
void MergeDiagonals(const pfPolygon& outline, pfPolygonList& out) {
  const std::int32_t n = static_cast<std::int32_t>(outline.m_Vertices.size());
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (pfEarDiagonal& d : g_ear.diagonals) {
    if (d.fromConvex && d.toConvex) {
      d.used = false;
      continue;
    }
    pairs.emplace_back(std::min(d.from, d.to), std::max(d.from, d.to));
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& l, const auto& r) {
    return l.first < r.first || (l.first == r.first && l.second > r.second);
  });
  // The kept diagonals are nested or disjoint intervals of outline positions;
  // sorted by lo ascending and hi descending they run in preorder. The pieces
  // are the faces between an interval and the intervals directly inside it:
  // first that of the whole outline, then that of each diagonal in order. A
  // face lists its positions ascending, jumping over the inner intervals.
  std::map<std::int32_t, std::vector<std::int32_t>> his;
  // Filling in sorted order keeps each list descending, so the first interval that fits in the
  // walk below is the largest.
  for (const auto& [lo, hi] : pairs) his[lo].push_back(hi);
  auto face = [&](std::int32_t a, std::int32_t b) {
    pfPolygon piece;
    for (std::int32_t k = a;;) {
      piece.m_Vertices.push_back(outline.m_Vertices[k]);
      if (k >= b) break;
      std::int32_t next = k + 1;
      const auto list = his.find(k);
      if (list != his.end())
        for (std::int32_t hi : list->second)
          if (hi <= b && !(k == a && hi == b)) {
            next = hi;  // the largest inner interval starting here
            break;
          }
      k = next;
    }
    piece.m_Type = outline.m_Type;
    // Ids continue from what out already holds: with 3 polygons in it the next piece gets id 3.
    piece.m_Id = static_cast<std::int32_t>(out.size());
    out.push_back(std::move(piece));
  };
  face(0, n - 1);
  for (const auto& [lo, hi] : pairs) face(lo, hi);
}

// The order is fixed: loading resets the diagonals that clipping fills and merging reads.
void DecomposeConvex(const pfPolygon& outline, pfPolygonList& out) {
  LoadEarRing(outline);
  ClipEars();
  MergeDiagonals(outline, out);
}

// Refers to the scratch state, so the contents last until the next LoadEarRing. Diagonals that
// were merged away have used set to false.
const std::vector<pfEarDiagonal>& GetEarDiagonals() { return g_ear.diagonals; }

const pfClipReport& GetLastClipReport() { return g_clipReport; }

namespace {

// The values index the rows and columns of the table in SetFlags, so their order matters.
enum EdgeStatus { kOn, kInside, kOutside };

const char* FlagName(std::int32_t flag) {
  static const char* const names[] = {"undef", "exit", "enter", "exit-enter", "enter-exit"};
  return flag >= 0 && flag <= 4 ? names[flag] : "undef";
}

const pfVertex& At(const std::vector<pfClipVertex>& list, std::size_t k) { return g_NavVertices[list[k].id]; }

// The cosine of the turn at the vertex after edge i, times 3, at least 0.1.
float OnEdgeTolerance(const pfPolygon& p, std::size_t i) {
  const std::size_t n = p.m_Vertices.size();
  const pfVertex& a = g_NavVertices[p.m_Vertices[i]];
  const pfVertex& b = g_NavVertices[p.m_Vertices[(i + 1) % n]];
  const pfVertex& c = g_NavVertices[p.m_Vertices[(i + 2) % n]];
  // A straight continuation has cosine 1 and gives 3, a turn of 60 degrees gives 1.5, and a right
  // angle or sharper gives 0.1.
  return std::max(0.1f, 3.0f * QTK::Dot3(QTK::Normalize3(b - a), QTK::Normalize3(c - b)));
}

// Step 2 of the clipper, one direction: vertex `at` (index ka) of polygon A
// lying on edge j of polygon B (from kb0 to kb1) joins B's list.
void VertexOnEdge(std::vector<pfClipVertex>& listA, std::vector<pfClipVertex>& listB, std::size_t ka,
                  std::size_t kb0, std::size_t kb1, std::int32_t edgeB, float tolerance) {
  const pfVertex& p = At(listA, ka);
  const pfVertex& e0 = At(listB, kb0);
  const pfVertex& e1 = At(listB, kb1);
  if (!pfNearLine(e0, e1, p, tolerance) || !pfWithinSpan(e0, e1, p, 0.01f)) return;
  // A match with the start of the edge is left to the edge that ends at that vertex.
  if (listA[ka].id == listB[kb0].id) return;
  listA[ka].onOther = true;
  // Both polygons have this corner, so the two existing records become twins and no new one is
  // added.
  if (listA[ka].id == listB[kb1].id) {
    listB[kb1].onOther = true;
    listA[ka].twin = static_cast<std::int32_t>(kb1);
    listB[kb1].twin = static_cast<std::int32_t>(ka);
    return;
  }
  const float d1 = pfDistance(p, e0), d2 = pfDistance(e1, p);
  pfClipVertex record;
  record.id = listA[ka].id;
  record.onOther = true;
  record.edge = edgeB;
  // The fraction along the edge: 30 units from e0 and 10 from e1 give 0.75.
  record.alpha = d1 / (d1 + d2);
  record.twin = static_cast<std::int32_t>(ka);
  // Taken before the push, the size is the index the new record will get.
  listA[ka].twin = static_cast<std::int32_t>(listB.size());
  listB.push_back(record);
}

// Sorts a list by edge, then alpha, and renumbers the twins of the other list.
void SortClipList(std::vector<pfClipVertex>& list, std::vector<pfClipVertex>& other) {
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    return list[l].edge < list[r].edge || (list[l].edge == list[r].edge && list[l].alpha < list[r].alpha);
  });
  std::vector<std::int32_t> newIndex(list.size());
  std::vector<pfClipVertex> sorted(list.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted[k] = list[order[k]];
    newIndex[order[k]] = static_cast<std::int32_t>(k);
  }
  list = std::move(sorted);
  for (pfClipVertex& r : other)
    if (r.twin >= 0) r.twin = newIndex[r.twin];
}

// Tells how the stretch from record k to its neighbour lies to the other polygon. If their twins
// are adjacent in the other list, the two outlines share the stretch and it is kOn. Otherwise its
// midpoint decides, and wantOutside swaps the sense, so that kInside means a part to keep.
EdgeStatus Status(const std::vector<pfClipVertex>& list, std::size_t k, std::size_t neighbour, std::size_t otherSize,
                  const pfPolygon& q, bool wantOutside) {
  const pfClipVertex& r = list[k];
  const pfClipVertex& nb = list[neighbour];
  const std::int32_t m = static_cast<std::int32_t>(otherSize);
  // Adjacency wraps round: in a list of 6, twins 0 and 5 are neighbours.
  if (nb.onOther && (nb.twin == (r.twin + 1) % m || nb.twin == (r.twin - 1 + m) % m)) return kOn;
  const pfVertex mid = (At(list, k) + At(list, neighbour)) * 0.5f;
  const bool in = pfPointInConvexPolygon(q, g_NavVertices, mid);
  return in != wantOutside ? kInside : kOutside;
}

void SetFlags(std::vector<pfClipVertex>& list, std::size_t otherSize, const pfPolygon& q, bool wantOutside) {
  // Row is the stretch before the record, column the one after. Outside then inside gives 2
  // (enter), inside then outside gives 1 (exit), inside on both sides gives 3, outside on both
  // sides gives 4, and a shared stretch on both sides gives 0.
  static const std::int32_t table[3][3] = {{0, 2, 1}, {1, 3, 1}, {2, 2, 4}};
  const std::size_t n = list.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (!list[k].onOther) continue;
    const EdgeStatus before = Status(list, k, (k + n - 1) % n, otherSize, q, wantOutside);
    const EdgeStatus after = Status(list, k, (k + 1) % n, otherSize, q, wantOutside);
    list[k].flag = table[before][after];
  }
  // Needs its own pass after the flags, because Status reads onOther of the neighbouring records.
  for (pfClipVertex& r : list)
    if (r.flag == 0) r.onOther = false;
  std::int32_t remembered = -1;
  // Two successive contacts that both enter or both exit become partners, the earlier one marked
  // with partnerFirst. Enters at records 4 and 7 are paired this way when no contact lies between
  // them.
  auto examine = [&](std::int32_t k) {
    pfClipVertex& r = list[k];
    if ((r.flag == 1 || r.flag == 2) && remembered >= 0 && list[remembered].flag == r.flag) {
      list[remembered].partner = k;
      list[remembered].partnerFirst = true;
      r.partner = remembered;
      r.partnerFirst = false;
    }
  };
  std::int32_t firstOnOther = -1;
  for (std::size_t k = 0; k < n; ++k) {
    if (!list[k].onOther) continue;
    if (firstOnOther < 0) firstOnOther = static_cast<std::int32_t>(k);
    examine(static_cast<std::int32_t>(k));
    remembered = static_cast<std::int32_t>(k);
  }
  // A pair may span the end of the list, its last record first.
  if (remembered >= 0 && remembered != firstOnOther) examine(firstOnOther);
}

// The format has to take index, id, x, y, distance and flag name in this order.
void Trace(const char* format, const std::vector<pfClipVertex>& list) {
  const std::size_t n = list.size();
  for (std::size_t k = 0; k < n; ++k) {
    const pfVertex& v = At(list, k);
    const std::string line = QTK::FormatString(format, static_cast<int>(k), list[k].id, double(v.x), double(v.y),
                                               double(pfDistance(v, At(list, (k + 1) % n))), FlagName(list[k].flag));
    QTK::Debug::Print(&QTK::g_dcDebug, "%s", line.c_str());
  }
}

bool StartsWith(const pfPolygon& p, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return p.m_Vertices.size() >= 3 && p.m_Vertices[0] == a && p.m_Vertices[1] == b && p.m_Vertices[2] == c;
}

// Gives the processor away for a moment at the clipper's anomalies.
void Yield() { std::this_thread::yield(); }

}  // namespace

// Turns a walk into an outline, or refuses it when it encloses nothing.
bool AcceptClipOutline(const std::vector<std::uint32_t>& walk, const pfPolygon& subject, pfPolygon& outline) {
  const std::size_t n = walk.size();
  if (n < 3) return false;
  bool spike = true;
  // A walk that goes out and returns by the same vertices reads the same in both directions from
  // its start: 5 6 7 6 is such a spike.
  for (std::size_t c = 1; c <= n / 2 && spike; ++c) spike = walk[c] == walk[n - c];
  if (spike) return false;
  outline.m_Type = subject.m_Type;
  outline.m_Vertices = walk;
  // Gives the outline a positive area, the orientation InCone relies on.
  if (!(pfPolygonArea2(outline) > 0.0f)) std::reverse(outline.m_Vertices.begin(), outline.m_Vertices.end());
  return true;
}

// Appends the convex pieces of subject minus clipper to out. Both rings become record lists,
// contacts are entered in both as twins, each contact is flagged, and walks that switch lists at
// the contacts trace the new outlines. If either polygon has fewer than 3 vertices, nothing is
// added and the report stays empty.
void ClipPolygons(const pfPolygon& subject, const pfPolygon& clipper, pfPolygonList& out) {
  pfClipReport& report = g_clipReport;
  report = pfClipReport{};
  std::vector<pfClipVertex> sl, cl;
  const std::size_t ns = subject.m_Vertices.size(), nc = clipper.m_Vertices.size();
  if (ns < 3 || nc < 3) return;
  for (std::size_t k = 0; k < ns; ++k) {
    pfClipVertex r;
    r.id = static_cast<std::int32_t>(subject.m_Vertices[k]);
    r.edge = static_cast<std::int32_t>(k);
    sl.push_back(r);
  }
  for (std::size_t k = 0; k < nc; ++k) {
    pfClipVertex r;
    r.id = static_cast<std::int32_t>(clipper.m_Vertices[k]);
    r.edge = static_cast<std::int32_t>(k);
    cl.push_back(r);
  }

  // Crossings, and vertices on the other polygon's edges.
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t i1 = (i + 1) % ns;
    const float ts = OnEdgeTolerance(subject, i);
    for (std::size_t j = 0; j < nc; ++j) {
      const std::size_t j1 = (j + 1) % nc;
      // Corners can be read by their ring index only until the lists are sorted; up to then they
      // fill the first ns and nc slots and new records go behind them.
      const pfVertex si = At(sl, i), si1 = At(sl, i1), cj = At(cl, j), cj1 = At(cl, j1);
      float alpha, beta;
      if (pfSegmentsCrossWithMargin(si, si1, cj1, cj, alpha, beta)) {
        pfClipVertex r;
        r.id = pfVertexPool::FindOrAdd(si + (si1 - si) * alpha);
        r.onOther = true;
        r.alpha = alpha;
        r.edge = static_cast<std::int32_t>(i);
        // Both twins are taken before either push. With 4 subject and 5 clipper records, the
        // subject's record gets twin 5 and the clipper's gets twin 4.
        r.twin = static_cast<std::int32_t>(cl.size());
        pfClipVertex c = r;
        c.alpha = beta;
        c.edge = static_cast<std::int32_t>(j);
        c.twin = static_cast<std::int32_t>(sl.size());
        sl.push_back(r);
        cl.push_back(c);
        continue;
      }
      // Testing the end vertex of each edge is enough, as every corner ends exactly one edge of
      // its ring. The tolerance comes from the turn at the corner tested.
      VertexOnEdge(sl, cl, i1, j, j1, static_cast<std::int32_t>(j), ts);
      VertexOnEdge(cl, sl, j1, i, i1, static_cast<std::int32_t>(i), OnEdgeTolerance(clipper, j));
    }
  }

  // Both lists must be in ring order with matching twins before flags are set, since Status looks
  // at neighbours and their twins.
  SortClipList(sl, cl);
  SortClipList(cl, sl);
  // The result is bounded by the clipper's parts inside the subject and the subject's parts
  // outside the clipper, hence the opposite last arguments.
  SetFlags(cl, sl.size(), subject, false);
  SetFlags(sl, cl.size(), clipper, true);
  report.subject = sl;
  report.clipper = cl;

  const bool trace = StartsWith(subject, 402, 397, 12) && StartsWith(clipper, 398, 397, 440);
  if (trace && QTK::g_dcDebug.enabled) {
    Trace("subject vertex %d, id %d (%f, %f), distance from next %f, flag %s", sl);
    Trace("clipper vertex %d, id %d (%f, %f), distance from next %f, flag %s", cl);
  }

  // Updates a contact in both lists, so that its two records stay in step.
  auto resolve = [&](std::vector<pfClipVertex>& list, std::vector<pfClipVertex>& other, std::size_t k, bool forwards) {
    pfClipVertex& r = list[k];
    r.flag = pfResolveCrossingFlag(r.flag, forwards);
    if (r.twin >= 0) other[r.twin].flag = pfResolveCrossingFlag(other[r.twin].flag, forwards);
  };
  const float subjectArea = pfPolygonArea(subject);
  // Every walk resolves its start, so the walks end; the bound is a safeguard.
  for (std::size_t walks = 0; walks < 4 * (sl.size() + cl.size()); ++walks) {
    std::int32_t start = -1;
    for (std::size_t k = 0; k < sl.size() && start < 0; ++k) {
      const pfClipVertex& r = sl[k];
      if (!r.onOther || r.flag == 0 || (r.partner >= 0 && sl[r.partner].flag == 0)) continue;
      // Of two paired enters the walk starts at the later one, of two paired exits at the earlier,
      // so that it leads away from the partner. For enters at 4 and 7 that is 7, left forwards.
      const bool self = r.partner < 0 || r.flag == 3 || r.flag == 4 || (r.flag == 2 && !r.partnerFirst) ||
                        (r.flag == 1 && r.partnerFirst);
      start = self ? static_cast<std::int32_t>(k) : r.partner;
    }
    if (start < 0) break;

    const std::int32_t startId = sl[start].id;
    std::vector<std::uint32_t> walk = {static_cast<std::uint32_t>(startId)};
    std::set<std::int32_t> taken = {startId};
    bool onSubject = true, forwards = true, closed = false;
    std::size_t cur = static_cast<std::size_t>(start);
    for (std::size_t steps = 0; !closed; ++steps) {
      std::vector<pfClipVertex>& list = onSubject ? sl : cl;
      std::vector<pfClipVertex>& other = onSubject ? cl : sl;
      const std::size_t n = list.size();
      if (trace) Yield();
      if (steps > 2 * (sl.size() + cl.size())) {  // a walk that never closes
        Yield();
        closed = true;
        break;
      }
      // Read before resolve overwrites it, because the direction of the next run depends on the
      // old value.
      const std::int32_t flag = list[cur].flag;
      if (flag == 1 || flag == 2) {
        resolve(list, other, cur, forwards);
        const std::int32_t partner = list[cur].partner;
        // An enter is followed along the list, an exit against it.
        forwards = flag == 2;
        std::size_t k = cur;
        bool stopped = false;
        for (std::size_t step = 0; step < n; ++step) {
          k = forwards ? (k + 1) % n : (k + n - 1) % n;
          if (list[k].id == startId) {
            closed = true;
            break;
          }
          if (!taken.insert(list[k].id).second) Yield();  // a vertex visited again
          walk.push_back(static_cast<std::uint32_t>(list[k].id));
          // The run ends at the next contact, but passes over the partner of the one it left.
          if (list[k].onOther && static_cast<std::int32_t>(k) != partner) {
            stopped = true;
            break;
          }
        }
        // A full round without a contact or the start id cannot go on, so the walk ends here.
        if (!closed && !stopped) {
          Yield();
          closed = true;
        }
        cur = k;
      } else if (flag == 3 || flag == 4) {
        // No vertex is added: the point is already the last of the walk, and only the list
        // changes. A walk that starts on such a record closes at once, as its own id is in taken.
        resolve(list, other, cur, forwards);
        if (taken.count(list[cur].id)) closed = true;
      } else {
        closed = true;
      }
      if (closed) break;
      if (list[cur].onOther && list[cur].twin >= 0) {
        // The same contact seen from the other outline, where the next run starts.
        cur = static_cast<std::size_t>(list[cur].twin);
        onSubject = !onSubject;
      } else {
        Yield();  // the step ended off the other outline
      }
    }

    // Refused walks are reported too; only the accepted ones become outlines.
    report.walks.push_back(walk);
    pfPolygon outline;
    if (AcceptClipOutline(walk, subject, outline))
      report.outlines.push_back(std::move(outline));
    else if (walk.size() == 2)
      Yield();  // a walk of two ids
  }

  // The areas only decide whether to yield; they leave the pieces in out as they are.
  float total = 0.0f;
  for (const pfPolygon& outline : report.outlines) {
    const std::size_t before = out.size();
    DecomposeConvex(outline, out);
    for (std::size_t k = before; k < out.size(); ++k) {
      const float area = pfPolygonArea(out[k]);
      if (area > subjectArea + 100.0f) Yield();
      total += area;
    }
  }
  if (total > subjectArea + 100.0f) Yield();
}

// Returns 0 for no overlap, 1 for outlines that meet, 2 for a clipper wholly inside the subject
// without contact, and 3 for a subject covered by the clipper. Both polygons must be convex for
// the point tests.
int ClassifyOverlap(pfPolygon& subject, pfPolygon& clipper) {
  if (!pfBoxesOverlap2D(subject.GetBounds(g_NavVertices), clipper.GetBounds(g_NavVertices))) return 0;
  const std::size_t ns = subject.m_Vertices.size(), nc = clipper.m_Vertices.size();
  std::vector<bool> inA(nc, false), inB(ns, false);
  for (std::size_t j = 0; j < nc; ++j)
    inA[j] = pfPointInConvexPolygon(subject, g_NavVertices, g_NavVertices[clipper.m_Vertices[j]]);
  for (std::size_t i = 0; i < ns; ++i)
    inB[i] = pfPointInConvexPolygon(clipper, g_NavVertices, g_NavVertices[subject.m_Vertices[i]]);
  auto onEdge = [](const pfVertex& p, const pfVertex& e0, const pfVertex& e1) {
    return pfNearLine(e0, e1, p, 3.0f) && pfWithinSpan(e0, e1, p, 0.01f);
  };
  bool contact = false;
  for (std::size_t i = 0; i < ns; ++i) {
    const pfVertex& s0 = g_NavVertices[subject.m_Vertices[i]];
    const pfVertex& s1 = g_NavVertices[subject.m_Vertices[(i + 1) % ns]];
    for (std::size_t j = 0; j < nc; ++j) {
      const pfVertex& c0 = g_NavVertices[clipper.m_Vertices[j]];
      const pfVertex& c1 = g_NavVertices[clipper.m_Vertices[(j + 1) % nc]];
      pfVertex point;
      if (pfIntersectSegments(s0, s1, c0, c1, point)) {
        contact = true;
        continue;
      }
      // A vertex on the other outline counts as inside it and also as contact, so a hole that
      // touches the subject's edge is clipped as case 1 instead of bridged as case 2.
      if (onEdge(c0, s0, s1)) inA[j] = contact = true;
      if (onEdge(c1, s0, s1)) inA[(j + 1) % nc] = contact = true;
      if (onEdge(s0, c0, c1)) inB[i] = contact = true;
      if (onEdge(s1, c0, c1)) inB[(i + 1) % ns] = contact = true;
    }
  }
  const auto all = [](const std::vector<bool>& v) { return std::all_of(v.begin(), v.end(), [](bool b) { return b; }); };
  const auto none = [](const std::vector<bool>& v) { return std::none_of(v.begin(), v.end(), [](bool b) { return b; }); };
  // Tested first, so that two identical polygons count as covered.
  if (all(inB)) return 3;
  if (all(inA) && none(inB) && !contact) return 2;
  return contact ? 1 : 0;
}

// Joins subject and hole into one ring by a bridge walked in both directions; the hole runs
// backwards. With 4 subject vertices, a = 1, 3 clipper vertices and b = 0 the ring is s1 s2 s3 s0
// s1 c0 c2 c1 c0. Both bridge ends appear twice, which Free allows for by comparing ids.
void BuildKeyhole(const pfPolygon& subject, const pfPolygon& clipper, pfPolygon& outline) {
  const std::vector<std::uint32_t>& s = subject.m_Vertices;
  const std::vector<std::uint32_t>& c = clipper.m_Vertices;
  const int a = pfLeftmostVertex(subject), b = pfLeftmostVertex(clipper);
  outline.m_Type = subject.m_Type;
  outline.m_Vertices.clear();
  for (std::size_t k = a; k < s.size(); ++k) outline.m_Vertices.push_back(s[k]);
  for (int k = 0; k <= a; ++k) outline.m_Vertices.push_back(s[k]);
  for (int k = b; k >= 0; --k) outline.m_Vertices.push_back(c[k]);
  for (int k = static_cast<int>(c.size()) - 1; k >= b; --k) outline.m_Vertices.push_back(c[k]);
}

// Appends what is left of the subject to out, which is nothing when the clipper covers it. An
// untouched subject loses its neighbours and links, in the caller's object as well.
void SubtractPolygon(pfPolygon& subject, pfPolygon& clipper, pfPolygonList& out) {
  switch (ClassifyOverlap(subject, clipper)) {
    case 3:
      return;
    case 0:
      subject.m_Neighbours.clear();
      subject.m_Links.clear();
      out.push_back(subject);
      return;
    case 2: {
      pfPolygon keyhole;
      BuildKeyhole(subject, clipper, keyhole);
      DecomposeConvex(keyhole, out);
      return;
    }
    default:
      ClipPolygons(subject, clipper, out);
  }
}

void SplitPolygonByBox(const pfBox& box, pfPolygon& polygon, pfPolygonList& out) {
  polygon.m_Neighbours.clear();
  polygon.m_Links.clear();
  if (!pfBoxesOverlap2D(polygon.GetBounds(g_NavVertices), box)) {
    out.push_back(polygon);
    return;
  }
  // Works on a copy, so the caller's box keeps its size for the next polygon. A box from 100 to
  // 200 clips at 80 and 220, while the overlap test above uses the box as given.
  pfBox grown = box;
  grown.minX -= 20.0f;
  grown.minY -= 20.0f;
  grown.maxX += 20.0f;
  grown.maxY += 20.0f;
  pfPolygonList pieces;
  ClipPolygonsToBox(pieces, grown, {polygon}, false);
  for (pfPolygon& piece : pieces) out.push_back(std::move(piece));
}

// Applies the cuts one after another, each working on the tiles as the previous cut left them.
// With subtract false each polygon goes through CutByConvexPrism instead.
void CutTilePolygons(pfNavMesh& mesh, pfPolygonList& cutPolygons, bool subtract) {
  if (cutPolygons.empty()) return;
  // One box round all the cuts, computed once and used for every split.
  const pfBox unionBox = subtract ? pfBoundsOfPolygons(cutPolygons) : pfBox{};
  const std::size_t tiles = std::min<std::size_t>(kNavTileCount, g_NavTerrainTiles.size());
  for (pfPolygon& cut : cutPolygons) {
    for (std::size_t t = 0; t < tiles; ++t) {
      if (!pfBoxesOverlap2D(cut.GetBounds(g_NavVertices), g_NavTerrainTiles[t].GetBounds(g_NavVertices))) continue;
      pfPolygonList next;
      for (pfPolygon& polygon : mesh.m_BaseTiles[t]) {
        if (!subtract) {
          CutByConvexPrism(polygon, cut, next);
          continue;
        }
        pfPolygonList split;
        SplitPolygonByBox(unionBox, polygon, split);
        for (pfPolygon& piece : split) SubtractPolygon(piece, cut, next);
      }
      // Cleared only after every polygon of the tile has been read into next.
      mesh.m_BaseTiles[t].clear();
      MergeConvexPolygons(next, mesh.m_BaseTiles[t]);
    }
  }
  // Set even if no tile overlapped a cut; an empty cut list returns before this.
  g_NavNeighbourhoodDirty = true;
}

}  // namespace ZMB
