/*
 * Presents one static mesh to the render queue as a single operation. SetMesh comes first, since
 * Submit queues the object only when it has a mesh with at least one triangle. The other overrides
 * then supply shader state, buffer ranges and the declaration, all read from that mesh, and fall
 * back to neutral values when none is set.
 */
#include "vnx/mesh/meStaticMeshRenderObj.h"

#include "vnx/device/crLog.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"
#include "zmb/obj/obGameSession.h"

namespace VNX {

namespace {
// Six zeros, enough for the box and also for the four floats of the sphere.
const float kNoBounds[6] = {};
}  // namespace

StaticMeshRenderObj::StaticMeshRenderObj() : MeshRenderObj(kStaticMeshRenderObjType) {
  // Bound by address, so UpdateAnimation only has to write the field.
  AddParam(QTK::StringId("TexOffset"), kOpParamFloat, &m_texOffset, 1);
}

void StaticMeshRenderObj::SetMesh(QTK::RCPtr<IMesh>& mesh) {
  if (!mesh || mesh->GetKind() != kMeshStatic) return;
  // m_mesh holds the reference that keeps the mesh alive, and m_static is a raw typed pointer to
  // the same object, so the two must change together.
  m_mesh = mesh;
  m_static = static_cast<StaticMesh*>(mesh.Get());
  RenderOp::MakeSortKey(this, &m_static->GetVertexBuffer(), &m_static->GetIndexBuffer(), 0, 0);
}

void StaticMeshRenderObj::UpdateAnimation(u32) {
  const Material* material = m_material.Get();
  if (!material || material->texScrollTime == 0) return;
  const i32 period = material->texScrollTime;
  i32 t = ZMB::g_pGameSession ? ZMB::g_pGameSession->GetAnimTime() : 0;
  if (t < 0) t = 0;
  // With a period of 2000, a clock of 4500 leaves 500 and an offset of 0.25. A clock equal to the
  // period gives 1, so the offset runs from 0 to 1 inclusive.
  const i32 phase = t > period ? t % period : t;
  m_texOffset = static_cast<float>(phase) / static_cast<float>(period);
}

void StaticMeshRenderObj::Submit(IRenderQueue* queue) {
  if (queue && m_static && m_static->GetTriangleCount() > 0) queue->Add(this);
}

const float* StaticMeshRenderObj::GetLocalSphere() { return m_static ? m_static->GetSphere() : kNoBounds; }
const float* StaticMeshRenderObj::GetLocalBox() { return m_static ? m_static->GetBox() : kNoBounds; }
u32 StaticMeshRenderObj::GetVertexCount() { return m_static ? u32(m_static->GetVertexCount()) : 0; }
u32 StaticMeshRenderObj::GetTriangleCount() { return m_static ? u32(m_static->GetTriangleCount()) : 0; }

void StaticMeshRenderObj::Setup(Shader* shader, u32 pass) {
  if (shader) shader->SetWorld(m_world, m_pMaterial, m_params, m_nParams, GetFlags(), pass);
}

// The instanced path splits what Setup passes in one call: the material goes here, and the world
// matrix and parameters go with each AddInstance.
void StaticMeshRenderObj::BeginInstances(Shader* shader, u32) {
  if (shader) shader->SetMaterialTextures(m_pMaterial, GetFlags());
}

void StaticMeshRenderObj::AddInstance(Shader* shader, u32 pass) {
  if (shader) shader->AddInstance(m_world, m_params, m_nParams, pass);
}

// The counts cover one copy even when the buffers hold several. Going through the triangle count
// drops leftover indices: 8 indices make 2 triangles and report 6.
void StaticMeshRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                                       u32* primitiveType) {
  *vertexCount = m_static ? u32(m_static->GetVertexCount()) : 0;
  *indices = m_static ? &m_static->GetIndexBuffer() : nullptr;
  *startIndex = 0;
  *indexCount = m_static ? u32(m_static->GetTriangleCount()) * 3 : 0;
  *primitiveType = 4;  // triangle list
}

void StaticMeshRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = m_static ? &m_static->GetVertexBuffer() : nullptr;
  *startVertex = 0;
}

Platform::Gfx::VertexDeclaration* StaticMeshRenderObj::GetVertexDeclaration() {
  const bool frame = m_static && m_static->UsesVertexFormat2();
  if (m_static) CheckNormalMapPairing("StaticMesh", m_static->GetName().c_str(), frame);
  return GetStaticMeshDeclaration(frame);
}

// Instances are told apart by the copy number stored in the vertices, so a batch cannot exceed the
// copies that were loaded.
u32 StaticMeshRenderObj::GetMaxInstances() { return m_static ? u32(m_static->GetInstanceCount()) : 1; }

}  // namespace VNX
