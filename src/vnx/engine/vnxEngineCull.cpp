// Object culling: distance and fade per object class, render objects made the
// first time an object could be seen, and their submission to the view's main,
// depth pre-pass and shadow queues. Also the hand-over of a dying object's
// effect to the collector, the deferred culls of other threads, and the
// triangle and vertex counts of the scripts.
#include <cmath>
#include <vector>

#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/engine/vnxRealmTerrain.h"
#include "vnx/engine/vnxRenderObjGC.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/coderender/vnxCodeRenderable.h"
#include "vnx/material/reMaterial.h"
#include "vnx/object/vnxGameRenderObj.h"
#include "vnx/object/vnxObjectUtil.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parManager.h"
#include "vnx/particles/parRenderObj.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

IRenderObj* AsRenderObj(ZMB::IRenderObj* r) { return dynamic_cast<IRenderObj*>(r); }

// The object flags culling reads besides the shared ones.
constexpr u32 kEditorCursorObj = 0x2;
constexpr u32 kReceiveShadow = 0x40;
constexpr u32 kRedColored = 0x80;
constexpr u32 kStippleDraw = 0x400000;
constexpr u32 kNoFrustumTest = 0x02000000;
constexpr u32 kEfVisible = 0x8;

constexpr u32 kEditorSelection = 0x1;
constexpr u32 kWhite = 0xFFFFFFFF;

GameRenderObjHooks g_hooks;

// The block-pass surfaces of the object's state, filled in the object's own
// colour (pushed back in depth) and outlined. Culling runs before the scene is
// drawn, so they are drawn with the deferred debug commands after it.
void QueueBlockPassSurfaces(GameRenderObj* game) {
  constexpr i32 kBlockPass = 9;
  GetDeferredDebugCommands().push_back({0, game, kBlockPass});
}

// The debug shapes of a submitted object: the collision volumes of a selected
// one, the world sphere, and the oriented box of a game render object from its
// box (the entity state's when it has an entity).
void QueueDebugShapes(IRenderObj* r, GameRenderObj* game, u32 f) {
  if (game && Var::ShowCollisionVolumes.Get() != 0 && (f & kEditorSelection)) DrawObjectDebugShapes(game, true);
  if (Var::RenderBSpheres.Get() != 0)
    DelayedRenderer::Instance().AddSphere(r->m_worldSphere.centre, r->m_worldSphere.radius, kWhite);
  if (game && (Var::RenderOBBs.Get() != 0 || (f & kEditorSelection)))
    if (const float* box = game->GetLocalBox())
      DelayedRenderer::Instance().AddOrientedBox({box[0], box[1], box[2]}, {box[3], box[4], box[5]},
                                                 MatrixFrom3x4(game->m_transform), kWhite);
}

// The game render object itself, where no hook stands in for it.
IRenderObj* MakeGameRenderObj(ZMB::GameObject* object, i32 clockTime) {
  if (g_hooks.create) return g_hooks.create(object, clockTime);
  return new GameRenderObj(object, static_cast<u32>(clockTime));
}
IRenderObj* InnerOf(IRenderObj* r) {
  if (g_hooks.inner) return g_hooks.inner(r);
  auto* g = dynamic_cast<GameRenderObj*>(r);
  return g ? g->GetInner() : r;
}
IRenderObj* DetachInnerOf(IRenderObj* r) {
  if (g_hooks.detachInner) return g_hooks.detachInner(r);
  auto* g = dynamic_cast<GameRenderObj*>(r);
  return g ? g->DetachInner() : nullptr;
}
void QueueCodeRenderableOf(IRenderObj* r) {
  if (g_hooks.queueCodeRenderable) return g_hooks.queueCodeRenderable(r);
  auto* g = dynamic_cast<GameRenderObj*>(r);
  if (g && g->GetCodeRenderable()) AddCodeRenderable(g->GetCodeRenderable());
}

// The breadth-first gathering list of ComputeTreeSphere (one thread only).
std::vector<ZMB::GameObject*>& TreeScratch() {
  static std::vector<ZMB::GameObject*> list;
  return list;
}

QTK::Vector3F RenderPos(const QTK::Point& p) {
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

}  // namespace

void SetGameRenderObjHooks(const GameRenderObjHooks& hooks) { g_hooks = hooks; }
const GameRenderObjHooks& GetGameRenderObjHooks() { return g_hooks; }

