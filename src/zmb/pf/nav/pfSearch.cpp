/*
 * Finds the chain of polygons between two points by running A* from polygon to polygon through
 * shared edges. FindCorridor locates the end polygons, fills g_NavSearch, runs pfAStarSearch and
 * follows the parent links back from the goal. The search reads its goal, start and mesh from that
 * global, so the context must be filled and the nodes cleared before the run. A node's m_Heuristic
 * doubles as its open or closed state.
 */
#include "zmb/pf/nav/pfSearch.h"

#include <algorithm>
#include <cmath>

#include "qtk/sys/math/crPoint.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

pfSearchContext g_NavSearch;

namespace {

// Marks a node whose neighbours have been expanded. A cheaper route may still reach it; it then
// gets a fresh heuristic and goes back into the heap.
constexpr std::uint32_t kClosed = 0xFFFFFFFFu;

// Counts the goal's own pop and the pop that breaks the budget. A FindCorridor call that fails
// before the search leaves the former count.
std::int32_t g_lastPops = 0;

std::uint32_t F(const pfSearchNode* node) { return node->m_Cost + node->m_Heuristic; }

// The plan distance in single precision.
float PlanDistance(const pfVertex& a, const pfVertex& b) { return std::sqrt(pfDistance2XY(a, b)); }

std::uint32_t Truncate(float v) { return static_cast<std::uint32_t>(QTK::SaturatingTrunc(v)); }

pfPolygon& PolygonOf(pfNavMesh& mesh, const pfSearchNode& node) {
  // Tile (2, 3) is list 2 * 16 + 3 = 35.
  return mesh.m_Tiles[node.m_TileX * 16 + node.m_TileY][node.m_Index];
}

void Place(pfSearchNode& node, std::int32_t id, const pfPolygonRef& ref) {
  node.m_Id = id;
  node.m_TileX = ref.m_TileX;
  node.m_TileY = ref.m_TileY;
  node.m_Index = ref.m_Index;
}

// Where the search enters the current polygon: the portal towards its parent,
// taken from whichever side records the shared edge; the start point for the
// start node.
pfVertex EntryPoint(pfNavMesh& mesh, pfSearchNode& current) {
  if (!current.m_Parent) return g_NavSearch.start;
  pfVertex entry;
  if (PolygonOf(mesh, current).GetPortalMidpoint(current.m_Parent->m_Id, entry)) return entry;
  if (PolygonOf(mesh, *current.m_Parent).GetPortalMidpoint(current.m_Id, entry)) return entry;
  return g_NavSearch.start;
}

}  // namespace

// An entry in the neighbour table decides the result, even when its edge is out of range; the
// links are scanned only without one. The edge may be written although the result is false.
bool pfPolygon::FindPortalEdge(std::int32_t neighbour, int& edge) const {
  const auto it = m_Neighbours.find(neighbour);
  if (it != m_Neighbours.end()) {
    edge = it->second;
    return edge >= 0 && static_cast<std::size_t>(edge) < m_Vertices.size();
  }
  for (const auto& [e, ids] : m_Links) {
    if (std::find(ids.begin(), ids.end(), neighbour) == ids.end()) continue;
    edge = e;
    return e >= 0 && static_cast<std::size_t>(e) < m_Vertices.size();
  }
  return false;
}

bool pfPolygon::GetPortalMidpoint(std::int32_t neighbour, pfVertex& midpoint) const {
  int edge = 0;
  if (!FindPortalEdge(neighbour, edge)) return false;
  const pfVertex& a = g_NavVertices[m_Vertices[edge]];
  const pfVertex& b = GetNextVertex(edge, g_NavVertices);
  midpoint = {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f};
  return true;
}

// The heap and the parent links keep pointers to these nodes, so their addresses must hold for the
// whole search.
pfSearchNode& pfNavMesh::GetSearchNode(std::int32_t id) { return m_SearchNodes[id]; }

void pfSearchHeap::SiftUp(std::size_t i) {
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (F(m_nodes[parent]) <= F(m_nodes[i])) break;
    std::swap(m_nodes[parent], m_nodes[i]);
    i = parent;
  }
}

void pfSearchHeap::Push(pfSearchNode* node) {
  m_nodes.push_back(node);
  SiftUp(m_nodes.size() - 1);
}

