/*
 * Turns rotated rectangles on the terrain into strip meshes and draws them all from one shared
 * vertex buffer and one shared index buffer. A build scans the height grid in three horizontal
 * bands, joins neighbouring rows into a strip, and then either claims buffer ranges at once or
 * leaves a rebuild flag set. The draw queries repack first when a flag is set, and only then
 * report where a decal starts. Packing and device loss walk a process-wide list of decals, which
 * shares one lock with the ranges and flags. Each decal keeps its mesh in memory, so the buffers
 * can be refilled without scanning the terrain again.
 */
#include "vnx/decal/dcTerrainDecal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crBWList.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

// The largest mesh the 16-bit indices and positions and the 13-bit fixed-point
// texture coordinates can hold.
constexpr u32 kMaxDecalVertices = 65536;
// Positions are stored as cells x 200 in a signed 16-bit field: 163 x 200 = 32600 still fits,
// while 164 x 200 = 32800 would wrap.
constexpr i32 kMaxOriginCells = 163;
// The largest coordinate whose value x 8192 still fits a signed 16-bit field, just under 4.
constexpr float kMaxTexCoord = 32767.0f / 8192.0f;
// Spare elements added on top of what a packing needs, so that meshes built later can take a range
// without forcing another packing.
constexpr u32 kVertexSlack = 512;
constexpr u32 kIndexSlack = 1024;

}  // namespace

// The process-wide decal state, under its own lock.
struct DecalState {
  std::recursive_mutex lock;
  TerrainDecalRenderObj* head = nullptr;
  VertexBuffer vertices;
  IndexBuffer indices;
  BWList vertexRanges;
  BWList indexRanges;
  // Both flags start set, so PlaceMesh claims nothing before the first draw on the device thread
  // has created and packed the buffers.
  bool vertexRebuild = true;
  bool indexRebuild = true;
  Platform::Gfx::VertexDeclaration* declaration = nullptr;
  i32 clipTexture = -1;
  bool clipLooked = false;
  bool limitLogged = false;

  static DecalState& Get() {
    static DecalState* s = new DecalState();  // outlives every decal
    return *s;
  }

  // Packs the list into one buffer kind: sizes the buffer, refills the range
  // list and writes every decal's array back to back.
  template <class Buffer, class Count, class Start, class Data, class Create, class Lock>
  void Pack(BWList& ranges, Buffer& buffer, u32 total, u32 slack, i32 minimum, u32 elementBytes, Count count,
            Start start, Data data, Create create, Lock lockRange, const char* unlockFailed);
};

namespace {

// Writes the array into the buffer range through a lock of the bytes.
template <class Buffer>
void WriteRange(Buffer& buffer, u32 first, u32 count, u32 elementBytes, const void* data, const char* lockFailed,
                const char* unlockFailed) {
  if (!buffer.m_buffer || count == 0) return;
  void* p = nullptr;
  // Lock takes bytes, counted from where this buffer begins inside the device buffer: for 16-byte
  // vertices, element 100 lies 1600 bytes after m_start.
  const Platform::Gfx::Result r = buffer.m_buffer->Lock(buffer.m_start + first * elementBytes, count * elementBytes,
                                                        &p, 0);
  if (Platform::Gfx::Failed(r) || !p) {
    LogDXError(r, "%s", lockFailed);
    return;
  }
  std::memcpy(p, data, size_t(count) * elementBytes);
  const Platform::Gfx::Result u = buffer.m_buffer->Unlock();
  if (Platform::Gfx::Failed(u)) LogDXError(u, "%s", unlockFailed);
}

}  // namespace

