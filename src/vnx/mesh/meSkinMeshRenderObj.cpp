/*
 * Poses one skinned mesh and supplies its draw data. SetMesh and SetAnim may come in either order;
 * each rebuilds the bone map, and UpdateSkeleton does nothing until both are present. For each
 * frame UpdateAnimation moves the clock, UpdateSkeleton blends two neighbouring keys into the
 * palette, and Setup passes that palette to the effect, so the calls have to keep this order for
 * the pose to be current.
 */
#include "vnx/mesh/meSkinMeshRenderObj.h"

#include <cmath>
#include <cstring>

#include "platform/fx/FxEffect.h"
#include "qtk/sys/crException.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reVertexPack.h"
#include "vnx/shader/reShader.h"

namespace VNX {

namespace {
const float kNoBounds[6] = {};
}  // namespace

SkinMeshRenderObj::SkinMeshRenderObj() : MeshRenderObj(kSkinMeshRenderObjType) {}

void SkinMeshRenderObj::SetMesh(QTK::RCPtr<IMesh>& mesh) {
  if (!mesh || mesh->GetKind() != kMeshSkinned) return;
  // This reference keeps the mesh alive for the bare m_skinMesh pointer; the two must change
  // together.
  m_mesh = mesh;
  m_skinMesh = static_cast<SkinMesh*>(mesh.Get());
  RenderOp::MakeSortKey(this, &m_skinMesh->GetVertexBuffer(), &m_skinMesh->GetIndexBuffer(), 0, 0);
  // Clears the pose of the previous mesh, which would otherwise be drawn until the next
  // UpdateSkeleton.
  for (Matrix3x4& block : m_palette) block = Matrix3x4();
  RebuildBoneMap();
}

bool SkinMeshRenderObj::SetAnim(QTK::RCPtr<IRenderAnim>& anim, u32 now, u32 start, u32) {
  if (!anim) return true;
  if (anim->GetKind() != kMeshSkinned) return false;
  m_anim = anim;
  m_skinAnim = static_cast<SkinMeshAnim*>(anim.Get());
  m_clock.Start(anim->m_duration, now, start, m_nOwnerFlags);
  RebuildBoneMap();
  return true;
}

void SkinMeshRenderObj::RebuildBoneMap() {
  // Zero marks the map as unusable, so UpdateSkeleton stays idle while the mesh or the animation
  // is missing.
  m_mappedBones = 0;
  if (!m_skinMesh || !m_skinAnim) return;
  const std::vector<SkinBone>& bones = m_skinMesh->GetBones();
  bool ok = bones.size() <= m_skinAnim->GetBoneCount();
  for (size_t i = 0; ok && i < bones.size(); ++i) {
    // If the mesh has bones "root", "arm" and the animation has "arm", "leg", "root", the map
    // becomes 2, 0. The array has room because the mesh loaders refuse more than kSkinMaxBones
    // bones.
    const i32 k = m_skinAnim->HasBoneNames() ? m_skinAnim->FindBone(bones[i].name) : i32(i);
    if (k < 0) ok = false;
    m_boneMap[i] = k;
  }
  if (!ok)
    QTK::Debug::Fatal("Mesh '%s' can not use '%s' animation!", m_skinMesh->GetName().c_str(),
                      m_skinAnim->GetName().c_str());
  m_mappedBones = u32(bones.size());
}

void SkinMeshRenderObj::UpdateSkeleton() {
  if (!m_skinMesh || !m_skinAnim || !m_mappedBones) return;
  const QTK::i64 d = m_skinAnim->m_duration;
  const u32 frames = m_skinAnim->GetFrameCount();
  if (d <= 0 || frames == 0) return;
  const QTK::i64 t = m_clock.Sample(d, m_nOwnerFlags);
  // The frames - 1 intervals span the whole duration. With 5 frames, duration 1000 and t = 625, x
  // is 2.5: frame 2 blended halfway towards frame 3.
  const float x = float(frames - 1) * float(t) / float(d);
  u32 f0 = u32(std::floor(x));
  float a = x - float(f0);
  // A sample equal to the duration lands here too: with 5 frames x is 4, which becomes frame 3
  // with blend 1, so f0 + 1 stays a valid frame. Testing frames > 1 first keeps frames - 2 from
  // wrapping.
  if (frames > 1 && f0 > frames - 2) {  // float rounding at the very end of a run
    f0 = frames - 2;
    a = 1.0f;
  }
  const u32 f1 = frames > 1 ? f0 + 1 : f0;
  m_frame = f0;
  m_blend = a;
  const std::vector<SkinBone>& bones = m_skinMesh->GetBones();
  for (u32 i = 0; i < m_mappedBones; ++i) {
    const Matrix3x4& k0 = m_skinAnim->GetKey(f0, u32(m_boneMap[i]));
    const Matrix3x4& k1 = m_skinAnim->GetKey(f1, u32(m_boneMap[i]));
    Matrix3x4 blended;
    // Elements are blended one by one, and the rotation part is not normalised afterwards.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) blended.m[r][c] = k0.m[r][c] + (k1.m[r][c] - k0.m[r][c]) * a;
    // The offset takes a vertex from model space to bone space, and the blended key takes it back
    // to model space in the new pose.
    MultiplyAffine(m_palette[i], bones[i].offset, blended);
  }
}

void SkinMeshRenderObj::Submit(IRenderQueue* queue) {
  if (!queue || !m_skinMesh || m_skinMesh->GetTriangleCount() == 0) return;
  queue->Add(this);
}

const float* SkinMeshRenderObj::GetLocalSphere() { return m_skinAnim ? m_skinAnim->GetSphere() : kNoBounds; }

// The box is rewritten in m_box on each call, so the returned pointer shows the latest result.
const float* SkinMeshRenderObj::GetLocalBox() {
  return BoxAroundSphere(m_skinAnim ? m_skinAnim->GetSphere() : nullptr, m_box);
}

i32 SkinMeshRenderObj::FindBone(const char* name) {
  if (!m_skinMesh || !name) return -1;
  // Uses the same cutting and lower-casing as the loaders, so the ids can be compared directly.
  const QTK::StringId id = SkinBoneName(name, std::strlen(name));
  const std::vector<SkinBone>& bones = m_skinMesh->GetBones();
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == id) return i32(i);
  return -1;
}

