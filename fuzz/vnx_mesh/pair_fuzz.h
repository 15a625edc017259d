// The frame of the fuzz targets that read a mesh file and an animation of it
// from one input: the first four bytes (little-endian) say how many of the
// rest are the mesh file, the remainder is the animation file. The targets
// share one recording device and pools; whatever a case loads must go back to
// the pools when it is dropped, and a fatal error is an accepted outcome.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "qtk/sys/crException.h"
#include "vnx_mesh/mesh_world.h"

namespace MeshTest {

// `init(world)` runs once (a factory over the pools); `load(mesh, meshSize,
// anim, animSize)` loads and checks one pair.
template <class Init, class Load>
int FuzzMeshAndAnim(const uint8_t* data, size_t size, Init init, Load load) {
  if (size < 4 || size > (1u << 20)) return 0;
  static StaticMeshWorld world(1u << 20);
  static bool once = (init(world), true);
  (void)once;
  const QTK::u32 vertexFree = world.vertexPool->GetFreeSize(), indexFree = world.indexPool->GetFreeSize();
  size_t split = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  data += 4;
  size -= 4;
  if (split > size) split = size;
  try {
    load(data, split, data + split, size - split);
  } catch (const QTK::ExCritical&) {
  }
  Expect(world.vertexPool->GetFreeSize() == vertexFree);
  Expect(world.indexPool->GetFreeSize() == indexFree);
  return 0;
}

}  // namespace MeshTest
