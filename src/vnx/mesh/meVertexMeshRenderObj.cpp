/*
 * Draws one vertex-animated mesh by turning clock time into a vertex offset and a blend weight.
 * SetMesh and SetAnim keep a counted handle beside a typed raw pointer to the same object, so the
 * two have to change together. Submit runs SelectFrame before it queues the object; GetVertexData,
 * GetSortKey and Setup then read the m_firstVertex and m_tween it left, so they describe the time
 * of the last selection.
 */
#include "vnx/mesh/meVertexMeshRenderObj.h"

#include "platform/fx/FxEffect.h"
#include "vnx/mesh/meVertexMesh.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"

namespace VNX {

namespace {
// Serves as the sphere while no animation is set: the zeros give a point at the origin with radius
// 0.
const float kNoBounds[6] = {};
}  // namespace

VertexMeshRenderObj::VertexMeshRenderObj() : MeshRenderObj(kVertexMeshRenderObjType) {}

void VertexMeshRenderObj::SetMesh(QTK::RCPtr<IMesh>& mesh) {
  if (!mesh || mesh->GetKind() != kMeshVertexAnimated) return;
  m_mesh = mesh;
  m_vertexMesh = static_cast<VertexMesh*>(mesh.Get());
}

bool VertexMeshRenderObj::SetAnim(QTK::RCPtr<IRenderAnim>& anim, u32 now, u32 start, u32) {
  if (!anim) {
    m_anim = nullptr;
    m_vertexAnim = nullptr;
    return true;
  }
  // A rejected animation leaves the current one and its clock as they were.
  if (anim->GetKind() != kMeshVertexAnimated) return false;
  m_anim = anim;
  m_vertexAnim = static_cast<VertexMeshAnim*>(anim.Get());
  m_clock.Start(anim->m_duration, now, start, m_nOwnerFlags);
  return true;
}

void VertexMeshRenderObj::UpdateAnimation(u32 now) { m_clock.Advance(now); }

void VertexMeshRenderObj::SelectFrame() {
  if (!m_vertexAnim || !m_vertexMesh) return;
  const QTK::i64 d = m_vertexAnim->m_duration;
  const QTK::i64 f = m_vertexAnim->GetFrameCount();
  if (d <= 0 || f < 2) return;
  const QTK::i64 t = m_clock.Sample(d, m_nOwnerFlags);
  // The 64-bit type keeps the product of frames and time from overflowing. With 5 frames, d = 1000
  // and t = 600 the segment is 4 * 600 / 1000 = 2, so a mesh of 100 vertices starts at vertex 200.
  const QTK::i64 segment = (f - 1) * t / d;
  m_firstVertex = u32(segment) * u32(m_vertexMesh->GetVertexCount());
  // In the same example a segment lasts 250 and the tween is (600 - 500) / 250 = 0.4. A duration
  // shorter than the number of segments makes length 0, which must not reach the division.
  const QTK::i64 length = d / (f - 1);
  m_tween = length > 0 ? float(t - length * segment) / float(length) : float(t);
}

void VertexMeshRenderObj::Submit(IRenderQueue* queue) {
  if (!queue || !m_vertexMesh || !m_vertexAnim || m_vertexMesh->GetTriangleCount() == 0) return;
  SelectFrame();
  queue->Add(this);
}

const float* VertexMeshRenderObj::GetLocalSphere() { return m_vertexAnim ? m_vertexAnim->GetSphere() : kNoBounds; }

const float* VertexMeshRenderObj::GetLocalBox() {
  return BoxAroundSphere(m_vertexAnim ? m_vertexAnim->GetSphere() : nullptr, m_box);
}

void VertexMeshRenderObj::Setup(Shader* shader, u32 pass) {
  if (!shader) return;
  shader->SetWorld(m_world, m_pMaterial, m_params, m_nParams, GetFlags(), pass);
  if (Platform::Fx::Effect* fx = shader->GetEffect()) {
    const float tween[4] = {1.0f - m_tween, m_tween, 0.0f, 0.0f};
    if (Platform::Fx::Handle h = fx->GetParameterByName(0, "TweenFactor")) fx->SetVector(h, tween);
  }
}

void VertexMeshRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                                       u32* primitiveType) {
  *vertexCount = m_vertexMesh ? u32(m_vertexMesh->GetVertexCount()) : 0;
  *indices = m_vertexMesh ? &m_vertexMesh->GetIndexBuffer() : nullptr;
  *startIndex = 0;
  *indexCount = m_vertexMesh ? m_vertexMesh->GetIndexCount() : 0;
  *primitiveType = 4;  // triangle list
}

void VertexMeshRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = m_vertexAnim ? &m_vertexAnim->GetVertexBuffer() : nullptr;
  *startVertex = m_firstVertex;
}

Platform::Gfx::VertexDeclaration* VertexMeshRenderObj::GetVertexDeclaration() { return GetVertexMeshDeclaration(); }

void VertexMeshRenderObj::GetSortKey(u64* key) {
  RenderOp::MakeSortKey(this, m_vertexAnim ? &m_vertexAnim->GetVertexBuffer() : nullptr,
                        m_vertexMesh ? &m_vertexMesh->GetIndexBuffer() : nullptr, m_firstVertex, 0);
  *key = m_sortKey;
}

}  // namespace VNX
