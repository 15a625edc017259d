// The object pass of a view: the visible patch records are the spatial index
// of everything standing on the terrain. Per record it prepares the grass of
// the record's patches, asks the realm's object map and small-object map for
// the objects in the record's box and hands those without a parent to the
// culling, tested only against the planes the record straddles; optionally it
// also submits the render objects filed in the record's patch.
#include <cmath>
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/terrain/trObjectPass.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

IObjectCuller* g_culler = nullptr;
GrassCellPreparer g_grass = nullptr;

constexpr QTK::u32 kEfVisible = ZMB::efVisible;
constexpr QTK::u32 kEfVisibleInRefl = 0x1000;
constexpr QTK::u32 kEfVisibleAfterFCR = ZMB::efVisibleAfterFCR;

// World units of a render-unit coordinate, truncated toward zero.
QTK::i32 ToWorld(float v) { return static_cast<QTK::i32>(v * 100.0f + 0.1f); }

// The squared horizontal distance from a point to a box (0 inside it).
QTK::i64 BoxDistanceSq(const QTK::Box& box, QTK::i32 x, QTK::i32 y) {
  QTK::i64 dx = 0, dy = 0;
  if (x < box.min.x)
    dx = static_cast<QTK::i64>(x) - box.min.x;
  else if (x > box.max.x)
    dx = static_cast<QTK::i64>(x) - box.max.x;
  if (y < box.min.y)
    dy = static_cast<QTK::i64>(y) - box.min.y;
  else if (y > box.max.y)
    dy = static_cast<QTK::i64>(y) - box.max.y;
  return dx * dx + dy * dy;
}

// The render objects of one patch, copied out of the patch tree's list.
std::vector<IRenderObj*>& PatchObjects() {
  static std::vector<IRenderObj*> list;
  return list;
}

}  // namespace

void SetObjectCuller(IObjectCuller* culler) { g_culler = culler; }
IObjectCuller* GetObjectCuller() { return g_culler; }
void SetGrassCellPreparer(GrassCellPreparer preparer) { g_grass = preparer; }

bool BoxWithinRadius(const QTK::Box& box, const QTK::Point& point, QTK::i32 radius) {
  return BoxDistanceSq(box, point.x, point.y) <= static_cast<QTK::i64>(radius) * radius;
}

void TerrainSystem::UpdateVisiblePatches(RenderView& view) {
  // 1. The whole pass holds the global Lua lock: scripts change neither
  // objects nor maps while they are read (the culler is installed under it
  // too, with the realm's terrain).
  QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
  IObjectCuller* culler = g_culler;
  if (!culler) return;
  m_currentView = &view;
  // 2. The point lights for the frame.
  culler->UpdatePointLights();
  // 3. Objects the maps list as still lacking a render object get one.
  CreateQueuedRenderObjects(m_objectMap);
  CreateQueuedRenderObjects(m_smallObjectMap);
  // 4.
  culler->SetCullFrustum(view.frustum);
  // 5. The camera point and the two radii in world units.
  const float camera = culler->GetCameraFactor();
  const QTK::i32 cx = ToWorld(view.eye.x), cy = ToWorld(view.eye.y);
  const QTK::i32 r1 = static_cast<QTK::i32>(static_cast<float>(Var::const_SmallObjFadeMax.Get()) * camera * 100.0f);
  const QTK::i32 r2 = static_cast<QTK::i32>(static_cast<float>(Var::const_FadeCullRadius.Get()) * camera * 100.0f);
  const QTK::i64 r1Sq = static_cast<QTK::i64>(r1) * r1, r2Sq = static_cast<QTK::i64>(r2) * r2;
  // 6. The records in list order.
  for (const TerrainPatchRecord& record : view.terrain) {
    // 6.1 Grass, in the main view only.
    if (!view.isReflection && Var::GrassDensity.Get() > 0 && g_grass) {
      const QTK::Vector3F& eye = view.eye;
      float h = 0.0f;
      if (m_terrain && m_terrain->IsAllocated())
        h = static_cast<float>(m_terrain->GetGroundHeight(QTK::Point(ToWorld(eye.x), ToWorld(eye.y), ToWorld(eye.z))));
      const float dz = eye.z - h * 0.01f;
      const float d = std::sqrt(dz * dz + record.distanceSq);
      for (QTK::i32 x = record.px; x < record.px + record.span; ++x)
        for (QTK::i32 y = record.py; y < record.py + record.span; ++y) g_grass(x, y, d, record.distanceSq);
    }
    // 6.2 The objects of the two maps.
    if (Var::MapObjects.Get() != 0) {
      const QTK::i64 dist2 = BoxDistanceSq(record.GetBox(), cx, cy);
      CullMapObjects(record, dist2 <= r2Sq);
      if (Var::ShowSmallObjects.Get() != 0 && dist2 <= r1Sq) CullSmallObjects(record);
    }
    // 6.3 The render objects filed in the patch tree.
    if (Var::MapRenderObjects.Get() != 0) SubmitPatchRenderObjects(record);
  }
  // 7.
  m_currentView = nullptr;
}

