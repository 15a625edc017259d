/*
 * Converts between world points and pass cells, and searches for a cell a pathfinding class can
 * enter. The pass test samples the terrain at a cell's centre, and the search applies it to the
 * given cell, then to square rings growing around it, stopping at the first hit.
 */
#include "zmb/pf/grid/pfGrid.h"

#include <algorithm>

#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfSettings.h"

namespace ZMB {
namespace PathGrid {

namespace {
bool IsInvalidPoint(const QTK::Point& p) { return p.x == -1 && p.y == -1 && p.z == -1; }
}  // namespace

// Truncation widens cell 0: x = -30 gives 0 just as x = 30 does, while x = 130 gives 2, whose
// centre is 125.
PathCell WorldToCell(const QTK::Point& p) {
  if (IsInvalidPoint(p)) return kInvalidCell;
  return PathCell(p.x / kCellSize, p.y / kCellSize);
}

QTK::Point CellToWorld(const PathCell& cell) {
  if (!cell.IsValid()) return QTK::Point(-1, -1, -1);
  return QTK::Point(cell.x * kCellSize + kCellSize / 2, cell.y * kCellSize + kCellSize / 2);
}

bool IsInsideGrid(const Terrain& terrain, const PathCell& cell) {
  return cell.x >= 0 && cell.y >= 0 && cell.x < terrain.passX && cell.y < terrain.passY;
}

// Has no bounds check of its own, so the search below calls IsInsideGrid first.
bool IsCellPassable(const Terrain& terrain, const PathCell& cell, QTK::i32 pfClass,
                    const PathfindSettings& settings) {
  return settings.PassesValue(terrain.GetPassAt(CellToWorld(cell)), pfClass);
}

PathCell FindNearestPassableCell(const Terrain& terrain, const PathCell& cell, QTK::i32 pfClass,
                                 const PathfindSettings& settings) {
  if (!cell.IsValid() || !PathfindSettings::IsValidClass(pfClass)) return kInvalidCell;
  if (IsInsideGrid(terrain, cell) && IsCellPassable(terrain, cell, pfClass, settings)) return cell;
  const QTK::i32 limit = std::max(terrain.passX, terrain.passY);
  // The loop runs ring 1 before it tests its bound, so tiny grids must leave here. With a limit of
  // 10 it covers rings 1 to 4, since 2 * 5 is not below 10.
  if (limit <= 2) return kInvalidCell;
  auto test = [&](QTK::i32 x, QTK::i32 y) {
    const PathCell c(x, y);
    return IsInsideGrid(terrain, c) && IsCellPassable(terrain, c, pfClass, settings);
  };
  const QTK::i32 x0 = cell.x;
  const QTK::i32 y0 = cell.y;
  QTK::i32 k = 1;
  do {
    // Top edge left to right, right edge downwards, bottom edge right to left,
    // left edge upwards; each edge 2k cells, starting at a corner.
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(x0 - k + i, y0 - k)) return PathCell(x0 - k + i, y0 - k);
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(x0 + k, y0 - k + i)) return PathCell(x0 + k, y0 - k + i);
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(x0 + k - i, y0 + k)) return PathCell(x0 + k - i, y0 + k);
    for (QTK::i32 i = 0; i < 2 * k; ++i)
      if (test(x0 - k, y0 + k - i)) return PathCell(x0 - k, y0 + k - i);
    ++k;
  } while (2 * k < limit);
  return kInvalidCell;
}

}  // namespace PathGrid
}  // namespace ZMB