pfSearchNode* pfSearchHeap::Pop() {
  pfSearchNode* top = m_nodes.front();
  pfSearchNode* last = m_nodes.back();
  m_nodes.pop_back();
  if (m_nodes.empty()) return top;
  const std::size_t n = m_nodes.size();
  std::size_t hole = 0;
  for (;;) {
    const std::size_t left = 2 * hole + 1, right = left + 1;
    if (left >= n) break;
    const std::size_t child = right < n && F(m_nodes[right]) <= F(m_nodes[left]) ? right : left;
    m_nodes[hole] = m_nodes[child];
    hole = child;
  }
  m_nodes[hole] = last;
  // The last node comes from another branch and may be smaller than its new parent, so it has to
  // rise again.
  SiftUp(hole);
  return top;
}

void pfSearchHeap::Raise(pfSearchNode* node) {
  const auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
  if (it != m_nodes.end()) SiftUp(static_cast<std::size_t>(it - m_nodes.begin()));
}

std::uint32_t pfSearchHeuristic(const pfPolygon& polygon) { return Truncate(PlanDistance(polygon.m_Centre, g_NavSearch.goal)); }

pfSearchNode* pfAStarSearch(pfSearchHeap& open, bool& found, std::int32_t startId) {
  pfNavMesh& mesh = *g_NavSearch.mesh;
  found = false;
  g_lastPops = 0;
  std::int32_t budget = kNavSearchBudget;
  open.Clear();
  pfSearchNode& start = mesh.GetSearchNode(startId);
  Place(start, startId, mesh.m_PolygonIndex[startId]);
  start.m_Cost = 0;
  start.m_Parent = nullptr;
  start.m_Heuristic = pfSearchHeuristic(PolygonOf(mesh, start));
  open.Push(&start);
  while (!open.Empty()) {
    pfSearchNode* current = open.Pop();
    ++g_lastPops;
    // 10000 pops are processed; the next one returns with found still false, even if it is the
    // goal.
    if (budget-- == 0) return current;
    if (current->m_Id == g_NavSearch.goalId) {
      found = true;
      return current;
    }
    const pfVertex entry = EntryPoint(mesh, *current);
    const pfPolygon& polygon = PolygonOf(mesh, *current);
    for (const auto& [neighbour, edge] : polygon.m_Neighbours) {
      if (neighbour < 0 || static_cast<std::size_t>(neighbour) >= mesh.m_PolygonIndex.size()) continue;
      const pfPolygonRef& ref = mesh.m_PolygonIndex[neighbour];
      pfVertex portal;
      if (!polygon.GetPortalMidpoint(neighbour, portal)) continue;
      float step = PlanDistance(entry, portal);
      // The goal polygon also pays the leg from its portal to the goal point itself.
      if (neighbour == g_NavSearch.goalId) step += PlanDistance(portal, g_NavSearch.goal);
      // Each step is truncated by itself, so a step of 12.9 adds 12.
      const std::uint32_t newCost = Truncate(step) + current->m_Cost;
      pfSearchNode& node = mesh.GetSearchNode(neighbour);
      // On equal cost the earlier route stays. An unreached node passes only if its cleared cost
      // is greater than newCost.
      if (node.m_Cost <= newCost) continue;
      // A heuristic that is neither 0 nor kClosed belongs to a node still in the heap, which only
      // needs to move up.
      if (node.m_Heuristic != 0 && node.m_Heuristic != kClosed) {
        node.m_Cost = newCost;
        node.m_Parent = current;
        open.Raise(&node);
        continue;
      }
      Place(node, neighbour, ref);
      node.m_Cost = newCost;
      node.m_Parent = current;
      node.m_Heuristic = pfSearchHeuristic(PolygonOf(mesh, node));
      open.Push(&node);
    }
    current->m_Heuristic = kClosed;
  }
  return nullptr;
}

std::int32_t GetLastSearchPops() { return g_lastPops; }

bool pfNavMesh::FindCorridor(const pfVertex& start, const pfVertex& goal, pfPolygonList& corridor) {
  corridor.clear();
  RebuildGlobalNeighbourhoodInformation(*this);
  const pfPolygon* from = FindContainingPolygon(*this, start.x, start.y, start.z);
  if (!from) return false;
  const pfPolygon* to = FindContainingPolygon(*this, goal.x, goal.y, goal.z);
  if (!to) return false;
  ClearSearchNodes();
  g_NavSearch.goal = goal;
  g_NavSearch.start = start;
  g_NavSearch.goalId = to->m_Id;
  g_NavSearch.mesh = this;
  pfSearchHeap open;
  bool found = false;
  const pfSearchNode* node = pfAStarSearch(open, found, from->m_Id);
  if (!found) return false;
  // The parent links run from goal to start, hence the reversal. With both points in one polygon
  // the corridor holds just that polygon.
  for (; node; node = node->m_Parent) corridor.push_back(PolygonOf(*this, *node));
  std::reverse(corridor.begin(), corridor.end());
  return true;
}

}  // namespace ZMB
