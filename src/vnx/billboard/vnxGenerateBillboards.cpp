/*
 * Draws each class that qualifies for a billboard from eight sides into one atlas picture, then
 * does the same for the normal map. GenerateBillboards runs two CBillboardGenerator objects in
 * turn: the constructor takes over the device's target and the shared render parameters, the class
 * manager visits the object with the classes, and the destructor saves the results and puts the
 * parameters back. OnClass picks the mesh and AddSlot draws it. Both passes hand out slots by the
 * same tests, so the index written by the first fits both atlases as long as the classes come in
 * the same order.
 */
#include "vnx/billboard/vnxGenerateBillboards.h"

#include <atomic>
#include <cmath>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "vnx/material/reMaterialPersist.h"
#include "vnx/object/vnxObjectUtil.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reMeshBase.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/render/reRenderTags.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

// Atomic, so that GenerateBillboards can read and clear it in one step; a request made during a
// run stays set for the next call.
std::atomic<bool> g_request{false};

void SetEffectFloat(Shader* shader, const char* name, float value) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  if (!fx) return;
  if (const FxHandle h = shader->FindParameter(QTK::StringId(name), 0)) fx->SetFloat(h, value);
}

}  // namespace

void RequestBillboardGeneration() { g_request = true; }
bool IsBillboardGenerationRequested() { return g_request; }

// With 4 slots to a row, view 3 of slot 6 lies at x = (2 * 8 + 3) * 64 = 1216 and y = 1 * 64 = 64.
// WriteQuad derives its atlas coordinates from the same layout, so the two must change together.
void CBillboardGenerator::CellOrigin(int slot, int view, int& x, int& y) {
  x = ((slot % kSlotsPerRow) * kViews + view) * kCellWidth;
  y = (slot / kSlotsPerRow) * kCellHeight;
}