IRenderObj* FindRenderObjInTree(ZMB::GameObject* object) {
  if (!object) return nullptr;
  if (IRenderObj* r = AsRenderObj(object->GetRenderObj())) return r;
  for (i32 i = 0; i < object->GetAttachCount(); ++i)
    if (IRenderObj* r = FindRenderObjInTree(object->GetAttach(i))) return r;
  return nullptr;
}

ViewDistances Engine::ComputeViewDistances(const ZMB::GameObject* object) {
  ViewDistances out;
  const ZMB::ClassInfo* cls = object ? object->GetClass() : nullptr;
  if (!cls) return out;
  const i32 min = cls->fade_distance_min, max = cls->fade_distance_max;
  i32 range = cls->fade_distance_range;
  if (range == -1) range = max - min;
  if (min == -1 || max == -1) return out;
  i32 v = min;
  if (max != min) {
    // The address's low 32 bits spread the objects of one class over [min, max).
    const u32 id = static_cast<u32>(reinterpret_cast<uintptr_t>(object));
    const u32 h = (id * 0x5B76FC6Au) >> 8;
    const i32 span = max - min;
    v = min + static_cast<i32>(h % static_cast<u32>(span < 0 ? -span : span)) * (span < 0 ? -1 : 1);
  }
  out.nearD = static_cast<QTK::i16>(v - range / 2);
  out.farD = static_cast<QTK::i16>(v + range / 2);
  return out;
}

ViewDistances Engine::GetViewDistances(ZMB::GameObject* object) {
  ZMB::GameObject* root = object;
  while (root && root->GetParent()) root = root->GetParent();
  if (IRenderObj* r = FindRenderObjInTree(root)) return {r->m_nViewNear, r->m_nViewFar};
  return ComputeViewDistances(root);
}

QTK::SphereF Engine::ComputeTreeSphere(ZMB::GameObject* object) {
  QTK::SphereF out;
  std::vector<ZMB::GameObject*>& list = TreeScratch();
  list.clear();
  if (!object) return out;
  list.push_back(object);
  for (size_t i = 0; i < list.size(); ++i)
    for (i32 k = 0; k < list[i]->GetAttachCount(); ++k)
      if (ZMB::GameObject* child = list[i]->GetAttach(k)) list.push_back(child);
  for (size_t i = 0; i < list.size(); ++i) {
    ZMB::GameObject* o = list[i];
    const QTK::Vector3F p = RenderPos(o->GetVisualPos(o->GetClockTime()));
    float r = 30.0f;
    if (const ZMB::Entity* e = o->GetEntity()) {
      QTK::Point c;
      i32 radius = 0;
      e->GetBSphere(o->GetState(), c, radius);
      if (radius != 0) r = static_cast<float>(radius) * 0.01f;
    }
    if (i == 0) {
      out.centre = p;
      out.radius = r;
      continue;
    }
    const float dx = p.x - out.centre.x, dy = p.y - out.centre.y, dz = p.z - out.centre.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float reach = d2 > 0.0f ? std::sqrt(d2) + r : r;
    if (reach > out.radius) out.radius = reach;
  }
  list.clear();
  return out;
}

FrameView* Engine::GetCullView() const { return collectView ? collectView : lastMainView; }

IRenderObj* Engine::CreateRenderObj(ZMB::GameObject* object) {
  if (!object || GetFrameCounter() == 0) return nullptr;
  FrameView* v = GetCullView();
  const i32 t = object->GetClockTime();
  const QTK::Vector3F p = RenderPos(object->GetVisualPos(t));
  const bool exempt = (object->GetFlags() & kNoFrustumTest) != 0;
  auto outside = [&](const QTK::SphereF& s) { return v && v->frustum.CullSphere(s, kCullAllPlanes) == kCullOutside; };
  IRenderObj* r = nullptr;
  switch (object->GetVisualClass()) {
    case 0: {
      if (!object->GetEntity()) return nullptr;
      const QTK::SphereF s = ComputeTreeSphere(object);
      if (!exempt && !(object->GetFlags() & ZMB::gofAlwaysRenderable) && outside(s)) return nullptr;
      r = MakeGameRenderObj(object, t);
      break;
    }
    case 1: {
      if (!exempt && outside(QTK::SphereF{p, 30.0f})) return nullptr;
      const QTK::StringId name = object->GetParticlesName();
      if (name.IsEmpty()) return nullptr;
      if (!Particles::Exists(name)) {
        QTK_LOG_ERROR(g_dcRender, "Game object with unknown particle effect name (%s) - particle effect removed!",
                      name.c_str());
        object->SetParticlesName(QTK::StringId());
        return nullptr;
      }
      std::lock_guard<std::recursive_mutex> hold(GetParticlesLock());
      r = MakeGameRenderObj(object, t);
      break;
    }
    case 2:
    case 3:
      if (!exempt && outside(QTK::SphereF{p, 30.0f})) return nullptr;
      r = MakeGameRenderObj(object, t);
      break;
    case 4:
      r = MakeGameRenderObj(object, t);
      break;
    default:
      return nullptr;
  }
  if (r) {
    const ViewDistances d = GetViewDistances(object);
    r->m_nViewNear = d.nearD;
    r->m_nViewFar = d.farD;
  }
  return r;
}

