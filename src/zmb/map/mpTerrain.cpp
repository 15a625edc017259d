// The terrain record: sizes, layers, sampling, ray tests and changed boxes.
#include "zmb/map/mpTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qtk/sys/memAlloc.h"
#include "zmb/pf/grid/pfSettings.h"

namespace ZMB {

using QTK::Box;
using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::u16;
using QTK::u32;
using QTK::u8;
using QTK::Vector3F;

namespace {

// Returns a block that is not filled here, so the caller must write the layer before sampling it.
// A failed allocation becomes an exception, which lets Allocate clean up in one place.
template <class T>
T* AllocLayer(size_t count) {
  void* block = QTK::Alloc(count * sizeof(T));
  if (!block) QTK_THROW(ExTerrain("out of memory for a terrain layer"));
  return static_cast<T*>(block);
}

// Clearing the pointer makes a second call do nothing. Allocate relies on this when it frees a
// partly built set of layers, and the destructor may then run over the same pointers.
template <class T>
void FreeLayer(T*& layer) {
  if (layer) QTK::Free(layer);
  layer = nullptr;
}

inline i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Truncation of a ray coordinate to a world position; values beyond the 32-bit
// range saturate (the sampling clamps them to the map anyway).
inline i32 TruncToInt(float v) {
  // The negated comparison also catches NaN, which gives 0. The range tests come before the cast
  // because casting an out-of-range float to an integer is undefined in C++.
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<i32>(v);
}

}  // namespace

Terrain::Terrain() = default;

Terrain::~Terrain() { FreeLayers(); }

// Replaces all layers and derives every size from the vertex counts. The range is checked before
// anything is freed, so a rejected size leaves the terrain as it was; a failed allocation later
// leaves it without layers but with the new sizes.
void Terrain::Allocate(i32 w, i32 h) {
  if (w < kMinVertices || w > kMaxVertices || h < kMinVertices || h > kMaxVertices) {
    char text[160];
    std::snprintf(text, sizeof(text), "terrain size %d x %d: each side must have 2 to 2048 vertices", w, h);
    QTK_THROW(ExTerrain(text));
  }
  FreeLayers();
  width = w;
  height = h;
  // There is one cell fewer than vertices along a side, each 200 units wide. For w = 257 the map
  // is 51200 units wide, with 256 type cells, 1024 pass cells and 16 grass cells. The grass
  // division truncates: w = 2 gives a 200-unit map and no grass cell.
  typesX = (200 * w - 200) / 200;
  typesY = (200 * h - 200) / 200;
  passX = (200 * w - 200) / 50;
  passY = (200 * h - 200) / 50;
  grassX = (200 * w - 200) / 3200;
  grassY = (200 * h - 200) / 3200;
  mapWidth = 200 * w - 200;
  mapHeight = 200 * h - 200;
  const size_t vertices = static_cast<size_t>(w) * h;
  try {
    ground = AllocLayer<u16>(vertices);
    visible = AllocLayer<u16>(vertices);
    water = AllocLayer<u16>(vertices);
    baseTypes = AllocLayer<u8>(TypeLayerBytes());
    types = AllocLayer<u8>(TypeLayerBytes());
    pass = AllocLayer<u8>(PassLayerBytes());
    grass.assign(static_cast<size_t>(grassX) * grassY, GrassCell());
  } catch (...) {
    FreeLayers();
    throw;
  }
}

void Terrain::FreeLayers() {
  FreeLayer(pass);
  FreeLayer(baseTypes);
  FreeLayer(types);
  FreeLayer(water);
  FreeLayer(ground);
  FreeLayer(visible);
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<GrassCell>().swap(grass);
}

Box Terrain::GetMapBox() const { return Box(Point(0, 0), Point(mapWidth, mapHeight)); }

bool Terrain::ClipBox(Box& box) const {
  Box::Intersect(box, GetMapBox(), box);
  // Equality is accepted, so a box reduced to a line or a point still counts as not empty.
  return box.min.x <= box.max.x && box.min.y <= box.max.y;
}

// Interpolates a vertex layer within the cell under the point. Points outside the map take the
// height at its border, so callers may sample without checking bounds.
u16 Terrain::GetHeight(const Point& p, const u16* layer) const {
  const i32 x = Clamp(p.x, 0, mapWidth - 1);
  const i32 y = Clamp(p.y, 0, mapHeight - 1);
  i32 cx = x / 200, cy = y / 200;
  u32 fx = static_cast<u32>(x - 200 * cx), fy = static_cast<u32>(y - 200 * cy);
  if (cx >= width - 1) {
    --cx;
    fx = 200;
  }
  if (cy >= height - 1) {
    --cy;
    fy = 200;
  }
  const u16* row = layer + static_cast<size_t>(cy) * width + cx;
  // The corners of the cell: a at its origin, b one vertex along x, c one along y, d diagonally
  // opposite.
  const u32 a = row[0], b = row[1], c = row[width], d = row[width + 1];
  u32 h;
  // The cell is split into two triangles along the diagonal from a to d, and the weights add up to
  // 200. With fx 150, fy 50, a 100, b 200 and d 300 the height is (100*200 + 50*300 + 50*100) /
  // 200 = 200. On the diagonal both formulas agree, so there is no seam.
  if (fx > fy)
    h = ((fx - fy) * b + fy * d + (200 - fx) * a) / 200;
  else
    h = ((fy - fx) * c + (200 - fy) * a + fx * d) / 200;
  return static_cast<u16>(h);
}

u16 Terrain::GetTopHeight(const Point& p) const {
  return std::max(GetHeight(p, ground), GetHeight(p, water));
}

// The slope comes from two samples 100 units apart on each axis; the factor 0.01 turns the
// difference into rise per unit. Ground that climbs 100 over that distance along x gives (-1, 0,
// 1) before normalizing, which leans away from the climb.
Vector3F Terrain::GetNormal(const Point& p) const {
  const i32 dx = GetHeight(Point(p.x - 50, p.y), ground) - GetHeight(Point(p.x + 50, p.y), ground);
  const i32 dy = GetHeight(Point(p.x, p.y - 50), ground) - GetHeight(Point(p.x, p.y + 50), ground);
  return QTK::Normalize3(Vector3F{static_cast<float>(dx) * 0.01f, static_cast<float>(dy) * 0.01f, 1.0f});
}

Vector3F Terrain::GetTopNormal(const Point& p) const {
  const i32 dx = GetTopHeight(Point(p.x - 50, p.y)) - GetTopHeight(Point(p.x + 50, p.y));
  const i32 dy = GetTopHeight(Point(p.x, p.y - 50)) - GetTopHeight(Point(p.x, p.y + 50));
  return QTK::Normalize3(Vector3F{static_cast<float>(dx) * 0.01f, static_cast<float>(dy) * 0.01f, 1.0f});
}

// Two cells share a byte, the even one in the low half: cell 5 of a row is the high half of byte
// 2. The indices are not checked, so they must lie within the pass grid.
u8 Terrain::GetPassCell(i32 i, i32 j) const {
  const u8 byte = pass[static_cast<size_t>(j) * PassRowBytes() + (i >> 1)];
  return (i & 1) ? static_cast<u8>(byte >> 4) : static_cast<u8>(byte & 15);
}

// Rewrites the shared byte and keeps the neighbour's half. Threads that set cells 4 and 5 of one
// row at the same time could therefore lose a change.
void Terrain::SetPassCell(i32 i, i32 j, u8 nibble) {
  u8& byte = pass[static_cast<size_t>(j) * PassRowBytes() + (i >> 1)];
  if (i & 1)
    byte = static_cast<u8>((byte & 0x0F) | ((nibble & 15) << 4));
  else
    byte = static_cast<u8>((byte & 0xF0) | (nibble & 15));
}

u8 Terrain::GetPassAt(const Point& p) const {
  // Clamping to the last unit keeps the cell index in range: on a 200-unit map, 199 / 50 is 3, the
  // last of 4 cells.
  const i32 x = Clamp(p.x, 0, mapWidth - 1);
  const i32 y = Clamp(p.y, 0, mapHeight - 1);
  return GetPassCell(x / 50, y / 50);
}

bool Terrain::IsPassable(const Point& p, i32 pfClass) const {
  // The settings are borrowed: the destructor does not free them, and the realm clears this
  // pointer before it deletes them. While none are set, a default-constructed record decides.
  if (pathfindSettings) return pathfindSettings->PassesValue(GetPassAt(p), pfClass);
  return PathfindSettings().PassesValue(GetPassAt(p), pfClass);
}

// Finds the prevailing water height by majority vote in one pass and caches it until
// MarkHeightsChanged resets it. A height shared by more than half of the wet vertices is sure to
// win; without such a majority the result is just the last candidate. Heights 5, 5, 7, 5 give 5,
// while 5, 5, 7, 7, 9 give 9. A map without wet vertices gives 0.
u16 Terrain::GetWaterBodyHeight() {
  if (waterBodyHeight != kNoWaterBodyHeight) return waterBodyHeight;
  u16 candidate = 0;
  i32 count = 0;
  const size_t vertices = static_cast<size_t>(width) * height;
  for (size_t v = 0; v < vertices; ++v) {
    const u16 w = water[v];
    if (w <= ground[v]) continue;
    if (w == candidate) {
      ++count;
    } else if (count <= 0) {
      candidate = w;
      count = 1;
    } else {
      --count;
    }
  }
  waterBodyHeight = candidate;
  return candidate;
}

bool Terrain::IsWaterInRange(const Point& centre, i32 radius) const {
  // Squares and bounds use 64 bits, since a radius of 50000 already has a square beyond the 32-bit
  // range.
  const i64 r2 = static_cast<i64>(radius) * radius;
  const i64 x0 = static_cast<i64>(centre.x) - radius, x1 = static_cast<i64>(centre.x) + radius;
  const i64 y0 = static_cast<i64>(centre.y) - radius, y1 = static_cast<i64>(centre.y) + radius;
  // Samples a grid of 100 units from the low corner, with the high edge left out: radius 250 tests
  // offsets -250, -150, -50, 50 and 150 on each axis. A radius of 0 tests nothing and gives false.
  for (i64 x = x0; x < x1; x += 100) {
    for (i64 y = y0; y < y1; y += 100) {
      const Point p(static_cast<i32>(x), static_cast<i32>(y));
      const i32 depth = static_cast<i32>(GetHeight(p, water)) - static_cast<i32>(GetHeight(p, ground));
      if (depth <= 0) continue;
      const i64 dx = x - centre.x, dy = y - centre.y;
      // The grid covers a square, so its corners are rejected here: offset (-250, -250) has the
      // squared distance 125000, above 62500.
      if (dx * dx + dy * dy <= r2) return true;
    }
  }
  return false;
}

// The minimum is always that of the ground, while the maximum and average take the higher of
// ground and water when water is wanted. A point with ground 100 and water 300 adds 100 to the
// minimum and 300 to the others. Outputs passed as null are skipped.
void Terrain::GetAreaHeightStats(const Point& centre, i32 half, bool withWater, u16* minimum, u16* maximum,
                                 u16* average) const {
  float lo = 100000000.0f, hi = 0.0f, sum = 0.0f;
  i64 samples = 0;
  const i64 x0 = static_cast<i64>(centre.x) - half, x1 = static_cast<i64>(centre.x) + half;
  const i64 y0 = static_cast<i64>(centre.y) - half, y1 = static_cast<i64>(centre.y) + half;
  for (i64 y = y0; y < y1; y += 100) {
    for (i64 x = x0; x < x1; x += 100) {
      const Point p(static_cast<i32>(x), static_cast<i32>(y));
      const float g = GetHeight(p, ground);
      const float w = withWater ? static_cast<float>(GetHeight(p, water)) : 0.0f;
      lo = std::min(lo, g);
      hi = std::max(hi, std::max(g, w));
      sum += std::max(g, w);
      ++samples;
    }
  }
  if (samples == 0) {
    // Nothing sampled: report a flat 0 rather than the start values.
    if (minimum) *minimum = 0;
    if (maximum) *maximum = 0;
    if (average) *average = 0;
    return;
  }
  if (minimum) *minimum = static_cast<u16>(static_cast<i32>(lo));
  if (maximum) *maximum = static_cast<u16>(static_cast<i32>(hi));
  if (average) *average = static_cast<u16>(static_cast<i32>(sum / static_cast<float>(samples)));
}

void Terrain::GetAreaHeightMinMax(const Point& centre, i32 half, u16& minimum, u16& maximum) const {
  // Without water, so both results describe the ground alone.
  GetAreaHeightStats(centre, half, false, &minimum, &maximum, nullptr);
}

u16 Terrain::GetAreaMaxHeight(const Point& centre, i32 half, bool withWater) const {
  u16 maximum = 0;
  GetAreaHeightStats(centre, half, withWater, nullptr, &maximum, nullptr);
  return maximum;
}

// The ray marches in steps of 200 horizontal units (2000 along a vertical ray)
// until it passes below the surface, then halves the last step down to 5 units.
template <class Surface>
bool Terrain::CastRay(const Vector3F& origin, const Vector3F& direction, Vector3F& hit, Surface surface) const {
  // Compares the squared length, so directions shorter than about 0.32 are refused, not only zero
  // ones.
  if (QTK::LengthSq3(direction) < 0.1f) return false;
  // A start below the surface counts as a miss; a start exactly on it is allowed.
  if (surface(origin.x, origin.y) > origin.z) return false;
  const Vector3F dir = QTK::Normalize3(direction);
  const float horizontal = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  // Scales the step so that its horizontal part is 200: direction (0.6, 0, -0.8) gives (200, 0,
  // -266.7). The fixed factor for steep rays avoids dividing by almost zero.
  const float factor = horizontal > 0.1f ? 200.0f / horizontal : 2000.0f;
  const Vector3F step = dir * factor;
  float stepLength = factor * horizontal;
  // This local width is in world units and hides the member of that name, which counts vertices.
  const float width = static_cast<float>(mapWidth), heightF = static_cast<float>(mapHeight);
  Vector3F previous = origin, current = origin;
  for (;;) {
    previous = current;
    current += step;
    // The ray gives up only when it is past an edge and still moving away, so one that starts
    // outside can enter the map. Heights are 16-bit, so nothing can be hit above 65536 on the way
    // up.
    if ((current.x > width && step.x >= 0) || (current.y > heightF && step.y >= 0) ||
        (current.x < 0 && step.x < 0) || (current.y < 0 && step.y < 0) || (current.z > 65536.0f && step.z > 0))
      return false;
    // A step too small to move a far-off point any further would never end.
    if (current == previous) return false;
    if (!(current.z > surface(current.x, current.y))) break;
  }
  // Here previous is above the surface and current on or below it, and each halving keeps it so. A
  // horizontal step of 200 is halved six times, to 3.125. A vertical ray has length 0 and skips
  // the loop, as its x and y are already exact.
  while (stepLength > 5.0f) {
    const Vector3F mid = (previous + current) * 0.5f;
    if (surface(mid.x, mid.y) > mid.z)
      current = mid;
    else
      previous = mid;
    stepLength *= 0.5f;
  }
  // Only x and y are set; each caller samples its own surface again for hit.z, so the hit lies
  // exactly on it.
  hit.x = (previous.x + current.x) * 0.5f;
  hit.y = (previous.y + current.y) * 0.5f;
  return true;
}

// Tests against the higher of ground and water, so a ray over a lake stops at the water. On a miss
// the output is left untouched.
bool Terrain::IntersectRay(const Vector3F& origin, const Vector3F& direction, Vector3F& hit) const {
  auto surface = [this](float x, float y) {
    return static_cast<float>(GetTopHeight(Point(TruncToInt(x), TruncToInt(y))));
  };
  if (!CastRay(origin, direction, hit, surface)) return false;
  hit.z = static_cast<float>(GetTopHeight(Point(TruncToInt(hit.x), TruncToInt(hit.y))));
  return true;
}

// Ignores water: a ray over a lake goes on to its bed.
bool Terrain::IntersectRayLayer(const Vector3F& origin, const Vector3F& direction, Vector3F& hit) const {
  auto surface = [this](float x, float y) {
    return static_cast<float>(GetHeight(Point(TruncToInt(x), TruncToInt(y)), ground));
  };
  if (!CastRay(origin, direction, hit, surface)) return false;
  hit.z = static_cast<float>(GetHeight(Point(TruncToInt(hit.x), TruncToInt(hit.y)), ground));
  return true;
}

// The half cell is added in 64 bits because the truncated coordinate may already be the largest
// 32-bit value. An x of 130 becomes 230 and picks vertex 1.
u16 Terrain::CoarseHeight(float x, float y) const {
  // The nearest vertex: the coordinate plus half a cell, clamped to the map.
  const i64 cx = std::clamp<i64>(static_cast<i64>(TruncToInt(x)) + 100, 0, mapWidth - 1) / 200;
  const i64 cy = std::clamp<i64>(static_cast<i64>(TruncToInt(y)) + 100, 0, mapHeight - 1) / 200;
  return ground[static_cast<size_t>(cy) * width + static_cast<size_t>(cx)];
}

bool Terrain::IntersectRayCoarse(const Vector3F& origin, const Vector3F& direction, Vector3F& hit) const {
  auto surface = [this](float x, float y) { return static_cast<float>(CoarseHeight(x, y)); };
  if (!CastRay(origin, direction, hit, surface)) return false;
  hit.z = static_cast<float>(CoarseHeight(hit.x, hit.y));
  return true;
}

bool Terrain::IntersectRayByFlags(u32 flags, const Vector3F& origin, const Vector3F& direction,
                                  Vector3F& hit) const {
  // Bit 4 wins over the others, and the surface with water needs both low bits: 7 is coarse, 3
  // includes water, and 0, 1 or 2 test the ground alone.
  if (flags & 4) return IntersectRayCoarse(origin, direction, hit);
  if ((flags & 3) == 3) return IntersectRay(origin, direction, hit);
  return IntersectRayLayer(origin, direction, hit);
}

void Terrain::MarkHeightsChanged(const Box& box) {
  // The box grows with each call, so several edits add up to one region that encloses them all.
  changedHeights.Union(box);
  ClipBox(changedHeights);
  // The cached water height depends on both the ground and water layers, so code that writes
  // either must call this for GetWaterBodyHeight to count again.
  waterBodyHeight = kNoWaterBodyHeight;
}

void Terrain::MarkTypesChanged(const Box& box) {
  changedTypes.Union(box);
  ClipBox(changedTypes);
}

void Terrain::MarkPassChanged(const Box& box) {
  changedPass.Union(box);
  // Callers may pass a box that reaches past the map, as the realm does after growing it by the
  // entities' extents.
  ClipBox(changedPass);
}

}  // namespace ZMB
