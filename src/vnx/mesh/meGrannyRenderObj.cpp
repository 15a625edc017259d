/*
 * Draws a model mesh as one operation per sub-mesh and plays skeletal animations on it. SetMesh
 * comes first: it builds the operations and, for a model that keeps its skeleton, the model
 * instance and world pose. SetAnim then starts a control and binds the operations to skeleton
 * bones by name. Each frame UpdateSkeleton samples the controls into the world pose at the clock
 * time last given, and each operation's Setup turns that pose into shader registers. The local
 * pose and the palette are shared by all objects, so one object's sampling or Setup must not
 * overlap another's.
 */
#include "vnx/mesh/meGrannyRenderObj.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/fx/FxEffect.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/crLog.h"
#include "vnx/material/reMaterial.h"
#include "vnx/mesh/meGrannyVF.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"

namespace VNX {

namespace Model = Platform::Model;

namespace {

// Shared by every model render object: the local pose the sampling works in
// (made by the first object with a model instance, freed with the last) and
// the palette each skinned operation fills just before it draws. Objects are
// set up, updated and drawn from one thread at a time.
struct Shared {
  std::unique_ptr<Model::LocalPose> localPose;
  // Model instances alive per model, for the runtime's statistics.
  std::unordered_map<const GrannyMesh*, QTK::i32> instancesOf;
  // Counts the objects that hold a world pose; the local pose exists exactly while this is above
  // zero.
  u32 users = 0;
  u32 generation = 0;
  // Twelve floats per bone, three registers of four. Setup overwrites it from the start, so its
  // contents last only until the next skinned operation is set up.
  float palette[kModelMaxSkeletonBones * 12] = {};
};
Shared g_shared;

void AddPoseUser() {
  if (g_shared.users++ == 0) {
    g_shared.localPose = std::make_unique<Model::LocalPose>(kModelMaxSkeletonBones);
    ++g_shared.generation;
  }
}

// Pairs with AddPoseUser. The early return keeps the unsigned count from wrapping below zero.
void ReleasePoseUser() {
  if (g_shared.users == 0) return;
  if (--g_shared.users == 0) g_shared.localPose.reset();
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kNoUnpack[4] = {0, 0, 0, 1};

// Columns 0, 1 and 2 of a row-vector matrix, each as four values: the three
// shader registers of one bone.
void StoreColumns(const float m[16], float* out) {
  // With row vectors the translation sits in m[12], m[13] and m[14]; it lands in out[3], out[7]
  // and out[11], the fourth value of each register.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = m[r * 4 + c];
}

}  // namespace

IRenderObj* GrannyMesh::CreateRenderObj() { return new GrannyRenderObj(); }

// ---------------------------------------------------------------------------
// Operations.

GrannyRenderObj::RenderOp::RenderOp(GrannyRenderObj* owner, GrannySubMesh* mesh) : m_owner(owner), m_mesh(mesh) {
  // The key is built from the sub-mesh's own buffers, so operations sharing them can sort together
  // in the queue.
  VNX::RenderOp::MakeSortKey(this, &mesh->vertices, &mesh->indices, 0, 0);
}

// An unbound mesh with packed positions gets the unpacking folded into its matrix; the unpack
// matrix stands on the left, so with row vectors it applies before the world. Once bound, the
// plain world is returned and the effect's unpack vector does that work instead, see UploadUnpack.
QTK::Matrix4F GrannyRenderObj::RenderOp::DrawWorld() const {
  if (!m_bound && m_mesh->format >= 0 && GrannyVF::IsPositionCompressed(m_mesh->format) && m_owner->m_mesh)
    return m_owner->m_mesh->GetUnpackMatrix() * m_owner->m_world;
  return m_owner->m_world;
}

void GrannyRenderObj::RenderOp::UploadUnpack(Shader* shader) const {
  Platform::Fx::Effect* fx = shader->GetEffect();
  if (!fx || !shader->m_unpack || !m_owner->m_mesh) return;
  // A skinned mesh drawn before an animation binds it is unpacked by its
  // world matrix (above): the effect's own unpacking then stays neutral.
  const bool skinned = m_mesh->maxBonesPerVertex != 0 && !m_mesh->bones.empty();
  // Must agree with DrawWorld: a skinned mesh is unpacked either by its matrix or by this vector.
  // Sending the real coefficients while unbound would unpack its positions twice.
  fx->SetVector(shader->m_unpack, skinned && !m_bound ? kNoUnpack : m_owner->m_mesh->GetUnpackCoef());
}

void GrannyRenderObj::RenderOp::Setup(Shader* shader, u32 pass) {
  if (!shader) return;
  const QTK::Matrix4F world = DrawWorld();
  shader->SetWorld(world, m_pMaterial, m_params, m_nParams, GetFlags(), pass);
  Platform::Fx::Effect* fx = shader->GetEffect();
  // Clamped to the palette's capacity, so the loops below cannot write past its end.
  const u32 bones = u32(std::min<size_t>(m_mesh->bones.size(), kModelMaxSkeletonBones));
  if (fx && shader->m_skeleton && bones) {
    float* palette = g_shared.palette;
    const Model::WorldPose* pose = m_owner->m_worldPose.get();
    // The real pose is used only when there is one and the binding covers every bone to be
    // uploaded; otherwise identity matrices leave the vertices as modelled.
    if (m_bound && pose && m_toBone.size() >= bones) {
      Model::BuildPalette(m_owner->m_mesh->GetSkeleton(), m_toBone.data(), bones, *pose, palette);
    } else {
      // Not bound yet: the mesh as modelled.
      for (u32 j = 0; j < bones; ++j) StoreColumns(kIdentity, palette + j * 12);
    }
    // The count is in four-float vectors, three per bone: 20 bones send 60 vectors.
    fx->SetVectorArray(shader->m_skeleton, palette, 3 * bones);
  }
  UploadUnpack(shader);
}

// Textures are set once for the whole batch; AddInstance then supplies only what differs per
// instance, the world matrix and the parameters.
void GrannyRenderObj::RenderOp::BeginInstances(Shader* shader, u32) {
  if (shader) shader->SetMaterialTextures(m_pMaterial, GetFlags());
}

void GrannyRenderObj::RenderOp::AddInstance(Shader* shader, u32 pass) {
  if (!shader) return;
  shader->AddInstance(DrawWorld(), m_params, m_nParams, pass);
  UploadUnpack(shader);
}

void GrannyRenderObj::RenderOp::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex,
                                             u32* indexCount, u32* primitiveType) {
  *vertexCount = m_mesh->vertexCount;
  *indices = &m_mesh->indices;
  *startIndex = 0;
  *indexCount = m_mesh->indexCount;
  *primitiveType = 4;  // triangle list
}

void GrannyRenderObj::RenderOp::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = &m_mesh->vertices;
  *startVertex = 0;
}