// Works on vertices and indices alike, the accessors choosing which count, start and array of a
// decal are meant. The caller holds the decal lock, and total must be the sum of count over the
// whole list, because it sizes both the buffer and the locked span.
template <class Buffer, class Count, class Start, class Data, class Create, class Lock>
void DecalState::Pack(BWList& ranges, Buffer& buffer, u32 total, u32 slack, i32 minimum, u32 elementBytes, Count count,
                      Start start, Data data, Create create, Lock lockRange, const char* unlockFailed) {
  // All starts are reset before the range list is cleared. A decal that gets no range below
  // therefore stays at -1, which the draw queries read as not placed.
  for (TerrainDecalRenderObj* d = head; d; d = d->m_next) start(d) = -1;
  // The current size takes part in the maximum, so a packing never shrinks the buffer. With 3000
  // vertices and a slack of 512 the need is 3512: a list of 4096 keeps its buffer, a list of 3200
  // has it created anew.
  u32 size = std::max(total + slack, ranges.GetTotalSize());
  if (minimum > 0) size = std::max(size, u32(minimum));
  if (ranges.GetTotalSize() < size || !buffer.m_buffer) create(size);
  ranges.Clear();
  if (!buffer.m_buffer) return;  // no buffer: no range, nothing drawn
  ranges.AddRange(size);
  void* base = nullptr;
  if (total > 0) base = lockRange(total);
  for (TerrainDecalRenderObj* d = head; d; d = d->m_next) {
    const u32 n = count(d);
    if (n == 0) continue;
    u32 first = kNoStart;
    // Decals without a mesh were skipped above; one whose allocation fails keeps its start of -1
    // and is not drawn.
    if (!ranges.Allocate(first, n)) continue;
    start(d) = i32(first);
    if (base) std::memcpy(static_cast<QTK::u8*>(base) + size_t(first) * elementBytes, data(d), size_t(n) * elementBytes);
  }
  if (base) {
    const Platform::Gfx::Result u = buffer.m_buffer->Unlock();
    if (Platform::Gfx::Failed(u)) LogDXError(u, "%s", unlockFailed);
  }
}

// ---------------------------------------------------------------------------
// Construction and destruction.

TerrainDecalRenderObj::TerrainDecalRenderObj() {
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Once per device: a device made anew (tests make several) starts with an
  // empty callback list.
  auto& callbacks = Detail::DeviceLostCallbacks();
  if (std::find(callbacks.begin(), callbacks.end(), &TerrainDecalRenderObj::OnDeviceLost) == callbacks.end())
    RenderDevice::AddDeviceLostCallback(&TerrainDecalRenderObj::OnDeviceLost);
  // The new head keeps a null m_prev, and the destructor relies on that to tell the head from a
  // decal further down the list.
  m_next = s.head;
  if (s.head) s.head->m_prev = this;
  s.head = this;
}

TerrainDecalRenderObj::~TerrainDecalRenderObj() {
  DecalState& s = DecalState::Get();
  {
    // Unlinking and giving back the ranges happen under one hold of the lock, so a packing on
    // another thread sees the decal either complete or not at all.
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (m_prev) m_prev->m_next = m_next;
    else if (s.head == this) s.head = m_next;
    if (m_next) m_next->m_prev = m_prev;
    m_prev = m_next = nullptr;
    DropMesh();
  }
  m_material.Release();
  // The operation's pointer was taken from m_material, so it is cleared together with the
  // reference that kept the material alive.
  IRenderOp::m_pMaterial = nullptr;
}

// A start of -1 means that no range is held, so calling this twice is harmless. Whatever empties a
// range list must also set the starts to -1, or a range the list no longer knows would be released
// here.
void TerrainDecalRenderObj::ReleaseRanges() {
  DecalState& s = DecalState::Get();
  if (m_vertexStart != -1) s.vertexRanges.Release(u32(m_vertexStart));
  if (m_indexStart != -1) s.indexRanges.Release(u32(m_indexStart));
  m_vertexStart = m_indexStart = -1;
}

// The counts go to zero with the arrays, because packing sums and copies by the counts and not by
// the array sizes.
void TerrainDecalRenderObj::DropMesh() {
  ReleaseRanges();
  m_vertices.clear();
  m_vertices.shrink_to_fit();
  m_indices.clear();
  m_indices.shrink_to_fit();
  m_vertexCount = m_indexCount = 0;
}

// ---------------------------------------------------------------------------
// The render object's answers.

bool TerrainDecalRenderObj::GetGameBox(i32 (&min)[3], i32 (&max)[3]) {
  // The 0.1 lifts products that land just under a whole number: 0.29f x 100 is about 28.9999992
  // and would truncate to 28, but with 0.1 added it gives 29.
  for (int i = 0; i < 3; ++i) {
    min[i] = QTK::SaturatingTrunc(double(m_localBox[i]) * 100.0 + 0.1);
    max[i] = QTK::SaturatingTrunc(double(m_localBox[3 + i]) * 100.0 + 0.1);
  }
  return true;
}

void TerrainDecalRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  QTK::RCPtr<Material> keep = material;  // the new reference before the old one goes
  // The decal effect takes the material's defines (its textures), as a mesh
  // prepares the materials it draws with.
  if (keep) keep->BuildShaderKey(keep->GetShaderName());
  m_material = keep;
  IRenderOp::SetMaterial(m_material.Get());
}

void TerrainDecalRenderObj::Submit(IRenderQueue* queue) {
  if (!queue || Var::HideDecals.Get() != 0 || !m_material) return;
  {
    // The mesh may be rebuilt on another thread, so it is looked at under the lock, which is let
    // go before the queue is called. A buffer range is not required here, since the draw queries
    // place the mesh later.
    DecalState& s = DecalState::Get();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (m_vertices.empty() || m_indexCount == 0) return;
  }
  queue->Add(this);
}

// With a decal key of 0x00050012 the result is 0x3141592500050012. The high word is the same for
// all decals, so the low word alone orders them among themselves.
void TerrainDecalRenderObj::GetSortKey(u64* key) { *key = (u64(kSortKeyTag) << 32) | m_decalKey; }

void TerrainDecalRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                                         u32* primitiveType) {
  // Packing can move a decal, so it has to come before the start is read. GetVertexData does the
  // same, which lets the two be called in either order: the second call normally finds the flags
  // clear.
  RepackBuffers();
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (m_vertexStart == -1 || m_indexStart == -1 || m_indexCount < 3 || !s.vertices.m_buffer || !s.indices.m_buffer) {
    // Nothing placed: a list of no triangle.
    *vertexCount = 0;
    *indices = nullptr;
    *startIndex = 0;
    *indexCount = 0;
    *primitiveType = 4;
    return;
  }
  *vertexCount = m_vertexCount;
  *indices = &s.indices;
  *startIndex = u32(m_indexStart);
  *indexCount = m_indexCount;
  *primitiveType = 5;
}

void TerrainDecalRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  RepackBuffers();
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  const bool placed = m_vertexStart != -1 && s.vertices.m_buffer;
  *vertices = placed ? &s.vertices : nullptr;
  *startVertex = placed ? u32(m_vertexStart) : 0;
}

Platform::Gfx::VertexDeclaration* TerrainDecalRenderObj::GetVertexDeclaration() {
  namespace Gfx = Platform::Gfx;
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.declaration) {
    // The offsets and types must follow DecalVertex: position at 0, texture coordinate at 4, then
    // the two colour words at 8 and 12.
    static const Gfx::VertexElement kElements[] = {
        {0, 0, Gfx::kDeclShort2, 0, Gfx::kUsagePosition, 0},
        {0, 4, Gfx::kDeclShort2, 0, Gfx::kUsageTexCoord, 0},
        {0, 8, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
        {0, 12, Gfx::kDeclColor, 0, Gfx::kUsageColor, 1},
        Gfx::kDeclEnd,
    };
    // A failed creation is tried again on the next call.
    if (Gfx::Device* d = RenderDevice::GetDevice()) {
      Gfx::VertexDeclaration* created = nullptr;
      if (!Gfx::Failed(d->CreateVertexDeclaration(kElements, &created))) s.declaration = created;
    }
  }
  return s.declaration;
}

// ---------------------------------------------------------------------------
// The mesh.

namespace {

struct Vec2 {
  float x, y;
};

}  // namespace