void Engine::EnsureRenderObj(ZMB::GameObject* object) {
  if (!object || object->GetRenderObj()) return;
  if (IRenderObj* r = CreateRenderObj(object)) object->SetRenderObj(r);
}

void Engine::QueueDeferredCull(ZMB::GameObject* object, float scale, float minDist) {
  DeferredCull c;
  c.object = object;
  c.a = scale;
  c.b = minDist;
  VNX::QueueDeferredCull(c);
}

bool Engine::CullObject(ZMB::GameObject* object, float scale, float minDist) {
  if (!object) return false;
  FrameView* v = GetCullView();
  if (!v || !v->rv) return false;
  // 1. The cached distances, or the class's.
  IRenderObj* r = AsRenderObj(object->GetRenderObj());
  ViewDistances vd;
  if (r)
    vd = {r->m_nViewNear, r->m_nViewFar};
  else
    vd = GetViewDistances(object);
  const float unit = v->rv->view.distanceModifier;
  const QTK::Vector3F eye = v->eye;
  const QTK::Point& pos = object->GetPos();
  float alpha = static_cast<float>(object->GetWorldOpacity()) * 0.01f;
  float dist = 0.0f;
  // 2. Distance and fade, rejecting before any square root.
  if (vd.farD > 0) {
    const float farD = static_cast<float>(vd.farD) * unit;
    if (minDist > farD) return false;
    const float farSq = farD * farD;
    const float dx = static_cast<float>(pos.x) * 0.01f - eye.x;
    if (dx * dx >= farSq) return false;
    const float dy = static_cast<float>(pos.y) * 0.01f - eye.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 >= farSq) return false;
    const float d = std::sqrt(d2);
    if (farD <= d) {
      alpha = 0.0f;
    } else {
      const float nearD = static_cast<float>(vd.nearD) * unit;
      if (d >= nearD) alpha = alpha * (farD - d) / (farD - nearD);
    }
    i32 z = pos.z;
    if (z == ZMB::GameObject::kNoGroundZ) {
      const ZMB::Terrain* t = terrain ? terrain->terrain : nullptr;
      z = t && t->IsAllocated() ? t->GetGroundHeight(pos) : 0;
    }
    const float dz = static_cast<float>(z) * 0.01f - eye.z;
    dist = std::sqrt(dz * dz + d2);
  }
  // 3. An attached object is drawn only with its parent.
  if (ZMB::GameObject* parent = object->GetParent())
    if (!parent->GetRenderObj()) return false;
  // 4. Render objects are made on the main thread only.
  if (!r) {
    if (!IsMainThread()) {
      QueueDeferredCull(object, scale, minDist);
      return false;
    }
    EnsureRenderObj(object);
    r = AsRenderObj(object->GetRenderObj());
  }
  // 5.
  if (r) {
    r->m_nViewNear = vd.nearD;
    r->m_nViewFar = vd.farD;
  }
  // 6. Texture priorities of objects that are seen.
  if ((v->passFlags & 1u) && alpha > 0.2f && r && streaming) {
    if (dist == 0.0f) {
      const QTK::Vector3F p = RenderPos(object->GetVisualPos(object->GetClockTime()));
      const float ex = p.x - eye.x, ey = p.y - eye.y, ez = p.z - eye.z;
      dist = std::sqrt(ex * ex + ey * ey + ez * ez);
    }
    RequestTexturePriority(r, dist);
  }
  // 7. Animate and submit.
  bool visible = false;
  if (r) {
    if (object->GetVisualClass() == 3) {
      QueueCodeRenderableOf(r);
      visible = true;
    } else {
      const u32 f = object->GetFlags();
      const i32 t = (f & ZMB::gofRealTimeAnim) ? animTime : renderTime;
      UpdateAttachedTrails(object, t);
      r->UpdateAnimation(static_cast<u32>(t));
      r->UpdateBounds();
      u32 submit = (f & kRedColored) ? 2u : 0u;
      if (f & kNoFrustumTest) submit |= 0x20u;
      r->SetFade(alpha);
      visible = SubmitObject(r, f, submit);
    }
  }
  // 8. The attached objects that the map lets be seen.
  for (i32 i = 0; i < object->GetAttachCount(); ++i) {
    ZMB::GameObject* child = object->GetAttach(i);
    if (!child || !(child->GetEnumFlags() & kEfVisible)) continue;
    visible |= CullObject(child, static_cast<float>(object->GetScale()) * scale * 0.01f, minDist);
  }
  // 9.
  if (visible && r) r->m_nLastDrawnFrame = GetFrameCounter();
  return visible;
}

