/*
 * Turns the grid points inside a trapezoid into packed decal vertices. ScanTrapezoid walks the
 * rows between two slanted edges, moving column, u and v along both, and calls EmitVertex for each
 * grid point between them within the limits. EmitVertex derives a tangent frame from the
 * neighbouring heights, widens the height range in ctx and appends to ctx.vertices. The runs in
 * firstColumns and counts follow the same order as those vertices, and both counters are added to,
 * not reset.
 */
#include "vnx/decal/dcDecalMesh.h"

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crPoint.h"

namespace VNX {

namespace {

// Wraps through unsigned 16 bits, never by signed overflow.
i16 Wrap16(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<QTK::u32>(v))); }

// 1.0 becomes 8192, so 16 bits hold -4 up to just below 4; 4.0 itself wraps to -32768.
i16 Fixed8192(float c) { return Wrap16(QTK::SaturatingTrunc(double(c) * 8192.0)); }

// The quantities that move along an edge, in the order column, u, v.
struct EdgeState {
  float q[3];
  float step[3];
};

EdgeState StartEdge(const DecalEdge& e, float d) {
  EdgeState s;
  const float on0[3] = {e.column0, e.u0, e.v0};
  const float on1[3] = {e.column1, e.u1, e.v1};
  for (int i = 0; i < 3; ++i) {
    s.q[i] = on0[i];
    s.step[i] = (on1[i] - on0[i]) / d;
  }
  return s;
}

}  // namespace

// Maps -1 to 0, 0 to 127 and 1 to 255; c must lie within -1 and 1.
u8 PackDecalByte(float c) { return static_cast<u8>(static_cast<i32>((c + 1.0f) * 127.5f)); }

void DecalMeshBuild::ScanTrapezoid(DecalMeshBuild& ctx, i32 rowLimit, i32& rowCounter, i32 columnLimit,
                                   i32& vertexCounter, i32* firstColumns, i32* counts, float y0, float y1,
                                   const DecalEdge& left, const DecalEdge& right) {
  const float d = y1 - y0;
  EdgeState l = StartEdge(left, d), r = StartEdge(right, d);
  // y0 is exclusive and y1 inclusive: 2.3 to 5.0 gives rows 3 to 5, and a trapezoid that goes on
  // from 5.0 starts at 6, so the shared row isn't emitted twice.
  i32 firstRow = QTK::SaturatingTrunc(y0) + 1;
  i32 lastRow = QTK::SaturatingTrunc(y1);
  if (lastRow <= 0 || firstRow >= rowLimit) return;
  if (firstRow < 0) firstRow = 0;
  if (lastRow > rowLimit) lastRow = rowLimit;
  if (lastRow < firstRow) return;
  rowCounter += lastRow - firstRow + 1;

  // Taken after the clamp, so rows cut off before the grid are stepped over too: y0 = -4.5 starts
  // at row 0 with an advance of 4.5.
  const float advance = static_cast<float>(firstRow) - y0;
  for (int i = 0; i < 3; ++i) {
    l.q[i] += l.step[i] * advance;
    r.q[i] += r.step[i] * advance;
  }
  for (i32 row = firstRow, slot = 0; row <= lastRow; ++row, ++slot) {
    const float xl = l.q[0], xr = r.q[0];
    i32 firstColumn = QTK::SaturatingTrunc(xl) + 1;
    i32 lastColumn = QTK::SaturatingTrunc(xr);
    i32 count = 0;
    if (lastColumn > 0 && firstColumn < columnLimit) {
      if (firstColumn < 0) firstColumn = 0;
      if (lastColumn > columnLimit) lastColumn = columnLimit;
      if (lastColumn >= firstColumn) count = lastColumn - firstColumn + 1;
    }
    firstColumns[slot] = firstColumn;
    counts[slot] = count;
    if (count > 0) {
      // A positive count means xr lies beyond xl, so the width is never zero.
      const float width = xr - xl;
      const float du = (r.q[1] - l.q[1]) / width, dv = (r.q[2] - l.q[2]) / width;
      const float start = static_cast<float>(firstColumn) - xl;
      float u = l.q[1] + du * start, v = l.q[2] + dv * start;
      for (i32 column = firstColumn; column <= lastColumn; ++column) {
        EmitVertex(ctx, column, row, u, v);
        u += du;
        v += dv;
      }
      vertexCounter += count;
    }
    for (int i = 0; i < 3; ++i) {
      l.q[i] += l.step[i];
      r.q[i] += r.step[i];
    }
  }
}

