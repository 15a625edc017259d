/*
 * Keeps the pass shaders and parameter handles of render operations in step with their material
 * and flags, and hands object-wide settings down to each operation. A changed flag word goes from
 * the object to its operations, which pick a shader per pass and look up handles again in any
 * shader that changed. Parameter data is held by pointer, so it must live as long as the operation
 * may be drawn.
 */
#include "vnx/render/reRenderObj.h"

#include <cstdint>

#include "vnx/device/reBuffers.h"
#include "vnx/material/reMaterial.h"
#include "vnx/shader/reShader.h"

namespace VNX {

// ---------------------------------------------------------------------------
// Operations.

void IRenderOp::Setup(Shader*, u32) {}
void IRenderOp::BeginInstances(Shader*, u32) {}
void IRenderOp::AddInstance(Shader*, u32) {}
u32 IRenderOp::GetMaxInstances() { return 1; }

void IRenderOp::SetMaterial(Material* material) {
  m_pMaterial = material;
  SetFlags(m_nFlags);
}

// Without a material the pass shaders stay as they are, but the flags are still stored, so a later
// SetMaterial selects shaders from them.
void IRenderOp::SetFlags(u32 flags) {
  if (m_pMaterial) {
    Shader* s0 = m_pMaterial->GetShader(Material::GetShaderVariant(flags));
    SetPassShader(0, s0);
    // The reflection pass drops the shadow bit: flags 0x12 select the variant for 0x02 here, while
    // pass 0 uses 0x12.
    SetPassShader(1, m_pMaterial->GetShader(Material::GetShaderVariant(flags & ~kRenderShadow)));
    SetPassShader(2, s0 ? s0->GetShadowmapShader().Get() : nullptr);
    SetPassShader(3, s0 ? s0->GetZPassShader().Get() : nullptr);
  }
  m_nFlags = flags;
}

void IRenderOp::AddParam(QTK::StringId name, u32 kind, const void* data, u32 count) {
  if (m_nParams >= kMaxOpParams) return;
  OpParam& p = m_params[m_nParams++];
  // Resetting the slot leaves its handles null. Selecting the same shader again does not fill
  // them, so ResolveAllHandles must follow when the shaders are already set.
  p = OpParam{};
  p.name = name;
  p.data = data;
  p.kind = kind;
  p.count = count;
}

void IRenderOp::ResolveParamHandles(u32 pass) {
  if (pass >= kRenderPasses) return;
  Shader* shader = m_shaders[pass];
  if (!shader || !m_nParams) return;
  for (u32 i = 0; i < m_nParams; ++i)
    m_params[i].handles[pass] = shader->FindParameter(m_params[i].name, static_cast<int>(m_params[i].kind));
}

void IRenderOp::ResolveAllHandles() {
  for (u32 pass = 0; pass < kRenderPasses; ++pass) ResolveParamHandles(pass);
}

void IRenderOp::SetPassShader(u32 pass, Shader* shader) {
  // An unchanged pointer skips the handle lookup, even if that shader has a new effect inside;
  // RefreshShaderHandles covers that case through the generation number.
  if (pass >= kRenderPasses || m_shaders[pass] == shader) return;
  m_shaders[pass] = shader;
  ResolveParamHandles(pass);
}

namespace RenderOp {

// For example, 0x0001000200030004 folds to 1 ^ 2 ^ 3 ^ 4 = 4. Different values can fold alike, so
// equal keys do not prove equal buffers.
QTK::u16 Fold(u64 value) {
  return static_cast<QTK::u16>(value ^ (value >> 16) ^ (value >> 32) ^ (value >> 48));
}

void MakeSortKey(IRenderOp* op, const VertexBuffer* vertices, const IndexBuffer* indices, u32 startVertex,
                 u32 startIndex) {
  // Offsets are 32-bit sums (wrapping); device objects are folded over every
  // word of the pointer so that high address bits still count.
  const u64 vbObject = vertices ? reinterpret_cast<std::uintptr_t>(vertices->m_buffer) : 0;
  const u32 vbOffset = (vertices ? vertices->m_start : 0) + startVertex;
  const u64 ibObject = indices ? reinterpret_cast<std::uintptr_t>(indices->m_buffer) : 0;
  // The byte start is halved to count 16-bit indices: a start of 600 with startIndex 30 gives 330.
  const u32 ibFirst = (indices ? indices->m_start / 2 : 0) + startIndex;
  op->m_sortKey = u64(Fold(vbObject)) << 48 | u64(Fold(vbOffset)) << 32 | u64(Fold(ibObject)) << 16 |
                  u64(Fold(ibFirst));
}

}  // namespace RenderOp

// ---------------------------------------------------------------------------
// Objects.

IRenderObj::IRenderObj() : m_nShaderGeneration(GetShaderGeneration()) {}

// Defaults for kinds without animation or bones: SetAnim refuses, FindBone answers -1, and
// GetBoneMatrix leaves its output untouched.
bool IRenderObj::SetAnim(QTK::RCPtr<IRenderAnim>&, u32, u32, u32) { return false; }
void IRenderObj::UpdateAnimation(u32) {}
void IRenderObj::SetAnimSpeed(i32) {}
void IRenderObj::OnVisible() {}
void IRenderObj::UpdateSkeleton() {}
u32 IRenderObj::GetFrameCount() { return 0; }
void IRenderObj::ReservedHook17(HookRecord) {}
void IRenderObj::ReservedHook18() {}
void IRenderObj::ReservedHook19(u32) {}
i32 IRenderObj::FindBone(const char*) { return -1; }
void IRenderObj::GetBoneMatrix(i32, QTK::Matrix4F*) {}
void IRenderObj::SetFade(float fade) { m_fFade = fade; }
float IRenderObj::GetFade() { return m_fFade; }
i32 IRenderObj::SetCellHandle(i32 handle) { return m_nCellHandle = handle; }
i32 IRenderObj::GetCellHandle() { return m_nCellHandle; }

// UpdateWorldMatrix must run first after a move, because the centre goes through m_world while the
// radius reads the scale from m_transform. A local radius of 2 at scale 1.5 becomes 3.
void IRenderObj::UpdateBounds() {
  const float* local = GetLocalSphere();
  const QTK::Vector4F c = QTK::Transform(QTK::Vector3F{local[0], local[1], local[2]}, m_world);
  m_worldSphere.centre = {c.x, c.y, c.z};
  m_worldSphere.radius = m_transform.scale * local[3];
}

void IRenderObj::RefreshShaderHandles() {
  const u32 generation = GetShaderGeneration();
  if (m_nShaderGeneration == generation) return;
  m_nShaderGeneration = generation;
  ResolveOpsHandles();
}

void IRenderObj::UpdateWorldMatrix() { m_world = MatrixFrom3x4(m_transform); }

// The early return compares only the object's own word, so flags set directly on an operation are
// not brought back in line by repeating the same value.
void IRenderObj::SetFlags(u32 flags) {
  if (flags == m_nFlags) return;
  for (u32 i = 0, n = GetOpCount(); i < n; ++i) GetOp(i)->SetFlags(flags);
  m_nFlags = flags;
}

void IRenderObj::SetOpsParam(IRenderObjCallback* callback) {
  for (u32 i = 0, n = GetOpCount(); i < n; ++i) GetOp(i)->SetRenderCallback(callback);
}

void IRenderObj::AddToOpsList(QTK::StringId name, u32 kind, const void* data, u32 count) {
  for (u32 i = 0, n = GetOpCount(); i < n; ++i) GetOp(i)->AddParam(name, kind, data, count);
}

void IRenderObj::SetOpsDepth(float depth) {
  for (u32 i = 0, n = GetOpCount(); i < n; ++i) GetOp(i)->m_fDepth = depth;
}

void IRenderObj::SetOpsSize(float size) {
  for (u32 i = 0, n = GetOpCount(); i < n; ++i) GetOp(i)->m_fSize = size;
}

void IRenderObj::ResolveOpsHandles() {
  for (u32 i = 0, n = GetOpCount(); i < n; ++i) GetOp(i)->ResolveAllHandles();
}

}  // namespace VNX
