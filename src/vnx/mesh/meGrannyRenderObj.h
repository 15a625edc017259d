// The render object of a model mesh: one render operation per mesh of the
// model, drawing that mesh's buffers in its GPU vertex format. Meshes bound to
// the skeleton are skinned on the GPU: each frame the playing animations are
// sampled into a world pose, and just before drawing the operation hands one
// 3x4 matrix per bound bone to the effect as "Skeleton". Other meshes are
// drawn rigid, their packed positions unpacked by the world matrix. A change
// of animation may cross-fade from the old one over the given time.
#pragma once
#include <memory>
#include <vector>

#include "platform/model/ModelPose.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/render/reRenderObj.h"

namespace VNX {

class GrannyRenderObj : public IRenderObj {
 public:
  static constexpr u32 kTypeId = 23089;
  // The game object's flag that plays an animation once and holds its end.
  static constexpr u32 kNoLoopFlag = 0x10;

  class RenderOp : public IRenderOp {
   public:
    RenderOp(GrannyRenderObj* owner, GrannySubMesh* mesh);

    void Setup(Shader* shader, u32 pass) override;
    void BeginInstances(Shader* shader, u32 pass) override;
    void AddInstance(Shader* shader, u32 pass) override;
    void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                      u32* primitiveType) override;
    void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
    Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
    void GetSortKey(u64* key) override { *key = m_sortKey; }
    u32 GetMaxInstances() override;
    void AddOwnerRef() override { ++m_owner->m_nUseCount; }
    void ReleaseOwnerRef() override { --m_owner->m_nUseCount; }
    bool IsBlended() override { return m_owner->GetOpacity() < 1.0f; }

    // The skeleton bone of each bone the mesh is bound to (-1: not in the
    // skeleton); empty until an animation binds the mesh.
    void Bind(const std::vector<i32>& toBone) { m_toBone = toBone, m_bound = true; }
    void Unbind() { m_toBone.clear(), m_bound = false; }
    bool IsBound() const { return m_bound; }
    const std::vector<i32>& GetToBoneIndices() const { return m_toBone; }
    const GrannySubMesh& GetMeshRecord() const { return *m_mesh; }
    // The world matrix the operation draws with (Setup step 1).
    QTK::Matrix4F DrawWorld() const;

   private:
    void UploadUnpack(Shader* shader) const;

    GrannyRenderObj* m_owner;
    GrannySubMesh* m_mesh;
    std::vector<i32> m_toBone;
    bool m_bound = false;
  };

  GrannyRenderObj();
  ~GrannyRenderObj() override;

  // Kind 50 only (another kind is reported in "GrRObj" and leaves the object
  // empty); the same mesh again does nothing.
  void SetMesh(QTK::RCPtr<IMesh>& mesh) override;
  // Starts the animation at `start` (milliseconds on the clock of `now`),
  // cross-fading from the current one over `blendTime` milliseconds when not
  // 0. False when it does not fit (reported in "GrRObj").
  bool SetAnim(QTK::RCPtr<IRenderAnim>& anim, u32 now, u32 start, u32 blendTime) override;
  void UpdateAnimation(u32 now) override { m_now = i32(now); }
  void SetAnimSpeed(i32 percent) override { m_speed = percent; }
  // Each operation gets the material or the sub-material its mesh names.
  void SetMaterial(QTK::RCPtr<Material>& material) override;
  void Submit(IRenderQueue* queue) override;
  // Moves the cross-fade, then samples the playing animations at the clock
  // into the world pose.
  void UpdateSkeleton() override;
  u32 GetFrameCount() override { return m_anim ? u32(m_anim->m_duration) : 0; }
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override;
  const float* GetLocalBox() override;
  // The index of the name among the model's bones (lower-cased), or -1.
  i32 FindBone(const char* name) override;
  // With a world pose: the bone's world-pose matrix as 12 floats, its columns
  // 0, 1 and 2 each as four values (rows 0 to 3); nothing without one.
  void GetBoneMatrix(i32 bone, QTK::Matrix4F* out) override;
  u32 GetOpCount() override { return u32(m_ops.size()); }
  IRenderOp* GetOp(u32 index) override { return index < m_ops.size() ? m_ops[index].get() : nullptr; }
  // Material opacity (percent) x fade x 0.01 of the first operation's
  // material; the fade alone without one.
  float GetOpacity() override;
  bool IsTransparent() override;
  u32 GetTypeId() override { return kTypeId; }

  GrannyMesh* GetMesh() const { return m_mesh; }
  GrannyAnim* GetAnim() const { return m_anim; }
  const Platform::Model::Control* GetControl() const { return m_control; }
  const Platform::Model::Control* GetPreviousControl() const { return m_previous; }
  const Platform::Model::ModelInstance* GetModelInstance() const { return m_instance.get(); }
  const Platform::Model::WorldPose* GetWorldPose() const { return m_worldPose.get(); }
  i32 GetBoneCount() const { return m_boneCount; }
  i32 GetNow() const { return m_now; }
  i32 GetBlendDuration() const { return m_blendDuration; }

  // The users of the local pose all model render objects share (0: none made).
  static u32 GetSharedPoseUsers();
  // Bumped each time the shared local pose is made.
  static u32 GetSharedPoseGeneration();
  // The palette the last drawn skinned operation filled (3 float4 per bone).
  static const float* GetPalette();

 private:
  void Release();
  void FreeControls();

  std::vector<std::unique_ptr<RenderOp>> m_ops;
  GrannyMesh* m_mesh = nullptr;
  GrannyAnim* m_anim = nullptr;
  i32 m_trackGroup = -1;
  i32 m_blendStart = 0;
  i32 m_blendDuration = 0;
  i32 m_now = 0;
  i32 m_speed = 100;
  i32 m_boneCount = 0;
  std::unique_ptr<Platform::Model::ModelInstance> m_instance;
  Platform::Model::Control* m_control = nullptr;
  Platform::Model::Control* m_previous = nullptr;
  std::unique_ptr<Platform::Model::WorldPose> m_worldPose;
  QTK::RCPtr<Material> m_material;
  float m_box[6] = {};
};

}  // namespace VNX
