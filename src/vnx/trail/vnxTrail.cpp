/*
 * Samples spots of a moving parent object at fixed time steps and draws the samples as a ribbon.
 * Advance drives it: it sets a trail up while it has no slot, then poses the parent at each due
 * step and has AddSample write one row of vertices into the trail's ring. The render queue later
 * reads the ring through GetVertexData and GetIndexData, which turn head and count into one
 * contiguous index range. All trails share one module state with a vertex buffer divided into
 * slots, so ring arithmetic, index layout and slot size must agree. Init has to succeed before a
 * slot can be taken, and after Done only Reset lets it run again.
 */
#include "vnx/trail/vnxTrail.h"

#include <algorithm>
#include <cctype>

#include "qtk/sys/crStringId.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

// Offsets and types must match TrailVertex: three floats fill bytes 0 to 11 and the two 16-bit
// coordinates follow at 12.
const Gfx::VertexElement kTrailElements[] = {
    {0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
    {0, 12, Gfx::kDeclShort2, 0, Gfx::kUsageTexCoord, 0},
    Gfx::kDeclEnd,
};

const QTK::StringId& PhaseName() {
  static const QTK::StringId id("Phase");
  return id;
}
const QTK::StringId& LengthScaleName() {
  static const QTK::StringId id("LengthScale");
  return id;
}
const QTK::StringId& EndpointName() {
  static const QTK::StringId id("endpoint");
  return id;
}
const QTK::StringId& TextureName() {
  static const QTK::StringId id("texture");
  return id;
}

Trails::State g_state;

}  // namespace

namespace Trails {

State& Get() { return g_state; }

bool Init() {
  State& m = g_state;
  // A marker of 0 or more means the decision has been made, so this is cheap to call from every
  // Setup.
  if (m.marker >= 0) return m.marker > 0;
  // 1.
  m.marker = std::max(Var::MaxTrails.Get(), 0);
  // Leaves before anything is allocated; the marker stays 0 and later calls return false at the
  // first test.
  if (m.marker == 0) return false;
  // 2. Indices reach up to 8 L - 1 within a slot and are 16 bits wide.
  m.length = std::clamp(Var::MaxTrailLength.Get(), 2, kMaxLength);
  // 3.
  m.slots.assign(size_t(m.marker), 0);
  // 4.
  m.vertices.Create(u32(m.length) * u32(m.marker) * kMaxSpots, sizeof(TrailVertex), kVBStatic);
  // 5.
  if (Gfx::Device* d = RenderDevice::GetDevice()) {
    const Gfx::Result r = d->CreateVertexDeclaration(kTrailElements, &m.declaration);
    if (Gfx::Failed(r)) LogDXError(r, "Trail vertex declaration failed");
  }
  // 6.
  if (g_ShaderCache) g_ShaderCache->GetShader(m.shader, kShaderName);
  return true;
}

// With L = 4 and s = 3 there are 6 rows, joining 0-1, 1-2, 2-3, 3-0, 0-1 and 1-2. A full ring has
// L - 1 = 3 live rows and its head is at most 3, so the furthest range is rows 3 to 5, exactly the
// end of the buffer.
void FillIndices(QTK::u16* out, u32 length, u32 s) {
  const u32 rows = 2 * (length - 1);
  for (u32 i = 0; i < rows; ++i) {
    // The modulo makes the row after the last ring position join back to position 0.
    const u32 a = i % length, b = (i + 1) % length;
    for (u32 j = 0; j + 1 < s; ++j) {
      *out++ = QTK::u16(a * s + j);
      *out++ = QTK::u16(a * s + j + 1);
      *out++ = QTK::u16(b * s + j + 1);
      *out++ = QTK::u16(a * s + j);
      *out++ = QTK::u16(b * s + j + 1);
      *out++ = QTK::u16(b * s + j);
    }
  }
}

void BuildIndexBuffer(u32 s) {
  State& m = g_state;
  if (s < 2 || s > kMaxSpots || m.indices[s] || m.length < 2) return;
  // Two triangles per quad take 6 indices, times s - 1 quads, times 2 (L - 1) rows; L = 4 and s =
  // 3 give 72. It must equal what FillIndices writes.
  const u32 count = 12 * u32(m.length - 1) * (s - 1);
  auto* buffer = new IndexBuffer();
  // Stored before Create, so Done releases and deletes the object even if one of the steps below
  // returns early.
  m.indices[s] = buffer;
  if (!buffer->Create(count)) return;
  auto* p = static_cast<QTK::u16*>(buffer->Lock(0, count, 0));
  if (!p) return;
  FillIndices(p, u32(m.length), s);
  buffer->Unlock();
}

void Done() {
  State& m = g_state;
  m.shader.Release();
  m.vertices.Release();
  for (IndexBuffer*& b : m.indices) {
    if (!b) continue;
    b->Release();
    delete b;
    b = nullptr;
  }
  if (m.declaration) m.declaration->Release();
  m.declaration = nullptr;
  m.marker = 0;
}

void Reset() {
  // Done leaves the marker at 0, so -1 has to be set after it for Init to run again.
  Done();
  g_state.slots.clear();
  g_state.length = 0;
  g_state.marker = -1;
}

}  // namespace Trails

