// Which whole terrain patches a world box touches. A terrain of W by H
// vertices holds W / 16 by H / 16 whole patches; on a map whose cell count is
// not a multiple of 16 the strip past the last whole patch belongs to none,
// and every per-patch table has only the whole patches. Every walk over "the
// patches touching a box" goes through this one clamp.
#pragma once
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

// Columns x0..x1 and rows y0..y1, both inclusive.
struct PatchRange {
  QTK::i32 x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool IsEmpty() const { return x1 < x0 || y1 < y0; }
};

inline constexpr QTK::i32 kPatchCells = 16;
inline constexpr QTK::i32 kPatchWorldUnits = 3200;

// The next power of two of a value; a power of two (and 0) stays as it is.
QTK::u32 NextPowerOfTwo(QTK::u32 value);

// Whole patches of a terrain per side.
QTK::i32 PatchColumns(const ZMB::Terrain& terrain);
QTK::i32 PatchRows(const ZMB::Terrain& terrain);

// Columns min.x / unit to (max.x - 1) / unit and rows likewise (rounding
// down), clamped to the whole patches 0..columns - 1 and 0..rows - 1.
// Empty when nothing of that is left.
PatchRange ClampPatchRange(const QTK::Box& box, QTK::i32 unit, QTK::i32 columns, QTK::i32 rows);
// The whole patches touching a world box, 3200 units a patch.
PatchRange PatchesTouchingBox(const ZMB::Terrain& terrain, const QTK::Box& box);

}  // namespace VNX
