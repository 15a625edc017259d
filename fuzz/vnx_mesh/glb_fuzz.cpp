// Reads arbitrary bytes as a glTF model into a model mesh on the recording
// back-end, and as a model animation file: the first byte chooses the copy
// count (1 to 4) and whether CPU copies are kept, the rest is the file. Any
// damage gives false; a loaded model's sub-meshes hold their formats'
// vertices and indices below their vertex counts, a loaded animation has a
// duration of 0 or more and plays on the loaded model through its render
// object (cross-fading into itself again), and everything goes back to the
// pools.
#include <cstdint>
#include <cstdlib>

#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/mesh/meGrannyRenderObj.h"
#include "vnx/mesh/meGrannyVF.h"
#include "vnx_mesh/mesh_world.h"

using MeshTest::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static MeshTest::StaticMeshWorld world(1u << 22);
  static bool once = (VNX::GrannyVF_Init(VNX::RenderDevice::GetDevice()),
                      VNX::SetGrannyPools(world.vertexPool.get(), world.indexPool.get()), true);
  (void)once;
  const QTK::u32 vertexFree = world.vertexPool->GetFreeSize(), indexFree = world.indexPool->GetFreeSize();
  const QTK::u32 copies = 1 + (data[0] & 3);
  const QTK::i32 flags = VNX::kModelCreateBuffers | ((data[0] & 4) ? VNX::kModelKeepCopies : 0);
  {
    QTK::RCPtr<VNX::GrannyMesh> mesh(new VNX::GrannyMesh());
    if (mesh->Load(data + 1, size - 1, "fuzz/model.glb", flags, copies)) {
      Expect(!mesh->GetSubMeshes().empty() && mesh->GetSubMeshes().size() <= VNX::kModelMaxMeshes);
      for (const VNX::GrannySubMesh& s : mesh->GetSubMeshes()) {
        Expect(s.format >= 0 && s.format < VNX::GrannyVF::kFormatCount);
        Expect(s.bones.size() <= VNX::kModelMaxMeshBones);
        Expect(s.vertices.m_count == s.vertexCount * copies);
        Expect(s.indices.m_count == s.indexCount * copies && s.indexCount % 3 == 0);
      }
      Expect(mesh->GetSkeletonNames().size() <= VNX::kModelMaxSkeletonBones);
    }
    QTK::RCPtr<VNX::GrannyAnim> anim(new VNX::GrannyAnim());
    if (anim->Load(data + 1, size - 1, "fuzz/anim.glb")) {
      Expect(anim->m_duration >= 0);
      if (!mesh->GetSubMeshes().empty()) {
        VNX::GrannyRenderObj obj;
        QTK::RCPtr<VNX::IMesh> m(mesh.Get());
        QTK::RCPtr<VNX::IRenderAnim> a(anim.Get()), none;
        obj.SetMesh(m);
        obj.SetAnim(a, 0, 0, 0);
        for (QTK::u32 t : {0u, 40u, 777u, 100000u}) {
          obj.UpdateAnimation(t);
          obj.UpdateSkeleton();
        }
        obj.SetAnim(none, 0, 0, 0);
        obj.SetAnim(a, 200000, 200000, 100);
        obj.UpdateAnimation(200050);
        obj.UpdateSkeleton();
        QTK::Matrix4F bone;
        obj.GetBoneMatrix(0, &bone);
        Expect(obj.GetOpCount() == mesh->GetSubMeshes().size());
      }
    }
  }
  Expect(world.vertexPool->GetFreeSize() == vertexFree);
  Expect(world.indexPool->GetFreeSize() == indexFree);
  return 0;
}
