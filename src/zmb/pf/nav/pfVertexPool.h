// The process-wide vertex pool of the navigation mesh and its spatial hash.
// Builders never append to the pool directly: FindOrAdd returns an existing
// vertex closer than 3 units (3D) or enters the point as a new one, so that
// polygons built apart share ids along common edges. The hash files each vertex
// under the 10-unit cell (trunc(x / 10), trunc(y / 10)) of the point it was
// entered with; the cells with index 0 reach from -10 to +10.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

inline constexpr int kNavHashBuckets = 32768;
// The chain array's initial room; it grows with the pool beyond it.
inline constexpr std::size_t kNavHashChainSize = 1000000;

struct pfVertexHash {
  // Most recently entered vertex of each bucket, -1 for none.
  std::array<std::int32_t, kNavHashBuckets> heads;
  // Vertex id -> next (older) vertex id in the same bucket, -1 at the end.
  std::vector<std::int32_t> chain;

  pfVertexHash();
};

extern std::vector<pfVertex> g_NavVertices;
extern pfVertexHash g_NavVertexHash;

struct pfVertexPool {
  // The 10-unit cell index of a coordinate, truncated toward zero (saturating).
  static std::int32_t Cell(float v);
  // (cx * 13123 + cy * 14401) & 0x7fff in wrapping 32-bit arithmetic.
  static int Bucket(std::int32_t cx, std::int32_t cy);
  // Empties every bucket; the pool's vertices stay but are no longer found.
  static void Clear();
  // Calls visit(bucket) once for each bucket of the cells that the square
  // from x - 3 to x + 3 and y - 3 to y + 3 touches, cells in ascending x and
  // within it ascending y, until visit answers true; true when one did.
  template <typename Visit>
  static bool VisitNearBuckets(float x, float y, Visit&& visit) {
    const std::int32_t x0 = Cell(x - 3.0f), x1 = Cell(x + 3.0f);
    const std::int32_t y0 = Cell(y - 3.0f), y1 = Cell(y + 3.0f);
    int searched[4];
    int count = 0;
    // Each range holds at most two cells, so the loops visit at most four; the
    // breaks keep a saturated cell index from wrapping.
    for (std::int32_t cx = x0; cx <= x1; ++cx) {
      for (std::int32_t cy = y0; cy <= y1; ++cy) {
        const int bucket = Bucket(cx, cy);
        bool seen = false;
        for (int i = 0; i < count; ++i) seen = seen || searched[i] == bucket;
        if (!seen) {
          if (count < 4) searched[count++] = bucket;
          if (visit(bucket)) return true;
        }
        if (cy == y1) break;
      }
      if (cx == x1) break;
    }
    return false;
  }
  // The most recently entered vertex of the bucket closer than 3 units to p.
  static bool FindInBucket(int bucket, const pfVertex& p, std::int32_t& id);
  // The id of the first stored vertex within 3 units, searching the cells
  // within 3 units in x (outer) and y (inner), ascending; else a new vertex.
  static std::int32_t FindOrAdd(float x, float y, float z);
  static std::int32_t FindOrAdd(const pfVertex& p) { return FindOrAdd(p.x, p.y, p.z); }
};

}  // namespace ZMB
