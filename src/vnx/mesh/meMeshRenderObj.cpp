#include "vnx/mesh/meMeshRenderObj.h"

namespace VNX {

void MeshRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  m_material = material;
  IRenderOp::SetMaterial(m_material.Get());
}

IRenderOp* MeshRenderObj::GetOp(u32) { return this; }

float MeshRenderObj::GetOpacity() {
  const float fade = GetFade();
  if (!m_material) return fade;
  return static_cast<float>(m_material->opacity) * fade * 0.01f;
}

bool MeshRenderObj::IsTransparent() { return m_material && (m_material->flags & kMtlBlended) != 0; }

}  // namespace VNX
