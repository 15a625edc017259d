// Reads arbitrary bytes as a vertex-animated mesh and an animation of it on the
// recording back-end: the first four bytes (little-endian) say how many of the
// rest are the "vmsh" file, the remainder is the "vanm" file. A bad magic may
// raise the fatal error; any other failure gives false. A loaded animation
// holds (F - 1) x V vertices, and everything goes back to the pools.
#include <cstdint>
#include <cstdlib>

#include "qtk/sys/crException.h"
#include "vnx/mesh/meVertexMesh.h"
#include "vnx_mesh/mesh_world.h"

using MeshTest::Expect;
using MeshTest::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  static MeshTest::StaticMeshWorld world(1u << 20);
  static bool once = (VNX::InitVertexMeshFactory(VNX::RenderDevice::GetDevice(), world.vertexPool.get(),
                                                 world.indexPool.get()),
                      true);
  (void)once;
  const QTK::u32 vertexFree = world.vertexPool->GetFreeSize(), indexFree = world.indexPool->GetFreeSize();
  size_t split = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  data += 4;
  size -= 4;
  if (split > size) split = size;
  {
    QTK::RCPtr<VNX::VertexMesh> mesh(new VNX::VertexMesh());
    QTK::RCPtr<VNX::VertexMeshAnim> anim(new VNX::VertexMeshAnim());
    try {
      if (mesh->Load(*MemoryStream(data, split), split, "fuzz.vmsh") &&
          anim->Load(*MemoryStream(data + split, size - split), size - split, "fuzz.vanm", *mesh)) {
        Expect(anim->GetFrameCount() >= 2 && anim->m_duration > 0);
        Expect(anim->GetVertexCount() == QTK::u32(mesh->GetVertexCount()));
        Expect(anim->GetVertexBuffer().m_count == (anim->GetFrameCount() - 1) * anim->GetVertexCount());
      }
    } catch (const QTK::ExCritical&) {
    }
  }
  Expect(world.vertexPool->GetFreeSize() == vertexFree);
  Expect(world.indexPool->GetFreeSize() == indexFree);
  return 0;
}
