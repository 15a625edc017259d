// Decal meshes of rotated squares 4, 16 and 64 cells across over a 256 by 256
// height grid: cut into three trapezoids and scanned row by row, against testing
// every grid vertex of the square's bounding box for inside and emitting those
// that are. Both sides emit the same vertex records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vnx/decal/dcDecalMesh.h"

namespace {

using QTK::i32;
using VNX::DecalEdge;
using VNX::DecalMeshBuild;

// Each iteration places a square at a new angle in the middle of the grid, then fills one
// DecalMeshBuild with its vertices by one of two routes. Scan sorts the corners by y, and
// Trapezoid and Edge turn each band between them into a pair of sloping sides for ScanTrapezoid.
// BoundingBox maps every grid vertex near the square back into its u, v space and keeps those
// within 0 to 1. Scan reorders the corners in place, while BoundingBox needs corner 0 to be the u,
// v origin, so the corners are rebuilt for each mesh.
constexpr i32 kGrid = 256;

struct Corner {
  float x, y, u, v;
};

std::vector<QTK::u16> MakeHeights() {
  std::mt19937 rng(7);
  std::vector<QTK::u16> h(size_t(kGrid) * kGrid);
  for (auto& v : h) v = static_cast<QTK::u16>(rng() % 2000);
  return h;
}

// The four corners of a square of the given size, centred in the grid.
void MakeSquare(float size, float angle, Corner out[4]) {
  const float c = std::cos(angle), s = std::sin(angle), h = size * 0.5f, mid = kGrid * 0.5f;
  const float local[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    out[i] = {mid + local[i][0] * c - local[i][1] * s, mid + local[i][0] * s + local[i][1] * c, uv[i][0], uv[i][1]};
  }
}

// Interpolates position and texture coordinates along a-b at height y: with a.y = 100, b.y = 104
// and y = 101, t is 0.25. A level edge has no slope to divide by, so it yields a's values.
Corner At(const Corner& a, const Corner& b, float y) {
  const float t = b.y == a.y ? 0.0f : (y - a.y) / (b.y - a.y);
  return {a.x + (b.x - a.x) * t, y, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

DecalEdge Edge(const Corner& a, const Corner& b, float y0, float y1) {
  const Corner p = At(a, b, y0), q = At(a, b, y1);
  return {p.x, p.u, p.v, q.x, q.u, q.v};
}

void Trapezoid(DecalMeshBuild& ctx, i32& rows, i32& vertices, std::vector<i32>& first, std::vector<i32>& count,
               float y0, float y1, const Corner& a0, const Corner& a1, const Corner& b0, const Corner& b1) {
  // Two corners at the same height leave a band with no rows, which is skipped.
  if (y1 <= y0) return;
  DecalEdge e1 = Edge(a0, a1, y0, y1), e2 = Edge(b0, b1, y0, y1);
  // The left side must come first. Summing both ends decides it even where the sides share a
  // corner: from an apex at 128 to 126 and 130 the sums are 254 and 258.
  if (e1.column0 + e1.column1 > e2.column0 + e2.column1) std::swap(e1, e2);
  // The row pointers are offset by the value rows has on entry to this call.
  DecalMeshBuild::ScanTrapezoid(ctx, kGrid - 1, rows, kGrid - 1, vertices, first.data() + rows,
                                count.data() + rows, y0, y1, e1, e2);
}

void Scan(DecalMeshBuild& ctx, Corner k[4], std::vector<i32>& first, std::vector<i32>& count) {
  std::sort(k, k + 4, [](const Corner& a, const Corner& b) { return a.y < b.y; });
  // k[0] is the top corner, k[3] the bottom one; k[0]-k[3] is a diagonal.
  i32 rows = 0, vertices = 0;
  Trapezoid(ctx, rows, vertices, first, count, k[0].y, k[1].y, k[0], k[1], k[0], k[2]);
  Trapezoid(ctx, rows, vertices, first, count, k[1].y, k[2].y, k[1], k[3], k[0], k[2]);
  Trapezoid(ctx, rows, vertices, first, count, k[2].y, k[3].y, k[1], k[3], k[2], k[3]);
}

void BoundingBox(DecalMeshBuild& ctx, const Corner k[4], float size, float angle) {
  float minX = k[0].x, maxX = k[0].x, minY = k[0].y, maxY = k[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, k[i].x), maxX = std::max(maxX, k[i].x);
    minY = std::min(minY, k[i].y), maxY = std::max(maxY, k[i].y);
  }
  const float c = std::cos(angle), s = std::sin(angle);
  for (i32 r = std::max(0, i32(minY)); r <= std::min(kGrid - 1, i32(maxY)); ++r) {
    for (i32 col = std::max(0, i32(minX)); col <= std::min(kGrid - 1, i32(maxX)); ++col) {
      const float dx = col - k[0].x, dy = r - k[0].y;
      // The offset from corner 0 is projected on the square's rotated axes and scaled by its side,
      // so the corner at size * (c, s) from it gives u = 1, v = 0.
      const float u = (dx * c + dy * s) / size, v = (-dx * s + dy * c) / size;
      if (u >= 0 && u <= 1 && v >= 0 && v <= 1) DecalMeshBuild::EmitVertex(ctx, col, r, u, v);
    }
  }
}

template <bool kScan>
void BM_DecalMesh(benchmark::State& state) {
  static const std::vector<QTK::u16> heights = MakeHeights();
  const float size = static_cast<float>(state.range(0));
  std::vector<i32> first(kGrid + 4), count(kGrid + 4);
  DecalMeshBuild ctx;
  ctx.heights = heights.data();
  ctx.columns = ctx.rows = kGrid;
  float angle = 0.1f;
  size_t emitted = 0;
  for (auto _ : state) {
    // Both variants start from 0.1 and so go through the same sequence of angles.
    angle += 0.37f;
    Corner k[4];
    MakeSquare(size, angle, k);
    ctx.vertices.clear();
    ctx.cosA = std::cos(angle);
    ctx.sinA = std::sin(angle);
    if (kScan) Scan(ctx, k, first, count);
    else BoundingBox(ctx, k, size, angle);
    emitted += ctx.vertices.size();
    benchmark::DoNotOptimize(ctx.vertices.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["vertices"] = benchmark::Counter(double(emitted) / double(state.iterations()));
}

BENCHMARK_TEMPLATE(BM_DecalMesh, true)->Name("DecalMesh/TrapezoidScan")->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_DecalMesh, false)->Name("DecalMesh/BoundingBoxTest")->Arg(4)->Arg(16)->Arg(64);

}  // namespace