void DecalMeshBuild::EmitVertex(DecalMeshBuild& ctx, i32 column, i32 row, float u, float v) {
  const i32 stride = ctx.columns;
  auto h = [&](i32 c, i32 r) { return static_cast<float>(ctx.heights[static_cast<size_t>(r) * stride + c]); };
  const i32 lastColumn = ctx.columns - 1, lastRow = ctx.rows - 1;
  // One-sided differences, doubled, at the borders; none on a grid one vertex wide.
  float ex = 0.0f, ey = 0.0f;
  if (lastColumn > 0) {
    if (column == 0) ex = 2.0f * (h(0, row) - h(1, row));
    else if (column == lastColumn) ex = 2.0f * (h(column - 1, row) - h(column, row));
    else ex = h(column - 1, row) - h(column + 1, row);
  }
  if (lastRow > 0) {
    if (row == 0) ey = 2.0f * (h(column, 0) - h(column, 1));
    else if (row == lastRow) ey = 2.0f * (h(column, row - 1) - h(column, row));
    else ey = h(column, row - 1) - h(column, row + 1);
  }
  // Across two cells of 200 units a height difference of -200 gives dx = -1 against a vertical
  // part of 2, whose square is the 4.0: a slope of one half.
  const float dx = ex * 0.005f, dy = ey * 0.005f;
  const float k = QTK::FastInvSqrt(dx * dx + dy * dy + 4.0f);
  const float nx = dx * k, ny = dy * k;
  const float c = ctx.cosA, s = ctx.sinA;

  float t[3] = {c * k, s * k, -(c * nx + s * ny)};
  float b[3] = {-s * k, c * k, s * nx - c * ny};
  const float kt = QTK::FastInvSqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  const float kb = QTK::FastInvSqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  for (int i = 0; i < 3; ++i) {
    t[i] *= kt;
    b[i] *= kb;
  }

  // minHeight and maxHeight follow the raised value that is stored, not the raw height. 1024 is
  // stored as 1027, bytes 4 and 3.
  const i32 stored = static_cast<i32>(ctx.heights[static_cast<size_t>(row) * stride + column]) + 3;
  if (stored < ctx.minHeight) ctx.minHeight = stored;
  if (stored > ctx.maxHeight) ctx.maxHeight = stored;

  DecalVertex out;
  // Relative to the origin to fit 16 bits: column 5 with origin 8 gives -600.
  out.x = Wrap16(static_cast<i32>((static_cast<QTK::u32>(column) - static_cast<QTK::u32>(ctx.originColumn)) * 200u));
  out.y = Wrap16(static_cast<i32>((static_cast<QTK::u32>(row) - static_cast<QTK::u32>(ctx.originRow)) * 200u));
  out.u = Fixed8192(u);
  out.v = Fixed8192(v);
  out.tangentZ = PackDecalByte(t[2]);
  out.heightHigh = static_cast<u8>(stored >> 8);
  out.heightLow = static_cast<u8>(stored);
  out.bitangentZ = PackDecalByte(b[2]);
  out.bitangentX = PackDecalByte(b[0]);
  out.tangentY = PackDecalByte(t[1]);
  out.tangentX = PackDecalByte(t[0]);
  out.bitangentY = PackDecalByte(b[1]);
  ctx.vertices.push_back(out);
}

}  // namespace VNX