// The old mesh and bounds are cleared first, so every early return leaves a decal that draws
// nothing. The decal lock is held throughout, as DropMesh and PlaceMesh require.
void TerrainDecalRenderObj::BuildMesh(i32 width, i32 height, const QTK::Point& position, i32 angle, i32 scale) {
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  DropMesh();
  std::fill(m_localSphere, m_localSphere + 4, 0.0f);
  std::fill(m_localBox, m_localBox + 6, 0.0f);
  ZMB::Realm* realm = ZMB::g_pGameSession ? ZMB::g_pGameSession->GetCurrentRealm() : nullptr;
  ZMB::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  // A state without size (or a scale of nothing) has no rectangle to cover.
  if (!terrain || !terrain->IsAllocated() || width <= 0 || height <= 0 || scale <= 0) return;

  // 1 to 5: the enlarged rectangle, its corners ordered by y and its
  // cross-sections at the two middle corners.
  const float cx = float(position.x) * 0.005f, cy = float(position.y) * 0.005f;
  // Lengths are in grid cells of 200 world units. A width of 400 at 100 percent gives 400 x 100 x
  // 0.000025 = 1 cell, half of the 2 cells it spans.
  const float hw = float(width) * float(scale) * 0.000025f, hh = float(height) * float(scale) * 0.000025f;
  const float a = float(angle) * 0.01745329f, c = std::cos(a), sn = std::sin(a);
  const float hw2 = hw + kMargin, hh2 = hh + kMargin;
  // A and B are the half diagonals, the rotated corners (hw2, hh2) and (hw2, -hh2). Flipping them
  // to a y of 0 or more lets C - A, C - B, C + A and C + B give all four corners with their order
  // in y known.
  Vec2 A{c * hw2 - sn * hh2, sn * hw2 + c * hh2};
  Vec2 B{c * hw2 + sn * hh2, sn * hw2 - c * hh2};
  if (A.y < 0) A = {-A.x, -A.y};
  if (B.y < 0) B = {-B.x, -B.y};
  const Vec2 C{cx, cy};
  auto add = [](Vec2 p, Vec2 q) { return Vec2{p.x + q.x, p.y + q.y}; };
  auto sub = [](Vec2 p, Vec2 q) { return Vec2{p.x - q.x, p.y - q.y}; };
  Vec2 P0, M1, M2, P3;
  // The half diagonal reaching further in y gives the first and last corner, the other one the two
  // middle corners, so that P0.y <= M1.y <= M2.y <= P3.y.
  if (A.y > B.y) {
    P0 = sub(C, A), M1 = sub(C, B), M2 = add(C, B), P3 = add(C, A);
  } else {
    P0 = sub(C, B), M1 = sub(C, A), M2 = add(C, A), P3 = add(C, B);
  }
  // S1 is where the side from P0 to M2 crosses the row of M1, and S2 where the side from P3 to M1
  // crosses the row of M2. The divisors cannot be zero, since the margin keeps both half sides
  // positive. At 0 degrees M1 lies on the row of P0, so S1 equals P0 and the outer bands have no
  // height.
  const Vec2 S1{P0.x + (M2.x - P0.x) * (M1.y - P0.y) / (M2.y - P0.y), M1.y};
  const Vec2 S2{P3.x + (M1.x - P3.x) * (M2.y - P3.y) / (M1.y - P3.y), M2.y};
  Vec2 L1, R1, L2, R2;
  if (M2.x > M1.x) {
    L1 = M1, R1 = S1, L2 = S2, R2 = M2;
  } else {
    L1 = S1, R1 = M1, L2 = M2, R2 = S2;
  }

  // 6 and 7: the row tables and the origin.
  const i32 n = std::max(QTK::SaturatingTrunc(2.0 * (double(hw2) + double(hh2) + 1.0)), 1);
  thread_local std::vector<i32> firstColumns, counts;
  // Whatever the angle, the rectangle spans at most 2 x (hw2 + hh2) rows, and n adds room for
  // rounding. Half sides of 1 cell grow to 2.4142 with the margin and give n = 11.
  firstColumns.assign(size_t(n) + 2, 0);
  counts.assign(size_t(n) + 2, 0);
  // The origin comes from the corner with the smallest y, which need not be the leftmost one.
  // Column offsets can therefore be negative, and the limits below compare absolute values.
  m_originColumn = QTK::SaturatingTrunc(P0.x);
  m_originRow = QTK::SaturatingTrunc(P0.y);

  // 8: texture coordinates from the half sides without the margin.
  auto tex = [&](Vec2 p, float& u, float& v) {
    // The offset is turned back into the decal's own frame and divided by the half side without
    // margin, so the true rectangle covers 0 to 1 and margin vertices fall outside. At 0 degrees
    // with hw = 1, dx = -1 gives u = 0 and dx = 2.4142 gives about 1.707.
    const float dx = p.x - cx, dy = p.y - cy;
    u = (dx * c + dy * sn) / hw * 0.5f + 0.5f;
    v = (dy * c - dx * sn) / hh * 0.5f + 0.5f;
  };
  auto edge = [&](Vec2 bottom, Vec2 top) {
    DecalEdge e;
    e.column0 = bottom.x;
    e.column1 = top.x;
    tex(bottom, e.u0, e.v0);
    tex(top, e.u1, e.v1);
    return e;
  };

  // 9 and 10: the three bands.
  thread_local DecalMeshBuild ctx;
  // The context survives from the last build on this thread to reuse its memory, so each field has
  // to be set anew before the scan.
  ctx.heights = terrain->visible;
  ctx.columns = terrain->width;
  ctx.rows = terrain->height;
  ctx.vertices.clear();
  ctx.minHeight = 0xFFFF;
  ctx.maxHeight = 0;
  ctx.cosA = c;
  ctx.sinA = sn;
  ctx.originColumn = m_originColumn;
  ctx.originRow = m_originRow;
  i32 rows = 0, vertexCount = 0;
  const i32 lastRow = terrain->height - 1, lastColumn = terrain->width - 1;
  // Each band: bottom and top corner, then its left and right edges from
  // bottom to top (the middle band runs between the two cross-sections).
  struct Band {
    Vec2 bottom, top, leftBottom, leftTop, rightBottom, rightTop;
  };
  const Band bands[3] = {{P0, M1, P0, L1, P0, R1}, {M1, M2, L1, L2, R1, R2}, {M2, P3, L2, P3, R2, P3}};
  for (const Band& b : bands) {
    // Each scan advances rows, and the next band writes its table entries from there, which keeps
    // the rows consecutive. A row on a shared boundary is scanned once: bands 3.0 to 5.0 and 5.0
    // to 7.5 yield rows 4, 5 and rows 6, 7.
    if (rows >= n) break;
    DecalMeshBuild::ScanTrapezoid(ctx, lastRow, rows, lastColumn, vertexCount, firstColumns.data() + rows,
                                  counts.data() + rows, b.bottom.y, b.top.y, edge(b.leftBottom, b.leftTop),
                                  edge(b.rightBottom, b.rightTop));
  }
  // The first row the bands cover (the rows follow one another from there).
  const i32 firstRow = std::max(QTK::SaturatingTrunc(P0.y) + 1, 0);

  // The format's limits: nothing that would wrap is built.
  bool fits = u32(vertexCount) <= kMaxDecalVertices && rows <= n;
  // Only the first and last point of each row are tested. Column offset and texture coordinate
  // change linearly along a row, so their extremes lie at its ends.
  for (i32 r = 0; fits && r < rows; ++r) {
    if (counts[size_t(r)] == 0) continue;
    const i32 row = firstRow + r, f = firstColumns[size_t(r)], l = f + counts[size_t(r)] - 1;
    if (std::abs(row - m_originRow) > kMaxOriginCells || std::abs(f - m_originColumn) > kMaxOriginCells ||
        std::abs(l - m_originColumn) > kMaxOriginCells) {
      fits = false;
      break;
    }
    for (i32 col : {f, l}) {
      float u, v;
      tex(Vec2{float(col), float(row)}, u, v);
      // Written as a negated comparison so that a NaN coordinate also counts as not fitting.
      if (!(std::fabs(u) <= kMaxTexCoord && std::fabs(v) <= kMaxTexCoord)) fits = false;
    }
  }
  if (!fits) {
    // The flag is never cleared, so the message appears once per run however many decals exceed
    // the limits.
    if (!s.limitLogged) {
      s.limitLogged = true;
      QTK_LOG(QTK::g_dcDebug,
              "Terrain decal of %d x %d at (%d, %d) does not fit the decal vertex format; it is not drawn", width,
              height, position.x, position.y);
    }
    ctx.vertices.clear();
    return;
  }
  if (vertexCount == 0) return;  // off the map

  // 11: the vertex array.
  m_vertices = ctx.vertices;
  m_vertexCount = u32(m_vertices.size());

  // 13 and 14: the strips, joined by repeated indices.
  m_indexCount = BuildStrips(firstColumns.data(), counts.data(), rows, m_indices);

  // 12 and 15: the ranges.
  PlaceMesh();

  // 16: the bounds in the object's own frame, before its scale.
  const float hwR = float(width) * 0.005f, hhR = float(height) * 0.005f;
  // Heights in the bounds are measured from the ground under the decal's centre and divided by the
  // scale, which the object applies again later. At 200 percent a top 1.0 above the ground becomes
  // (1.0 + 0.1) x 0.5 = 0.55.
  const float g = float(terrain->GetGroundHeight(QTK::Point(position.x, position.y))) * 0.01f;
  const float lo = float(ctx.minHeight) * 0.01f, hi = float(ctx.maxHeight) * 0.01f;
  const float k = 100.0f / float(scale);
  const float box[6] = {-hwR, -hhR, (lo - g - 0.1f) * k, hwR, hhR, (hi - g + 0.1f) * k};
  std::copy(box, box + 6, m_localBox);
  // Half the height span before scaling, the third leg of the radius beside the two half sides.
  const float dz = (hi - lo) * 50.0f / float(scale);
  m_localSphere[0] = 0.0f;
  m_localSphere[1] = 0.0f;
  m_localSphere[2] = ((lo + hi) * 0.5f - g) * k;
  m_localSphere[3] = std::sqrt(hwR * hwR + hhR * hhR + dz * dz);
  // 17.
  ctx.vertices.clear();
}

