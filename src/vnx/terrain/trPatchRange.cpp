#include "vnx/terrain/trPatchRange.h"

#include <algorithm>

#include "zmb/map/mpTerrain.h"

namespace VNX {

using QTK::i32;

QTK::u32 NextPowerOfTwo(QTK::u32 value) {
  if (value == 0 || (value & (value - 1)) == 0) return value;
  QTK::u32 p = 1;
  while (p < value && p < 0x80000000u) p <<= 1;
  return p;
}

i32 PatchColumns(const ZMB::Terrain& terrain) { return terrain.width / kPatchCells; }
i32 PatchRows(const ZMB::Terrain& terrain) { return terrain.height / kPatchCells; }

PatchRange ClampPatchRange(const QTK::Box& box, i32 unit, i32 columns, i32 rows) {
  PatchRange r;
  if (unit <= 0 || columns <= 0 || rows <= 0) return r;
  // Floor division in 64 bits: an edge left of the map gives a negative patch
  // (so a box wholly outside touches nothing) and max - 1 cannot wrap.
  const auto floorDiv = [unit](QTK::i64 v) { return v >= 0 ? v / unit : -((-v + unit - 1) / unit); };
  const auto lo = [&](i32 v) { return floorDiv(v); };
  const auto hi = [&](i32 v) { return floorDiv(static_cast<QTK::i64>(v) - 1); };
  r.x0 = static_cast<i32>(std::max<QTK::i64>(lo(box.min.x), 0));
  r.y0 = static_cast<i32>(std::max<QTK::i64>(lo(box.min.y), 0));
  r.x1 = static_cast<i32>(std::min<QTK::i64>(hi(box.max.x), columns - 1));
  r.y1 = static_cast<i32>(std::min<QTK::i64>(hi(box.max.y), rows - 1));
  return r;
}

PatchRange PatchesTouchingBox(const ZMB::Terrain& terrain, const QTK::Box& box) {
  return ClampPatchRange(box, kPatchWorldUnits, PatchColumns(terrain), PatchRows(terrain));
}

}  // namespace VNX
