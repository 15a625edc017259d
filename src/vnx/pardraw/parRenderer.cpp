// The particle renderer: device resources, shaders, budget, the object and
// visible lists, the per-frame pass and the statistics line.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/shader/reShaderCache.h"

namespace VNX {

namespace {

// The constructor sets this, and the destructor clears it only while it still points at the dying
// instance, so a renderer made later is not unhooked by an older one going away.
ParRenderer* g_renderer = nullptr;

// Both kinds of operation read the same layout.
const Gfx::VertexElement kParticleElements[] = {
    {0, 0, Gfx::kDeclShort4, 0, Gfx::kUsagePosition, 0},
    {0, 8, Gfx::kDeclShort4, 0, Gfx::kUsagePosition, 1},
    {0, 16, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
    {0, 20, Gfx::kDeclShort4, 0, Gfx::kUsageTexCoord, 0},
    {0, 28, Gfx::kDeclColor, 0, Gfx::kUsageColor, 1},
    Gfx::kDeclEnd,
};

// A starting capacity for the visible list, not a limit: the vector still grows past it.
constexpr size_t kVisibleReserve = 3000;

i32 TextureIdOf(const std::string& name) { return TextureManager::GetTextureId(name.c_str()); }

}  // namespace

// The index is a set of bits: bit 0 picks FN over FC, bit 1 adds NORMALMAP, bit 2 adds
// VIEWDEPENDENTOPACITY. Index 5 is therefore FN with VIEWDEPENDENTOPACITY. The constructor loads
// m_shaders in this order, so reordering the keys changes what each shader slot holds.
const char* const ParRenderer::kShaderKeys[kShaderCount] = {
    "VNX/ParticleFC.fx",
    "VNX/ParticleFN.fx",
    "VNX/ParticleFC.fx|NORMALMAP",
    "VNX/ParticleFN.fx|NORMALMAP",
    "VNX/ParticleFC.fx|VIEWDEPENDENTOPACITY",
    "VNX/ParticleFN.fx|VIEWDEPENDENTOPACITY",
    "VNX/ParticleFC.fx|NORMALMAP|VIEWDEPENDENTOPACITY",
    "VNX/ParticleFN.fx|NORMALMAP|VIEWDEPENDENTOPACITY",
};

ParRenderer* ParRenderer::Get() { return g_renderer; }

ParRenderer::ParRenderer(Gfx::Device* device) : QTK::StatsSender(900), m_device(device) {
  if (m_device) {
    for (Gfx::VertexDeclaration*& d : m_declarations) {
      const Gfx::Result r = m_device->CreateVertexDeclaration(kParticleElements, &d);
      if (Gfx::Failed(r)) LogDXError(r, "Particle vertex declaration failed");
    }
  }
  // Resize returns at once when the setting is 0, so the budget must already hold a value here.
  // Zero then makes UpdateAllObjects drop its list instead of drawing.
  m_maxParticles = 0;
  Resize();
  if (g_ShaderCache)
    for (int i = 0; i < kShaderCount; ++i) g_ShaderCache->GetShader(m_shaders[i], kShaderKeys[i]);
  Particles::SetBatchComparator(&ParRenderer::SameRenderBatch);
  Particles::SetStepClock(&stepClock);
  g_renderer = this;
  m_visible.reserve(kVisibleReserve);
}

ParRenderer::~ParRenderer() {
  Particles::SetBatchComparator(nullptr);
  // The clock is taken back only if it is still this renderer's, since another one may have been
  // installed after it.
  if (Particles::GetStepClock() == &stepClock) Particles::SetStepClock(nullptr);
  if (g_renderer == this) g_renderer = nullptr;
  for (QTK::RCPtr<Shader>& s : m_shaders) s = nullptr;
  ReleaseBuffers();
  for (Gfx::VertexDeclaration*& d : m_declarations) {
    if (d) d->Release();
    d = nullptr;
  }
}

void ParRenderer::ReleaseBuffers() {
  // The objects' ranges go back before the stack does.
  for (ParRenderObj* o : m_objects) o->FreeBuffers();
  delete m_stack;
  m_stack = nullptr;
  // Clearing alone keeps the capacity, so the shrink asks for the memory back as well.
  m_sort.clear();
  m_sort.shrink_to_fit();
  m_indices.Release();
}

// Rebuilds everything whose size follows the budget. A setting of 0 leaves the present budget and
// buffers as they are, while a negative one is clamped to 0, releases the buffers and creates
// none.
void ParRenderer::Resize() {
  i32 wanted = Var::MaxParticles.Get();
  if (wanted == 0) return;
  // Past 16384 particles the 16-bit indices would wrap; a negative budget
  // would leave the buffers out and still let the frame write.
  if (wanted < 0 || wanted > kMaxBudget) {
    const i32 clamped = std::clamp(wanted, 0, kMaxBudget);
    QTK_LOG_ERROR(g_dcVNX, "vnx.MaxParticles %d is outside 0..%d: %d is used", wanted, kMaxBudget, clamped);
    wanted = clamped;
  }
  m_maxParticles = wanted;
  ReleaseBuffers();
  if (m_maxParticles <= 0) return;
  // Each particle is a quad of four vertices and six indices, so a budget of 1000 takes 4000
  // vertices and 6000 indices.
  m_stack = DynVBStack::Create(u32(m_maxParticles) * 4);
  m_sort.resize(size_t(m_maxParticles));
  if (m_indices.Create(u32(m_maxParticles) * 6)) FillIndices();
}

void ParRenderer::FillIndices() {
  const u32 n = u32(m_maxParticles);
  void* p = m_indices.Lock(0, n * 6, 0);
  if (!p) return;
  auto* out = static_cast<QTK::u16*>(p);
  // Two triangles per quad share the corners v and v + 2. Particle 2 gives 8, 9, 10 and 8, 10, 11.
  // The pattern never depends on the particles, so it is written once per resize.
  for (u32 i = 0; i < n; ++i) {
    const QTK::u16 v = QTK::u16(4 * i);
    const QTK::u16 list[6] = {v, QTK::u16(v + 1), QTK::u16(v + 2), v, QTK::u16(v + 2), QTK::u16(v + 3)};
    std::copy(list, list + 6, out + 6 * i);
  }
  m_indices.Unlock();
}

// Decides whether two emitters can share one draw. Anything but a pair of emitters with render
// info fails.
bool ParRenderer::SameRenderBatch(const Particles::Behavior& a, const Particles::Behavior& b) {
  if (a.GetKind() != Particles::kKindEmitter || b.GetKind() != Particles::kKindEmitter) return false;
  const Particles::EmitterRenderInfo* ra = a.GetRenderInfo();
  const Particles::EmitterRenderInfo* rb = b.GetRenderInfo();
  if (!ra || !rb) return false;
  if (ra->blendMode != rb->blendMode || ra->global != rb->global || ra->constDir != rb->constDir ||
      !(ra->constDirection == rb->constDirection) || ra->drawOrder != rb->drawOrder)
    return false;
  // Ids are compared instead of names, so two names that resolve to the same texture still match.
  if (TextureIdOf(ra->texture) != TextureIdOf(rb->texture)) return false;
  // Both must have a normal map or both lack one. After this test, checking one of them for
  // emptiness is enough to know whether the ids need comparing.
  if (ra->normalMap.empty() != rb->normalMap.empty()) return false;
  return ra->normalMap.empty() || TextureIdOf(ra->normalMap) == TextureIdOf(rb->normalMap);
}

// The returned slot is what RemoveObject expects later. It can change when another object is
// removed, and SetListIndex then reports the new one.
i32 ParRenderer::AddObject(ParRenderObj* object) {
  m_objects.push_back(object);
  return i32(m_objects.size()) - 1;
}

// The last object moves into the freed slot, so removal takes constant time but does not keep the
// order. With four objects, removing index 1 puts the object from index 3 there. An index outside
// the list is ignored.
void ParRenderer::RemoveObject(i32 index) {
  if (index < 0 || size_t(index) >= m_objects.size()) return;
  ParRenderObj* last = m_objects.back();
  m_objects[size_t(index)] = last;
  last->SetListIndex(index);
  m_objects.pop_back();
}

void ParRenderer::DropVisible(ParRenderObj* object) {
  // A destroyed object must not be written or queued later in the frame.
  m_visible.erase(std::remove_if(m_visible.begin(), m_visible.end(),
                                 [object](const auto& entry) { return entry.first == object; }),
                  m_visible.end());
}

// Growing may move the storage, so a pointer from an earlier call must not be kept across a larger
// request. A call with 0 never resizes and simply returns the current pairs.
ParRenderer::SortPair* ParRenderer::SortBuffer(size_t n) {
  // Objects written outside a budget pass may hold more than the budget.
  if (m_sort.size() < n) m_sort.resize(n);
  return m_sort.data();
}

void ParRenderer::UpdateAllObjects() {
  std::lock_guard<std::recursive_mutex> hold(GetParticlesLock());
  // Frames with a zero budget count too, and so lower the averages that GetStats prints.
  m_frames += 1;
  if (m_maxParticles == 0) {
    m_visible.clear();
    return;
  }
  m_distinct.clear();
  bool changed = false;
  for (const auto& [object, queue] : m_visible) {
    (void)queue;
    m_distinct.push_back(object);
    const QTK::i64 fill = object->GetFillTime();
    const QTK::i64 now = object->GetSystem()->GetTime();
    // Vertices stay usable from the system's time up to 5000 ahead of it. At time 10000 a fill at
    // 12000 is kept, while 9999 or 15001 forces a refill. One stale object is enough to refill all
    // visible ones, because the buffers are freed together.
    if (fill < now || fill > now + 5000) changed = true;
  }
  // An object can be listed under several queues. Sorting and removing duplicates makes its
  // particles count once and its vertices get written once.
  std::sort(m_distinct.begin(), m_distinct.end());
  m_distinct.erase(std::unique(m_distinct.begin(), m_distinct.end()), m_distinct.end());
  if (changed) {
    ParRenderObj::FreeAllBuffers();
    QTK::i64 total = 0;
    for (ParRenderObj* o : m_distinct) total += o->GetSystem()->GetParticleCount();
    // The total is never below the budget. With a budget of 2000, 500 live particles pass 2000 as
    // the whole, and 8000 pass 8000.
    total = std::max<QTK::i64>(total, m_maxParticles);
    const i32 whole = Particles::Saturate32(total);
    for (ParRenderObj* o : m_distinct) {
      o->GetSystem()->SetBudget(m_maxParticles, whole);
      o->FillVertices();
    }
  }
  for (const auto& [object, queue] : m_visible) {
    // Catches objects that hold no vertices although nothing in the list was stale.
    if (!object->IsFilled()) object->FillVertices();
    object->SubmitOps(queue);
  }
  m_visible.clear();
  m_visible.reserve(kVisibleReserve);
}

void ParRenderer::CollectFrame(const QTK::Plane4F& nearPlane, const QTK::Matrix4F& view, ZMB::SceneParams* scene,
                               i32 renderTimeMs) {
  // The view and the scene have to be in place before the update, since sorting reads the near
  // plane.
  SetBuildView(nearPlane, view);
  SetScene(scene, renderTimeMs);
  UpdateAllObjects();
}

std::string ParRenderer::GetStats(float, int) {
  const i32 live = Var::SimulateParticles.Get() != 0 ? Particles::GetLiveCount() : 0;
  const QTK::i64 systems = m_frames ? m_visibleSystems / m_frames : 0;
  const QTK::i64 particles = m_frames ? m_visibleParticles / m_frames : 0;
  // Reading resets the counters, so each line averages over the frames since the previous call.
  // The frame checks above avoid a division by zero when none has passed.
  m_visibleSystems = m_visibleParticles = m_frames = 0;
  char line[160];
  std::snprintf(line, sizeof(line), "ParSys( sim: %d, vis: %d )  Particles( sim: %d, vis: %d )\n", live,
                int(systems), -1, int(particles));
  return line;
}

namespace Particles {

void UpdateAll() {
  if (ParRenderer* r = ParRenderer::Get()) r->UpdateAllObjects();
}

}  // namespace Particles

}  // namespace VNX