// Indices alternate between the next row and the current one, from the first shared column on. Two
// rows of three points in the same columns give 3, 0, 4, 1, 5, 2 and a closing 2: seven written,
// six returned. The vertices must be stored row by row in column order, as the scan emits them.
u32 TerrainDecalRenderObj::BuildStrips(const i32* firstColumns, const i32* counts, i32 rows, std::vector<u16>& out) {
  out.clear();
  auto overlap = [&](i32 r) {
    // The number of columns both rows have: 5 points from column 4 and 5 points from column 6
    // share columns 6 to 8, so 3. An empty row gives 0 or less and so never forms a strip.
    return std::min(firstColumns[r] + counts[r], firstColumns[r + 1] + counts[r + 1]) -
           std::max(firstColumns[r], firstColumns[r + 1]);
  };
  // A strip of m columns counts 2m indices and two repeated ones. The first strip has no leading
  // repeat and the closing one is not drawn, hence the start at -2. As 2m + 2 is even, every strip
  // begins at an even position and its triangles keep the same winding.
  i32 total = -2;
  for (i32 r = 0; r + 1 < rows; ++r)
    if (const i32 m = overlap(r); m > 1) total += 2 * m + 2;
  // No strip at all: nothing to index.
  if (total <= 0) return 0;
  out.reserve(size_t(total) + 1);
  i32 base = 0;
  for (i32 r = 0; r + 1 < rows; ++r) {
    const i32 m = overlap(r);
    if (m > 1) {
      const i32 k0 = std::max(firstColumns[r], firstColumns[r + 1]);
      const i32 upper = base + counts[r] + k0 - firstColumns[r + 1], lower = base + k0 - firstColumns[r];
      if (!out.empty()) out.push_back(u16(upper));
      for (i32 k = 0; k < m; ++k) {
        out.push_back(u16(upper + k));
        out.push_back(u16(lower + k));
      }
      out.push_back(u16(lower + m - 1));
    }
    // The base is the index of the row's first vertex, so it moves on even when the pair of rows
    // formed no strip.
    base += counts[r];
  }
  return u32(total);
}

