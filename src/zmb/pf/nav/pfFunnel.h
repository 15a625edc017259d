// String pulling through a corridor of mesh polygons: every polygon is
// unfolded into one common plane, a funnel pulls the line taut there, and each
// point is folded back onto the polygon it lies on. Where the straight
// unfolded line crosses a portal the crossing becomes a point of its own, so
// the folded line bends where the surface bends. Process-wide portal tables:
// one pull at a time.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// The unfolded left and right ends of the portals met by the current pull.
extern std::map<std::int32_t, pfVertex> g_NavPortalLeft;
extern std::map<std::int32_t, pfVertex> g_NavPortalRight;

// The points of the shortest line from start to goal through the corridor
// (start polygon first), in walking order: the start projected onto the first
// polygon first, the goal projected onto the last one last. Empty for an empty
// corridor.
void pfPullString(const pfVertex& start, const pfVertex& goal, pfPolygonList& corridor, std::vector<pfVertex>& points);
// False when i is past the last polygon; else the unfolded ends of portal i
// (the goal's point twice for the last polygon), left and right as seen from
// the apex.
bool pfNextPortal(int i, pfPolygonList& corridor, const pfVertex& apex, const pfVertex& goal,
                  const std::vector<QTK::Matrix4F>& unfold, pfVertex& left, pfVertex& right);
// Appends the folded-back crossings of the segment from p1 to p2 with the
// recorded portals first to limit - 1.
void pfEmitCrossings(int first, int limit, const pfVertex& p1, const pfVertex& p2, std::vector<pfVertex>& points,
                     const std::vector<QTK::Matrix4F>& fold);

}  // namespace ZMB