void SkinMeshRenderObj::GetBoneMatrix(i32 bone, QTK::Matrix4F* out) {
  if (!out) return;
  Matrix3x4 model;
  if (m_skinMesh && bone >= 0 && size_t(bone) < m_skinMesh->GetBones().size())
    MultiplyAffine(model, m_skinMesh->GetBones()[size_t(bone)].bind, m_palette[bone]);
  StoreBoneBlock(model, out);
}

i32 SkinMeshRenderObj::GetAnimDuration() const { return m_skinAnim ? m_skinAnim->m_duration : 0; }

void SkinMeshRenderObj::Setup(Shader* shader, u32 pass) {
  if (!shader) return;
  shader->SetWorld(m_world, m_pMaterial, m_params, m_nParams, GetFlags(), pass);
  if (!m_skinMesh) return;
  if (Platform::Fx::Effect* fx = shader->GetEffect()) {
    // Three vectors per bone, matching the tripled indices from PackBones: 30 bones send 90
    // vectors. An effect without this parameter is skipped.
    if (Platform::Fx::Handle h = fx->GetParameterByName(0, "Skeleton"))
      fx->SetVectorArray(h, &m_palette[0].m[0][0], u32(3 * m_skinMesh->GetBones().size()));
  }
}

void SkinMeshRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex,
                                     u32* indexCount, u32* primitiveType) {
  *vertexCount = m_skinMesh ? u32(m_skinMesh->GetVertexCount()) : 0;
  *indices = m_skinMesh ? &m_skinMesh->GetIndexBuffer() : nullptr;
  *startIndex = 0;
  *indexCount = m_skinMesh ? m_skinMesh->GetIndexCount() : 0;
  *primitiveType = 4;  // triangle list
}

void SkinMeshRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = m_skinMesh ? &m_skinMesh->GetVertexBuffer() : nullptr;
  *startVertex = 0;
}

// The declaration follows the mesh's vertices, which the material should
// match (normal-mapped materials with layout 2); a mismatch is reported once.
Platform::Gfx::VertexDeclaration* SkinMeshRenderObj::GetVertexDeclaration() {
  // Without a mesh this is false, so the layout 1 declaration is returned.
  const bool frame = m_skinMesh && m_skinMesh->GetLayout() == 2;
  if (m_skinMesh) CheckNormalMapPairing("SkinMesh", m_skinMesh->GetName().c_str(), frame);
  return GetSkinMeshDeclaration(frame);
}

void SkinMeshRenderObj::GetSortKey(u64* key) { *key = m_sortKey; }

}  // namespace VNX