void TerrainDecalRenderObj::PlaceMesh() {
  DecalState& s = DecalState::Get();
  // Off the device thread no buffer is written: the next draw packs.
  if (!RenderDevice::IsDeviceThread()) {
    if (m_vertexCount) s.vertexRebuild = true;
    if (m_indexCount) s.indexRebuild = true;
    return;
  }
  // With the flag already set no range is claimed, because the coming packing places every decal
  // anyway. Vertices and indices are handled separately: one may be placed now while the other
  // waits.
  if (m_vertexCount && !s.vertexRebuild) {
    u32 first = kNoStart;
    if (s.vertices.m_buffer && s.vertexRanges.Allocate(first, m_vertexCount)) {
      m_vertexStart = i32(first);
      WriteRange(s.vertices, first, m_vertexCount, sizeof(DecalVertex), m_vertices.data(), "VertexBuffer lock failed",
                 "VertexBuffer unlock failed");
    } else {
      s.vertexRebuild = true;
    }
  }
  if (m_indexCount && !s.indexRebuild) {
    u32 first = kNoStart;
    if (s.indices.m_buffer && s.indexRanges.Allocate(first, m_indexCount)) {
      m_indexStart = i32(first);
      WriteRange(s.indices, first, m_indexCount, 2, m_indices.data(), "IndexBuffer lock failed",
                 "IndexBuffer unlock failed");
    } else {
      s.indexRebuild = true;
    }
  }
}

