// Terrain edits: circular height, water and type edits, scaling, type remaps,
// the pass layer's refresh from the terrain and its blocking edits, and the
// triangle stamps of object surfaces with their row-span rasteriser. Every edit
// ends by growing the changed box of the layers it wrote.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "qtk/sys/math/crAngle.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/map/mpTerrain.h"

namespace ZMB {

using QTK::Box;
using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

// Takes 64-bit values, so callers can add radii and margins to i32 coordinates without overflow.
// The result is narrowed only after it has been bounded, which makes the cast lossless.
inline i32 ClampI(i64 v, i64 lo, i64 hi) { return static_cast<i32>(v < lo ? lo : (v > hi ? hi : v)); }

// Squares in 64 bits: from a difference of 46341 on, the square no longer fits an i32, and a map
// can be 409400 units wide.
inline i64 Sq(i64 v) { return v * v; }

struct PassLimits {
  bool fixed = false;
  i32 slope = 0;  // height difference per 200 units
  i32 depth = 0;  // world units
};
// Shared by all terrains in the process. The limits count only while fixed is set.
PassLimits g_passLimits;

const PassLimits& FixPassLimits() {
  if (!g_passLimits.fixed) {
    // Stopping at 80 degrees keeps the tangent finite; at 90 the cosine would be 0.
    const i32 degrees = std::clamp(g_MaxPassableTerrainSlope.Get(), 0, 80);
    i32 sine = 0, cosine = 4096;
    QTK::SinCosDeg(degrees, sine, cosine);
    // 200 times the tangent turns the angle into a height difference over one vertex spacing: 45
    // degrees gives about 200, the cap of 80 degrees about 1134.
    g_passLimits.slope = cosine != 0 ? 200 * sine / cosine : 0;
    g_passLimits.depth = g_MaxPassableWaterDepth.Get();
    g_passLimits.fixed = true;
  }
  return g_passLimits;
}

// The bounding box of a triangle's points, no z.
Box TriangleBox(const TerrainTriangle& t) {
  Box box(Point(t.p[0].x, t.p[0].y), Point(t.p[0].x, t.p[0].y));
  for (const Point& p : t.p) {
    box.min.x = std::min(box.min.x, p.x);
    box.min.y = std::min(box.min.y, p.y);
    box.max.x = std::max(box.max.x, p.x);
    box.max.y = std::max(box.max.y, p.y);
  }
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------
// Heights and water.

void Terrain::ModifyLayerCircle(u16* layer, const Point& centre, i32 outer, i32 inner, u16 target) {
  const i64 cx = centre.x, cy = centre.y;
  // The index range takes in a spare vertex or more on either side of the circle. The exact choice
  // is left to the distance test below, so the rounding of these divisions does not matter.
  const i32 i0 = ClampI((cx - outer - 200) / 200, 0, width - 2);
  const i32 i1 = ClampI((cx + outer + 200) / 200, 0, width - 2);
  const i32 j0 = ClampI((cy - outer - 200) / 200, 0, height - 2);
  const i32 j1 = ClampI((cy + outer + 200) / 200, 0, height - 2);
  const i64 r2 = Sq(inner), R2 = Sq(outer);
  // With outer equal to inner this divides by zero, but k then goes unused: every vertex within R2
  // is already caught by the r2 test.
  const float k = 1.0f / static_cast<float>(static_cast<i64>(outer) - inner);
  for (i32 j = j0; j <= j1; ++j) {
    u16* row = layer + static_cast<size_t>(j) * width;
    for (i32 i = i0; i <= i1; ++i) {
      const i64 d2 = Sq(200 * static_cast<i64>(i) - cx) + Sq(200 * static_cast<i64>(j) - cy);
      if (d2 <= r2) {
        row[i] = target;
      } else if (d2 <= R2) {
        // The old height's share grows from 0 at the inner radius to 1 at the outer one, so the
        // edit joins the untouched ground without a step. With inner 200, outer 400 and target
        // 1000, a vertex of height 500 at distance 300 becomes 100 / 200 * (500 - 1000) + 1000 =
        // 750.
        const i64 d = QTK::Sqrt64(static_cast<QTK::u64>(d2));
        const long double v = static_cast<long double>(d - inner) * k *
                                  (static_cast<long double>(row[i]) - static_cast<long double>(target)) +
                              target;
        row[i] = static_cast<u16>(static_cast<i64>(v));
      }
    }
  }
  // The box is the whole square around the outer circle and may reach past the map. Its corners
  // avoid plain i32 sums, whose overflow would be undefined.
  MarkHeightsChanged(Box(Point(QTK::Detail::WrapSub(centre.x, outer), QTK::Detail::WrapSub(centre.y, outer)),
                         Point(QTK::Detail::WrapAdd(centre.x, outer), QTK::Detail::WrapAdd(centre.y, outer))));
}

// Each layer blends from its own old heights. Inside the inner radius both end up equal; in the
// ring a drawn height that differed from the ground, such as a stamped surface, keeps part of that
// difference.
void Terrain::ModifyCircle(const Point& centre, i32 outer, i32 inner, u16 target) {
  ModifyLayerCircle(ground, centre, outer, inner, target);
  ModifyLayerCircle(visible, centre, outer, inner, target);
}

void Terrain::SetWaterCircle(const Point& centre, i32 outer, i32 inner, u16 target) {
  ModifyLayerCircle(water, centre, outer, inner, target);
}

void Terrain::ScaleHeights(i32 numerator, i32 denominator) {
  if (denominator == 0) return;
  const size_t vertices = static_cast<size_t>(width) * height;
  for (u16* layer : {ground, visible, water}) {
    for (size_t v = 0; v < vertices; ++v) {
      // 32-bit signed arithmetic that wraps instead of trapping.
      const i32 product = static_cast<i32>(static_cast<u32>(layer[v]) * static_cast<u32>(numerator));
      // The lowest i32 divided by -1 has no i32 result, so that divisor is handled by an unsigned
      // negation.
      const i32 q = denominator == -1 ? static_cast<i32>(0u - static_cast<u32>(product)) : product / denominator;
      // Only the low 16 bits are kept, with no clamping: 60000 * 2 / 1 is stored as 54464.
      layer[v] = static_cast<u16>(q);
    }
  }
  MarkHeightsChanged(GetMapBox());
}

// ---------------------------------------------------------------------------
// Types.

void Terrain::SetTypeCircle(const Point& centre, i32 radius, u8 type) {
  // The centre moves by half a cell, as the points do in SetTypeTriangle, and is then measured
  // against the positions 200 * i. A centre of (1000, 1000) with radius 150 selects cells 5 and 6
  // on both axes. SetTypeCircleSloped uses the unshifted centre.
  const i64 x = static_cast<i64>(centre.x) + 100, y = static_cast<i64>(centre.y) + 100;
  const i32 i0 = ClampI((x - radius - 200) / 200, 0, width - 2);
  const i32 i1 = ClampI((x + radius + 200) / 200, 0, width - 2);
  const i32 j0 = ClampI((y - radius - 200) / 200, 0, height - 2);
  const i32 j1 = ClampI((y + radius + 200) / 200, 0, height - 2);
  const i64 r2 = Sq(radius);
  for (i32 j = j0; j <= j1; ++j) {
    for (i32 i = i0; i <= i1; ++i) {
      if (Sq(200 * static_cast<i64>(i) - x) + Sq(200 * static_cast<i64>(j) - y) > r2) continue;
      const size_t cell = static_cast<size_t>(j) * typesX + i;
      // Both layers are written. With types alone, the next RestoreTypeSpan would bring the old
      // base type back; with baseTypes alone, the edit would not show in the effective types.
      baseTypes[cell] = type;
      types[cell] = type;
    }
  }
  MarkTypesChanged(Box(Point(200 * i0, 200 * j0), Point(200 * i1, 200 * j1)));
}

void Terrain::SetTypeCircleSloped(const Point& centre, i32 radius, u8 flatType, u8 steepType) {
  const i64 x = centre.x, y = centre.y;
  const i32 i0 = ClampI((x - radius - 200) / 200, 0, width - 2);
  const i32 i1 = ClampI((x + radius + 200) / 200, 0, width - 2);
  const i32 j0 = ClampI((y - radius - 200) / 200, 0, height - 2);
  const i32 j1 = ClampI((y + radius + 200) / 200, 0, height - 2);
  const i64 r2 = Sq(radius);
  for (i32 j = j0; j <= j1; ++j) {
    for (i32 i = i0; i <= i1; ++i) {
      if (Sq(200 * static_cast<i64>(i) - x) + Sq(200 * static_cast<i64>(j) - y) > r2) continue;
      // The slope is judged at the cell's corner vertex from the heights as they are now. Later
      // height edits do not revisit the choice, so shape the ground before calling this.
      const float nz = GetTopNormal(Point(200 * i, 200 * j)).z;
      // A smaller z means a steeper surface; a z of exactly 0.3535 counts as steep.
      const u8 type = nz > 0.3535f ? flatType : steepType;
      const size_t cell = static_cast<size_t>(j) * typesX + i;
      baseTypes[cell] = type;
      types[cell] = type;
    }
  }
  MarkTypesChanged(Box(Point(200 * i0, 200 * j0), Point(200 * i1, 200 * j1)));
}

void Terrain::RemapType(const std::map<u8, u8>& mapping) {
  // The table starts as the identity, so unmapped types stay as they are, and each cell is looked
  // up once. Mappings therefore never chain: with 1 to 2 and 2 to 1 the two types swap, and with 1
  // to 2 and 2 to 3 an old 1 ends as 2.
  std::array<u8, 256> table;
  for (i32 t = 0; t < 256; ++t) table[t] = static_cast<u8>(t);
  for (const auto& [from, to] : mapping) table[from] = to;
  const size_t cells = TypeLayerBytes();
  for (size_t c = 0; c < cells; ++c) {
    baseTypes[c] = table[baseTypes[c]];
    types[c] = table[types[c]];
  }
  // Only the low byte of the base layer is a type here; the higher bits pass through unchanged.
  baseLayer = static_cast<i32>((static_cast<u32>(baseLayer) & ~0xFFu) | table[baseLayer & 0xFF]);
  MarkTypesChanged(Box(Point(0, 0), Point(200 * (width - 1), 200 * (height - 1))));
}

// ---------------------------------------------------------------------------
// Pass layer.

PassPattern Terrain::MakePassPattern(bool block) {
  // ORs the blocked bit into either nibble (kPassBlocked is 0x08 in the low one, 0x80 in the high
  // one), while the 0xFF masks keep all other bits.
  if (block) return PassPattern{0xFF, 0x08, 0xFF, 0x80};
  return PassPattern{0xF7, 0x00, 0x7F, 0x00};
}

// The getters fix the limits too, so a call before the settings have their final values freezes
// the early ones until ResetPassLimits.
i32 Terrain::GetPassSlopeLimit() { return FixPassLimits().slope; }
i32 Terrain::GetPassDepthLimit() { return FixPassLimits().depth; }
// Cells already computed keep their nibbles until RefreshPass runs over them again.
void Terrain::ResetPassLimits() { g_passLimits = PassLimits(); }

// Inner cells are computed afresh and their old nibbles dropped, so blocks stamped there by
// circles, boxes or triangles are lost and have to be stamped again afterwards. Heights and water
// must be final before the call.
void Terrain::RefreshPass(const Box& box) {
  const PassLimits& limits = FixPassLimits();
  // One cell of margin is added on each side, and the upper bounds are exclusive: a box from x 400
  // to 600 gives 7 and 13, so cells 7 to 12, which cover 350 to 650.
  i64 i0 = (static_cast<i64>(box.min.x) - 50) / 50, i1 = (static_cast<i64>(box.max.x) + 50) / 50;
  i64 j0 = (static_cast<i64>(box.min.y) - 50) / 50, j1 = (static_cast<i64>(box.max.y) + 50) / 50;
  if (i0 > i1 || j0 > j1) return;
  const i64 cx = passX, cy = passY;
  i0 = std::max<i64>(i0, 0);
  j0 = std::max<i64>(j0, 0);
  i1 = std::min(i1, cx);
  j1 = std::min(j1, cy);
  // The outer ring of cells is always blocked.
  auto block = [this](i64 i, i64 j) {
    SetPassCell(static_cast<i32>(i), static_cast<i32>(j),
                static_cast<u8>(GetPassCell(static_cast<i32>(i), static_cast<i32>(j)) | kPassBlocked));
  };
  // Ring cells are blocked here and then cut from the range, since the main loop would overwrite
  // them with terrain values. The columns go first, while j0 and j1 still include the corners; the
  // rows then need only what lies between.
  if (i0 < 1) {
    i0 = 1;
    for (i64 j = j0; j < j1; ++j) block(0, j);
  }
  if (i1 > cx - 1) {
    i1 = cx - 1;
    for (i64 j = j0; j < j1; ++j) block(cx - 1, j);
  }
  if (j0 < 1) {
    j0 = 1;
    for (i64 i = i0; i < i1; ++i) block(i, 0);
  }
  if (j1 > cy - 1) {
    j1 = cy - 1;
    for (i64 i = i0; i < i1; ++i) block(i, cy - 1);
  }
  for (i64 j = j0; j < j1; ++j) {
    for (i64 i = i0; i < i1; ++i) {
      // The four cells of one 200-unit square share the slope of its corner vertex.
      const size_t v = static_cast<size_t>(j / 4) * width + static_cast<size_t>(i / 4);
      const i32 h = ground[v];
      // The steeper of the two differences, to the next vertex along x and along y, counts. A
      // vertex at 1000 with neighbours at 1150 and 900 has slope 150.
      const i32 slope = std::max(std::abs(ground[v + 1] - h), std::abs(ground[v + width] - h));
      const Point p(static_cast<i32>(50 * i), static_cast<i32>(50 * j));
      // Unlike the slope, the depth is interpolated at each cell's own corner, so the shoreline is
      // resolved to 50 units. It is negative where the ground stands above the water.
      const i32 depth = static_cast<i32>(GetHeight(p, water)) - static_cast<i32>(GetHeight(p, ground));
      // The result is 4 for a passable cell, 8 for one that is too deep, steep or not, and 12 for
      // one that is only too steep: a steep cell keeps its ground bit, a deep one never gets it.
      u8 nibble = depth > limits.depth ? kPassBlocked : kPassGround;
      if (slope > limits.slope) nibble |= kPassBlocked;
      SetPassCell(static_cast<i32>(i), static_cast<i32>(j), nibble);
    }
  }
}

namespace {

// Applies the pattern to one cell unless the cell is blocked.
inline void ApplyPattern(u8& byte, bool odd, const PassPattern& pattern) {
  // Two cells share a byte, and the pattern must leave the neighbour's nibble alone. Blocking the
  // odd cell of 0x44 gives 0xC4.
  if (odd) {
    if (byte & 0x80) return;
    byte = static_cast<u8>((byte & pattern.andHigh) | pattern.orHigh);
  } else {
    if (byte & 0x08) return;
    byte = static_cast<u8>((byte & pattern.andLow) | pattern.orLow);
  }
}

}  // namespace

Box Terrain::StampPassCircle(const Point& centre, i32 radius, const PassPattern& pattern) {
  const i64 x = centre.x, y = centre.y;
  // The first column is rounded down to an even cell, the start of a byte. Here that only adds a
  // cell to the scan, as the distance test still decides.
  const i32 i0 = ClampI(((x - radius - 50) / 50) & ~static_cast<i64>(1), 0, passX - 1);
  const i32 i1 = ClampI((x + radius + 50) / 50, 0, passX - 1);
  const i32 j0 = ClampI((y - radius - 50) / 50, 0, passY - 1);
  const i32 j1 = ClampI((y + radius + 50) / 50, 0, passY - 1);
  const i64 r2 = Sq(radius);
  for (i32 j = j0; j <= j1; ++j) {
    u8* row = pass + static_cast<size_t>(j) * PassRowBytes();
    for (i32 i = i0; i <= i1; ++i) {
      // A cell exactly at the radius stays out, so a radius of 0 stamps nothing. The type circles
      // do include that distance.
      if (Sq(50 * static_cast<i64>(i) - x) + Sq(50 * static_cast<i64>(j) - y) >= r2) continue;
      ApplyPattern(row[i >> 1], i & 1, pattern);
    }
  }
  // Only returned, not marked: a direct caller has to pass the box to MarkPassChanged itself, as
  // SetPassCircle does.
  return Box(Point(50 * i0, 50 * j0), Point(50 * i1, 50 * j1));
}

// There is no distance test here, so the margin and the rounding to an even column are stamped as
// well. A box from 100 to 200 on both axes covers columns 0 to 5 and rows 1 to 5.
Box Terrain::StampPassBox(const Box& box, const PassPattern& pattern) {
  const i32 i0 = ClampI(((static_cast<i64>(box.min.x) - 50) / 50) & ~static_cast<i64>(1), 0, passX - 1);
  const i32 i1 = ClampI((static_cast<i64>(box.max.x) + 50) / 50, 0, passX - 1);
  const i32 j0 = ClampI((static_cast<i64>(box.min.y) - 50) / 50, 0, passY - 1);
  const i32 j1 = ClampI((static_cast<i64>(box.max.y) + 50) / 50, 0, passY - 1);
  for (i32 j = j0; j <= j1; ++j) {
    u8* row = pass + static_cast<size_t>(j) * PassRowBytes();
    for (i32 i = i0; i <= i1; ++i) ApplyPattern(row[i >> 1], i & 1, pattern);
  }
  return Box(Point(50 * i0, 50 * j0), Point(50 * i1, 50 * j1));
}

void Terrain::SetPassCircle(const Point& centre, i32 radius, bool block) {
  MarkPassChanged(StampPassCircle(centre, radius, MakePassPattern(block)));
}

void Terrain::SetPassBox(const Box& box, bool block) { MarkPassChanged(StampPassBox(box, MakePassPattern(block))); }

// ---------------------------------------------------------------------------
// Row spans.

RowSpanTable& RowSpanTable::Get() {
  // The one table keeps its spans until they are reset, so the spans of a triangle must be used up
  // before the next one is rasterised.
  static RowSpanTable table;
  return table;
}

// Resets only the rows asked for, which is cheaper than clearing all 8192 for each small triangle.
// The largest map has 8188 pass rows, so clipping to kRows loses none of them.
void RowSpanTable::Reset(i32 rowFrom, i32 rowTo) {
  rowFrom = std::max(rowFrom, 0);
  rowTo = std::min(rowTo, kRows - 1);
  for (i32 r = rowFrom; r <= rowTo; ++r) m_rows[r] = Span();
}

void RowSpanTable::AddPoint(i32 row, i32 column) {
  if (row < 0 || row >= kRows) return;
  Span& span = m_rows[row];
  if (column <= span.min) {
    // The old minimum has to move to max before it is overwritten, or a lone column would be lost.
    // Adding 5, 3 and 7 to an empty row gives (5, -1), then (3, 5), then (3, 7).
    if (span.max == -1 && span.min != kEmptyMin) span.max = span.min;
    span.min = column;
  } else if (column > span.max) {
    span.max = column;
  }
}

void RowSpanTable::AddEdge(const Point& a, const Point& b, i32 s) {
  const i32 rowA = a.y / s, rowB = b.y / s;
  // Besides being the simple case, this keeps horizontal edges, whose dy is 0, away from the
  // division in crossX.
  if (rowA == rowB) {
    AddPoint(rowA, a.x / s);
    AddPoint(rowA, b.x / s);
    return;
  }
  const i64 dx = static_cast<i64>(b.x) - a.x, dy = static_cast<i64>(b.y) - a.y;
  auto crossX = [&](i64 y) { return static_cast<i32>(a.x + (y - a.y) * dx / dy); };
  i32 row = rowA;
  i32 entry = a.x;
  if (rowB > rowA) {
    // Walks the row boundaries below a and records, per row, where the edge enters and leaves.
    // From (100, 100) to (500, 500) with cells of 200, the crossings at y 200 and 400 give columns
    // 0 to 1 in row 0 and 1 to 2 in row 1; the code after the loop adds column 2 in row 2.
    for (i64 y = static_cast<i64>(a.y) + (s - a.y % s); row < rowB; y += s, ++row) {
      const i32 leave = crossX(y);
      AddPoint(row, entry / s);
      AddPoint(row, leave / s);
      entry = leave;
    }
  } else {
    // Going up, the first boundary is the top of a's own row. If a lies exactly on it, the first
    // crossing is a itself and the row gets a single column.
    for (i64 y = static_cast<i64>(a.y) - (a.y % s); row > rowB; y -= s, --row) {
      const i32 leave = crossX(y);
      AddPoint(row, entry / s);
      AddPoint(row, leave / s);
      entry = leave;
    }
  }
  // The last row runs from the last crossing to b, which no boundary in the loops covers.
  AddPoint(row, entry / s);
  AddPoint(row, b.x / s);
}

bool RowSpanTable::GetSpan(i32 row, i32& first, i32& last) const {
  if (row < 0 || row >= kRows) return false;
  const Span& span = m_rows[row];
  if (span.min == kEmptyMin) return false;
  first = span.min;
  last = span.max == -1 ? span.min : span.max;
  return true;
}

void Terrain::RasteriseTriangle(const TerrainTriangle& t, i32 s, i32& rowFrom, i32& rowTo) const {
  RowSpanTable& table = RowSpanTable::Get();
  rowFrom = std::min({t.p[0].y / s, t.p[1].y / s, t.p[2].y / s});
  // Rounding up can add a row that no edge touches: y from 100 to 500 with cells of 200 gives rows
  // 0 to 3, though the edges end in row 2. Such a row is reset and stays empty, so GetSpan skips
  // it.
  rowTo = std::max({(t.p[0].y + s - 1) / s, (t.p[1].y + s - 1) / s, (t.p[2].y + s - 1) / s});
  table.Reset(rowFrom, rowTo);
  // The three edges are enough: a triangle is convex, so the cells between the least and greatest
  // column of a row belong to it.
  table.AddEdge(t.p[0], t.p[1], s);
  table.AddEdge(t.p[0], t.p[2], s);
  table.AddEdge(t.p[1], t.p[2], s);
}

template <class Fill>
void Terrain::ForEachTriangleSpan(const TerrainTriangle& t, i32 cellSize, Fill fill) {
  i32 rowFrom, rowTo;
  RasteriseTriangle(t, cellSize, rowFrom, rowTo);
  const RowSpanTable& table = RowSpanTable::Get();
  // fill must not rasterise another triangle, because that would overwrite the shared table during
  // this loop.
  for (i32 row = rowFrom; row <= rowTo; ++row) {
    i32 c0, c1;
    if (table.GetSpan(row, c0, c1)) fill(row, c0, c1);
  }
}

// ---------------------------------------------------------------------------
// Object surfaces.

void Terrain::FillVisibleSpanPlane(i32 row, i32 c0, i32 c1, const TerrainTriangle& t) {
  if (row < 0 || row >= height) return;
  c0 = std::max(c0, 0);
  c1 = std::min(c1, width - 1);
  // The plane through P0 with normal (P1 - P0) x (P2 - P0).
  const i64 ax = static_cast<i64>(t.p[1].x) - t.p[0].x, ay = static_cast<i64>(t.p[1].y) - t.p[0].y,
            az = static_cast<i64>(t.p[1].z) - t.p[0].z;
  const i64 bx = static_cast<i64>(t.p[2].x) - t.p[0].x, by = static_cast<i64>(t.p[2].y) - t.p[0].y,
            bz = static_cast<i64>(t.p[2].z) - t.p[0].z;
  // The 64-bit normal gives the plane equation nx * x + ny * y + nz * z = d, solved for z at each
  // vertex below. For (0, 0, 100), (400, 0, 300) and (0, 400, 100) the vertex at x 200, y 0 gets
  // 32000000 / 160000 = 200, halfway between 100 and 300.
  const i64 nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
  const i64 d = nx * t.p[0].x + ny * t.p[0].y + nz * t.p[0].z;
  u16* out = visible + static_cast<size_t>(row) * width;
  for (i32 i = c0; i <= c1; ++i) {
    i64 h = 0;
    // An upright or degenerate triangle has nz 0 and no single height per vertex; it yields 0.
    // Since columns are rounded down, a span's first vertex may lie just outside the triangle, and
    // the plane is extended to it.
    if (nz != 0) h = (d - nx * 200 * i - ny * 200 * static_cast<i64>(row)) / nz;
    out[i] = static_cast<u16>(h < 0 ? 0 : h);
  }
}

void Terrain::RestoreVisibleSpan(i32 row, i32 c0, i32 c1) {
  if (row < 0 || row >= height) return;
  c0 = std::max(c0, 0);
  c1 = std::min(c1, width - 1);
  const size_t base = static_cast<size_t>(row) * width;
  // Brings back the bare ground, so the stamps of other surfaces over the same vertices vanish too
  // and have to be applied again.
  for (i32 i = c0; i <= c1; ++i) visible[base + i] = ground[base + i];
}

void Terrain::FillTypeSpan(i32 row, i32 c0, i32 c1, u8 type, i32 maxSlope) {
  // Cells past the last row or column (the +100 shift can select them) are skipped.
  if (row < 0 || row >= typesY) return;
  c0 = std::max(c0, 0);
  c1 = std::min(c1, typesX - 1);
  for (i32 i = c0; i <= c1; ++i) {
    const i32 h0 = ground[static_cast<size_t>(row) * width + i];
    bool steep = false;
    // The break below leaves only the inner loop; the test of steep here ends the outer one.
    for (i32 dj = -1; dj <= 1 && !steep; ++dj) {
      const i32 j = row + dj;
      if (j < 0 || j >= height - 1) continue;
      for (i32 di = -1; di <= 1; ++di) {
        if (di == 0 && dj == 0) continue;
        const i32 n = i + di;
        if (n < 0 || n > width - 1) continue;
        const i32 h = ground[static_cast<size_t>(j) * width + n];
        // The difference is taken as a percentage of 200 units, rounded down, also for diagonal
        // neighbours. With a limit of 75, a difference of 151 still passes and 152 is steep.
        if (std::abs(h - h0) * 100 / 200 > maxSlope) {
          steep = true;
          break;
        }
      }
    }
    // Only the effective type changes; baseTypes stays intact as the source for RestoreTypeSpan.
    if (!steep) types[static_cast<size_t>(row) * typesX + i] = type;
  }
}

void Terrain::RestoreTypeSpan(i32 row, i32 c0, i32 c1) {
  if (row < 0 || row >= typesY) return;
  c0 = std::max(c0, 0);
  c1 = std::min(c1, typesX - 1);
  const size_t base = static_cast<size_t>(row) * typesX;
  for (i32 i = c0; i <= c1; ++i) types[base + i] = baseTypes[base + i];
}

void Terrain::FillPassSpan(i32 row, i32 c0, i32 c1, u8 mask, u8 value) {
  if (row < 0 || row >= passY) return;
  c0 = std::max(c0, 0);
  c1 = std::min(c1, passX - 1);
  u8* out = pass + static_cast<size_t>(row) * PassRowBytes();
  // Ones fill the other half of each mask, so the neighbouring cell in the byte survives. Mask 7
  // with value 8 becomes 0xF7 and 0x08 for an even cell, 0x7F and 0x80 for an odd one. Unlike
  // ApplyPattern, this also rewrites cells that are already blocked.
  const u8 maskLow = static_cast<u8>(0xF0 | (mask & 15)), valueLow = static_cast<u8>(value & 15);
  const u8 maskHigh = static_cast<u8>(0x0F | ((mask & 15) << 4)), valueHigh = static_cast<u8>((value & 15) << 4);
  for (i32 i = c0; i <= c1; ++i) {
    u8& byte = out[i >> 1];
    if (i & 1)
      byte = static_cast<u8>((byte & maskHigh) | valueHigh);
    else
      byte = static_cast<u8>((byte & maskLow) | valueLow);
  }
}

void Terrain::SetVisibleHeightTriangle(const TerrainTriangle& triangle, bool restore) {
  // Works on a copy, because missing heights are filled in and the caller's triangle must stay
  // unchanged.
  TerrainTriangle t = triangle;
  // A point without a height stands on the ground.
  for (Point& p : t.p)
    if (!p.HasZ()) p.z = GetHeight(p, ground);
  ForEachTriangleSpan(t, 200, [&](i32 row, i32 c0, i32 c1) {
    if (restore)
      RestoreVisibleSpan(row, c0, c1);
    else
      FillVisibleSpanPlane(row, c0, c1, t);
  });
  Box box = TriangleBox(triangle);
  // One vertex spacing of margin takes in the vertices that rounding down placed just outside the
  // triangle.
  box.Grow(200, 200, QTK::kNoHeight);
  MarkHeightsChanged(box);
}

void Terrain::SetTypeTriangle(const TerrainTriangle& triangle, u8 type, bool restore) {
  TerrainTriangle t = triangle;
  for (Point& p : t.p) {
    p.x += 100;
    p.y += 100;
  }
  // Read anew on each call, unlike the pass limits, so a changed setting affects the next stamp.
  // Restoring does no slope test and needs no value.
  const i32 maxSlope = restore ? 0 : g_ApplyTypeMaxSlope.Get();
  ForEachTriangleSpan(t, 200, [&](i32 row, i32 c0, i32 c1) {
    if (restore)
      RestoreTypeSpan(row, c0, c1);
    else
      FillTypeSpan(row, c0, c1, type, maxSlope);
  });
  Box box = TriangleBox(t);
  // The box comes from the shifted points, so 100 of the 300 units make up for the shift and the
  // rest is a margin of one cell.
  box.Grow(300, 300, QTK::kNoHeight);
  MarkTypesChanged(box);
}

void Terrain::SetPassTriangle(const TerrainTriangle& triangle, u8 mask, u8 value) {
  // The old nibbles are not kept anywhere, so there is no restore variant as for heights and
  // types.
  ForEachTriangleSpan(triangle, 50, [&](i32 row, i32 c0, i32 c1) { FillPassSpan(row, c0, c1, mask, value); });
  Box box = TriangleBox(triangle);
  box.Grow(50, 50, QTK::kNoHeight);
  MarkPassChanged(box);
}

void Terrain::SetVisibleHeightTriangles(const TerrainTriangle* triangles, i32 count, bool restore) {
  // Triangles are applied in array order, so where they overlap the last one wins. A count of 0
  // does nothing.
  for (i32 k = 0; k < count; ++k) SetVisibleHeightTriangle(triangles[k], restore);
}

void Terrain::SetTypeTriangles(const TerrainTriangle* triangles, const u8* typeBytes, i32 count, bool restore) {
  // typeBytes is read for each triangle even when restoring, so it must always hold count entries.
  for (i32 k = 0; k < count; ++k) SetTypeTriangle(triangles[k], typeBytes[k], restore);
}

void Terrain::SetPassTriangles(const TerrainTriangle* triangles, i32 count, u8 mask, u8 value) {
  for (i32 k = 0; k < count; ++k) SetPassTriangle(triangles[k], mask, value);
}

}  // namespace ZMB
