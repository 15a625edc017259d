// Reads arbitrary bytes as a skinned mesh ("skmsh" or a container) and a
// skeletal animation ("skanm") on the recording back-end, split as the pair
// frame says. A bad magic or an animation that does not fit the mesh may raise
// a fatal error; any other failure gives false. A loaded pair is sampled
// through a render object, and everything goes back to the pools.
#include "pair_fuzz.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meSkinMeshRenderObj.h"

using MeshTest::Expect;
using MeshTest::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return MeshTest::FuzzMeshAndAnim(
      data, size,
      [](MeshTest::StaticMeshWorld& world) {
        VNX::InitSkinMeshFactory(VNX::RenderDevice::GetDevice(), world.vertexPool.get(), world.indexPool.get());
      },
      [](const uint8_t* m, size_t ms, const uint8_t* an, size_t as) {
        QTK::RCPtr<VNX::SkinMesh> mesh(new VNX::SkinMesh());
        QTK::RCPtr<VNX::SkinMeshAnim> anim(new VNX::SkinMeshAnim());
        if (!mesh->Load(*MemoryStream(m, ms), ms, "fuzz.skmsh") ||
            !anim->Load(*MemoryStream(an, as), as, "fuzz.skanm"))
          return;
        Expect(mesh->GetBones().size() <= VNX::kSkinMaxBones);
        Expect(anim->GetFrameCount() >= 1 && anim->m_duration > 0);
        QTK::RCPtr<VNX::IMesh> im(mesh.Get());
        QTK::RCPtr<VNX::IRenderAnim> ia(anim.Get());
        VNX::SkinMeshRenderObj obj;
        obj.SetMesh(im);
        obj.SetAnim(ia, 12345, 0, 0);
        obj.UpdateSkeleton();
        obj.UpdateAnimation(0x80000000u);
        obj.UpdateSkeleton();
      });
}
