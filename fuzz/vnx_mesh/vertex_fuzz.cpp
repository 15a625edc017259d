// Reads arbitrary bytes as a vertex-animated mesh ("vmsh") and an animation of
// it ("vanm") on the recording back-end, split as the pair frame says. A bad
// magic may raise the fatal error; any other failure gives false. A loaded
// animation holds (F - 1) x V vertices, and everything goes back to the pools.
#include "pair_fuzz.h"
#include "vnx/mesh/meVertexMesh.h"

using MeshTest::Expect;
using MeshTest::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return MeshTest::FuzzMeshAndAnim(
      data, size,
      [](MeshTest::StaticMeshWorld& world) {
        VNX::InitVertexMeshFactory(VNX::RenderDevice::GetDevice(), world.vertexPool.get(), world.indexPool.get());
      },
      [](const uint8_t* m, size_t ms, const uint8_t* an, size_t as) {
        QTK::RCPtr<VNX::VertexMesh> mesh(new VNX::VertexMesh());
        QTK::RCPtr<VNX::VertexMeshAnim> anim(new VNX::VertexMeshAnim());
        if (!mesh->Load(*MemoryStream(m, ms), ms, "fuzz.vmsh") ||
            !anim->Load(*MemoryStream(an, as), as, "fuzz.vanm", *mesh))
          return;
        Expect(anim->GetFrameCount() >= 2 && anim->m_duration > 0);
        Expect(anim->GetVertexCount() == QTK::u32(mesh->GetVertexCount()));
        Expect(anim->GetVertexBuffer().m_count == (anim->GetFrameCount() - 1) * anim->GetVertexCount());
      });
}
