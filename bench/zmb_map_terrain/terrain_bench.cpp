// Terrain sampling and stamping on a 513 x 513 terrain: heights and rays per
// second, and a building's pass triangles through the row-span rasteriser
// against a brute-force fill that tests every cell centre of the triangle's box.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "zmb/map/mpTerrain.h"

using namespace QTK;
using ZMB::Terrain;
using ZMB::TerrainTriangle;

namespace {

// Measures height lookups, ray hits and pass stamping on one synthetic terrain. Hills builds it on
// first use and all the benchmarks here share it, so pass cells stamped by one are still there for
// the next. Random points and rays come from fixed seeds and are prepared before the timed loop.
// The two stamping benchmarks use the same two triangles, mask and value, one through
// SetPassTriangles and the other through BruteForceStamp, and both count a whole building as one
// item.
Terrain& Hills() {
  static Terrain* t = [] {
    auto* terrain = new Terrain;
    terrain->Allocate(513, 513);
    for (i32 j = 0; j < 513; ++j)
      for (i32 i = 0; i < 513; ++i) {
        // Heights stay between 8000 - 3500 = 4500 and 8000 + 3500 = 11500, which fits u16; with
        // water at 6000, some of the ground lies below it.
        const double h = 8000 + 3000 * std::sin(i * 0.05) * std::cos(j * 0.04) + 500 * std::sin(i * 0.31 + j * 0.17);
        terrain->ground[j * 513 + i] = terrain->visible[j * 513 + i] = static_cast<u16>(h);
        terrain->water[j * 513 + i] = 6000;
      }
    std::memset(terrain->baseTypes, 0, terrain->TypeLayerBytes());
    std::memset(terrain->types, 0, terrain->TypeLayerBytes());
    std::memset(terrain->pass, 0, terrain->PassLayerBytes());
    return terrain;
  }();
  return *t;
}

std::vector<Point> RandomPoints(size_t n, i32 extent) {
  std::mt19937 rng(1);
  // The distribution includes both ends, hence extent - 1 to keep points below extent.
  std::uniform_int_distribution<i32> d(0, extent - 1);
  std::vector<Point> points(n);
  for (Point& p : points) p = Point(d(rng), d(rng));
  return points;
}

void BM_GetHeight(benchmark::State& state) {
  Terrain& t = Hills();
  const std::vector<Point> points = RandomPoints(4096, t.mapWidth);
  size_t k = 0;
  for (auto _ : state) {
    // The mask wraps k because 4096 is a power of two; another point count needs another mask.
    benchmark::DoNotOptimize(t.GetHeight(points[k & 4095], t.ground));
    ++k;
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_GetHeight);

void BM_IntersectRay(benchmark::State& state) {
  Terrain& t = Hills();
  // Camera-like rays: from 300 m up, looking down at 45 degrees in varying directions.
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> pos(20000, 80000), ang(0, 6.283f);
  std::vector<std::pair<Vector3F, Vector3F>> rays(1024);
  for (auto& r : rays) {
    const float a = ang(rng);
    // The horizontal part has length 1 and z is -1, which gives the 45 degrees. The direction is
    // not normalised: its length is about 1.41.
    r = {{pos(rng), pos(rng), 30000}, {std::cos(a), std::sin(a), -1}};
  }
  size_t k = 0;
  Vector3F hit;
  for (auto _ : state) {
    const auto& r = rays[k & 1023];
    benchmark::DoNotOptimize(t.IntersectRay(r.first, r.second, hit));
    ++k;
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_IntersectRay);

// A 20 m square building turned by 30 degrees: two triangles.
std::vector<TerrainTriangle> Building() {
  const double c = std::cos(0.5236), s = std::sin(0.5236);
  Point corner[4];
  const i32 cx = 51234, cy = 48765;
  const double off[4][2] = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};
  // Rotates each offset and truncates it to whole units: (-1000, -1000) becomes (-366, -1366), so
  // corner 0 is (50868, 47399).
  for (int k = 0; k < 4; ++k)
    corner[k] = Point(cx + static_cast<i32>(off[k][0] * c - off[k][1] * s),
                      cy + static_cast<i32>(off[k][0] * s + off[k][1] * c), 0);
  return {TerrainTriangle{{corner[0], corner[1], corner[2]}}, TerrainTriangle{{corner[0], corner[2], corner[3]}}};
}

void BM_StampPassTriangles(benchmark::State& state) {
  Terrain& t = Hills();
  const std::vector<TerrainTriangle> tris = Building();
  for (auto _ : state) {
    t.SetPassTriangles(tris.data(), static_cast<i32>(tris.size()), 7, 2);
    // Makes the compiler treat the stamped memory as read, so the writes are kept.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_StampPassTriangles);

// The peer: every pass cell of each triangle's bounding box, its centre tested
// against the three edges.
void BruteForceStamp(Terrain& t, const TerrainTriangle& tri, u8 mask, u8 value) {
  i32 x0 = tri.p[0].x, x1 = x0, y0 = tri.p[0].y, y1 = y0;
  for (const Point& p : tri.p) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // A cross product whose sign tells on which side of the line a-b the point lies. It works in i64
  // because two differences of 51200 multiply to 2,621,440,000, more than i32 holds.
  auto side = [](const Point& a, const Point& b, i64 x, i64 y) {
    return (i64(b.x) - a.x) * (y - a.y) - (i64(b.y) - a.y) * (x - a.x);
  };
  // Cells are 50 units wide, so y0 = 47399 starts at row 947. The division truncates towards zero,
  // which rounds down as long as coordinates are not negative.
  for (i32 j = y0 / 50; j <= y1 / 50; ++j)
    for (i32 i = x0 / 50; i <= x1 / 50; ++i) {
      const i64 x = 50 * i + 25, y = 50 * j + 25;
      const i64 s0 = side(tri.p[0], tri.p[1], x, y), s1 = side(tri.p[1], tri.p[2], x, y),
                s2 = side(tri.p[2], tri.p[0], x, y);
      // Either winding is accepted, and a centre exactly on an edge counts as inside. A cell hit
      // by both triangles ends up the same, because (v & 7) | 2 settles after one pass: 12 gives
      // 6, and 6 gives 6 again.
      if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
        t.SetPassCell(i, j, static_cast<u8>((t.GetPassCell(i, j) & mask) | value));
    }
  // Widened by one cell on every side of the triangle's bounds.
  Box box(Point(x0 - 50, y0 - 50), Point(x1 + 50, y1 + 50));
  t.MarkPassChanged(box);
}

void BM_StampBruteForce(benchmark::State& state) {
  Terrain& t = Hills();
  const std::vector<TerrainTriangle> tris = Building();
  for (auto _ : state) {
    for (const TerrainTriangle& tri : tris) BruteForceStamp(t, tri, 7, 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_StampBruteForce);

}  // namespace
