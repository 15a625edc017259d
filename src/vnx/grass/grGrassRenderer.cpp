/*
 * Builds, shows, hides and frees the grass of terrain cells from a pool of buffer slots.
 * PrepareCell sorts a cell's instances into one bucket per material, lets GrassSlot pack them, and
 * wraps each filled range in a GrassRenderObj. All slots of a cell share one object list, so a
 * cell is built and released as a whole. A slot's lastUsed frame decides when its cell may give
 * way to another, and Update raises it to the frames the objects were last drawn. Releasing a cell
 * is enough to have it rebuilt, because PrepareCell builds whenever it finds no slot in use for
 * the cell.
 */
#include "vnx/grass/grGrassRenderer.h"

#include <algorithm>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/material/reMaterial.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/terrain/trPatchTree.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obStartupGlobals.h"

namespace VNX {

namespace Gfx = Platform::Gfx;
using QTK::i32;

namespace {

GrassRenderer* g_current = nullptr;
// The buffer sizes the slots were made with (shared with the slot maker).
i32 g_vertexKB = 0, g_indexKB = 0;

u32 Now() { return RenderDevice::GetFrameCount(); }

// Decides whether two grass classes may share one batch. Whatever is not compared here, such as
// the opacity percent, comes from the material listed first, since the batch draws with a copy of
// that one.
bool Batches(const Material& a, const Material& b) {
  constexpr i32 kBatchFlags = kMtlTwoSided | kMtlAlphaTest | kMtlDepthWrite | kMtlTerrainShaded;
  return (a.flags & kBatchFlags) == (b.flags & kBatchFlags) && a.blendMode == b.blendMode &&
         a.textures[kSlotDiffuse] == b.textures[kSlotDiffuse] && a.textures[kSlotNormal] == b.textures[kSlotNormal];
}

}  // namespace

// The buffer sizes are read before MakeSlots, which passes them to each slot. A later renderer
// takes over g_current, so the static hook then reaches the newer one.
GrassRenderer::GrassRenderer(ZMB::Terrain* terrain, RenderDevice*) : DeviceLostRestorer(2), m_terrain(terrain) {
  g_current = this;
  // 2. The cache's keys are geometries of an earlier renderer.
  GrassHashMap::Get().Clear();
  // 3. Without a device there is nothing to declare (nothing is drawn).
  if (Gfx::Device* device = RenderDevice::GetDevice()) {
    Gfx::VertexDeclaration* declaration = nullptr;
    if (Gfx::Failed(device->CreateVertexDeclaration(kGrassElements, &declaration)) || !declaration)
      DXFatalError("Grass Renderer vertex declaration failed");
    GrassRenderObj::SetVertexDeclaration(declaration);
  }
  // 4., 5.
  g_vertexKB = Var::GrassVertexBufferSize.Get();
  g_indexKB = Var::GrassIndexBufferSize.Get();
  MakeSlots(true);
  // 6.
  LoadClasses();
}

// The cells go first, while the slots that list their render objects still exist. ReleaseCell also
// takes the objects out of the patch tree, so a tree that is set must still be alive here.
// g_current is cleared only if no later renderer has replaced it.
GrassRenderer::~GrassRenderer() {
  for (size_t i = 0; i < m_slots.size(); ++i) ReleaseCell(m_slots[i]->cellX, m_slots[i]->cellY, false);
  for (GrassRenderObj* r : m_parked) delete r;
  m_parked.clear();
  m_slots.clear();
  m_classes.clear();
  m_materials.clear();
  if (Gfx::VertexDeclaration* declaration = GrassRenderObj::GetGrassDeclaration()) declaration->Release();
  GrassRenderObj::SetVertexDeclaration(nullptr);
  if (g_current == this) g_current = nullptr;
}

GrassRenderer* GrassRenderer::GetCurrent() { return g_current; }

void GrassRenderer::PrepareCurrentCell(i32 x, i32 y, float distance, float distanceSq) {
  if (g_current) g_current->PrepareCell(x, y, distance, distanceSq);
}

// With withBuffers false the slots get their device buffers later, when TakeSlot first hands them
// out.
void GrassRenderer::MakeSlots(bool withBuffers) {
  const i32 count = Var::DefaultGrassSlots.Get();
  for (i32 i = 0; i < count; ++i) {
    auto slot = std::make_unique<GrassSlot>(g_vertexKB, g_indexKB);
    if (withBuffers) slot->CreateBuffers();
    m_slots.push_back(std::move(slot));
  }
}

// Adds an entry for every name in the list, even when nothing could be loaded, because PrepareCell
// uses an instance's type bits as the index into m_classes. Dropping an entry would shift every
// later type to the wrong mesh.
void GrassRenderer::LoadClasses() {
  for (const QTK::StringId& name : ZMB::Grass::GetClassList()) {
    GrassClassEntry entry;
    ZMB::ClassInfo* info = ZMB::GetClassInfo(name);
    StateRenderData* data = info && info->entity ? GetStateRenderData(info->entity, ZMB::GetDefaultState()) : nullptr;
    StateMeshRecord* record = data ? data->GetRecord(0) : nullptr;
    QTK::RCPtr<Material> material;
    if (record && !record->materials.empty()) material = record->materials[0].material;
    // A class without a material has nothing to batch with: it draws nothing.
    if (material) {
      entry.material = FindOrAddMaterial(material);
      IMesh* mesh = record->mesh.Get();
      const i32 kind = mesh ? mesh->GetKind() : 0;
      if (kind == kMeshStatic || kind == kMeshModel) {
        entry.geometry = std::make_unique<GrassGeometry>();
        entry.geometry->hasTangentFrame = kGrassKindUnfilled;
        if (kind == kMeshStatic) {
          if (StaticMeshCache* cache = GetStaticMeshCache()) cache->LoadGeometry(mesh->GetName().c_str(), *entry.geometry);
        } else if (GrannyMeshCache* cache = Granny::GetMeshCache()) {
          cache->loadMode = 1;
          cache->instanceCount = 1;
          cache->LoadGeometry(mesh->GetName().c_str(), *entry.geometry);
        }
      }
    }
    m_classes.push_back(std::move(entry));
  }
}

// The index is narrowed to a byte, so the list has to stay within 256 materials.
QTK::u8 GrassRenderer::FindOrAddMaterial(const QTK::RCPtr<Material>& material) {
  for (size_t i = 0; i < m_materials.size(); ++i)
    if (Batches(*m_materials[i], *material)) return static_cast<QTK::u8>(i);
  m_materials.push_back(material);
  return static_cast<QTK::u8>(m_materials.size() - 1);
}

GrassSlot* GrassRenderer::AcquireSlot() {
  // 1.
  for (auto& slot : m_slots)
    if (slot->free) return slot.get();
  // 2.
  const u32 now = Now();
  // A slot touched this frame is passed over, which also protects the slots that the running build
  // has just taken. ReleaseCell resets every slot of the old cell, so one reclaim can free several
  // slots for the next calls.
  for (auto& slot : m_slots) {
    if (slot->lastUsed < now) {
      ReleaseCell(slot->cellX, slot->cellY, false);
      return slot.get();
    }
  }
  // 3.
  if (static_cast<i64>(m_slots.size()) < static_cast<i64>(Var::MaxGrassSlots.Get())) {
    // Slots are held by pointer, so growing the vector does not move those that render objects and
    // m_cellSlots already refer to.
    m_slots.push_back(std::make_unique<GrassSlot>(g_vertexKB, g_indexKB));
    return m_slots.back().get();
  }
  // 4.
  return nullptr;
}

// Clearing free and stamping the current frame keep the next AcquireSlot of the same build from
// handing out this slot again.
GrassSlot* GrassRenderer::TakeSlot(i32 x, i32 y) {
  GrassSlot* slot = AcquireSlot();
  if (!slot) return nullptr;
  if (!slot->buffersCreated) slot->CreateBuffers();
  slot->cellX = x;
  slot->cellY = y;
  slot->free = 0;
  slot->lastUsed = Now();
  return slot;
}

std::vector<GrassSlot*> GrassRenderer::GetCellSlots(i32 x, i32 y) const {
  std::vector<GrassSlot*> out;
  for (const auto& slot : m_slots)
    if (!slot->free && slot->cellX == x && slot->cellY == y) out.push_back(slot.get());
  return out;
}

// Runs as three exclusive cases: hide a cell that is too far, refresh one that is built, or build
// one that has no slots. A cell beyond the range is not built either.
void GrassRenderer::PrepareCell(i32 x, i32 y, float distance, float distanceSq) {
  if (!m_terrain || x < 0 || y < 0 || x >= m_terrain->grassX || y >= m_terrain->grassY) return;
  // 1. Hide beyond the fade range.
  const i64 fadeMax = Var::GrassFadeRangeMax.Get();
  // A range of 0 turns the distance limit off. With a range of 100, a cell is hidden once its
  // squared distance exceeds 10000.
  if (fadeMax != 0 && distanceSq > static_cast<float>(fadeMax * fadeMax)) {
    for (auto& slot : m_slots) {
      if (slot->free || slot->hidden || slot->cellX != x || slot->cellY != y) continue;
      for (GrassRenderObj* r : slot->objects) r->IRenderObj::m_nActive = 0;
      // A hidden cell keeps its slots, but lastUsed is no longer refreshed here, so AcquireSlot
      // may reclaim them in a later frame.
      slot->hidden = 1;
    }
    return;
  }
  // 2. Show a built cell.
  bool found = false;
  const u32 now = Now();
  for (auto& slot : m_slots) {
    if (slot->free || slot->cellX != x || slot->cellY != y) continue;
    found = true;
    slot->lastUsed = now;
    for (GrassRenderObj* r : slot->objects) {
      r->IRenderObj::m_nActive = 1;
      r->UpdateForDistance(distance);
    }
    slot->hidden = 0;
  }
  if (found) return;
  // 3.1 Build: the cell's instances.
  const ZMB::GrassCell& cell = m_terrain->GetGrassCell(x, y);
  if (cell.empty()) return;
  m_packed.assign(cell.begin(), cell.end());
  // 3.2 The drawn ones, unpacked into one bucket per material. A type with no
  // class (the list is shorter than the 32 the type bits carry) is skipped.
  const i32 threshold = GrassDensityThreshold(Var::GrassDensity.Get());
  // The outer list follows the number of materials, and clearing the buckets keeps their storage
  // for the next cell.
  m_buckets.resize(m_materials.size());
  for (auto& bucket : m_buckets) bucket.clear();
  m_selected.clear();
  float largest = 0.0f;
  for (const u32 packed : m_packed) {
    if (packed == 0 || !GrassPassesDensity(packed, threshold)) continue;
    // The type sits in bits 11 to 15: a packed value of 0x1800 gives type 3.
    const u32 type = (packed >> 11) & 31u;
    if (type >= m_classes.size() || m_classes[type].material >= m_materials.size()) continue;
    const GrassClassEntry& entry = m_classes[type];
    const ZMB::GrassRecord record = ZMB::Grass::UnpackInstance(packed, x, y, *m_terrain);
    m_buckets[entry.material].push_back(record);
    m_selected.push_back(record);
    if (entry.geometry) largest = std::max(largest, entry.geometry->sphere[3]);
  }
  // Leaving here or at the radius test below takes no slot, so the cell stays unbuilt and the next
  // call goes through its instances again.
  if (m_selected.empty()) return;
  // 3.3
  const GrassFrame frame = ComputeGrassFrame(m_selected);
  if (largest == 0.0f) return;
  const float radius[4] = {0.0f, 0.0f, 0.0f, largest};
  // 3.4 The batches.
  m_cellSlots.clear();
  m_cellObjects.clear();
  GrassSlot* current = nullptr;
  bool exhausted = false;
  // Turns what was added to the current slot since the given starts into one batch. A range
  // without vertices or indices makes none, as when no instance in it had geometry. It reads
  // current by reference, so it has to run before current moves to the next slot.
  const auto close = [&](u32 startVertex, u32 startIndex, const Material& material) {
    if (current->vertexCount > startVertex && current->indexCount > startIndex)
      m_cellObjects.push_back(GrassRenderObj::Create(current, startVertex, current->vertexCount, startIndex,
                                                     current->indexCount, material, frame.inverse, radius));
  };
  for (size_t m = 0; m < m_materials.size() && !exhausted; ++m) {
    const std::vector<ZMB::GrassRecord>& bucket = m_buckets[m];
    if (bucket.empty()) continue;
    const Material& material = *m_materials[m];
    // The slot is kept from one material to the next, so small batches of different materials
    // share its buffers.
    if (!current) {
      current = TakeSlot(x, y);
      // A null is stored as well: a null last element is how the code after the loop recognises
      // that the pool ran out.
      m_cellSlots.push_back(current);
      if (!current) {
        exhausted = true;
        break;
      }
    }
    // The batch starts where the previous material ended in this slot.
    u32 startVertex = current->vertexCount, startIndex = current->indexCount;
    for (const ZMB::GrassRecord& record : bucket) {
      const GrassClassEntry& entry = m_classes[record.type];
      if (current->AppendInstance(entry, record, material, frame, m_terrain)) continue;
      // The slot is full: close its batch and go on in a new slot.
      close(startVertex, startIndex, material);
      // The upload after the loop covers just the last slot, so a full one has to be sent before
      // moving on.
      current->Upload();
      GrassSlot* next = TakeSlot(x, y);
      m_cellSlots.push_back(next);
      if (!next) {
        exhausted = true;
        break;
      }
      // The new slot continues from the bounds so far, so the last slot ends up with the bounds of
      // the whole cell.
      next->CopyBounds(*current);
      current = next;
      // An instance that does not fit an empty slot is dropped.
      current->AppendInstance(entry, record, material, frame, m_terrain);
      startVertex = startIndex = 0;
    }
    if (!exhausted) close(startVertex, startIndex, material);
  }
  // 3.5
  if (!m_cellSlots.empty() && m_cellSlots.back()) m_cellSlots.back()->Upload();
  // 3.6 No slot to be had: nothing of the cell stays.
  if (m_cellSlots.empty() || !m_cellSlots.back()) {
    // AttachCellObjects has not run yet, so the slots' object lists are empty and ReleaseCell
    // deletes none of these batches. They are deleted here instead, once each.
    ReleaseCell(x, y, false);
    for (GrassRenderObj* r : m_cellObjects) delete r;
    m_cellObjects.clear();
    return;
  }
  // 3.7 The union bounds in every slot, the objects into the patch tree.
  const GrassSlot& last = *m_cellSlots.back();
  for (GrassSlot* slot : m_cellSlots)
    if (slot != &last) slot->CopyBounds(last);
  // Each slot receives the full list, so ReleaseCell can take it from whichever slot of the cell
  // it meets first.
  for (GrassSlot* slot : m_cellSlots) AttachCellObjects(*slot, m_cellObjects);
  // This follows SetBounds because the point lights are looked up in the world box set there.
  for (GrassRenderObj* r : m_cellObjects) r->UpdateForDistance(distance);
}

void GrassRenderer::AttachCellObjects(GrassSlot& slot, const std::vector<GrassRenderObj*>& objects) {
  slot.objects = objects;
  // Cell 2 has its centre at (2 * 3200 + 1600) / 100 = 80 on that axis; the height is left at 0.
  const QTK::Vector3F centre{static_cast<float>(slot.cellX * 3200 + 1600) / 100.0f,
                             static_cast<float>(slot.cellY * 3200 + 1600) / 100.0f, 0.0f};
  for (GrassRenderObj* r : objects) {
    r->SetBounds(slot.box, slot.sphere);
    if (m_patchTree) m_patchTree->UpdateObject(r, centre);
  }
}

// Copies the shared object list from the first matching slot before Reset clears it, then removes
// and deletes or parks each object once. Update and RebuildDirtyCells call this while holding the
// same lock, so the lock must allow re-entry by its thread. A cell without slots is left as it is.
void GrassRenderer::ReleaseCell(i32 x, i32 y, bool park) {
  QTK::CriticalSection::Scoped hold(ZMB::g_GrassLock);
  // 1.
  std::vector<GrassRenderObj*> objects;
  for (auto& slot : m_slots) {
    if (!slot->free && slot->cellX == x && slot->cellY == y) {
      objects = slot->objects;
      break;
    }
  }
  // 2.
  for (auto& slot : m_slots)
    if (!slot->free && slot->cellX == x && slot->cellY == y) slot->Reset();
  // 3.
  for (GrassRenderObj* r : objects) {
    if (m_patchTree) m_patchTree->RemoveObject(r);
    if (park)
      m_parked.push_back(r);
    else
      delete r;
  }
}

void GrassRenderer::Update() {
  QTK::CriticalSection::Scoped hold(ZMB::g_GrassLock);
  // 1.
  for (GrassRenderObj* r : m_parked) delete r;
  m_parked.clear();
  // 2.
  for (auto& slot : m_slots) {
    if (slot->free) continue;
    // A slot last used in frame 10 with an object drawn in frame 12 moves to 12; the value is not
    // lowered.
    for (GrassRenderObj* r : slot->objects) slot->lastUsed = std::max(slot->lastUsed, r->m_nLastDrawnFrame);
  }
  // 3.
  if (Var::GrassVertexBufferSize.Get() != g_vertexKB || Var::GrassIndexBufferSize.Get() != g_indexKB) {
    // The order matters: the render objects point into the slots, so they go before the slots are
    // destroyed, and MakeSlots needs the new sizes already stored. TakeSlot creates the buffers on
    // demand.
    OnDeviceLost();
    g_vertexKB = Var::GrassVertexBufferSize.Get();
    g_indexKB = Var::GrassIndexBufferSize.Get();
    m_slots.clear();
    MakeSlots(false);
  }
}

// Nothing is rebuilt here; the next PrepareCell for a released cell finds no slot and builds it.
// The list is read and cleared under one hold of the lock, so a change made under that lock cannot
// fall between the two.
void GrassRenderer::RebuildDirtyCells() {
  if (!m_terrain) return;
  QTK::CriticalSection::Scoped hold(ZMB::g_GrassLock);
  std::vector<ZMB::GrassCellCoord> dirty;
  ZMB::Grass::GetDirtyCells(*m_terrain, dirty);
  for (const ZMB::GrassCellCoord& c : dirty) ReleaseCell(c.x, c.y, true);
  ZMB::Grass::ClearDirtyCells(*m_terrain);
}

// Slots stay in the pool with buffersCreated cleared, which makes TakeSlot create their buffers
// again, so a device reset has nothing to restore.
void GrassRenderer::OnDeviceLost() {
  if (m_terrain)
    for (i32 y = 0; y < m_terrain->grassY; ++y)
      for (i32 x = 0; x < m_terrain->grassX; ++x) ReleaseCell(x, y, false);
  for (auto& slot : m_slots)
    if (slot->buffersCreated) slot->ReleaseBuffers();
}

}  // namespace VNX