// Made for row vectors, as the translation in the last row shows. Depth runs from 0 at y = -1 to 1
// at y = 1, so a sphere of radius 1 around the origin fits exactly.
QTK::Matrix4F CBillboardGenerator::Projection() {
  QTK::Matrix4F m;
  const float rows[4][4] = {{-1, 0, 0, 0}, {0, 0, 0.5f, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
  return m;
}

// Moves the sphere's centre to the origin, turns by view * 45 degrees about the vertical axis and
// scales the radius to 1, which is what Projection expects. The last row is the centre after the
// same turn and scale, negated; a change to the rotation above must be repeated there, or the
// object drifts out of its cell.
QTK::Matrix4F CBillboardGenerator::ViewMatrix(int view, float s, float cx, float cy, float cz) {
  const float a = float(view) * 0.7854f;
  const float ca = std::cos(a), sa = std::sin(a);
  QTK::Matrix4F m;
  const float rows[4][4] = {{ca * s, sa * s, 0, 0},
                            {-sa * s, ca * s, 0, 0},
                            {0, 0, s, 0},
                            {-s * (cx * ca - cy * sa), -s * (cx * sa + cy * ca), -s * cz, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
  return m;
}

CBillboardGenerator::CBillboardGenerator(const char* imageFile, const char* indexFile, bool normalMapPass)
    : m_imageFile(imageFile ? imageFile : ""), m_indexFile(indexFile ? indexFile : ""), m_normalMapPass(normalMapPass) {
  // 1.
  if (g_ShaderCache) g_ShaderCache->GetShader(m_shader, kShaderName);
  // 2. Every texture at full resolution.
  TextureManager::EnableDTM(false);
  RenderDevice* device = g_Device.deviceObject;
  if (device) device->SetAnisotropy(2);
  // 3.
  if (!m_indexFile.empty()) m_index = QTK::CreateIni();
  // 4.
  m_queue = RenderQueue::Create(this);
  m_queue->SetPass(0);
  // 5.
  RenderTargetDesc desc;
  desc.width = desc.depthWidth = kAtlasWidth;
  desc.height = desc.depthHeight = kAtlasHeight;
  desc.colorKind = 0;
  desc.depthKind = 1;
  desc.colorFormat = Gfx::kFmtA8R8G8B8;
  desc.depthFormat = Gfx::kFmtD16;
  desc.name = "billboards";
  Gfx::Device* d = RenderDevice::GetDevice();
  if (d) {
    m_target = RenderDevice::CreateRenderTarget(desc);
    RenderDevice::SetRenderTarget(m_target);
    // The atlas is cleared once, before the first class, because the cells do not overlap. The
    // clear colour has alpha 0, so pixels that no mesh covers stay transparent.
    d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, kClearColor, 1.0f, 0);
    // 6.
    d->GetViewport(&m_savedViewport);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
  }
  m_cellViewport.width = kCellWidth;
  m_cellViewport.height = kCellHeight;
  m_cellViewport.minZ = 0.0f;
  m_cellViewport.maxZ = 1.0f;
  // 7. The engine's main block, looking along the views from the side; its
  // values come back when the generator goes.
  m_params = g_Engine && g_Engine->params ? g_Engine->params : Shader::GetRenderParams();
  m_savedBlock = Shader::GetRenderParams();
  if (m_params) {
    m_savedParams = new RenderParams();
    // Copy writes from the object it is called on into its argument: here into the saved block, in
    // the destructor the other way round.
    m_params->Copy(*m_savedParams);
    m_params->SetMatrix(RenderParams::kProjection, Projection());
    m_params->SetVector(RenderParams::kSunDirWorld, {0, 0, -1, 1});
    m_params->SetVector(RenderParams::kSunColor, {1, 1, 1, 1});
    m_params->SetVector(RenderParams::kSkyColor, {0.5f, 0.5f, 0.5f, 1});
    Shader::SetRenderParams(m_params);
  }
  // 8.
  if (device && d) device->BeginScene();
}

// The order matters: the scene ends before the target is switched, the picture is saved before the
// target is destroyed, the folder is made before the index is written, and the old parameter
// values are copied back before their copy is deleted. Exceptions from the file system are caught
// because they must not leave a destructor.
CBillboardGenerator::~CBillboardGenerator() {
  RenderDevice* device = g_Device.deviceObject;
  Gfx::Device* d = RenderDevice::GetDevice();
  // 1.
  if (device && d) {
    device->EndScene();
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
  }
  // 2.
  if (m_target > 0) {
    RenderDevice::MarkRenderTargetResolved(m_target);
    RenderDevice::SetRenderTarget(0);
    if (d) d->SetViewport(&m_savedViewport);
  }
  // 3.
  try {
    if (!QTK::FS::Exists("AppData/textures")) QTK::FS::CreatePath("AppData/textures");
  } catch (const std::exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Billboards: no folder AppData/textures: %s", e.what());
  }
  // 4.
  if (m_target > 0 && !m_imageFile.empty()) RenderDevice::SaveRenderTarget(m_target, m_imageFile.c_str());
  // 5.
  if (m_index && !m_indexFile.empty() && !m_index->SaveFile(m_indexFile.c_str()))
    QTK_LOG_ERROR(QTK::g_dcDebug, "Billboards: the index %s could not be written", m_indexFile.c_str());
  // 6.
  if (m_target > 0) RenderDevice::DestroyRenderTarget(m_target);
  m_target = -1;
  delete m_queue;
  m_queue = nullptr;
  if (m_params && m_savedParams) m_savedParams->Copy(*m_params);
  delete m_savedParams;
  m_savedParams = nullptr;
  Shader::SetRenderParams(m_savedBlock);
  TextureManager::EnableDTM(true);
  m_index.Release();
  m_shader.Release();
}

// Creates a temporary object to learn the class's entity and state, and destroys it on each way
// out after that. A class that fails a test takes no slot and gets no index entry. The picture
// shows the first mesh record with its first material.
void CBillboardGenerator::OnClass(const QTK::StringId& className) {
  const char* name = className.c_str();
  // 1. Checked first: every class after the last slot hears of it.
  if (m_nextSlot >= kMaxSlots) {
    QTK_LOG(QTK::g_dcDebug, "Class %s not billboarded: no more room left in the billboard atlas", name);
    return;
  }
  // 2.
  const ZMB::ClassInfo* info = ZMB::GetClassInfo(className);
  if (!info || !info->use_billboards) return;
  // 3.
  ZMB::GameObject* object = ZMB::GameObject::Create(className);
  if (!object) return;
  ZMB::Entity* entity = object->GetEntity();
  if (!entity) {
    object->Destroy(1);
    return;
  }
  // 4.
  const QTK::i32 state = object->GetState();
  const ZMB::Entity::StateRecord* record = entity->GetState(state, true);
  if (record && !record->m_strAnimFile.empty()) {
    QTK_LOG(QTK::g_dcDebug, "Class %s has animation; not appropriate for billboarding", name);
    object->Destroy(1);
    return;
  }
  // 5. A radius of 0 would scale without bound: such a class is skipped.
  QTK::Point centre;
  QTK::i32 radius = 0;
  entity->GetBSphere(state, centre, radius);
  if (radius <= 0) {
    object->Destroy(1);
    return;
  }
  // 6.
  StateRenderData* data = GetStateRenderData(entity, state);
  StateMeshRecord* mesh = data ? data->GetRecord(0) : nullptr;
  if (!mesh || !mesh->mesh) {
    QTK_LOG(QTK::g_dcDebug, "Class %s is missing render data in it's default state.", name);
    object->Destroy(1);
    return;
  }
  // 7.
  int slot = -1;
  if (IRenderObj* render = mesh->mesh->CreateRenderObj()) {
    render->SetMesh(mesh->mesh);
    slot = AddSlot(render, mesh->materials.empty() ? nullptr : mesh->materials[0].material.Get(), centre, radius);
    delete render;
  } else {
    // Without a render object the slot is still used up and indexed; its cells keep the clear
    // colour.
    slot = m_nextSlot++;
  }
  object->Destroy(1);
  // 11.
  if (m_index) m_index->SetInt(kSection, name, slot);
}

int CBillboardGenerator::AddSlot(IRenderObj* render, Material* material, const QTK::Point& centre, QTK::i32 radius) {
  if (m_nextSlot >= kMaxSlots) return -1;
  const int slot = m_nextSlot++;
  if (!render || radius <= 0) return slot;
  // Renderer units are hundredths of world units, hence the factors 100 and 0.01. A radius of 250
  // gives s = 0.4, which brings the sphere's 2.5 renderer units to 1.
  const float s = 100.0f / float(radius);
  const float cx = float(centre.x) * 0.01f, cy = float(centre.y) * 0.01f, cz = float(centre.z) * 0.01f;
  // 7.
  static const QTK::StringId kColorModifier("ColorModifier"), kOpacity("Opacity");
  static const QTK::Vector4F white{1, 1, 1, 1};
  static const float opaque = 1.0f;
  // White and opaque are neutral values; an object's own colour modifier is put into its quad
  // later, by WriteQuad.
  render->AddToOpsList(kColorModifier, kOpParamVector, &white, 1);
  render->AddToOpsList(kOpacity, kOpParamFloat, &opaque, 1);
  if (material) {
    QTK::RCPtr<Material> held(material);
    render->SetMaterial(held);
  }
  SetRenderOpsShader(render, m_shader.Get());
  render->Submit(m_queue);
  render->m_world = QTK::Matrix4F::Identity();
  // 8.
  SetEffectFloat(m_shader.Get(), "TangentSpace", material && material->textures[kSlotNormal] != -1 ? 1.0f : 0.0f);
  SetEffectFloat(m_shader.Get(), "Granny", render->GetTypeId() == kTagGrannyRenderObj ? 1.0f : 0.0f);
  SetEffectFloat(m_shader.Get(), "GenerateNMap", m_normalMapPass ? 1.0f : 0.0f);
  // 9. The bounding sphere fills the cell, turned by 45 degrees more in each view.
  RenderDevice* device = g_Device.deviceObject;
  // The mesh is submitted once and drawn eight times; just the viewport and the view matrix change
  // between the draws. The queue is cleared after the loop, or the next class would be drawn over
  // this one's mesh.
  for (int view = 0; view < kViews; ++view) {
    int x = 0, y = 0;
    CellOrigin(slot, view, x, y);
    m_cellViewport.x = QTK::u32(x);
    m_cellViewport.y = QTK::u32(y);
    if (device) device->SetViewport(m_cellViewport);
    if (m_params) m_params->SetMatrix(RenderParams::kView, ViewMatrix(view, s, cx, cy, cz));
    m_queue->DrawOpaque(false);
  }
  // 10.
  m_queue->Clear();
  return slot;
}

void GenerateBillboards() {
  if (!g_request.exchange(false)) return;
  QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
  ZMB::IClassManager* classes = ZMB::GetClassManager();
  if (!classes) return;
  {
    // The inner scope makes the destructor save the atlas and restore the shared render state
    // before the second generator takes them over.
    CBillboardGenerator colour("textures/billboards.tga", "AppData/textures/billboards.ini", false);
    classes->EnumClasses(colour);
  }
  {
    CBillboardGenerator normals("textures/billboards_nmap.tga", "", true);
    classes->EnumClasses(normals);
  }
}

}  // namespace VNX
