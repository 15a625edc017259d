/*
 * Keeps a quad for each billboarded object in one static vertex buffer and draws the quads block
 * by block. Init sizes the block table from the realm's terrain and leaves it empty; Update turns
 * the map's changed box into calls of RebuildBlock, which asks WriteQuad for the corners and
 * stores them in a system-memory copy and in the vertex buffer. Draw maps visible terrain patches
 * to blocks and draws each filled one once. They share g_state, where a block with a count above 0
 * owns a range of m.ranges, and Update does nothing until Init has succeeded.
 */
#include "vnx/billboard/vnxBillboardObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/crUtil.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/math/vnxView.h"
#include "vnx/object/vnxObjectUtil.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obObject.h"

namespace VNX {
namespace BillboardObjects {

namespace {

constexpr u32 kStride = sizeof(Vertex);
constexpr u32 kRequiredFlags = 0x10008;  // efVisible | efHasBillboard
constexpr i32 kPatchCells = 16;

const Gfx::VertexElement kElements[] = {
    {0, 0, Gfx::kDeclShort4, 0, Gfx::kUsagePosition, 0},
    {0, 8, Gfx::kDeclShort4, 0, Gfx::kUsageTexCoord, 0},
    {0, 16, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
    {0, 20, Gfx::kDeclShort4, 0, Gfx::kUsageTexCoord, 1},
    Gfx::kDeclEnd,
};

State g_state;

// Pins a value to the ends of the 16-bit range instead of letting it wrap: 40000 becomes 32767,
// where a plain cast would give -25536.
i16 Sat16(QTK::i64 v) { return i16(std::clamp<QTK::i64>(v, -32768, 32767)); }

ZMB::IMap* RealmMap(ZMB::Realm* realm) { return realm ? realm->GetMainMap() : nullptr; }

// The terrain's cells per side as the renderer's terrain set counts them.
void TerrainCells(const ZMB::Terrain* t, i32& x, i32& y) {
  x = t ? std::max(t->width - 1, 0) : 0;
  y = t ? std::max(t->height - 1, 0) : 0;
}

i32 MapWidth(ZMB::Realm* realm) { return realm ? realm->GetMapBox().max.x : 0; }

}  // namespace

State& Get() { return g_state; }

// Blocks are rounded up so that leftover patches get one too. With 512 cells, n = 5 and a map
// width of 51200 there are 32 patches, (32 + 4) / 5 = 7 blocks and a side of 5 * (51200 / 32) =
// 8000; the last block covers 2 patches. Without patches the side is 0, and Update stops before
// dividing by it.
Grid ComputeGrid(i32 cellsX, i32 cellsY, i32 n, i32 mapWidth) {
  Grid g;
  n = std::max(n, 1);
  g.patchesX = std::max(cellsX, 0) / kPatchCells;
  g.patchesY = std::max(cellsY, 0) / kPatchCells;
  g.blocksX = (g.patchesX + n - 1) / n;
  g.blocksY = (g.patchesY + n - 1) / n;
  g.side = g.patchesX > 0 ? n * (mapWidth / g.patchesX) : 0;
  return g;
}

i32 PatchesPerBlock() { return std::clamp(Var::TerrainPatchesPerBbPatch.Get(), 1, 10); }

void CreateDeclaration() {
  State& m = g_state;
  Gfx::Device* d = RenderDevice::GetDevice();
  if (m.declaration || !d) return;
  const Gfx::Result r = d->CreateVertexDeclaration(kElements, &m.declaration);
  if (Gfx::Failed(r)) LogDXError(r, "Billboard vertex declaration failed");
}

bool LoadBillboardMap() {
  CIndexIniter index;
  if (!index.GetIni()) return false;
  if (ZMB::IClassManager* classes = ZMB::GetClassManager()) classes->EnumClasses(index);
  return true;
}

void Init() {
  // The index is tried before the old state is released, so a failure here leaves a running setup
  // as it was.
  if (!LoadBillboardMap()) return;
  State& m = g_state;
  if (m.initialised) Done();
  CreateDeclaration();
  m.atlas = TextureManager::GetTextureId(kAtlasName);
  m.normalAtlas = TextureManager::GetTextureId(kNormalAtlasName);
  ZMB::Realm* realm = Engine::GetCurrentRealm();
  i32 cx = 0, cy = 0;
  TerrainCells(realm ? realm->GetTerrain() : nullptr, cx, cy);
  m.n = PatchesPerBlock();
  m.grid = ComputeGrid(cx, cy, m.n, MapWidth(realm));
  m.blocks.assign(size_t(m.grid.blocksX) * size_t(m.grid.blocksY), Block());
  m.drawn.assign(m.blocks.size(), false);
  m.ranges = new BWList();
  // The new range list is empty, so the buffers must be too: the list's total size stands for the
  // vertex buffer's capacity.
  m.vertices.Release();
  m.indices.Release();
  m.overflowLogged = false;
  m.initialised = true;
}

void Done() {
  State& m = g_state;
  if (m.declaration) m.declaration->Release();
  m.declaration = nullptr;
  m.shader.Release();
  m.hTex = m.hNmap = m.hDistanceModifier = m.hPatchOffset = 0;
  FreeBillboardVertexCopy();
  m.blocks.clear();
  m.drawn.clear();
  if (m.ranges) {
    // The ranges are the blocks' own; they go with the table.
    m.ranges->Clear();
    delete m.ranges;
  }
  m.ranges = nullptr;
  m.vertices.Release();
  m.indices.Release();
  for (i32* id : {&m.atlas, &m.normalAtlas}) {
    if (*id >= 0 && TextureManager::Get()) TextureManager::UnloadTexture(*id);
    *id = -1;
  }
  m.initialised = false;
}

void Update() {
  State& m = g_state;
  if (Var::ObjectBillboards.Get() == 0 || !m.initialised) return;
  ZMB::Realm* realm = Engine::GetCurrentRealm();
  ZMB::IMap* map = RealmMap(realm);
  QTK::Box box;
  if (!map || !map->TakeBillboardDirtyBox(box)) return;
  QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
  const i32 s = m.grid.side;
  if (s <= 0 || m.grid.blocksX <= 0 || m.grid.blocksY <= 0) return;
  // Clipped to the block grid: the box may reach outside the map.
  const i32 c0 = std::clamp(box.min.x / s, 0, m.grid.blocksX - 1);
  // The box's maximum is exclusive, hence the - 1: with s = 8000, a box from 7000 to 16000 covers
  // columns 0 to 15999 / 8000 = 1.
  const i32 c1 = std::clamp((box.max.x - 1) / s, 0, m.grid.blocksX - 1);
  const i32 r0 = std::clamp(box.min.y / s, 0, m.grid.blocksY - 1);
  const i32 r1 = std::clamp((box.max.y - 1) / s, 0, m.grid.blocksY - 1);
  // A box that ends at or below 0 lies outside the map, but the clamping has already turned it
  // into block 0; this keeps that block from being rebuilt for nothing.
  if (box.max.x <= 0 || box.max.y <= 0) return;
  for (i32 row = r0; row <= r1; ++row)
    for (i32 column = c0; column <= c1; ++column) RebuildBlock(realm, row, column, s);
}

// The state's bounding sphere gives the quad's centre and half size, which the object's axis,
// angle and percentage scale then turn and size. The quad is filled only when the result is true.
bool WriteQuad(ZMB::GameObject* o, i32 blockMinX, i32 blockMinY, Vertex (&quad)[4]) {
  ZMB::Entity* entity = o ? o->GetEntity() : nullptr;
  if (!entity) return false;
  const ZMB::Entity::StateRecord* record = entity->GetState(o->GetState());
  if (record && !record->m_strAnimFile.empty()) return false;
  const ZMB::ClassInfo* cls = o->GetClass();
  const i32 fade = cls ? cls->fade_distance_min : 0;
  if (fade < 0) return false;
  const i32 t = o->GetClockTime();
  QTK::Point p = o->GetVisualPos(t);
  // An object standing on the terrain gets the ground height under it.
  if (p.z == ZMB::GameObject::kNoGroundZ) {
    const ZMB::Realm* realm = o->GetRealm();
    const ZMB::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    p.z = terrain && terrain->IsAllocated() ? terrain->GetGroundHeight(p) : 0;
  }
  const QTK::Point axis = o->GetVisualAxis(t);
  // The angle counts sixtieths of a degree, and the integer division drops the fraction: 5400 and
  // 5459 both give 90 degrees.
  const float a = float(o->GetVisualAngle(t) / 60) * 3.14159265f / 180.0f;
  const i32 scale = o->GetWorldScale();
  QTK::Point c;
  i32 r = 0;
  entity->GetBSphere(o->GetState(), c, r);
  const float sa = std::sin(a), ca = std::cos(a);
  auto rotate = [&](const QTK::Point& v) { return QTK::RotateAroundAxis(axis, v, sa, ca); };
  const i32 rs = i32(QTK::i64(scale) * r / 100);
  QTK::Point off = rotate(c);
  off.x = i32(QTK::i64(off.x) * scale / 100);
  off.y = i32(QTK::i64(off.y) * scale / 100);
  off.z = i32(QTK::i64(off.z) * scale / 100);
  const i16 px = Sat16(QTK::i64(p.x) - blockMinX + off.x);
  const i16 py = Sat16(QTK::i64(p.y) - blockMinY + off.y);
  const i16 pz = Sat16(QTK::i64(p.z) + off.z);
  // 5792 is the largest distance whose square over 1024 fits 16 bits: it gives 32761, whereas 5793
  // would give 32772. A distance of 3200 is stored as 10000.
  const i32 f = std::min(fade, 5792);
  const i16 d = Sat16(QTK::i64(f) * f / 1024);
  const QTK::Point bottom = rotate(QTK::Point(0, 0, -rs));
  // The top stops at 31/32 of the radius to match v + 8 below: 8 of the cell's 512 units are 1/64
  // of its height, which is 1/32 of the radius. Change both together, or the picture is stretched.
  const QTK::Point top = rotate(QTK::Point(0, 0, 31 * rs / 32));
  const i32 slot = std::max(entity->GetBillboard(), 0);
  // A slot spans 2048 units across and 512 down. Slot 6 gives u = 2 * 2048 = 4096 and v = 1 * 512
  // = 512, the place where the generator's CellOrigin puts view 0 of that slot.
  const i32 u = (slot % 4) * 2048, v = (slot / 4) * 512;
  // 0.3927 radians is 22.5 degrees, half the step between two views. An angle of 0 is stored as
  // 7568 and 3134.
  const i16 fc = i16(std::trunc(std::cos(a + 0.3927f) * 8192.0f));
  const i16 fs = i16(std::trunc(std::sin(a + 0.3927f) * 8192.0f));
  const u32 mod = o->GetColorModifier();
  // The channels are percentages, and 100 becomes 128. Their order is reversed: the low byte goes
  // to bits 16 to 23, the third byte to bits 0 to 7.
  const u32 color = 0xFF000000u | (((mod & 0xFF) * 128 / 100) << 16) | ((((mod >> 8) & 0xFF) * 128 / 100) << 8) |
                    (((mod >> 16) & 0xFF) * 128 / 100);
  // The corner order must match the index pattern in RebuildBlock, triangles 0, 1, 2 and 1, 3, 2.
  // For the same u the sideways offset changes sign between bottom and top, just as the vertical
  // offsets point opposite ways.
  const struct {
    i32 u, v;
    const QTK::Point* offset;
    i32 side;
  } corners[4] = {{u, v + 512, &bottom, rs}, {u + 256, v + 512, &bottom, -rs}, {u, v + 8, &top, -rs},
                  {u + 256, v + 8, &top, rs}};
  for (int k = 0; k < 4; ++k) {
    Vertex& out = quad[k];
    out.position[0] = px;
    out.position[1] = py;
    out.position[2] = pz;
    out.position[3] = d;
    out.texcoord[0] = Sat16(corners[k].u);
    out.texcoord[1] = Sat16(corners[k].v);
    out.texcoord[2] = fc;
    out.texcoord[3] = fs;
    out.color = color;
    out.offset[0] = Sat16(corners[k].offset->x);
    out.offset[1] = Sat16(corners[k].offset->y);
    out.offset[2] = Sat16(corners[k].offset->z);
    out.offset[3] = Sat16(corners[k].side);
  }
  return true;
}

// Replaces the block's quads as a whole. The old range goes back before a new one is requested, so
// its space can be used again, and count stays 0 until quads are written, so an early return after
// that leaves a block that Draw skips.
void RebuildBlock(ZMB::Realm* realm, i32 row, i32 column, i32 s) {
  State& m = g_state;
  if (!m.initialised || row < 0 || column < 0 || row >= m.grid.blocksY || column >= m.grid.blocksX) return;
  Block& block = m.blocks[size_t(row) * size_t(m.grid.blocksX) + size_t(column)];
  // 1.
  ZMB::ObjectVector objects;
  const i32 minX = column * s, minY = row * s;
  if (ZMB::IMap* map = RealmMap(realm))
    map->CollectBox(QTK::Box(QTK::Point(minX, minY), QTK::Point(minX + s, minY + s)), objects, kRequiredFlags,
                    0xFFFFFFFFu);
  u32 n = u32(objects.size());
  if (n > kMaxBlockQuads) {
    if (!m.overflowLogged)
      QTK_LOG_ERROR(g_dcVNX, "Billboard block %d,%d holds %u objects: only %u are drawn as billboards", column, row, n,
                    kMaxBlockQuads);
    m.overflowLogged = true;
    // At the cap the block has 4 * 16384 = 65536 vertices, and the last number, 65535, is the
    // highest a 16-bit index can hold.
    n = kMaxBlockQuads;
  }
  // 2.
  if (block.count > 0) m.ranges->Release(u32(block.first));
  block.count = 0;
  // 3.
  if (n == 0) return;
  // 4.
  u32 first = 0;
  if (!m.ranges->Allocate(first, 4 * n)) {
    const u32 oldTotal = m.ranges->GetTotalSize();
    m.ranges->AddRange(std::max(4 * n, kGrowVertices));
    if (!m.ranges->Allocate(first, 4 * n)) return;
    const u32 total = m.ranges->GetTotalSize();
    auto* copy = new QTK::u8[size_t(total) * kStride]();
    // A new vertex buffer starts without the other blocks' vertices, so they are carried over in
    // system memory and uploaded from there; their offsets stay the same.
    if (g_BillboardVertexCopy) std::memcpy(copy, g_BillboardVertexCopy, size_t(oldTotal) * kStride);
    m.vertices.Release();
    m.vertices.Create(total, kStride, kVBStatic);
    if (oldTotal > 0)
      if (void* p = m.vertices.Lock(0, oldTotal, 0)) {
        std::memcpy(p, copy, size_t(oldTotal) * kStride);
        m.vertices.Unlock();
      }
    FreeBillboardVertexCopy();
    g_BillboardVertexCopy = copy;
  }
  block.first = i32(first);
  // 5.
  if (m.indices.m_count < 6 * n) {
    // One index buffer serves all blocks, because its pattern starts at vertex 0. It is made anew
    // when a block needs more indices than it holds; quad 2 gets 8, 9, 10, 9, 11, 10.
    m.indices.Release();
    if (m.indices.Create(6 * n))
      if (auto* p = static_cast<QTK::u16*>(m.indices.Lock(0, 6 * n, 0))) {
        for (u32 q = 0; q < n; ++q) {
          const QTK::u16 b = QTK::u16(4 * q);
          const QTK::u16 idx[6] = {b, QTK::u16(b + 1), QTK::u16(b + 2), QTK::u16(b + 1), QTK::u16(b + 3),
                                   QTK::u16(b + 2)};
          std::memcpy(p + 6 * q, idx, sizeof idx);
        }
        m.indices.Unlock();
      }
  }
  // 6.
  auto* out = reinterpret_cast<Vertex*>(g_BillboardVertexCopy) + first;
  u32 written = 0;
  for (u32 i = 0; i < n; ++i) {
    Vertex quad[4];
    if (!WriteQuad(objects[i], minX, minY, quad)) continue;
    std::memcpy(out + 4 * written, quad, sizeof quad);
    ++written;
  }
  // 7.
  block.count = i32(written);
  if (written == 0) {
    // With a count of 0 the next rebuild would not release this range, so it has to go back here.
    m.ranges->Release(first);
    return;
  }
  if (void* p = m.vertices.Lock(first, 4 * written, 0)) {
    std::memcpy(p, out, size_t(written) * 4 * kStride);
    m.vertices.Unlock();
  }
}

void Draw(FrameView& view) {
  State& m = g_state;
  // 1.
  if (Var::ObjectBillboards.Get() == 0 || !m.indices.m_buffer || !view.rv) return;
  Gfx::Device* d = RenderDevice::GetDevice();
  if (!d) return;
  // 2.
  if (!m.shader && g_ShaderCache) {
    g_ShaderCache->GetShader(m.shader, kShaderName);
    if (m.shader) {
      m.hTex = m.shader->FindParameter(QTK::StringId("Tex"), 0);
      m.hNmap = m.shader->FindParameter(QTK::StringId("Nmap"), 0);
      m.hDistanceModifier = m.shader->FindParameter(QTK::StringId("DistanceModifier"), 0);
      m.hPatchOffset = m.shader->FindParameter(QTK::StringId("PatchOffset"), 0);
    }
  }
  Shader* shader = m.shader.Get();
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  if (!fx) return;
  // 3.
  const float blockSize = m.grid.patchesX > 0 ? float(MapWidth(Engine::GetCurrentRealm())) * float(m.n) /
                                                    float(m.grid.patchesX)
                                              : 0.0f;
  // 4. The pass first: beginning it applies the effect's states.
  shader->BeginShader();
  shader->BeginPass(0);
  Gfx::Result r = d->SetIndices(m.indices.m_buffer);
  if (Gfx::Failed(r)) LogDXError(r, "IndexBuffer activation failed");
  d->SetVertexDeclaration(m.declaration);
  fx->SetTexture(m.hTex, TextureManager::GetD3DTexture(m.atlas));
  fx->SetTexture(m.hNmap, TextureManager::GetD3DTexture(m.normalAtlas));
  shader->SetGlobalParams();
  shader->SetWorld(QTK::Matrix4F::Identity(), nullptr, nullptr, 0, 0, 0);
  // 5. The view's distance factor, as the culling applies it.
  View scaled;
  scaled.frame = view.rv->view.frame;
  scaled.SetDistanceModifier(Var::FadeDistanceModifier.Get() * 0.01f);
  // The vertices hold the squared distance over 1024, so the factor is squared and multiplied by
  // 1024: at a factor of 1, a stored 10000 stands for 10240000, the square of 3200.
  const float g = scaled.distanceModifier;
  fx->SetFloat(m.hDistanceModifier, g * g * 1024.0f);
  // 6.
  std::fill(m.drawn.begin(), m.drawn.end(), false);
  for (const VisiblePatch& patch : view.patches) {
    if (!(patch.flags & 1u)) continue;
    const i32 side = std::max(patch.side, 1);
    for (i32 y = patch.y; y < patch.y + side; ++y)
      for (i32 x = patch.x; x < patch.x + side; ++x) {
        const i32 column = x / m.n, row = y / m.n;
        // Integer division rounds toward 0, so x = -1 would land in column 0; hence the test of x
        // and y themselves.
        if (x < 0 || y < 0 || column >= m.grid.blocksX || row >= m.grid.blocksY) continue;
        const size_t index = size_t(row) * size_t(m.grid.blocksX) + size_t(column);
        if (m.drawn[index]) continue;
        m.drawn[index] = true;
        const Block& block = m.blocks[index];
        if (block.count <= 0) continue;
        // Starting the stream at the block's first vertex lets the shared indices count from 0.
        r = d->SetStreamSource(0, m.vertices.m_buffer, u32(block.first) * kStride, kStride);
        if (Gfx::Failed(r)) LogDXError(r, "VertexBuffer activation failed");
        // WriteQuad subtracted the block's minimum corner from the positions, so it is supplied
        // here for each block and committed, since the pass is already open.
        const float offset[4] = {float(column) * blockSize, float(row) * blockSize, 0.0f, 0.0f};
        fx->SetVector(m.hPatchOffset, offset);
        shader->CommitChanges();
        if (RenderDevice* device = g_Device.deviceObject)
          device->DrawIndexedPrimitive(4, 0, 4 * u32(block.count), 2 * u32(block.count));
      }
  }
  // 7.
  shader->EndPass();
  shader->EndShader();
}

}  // namespace BillboardObjects
}  // namespace VNX
