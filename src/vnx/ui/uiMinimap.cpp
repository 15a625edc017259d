/*
 * Gathers markers for the changed part of the realm, redraws that part of an off-screen layer,
 * then lays terrain, layer and camera footprint over one screen rectangle. The steps share a
 * single state object. CollectObjects widens its dirty box and rebuilds the marker list;
 * UpdateObjectLayer draws both and empties them, so several collections may precede one redraw.
 * SetScreenRect has to come before the two screen draws, which return at once while that rectangle
 * is empty. The layer stores larger y further down, and the screen quad turns it by half a turn;
 * the footprint's projection has that turn built in.
 */
#include "vnx/ui/uiMinimap.h"

#include <algorithm>
#include <cmath>

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obObject.h"

namespace VNX {

// The parameter binder of the minimap's terrain shader: six handles looked up
// by name at the effect's top level.
class MiShaderData : public IShaderData {
 public:
  enum Index { kSkyCol, kSunCol, kSunDir, kNormalMap, kTerrain, kObjects, kCount };
  void Bind(Shader* shader) override {
    // The order must follow Index, because Bind pairs a handle with its name by position alone.
    static const char* const kNames[kCount] = {"sky_col", "sun_col", "sun_dir", "NormalMap", "Terrain", "Objects"};
    Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
    // A null shader, or one without an effect, leaves the handles at 0, which the drawing code
    // takes as "do not set".
    for (int i = 0; i < kCount; ++i) handles[i] = fx ? fx->GetParameterByName(0, kNames[i]) : 0;
  }
  // DrawTerrainLayer creates this object with new and keeps no pointer to delete it by, so the
  // shader has to own it.
  bool OwnedByShader() override { return true; }
  FxHandle handles[kCount] = {};
};

namespace Minimap {

namespace Gfx = Platform::Gfx;
using QTK::Box;
using QTK::Point;
using QTK::Vector3F;

namespace {

// Null until installed. GetView and CollectObjects test these pointers before calling through
// them.
ViewSource g_viewSource = nullptr;
PrefabSource g_prefabSource = nullptr;

// Null while no session or no realm is active, so callers test the result before use.
ZMB::Realm* CurrentRealm() { return ZMB::g_pGameSession ? ZMB::g_pGameSession->GetCurrentRealm() : nullptr; }

Box EmptyBox() { return Box(Point(0, 0), Point(0, 0)); }

// The minimap viewport over the screen rect; the previous one is kept in `saved`.
void SetMinimapViewport(Gfx::Device* d, Gfx::Viewport& saved) {
  const Detail::State& s = Detail::GetState();
  d->GetViewport(&saved);
  Gfx::Viewport v;
  // The clamps come before the casts: a negative value cast to u32 would become a huge number. A
  // box whose max lies left of its min gives width 0.
  v.x = u32(std::max(s.screen.min.x, 0));
  v.y = u32(std::max(s.screen.min.y, 0));
  v.width = u32(std::max(s.screen.max.x - s.screen.min.x, 0));
  v.height = u32(std::max(s.screen.max.y - s.screen.min.y, 0));
  v.minZ = 0.0f;
  v.maxZ = 1.0f;
  d->SetViewport(&v);
}

// The screen quad: u = 1 at the left edge and v = 1 at the top, so the layers
// show turned by half a turn (larger world x to the left, larger y to the top).
// The device maps pixel centres itself: no half-pixel shift.
void ScreenQuad(Vertex (&q)[4]) {
  // Strip order is top left, top right, bottom left, bottom right. The positions are already clip
  // coordinates, which is why both callers set the world-view-projection matrix to identity first.
  q[0] = {-1, 1, 0, 0, 1, 1};
  q[1] = {1, 1, 0, 0, 0, 1};
  q[2] = {-1, -1, 0, 0, 1, 0};
  q[3] = {1, -1, 0, 0, 0, 0};
}

bool GetView(ViewInputs& in) { return g_viewSource && g_viewSource(in); }

Gfx::BaseTexture* MarkerTexture() {
  const Detail::State& s = Detail::GetState();
  return s.markerTexture >= 0 ? TextureManager::GetD3DTexture(s.markerTexture) : nullptr;
}

}  // namespace

namespace Detail {
State& GetState() {
  // Built on the first call, so code running during static initialisation gets a constructed
  // object too.
  static State s;
  return s;
}
}  // namespace Detail

void SetViewSource(ViewSource source) { g_viewSource = source; }
void SetPrefabSource(PrefabSource source) { g_prefabSource = source; }

void Init() {
  Detail::State& s = Detail::GetState();
  s.size = kSize;
  RenderTargetDesc desc;
  desc.Init();
  desc.width = desc.height = u32(kSize);
  desc.colorKind = 0;
  desc.depthKind = 0;
  desc.colorFormat = Gfx::kFmtA4R4G4B4;
  desc.name = "minimap";
  s.objectsTarget = RenderDevice::CreateRenderTarget(desc);
  s.markerTexture = TextureManager::GetTextureId("Common/UI/System/minimapbuilding.dds");
  // The offsets mirror Vertex: three floats fill bytes 0 to 11, the colour 12 to 15 and two floats
  // 16 to 23. A change to the struct has to be made here as well.
  static const Gfx::VertexElement kElements[] = {
      {0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
      {0, 12, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
      {0, 16, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 0},
      Gfx::kDeclEnd,
  };
  if (Gfx::Device* d = RenderDevice::GetDevice()) {
    // A second Init would otherwise lose the reference to the earlier declaration.
    if (s.declaration) s.declaration->Release();
    s.declaration = nullptr;
    d->CreateVertexDeclaration(kElements, &s.declaration);
  }
  s.dirty = EmptyBox();
  s.screen = EmptyBox();
  // With -1 the stamp differs from the device's reset count, so the first TakeDirtyRegion that
  // finds a map and a device asks for the whole map.
  s.resetStamp = -1;
  s.markers.clear();
  s.scratch.clear();
  s.prefab = false;
}

void Done() {
  Detail::State& s = Detail::GetState();
  // The handle goes back to -1 after the destruction, so a second Done does not destroy it again,
  // and UpdateObjectLayer returns early.
  if (s.objectsTarget >= 0) RenderDevice::DestroyRenderTarget(s.objectsTarget);
  s.objectsTarget = -1;
  if (s.declaration) s.declaration->Release();
  s.declaration = nullptr;
  s.markers.clear();
  s.markers.shrink_to_fit();
  s.scratch.clear();
  s.scratch.shrink_to_fit();
  s.resetStamp = -1;
}

// ---------------------------------------------------------------------------
// The changed region and the markers.

bool TakeDirtyRegion(Box& region) {
  // Max lies below min here, so a caller that gets false for want of a map or device does not see
  // a usable region.
  region = Box(Point(0, 0), Point(-1, -1));
  ZMB::Realm* realm = CurrentRealm();
  ZMB::IMap* map = realm ? realm->GetMainMap() : nullptr;
  if (!map || !RenderDevice::GetDevice()) return false;
  Detail::State& s = Detail::GetState();
  const i32 count = i32(RenderDevice::GetResetCount());
  // An unchanged count means the layer still holds its pixels, so the map's own pending changes
  // are enough.
  if (count == s.resetStamp) return map->TakeMinimapDirtyBox(region);
  // The first frame with a realm, or the layer lost its pixels: all of it.
  Box discard;
  // Pending boxes lie within the full redraw that follows. Left in the map, they would be reported
  // on later frames and drawn a second time.
  while (map->TakeMinimapDirtyBox(discard)) {
  }
  const Box whole = realm->GetMapBox();
  // The region starts at the origin and not at whole.min, in line with GetDirtyPixelRect, which
  // maps world 0 to pixel 0.
  region = Box(Point(0, 0), Point(whole.max.x, whole.max.y));
  // Stored on this path alone: a frame that had no map or device leaves the old stamp, and the
  // full redraw is still due later.
  s.resetStamp = count;
  return true;
}

void CollectObjects(const Box& region) {
  ZMB::Realm* realm = CurrentRealm();
  if (region.IsEmpty() || !realm) return;
  Detail::State& s = Detail::GetState();
  const Box mapBox = realm->GetMapBox();
  Box grown = region;
  grown.Grow(2000, 2000, 2000);
  Box::Intersect(grown, mapBox, grown);
  // Earlier regions not yet drawn stay in the box, since UpdateObjectLayer may skip a frame.
  s.dirty.Union(grown);
  Box query = s.dirty;
  // Markers centred outside the dirty box can reach into it and have to be drawn again after the
  // clear, or they would be cut at its edge. An object 1000 units left of the box with a marker
  // size of 2400 has a half size of 1200 and covers 200 units inside.
  query.Grow(1500, 1500, 1500);
  Box::Intersect(query, mapBox, query);
  {
    // Callers are asked to hold this lock already, so it is taken a second time by the same thread
    // and has to be re-entrant.
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    s.scratch.clear();
    if (ZMB::IMap* map = realm->GetMainMap()) map->CollectBox(query, s.scratch, ZMB::efVisibleOnMinimap, 0xFFFFFFFFu);
    // Replacing the old list loses nothing: the query comes from the accumulated dirty box, not
    // from this call's region alone.
    s.markers.clear();
    for (ZMB::GameObject* o : s.scratch) {
      const ZMB::ClassInfo* cls = o->GetClass();
      const Point& p = o->GetPos();
      Marker m;
      m.x = p.x, m.y = p.y, m.z = p.z;
      // An object without a class gets size 0 and colour 0, a quad with no area.
      m.halfSize = u32(cls ? cls->minimap_size / 2 : 0);
      m.colour = cls ? u32(cls->minimap_color) : 0u;
      s.markers.push_back(m);
    }
    // The raw object pointers must not be used once the lock is gone. The markers hold copies of
    // what the drawing needs.
    s.scratch.clear();
  }
  // When the source answers false, the corners may be left over from an earlier call; the flag
  // keeps them from being drawn.
  s.prefab = g_prefabSource && g_prefabSource(s.prefabCorners);
}

Gfx::Rect GetDirtyPixelRect(const Box& mapBox) {
  const Detail::State& s = Detail::GetState();
  const i32 S = s.size, W = mapBox.max.x, H = mapBox.max.y;
  Gfx::Rect r;
  // Without an extent the divisions below would divide by zero.
  if (W <= 0 || H <= 0) return r;
  // Signed 32-bit products, as the map's extent keeps them in range.
  r.left = (s.dirty.min.x * S) / W;
  r.top = (s.dirty.min.y * S) / H;
  // Adding W - 1 before dividing rounds up. With S = 256 and W = 51200, an edge at 10100 falls at
  // pixel 50.5: as a left edge it becomes 50, as a right edge 51, so the half-covered pixel is
  // included.
  r.right = (s.dirty.max.x * S + W - 1) / W;
  r.bottom = (s.dirty.max.y * S + H - 1) / H;
  return r;
}

// ---------------------------------------------------------------------------
// The screen rect.

Box ScaleToBackBuffer(const Box& box, i32 rw, i32 rh, u32 bw, u32 bh) {
  Box out = box;
  if (rw > 0) {
    // For example, x = 100 at render width 1280 and back-buffer width 1920 becomes 192000 / 1280 =
    // 150. The division is unsigned, so this holds for coordinates of zero and above.
    out.min.x = i32(u32(box.min.x * i32(bw)) / u32(rw));
    out.max.x = i32(u32(box.max.x * i32(bw)) / u32(rw));
  }
  if (rh > 0) {
    out.min.y = i32(u32(box.min.y * i32(bh)) / u32(rh));
    out.max.y = i32(u32(box.max.y * i32(bh)) / u32(rh));
  }
  return out;
}

void SetScreenRect(const Box& box) {
  Detail::State& s = Detail::GetState();
  // The unscaled box is stored first and stays in force if the back buffer or its description
  // cannot be had.
  s.screen = box;
  Gfx::Device* d = RenderDevice::GetDevice();
  Gfx::Surface* back = nullptr;
  if (!d || Gfx::Failed(d->GetBackBuffer(0, 0, 0, &back)) || !back) return;
  Gfx::SurfaceDesc desc;
  if (!Gfx::Failed(back->GetDesc(&desc)))
    s.screen = ScaleToBackBuffer(box, QTK::Terminal::GetWidth(), QTK::Terminal::GetHeight(), desc.width, desc.height);
  // GetBackBuffer hands out a reference, and one left held would keep the device from being reset.
  back->Release();
}

// ---------------------------------------------------------------------------
// The objects layer.

namespace {

void DrawMarkers() {
  Detail::State& s = Detail::GetState();
  Gr::Begin(Gr::kColor | Gr::kTexCoord, Gr::kTriangleList, true);
  for (const Marker& m : s.markers) {
    const float x = float(m.x), y = float(m.y), h = float(m.halfSize);
    Gr::Color(m.colour);
    // Two triangles per marker, in world units. The texture's v = 0 lies at the smaller y, which
    // the layer's projection puts nearer the top of the target.
    const float corners[6][4] = {{x - h, y - h, 0, 0}, {x + h, y - h, 1, 0}, {x + h, y + h, 1, 1},
                                 {x + h, y + h, 1, 1}, {x - h, y + h, 0, 1}, {x - h, y - h, 0, 0}};
    for (const auto& c : corners) {
      Gr::TexCoord(c[2], c[3]);
      Gr::Vertex(c[0], c[1], 0.0f);
    }
  }
  Gr::End();
  s.markers.clear();
}

void DrawPrefabFootprint() {
  Detail::State& s = Detail::GetState();
  Gr::Begin(Gr::kColor, Gr::kTriangleList, true);
  Gr::Color(0x80FFFFFFu);
  // The triangles are 0-1-2 and 2-3-0, so the four corners have to run around the outline. In
  // crossed order they would not fill the shape.
  for (int i : {0, 1, 2, 2, 3, 0}) Gr::Vertex(float(s.prefabCorners[i].x), float(s.prefabCorners[i].y), 0.0f);
  Gr::End();
  // Good for one redraw; CollectObjects asks the source again.
  s.prefab = false;
}

}  // namespace

void UpdateObjectLayer() {
  Detail::State& s = Detail::GetState();
  ZMB::Realm* realm = CurrentRealm();
  Gfx::Device* d = RenderDevice::GetDevice();
  RenderParams* P = Shader::GetRenderParams();
  // Returning here keeps the dirty box and the markers, so a later call can still draw them.
  if (!realm || !d || !P || s.dirty.IsEmpty() || s.objectsTarget < 0) return;
  const Box mapBox = realm->GetMapBox();
  // Kept to be put back at the end, because the drawing below works with a projection of its own.
  const QTK::Matrix4F wvp = P->GetMatrix(RenderParams::kWorldViewProjection);
  Gfx::Viewport saved;
  d->GetViewport(&saved);
  // With view and projection at identity, the world matrix set below does the whole mapping to
  // clip space.
  P->SetMatrix(RenderParams::kView, QTK::Matrix4F::Identity());
  P->SetMatrix(RenderParams::kProjection, QTK::Matrix4F::Identity());
  // World (0, 0) on the top-left pixel, (W, H) on the bottom-right one.
  const float W = float(mapBox.max.x), H = float(mapBox.max.y);
  QTK::Matrix4F ortho = QTK::Matrix4F::Identity();
  // With W = 51200, x = 0 gives -1, x = 25600 gives 0 and x = 51200 gives 1. The y factor is
  // negative, so y = 0 lands at the top. The offsets sit in row 3 because vectors multiply from
  // the left.
  ortho.m[0][0] = 2.0f / W;
  ortho.m[1][1] = -2.0f / H;
  ortho.m[2][2] = 0.0f;
  ortho.m[3][0] = -1.0f;
  ortho.m[3][1] = 1.0f;
  Gr::Reset();
  Gr::SetWorld(ortho);
  Gfx::BaseTexture* marker = MarkerTexture();
  d->SetTexture(0, marker);
  // Markers have no depth order among themselves: later ones blend over earlier ones.
  d->SetDepthStencilSurface(nullptr);
  RenderDevice::SetRenderTarget(s.objectsTarget);
  Gfx::Viewport layer;
  layer.width = layer.height = u32(s.size);
  layer.minZ = layer.maxZ = 0.0f;
  // Set after the target change, since Direct3D 9 resets the viewport when a new render target is
  // bound.
  d->SetViewport(&layer);
  Gr::SetTexture(marker);
  Gr::UseVertexColor();
  Gr::SetAlphaSource(Gr::kSourceTexture);
  Gr::SetAlphaBlend(true);
  const Gfx::Rect scissor = GetDirtyPixelRect(mapBox);
  d->SetScissorRect(&scissor);
  // The scissor test has to be on before the clear. Without it the clear would wipe the whole
  // layer, and markers outside the dirty rectangle, which are not in the list, would vanish.
  d->SetRenderState(Gfx::kRsScissorTestEnable, 1);
  d->Clear(0, nullptr, Gfx::kClearTarget, 0, 1.0f, 0);
  DrawMarkers();
  if (s.prefab) DrawPrefabFootprint();
  Gr::SetTexture(nullptr);
  // Emptied once the pixels are drawn, so the next collection starts a new region.
  s.dirty = EmptyBox();
  RenderDevice::MarkRenderTargetResolved(s.objectsTarget);
  RenderDevice::SetRenderTarget(0);
  // Depth, scissor and blend states get fixed values, while the viewport and the matrix get their
  // saved ones. The viewport follows the target switch, which would overwrite it.
  d->SetRenderState(Gfx::kRsZEnable, 1);
  d->SetRenderState(Gfx::kRsScissorTestEnable, 0);
  d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
  d->SetViewport(&saved);
  P->SetMatrix(RenderParams::kWorldViewProjection, wvp);
}

// ---------------------------------------------------------------------------
// The terrain layer, the objects layer over it and the view footprint.

void DrawTerrainLayer() {
  Detail::State& s = Detail::GetState();
  Gfx::Device* d = RenderDevice::GetDevice();
  RenderParams* P = Shader::GetRenderParams();
  ViewInputs in;
  // Without the terrain system there is no terrain image to draw.
  if (s.screen.IsEmpty() || !d || !P || !g_ShaderCache || !GetView(in) || !in.terrain) return;
  Gfx::Viewport saved;
  SetMinimapViewport(d, saved);
  P->SetMatrix(RenderParams::kWorldViewProjection, QTK::Matrix4F::Identity());
  QTK::RCPtr<Shader> shader;
  g_ShaderCache->GetShader(shader, "VNX/minimap.fx|TEX2");
  if (shader && shader->GetEffect()) {
    shader->BeginShader();
    Vertex quad[4];
    ScreenQuad(quad);
    d->SetVertexDeclaration(s.declaration);
    // Attached when the shader has no data yet; later draws find it in place.
    if (!shader->GetShaderData()) shader->SetShaderData(new MiShaderData());
    MiShaderData fallback;
    auto* data = dynamic_cast<MiShaderData*>(shader->GetShaderData());
    // If the shader carries data of another type, the handles are looked up afresh for this draw.
    // The fallback lives as long as the block because data points at it until the textures are
    // cleared below.
    if (!data) {
      fallback.Bind(shader.Get());
      data = &fallback;
    }
    Platform::Fx::Effect* fx = shader->GetEffect();
    const QTK::Vector4F sky = P->GetVector(RenderParams::kSkyColor);
    const QTK::Vector4F sun = P->GetVector(RenderParams::kSunRealColor);
    const QTK::Vector4F dir = P->GetVector(RenderParams::kSunDirWorld);
    // The effect gets the vector opposite to the one in the render parameters, so a change of sign
    // convention there has to be matched here.
    const float negated[4] = {-dir.x, -dir.y, -dir.z, -dir.w};
    const float skyv[4] = {sky.x, sky.y, sky.z, sky.w}, sunv[4] = {sun.x, sun.y, sun.z, sun.w};
    if (data->handles[MiShaderData::kSkyCol]) fx->SetVector(data->handles[MiShaderData::kSkyCol], skyv);
    if (data->handles[MiShaderData::kSunCol]) fx->SetVector(data->handles[MiShaderData::kSunCol], sunv);
    if (data->handles[MiShaderData::kSunDir]) fx->SetVector(data->handles[MiShaderData::kSunDir], negated);
    if (data->handles[MiShaderData::kNormalMap])
      fx->SetTexture(data->handles[MiShaderData::kNormalMap], in.terrain->GetNormalTexture());
    if (data->handles[MiShaderData::kTerrain])
      fx->SetTexture(data->handles[MiShaderData::kTerrain], in.terrain->GetMinimapTexture());
    shader->BeginPass(0);
    shader->CommitChanges();
    d->DrawPrimitiveUP(Gfx::kTriangleStrip, 2, quad, sizeof(Vertex));
    shader->EndPass();
    shader->EndShader();
    // The shader stays in the cache, so a texture left set would keep the effect tied to the
    // terrain's textures between frames.
    if (data->handles[MiShaderData::kNormalMap]) fx->SetTexture(data->handles[MiShaderData::kNormalMap], nullptr);
    if (data->handles[MiShaderData::kTerrain]) fx->SetTexture(data->handles[MiShaderData::kTerrain], nullptr);
  }
  d->SetViewport(&saved);
}

// Puts z = h into both plane equations and solves the remaining two for x and y by Cramer's rule,
// with det as the shared divisor.
bool ProjectFrustumEdge(const QTK::Plane4F& a, const QTK::Plane4F& b, float h, i32 mapWidth, Vector3F& out) {
  const float det = a.a * b.b - a.b * b.a;
  if (det == 0.0f || mapWidth == 0) return false;
  // The factor 100 turns renderer units into world units, and 2 / mapWidth turns those into a clip
  // range of width 2.
  const float k = (1.0f / det) * 100.0f * 2.0f * (1.0f / float(mapWidth));
  // The result equals 1 - 2x / width and, below, 2y / width - 1, matching the half turn of
  // ScreenQuad. On a map 51200 wide, ground point (128, 384) in renderer units is (12800, 38400)
  // in world units and gives (0.5, 0.5).
  out.x = ((a.c * b.b - a.b * b.c) * h + (a.d * b.b - b.d * a.b)) * k + 1.0f;
  out.y = ((a.c * b.a - b.c * a.a) * h + (a.d * b.a - b.d * a.a)) * k - 1.0f;
  out.z = 0.0f;
  return true;
}

void LimitFarEdge(Vector3F (&p)[4], float fogEnd) {
  // The factor is 1 / 512: a fog end of 256 gives 0.5, a quarter of the minimap's width, and
  // values above 409.6 are held at 0.8.
  float k = fogEnd * 0.001953125f;
  if (k > 0.8f) k = 0.8f;
  const float ex = p[1].x - p[2].x, ey = p[1].y - p[2].y;
  const float fx = p[2].x - p[3].x, fy = p[2].y - p[3].y;
  // The cross product of the near edge and the right side edge. Its sign tells on which side of
  // the near edge the far corner lies.
  const float c = ey * fx - ex * fy;
  const float len = std::sqrt(ex * ex + ey * ey);
  if (!(c < 0.0f || len > k)) return;
  // With k = 0.5 and a side length of 1, a positive c gives t = -0.5 and the far corner moves
  // halfway towards the near one. A negative c gives t = 0.5 and mirrors it through the near
  // corner to the other side. The right edge's length scales both sides, so the left one may come
  // out somewhat longer or shorter than k.
  const float sgn = c > 0.0f ? -len : len;
  const float t = k * (1.0f / sgn);
  const Vector3F p0 = p[0], p1 = p[1];
  p[0] = {p[3].x + (p[3].x - p0.x) * t, p[3].y + (p[3].y - p0.y) * t, p[3].z + (p[3].z - p0.z) * t};
  p[1] = {p[2].x + (p[2].x - p1.x) * t, p[2].y + (p[2].y - p1.y) * t, p[2].z + (p[2].z - p1.z) * t};
}

void BuildFootprint(const Vector3F (&p)[4], Vertex (&v)[12], u16 (&idx)[42]) {
  // The outward offset of 0.04 clip units along the normal of an edge.
  auto normal = [](const Vector3F& a, const Vector3F& b) {
    // Turns the edge by 90 degrees: from (0, 0) to (1, 0) it yields about (0, 0.04).
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float r = QTK::FastInvSqrt(dx * dx + dy * dy);
    return Vector3F{-dy * r * 0.04f, dx * r * 0.04f, 0.0f};
  };
  // The signs used below point outward when the far corners lie on the positive side of the near
  // edge, as LimitFarEdge arranges. For the square P0 (0, 1), P1 (1, 1), P2 (1, 0), P3 (0, 0), the
  // far edge moves up, the near edge down and the sides outward. The far edge borrows the near
  // edge's normal.
  const Vector3F n32 = normal(p[3], p[2]), n12 = normal(p[1], p[2]), n03 = normal(p[0], p[3]);
  auto at = [](const Vector3F& q, const Vector3F& o, float sign, u32 colour, float u, float vv) {
    return Vertex{q.x + o.x * sign, q.y + o.y * sign, q.z, colour, u, vv};
  };
  const Vector3F none{0, 0, 0};
  // Alpha is 0x0F at the far corners and 0x1F at the near ones, so the view fades with distance.
  // The outer ring has alpha 0, which makes the soft border.
  v[0] = at(p[0], none, 0, 0x0FA3A3A3u, 0.05f, 0.95f);
  v[1] = at(p[1], none, 0, 0x0FA3A3A3u, 0.95f, 0.95f);
  v[2] = at(p[2], none, 0, 0x1FA3A3A3u, 0.95f, 0.05f);
  v[3] = at(p[3], none, 0, 0x1FA3A3A3u, 0.05f, 0.05f);
  v[4] = at(p[0], n32, 1, 0x007F7F7Fu, 0, 1);
  v[5] = at(p[1], n32, 1, 0x007F7F7Fu, 1, 1);
  v[6] = at(p[1], n12, 1, 0x007F7F7Fu, 1, 1);
  v[7] = at(p[2], n12, 1, 0x007F7F7Fu, 1, 0);
  v[8] = at(p[2], n32, -1, 0x007F7F7Fu, 1, 0);
  v[9] = at(p[3], n32, -1, 0x007F7F7Fu, 0, 0);
  v[10] = at(p[3], n03, -1, 0x007F7F7Fu, 0, 0);
  v[11] = at(p[0], n03, -1, 0x007F7F7Fu, 0, 1);
  // Two triangles fill the inside, two run along each of the four edges, and one closes the gap at
  // each corner between neighbouring borders: 2 + 8 + 4 = 14.
  static const u16 kIndices[42] = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 1, 1, 6, 7, 1, 7, 2,
                                   2, 7, 8, 3, 2, 8, 3, 8, 9, 10, 3, 9, 11, 0, 3, 11, 3, 10, 4, 0, 11};
  std::copy(kIndices, kIndices + 42, idx);
}

void DrawObjectLayerAndView() {
  Detail::State& s = Detail::GetState();
  Gfx::Device* d = RenderDevice::GetDevice();
  RenderParams* P = Shader::GetRenderParams();
  if (s.screen.IsEmpty() || !d || !P || !g_ShaderCache) return;
  Gfx::Viewport saved;
  SetMinimapViewport(d, saved);
  P->SetMatrix(RenderParams::kWorldViewProjection, QTK::Matrix4F::Identity());
  QTK::RCPtr<Shader> shader;
  g_ShaderCache->GetShader(shader, "VNX/minimap.fx");
  if (!shader || !shader->GetEffect()) {
    d->SetViewport(&saved);
    return;
  }
  shader->BeginShader();
  Vertex quad[4];
  ScreenQuad(quad);
  d->SetVertexDeclaration(s.declaration);
  Platform::Fx::Effect* fx = shader->GetEffect();
  auto* data = dynamic_cast<MiShaderData*>(shader->GetShaderData());
  // Nothing is attached to this shader here, so without data of the right type the handle is
  // looked up by name for this draw.
  const FxHandle objects = data ? data->handles[MiShaderData::kObjects] : fx->GetParameterByName(0, "Objects");
  if (objects) fx->SetTexture(objects, RenderDevice::GetRenderTargetTexture(s.objectsTarget));
  shader->BeginPass(2);
  shader->CommitChanges();
  d->DrawPrimitiveUP(Gfx::kTriangleStrip, 2, quad, sizeof(Vertex));
  shader->EndPass();
  // UpdateObjectLayer renders into this same target later, and a texture must not be sampled while
  // it is the render target.
  if (objects) fx->SetTexture(objects, nullptr);

  // The view footprint needs the camera, the main view and the realm's terrain.
  ViewInputs in;
  ZMB::Realm* realm = CurrentRealm();
  ZMB::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  Vector3F p[4];
  bool footprint = GetView(in) && in.frustum && terrain && terrain->IsAllocated();
  if (footprint) {
    const i32 Wm = terrain->GetMapBox().max.x;
    // World units are hundredths of renderer units. The added 0.1 makes up for floats just below a
    // whole number: 0.29f times 100 is 28.999999 and would truncate to 28, but becomes 29.
    const Point eye(QTK::SaturatingTrunc(double(in.eye.x) * 100.0 + 0.1),
                    QTK::SaturatingTrunc(double(in.eye.y) * 100.0 + 0.1),
                    QTK::SaturatingTrunc(double(in.eye.z) * 100.0 + 0.1));
    // The ground height under the camera, back in renderer units to match the planes. It stands
    // for the ground at all four corners, so hills do not bend the footprint.
    const float h = float(terrain->GetGroundHeight(eye)) * 0.01f;
    const QTK::Plane4F* pl = in.frustum->planes;  // near, far, left, right, bottom, top
    // The top plane with left and right gives the far corners P0 and P1, the bottom plane with
    // right and left the near ones P2 and P3. One corner without an intersection drops the
    // footprint.
    footprint = ProjectFrustumEdge(pl[5], pl[2], h, Wm, p[0]) && ProjectFrustumEdge(pl[5], pl[3], h, Wm, p[1]) &&
                ProjectFrustumEdge(pl[4], pl[3], h, Wm, p[2]) && ProjectFrustumEdge(pl[4], pl[2], h, Wm, p[3]);
  }
  // Ended before the footprint's shader begins, so the two are not open at the same time.
  shader->EndShader();
  if (footprint) {
    QTK::RCPtr<Shader> diffuse;
    g_ShaderCache->GetShader(diffuse, "VNX/minimap.fx|DIFFUSE");
    if (diffuse && diffuse->GetEffect()) {
      diffuse->BeginShader();
      LimitFarEdge(p, P->GetFloat(RenderParams::kFogEnd));
      Vertex v[12];
      u16 idx[42];
      BuildFootprint(p, v, idx);
      d->SetVertexDeclaration(s.declaration);
      for (u32 pass : {3u, 4u}) {
        diffuse->BeginPass(pass);
        diffuse->CommitChanges();
        d->DrawIndexedPrimitiveUP(Gfx::kTriangleList, 0, 12, 14, idx, Gfx::kFmtIndex16, v, sizeof(Vertex));
        diffuse->EndPass();
      }
      diffuse->EndShader();
    }
  }
  d->SetViewport(&saved);
}

}  // namespace Minimap
}  // namespace VNX
