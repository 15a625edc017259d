// The render object of a vertex-animated mesh: its own single operation over
// the mesh's indices and the segment of the animation's vertices that the
// animation clock selects, with the tween between the segment's two frames
// handed to the effect as "TweenFactor".
#pragma once
#include "vnx/mesh/meMeshRenderObj.h"

namespace VNX {

class VertexMesh;
class VertexMeshAnim;

class VertexMeshRenderObj : public MeshRenderObj {
 public:
  VertexMeshRenderObj();

  // Kind 2 only; null or another kind is ignored.
  void SetMesh(QTK::RCPtr<IMesh>& mesh) override;
  // Kind 2 only (false otherwise; null drops the animation). The animation
  // time starts at now - start, or with the reverse flag at D - (now - start) - 1.
  bool SetAnim(QTK::RCPtr<IRenderAnim>& anim, u32 now, u32 start, u32 auxTime) override;
  // Advances the animation time by the elapsed time x speed / 100.
  void UpdateAnimation(u32 now) override;
  void SetAnimSpeed(i32 percent) override { m_clock.speed = percent; }
  // Selects segment and tween; without mesh or animation nothing is submitted.
  void Submit(IRenderQueue* queue) override;
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override;
  const float* GetLocalBox() override;

  void Setup(Shader* shader, u32 pass) override;
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
  void GetSortKey(u64* key) override;

  // Frame selection of the current animation time (Submit runs it).
  void SelectFrame();
  i32 GetAnimTime() const { return m_clock.time; }
  u32 GetSegmentStart() const { return m_firstVertex; }
  float GetTween() const { return m_tween; }

 private:
  VertexMesh* m_vertexMesh = nullptr;
  QTK::RCPtr<IRenderAnim> m_anim;
  VertexMeshAnim* m_vertexAnim = nullptr;
  AnimClock m_clock;
  u32 m_firstVertex = 0;
  float m_tween = 0.0f;
  float m_box[6] = {};
};

}  // namespace VNX
