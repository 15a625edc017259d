// The render object of a skinned mesh: its own single operation over the
// mesh's buffers, with a palette of 3x4 bone matrices sampled from the
// animation and handed to the effect as "Skeleton". Mesh bones are driven by
// the animation's bones of the same name (by index when the animation has no
// names). Without an animation the palette is the identity: the bind pose.
#pragma once
#include "vnx/math/vnxGeometry.h"
#include "vnx/mesh/meMeshRenderObj.h"
#include "vnx/mesh/meSkinMesh.h"

namespace VNX {

class SkinMeshRenderObj : public MeshRenderObj {
 public:
  SkinMeshRenderObj();

  // Kind 3 only; null or another kind is ignored. A bone map that fails with
  // the current animation is fatal ("Mesh '%s' can not use '%s' animation!").
  void SetMesh(QTK::RCPtr<IMesh>& mesh) override;
  // Kind 3 only (false otherwise; null keeps the current one). Times as the
  // vertex-animated object; the bone map as SetMesh.
  bool SetAnim(QTK::RCPtr<IRenderAnim>& anim, u32 now, u32 start, u32 auxTime) override;
  void UpdateAnimation(u32 now) override { m_clock.Advance(now); }
  void SetAnimSpeed(i32 percent) override { m_clock.speed = percent; }
  // Samples the animation at the animation time into the palette.
  void UpdateSkeleton() override;
  void Submit(IRenderQueue* queue) override;
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override;
  const float* GetLocalBox() override;
  // The mesh bone of that name (compared lower-cased), or -1.
  i32 FindBone(const char* name) override;
  // The bone's current model-space matrix: its palette block after its bind matrix.
  void GetBoneMatrix(i32 bone, QTK::Matrix4F* out) override;
  // The animation's duration, 0 without one.
  i32 GetAnimDuration() const;

  void Setup(Shader* shader, u32 pass) override;
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
  void GetSortKey(u64* key) override;

  i32 GetAnimTime() const { return m_clock.time; }
  // The frame and blend factor the last UpdateSkeleton used.
  u32 GetSampledFrame() const { return m_frame; }
  float GetBlend() const { return m_blend; }
  const Matrix3x4& GetPaletteBlock(u32 bone) const { return m_palette[bone]; }
  // The animation bone driving each mesh bone.
  const i32* GetBoneMap() const { return m_boneMap; }

 private:
  void RebuildBoneMap();

  SkinMesh* m_skinMesh = nullptr;
  QTK::RCPtr<IRenderAnim> m_anim;
  SkinMeshAnim* m_skinAnim = nullptr;
  AnimClock m_clock;
  u32 m_mappedBones = 0;
  i32 m_boneMap[kSkinMaxBones] = {};
  Matrix3x4 m_palette[kSkinMaxBones];
  u32 m_frame = 0;
  float m_blend = 0.0f;
  float m_box[6] = {};
};

}  // namespace VNX
