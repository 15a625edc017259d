// Reachability over the terrain's 50-unit pass cells: a one-bit grid over a
// rectangle of cells, the flood fill that marks every cell reachable from a
// point through edge neighbours, and the pull of a point back toward a start
// until it lands on a marked cell. Cells are world coordinates / 50, truncated
// toward zero. Everything here lives for one call; nothing is shared.
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class Terrain;

class BitGrid {
 public:
  // A cleared grid over the cells origin .. origin + size - 1 (x and y; the
  // third components are carried, not used). A size below 1 gives an empty
  // grid, in which every cell lies outside.
  BitGrid(const QTK::Point& origin, const QTK::Point& size, QTK::u8 outside);
  BitGrid(const BitGrid&) = delete;
  BitGrid& operator=(const BitGrid&) = delete;

  // Absolute cell coordinates. Set marks a cell inside the rectangle and
  // answers true, else false; Test answers the cell's bit, or the outside
  // value for a cell outside the rectangle.
  bool Set(QTK::i32 x, QTK::i32 y);
  QTK::u8 Test(QTK::i32 x, QTK::i32 y) const;

  const QTK::Point& GetOrigin() const { return m_origin; }
  const QTK::Point& GetSize() const { return m_size; }

 private:
  bool Inside(QTK::i32 x, QTK::i32 y) const;

  std::vector<QTK::u8> m_bits;  // row-major, m_stride bytes a row
  QTK::Point m_origin;
  QTK::Point m_size;
  QTK::i32 m_stride = 1;
  QTK::i32 m_rows = 0;
  QTK::i32 m_depth = 0;
  QTK::u8 m_outside = 0;
};

// The rectangle of cells [minX, maxX) x [minY, maxY), given in 64 bits,
// clipped to the terrain's pass grid, as a grid's origin and size. Cells
// outside the pass grid are never reachable, so a grid clipped this way
// answers every test as the unclipped one would (with outside value 0), and
// its memory is bounded by the map.
void ClipCellsToPassGrid(const Terrain& terrain, QTK::i64 minX, QTK::i64 minY, QTK::i64 maxX, QTK::i64 maxY,
                         QTK::Point& origin, QTK::Point& size);

// Whether the pass cell (x, y) can be entered at all: inside the pass grid and
// without the blocked bit (8).
bool IsOpenPassCell(const Terrain& terrain, QTK::i32 x, QTK::i32 y);

// Marks in the grid every cell inside it that is reachable from the start's
// cell through edge neighbours (corners do not connect) over open cells,
// without leaving the grid's rectangle. A start on a closed cell marks nothing.
void FloodFillReachable(const Terrain& terrain, const QTK::Point& start, BitGrid& grid);

// The point of the segment from -> to nearest to `to`, tested from `to` back
// toward `from` in steps of 50 units, whose cell is marked; `from` when none is.
QTK::Point ClampToReachable(const QTK::Point& from, const QTK::Point& to, const BitGrid& grid);

}  // namespace ZMB