// ---------------------------------------------------------------------------
// The render object.

TrailRenderObj::TrailRenderObj() { m_pMaterial = &m_material; }

TrailRenderObj::~TrailRenderObj() {
  std::vector<u8>& slots = g_state.slots;
  // The bounds test covers a trail that outlives Reset, which empties the table.
  if (m_slot >= 0 && size_t(m_slot) < slots.size()) slots[size_t(m_slot)] = 0;
  m_slot = -1;
  // The pointer refers to the member m_material, which is destroyed before the base classes;
  // clearing it keeps their destructors from seeing a dead object.
  m_pMaterial = nullptr;
}

void TrailRenderObj::SetFlags(u32 flags) {
  // Both base classes have their own m_nFlags, so each is named explicitly and the two are kept
  // equal.
  IRenderObj::m_nFlags = flags;
  IRenderOp::m_nFlags = flags;
}

void TrailRenderObj::Submit(IRenderQueue* queue) {
  // One row of quads needs two samples, so a shorter trail has nothing to draw.
  if (queue && m_count >= 2 && Var::HideTrails.Get() == 0) queue->Add(this);
}

bool TrailRenderObj::Setup(TrailRenderObj* r, ZMB::GameObject* trail) {
  Trails::State& m = g_state;
  // 1.
  if (!r || !trail || !Trails::Init()) return false;
  // 2.
  ZMB::GameObject* parent = trail->GetParent();
  ZMB::Entity* e = parent ? parent->GetEntity() : nullptr;
  if (!e) return false;
  // 3. The attach spot's name without its trailing digits names the series.
  const i32 spot0 = trail->GetAttachSpot();
  std::string base = e->GetSpotName(spot0).c_str();
  while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
  // 4.
  u32 n = 0;
  ZMB::IClassInstance* props = trail->GetClassInstance();
  const i32 endpoint = props ? props->GetInt(EndpointName()) : ZMB::kLuaAbsentInt;
  // A usable endpoint property makes a two-spot ribbon from the attach spot to that spot; an
  // absent or out-of-range one falls through to the numbered spots.
  if (endpoint >= 0 && endpoint < e->GetSpotCount()) {
    r->m_spots[0] = spot0;
    r->m_spots[1] = endpoint;
    n = 2;
  } else {
    // 5. The numbered spot types base1, base2, ... up to 8.
    const i32 idle = ZMB::GetStateIndex("idle");
    for (u32 k = 1; k <= Trails::kMaxSpots; ++k) {
      const std::string name = base + std::to_string(k);
      const i32 type = ZMB::GetSpotTypeId(QTK::StringId(name.c_str()));
      // The series ends at its first gap: with base1, base2 and base4 defined, only two spots are
      // used.
      if (type < 0) break;
      const i32 spot = parent->GetRandomSpot(idle, type);
      if (spot < 0) break;
      r->m_spots[n++] = spot;
    }
  }
  // 6.
  if (n < 2 || r->m_spots[0] == r->m_spots[1]) return false;
  // 7. The lowest free slot.
  auto free = std::find(m.slots.begin(), m.slots.end(), u8(0));
  // The slot is claimed after the spot checks, and nothing further down returns false, so a failed
  // set-up never keeps one.
  if (free == m.slots.end()) return false;
  *free = 1;
  r->m_slot = i32(free - m.slots.begin());
  r->m_spotCount = n;
  // 8.
  const ZMB::ClassInfo* cls = trail->GetClass();
  // The class's length is held between 2 and L, so a ring of 20 cuts a request for 50 to 20;
  // without a class the trail holds 2 samples.
  r->m_length = u32(std::clamp(cls ? cls->trail_length : 0, 2, m.length));
  // 9.
  Trails::BuildIndexBuffer(n);
  // 10. Once only: a trail set up again after losing its slot keeps them.
  bool bound = false;
  for (u32 i = 0; i < r->m_nParams; ++i) bound |= r->m_params[i].name == PhaseName();
  if (!bound) {
    r->AddParam(PhaseName(), kOpParamFloat, &r->m_phase, 1);
    r->AddParam(LengthScaleName(), kOpParamFloat, &r->m_lengthScale, 1);
  }
  // 11.
  for (u32 pass = 0; pass < 2; ++pass)
    if (r->GetShader(pass) != m.shader.Get()) {
      // Bumped only when a pass really gets a different shader, so repeating the set-up leaves the
      // counter alone.
      ++g_ShaderGeneration;
      r->SetPassShader(pass, m.shader.Get());
    }
  // 12.
  const char* texture = props ? props->GetString(TextureName()) : nullptr;
  if (texture && *texture) {
    const i32 old = r->m_material.GetDiffuseTexture();
    // The new id is in the material before the old one is unloaded, so the material never refers
    // to an unloaded texture.
    r->m_material.SetDiffuseTexture(TextureManager::GetTextureId(texture));
    if (old >= 0) TextureManager::UnloadTexture(old);
  }
  // 13.
  r->m_count = 0;
  // An empty ring: positions left in the slot by an earlier trail lie outside the live range and
  // are not drawn.
  r->m_head = 0;
  r->m_lengthScale = 0.0f;
  return true;
}

