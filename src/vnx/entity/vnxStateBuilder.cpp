#include "vnx/entity/vnxStateBuilder.h"

#include "qtk/fs/fsInterfaces.h"
#include "vnx/device/crLog.h"
#include "vnx/entity/vnxPrecache.h"
#include "vnx/entity/vnxStateLoaders.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/mesh/meVertexMesh.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntityRegistry.h"

namespace VNX {

namespace {

bool g_collectorRan = false;
// Inheritance chains are resolved without cycles; this only bounds a broken one.
constexpr int kMaxInheritDepth = 16;

StateRenderData* DataOf(ZMB::Entity::StateRecord* record) {
  return record ? static_cast<StateRenderData*>(record->m_pRenderData.get()) : nullptr;
}

// New render data with one record per mesh entry of the state's mesh record,
// each with its distance and quality value.
std::unique_ptr<StateRenderData> NewRenderData(const ZMB::Entity::StateRecord* meshRecord) {
  const QTK::i32 count = meshRecord ? meshRecord->GetMeshCount() : 0;
  auto data = std::make_unique<StateRenderData>(count);
  for (QTK::i32 i = 0; i < count; ++i) {
    const ZMB::Entity::MeshRecord& entry = meshRecord->m_meshes[size_t(i)];
    data->meshRecords[size_t(i)].lodDistance = entry.distance;
    data->meshRecords[size_t(i)].lodLevel = entry.index;
  }
  return data;
}

// Puts the data into the record's slot (destroying what it held) and answers
// the data; without a record the data is destroyed and null answered.
StateRenderData* Store(ZMB::Entity::StateRecord* record, std::unique_ptr<StateRenderData> data) {
  if (!record) return nullptr;
  StateRenderData* raw = data.get();
  record->m_pRenderData = std::move(data);
  return raw;
}

// Builds render data for the state and stores it in the record (null when the
// build failed or there is no record); `complete` says whether it succeeded.
StateRenderData* Build(ZMB::Entity* entity, bool isDefault, QTK::i32 state, ZMB::Entity::StateRecord* slot,
                       bool& complete) {
  if (!slot) return nullptr;
  std::unique_ptr<StateRenderData> data = NewRenderData(entity->GetState(state, true));
  // Stored before the units are made, so that they fill the data in place.
  StateRenderData* raw = Store(slot, std::move(data));
  complete = QueueStateResources(entity, isDefault, raw, state);
  if (!complete) {
    slot->m_pRenderData.reset();
    return nullptr;
  }
  return raw;
}

// The entity an inherited state comes from, one level up; null for an own state.
ZMB::Entity* InheritedFrom(ZMB::Entity* entity, QTK::i32 state) {
  const QTK::i32 entry = entity->GetStateTableEntry(state);
  return entry < 0 && entry >= -ZMB::Entity::kMaxInherits ? entity->m_inherit[size_t(-entry - 1)].pEntity : nullptr;
}

bool CanInstance(IMesh* mesh) { return mesh->IsRigid(); }

}  // namespace

void RunEntityPropertyCollector() {
  g_collectorRan = true;
  ZMB::IClassManager* manager = ZMB::GetClassManager();
  if (!manager) return;
  CEntityPropertyCollector collector;
  manager->EnumClasses(collector);
}

StateRenderData* GetStateRenderData(ZMB::Entity* entity, QTK::i32 state) {
  if (!entity || state < 0 || state >= ZMB::GetStateCount() || !entity->HasState(state)) return nullptr;
  ZMB::Entity::StateRecord* meshRecord = entity->GetState(state, true);
  ZMB::Entity::StateRecord* animRecord = entity->GetState(state, false);
  const bool inherited = entity->IsStateUndefined(state);
  if (inherited && !meshRecord) {
    // The entity keeps no record of its own for the inherited state: it looks
    // exactly as in the entity it inherits from, which owns the render data.
    ZMB::Entity* parent = InheritedFrom(entity, state);
    static int depth = 0;
    if (!parent || parent == entity || depth >= kMaxInheritDepth) return nullptr;
    ++depth;
    StateRenderData* shared = GetStateRenderData(parent, state);
    --depth;
    return shared;
  }
  StateRenderData* a = DataOf(meshRecord);
  StateRenderData* b = DataOf(animRecord);
  // A placeholder kept for an inherited state answers from then on, also when
  // the state's own mesh side was never built.
  if (b && b->fallback) return b;
  if (a && b) {
    if (a == b) return a;
    a->animation = b->animation;
    return a;
  }
  if (!g_collectorRan) RunEntityPropertyCollector();
  const char* stateName = animRecord && !animRecord->m_idName.IsEmpty() ? animRecord->m_idName.c_str() : "default";
  SetCurrentEntityNames(entity->m_idName.c_str(), stateName);

  const bool isDefault = state == ZMB::GetDefaultState();
  bool complete = true;
  if (!a) a = Build(entity, isDefault, state, meshRecord, complete);
  if (!b && inherited) {
    // The animation side lives in the record the state is inherited from.
    if (complete) b = Build(entity, isDefault, state, animRecord, complete);
    if (a && b)
      a->animation = b->animation;
    else
      complete = false;
  }

  bool warned = false;
  if (a && a->meshRecordCount > 0 && a->meshRecords[0].mesh && !CanInstance(a->meshRecords[0].mesh.Get()) &&
      !(!inherited && a->animation) && !(b && b->animation) && stateName[0] != '_') {
    QTK_LOG(g_dcEntityPrecacheDbg, "State '%s'/'%s' has no animation and use animated mesh - %sINHERITED!",
            entity->m_idName.c_str(), stateName, inherited ? "" : "NOT ");
    warned = true;
  }
  if (complete && !warned) {
    if (a && a->meshRecordCount > 0 && (!a->meshRecords[0].mesh || CanInstance(a->meshRecords[0].mesh.Get())) &&
        (a->animation || (b && b->animation))) {
      QTK_LOG(g_dcEntityPrecacheDbg, "State '%s'/'%s' has static mesh AND animation!!!\n", entity->m_idName.c_str(),
              stateName);
      a->animation.Release();
      if (b) b->animation.Release();
    }
    return a;
  }

  const bool isStatic = (!animRecord || animRecord->m_strAnimFile.empty()) && !warned;
  std::unique_ptr<StateRenderData> error = CreateErrorRenderData(isStatic);
  if (!inherited) return Store(meshRecord, std::move(error));
  // Kept one inheritance level up, where this entity's animation lookup of the
  // state finds it from now on.
  error->fallback = true;
  ZMB::Entity* parent = InheritedFrom(entity, state);
  ZMB::Entity::StateRecord* holder = parent ? parent->GetState(state, true) : nullptr;
  return Store(holder ? holder : animRecord, std::move(error));
}

std::unique_ptr<StateRenderData> CreateErrorRenderData(bool isStatic) {
  const char* mesh = kErrorStaticMesh;
  const char* material = kErrorStaticMaterial;
  const char* anim = nullptr;
  if (!isStatic) {
    if (QTK::FS::Exists(kErrorModelMesh)) {
      mesh = kErrorModelMesh;
      material = kErrorModelMaterial;
      anim = kErrorModelAnim;
    } else {
      mesh = kErrorSkinnedMesh;
      material = kErrorSkinnedMaterial;
      anim = kErrorSkinnedAnim;
    }
  }
  auto data = std::make_unique<StateRenderData>(1);
  StateMeshRecord& record = data->meshRecords[0];
  LoadStateMesh(record.mesh, mesh, 1, false);
  if (record.materials.empty()) record.materials.push_back({QTK::StringId(), nullptr});
  for (StateMaterial& part : record.materials) LoadStateMaterial(part.material, material);
  QueueShaderBuilds(data.get(), 0);
  if (anim)
    LoadStateAnim(data->animation, anim, record.mesh.Get());
  else
    data->animation.Release();
  return data;
}

bool QueueStateResources(ZMB::Entity* entity, bool isDefault, StateRenderData* data, QTK::i32 state) {
  for (QTK::i32 i = 0; i < data->meshRecordCount; ++i)
    if (!QueueMaterialLoads(entity, data, state, i)) return false;
  for (QTK::i32 i = 0; i < data->meshRecordCount; ++i)
    if (!QueueMeshLoad(entity, state, data, isDefault, i)) return false;
  for (QTK::i32 i = 0; i < data->meshRecordCount; ++i)
    if (!QueueShaderBuilds(data, i)) return false;
  return QueueAnimationLoad(entity, data, state);
}

bool QueueMaterialLoads(ZMB::Entity* entity, StateRenderData* data, QTK::i32 state, QTK::i32 record) {
  StateMeshRecord* target = data->GetRecord(record);
  if (!target) return true;
  const ZMB::Entity::StateRecord* meshRecord = entity->GetState(state, true);
  const ZMB::Entity::MeshRecord* entry =
      meshRecord && record < meshRecord->GetMeshCount() ? &meshRecord->m_meshes[size_t(record)] : nullptr;
  const size_t parts = entry ? entry->materials.size() : 0;
  // Sized once: the units hold the slots.
  target->materials.assign(parts, StateMaterial{});
  for (size_t j = 0; j < parts; ++j) {
    target->materials[j].partId = entry->materials[j].idName;
    if (!GetPrecacheCache().Add(
            new MaterialPrecacheQuant(data, entry->materials[j].file.c_str(), target->materials[j].material)))
      return false;
  }
  return true;
}

bool QueueMeshLoad(ZMB::Entity* entity, QTK::i32 state, StateRenderData* data, bool isDefault, QTK::i32 record) {
  const ZMB::Entity::StateRecord* meshRecord = entity->GetState(state, true);
  if (!meshRecord || record < 0 || record >= meshRecord->GetMeshCount()) return true;
  const std::string& name = meshRecord->m_meshes[size_t(record)].name;
  if (name.empty()) return true;
  return GetPrecacheCache().Add(new MeshPrecacheQuant(name.c_str(), data, record, isDefault));
}

bool QueueShaderBuilds(StateRenderData* data, QTK::i32 record) {
  StateMeshRecord* target = data->GetRecord(record);
  if (!target) return true;
  for (size_t j = 0; j < target->materials.size(); ++j)
    if (!GetPrecacheCache().Add(new ShaderPrecacheQuant(data, record, QTK::i32(j)))) return false;
  return true;
}

bool QueueAnimationLoad(ZMB::Entity* entity, StateRenderData* data, QTK::i32 state) {
  const ZMB::Entity::StateRecord* animRecord = entity->GetState(state, false);
  if (!animRecord || animRecord->m_strAnimFile.empty()) return true;
  QTK::RCPtr<IMesh> mesh = data->meshRecordCount > 0 ? data->meshRecords[0].mesh : nullptr;
  return GetPrecacheCache().Add(
      new AnimPrecacheQuant(data, animRecord->m_strAnimFile.c_str(), std::move(mesh), data->animation));
}

void ReloadEntityRenderData(ZMB::Entity* entity, QTK::i32 state, bool meshes, bool materials) {
  if (!entity || !entity->HasState(state)) return;
  ZMB::Entity::StateRecord* animRecord = entity->GetState(state, false);
  StateRenderData* data = DataOf(animRecord);
  if (!data) return;
  for (QTK::i32 i = 0; i < data->meshRecordCount; ++i) {
    StateMeshRecord& record = data->meshRecords[size_t(i)];
    if (meshes && record.mesh) {
      switch (record.mesh->GetKind()) {
        case kMeshStatic:
          if (StaticMeshCache* cache = GetStaticMeshCache()) cache->Unload(record.mesh);
          break;
        case kMeshVertexAnimated:
          ReleaseVertexMeshResources(record.mesh, data->animation);
          break;
        case kMeshSkinned:
          ReleaseSkinMeshResources(record.mesh, data->animation);
          break;
        case kMeshModel:
          // Models leave their caches too, so that an edited model file is
          // read again.
          if (GrannyMeshCache* cache = Granny::GetMeshCache()) cache->Unload(record.mesh);
          if (GrannyAnimCache* cache = Granny::GetAnimCache()) cache->Unload(data->animation);
          break;
        default:
          break;
      }
    }
    if (materials && g_MaterialCache)
      for (StateMaterial& part : record.materials) g_MaterialCache->Unload(part.material);
  }
  animRecord->m_pRenderData.reset();
}

void FreeAllStateRenderData() {
  const QTK::i32 count = ZMB::GetEntityNameCount();
  for (QTK::i32 i = 0; i < count; ++i) {
    ZMB::Entity* entity = ZMB::FindEntity(ZMB::GetEntityNameByIndex(i));
    if (!entity) continue;
    if (entity->m_pBaseState) entity->m_pBaseState->m_pRenderData.reset();
    // Own records, the records the inherited states' meshes are kept in, and
    // the records their animations come from.
    for (ZMB::Entity::StateRecord& record : entity->m_states) record.m_pRenderData.reset();
    for (QTK::i32 s = entity->GetNextState(-1); s != -1; s = entity->GetNextState(s)) {
      if (ZMB::Entity::StateRecord* r = entity->GetState(s, true)) r->m_pRenderData.reset();
      if (ZMB::Entity::StateRecord* r = entity->GetState(s, false)) r->m_pRenderData.reset();
    }
  }
}

void PrecacheAllEntities() {
  const QTK::i32 count = ZMB::GetEntityNameCount();
  for (QTK::i32 i = 0; i < count; ++i) {
    ZMB::Entity* entity = ZMB::FindEntity(ZMB::GetEntityNameByIndex(i));
    if (!entity) continue;
    for (QTK::i32 s = entity->GetNextState(-1); s != -1; s = entity->GetNextState(s)) GetStateRenderData(entity, s);
  }
}

}  // namespace VNX
