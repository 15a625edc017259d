/*
 * Keeps the drawable of one game object (a mesh, particle effect, trail or code renderable) in
 * step with the object's state. The constructor picks it by visual class, and the mesh, effect or
 * trail becomes m_inner, to which drawing calls are passed on. UpdateBounds does the recurring
 * work: it takes over a changed state, picks the level of detail, computes the placement and
 * copies it to m_inner. ChangeState and SwitchLOD may replace or drop m_inner, so a pointer to it
 * must not be kept across them. Helpers such as ApplyAnimation and SwitchLOD rely on their caller
 * holding the global Lua lock.
 */
#include "vnx/object/vnxGameRenderObj.h"

#include <algorithm>
#include <cmath>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/coderender/vnxCodeRenderable.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/engine/vnxRenderObjGC.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/math/vnxGeometry.h"
#include "vnx/object/vnxPointLights.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/trail/vnxTrail.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

constexpr float kPi = 3.14159265358979f;

// Game units are a hundredth of a renderer unit: 250 becomes 2.5. GetSpotPos multiplies by 100 to
// go back.
Vector3F ToRender(const QTK::Point& p) {
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

// The render object of a game object as a game render object, or null.
GameRenderObj* AsGameRenderObj(ZMB::IRenderObj* r) { return dynamic_cast<GameRenderObj*>(r); }

// The result goes to %s in log calls, so a state without a name must give an empty string and not
// null.
const char* StateName(i32 state) {
  const char* name = ZMB::GetStateName(state);
  return name ? name : "";
}

// The position of the object's visual place in renderer units.
Vector3F VisualPosition(const ZMB::GameObject* o) { return ToRender(o->GetVisualPos(o->GetClockTime())); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction.

GameRenderObj::GameRenderObj(ZMB::GameObject* object, u32 clockTime) : m_object(object), m_clockTime(clockTime) {
  // Without a game object nothing below runs: the wrapper has no entity and no inner object, and
  // the collector is not told of it.
  if (!object) return;
  // The logic thread writes game objects and their script properties under
  // the global Lua lock; the render side reads and marks them under it too.
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  m_entity = object->GetEntity();
  if (ZMB::Realm* realm = Engine::GetCurrentRealm()) m_terrain = realm->GetTerrain();
  m_state = object->GetState();
  switch (object->GetVisualClass()) {
    case 0: {
      if (!m_entity) break;
      StateRenderData* data = GetStateRenderData(m_entity, m_state);
      const ZMB::Entity::StateRecord* record = m_entity->GetState(m_state, true);
      // Terrain decals draw through a renderer of their own, not a mesh.
      if (record && record->m_bTerrainDecal) break;
      if (!data) {
        QTK_LOG_ERROR(g_dcVNX, "Failed GetStateRenderData for entity %s, state %s (%d)", m_entity->m_idName.c_str(),
                      StateName(m_state), m_state);
        break;
      }
      m_lod = 0;
      // Counts the levels whose distance has been reached and takes the last of them, which needs
      // distances that rise with the index. With 0, 50 and 120 and a scaled distance of 70 the
      // count is 2 and the level 1. The max covers a first level that starts beyond the camera,
      // where the count is 0.
      if (data->meshRecordCount >= 2) {
        const float d = GetCameraDistanceScaled();
        i32 count = 0;
        for (i32 i = 0; i < data->meshRecordCount; ++i)
          if (static_cast<float>(static_cast<u32>(data->meshRecords[size_t(i)].lodDistance)) <= d) ++count;
        m_lod = std::max(count - 1, 0);
      }
      StateMeshRecord* lod = data->GetRecord(m_lod);
      if (!lod || !lod->mesh) break;
      SetMesh(lod->mesh);
      ApplyMaterial();
      if (m_inner && data->animation) {
        // The stamp records which state time the animation was started for, so that ApplyAnimation
        // does not start it a second time. The blend time is 0 because there is no earlier pose to
        // blend from.
        m_animStamp = object->GetStateTime();
        m_inner->SetAnim(data->animation, m_clockTime, static_cast<u32>(m_animStamp), 0);
        // Has to be set before ApplyAnimation, which returns at once without it.
        m_hasAnimation = true;
        ApplyAnimation();
      }
      m_hasAnimation = data->animation.Get() != nullptr && m_inner;
      break;
    }
    case 1:
      // The object's particle effect, born at its birth on the animation
      // clock; none for a name without a loaded effect.
      if (!object->GetParticlesName().IsEmpty())
        m_inner.reset(Particles::CreateRenderObj(object->GetParticlesName(), object->GetBornAnimTime()));
      break;
    case 2:
      // The trail samples its parent's spots; culling advances it.
      m_inner.reset(new TrailRenderObj());
      break;
    case 3:
      m_codeRenderable.reset(CreateCodeRenderable(object));
      break;
    default:
      // Terrain decals draw through a renderer of their own.
      break;
  }
  BindObjectParams();
  // Watched by the collector, which drops the render object when it has not
  // been drawn for a while, unless the object is always drawn.
  if (!(object->GetFlags() & ZMB::gofAlwaysRenderable) && g_Engine && g_Engine->collector)
    g_Engine->collector->AddObject(object, this);
  QTK::IRandomGenerator* random = QTK::GetRandomGenerator();
  // Starting at or a little after the current frame makes a new object count as recently drawn.
  // The random share gives objects created in the same frame different stamps, so they do not all
  // age out together.
  m_nLastDrawnFrame = RenderDevice::GetFrameCount() + static_cast<u32>(random ? random->Random(20) : 0);
  m_params.shadow = {1, 1, 1, 1};
  m_params.colorMask = {1, 1, 1, 1};
  UpdateHeightFog();
  if (object->GetFlags() & ZMB::gofPointLight) PointLights::Add(this);
}

GameRenderObj::~GameRenderObj() {
  // Called without testing gofPointLight, since the flag may have changed after the constructor
  // read it. The light list and the collector both hold this pointer, so they are told before the
  // parts are released.
  PointLights::Remove(this);
  if (m_object && g_Engine && g_Engine->collector) g_Engine->collector->RemoveObject(m_object, this);
  m_inner.reset();
  m_codeRenderable.reset();
  m_lightIds.clear();
  m_lightIds.shrink_to_fit();
  if (m_materialOverride) {
    // The copy shares the texture ids of the part's material; only its own
    // diffuse texture is its to give back.
    for (int slot = 0; slot < kMaterialSlots; ++slot)
      if (slot != kSlotDiffuse) m_materialOverride->textures[slot] = -1;
    for (auto& sub : m_materialOverride->subMaterials)
      for (QTK::i32& id : sub->textures) id = -1;
    m_materialOverride.Release();
  }
}

IRenderObj* GameRenderObj::DetachInner() {
  // Ownership passes to the caller; from here on the wrapper behaves like one without an inner
  // object.
  IRenderObj* inner = m_inner.release();
  if (!inner) return nullptr;
  // The inner object outlives this one: its operations keep none of the
  // parameters and no callback of the wrapper.
  const char* first = reinterpret_cast<const char*>(&m_params);
  const char* end = first + sizeof(m_params);
  for (u32 i = 0; i < inner->GetOpCount(); ++i) {
    IRenderOp* op = inner->GetOp(i);
    if (!op) continue;
    if (op->GetRenderCallback() == this) op->SetRenderCallback(nullptr);
    // Closes the gaps in place: of three parameters whose second points into m_params, the third
    // moves to index 1 and the count becomes 2. The order of those kept does not change.
    u32 kept = 0;
    for (u32 k = 0; k < op->m_nParams; ++k) {
      const char* data = static_cast<const char*>(op->m_params[k].data);
      if (data >= first && data < end) continue;
      if (kept != k) op->m_params[kept] = op->m_params[k];
      ++kept;
    }
    op->m_nParams = kept;
  }
  return inner;
}

// ---------------------------------------------------------------------------
// State render data access.

StateRenderData* GameRenderObj::GetStateData() const {
  return m_entity ? GetStateRenderData(m_entity, m_state) : nullptr;
}

StateMeshRecord* GameRenderObj::GetCurrentRecord() const {
  StateRenderData* data = GetStateData();
  return data ? data->GetRecord(m_lod) : nullptr;
}

// Dividing by the world scale makes a large object count as nearer: at 200 percent a distance of
// 60 gives 30, so it keeps a detailed level for longer. The view being collected takes precedence
// over the engine's eye position. m_object must be set.
float GameRenderObj::GetCameraDistanceScaled() const {
  Vector3F eye{0, 0, 0};
  if (g_Engine) eye = g_Engine->collectView ? g_Engine->collectView->eye : g_Engine->eyePosition;
  const float scale = static_cast<float>(m_object->GetWorldScale()) * 0.01f;
  return GetCameraDistance(eye, m_object) / scale;
}

// ---------------------------------------------------------------------------
// The engine's view.

i32 GameRenderObj::GetStateIndex() { return m_inner ? m_lod : -1; }

void GameRenderObj::GetSpotPos(i32 spot, i32 (&position)[3], u32 time) {
  if (!m_object) return;
  // UpdateAnimation and UpdateBounds take this lock again while it is held here, so it has to
  // allow re-entry by the same thread.
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  // The value 0xffffffff asks for the spot in the present pose. Any other time first moves the
  // object there, in this order: the animation, then state and placement, then the bones read
  // below. This changes the render object itself, not a copy.
  if (time != 0xffffffffu) {
    UpdateAnimation(time);
    UpdateBounds();
    UpdateSkeleton();
  }
  if (!m_inner) {
    const QTK::Point p = m_object->GetSpotVisualPos(spot);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    return;
  }
  // The origin of the inner object is the answer when there is no entity, or when the spot names a
  // bone that the mesh does not have.
  const Vector3F& t = m_inner->m_transform.position;
  position[0] = QTK::SaturatingTrunc(t.x * 100.0f);
  position[1] = QTK::SaturatingTrunc(t.y * 100.0f);
  position[2] = QTK::SaturatingTrunc(t.z * 100.0f);
  if (!m_entity) return;
  const QTK::StringId bone = m_entity->GetSpotBone(spot);
  // A spot without a bone does not follow the skeleton, so the game object's own calculation is
  // used.
  if (bone.IsEmpty()) {
    const QTK::Point p = m_object->GetSpotVisualPos(spot);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    return;
  }
  const i32 index = m_inner->FindBone(bone.c_str());
  if (index < 0) return;
  QTK::Matrix4F boneMatrix;
  m_inner->GetBoneMatrix(index, &boneMatrix);
  // Matrices apply from left to right: the spot's offset within the bone, the bone within the
  // model, then the model in the world. The translation is in row 3, so an x of 1.25 there is
  // returned as 125.
  const QTK::Matrix4F m = m_entity->GetSpotMatrix(spot) * boneMatrix * MatrixFrom3x4(m_inner->m_transform);
  position[0] = QTK::SaturatingTrunc(m.m[3][0] * 100.0f);
  position[1] = QTK::SaturatingTrunc(m.m[3][1] * 100.0f);
  position[2] = QTK::SaturatingTrunc(m.m[3][2] * 100.0f);
}

bool GameRenderObj::GetGameBox(i32 (&min)[3], i32 (&max)[3]) { return m_inner ? m_inner->GetGameBox(min, max) : false; }

u32 GameRenderObj::GetVertexCount() {
  StateMeshRecord* r = GetCurrentRecord();
  return r && r->mesh ? static_cast<u32>(r->mesh->GetVertexCount()) : 0;
}

u32 GameRenderObj::GetTriangleCount() {
  StateMeshRecord* r = GetCurrentRecord();
  return r && r->mesh ? static_cast<u32>(r->mesh->GetTriangleCount()) : 0;
}

// ---------------------------------------------------------------------------
// Render-object operations.

void GameRenderObj::SetMesh(QTK::RCPtr<IMesh>& mesh) {
  // The old inner object goes first, and with it its transform, parameters and animation. A null
  // mesh, or one that creates no render object, leaves m_inner null, so callers test it afterwards
  // and set up the new object again.
  m_inner.reset();
  if (!mesh) return;
  m_inner.reset(mesh->CreateRenderObj());
  if (m_inner) m_inner->SetMesh(mesh);
}

void GameRenderObj::UpdateAnimation(u32 time) {
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  // The flags are handed over before the animation is applied, because an inner object may read
  // them when its clock starts, as VertexMeshRenderObj does.
  if (m_inner && m_object) m_inner->m_nOwnerFlags = m_object->GetFlags();
  m_clockTime = time;
  ApplyAnimation();
}

void GameRenderObj::ApplyAnimation() {
  if (!m_inner || !m_hasAnimation || !m_entity || !m_object) return;
  const ZMB::Entity::StateRecord* record = m_entity->GetState(m_state);
  // The state's speed and the object's modifier are both percentages: 150 and 50 give 150 * 50 /
  // 100 = 75, and the reverse flag turns that into -75. A state without a record counts as 100.
  i32 speed = (record ? record->m_nSpeed : 100) * static_cast<i32>(m_object->GetAnimSpeedModifier()) / 100;
  if (m_object->GetFlags() & ZMB::gofReverseAnim) speed = -speed;
  m_inner->SetAnimSpeed(speed);
  // A different state time means that the state was entered anew, perhaps with the same animation,
  // so it is started again with the object's blend time. While the stamp matches, the running
  // animation is only advanced.
  if (m_animStamp != m_object->GetStateTime()) {
    StateRenderData* data = GetStateData();
    if (data) {
      m_inner->SetAnim(data->animation, m_clockTime, static_cast<u32>(m_object->GetStateTime()),
                       static_cast<u32>(m_object->GetBlendTime()));
    }
    m_animStamp = m_object->GetStateTime();
  }
  m_inner->UpdateAnimation(m_clockTime);
}

void GameRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  if (!material) return;
  if (m_inner) m_inner->SetMaterial(material);
  // Kept even without an inner object; UpdateFreePlacement reads the flags to decide whether a
  // move needs new terrain shading.
  m_materialFlags = static_cast<u32>(material->flags);
}

void GameRenderObj::Submit(IRenderQueue* queue) {
  if (m_inner) m_inner->Submit(queue);
}

void GameRenderObj::OnVisible() { m_params.opacity = m_inner ? m_inner->GetOpacity() : 1.0f; }

void GameRenderObj::UpdateSkeleton() {
  if (m_inner) m_inner->UpdateSkeleton();
}

void GameRenderObj::RefreshShaderHandles() {
  if (m_inner) m_inner->RefreshShaderHandles();
}

bool GameRenderObj::CastsNoShadow() {
  if (!m_entity) return true;
  // A state that the entity does not define itself takes its shadow flag from the base state.
  const ZMB::Entity::StateRecord* record =
      m_entity->HasState(m_state) ? m_entity->GetState(m_state) : m_entity->m_pBaseState.get();
  if (record && (record->m_nFlags & 1)) return true;
  if (m_object && (m_object->GetFlags() & kObjNoShadowCast)) return true;
  // With nothing to draw there is no material to ask, and the answer is that shadows are not ruled
  // out. Otherwise the material of the first operation decides for the whole object.
  if (!m_inner || m_inner->GetOpCount() == 0) return false;
  IRenderOp* op = m_inner->GetOp(0);
  Material* material = op ? op->GetMaterial() : nullptr;
  return material && (material->flags & kMtlCastShadow) == 0;
}

const float* GameRenderObj::GetLocalSphere() {
  // One buffer serves all game render objects: the next call on any of them overwrites the result,
  // so a caller that needs two spheres must copy the first.
  static float sphere[4];
  // A terrain decal takes its sphere from the inner object even when it has an entity; other
  // objects with an entity use the sphere stored for the state.
  if (m_entity && !(m_inner && m_inner->GetTypeId() == kTagTerrainDecalRenderObj)) {
    QTK::Point centre;
    i32 radius = 0;
    m_entity->GetBSphere(m_state, centre, radius);
    sphere[0] = static_cast<float>(centre.x) * 0.01f;
    sphere[1] = static_cast<float>(centre.y) * 0.01f;
    sphere[2] = static_cast<float>(centre.z) * 0.01f;
    sphere[3] = static_cast<float>(radius) * 0.01f;
    return sphere;
  }
  if (m_inner) return m_inner->GetLocalSphere();
  sphere[0] = sphere[1] = sphere[2] = sphere[3] = 0.0f;
  return sphere;
}

const float* GameRenderObj::GetLocalBox() {
  // Shared like the sphere's buffer, so the result lasts until the next call. It holds the minimum
  // corner in the first three floats and the maximum corner in the last three.
  static float box[6];
  if (m_entity) {
    QTK::Point min, max;
    m_entity->GetBoundingBox(m_state, min, max);
    box[0] = static_cast<float>(min.x) * 0.01f;
    box[1] = static_cast<float>(min.y) * 0.01f;
    box[2] = static_cast<float>(min.z) * 0.01f;
    box[3] = static_cast<float>(max.x) * 0.01f;
    box[4] = static_cast<float>(max.y) * 0.01f;
    box[5] = static_cast<float>(max.z) * 0.01f;
    return box;
  }
  if (m_inner) return m_inner->GetLocalBox();
  std::fill(box, box + 6, 0.0f);
  return box;
}

void GameRenderObj::SetFlags(u32 flags) {
  // The light count is kept from bit 8 upwards, so 3 lights add 0x300. The caller's bits in that
  // field are masked out, which keeps a plain flag change from altering the count.
  const u32 f = (static_cast<u32>(m_lightCount) << 8) | (flags & ~kRenderPointLightMask);
  if (m_inner) m_inner->SetFlags(f);
  m_nFlags = f;
}

i32 GameRenderObj::FindBone(const char* name) { return m_inner ? m_inner->FindBone(name) : -1; }

void GameRenderObj::GetBoneMatrix(i32 bone, QTK::Matrix4F* out) {
  if (m_inner) m_inner->GetBoneMatrix(bone, out);
}

u32 GameRenderObj::GetOpCount() { return m_inner ? m_inner->GetOpCount() : 0; }

IRenderOp* GameRenderObj::GetOp(u32 index) { return m_inner ? m_inner->GetOp(index) : nullptr; }

void GameRenderObj::SetFade(float fade) {
  if (m_inner) m_inner->SetFade(fade);
  if (!m_object) return;
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  // Attached objects fade with their parent. A child that is itself a game render object passes
  // the value on to its own attachments, so the whole chain gets it.
  for (ZMB::GameObject* child : m_object->Data().m_attaches) {
    if (!child) continue;
    if (auto* r = dynamic_cast<IRenderObj*>(child->GetRenderObj())) r->SetFade(fade);
  }
}

float GameRenderObj::GetFade() { return m_inner ? m_inner->GetFade() : 0.0f; }

float GameRenderObj::GetOpacity() { return m_inner ? m_inner->GetOpacity() : 0.0f; }

bool GameRenderObj::IsTransparent() { return m_inner ? m_inner->IsTransparent() : false; }

i32 GameRenderObj::SetCellHandle(i32 handle) {
  if (m_inner) return m_inner->SetCellHandle(handle);
  return m_nCellHandle = handle;
}

// ---------------------------------------------------------------------------
// The per-frame update.

void GameRenderObj::UpdateBounds() {
  if (!m_object) return;
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  m_mirrored = (m_object->GetFlags() & ZMB::gofMirrored) != 0;
  if (m_inner) m_inner->m_nOwnerFlags = m_object->GetFlags();
  // The state comes before all that follows, because ChangeState may replace or drop m_inner, and
  // the material, the bounds and the placement below belong to the new one.
  if (m_object->GetState() != m_state) ChangeState(m_object->GetState());
  RefreshColours(false);
  if (m_object->GetMaterialId() != m_materialId) ApplyMaterial();
  UpdateLights();
  bool moved = false;
  if (m_inner) {
    const float s = static_cast<float>(m_object->GetWorldScale());
    // An object with an entity that neither animates, moves nor changes scale keeps its world
    // bounds. The scale test has to stand before the placement update, which stores the new scale
    // in m_cachedScale.
    if (m_hasAnimation || !m_entity || m_object->IsPositionAnimated() || s != m_cachedScale)
      IRenderObj::UpdateBounds();
    OnVisible();
    const QTK::Plane4F* near = nullptr;
    if (g_Engine && g_Engine->collectView) {
      near = &g_Engine->collectView->frustum.planes[0];
    } else if (g_Engine && g_Engine->cameraFrustum) {
      near = &g_Engine->cameraFrustum->planes[0];
    }
    if (near) {
      const Vector3F& c = m_worldSphere.centre;
      const float r = m_worldSphere.radius;
      // The depth is the distance from the plane to the centre of the sphere, less its radius: a
      // centre at 12 with a radius of 2 gives 10. The squared radius serves as the size.
      m_inner->SetOpsDepth(near->a * c.x + near->b * c.y + near->c * c.z + near->d - r);
      m_inner->SetOpsSize(r * r);
    }
    if (g_Engine && g_Engine->heightFogChanged && Var::HeightFog.Get() != 0) UpdateHeightFog();
    StateRenderData* data = m_entity ? GetStateData() : nullptr;
    if (data && data->meshRecordCount > 1) SwitchLOD();
    // m_inner is tested again because SwitchLOD can leave it null. An attached object is placed
    // relative to its parent, a free one by its own position and angle.
    if (m_inner) moved = m_object->GetParent() ? UpdateAttachedPlacement(s) : UpdateFreePlacement(s);
  }
  RefreshColourMask();
  m_params.shadow = {m_fShadowDistance, m_fShadowDistance, m_fShadowDistance, m_fShadowDistance};
  if (m_inner) {
    // An unmoved object with an entity already has the right transform. One without an entity goes
    // on each time, because its inner object works out its own bounds below.
    if (!moved && m_entity) return;
    // The copy also serves the next update, since UpdateAttachedPlacement compares the new
    // placement with the inner object's transform to detect a move.
    m_inner->m_transform = m_transform;
    if (!m_entity) m_inner->UpdateBounds();
    m_inner->UpdateWorldMatrix();
  }
  if (moved) UpdateWorldMatrix();
}

i32 GameRenderObj::ChooseLOD(const StateRenderData& data, i32 c, float d) {
  if (Var::UseObjectLOD.Get() == 0) return 0;
  const i32 n = data.meshRecordCount;
  if (n <= 0) return 0;
  // The current level may come from a state that had more records, so it is brought into range
  // before it is used as an index.
  c = std::clamp(c, 0, n - 1);
  const QTK::i64 capMin = Var::ObjectLODCapMin.Get(), capMax = Var::ObjectLODCapMax.Get();
  const float tolerance = static_cast<float>(Var::LODToleranceObjects.Get());
  auto q = [&](i32 i) { return static_cast<QTK::i64>(static_cast<u32>(data.meshRecords[size_t(i)].lodLevel)); };
  auto t = [&](i32 i) { return static_cast<float>(static_cast<u32>(data.meshRecords[size_t(i)].lodDistance)); };
  // Moves at most one level per call. With distances 0, 50 and 120 and a tolerance of 5, level 1
  // gives way to 2 beyond 125, and 2 gives way to 1 below 120; in between the level stays, so a
  // camera near the limit does not make it flicker. A level outside the caps is left whatever the
  // distance, unless the neighbour breaks the opposite cap.
  if (c < n - 1 && q(c + 1) <= capMax && (d > t(c + 1) + tolerance || q(c) < capMin)) return c + 1;
  if (c > 0 && q(c - 1) >= capMin && (t(c) > d || q(c) > capMax)) return c - 1;
  return c;
}

void GameRenderObj::SwitchLOD() {
  StateRenderData* data = GetStateData();
  if (!data) return;
  const float d = Var::UseObjectLOD.Get() != 0 ? GetCameraDistanceScaled() : 0.0f;
  const i32 target = ChooseLOD(*data, m_lod, d);
  if (target == m_lod) return;
  StateMeshRecord* next = data->GetRecord(target);
  StateMeshRecord* current = data->GetRecord(m_lod);
  // A level whose mesh has not loaded is not switched to.
  if (!next || !next->mesh) return;
  // Two meshes of one kind can share the inner object, which then keeps its transform, bound
  // parameters and running animation. Only a change of kind needs the full setup in the other
  // branch.
  const bool sameKind = m_inner && current && current->mesh && current->mesh->GetKind() == next->mesh->GetKind();
  m_lod = target;
  if (sameKind) {
    m_inner->SetMesh(next->mesh);
  } else {
    // A new inner object of another kind gets the object's parameters, its
    // callback and the running animation, as the old one had them.
    SetMesh(next->mesh);
    if (m_inner) {
      m_inner->m_transform = m_transform;
      m_inner->m_nOwnerFlags = m_object->GetFlags();
      BindParamsToInner();
      if (m_hasAnimation && data->animation) {
        m_inner->SetAnim(data->animation, m_clockTime, static_cast<u32>(m_object->GetStateTime()),
                         static_cast<u32>(m_object->GetBlendTime()));
        // Updated before ApplyAnimation, which would otherwise take a state time newer than the
        // old stamp as a reason to start the animation again.
        m_animStamp = m_object->GetStateTime();
        ApplyAnimation();
      }
      m_inner->UpdateWorldMatrix();
    }
  }
  ApplyMaterial();
}

bool GameRenderObj::UpdateFreePlacement(float s) {
  bool moved = false;
  const i32 t = m_object->GetClockTime();
  if (m_object->IsPositionAnimated()) {
    m_transform.position = ToRender(m_object->GetVisualPos(t));
    // The change is marked as handled once the position has been read, so a later update does not
    // repeat the work for it.
    m_object->SetFlagBits(kObjPositionChanged, false);
    moved = true;
    // Terrain shading and height fog depend on where the object stands, so a move makes the
    // earlier values stale.
    if (m_materialFlags & kMtlTerrainShaded) UpdateTerrainShading();
    if (Var::HeightFog.Get() != 0) UpdateHeightFog();
  }
  // The rotation is made again when the orientation moves or the hierarchy
  // changed; a mirrored object then gets its first row negated, so that the
  // mirror neither drops out on a turn nor flips twice on a hierarchy change.
  const bool turned = m_object->IsOrientationAnimated();
  const bool hierarchy = m_object->IsHierarchyDirty();
  if (turned || hierarchy) {
    const QTK::Point axis = m_object->GetVisualAxis(t);
    // The angle is in arc-minutes and is divided as a float, so fractions of a degree survive: 90
    // gives 1.5 degrees, and 5400 gives 90 degrees or about 1.571 radians.
    const float radians = static_cast<float>(m_object->GetVisualAngle(t)) / 60.0f * kPi / 180.0f;
    const QTK::Matrix4F r = QTK::MatrixRotationAxis(ToRender(axis), radians);
    m_transform.SetRotationFromMatrix(r);
    if (m_object->GetFlags() & ZMB::gofMirrored) m_transform.right = -m_transform.right;
    m_object->SetFlagBits(kObjOrientationChanged | kObjHierarchyChanged, false);
    moved = true;
  }
  // The scale is a percentage, so 150 becomes a factor of 1.5. Comparing it with the cached value
  // keeps an unchanged scale from counting as a move.
  if (s != m_cachedScale) {
    m_cachedScale = s;
    m_transform.scale = s * 0.01f;
    moved = true;
  }
  return moved;
}

i32 GameRenderObj::ResolveAttachBone(ZMB::GameObject* parent, GameRenderObj* parentRender) {
  ZMB::Entity* pe = parent->GetEntity();
  const i32 spot = m_object->GetAttachSpot();
  const QTK::StringId bone = pe ? pe->GetSpotBone(spot) : QTK::StringId();
  const i32 index = bone.IsEmpty() ? -1 : parentRender->FindBone(bone.c_str());
  if (index < 0) {
    // Clearing the flag makes later updates place the object by its spot matrix and its own
    // position, and keeps the search and the log line from being repeated at each update.
    m_object->SetFlagBits(ZMB::gofBoneAttach, false);
    const i32 state = parentRender->GetState();
    const char* mesh = pe ? pe->GetStateMeshName(state, 0, true) : nullptr;
    QTK_LOG(g_dcGameRenderObjectDbg, "Spot '%s' for '%s'(state: '%s') can't find bone '%s' in the mesh '%s'!",
            pe ? pe->GetSpotName(spot).c_str() : "", pe ? pe->m_idName.c_str() : "", StateName(state), bone.c_str(),
            mesh ? mesh : "");
  }
  return index;
}

bool GameRenderObj::UpdateAttachedPlacement(float s) {
  ZMB::GameObject* parent = m_object->GetParent();
  GameRenderObj* pr = AsGameRenderObj(parent->GetRenderObj());
  if (!pr) return false;
  // The parent's transform is taken as it stands, so a child updated before its parent follows the
  // parent's previous placement.
  const QTK::Matrix4F w = MatrixFrom3x4(pr->m_transform);
  ZMB::Entity* pe = parent->GetEntity();
  const QTK::Matrix4F spot = pe ? pe->GetSpotMatrix(m_object->GetAttachSpot()) : QTK::Matrix4F::Identity();
  const i32 t = m_object->GetClockTime();
  QTK::Matrix4F m;
  if (m_object->GetFlags() & ZMB::gofBoneAttach) {
    // The index is looked up once and then kept; -1 means not yet known. When the lookup fails,
    // this update leaves the placement alone, and the next one takes the branch without a bone.
    if (m_attachBone == -1) m_attachBone = ResolveAttachBone(parent, pr);
    if (m_attachBone == -1) return false;
    QTK::Matrix4F bone;
    pr->GetBoneMatrix(m_attachBone, &bone);
    m = spot * bone * w;
  } else {
    m = spot * w;
    // The spot and the parent give only the orientation and scale here; the position is replaced
    // by the object's own visual position.
    m.SetRow3(3, ToRender(m_object->GetVisualPos(t)));
  }
  if (m_object->GetFlags() & ZMB::gofLockedOrientation) {
    // Both angles are cut to whole degrees before the subtraction: 100 and 50 arc-minutes give 1 -
    // 0 = 1 degree. The rotation stands on the left, so it turns the object about its own z axis
    // before the spot and the parent apply.
    const i32 degrees = m_object->GetVisualAngle(t) / 60 - parent->GetVisualAngle(t) / 60;
    m = QTK::MatrixRotationZ(static_cast<float>(degrees) * kPi / 180.0f) * m;
  }
  if (m_object->GetScale() != 100) {
    const float k = static_cast<float>(m_object->GetScale()) * 0.01f;
    m = QTK::MatrixScaling(k, k, k) * m;
  }
  const Frame placement = MatrixTo3x4(m);
  // The comparison is with the inner object's transform, not with m_transform, so an inner object
  // newly made by ChangeState is seen as out of place and gets its placement.
  const bool moved = !Transform3x4Equals(placement, m_inner->m_transform);
  if (moved) m_transform = placement;
  m_object->SetFlagBits(kObjChangeBits, false);
  // Stored even when nothing moved, or the scale test in UpdateBounds would keep asking for new
  // bounds.
  m_cachedScale = s;
  return moved;
}

void GameRenderObj::ChangeState(i32 state) {
  if (!m_entity) return;
  const i32 previous = m_state;
  // Stored before the check below, so a state that the entity does not have keeps the previous
  // look and is not taken for a new change at the next update.
  m_state = state;
  if (!m_entity->HasState(state)) return;
  StateRenderData* before = previous == -1 ? nullptr : GetStateRenderData(m_entity, previous);
  // Holding a reference keeps the old animation alive until the comparison further down, so its
  // address cannot be taken over by a newly loaded one.
  QTK::RCPtr<IRenderAnim> beforeAnim = before ? before->animation : QTK::RCPtr<IRenderAnim>();
  StateMeshRecord* beforeRecord = before ? before->GetRecord(m_lod) : nullptr;
  StateRenderData* next = GetStateRenderData(m_entity, state);
  if (!next || next->meshRecordCount <= 0) {
    // A state without mesh records draws nothing.
    m_inner.reset();
    m_lod = 0;
    m_hasAnimation = false;
    return;
  }
  // The level is kept where the new state has it; level 3 becomes 1 in a state with 2 records.
  // UpdateBounds adjusts it to the distance afterwards.
  m_lod = std::min(m_lod, next->meshRecordCount - 1);
  StateMeshRecord* record = next->GetRecord(m_lod);
  IMesh* oldMesh = beforeRecord ? beforeRecord->mesh.Get() : nullptr;
  // When both states use the same mesh the inner object stays, and the new animation can be
  // blended in from its present pose.
  const bool meshChanged = previous == -1 || !m_inner || record->mesh.Get() != oldMesh;
  if (meshChanged) {
    SetMesh(record->mesh);
    ApplyMaterial();
  }
  // With the same mesh and animation nothing is started here; ApplyAnimation below still restarts
  // it if the state time differs from the stamp.
  if (m_inner && (meshChanged || next->animation.Get() != beforeAnim.Get())) {
    m_animStamp = m_object->GetStateTime();
    m_inner->SetAnim(next->animation, m_clockTime, static_cast<u32>(m_animStamp),
                     static_cast<u32>(m_object->GetBlendTime()));
    m_hasAnimation = next->animation.Get() != nullptr;
  }
  ApplyAnimation();
  // Bone indices belong to one skeleton, so each child attached to a bone gets its index looked up
  // again in the new state. A child whose bone is not found loses its bone flag and is then placed
  // by the spot alone.
  for (ZMB::GameObject* child : m_object->Data().m_attaches) {
    if (!child || !(child->GetFlags() & ZMB::gofBoneAttach)) continue;
    GameRenderObj* cr = AsGameRenderObj(child->GetRenderObj());
    if (!cr) continue;
    const i32 spot = child->GetAttachSpot();
    const QTK::StringId bone = m_entity->GetSpotBone(spot);
    const i32 index = bone.IsEmpty() || !m_inner ? -1 : m_inner->FindBone(bone.c_str());
    cr->SetAttachBone(index);
    if (index < 0) {
      child->SetFlagBits(ZMB::gofBoneAttach, false);
      const char* mesh = m_entity->GetStateMeshName(state, 0, true);
      QTK_LOG(g_dcGameRenderObjectDbg, "Spot '%s' for '%s'(state: '%s') can't find bone '%s' in the mesh '%s'!",
              m_entity->GetSpotName(spot).c_str(), m_entity->m_idName.c_str(), StateName(state), bone.c_str(),
              mesh ? mesh : "");
    }
  }
  // A new inner object starts without the wrapper's parameters, so they are bound again; an inner
  // object that was kept still has them.
  if (meshChanged) BindObjectParams();
}

// ---------------------------------------------------------------------------
// Free functions.

void GetObjectWorldMatrix(const ZMB::GameObject* object, QTK::Matrix4F& out) {
  // For a null object the output is left untouched, so the caller has to initialise it.
  if (!object) return;
  const ZMB::GameObject* parent = object->GetParent();
  if (parent && (object->GetFlags() & ZMB::gofBoneAttach)) {
    GameRenderObj* pr = AsGameRenderObj(parent->GetRenderObj());
    ZMB::Entity* pe = parent->GetEntity();
    if (pr && pe) {
      const i32 spot = object->GetAttachSpot();
      const QTK::StringId bone = pe->GetSpotBone(spot);
      const i32 index = bone.IsEmpty() ? -1 : pr->FindBone(bone.c_str());
      // A missing bone is no error here: the object then gets the matrix of its own orientation
      // and position, and its attach flag is not changed.
      if (index >= 0) {
        QTK::Matrix4F b;
        pr->GetBoneMatrix(index, &b);
        out = pe->GetSpotMatrix(spot) * b * MatrixFrom3x4(pr->m_transform);
        return;
      }
    }
  }
  // The axis is stored in fixed point with 4096 as 1.0, so a z of 4096 gives a unit vector along
  // z. This path applies no scale.
  const ZMB::Orientation& o = object->GetOrientation();
  const Vector3F axis{static_cast<float>(o.x) / 4096.0f, static_cast<float>(o.y) / 4096.0f,
                      static_cast<float>(o.z) / 4096.0f};
  // Arc-minutes to whole degrees, truncated toward zero.
  const float degrees = static_cast<float>(o.angle / 60);
  out = QTK::MatrixRotationAxis(axis, degrees * kPi / 180.0f);
  out.SetRow3(3, VisualPosition(object));
}

bool Transform3x4Equals(const Frame& a, const Frame& b) {
  const float fa[kFrameFloats] = {a.right.x,    a.right.y,    a.right.z,    a.up.x,       a.up.y,
                                  a.up.z,       a.forward.x,  a.forward.y,  a.forward.z,  a.position.x,
                                  a.position.y, a.position.z, a.scale};
  const float fb[kFrameFloats] = {b.right.x,    b.right.y,    b.right.z,    b.up.x,       b.up.y,
                                  b.up.z,       b.forward.x,  b.forward.y,  b.forward.z,  b.position.x,
                                  b.position.y, b.position.z, b.scale};
  // The comparison is exact, without a tolerance, so even the smallest change counts as a move.
  // Testing for not equal in this form also makes a NaN differ from itself.
  for (int i = 0; i < kFrameFloats; ++i)
    if (!(fa[i] == fb[i])) return false;
  return true;
}

// Straight-line distance in renderer units, before any scaling by object size: offsets of 3, 4 and
// 0 give 5. A null object counts as being at the eye.
float GetCameraDistance(const Vector3F& eye, const ZMB::GameObject* object) {
  if (!object) return 0.0f;
  const Vector3F p = VisualPosition(object);
  const Vector3F d{eye.x - p.x, eye.y - p.y, eye.z - p.z};
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

}  // namespace VNX