void TrailRenderObj::Advance(ZMB::GameObject* trail, TrailRenderObj* r, i32 t) {
  if (!trail || !r) return;
  // 1.
  if (r->m_slot == -1 && !Setup(r, trail)) return;
  // 2.
  ZMB::GameObject* parent = trail->GetParent();
  auto* owner = parent ? dynamic_cast<IRenderObj*>(parent->GetRenderObj()) : nullptr;
  if (!owner) return;
  // 3.
  if (r->m_lastTime == 0) {
    // Zero stands for no time recorded yet. The first call only sets the starting point, so
    // sampling begins one step later and not at time 0.
    r->m_lastTime = t;
    return;
  }
  // 4.
  const i32 step = std::max(Var::TrailSamplingTime.Get(), 5);
  // 5. Every missed step is sampled.
  while (r->m_lastTime + step <= t) {
    // Advances by whole steps and carries the rest over: with step 20, last time 100 and t = 165,
    // samples fall at 120, 140 and 160, and 5 ms remain for the next call.
    r->m_lastTime += step;
    // The owner is brought to the step's own time before AddSample reads its spots and bounds;
    // otherwise catch-up samples would all show the same pose.
    owner->UpdateAnimation(u32(r->m_lastTime));
    owner->UpdateBounds();
    owner->UpdateSkeleton();
    r->AddSample(owner);
  }
}

