/*
 * Carries out the load units of entity states and decides whether each runs at once or waits. A
 * unit finds its mesh record through the render data when it runs, not when it is made, so it sees
 * what earlier units filled in. Add takes ownership in both modes, and Step works the queue off
 * from the front.
 */
#include "vnx/entity/vnxPrecache.h"

#include <algorithm>

#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/entity/vnxStateLoaders.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "vnx/material/reMaterialCache.h"

namespace VNX {

bool MaterialPrecacheQuant::Run() { return LoadStateMaterial(m_target, m_path); }

MeshPrecacheQuant::MeshPrecacheQuant(const char* name, StateRenderData* data, QTK::i32 record, bool replicate)
    : IPrecacheQuant(data), m_name(name), m_data(data), m_record(record), m_replicate(replicate) {}

bool MeshPrecacheQuant::Run() {
  StateMeshRecord* record = m_data ? m_data->GetRecord(m_record) : nullptr;
  if (!record) return false;
  QTK::i32 copies = 1;
  // The material must be loaded by now, or the mesh gets one copy; this is why a state's material
  // units are added before its mesh units.
  if (!record->materials.empty() && record->materials.front().material)
    copies = record->materials.front().material->numInstances;
  copies = std::min(copies, GetInstanceCap());
  // A material asking for 0 or fewer instances still gets one copy, which also keeps the unsigned
  // cast below from wrapping.
  if (copies < 1) copies = 1;
  return LoadStateMesh(record->mesh, m_name, QTK::u32(copies), m_replicate);
}

ShaderPrecacheQuant::ShaderPrecacheQuant(StateRenderData* data, QTK::i32 record, QTK::i32 material)
    : IPrecacheQuant(data), m_data(data), m_record(record), m_material(material) {}

bool ShaderPrecacheQuant::Run() {
  StateMeshRecord* record = m_data ? m_data->GetRecord(m_record) : nullptr;
  if (!record || m_material < 0 || size_t(m_material) >= record->materials.size()) return true;
  Material* material = record->materials[size_t(m_material)].material.Get();
  if (!material) return true;
  if (record->mesh && record->mesh->PrepareMaterial(material)) return true;
  material->BuildShaders(material->GetShaderName());
  return true;
}

bool AnimPrecacheQuant::Run() { return LoadStateAnim(m_target, m_name, m_mesh.Get()); }

PrecacheCache::~PrecacheCache() = default;

bool PrecacheCache::Add(IPrecacheQuant* quant) {
  std::unique_ptr<IPrecacheQuant> owned(quant);
  if (!owned) return false;
  if (m_active) {
    m_pending.push_back(std::move(owned));
    return true;
  }
  return owned->Run();
}

void PrecacheCache::Begin() {
  // Set before the walk: otherwise Add would run each unit immediately instead of queuing it.
  m_active = true;
  PrecacheAllEntities();
}

void PrecacheCache::Step() {
  if (m_pending.empty()) return;
  // The unit leaves the queue before it runs, so a Drop during Run cannot destroy it.
  std::unique_ptr<IPrecacheQuant> quant = std::move(m_pending.front());
  m_pending.pop_front();
  quant->Run();
}

void PrecacheCache::Drop(const StateRenderData* owner) {
  if (!owner || m_pending.empty()) return;
  // The remaining units keep their order, which later units of a state depend on.
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                 [owner](const std::unique_ptr<IPrecacheQuant>& q) { return q->GetOwner() == owner; }),
                  m_pending.end());
}

PrecacheCache& GetPrecacheCache() {
  // Never destroyed: render data freed late at exit still asks it.
  static PrecacheCache* cache = new PrecacheCache();
  return *cache;
}

}  // namespace VNX