bool Engine::SubmitObject(IRenderObj* r, u32 f, u32 s) {
  // 1. Once per collection.
  if (!r || r->m_nActive == 0 || r->m_nSubmitStamp == static_cast<u32>(objectStamp)) return false;
  r->m_nSubmitStamp = static_cast<u32>(objectStamp);
  // 2.
  FrameView* v = GetCullView();
  if (!v || !v->rv) return false;
  u32 pass = v->passFlags;
  const bool exempt = (s & 0x20u) != 0;
  bool inView = true;
  // 3. The shadow sphere: moved against the light and grown.
  if (pass & 2u) {
    const float k = Var::ShadowSpheresMul.Get();
    const QTK::Vector4F sun = v->rv->params->GetVector(RenderParams::kSunDirWorld);
    QTK::SphereF shadow = r->m_worldSphere;
    shadow.centre.x += (k - 1.0f) * sun.x;
    shadow.centre.y += (k - 1.0f) * sun.y;
    shadow.centre.z += (k - 1.0f) * sun.z;
    shadow.radius *= k;
    if (!exempt && v->frustum.CullSphere(shadow, kCullAllPlanes) == kCullOutside) pass &= ~2u;
  }
  // 4. Colour-pass frustum culling, off by default.
  if ((pass & 1u) && Var::ObjectCull.Get() != 0 && !exempt && objectPlaneMask != 0 &&
      v->frustum.CullSphere(r->m_worldSphere, static_cast<i32>(objectPlaneMask)) == kCullOutside) {
    pass &= ~1u;
    inView = false;
  }
  // 5., 6.
  if (!(pass & 3u)) return false;
  const float o = r->GetOpacity();
  if (o == 0.0f) return false;
  // 7. The draw flags.
  u32 F = (r->m_nBaseFlags & ~3u) | s;
  if (!(s & 3u) && (f & kEditorCursorObj)) F |= 0x1u;
  if (f & kStippleDraw) F = (F & ~0x300u) | 0x80u;
  // 8. The shadow range of the main view.
  if (!v->isReflection) {
    F &= ~(0x4u | 0x10u);
    if (shadowMapsOn && !(shadowIdBuffer && r->CastsNoShadow())) {
      const float dx = r->m_transform.position.x - v->eye.x, dy = r->m_transform.position.y - v->eye.y;
      const float d2 = dx * dx + dy * dy;
      if (d2 < shadowRangeSq) {
        F |= 0x4u;
        IRenderOp* first = r->GetOpCount() > 0 ? r->GetOp(0) : nullptr;
        Material* m = first ? first->GetMaterial() : nullptr;
        if ((f & kReceiveShadow) || (m && (m->flags & kMtlReceiveShadow))) F |= 0x10u;
        const float ratio = shadowRangeSq > 0.0f ? d2 / shadowRangeSq : 0.0f;
        if (std::fabs(ratio - r->m_fShadowDistance) > 0.5f) r->UpdateBounds();
        r->m_fShadowDistance = ratio;
        if (d2 > shadowRangeSqOuter) inView = false;
      }
    }
  }
  // 9.
  r->SetFlags(F);
  bool visible = false;
  bool skeleton = false;
  // 10. The shadow queue.
  if ((F & 0x4u) && (pass & 2u) && !r->CastsNoShadow() && !v->isReflection) {
    r->UpdateSkeleton();
    skeleton = true;
    r->Submit(v->rv->queues[3]);
    visible = true;
    // The shadow map fits its projection around the object's top, unless the
    // object is a particle effect.
    if (inView && shadowmap && dynamic_cast<GameRenderObj*>(r)) {
      IRenderObj* inner = InnerOf(r);
      if (!inner || inner->GetTypeId() != ParRenderObj::kTypeId) shadowmap->AddClippedQuad(r);
    }
  }
  // 11. The depth pre-pass takes opaque objects only.
  if (!r->IsTransparent() && o == 1.0f) r->Submit(v->rv->queues[2]);
  // 12. The colour pass, with the debug views around it.
  if (pass & 1u) {
    auto* game = dynamic_cast<GameRenderObj*>(r);
    if (game && Var::ShowBlockPass.Get() != 0) QueueBlockPassSurfaces(game);
    if (!skeleton) r->UpdateSkeleton();
    r->Submit(v->rv->queues[0]);
    visible = true;
    QueueDebugShapes(r, game, f);
  } else if (!visible) {
    return false;
  }
  // 13.
  r->OnVisible();
  r->m_nLastDrawnFrame = GetFrameCounter();
  return visible;
}