void TerrainSystem::CreateQueuedRenderObjects(ZMB::IMap* map) {
  if (!map || !g_culler) return;
  // Copied first: making a render object never adds to the list, but the
  // list is the map's.
  const ZMB::ObjectVector queued = map->GetAlwaysRenderable();
  for (ZMB::GameObject* o : queued) {
    if (!o || o->GetRenderObj()) continue;
    if (IRenderObj* r = g_culler->CreateRenderObj(o)) {
      // (SetRenderObj destroys a render object the object gained meanwhile.)
      o->SetRenderObj(r);
    }
  }
  map->ClearAlwaysRenderable();
}

void TerrainSystem::CullMapObjects(const TerrainPatchRecord& record, bool withinFadeRadius) {
  if (!m_objectMap || !m_currentView) return;
  m_collected.clear();
  QTK::u32 required = kEfVisible;
  if (m_currentView->isReflection) required |= kEfVisibleInRefl;
  if (!withinFadeRadius) required |= kEfVisibleAfterFCR;
  m_objectMap->CollectBox(record.GetBox(), m_collected, required, 0xFFFFFFFFu);
  g_culler->SetCullPlaneMask(record.planeMask);
  CullObjectList(m_collected, std::sqrt(record.distanceSq));
}

void TerrainSystem::CullSmallObjects(const TerrainPatchRecord& record) {
  if (!m_smallObjectMap || !m_currentView) return;
  m_collected.clear();
  QTK::u32 required = kEfVisible;
  if (m_currentView->isReflection) required |= kEfVisibleInRefl;
  m_smallObjectMap->CollectBox(record.GetBox(), m_collected, required, 0xFFFFFFFFu);
  g_culler->SetCullPlaneMask(record.planeMask);
  CullObjectList(m_collected, std::sqrt(record.distanceSq));
}

void TerrainSystem::CullObjectList(const std::vector<ZMB::GameObject*>& list, float distance) {
  if (!g_culler) return;
  // Attached objects are culled through their parent.
  for (ZMB::GameObject* o : list)
    if (o && !o->GetParent()) g_culler->CullObject(o, 1.0f, distance);
}

void TerrainSystem::SubmitPatchRenderObjects(const TerrainPatchRecord& record) {
  if (!m_patchTree || !g_culler) return;
  std::vector<IRenderObj*>& list = PatchObjects();
  {
    std::lock_guard<std::recursive_mutex> hold(m_patchTree->GetLock());
    if (record.px < 0 || record.py < 0 || record.px >= m_patchTree->GetGridSize() ||
        record.py >= m_patchTree->GetGridSize())
      return;
    list = m_patchTree->GetObjects(record.px, record.py);
  }
  for (IRenderObj* r : list) {
    if (!r) continue;
    const float* local = r->GetLocalSphere();
    const QTK::Vector3F c = QTK::TransformCoord(QTK::Vector3F{local[0], local[1], local[2]}, r->m_world);
    r->m_worldSphere.centre = c;
    r->m_worldSphere.radius = local[3] * r->m_transform.scale;
    g_culler->SubmitRenderObj(r, r->m_nOwnerFlags, 0);
  }
  list.clear();
}

}  // namespace VNX