// ---------------------------------------------------------------------------
// Packing and device loss.

void TerrainDecalRenderObj::RepackBuffers() {
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Tested first, so a draw with nothing to repack costs only the lock and two comparisons. When
  // the thread or device test below fails, the flags stay set for a later draw.
  if (!s.vertexRebuild && !s.indexRebuild) return;
  // The buffers are written on the device thread only.
  if (!RenderDevice::IsDeviceThread() || !RenderDevice::GetDevice()) return;
  u32 V = 0, I = 0;
  for (TerrainDecalRenderObj* d = s.head; d; d = d->m_next) {
    V += d->m_vertexCount;
    I += d->m_indexCount;
  }
  if (s.vertexRebuild) {
    s.Pack(
        s.vertexRanges, s.vertices, V, kVertexSlack, Var::DecalsNumVertices.Get(), sizeof(DecalVertex),
        [](TerrainDecalRenderObj* d) { return d->m_vertexCount; },
        [](TerrainDecalRenderObj* d) -> i32& { return d->m_vertexStart; },
        [](TerrainDecalRenderObj* d) -> const void* { return d->m_vertices.data(); },
        [&](u32 size) {
          s.vertices.Release();
          s.vertices.Create(size, sizeof(DecalVertex), kVBStatic);
        },
        [&](u32 count) -> void* {
          void* p = nullptr;
          const Platform::Gfx::Result r = s.vertices.m_buffer->Lock(s.vertices.m_start, count * 16, &p, 0);
          if (Platform::Gfx::Failed(r) || !p) {
            LogDXError(r, "VertexBuffer lock failed");
            return nullptr;
          }
          return p;
        },
        "VertexBuffer unlock failed");
    // Placed or not, the flag is cleared: a buffer that could not be made
    // leaves every decal without range, so none draws.
    s.vertexRebuild = false;
  }
  if (s.indexRebuild) {
    s.Pack(
        s.indexRanges, s.indices, I, kIndexSlack, Var::DecalsNumIndices.Get(), 2,
        [](TerrainDecalRenderObj* d) { return d->m_indexCount; },
        [](TerrainDecalRenderObj* d) -> i32& { return d->m_indexStart; },
        [](TerrainDecalRenderObj* d) -> const void* { return d->m_indices.data(); },
        [&](u32 size) {
          s.indices.Release();
          s.indices.Create(size);
        },
        [&](u32 count) -> void* {
          void* p = nullptr;
          const Platform::Gfx::Result r = s.indices.m_buffer->Lock(s.indices.m_start, count * 2, &p, 0);
          if (Platform::Gfx::Failed(r) || !p) {
            LogDXError(r, "IndexBuffer lock failed");
            return nullptr;
          }
          return p;
        },
        "IndexBuffer unlock failed");
    s.indexRebuild = false;
  }
}

void TerrainDecalRenderObj::OnDeviceLost() {
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (s.vertices.m_manager) s.vertices.Free();
  else s.vertices.Release();
  s.indices.Release();
  s.vertexRanges.Clear();
  s.indexRanges.Clear();
  s.vertexRebuild = s.indexRebuild = true;
  // The range lists were emptied above, so a start kept here would later be released into a list
  // that no longer holds it.
  for (TerrainDecalRenderObj* d = s.head; d; d = d->m_next) d->m_vertexStart = d->m_indexStart = -1;
}

// ---------------------------------------------------------------------------
// Drawing.