Platform::Gfx::VertexDeclaration* GrannyRenderObj::RenderOp::GetVertexDeclaration() { return m_mesh->declaration; }

// At least 1, even without a mesh or with a copy count of 0. The limit comes from how many copies
// of the geometry the mesh's buffers hold.
u32 GrannyRenderObj::RenderOp::GetMaxInstances() {
  return m_owner->m_mesh ? u32(std::max(1, m_owner->m_mesh->GetInstanceCount())) : 1;
}

// ---------------------------------------------------------------------------
// The object.

GrannyRenderObj::GrannyRenderObj() = default;

GrannyRenderObj::~GrannyRenderObj() { Release(); }

u32 GrannyRenderObj::GetSharedPoseUsers() { return g_shared.users; }
u32 GrannyRenderObj::GetSharedPoseGeneration() { return g_shared.generation; }
const float* GrannyRenderObj::GetPalette() { return g_shared.palette; }

// Controls are released through the instance that made them, so this has to run while m_instance
// is still alive.
void GrannyRenderObj::FreeControls() {
  if (m_instance) {
    m_instance->Free(m_control);
    m_instance->Free(m_previous);
  }
  m_control = m_previous = nullptr;
}

// The order matters: the instance count is looked up by m_mesh before that is cleared, the pose
// user is given back only if SetMesh took one, and the controls are freed before their instance.
// It also works on an empty object, as SetMesh relies on.
void GrannyRenderObj::Release() {
  if (m_instance) {
    auto it = g_shared.instancesOf.find(m_mesh);
    if (it != g_shared.instancesOf.end() && --it->second <= 0) g_shared.instancesOf.erase(it);
  }
  if (m_worldPose) ReleasePoseUser();
  m_worldPose.reset();
  FreeControls();
  m_instance.reset();
  m_mesh = nullptr;
  m_anim = nullptr;
  m_boneCount = 0;
  m_ops.clear();
}

