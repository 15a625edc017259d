// Reads arbitrary bytes as a skinned mesh and a skeletal animation on the
// recording back-end: the first four bytes (little-endian) say how many of the
// rest are the mesh file ("skmsh" or a container), the remainder is the
// "skanm" file. A bad magic or an animation that does not fit the mesh may
// raise a fatal error; any other failure gives false. A loaded pair is sampled
// through a render object, and everything goes back to the pools.
#include <cstdint>
#include <cstdlib>

#include "qtk/sys/crException.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meSkinMeshRenderObj.h"
#include "vnx_mesh/mesh_world.h"

using MeshTest::Expect;
using MeshTest::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  static MeshTest::StaticMeshWorld world(1u << 20);
  static bool once = (VNX::InitSkinMeshFactory(VNX::RenderDevice::GetDevice(), world.vertexPool.get(),
                                               world.indexPool.get()),
                      true);
  (void)once;
  const QTK::u32 vertexFree = world.vertexPool->GetFreeSize(), indexFree = world.indexPool->GetFreeSize();
  size_t split = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  data += 4;
  size -= 4;
  if (split > size) split = size;
  {
    QTK::RCPtr<VNX::SkinMesh> mesh(new VNX::SkinMesh());
    QTK::RCPtr<VNX::SkinMeshAnim> anim(new VNX::SkinMeshAnim());
    try {
      if (mesh->Load(*MemoryStream(data, split), split, "fuzz.skmsh") &&
          anim->Load(*MemoryStream(data + split, size - split), size - split, "fuzz.skanm")) {
        Expect(mesh->GetBones().size() <= VNX::kSkinMaxBones);
        Expect(anim->GetFrameCount() >= 1 && anim->m_duration > 0);
        QTK::RCPtr<VNX::IMesh> m(mesh.Get());
        QTK::RCPtr<VNX::IRenderAnim> a(anim.Get());
        VNX::SkinMeshRenderObj obj;
        obj.SetMesh(m);
        obj.SetAnim(a, 12345, 0, 0);
        obj.UpdateSkeleton();
        obj.UpdateAnimation(0x80000000u);
        obj.UpdateSkeleton();
      }
    } catch (const QTK::ExCritical&) {
    }
  }
  Expect(world.vertexPool->GetFreeSize() == vertexFree);
  Expect(world.indexPool->GetFreeSize() == indexFree);
  return 0;
}
