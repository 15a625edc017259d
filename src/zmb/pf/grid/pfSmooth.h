// Pulls the staircase of cells an axis-aligned grid search finds into a few
// corners: from the end of the route it looks as far back toward the start as
// a straight line stays on cells no more expensive than the one it stands on.
#pragma once
#include <vector>

#include "zmb/pf/grid/pfGrid.h"

namespace ZMB {

struct PathfindSettings;

namespace PathGrid {

// The cells of the straight walk from a to b, one per step along the longer
// axis (ties: y), a first and b last.
void WalkLine(const PathCell& a, const PathCell& b, std::vector<PathCell>& out);
// The cell reached after the given number of steps of that walk.
PathCell WalkSteps(const PathCell& a, const PathCell& b, QTK::i32 steps);

// Rewrites the chain (end of the route first, start last) in place and shrinks
// it; its first and last cells stay. The settings' cost table, current class
// and terrain must be filled; every cell must lie inside the grid.
void SmoothChain(std::vector<PathCell>& chain, const PathfindSettings& settings);

}  // namespace PathGrid
}  // namespace ZMB