void GrannyRenderObj::SetMesh(QTK::RCPtr<IMesh>& handle) {
  IMesh* mesh = handle.Get();
  if (mesh && mesh == m_mesh) return;
  Release();
  if (!mesh) return;
  if (mesh->GetKind() != kMeshModel) {
    QTK_LOG_ERROR(g_dcGrRObj, "GrannyRenderObj::SetMesh(): wrong class of mesh('%s') specified, must be GrannyMesh!",
                  mesh->GetName().c_str());
    return;
  }
  m_mesh = static_cast<GrannyMesh*>(mesh);
  for (GrannySubMesh& sub : m_mesh->GetSubMeshes()) {
    // The operation keeps the address of the sub-mesh. That holds because the mesh stores them in
    // a deque, whose elements stay in place.
    m_ops.push_back(std::make_unique<RenderOp>(this, &sub));
    m_ops.back()->m_nFlags = m_nFlags;
  }
  // Only a model that keeps its skeleton (one with skinned meshes) animates.
  if (!m_mesh->GetSkeleton().empty()) {
    m_instance = std::make_unique<Model::ModelInstance>(m_mesh->GetModelName(), m_mesh->GetSkeleton());
    m_boneCount = i32(m_instance->GetBoneCount());
    ++g_shared.instancesOf[m_mesh];
    // Taken together with m_worldPose, whose presence tells Release that there is a user to give
    // back.
    AddPoseUser();
    m_worldPose = std::make_unique<Model::WorldPose>(u32(m_boneCount));
  }
}

bool GrannyRenderObj::SetAnim(QTK::RCPtr<IRenderAnim>& handle, u32 now, u32 start, u32 blendTime) {
  IRenderAnim* anim = handle.Get();
  // Asking for the animation already set changes nothing, so it runs on without a restart or a new
  // fade.
  if (anim && anim == m_anim) return true;
  if (!anim) {
    FreeControls();
    return true;
  }
  if (blendTime == 0) {
    if (m_instance) m_instance->Free(m_control);
  } else {
    // With a fade, the current control becomes the outgoing one. Whatever was still fading out
    // from an earlier change is freed first, since only two controls are kept.
    if (m_instance) m_instance->Free(m_previous);
    m_previous = m_control;
  }
  m_control = nullptr;
  if (anim->GetKind() != kMeshModel) {
    QTK_LOG_ERROR(g_dcGrRObj, "GrannyRenderObj::SetAnim: wrong class of animation('%s') specified!",
                  anim->GetName().c_str());
    return false;
  }
  m_anim = static_cast<GrannyAnim*>(anim);
  if (!m_instance || !m_mesh) {
    QTK_LOG_ERROR(g_dcGrRObj, "GrannyRenderObj::SetAnim: trying to set animation '%s' for non-animated object!",
                  anim->GetName().c_str());
    m_anim = nullptr;
    return false;
  }
  // An animation may hold tracks for several models; the group is chosen by the model's name, and
  // without a match nothing is played.
  m_trackGroup = Model::FindTrackGroup(m_anim->animation, m_mesh->GetModelName());
  if (m_trackGroup < 0) {
    QTK_LOG_ERROR(g_dcGrRObj,
                  "GrannyRenderObj::SetAnim: unable to find the corresponding track group for model '%s' in "
                  "animation '%s'!",
                  m_mesh->GetModelName().c_str(), anim->GetName().c_str());
    m_anim = nullptr;
    return false;
  }
  // Times arrive in milliseconds and the instance counts in seconds: a start of 1500 becomes 1.5.
  m_control = m_instance->Play(m_anim->animation, double(start) * 0.001);
  m_control->SetLoopCount(0);
  // Each skinned mesh bound to the skeleton: its bones by name.
  const std::vector<QTK::StringId>& names = m_mesh->GetSkeletonNames();
  for (const std::unique_ptr<RenderOp>& op : m_ops) {
    const GrannySubMesh& sub = op->GetMeshRecord();
    if (sub.bones.empty()) {
      op->Unbind();
      continue;
    }
    std::vector<i32> toBone;
    for (const QTK::StringId& b : sub.bones) {
      const auto it = std::find(names.begin(), names.end(), b);
      // The position in the skeleton's name list serves as the bone index, so that list must keep
      // the skeleton's order. A name not found is stored as -1 to keep later entries aligned with
      // the mesh's bones.
      toBone.push_back(it == names.end() ? -1 : i32(it - names.begin()));
    }
    op->Bind(toBone);
  }
  // The new animation starts without influence; UpdateSkeleton raises its weight as the fade
  // proceeds.
  if (blendTime != 0) m_control->SetWeight(0);
  m_blendDuration = i32(blendTime);
  m_blendStart = i32(now);
  m_now = i32(now);
  return true;
}

