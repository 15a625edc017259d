// The polygon search of the geometric pathfinder: A* over the neighbour tables
// of the navigation mesh from the polygon under the start point to the polygon
// under the goal point, costed by portal midpoints in plan view, with at most
// 10000 expansions. The search context is process-wide: one search at a time.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

inline constexpr std::int32_t kNavSearchBudget = 10000;

// The current search: its mesh, goal polygon and end points.
struct pfSearchContext {
  pfNavMesh* mesh = nullptr;
  std::int32_t goalId = -1;
  pfVertex start;
  pfVertex goal;
};
extern pfSearchContext g_NavSearch;

// The open list: a binary heap of nodes by f = m_Cost + m_Heuristic (a 32-bit
// unsigned sum), the smallest on top. A node pushed with its parent's f stays
// below it; a pop moves the hole to a leaf by the smaller child (the right one
// on a tie) and fills it with the last node.
class pfSearchHeap {
 public:
  bool Empty() const { return m_nodes.empty(); }
  void Clear() { m_nodes.clear(); }
  void Push(pfSearchNode* node);
  pfSearchNode* Pop();
  // Restores the order above the node after its cost fell (linear search).
  void Raise(pfSearchNode* node);
  const std::vector<pfSearchNode*>& Nodes() const { return m_nodes; }

 private:
  void SiftUp(std::size_t i);
  std::vector<pfSearchNode*> m_nodes;
};

// The estimate of a polygon: its centre's plan distance to the goal point,
// truncated.
std::uint32_t pfSearchHeuristic(const pfPolygon& polygon);
// The A* run over g_NavSearch from the start polygon's node; found tells
// whether the node returned is the goal's. Pops beyond the budget fail.
pfSearchNode* pfAStarSearch(pfSearchHeap& open, bool& found, std::int32_t startId);
// The number of pops of the last search (for tests).
std::int32_t GetLastSearchPops();

}  // namespace ZMB
