// Compaction of the vertex pool: keeps only the vertices that some polygon of
// the mesh still uses, renumbers every polygon and rebuilds the hash. Vertex ids
// held anywhere else are invalid afterwards.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// Unless forced, waits until the pool holds at least 2000 vertices more than
// after the last compaction and half as many again; never runs when the pool
// has not grown since then.
void CompactVertices(bool force);
// The pool size after the last compaction; mesh generation resets it to 0.
std::size_t GetCompactionBaseline();
void ResetCompactionBaseline();

void CollectPolygonVertices(const pfPolygonList& list, std::vector<std::uint32_t>& used);
void RemapPolygonVertices(pfPolygonList& list);

}  // namespace ZMB
