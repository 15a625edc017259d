// The pathfinding grid: the terrain's 50-unit pass cells, the conversion
// between world points and cells, the pass test of a pathfinding class and the
// search for the nearest passable cell.
#pragma once
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class Terrain;
struct PathfindSettings;

struct PathCell {
  QTK::i32 x = -1;
  QTK::i32 y = -1;
  constexpr PathCell() = default;
  constexpr PathCell(QTK::i32 px, QTK::i32 py) : x(px), y(py) {}
  bool operator==(const PathCell& o) const { return x == o.x && y == o.y; }
  bool IsValid() const { return !(x == -1 && y == -1); }
};

namespace PathGrid {

constexpr QTK::i32 kCellSize = 50;
constexpr PathCell kInvalidCell{-1, -1};

// (x / 50, y / 50) truncating toward zero; the invalid point gives the invalid cell.
PathCell WorldToCell(const QTK::Point& p);
// The cell's centre without height; the invalid cell gives the invalid point.
QTK::Point CellToWorld(const PathCell& cell);
bool IsInsideGrid(const Terrain& terrain, const PathCell& cell);
// Whether the pass value under the cell's centre lets the class through.
bool IsCellPassable(const Terrain& terrain, const PathCell& cell, QTK::i32 pfClass,
                    const PathfindSettings& settings);
// The start cell when it is inside the grid and passable, else the first
// passable cell of the rings around it; the invalid cell when there is none,
// for the invalid cell and for a class outside 0..6.
PathCell FindNearestPassableCell(const Terrain& terrain, const PathCell& cell, QTK::i32 pfClass,
                                 const PathfindSettings& settings);

}  // namespace PathGrid
}  // namespace ZMB