void GrannyRenderObj::UpdateSkeleton() {
  if (!m_control || !m_instance || !m_anim) return;
  if (m_blendDuration != 0) {
    // The sum is widened to 64 bits so that it cannot overflow near the end of the 32-bit clock.
    if (QTK::i64(m_blendStart) + m_blendDuration < QTK::i64(m_now)) {
      m_instance->Free(m_previous);
      m_previous = nullptr;
      m_control->SetWeight(1.0f);
      m_blendDuration = 0;
    } else {
      // The two weights add up to 1. With a start of 1000 and a duration of 200, the clock at 1050
      // gives 0.25 to the new animation and 0.75 to the old; at 1201 the old one is freed.
      const float w = float(QTK::i64(m_now) - m_blendStart) / float(m_blendDuration);
      m_control->SetWeight(w);
      if (m_previous) m_previous->SetWeight(1.0f - w);
    }
  }
  m_instance->SetClock(double(m_now) * 0.001);
  // Speed is a percentage, so 100 plays at 1.0. Speed and loop count are set again on every
  // update, which lets changes take effect while the animation runs.
  m_control->SetSpeed(float(m_speed) * 0.01f);
  m_control->SetLoopCount((m_nOwnerFlags & kNoLoopFlag) ? 1 : 0);
  if (g_shared.localPose)
    m_instance->Sample(u32(m_boneCount), m_anim->animation.placement, *g_shared.localPose, *m_worldPose);
  Model::CountInstance(g_shared.instancesOf[m_mesh], m_boneCount);
}

void GrannyRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  m_material = material;
  for (const std::unique_ptr<RenderOp>& op : m_ops) {
    const i32 index = op->GetMeshRecord().materialIndex;
    // Material indices are 1-based: 3 picks sub-material 2, while 0 or less takes the material
    // itself. Only operations that exist already are reached, so SetMesh has to come before.
    Material* m = material && index > 0 ? material->GetSubMaterial(index - 1) : material.Get();
    op->SetMaterial(m);
  }
}

void GrannyRenderObj::Submit(IRenderQueue* queue) {
  if (!queue) return;
  for (const std::unique_ptr<RenderOp>& op : m_ops) queue->Add(op.get());
}

const float* GrannyRenderObj::GetLocalSphere() {
  // Gives callers a zero sphere to read instead of null when there is no mesh.
  static const float kNone[4] = {};
  return m_mesh ? m_mesh->GetSphere() : kNone;
}

// Minimum in the first three floats, maximum in the last three. The array belongs to the object
// and is refilled by each call.
const float* GrannyRenderObj::GetLocalBox() {
  for (int k = 0; k < 3; ++k) {
    m_box[k] = m_mesh ? m_mesh->GetBoxMin()[k] : 0.0f;
    m_box[k + 3] = m_mesh ? m_mesh->GetBoxMax()[k] : 0.0f;
  }
  return m_box;
}

i32 GrannyRenderObj::FindBone(const char* name) {
  if (!m_mesh || !name) return -1;
  std::string lower(name);
  // The cast is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const QTK::StringId id(lower.c_str());
  const std::vector<QTK::StringId>& names = m_mesh->GetSkeletonNames();
  // Without a model instance the bone count is 0, so a rigid model finds no bone whatever its
  // names are.
  const size_t n = std::min(names.size(), size_t(std::max(m_boneCount, 0)));
  for (size_t i = 0; i < n; ++i)
    if (names[i] == id) return i32(i);
  return -1;
}

void GrannyRenderObj::GetBoneMatrix(i32 bone, QTK::Matrix4F* out) {
  if (!out || !m_worldPose || bone < 0 || u32(bone) >= m_worldPose->BoneCount()) return;
  // Fills the first 12 floats of the matrix; the last four keep what the caller had there.
  StoreColumns(m_worldPose->Matrix(u32(bone)), &out->m[0][0]);
}

float GrannyRenderObj::GetOpacity() {
  const float fade = GetFade();
  Material* m = m_ops.empty() ? nullptr : m_ops[0]->GetMaterial();
  // Opacity 50 with a fade of 0.8 gives 0.4. Any result below 1 makes the operations count as
  // blended.
  return m ? float(m->opacity) * fade * 0.01f : fade;
}

bool GrannyRenderObj::IsTransparent() {
  Material* m = m_ops.empty() ? nullptr : m_ops[0]->GetMaterial();
  return m && (m->flags & kMtlBlended) != 0;
}

}  // namespace VNX