// Live samples occupy m_count ring positions from m_head on, modulo L, and the new one goes right
// behind them. The count grows up to m_length; from then on the head moves and drops the oldest.
// With L = 5, m_length = 3 and head 4, positions 4, 0 and 1 are live; the sample goes to (3 + 4) %
// 5 = 2 and the head becomes 0.
void TrailRenderObj::AddSample(IRenderObj* owner) {
  const Trails::State& m = g_state;
  const u32 L = u32(m.length), s = m_spotCount;
  if (L < 2 || s < 2 || m_slot < 0) return;
  // 1.
  const u32 r = (m_count + m_head) % L;
  // The newest sample's place in the ring from 0 to 1: position 5 with L = 11 gives 0.5. The
  // length scale of step 6 is the inverse of the share of the ring in use, so 6 samples there give
  // 10 / 5 = 2.
  m_phase = float(r) / float(L - 1);
  // 2.-4.
  const u32 first = u32(m_slot) * Trails::kMaxSpots * L + r * s;
  // A slot reserves 8 vertices per ring position whatever the spot count, but the samples inside
  // it are packed s apart, as FillIndices expects. Slot 2 with L = 10, position 3 and s = 2 starts
  // at 160 + 6 = 166.
  if (auto* v = static_cast<TrailVertex*>(const_cast<VertexBuffer&>(m.vertices).Lock(first, s, 0))) {
    for (u32 j = 0; j < s; ++j) {
      i32 p[3] = {0, 0, 0x7FFFFFFF};
      owner->GetSpotPos(m_spots[j], p, 0xFFFFFFFFu);
      v[j].position[0] = float(p[0]) * 0.01f;
      v[j].position[1] = float(p[1]) * 0.01f;
      v[j].position[2] = float(p[2]) * 0.01f;
      v[j].uv[0] = QTK::i16(i32(m_phase * 2048.0f));
      // Spreads the spots evenly over 0 to 2048: three spots get 0, 1024 and 2048. The check for s
      // < 2 above keeps the divisor non-zero.
      v[j].uv[1] = QTK::i16(j * 2048u / (s - 1));
    }
    const_cast<VertexBuffer&>(m.vertices).Unlock();
  }
  // 5.
  if (m_count < m_length)
    ++m_count;
  else
    m_head = (m_head + 1) % L;
  // 6.
  if (m_count >= 2) m_lengthScale = float(L - 1) / float(m_count - 1);
  // 7. Twice the owner's bounds, about their centres.
  const float* sphere = owner->GetLocalSphere();
  for (int i = 0; i < 3; ++i) m_localSphere[i] = sphere[i];
  m_localSphere[3] = sphere[3] * 2.0f;
  const float* box = owner->GetLocalBox();
  for (int i = 0; i < 3; ++i) {
    const float centre = (box[i] + box[i + 3]) * 0.5f;
    // A box side from 2 to 6 has centre 4 and becomes 0 to 8. UpdateBounds does nothing for a
    // trail, so these bounds change only when a sample is added.
    m_localBox[i] = box[i] + (box[i] - centre);
    m_localBox[i + 3] = box[i + 3] + (box[i + 3] - centre);
  }
}

void TrailRenderObj::Setup(Shader* shader, u32 pass) {
  if (!shader) return;
  shader->SetWorld(QTK::Matrix4F::Identity(), &m_material, m_params, m_nParams, IRenderObj::GetFlags(), pass);
}

// Row i of the index buffer starts at ring position i, so the live rows begin at row m_head and
// number m_count - 1. With s = 3, head 2 and 4 samples, the range starts at index 24 and holds 36.
// The vertex count spans the whole ring because the live samples may wrap around its end.
void TrailRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                                  u32* primitiveType) {
  const Trails::State& m = g_state;
  const u32 s = m_spotCount;
  *primitiveType = 4;
  *vertexCount = s * u32(m.length);
  *indices = s <= Trails::kMaxSpots ? m.indices[s] : nullptr;
  *startIndex = s >= 2 ? 6 * (s - 1) * m_head : 0;
  *indexCount = s >= 2 && m_count >= 1 ? 6 * (s - 1) * (m_count - 1) : 0;
}

// Indices count from the slot's first vertex, which lets trails in different slots share an index
// buffer. Slot 2 with L = 10 starts at vertex 160.
void TrailRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = &g_state.vertices;
  *startVertex = m_slot < 0 ? 0 : u32(m_slot) * Trails::kMaxSpots * u32(g_state.length);
}

Platform::Gfx::VertexDeclaration* TrailRenderObj::GetVertexDeclaration() { return g_state.declaration; }

void TrailRenderObj::GetSortKey(u64* key) {
  const Trails::State& m = g_state;
  const u32 s = m_spotCount;
  const u32 first = m_slot < 0 ? 0 : u32(m_slot) * Trails::kMaxSpots * u32(m.length);
  // The first vertex and start index repeat the formulas of GetVertexData and GetIndexData; a
  // change to the layout has to be made in all three.
  RenderOp::MakeSortKey(this, &m.vertices, s <= Trails::kMaxSpots ? m.indices[s] : nullptr, first,
                        s >= 2 ? 6 * (s - 1) * m_head : 0);
  *key = m_sortKey;
}

}  // namespace VNX
