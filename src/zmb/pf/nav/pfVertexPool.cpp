/*
 * Gives points closer than 3 units one shared id. FindOrAdd searches the buckets near the point
 * through FindInBucket; when none holds a match it appends the point and links its id at the head
 * of its own cell's chain.
 */
#include "zmb/pf/nav/pfVertexPool.h"

#include "qtk/sys/math/crPoint.h"

namespace ZMB {

std::vector<pfVertex> g_NavVertices;
pfVertexHash g_NavVertexHash;

pfVertexHash::pfVertexHash() : chain(kNavHashChainSize, -1) { heads.fill(-1); }

std::int32_t pfVertexPool::Cell(float v) { return QTK::SaturatingTrunc(v * 0.1f); }

int pfVertexPool::Bucket(std::int32_t cx, std::int32_t cy) {
  const std::uint32_t sum = static_cast<std::uint32_t>(cx) * 13123u + static_cast<std::uint32_t>(cy) * 14401u;
  return static_cast<int>(sum & 0x7fffu);
}

// The chain entries may stay stale: no head leads to them, and FindOrAdd rewrites an id's link
// when it files it.
void pfVertexPool::Clear() { g_NavVertexHash.heads.fill(-1); }

bool pfVertexPool::FindInBucket(int bucket, const pfVertex& p, std::int32_t& id) {
  for (std::int32_t v = g_NavVertexHash.heads[bucket]; v >= 0; v = g_NavVertexHash.chain[v]) {
    const pfVertex& q = g_NavVertices[v];
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    // Strict, so a vertex exactly 3 away does not match.
    if (dx * dx + dy * dy + dz * dz < 9.0f) {
      id = v;
      return true;
    }
  }
  id = -1;
  return false;
}

std::int32_t pfVertexPool::FindOrAdd(float x, float y, float z) {
  const pfVertex p{x, y, z};
  std::int32_t found = -1;
  if (VisitNearBuckets(x, y, [&](int bucket) { return FindInBucket(bucket, p, found); })) return found;
  const std::int32_t id = static_cast<std::int32_t>(g_NavVertices.size());
  g_NavVertices.push_back(p);
  // Id 1000000 is the first without a slot; the doubling makes room before its link is written.
  if (static_cast<std::size_t>(id) >= g_NavVertexHash.chain.size())
    g_NavVertexHash.chain.resize(g_NavVertexHash.chain.size() * 2, -1);
  const int bucket = Bucket(Cell(x), Cell(y));
  g_NavVertexHash.chain[id] = g_NavVertexHash.heads[bucket];
  g_NavVertexHash.heads[bucket] = id;
  return id;
}

}  // namespace ZMB
