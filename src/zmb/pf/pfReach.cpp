/*
 * Marks the pass cells that can be reached from a point and pulls points back onto them. A caller
 * clips a rectangle to the map, builds a BitGrid over it, lets the flood fill set its bits and
 * then tests points against the result. The fill must run before ClampToReachable, because a
 * cleared grid makes that function return its start point.
 */
#include "zmb/pf/pfReach.h"

#include <algorithm>
#include <utility>

#include "zmb/map/mpTerrain.h"

namespace ZMB {

using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::u8;

namespace {

constexpr i32 kCell = 50;
constexpr u8 kBlocked = 8;

}  // namespace

BitGrid::BitGrid(const Point& origin, const Point& size, u8 outside)
    : m_origin(origin), m_size(size), m_depth(size.z), m_outside(outside) {
  const i32 width = std::max(size.x, 0);
  m_rows = std::max(size.y, 0);
  // One byte more than width / 8, so a partial last byte has room: width 10 gives 2 bytes, and dx
  // = 9 lands in byte 1, bit 1.
  m_stride = width / 8 + 1;
  m_bits.assign(static_cast<size_t>(m_stride) * static_cast<size_t>(m_rows), 0);
}

bool BitGrid::Inside(i32 x, i32 y) const {
  // The subtraction is done in 64 bits, so a cell number near the 32-bit limits can't wrap round
  // into the rectangle.
  const i64 dx = static_cast<i64>(x) - m_origin.x;
  const i64 dy = static_cast<i64>(y) - m_origin.y;
  return dx >= 0 && dy >= 0 && dx < m_size.x && dy < m_size.y;
}

bool BitGrid::Set(i32 x, i32 y) {
  if (!Inside(x, y)) return false;
  const i64 dx = static_cast<i64>(x) - m_origin.x;
  const i64 dy = static_cast<i64>(y) - m_origin.y;
  m_bits[static_cast<size_t>(dy * m_stride + dx / 8)] |= static_cast<u8>(1u << (dx % 8));
  return true;
}

u8 BitGrid::Test(i32 x, i32 y) const {
  if (!Inside(x, y)) return m_outside;
  const i64 dx = static_cast<i64>(x) - m_origin.x;
  const i64 dy = static_cast<i64>(y) - m_origin.y;
  return (m_bits[static_cast<size_t>(dy * m_stride + dx / 8)] >> (dx % 8)) & 1u;
}

void ClipCellsToPassGrid(const Terrain& terrain, i64 minX, i64 minY, i64 maxX, i64 maxY, Point& origin,
                         Point& size) {
  const i64 x0 = std::max<i64>(minX, 0);
  const i64 y0 = std::max<i64>(minY, 0);
  const i64 x1 = std::min<i64>(maxX, terrain.passX);
  const i64 y1 = std::min<i64>(maxY, terrain.passY);
  // An empty overlap becomes size 0, so a grid built from it has no cell inside. Otherwise the
  // bounds lie within 0 .. passX and 0 .. passY, which makes the casts below lossless: minX = -3,
  // maxX = 4 gives origin 0, size 4.
  if (x1 <= x0 || y1 <= y0) {
    origin = Point(0, 0, 0);
    size = Point(0, 0, 0);
    return;
  }
  origin = Point(static_cast<i32>(x0), static_cast<i32>(y0), 0);
  size = Point(static_cast<i32>(x1 - x0), static_cast<i32>(y1 - y0), 0);
}

bool IsOpenPassCell(const Terrain& terrain, i32 x, i32 y) {
  if (x < 0 || y < 0 || x >= terrain.passX || y >= terrain.passY || !terrain.pass) return false;
  return (terrain.GetPassCell(x, y) & kBlocked) == 0;
}

void FloodFillReachable(const Terrain& terrain, const Point& start, BitGrid& grid) {
  const i32 sx = start.x / kCell;
  const i32 sy = start.y / kCell;
  if (!IsOpenPassCell(terrain, sx, sy)) return;
  // Cells outside the rectangle count as visited, so the fill stays inside.
  BitGrid visited(grid.GetOrigin(), grid.GetSize(), 1);
  std::vector<std::pair<i32, i32>> queue;
  queue.emplace_back(sx, sy);
  visited.Set(sx, sy);
  static constexpr i32 kSteps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  for (size_t head = 0; head < queue.size(); ++head) {
    // The pair is copied, since emplace_back below may move the queue's storage.
    const auto [cx, cy] = queue[head];
    grid.Set(cx, cy);
    for (const auto& step : kSteps) {
      const i32 nx = cx + step[0];
      const i32 ny = cy + step[1];
      if (visited.Test(nx, ny) != 0) continue;
      if (IsOpenPassCell(terrain, nx, ny)) queue.emplace_back(nx, ny);
      // Closed cells are marked too, so each is looked up once; marking on entry keeps a neighbour
      // from being queued twice.
      visited.Set(nx, ny);
    }
  }
}

Point ClampToReachable(const Point& from, const Point& to, const BitGrid& grid) {
  const Point v = to - from;
  // Each try scales the full vector again, so rounding doesn't add up. A length of 120 is tried at
  // 120, 70 and 20, then `from` is returned untested.
  for (i32 len = v.Len(); len > 0; len -= kCell) {
    Point w = v;
    w.SetLen(len);
    const Point p = from + w;
    if (grid.Test(p.x / kCell, p.y / kCell) == 1) return p;
  }
  return from;
}

}  // namespace ZMB