void TerrainDecalRenderObj::BindParameters(Shader* shader, u32 pass) {
  if (!shader) return;
  // A vertex steps 200 per cell, which the scaling turns into 2 units, the same step the
  // translation uses for the origin. With origin column 10, a vertex x of 400 lands at 4 + 20 =
  // 24, which is column 12.
  const QTK::Matrix4F world =
      QTK::MatrixScaling(0.01f, 0.01f, 0.01f) *
      QTK::MatrixTranslation(float(m_originColumn) * 2.0f, float(m_originRow) * 2.0f, 0.0f);
  DecalState& s = DecalState::Get();
  i32 clip;
  {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // A separate flag, not the id, records the lookup, so it runs once whatever id it returned.
    if (!s.clipLooked) {
      s.clipTexture = TextureManager::GetTextureId("Common/UI/System/clip.dds");
      s.clipLooked = true;
    }
    clip = s.clipTexture;
  }
  if (Platform::Fx::Effect* fx = shader->GetEffect()) {
    if (const FxHandle h = fx->GetParameterByName(0, "ClipTexture")) fx->SetTexture(h, TextureManager::GetD3DTexture(clip));
  }
  shader->SetWorld(world, m_pMaterial, m_params, m_nParams, GetFlags(), pass);
}

// ---------------------------------------------------------------------------
// Free functions.

u32 MakeDecalSortKey(i32 classSortKey, const void* object) {
  const u32 address = u32(reinterpret_cast<std::uintptr_t>(object));
  // Folding the upper address half into the lower spreads objects whose low bits agree. Class key
  // 5 and address 0x12345678 give 0x5678 + 0x1234 = 0x68AC and the key 0x000568AC. Two objects can
  // still share a key, so it serves for ordering and not as an identity.
  return (u32(classSortKey) << 16) | ((address + (address >> 16)) & 0xFFFFu);
}

void InvalidateDecalsOnTerrainChange() {
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  ZMB::Realm* realm = ZMB::g_pGameSession ? ZMB::g_pGameSession->GetCurrentRealm() : nullptr;
  ZMB::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  ZMB::IMap* map = realm ? realm->GetMainMap() : nullptr;
  if (!terrain || !map) return;
  QTK::Box box = terrain->GetChangedHeightsBox();
  if (box.IsEmpty()) return;
  // 1000 world units are five grid cells. The box is a local copy, so growing it leaves the
  // terrain's own record unchanged.
  box.min.x -= 1000;
  box.min.y -= 1000;
  box.max.x += 1000;
  box.max.y += 1000;
  TerrainDecalEnum visitor;
  map->EnumBox(box, visitor);
}

DecalBufferInfo GetDecalBufferInfo() {
  // A snapshot that triggers no packing: before the first draw it shows both rebuild flags set and
  // no buffers.
  DecalState& s = DecalState::Get();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  DecalBufferInfo info;
  info.vertexCapacity = s.vertexRanges.GetTotalSize();
  info.indexCapacity = s.indexRanges.GetTotalSize();
  info.vertexFree = s.vertexRanges.GetFreeSize();
  info.indexFree = s.indexRanges.GetFreeSize();
  info.vertexRebuild = s.vertexRebuild;
  info.indexRebuild = s.indexRebuild;
  info.vertexBuffer = s.vertices.m_buffer != nullptr;
  info.indexBuffer = s.indices.m_buffer != nullptr;
  for (TerrainDecalRenderObj* d = s.head; d; d = d->m_next) ++info.decals;
  return info;
}

// The lock is not held for the caller, so a later packing or device loss can replace the device
// buffer behind the returned reference.
VertexBuffer& GetDecalVertexBuffer() { return DecalState::Get().vertices; }
IndexBuffer& GetDecalIndexBuffer() { return DecalState::Get().indices; }

int TerrainDecalEnum::Visit(ZMB::GameObject* object) {
  if (!object || !object->GetRenderObj()) return 1;
  const ZMB::Entity* entity = object->GetEntity();
  const ZMB::Entity::StateRecord* record = entity ? entity->GetState(object->GetState(), false) : nullptr;
  // The record of the object's current state decides, not the type of the render object. An object
  // without an entity or a state record is passed over.
  if (record && record->m_bTerrainDecal) object->SetRenderObj(nullptr);
  return 1;
}

}  // namespace VNX
