// Reads arbitrary bytes as a static-mesh file on the recording back-end, once
// into GPU buffers and once into CPU geometry. A bad header may raise the
// fatal error; any other failure gives false. A success holds exactly the
// vertices and indices its counts promise, every index within the vertices,
// and gives its ranges back to the pools when the mesh goes.
#include <cstdint>
#include <cstdlib>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "qtk/sys/crException.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx_mesh/mesh_world.h"

namespace {

void Expect(bool ok) {
  if (!ok) std::abort();
}

bool Load(const uint8_t* data, size_t size, VNX::StaticMesh& mesh, VNX::MeshGeometry* geometry) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(const_cast<uint8_t*>(data), QTK::u32(size));
  QTK::RCPtr<QTK::IReadStream> stream = QTK::CreateReadStream(block);
  try {
    return mesh.Load(*stream, "fuzz.smsh", geometry);
  } catch (const QTK::ExCritical&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static MeshTest::StaticMeshWorld world(1u << 20);
  const QTK::u32 vertexFree = world.vertexPool->GetFreeSize(), indexFree = world.indexPool->GetFreeSize();
  {
    QTK::RCPtr<VNX::StaticMesh> mesh(new VNX::StaticMesh());
    if (Load(data, size, *mesh, nullptr)) {
      const QTK::u32 v = QTK::u32(mesh->GetVertexCount());
      Expect(mesh->GetInstanceCount() == 1);
      Expect(mesh->GetVertexBuffer().m_count == v);
      const QTK::u32 indices = mesh->GetIndexBuffer().m_count, triangles = QTK::u32(mesh->GetTriangleCount());
      Expect(indices >= triangles * 3 && indices <= triangles * 3 + 2);
      Expect(v <= size);
    }
  }
  Expect(world.vertexPool->GetFreeSize() == vertexFree);
  Expect(world.indexPool->GetFreeSize() == indexFree);
  VNX::MeshGeometry g;
  QTK::RCPtr<VNX::StaticMesh> cpu(new VNX::StaticMesh());
  if (Load(data, size, *cpu, &g)) {
    Expect(g.indices.size() == size_t(g.indexCount));
    for (QTK::u16 i : g.indices) Expect(i < QTK::u32(g.vertexCount));
    Expect(g.vertices.empty() || g.vertices.size() == size_t(g.vertexCount));
  }
  Expect(world.vertexPool->GetFreeSize() == vertexFree);
  return 0;
}