void Engine::RequestTexturePriority(IRenderObj* r, float dist) {
  if (r) r = InnerOf(r);
  if (!r) return;
  const float radius = r->GetLocalSphere()[3];
  const float size = texturePriorityHeight / std::max(dist - radius, 1.0f) * radius;
  if (size <= textureStreamingMin) return;
  RequestObjectTextures(r, size);
}

void Engine::OnObjectDestroyed(ZMB::GameObject* object, bool stopEmitting) {
  if (!terrain || !object || !collector) return;
  // 1.
  EnsureRenderObj(object);
  IRenderObj* r = AsRenderObj(object->GetRenderObj());
  if (!r) return;
  // 2. The inner render object outlives its wrapper.
  IRenderObj* inner = DetachInnerOf(r);
  if (!inner) return;
  // 3. It keeps being drawn from the patch tree.
  inner->m_nLastDrawnFrame = r->m_nLastDrawnFrame;
  inner->UpdateBounds();
  if (TerrainSystem* system = GetRealmTerrainSystem()) system->UpdateObject(inner, inner->m_worldSphere.centre);
  // 4. An effect stops emitting and lets its particles run out.
  if (stopEmitting && inner->GetTypeId() == ParRenderObj::kTypeId)
    if (Particles::IRenderObj* system = static_cast<ParRenderObj*>(inner)->GetSystem()) system->Shutdown(false);
  // 5.
  collector->AddRenderObj(inner);
  object->SetRenderObj(nullptr);
}

namespace {

// The mesh of the entity's current state, from its built render data.
IMesh* StateMesh(const ZMB::GameObject* object) {
  const ZMB::Entity* e = object->GetEntity();
  const ZMB::Entity::StateRecord* s = e ? e->GetState(object->GetState(), true) : nullptr;
  const auto* data = s ? dynamic_cast<const StateRenderData*>(s->m_pRenderData.get()) : nullptr;
  if (!data || data->meshRecordCount == 0) return nullptr;
  return data->meshRecords[0].mesh.Get();
}

template <class Count, class MeshCount>
i32 CountOf(ZMB::GameObject* object, Count count, MeshCount meshCount) {
  if (!object) return 0;
  // Render objects are made on the main thread only; elsewhere the counts
  // come from the state's mesh.
  if (g_Engine && g_Engine->IsMainThread()) g_Engine->EnsureRenderObj(object);
  if (!object->GetEntity()) return 0;
  if (ZMB::IRenderObj* r = object->GetRenderObj()) return static_cast<i32>(count(r));
  IMesh* mesh = StateMesh(object);
  return mesh ? meshCount(mesh) : 0;
}

}  // namespace

i32 GetObjectTriangleCount(ZMB::GameObject* object) {
  return CountOf(
      object, [](ZMB::IRenderObj* r) { return r->GetTriangleCount(); },
      [](IMesh* m) { return m->GetTriangleCount(); });
}

i32 GetObjectVertexCount(ZMB::GameObject* object) {
  return CountOf(
      object, [](ZMB::IRenderObj* r) { return r->GetVertexCount(); }, [](IMesh* m) { return m->GetVertexCount(); });
}

}  // namespace VNX
