// The terrain renderer's drawing steps: the textured layers, the clouds'
// shadow, the baked single and merged patches, the debug overlay and the
// terrain's depth in the shadow map. Each walks a view's patch records in list
// order and draws one patch per record with one terrain shader variant,
// switching variants only where the next record needs another (light count,
// height fog), and re-binding the index buffer only where a record needs the
// other one.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShader.h"
#include "vnx/terrain/trLayerTextures.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obTerrainTypes.h"

namespace VNX {

using QTK::Vector4F;

namespace {

constexpr char kIsoTexture[] = "common/UI/system/iso.tga";
// A strip of n indices makes n - 2 triangles, so 574 indices give 572; a list takes three indices
// per triangle, so 1944 give 648.
constexpr u32 kStripPrimitives = TerrainRenderer::kStripIndices - 2;  // 572
constexpr u32 kLodPrimitives = TerrainRenderer::kLodIndices / 3;      // 648
// Sizes the light arrays in SetPatchLights and caps LightCount, so the variant asked for and the
// lights uploaded agree. Lights after the seventh in a record's list are dropped.
constexpr i32 kMaxPatchLights = 7;

// Passes of the terrain effect.
enum Pass : u32 {
  // The values go straight to BeginPass, so they must keep step with the pass order in the terrain
  // effect. The Normal passes are for layers whose textures include a bump map.
  kPassFirst = 0, kPassFirstNormal = 9, kPassFirstSelfIllum = 19, kPassFirstSelfIllumNormal = 20,
  kPassLayer = 1, kPassLayerNormal = 10, kPassVertical = 12, kPassVerticalNormal = 16,
  kPassSelfIllum = 17, kPassSelfIllumNormal = 18, kPassTransparent = 21, kPassTransparentNormal = 22,
  kPassIso = 25, kPassClouds = 4, kPassCloudsOffscreen = 14, kPassDebug = 5, kPassShadowCasters = 7,
  kPassBaked = 8, kPassBakedFar = 15, kPassMerged = 23, kPassMergedFar = 24,
};

RenderDevice* Device() { return g_Device.deviceObject; }
Gfx::Device* Raw() { return RenderDevice::GetDevice(); }

// The cast is unchecked: a shader passed to these helpers must carry TeShaderData or no shader
// data at all.
TeShaderData* Binder(Shader* s) { return s ? static_cast<TeShaderData*>(s->GetShaderData()) : nullptr; }
// Yields 0 without a shader or without its data. The setters below skip a zero handle, so one walk
// can offer the same values to variants that lack some parameters.
FxHandle Handle(Shader* s, int index) {
  TeShaderData* b = Binder(s);
  return b ? b->handles[index] : 0;
}
void SetVector(Shader* s, int index, const Vector4F& v) {
  // A nonzero handle already implies a non-null shader, which is why s is not tested again here.
  if (const FxHandle h = Handle(s, index)) s->GetEffect()->SetVector(h, &v.x);
}
void SetFloat(Shader* s, int index, float v) {
  if (const FxHandle h = Handle(s, index)) s->GetEffect()->SetFloat(h, v);
}
void SetTexture(Shader* s, int index, Gfx::BaseTexture* t) {
  if (const FxHandle h = Handle(s, index)) s->GetEffect()->SetTexture(h, t);
}
// Negative ids stand for "no texture" and become null, which SetTexture hands on to the effect.
Gfx::BaseTexture* Texture(i32 id) { return id >= 0 ? TextureManager::GetD3DTexture(id) : nullptr; }

void SetState(u32 state, u32 value) {
  if (RenderDevice* d = Device()) d->SetRenderState(state, value);
}
// Render states take a 32-bit word, so a float must travel as its bit pattern: 1.0f becomes
// 0x3F800000, where a plain cast would pass 1 and turn 0.5f into 0.
u32 FloatBits(float f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Draws with whatever is bound: the caller must have set the strip indices, streams 0 and 1, an
// open pass and the committed parameters.
void DrawStrip() {
  if (RenderDevice* d = Device()) d->DrawIndexedPrimitive(Gfx::kTriangleStrip, 0, TerrainRenderer::kGridVertices, kStripPrimitives);
}

// The current variant of a walk: ends the old one's pass and shader when the
// next record needs another.
struct ShaderRun {
  // The shader that has begun and not yet ended, or null. There is no destructor, so each walk
  // must call End itself.
  Shader* current = nullptr;
  // Set by the caller, not by Switch. DrawLayers keeps one pass open over many patches and sets
  // it; the baked walks open and close a pass per patch and leave it false, so End does not close
  // a pass twice.
  bool inPass = false;
  void EndPass() {
    if (current && inPass) current->EndPass();
    inPass = false;
  }
  void End() {
    // The pass must close before its shader does. Clearing current afterwards makes a second End
    // harmless.
    EndPass();
    if (current) current->EndShader();
    current = nullptr;
  }
  // Begins the shader when it is not the current one; true when it began.
  bool Switch(Shader* shader) {
    // The caller rules out null first, because a shader that differs from the current one is begun
    // without a check.
    if (shader == current) return false;
    End();
    current = shader;
    shader->BeginShader();
    return true;
  }
};

i32 LightCount(const TerrainPatchRecord& r) {
  return static_cast<i32>(std::min<size_t>(r.lights.size(), kMaxPatchLights));
}

// The grid declaration, the grid as stream 0 and the strip indices.
void BindGrid() {
  // Stream 0 holds the grid that all patches share; what differs per patch comes from stream 1,
  // which the walks set for each record.
  SharedPatchResources& shared = TerrainRenderer::GetShared();
  if (Gfx::Device* d = Raw()) d->SetVertexDeclaration(shared.gridDeclaration);
  shared.grid.SetStreamSource(0, 0, false);
  shared.strip.Bind();
}

}  // namespace

// ---- per-patch steps

void TerrainRenderer::SetPatchWorld(const TerrainPatchRecord& r, Shader* shader) {
  if (!shader) return;
  // The scale comes first, so it stretches the vertex heights and leaves the translation alone. px
  // and py count single patches even in merged records: (3, 2) moves to x = 3 * m_patchSize, y = 2
  // * m_patchSize.
  const Matrix4F world = QTK::MatrixScaling(1.0f, 1.0f, 2.55f) *
                         QTK::MatrixTranslation(static_cast<float>(r.px) * m_patchSize,
                                                static_cast<float>(r.py) * m_patchSize, 0.0f);
  shader->SetWorld(world, nullptr, nullptr, 0, 0, 0);
}

void TerrainRenderer::SetPatchLights(const std::vector<i32>& lights, Shader* shader) {
  const FxHandle pos = Handle(shader, TeShaderData::kLightPos);
  const FxHandle params = Handle(shader, TeShaderData::kLightParams);
  // Positions and parameters are only useful together, so a variant lacking either one gets
  // neither.
  if (!pos || !params) return;
  const u32 n = static_cast<u32>(std::min<size_t>(lights.size(), kMaxPatchLights));
  float p[kMaxPatchLights * 4] = {}, q[kMaxPatchLights * 4] = {};
  // Each light fills four floats in both arrays, so light 2 starts at element 8.
  for (u32 i = 0; i < n; ++i) GetPointLight(lights[i], &p[i * 4], &q[i * 4]);
  shader->GetEffect()->SetVectorArray(pos, p, n);
  shader->GetEffect()->SetVectorArray(params, q, n);
}

Vector4F TerrainRenderer::GetHeightFogCoef(float h) {
  RenderParams* block = Shader::GetRenderParams();
  const float A = block ? block->GetFloat(RenderParams::kHeightFogStart) : 0.0f;
  const float B = block ? block->GetFloat(RenderParams::kHeightFogEnd) : 0.0f;
  const float C = block ? block->GetFloat(RenderParams::kHeightFogDensity) : 0.0f;
  // 0.39215687 is 1 / 2.55, which undoes the z scale of SetPatchWorld.
  const float a = (A + h - 30.0f) * 0.39215687f;
  float b = (B + h - 30.0f) * 0.39215687f;
  // Equal bounds, as when there is no parameter block, would divide by zero below; moving b down
  // by one gives a ramp one unit long.
  if (a == b) b -= 1.0f;
  // With the first two values, z * x + y is 1 at a and 0 at b. For a = 10 and b = 2 they are 0.125
  // and -0.25: z = 10 gives 1, z = 2 gives 0.
  return {1.0f / (a - b), b / (b - a), C, C};
}

// ---- layers

void TerrainRenderer::BeginLayerPass(Shader* shader, i32 layer, bool first) {
  if (!shader) return;
  // Null when there is no texture set or the layer has no slot in it. Such a layer takes the
  // passes without a normal map and a null diffuse texture.
  const TerrainLayerTextures* rec =
      m_textureSet && layer >= 0 && layer < m_textureSet->GetSlotCount() ? &m_textureSet->Slot(layer) : nullptr;
  // The iso view overrides the layer's own kind, and DrawLayers stops after one layer in this
  // mode.
  if (Var::TerrainIsoRender.Get() != 0) {
    shader->BeginPass(kPassIso);
    SetTexture(shader, TeShaderData::kIsoMap, Texture(TextureManager::GetTextureId(kIsoTexture)));
  } else if (first) {
    const bool normal = rec && rec->hasBump;
    // The first layer lies under the others, so it has passes of its own and is given no splat
    // map.
    if (ZMB::GetTerrainTypeSelfIllum(layer)) shader->BeginPass(normal ? kPassFirstSelfIllumNormal : kPassFirstSelfIllum);
    else shader->BeginPass(normal ? kPassFirstNormal : kPassFirst);
  } else {
    const bool normal = rec && rec->hasBump;
    u32 pass;
    // The order decides for types with several properties: vertical wins over self-illuminating,
    // which wins over transparent.
    if (ZMB::GetTerrainTypeVertical(layer)) pass = normal ? kPassVerticalNormal : kPassVertical;
    else if (ZMB::GetTerrainTypeSelfIllum(layer)) pass = normal ? kPassSelfIllumNormal : kPassSelfIllum;
    else if (ZMB::GetTerrainTypeTransparent(layer)) pass = normal ? kPassTransparentNormal : kPassTransparent;
    else pass = normal ? kPassLayerNormal : kPassLayer;
    shader->BeginPass(pass);
    SetTexture(shader, TeShaderData::kSplatMap, GetSplatTexture(layer));
  }
  shader->SetGlobalParams();
  // A bumped layer uses a separate diffuse and normal texture, any other layer its single texture;
  // the choice has to match the pass begun above.
  if (rec && rec->hasBump) {
    SetTexture(shader, TeShaderData::kDiffuseMap, Texture(rec->diffuseTexture));
    SetTexture(shader, TeShaderData::kNormalMap, Texture(rec->bumpTexture));
  } else {
    SetTexture(shader, TeShaderData::kDiffuseMap, rec ? Texture(rec->singleTexture) : nullptr);
  }
}

void TerrainRenderer::DrawLayers(bool forceAll) {
  RenderView* view = m_currentView;
  // 1.
  if (Var::TerrainTexture.Get() == 0 || !view || !m_terrain) return;
  // 2.
  SyncSplatIndexBuffer();
  // 3.
  BindGrid();
  // Mirrors which index buffer is bound. BindGrid has just bound the strip, so it starts true.
  bool stripBound = true;
  // 4.
  const i32 base = m_terrain->baseLayer;
  // The base layer goes first, whatever its number, because the others are drawn over it.
  i32 layer = base;
  bool first = true;
  // The type grid's sides rounded up to a power of two, used as divisors for kPatchInfo below.
  const float W = static_cast<float>(NextPowerOfTwo(static_cast<u32>(m_terrain->typesX)));
  const float H = static_cast<float>(NextPowerOfTwo(static_cast<u32>(m_terrain->typesY)));
  // Paired with UnlockSplat after the loop. The loop is left only by its condition or by break,
  // and a return added inside would skip the unlock.
  LockSplat();
  // 5.
  while (layer >= 0 && layer < m_typeCount) {
    // One run per layer: the pass and its textures depend on the layer, so even an unchanged
    // variant must begin again for the next one.
    ShaderRun run;
    const TerrainLayerTextures* rec =
        m_textureSet && layer < m_textureSet->GetSlotCount() ? &m_textureSet->Slot(layer) : nullptr;
    const float tiles = rec ? rec->tiles : 0.0f;
    const float angle = static_cast<float>(rec ? rec->angle : 0) * 3.14159265358979f / 180.0f;
    for (const TerrainPatchRecord& r : view->terrain) {
      // 5.1
      if (!r.IsVisible()) continue;
      // Past m_bakedFarSq the baked texture stands in for the layers. Baked patches already start
      // at m_bakedNearSq, so between the two distances both are drawn.
      if (!forceAll && r.distanceSq > m_bakedFarSq) continue;
      if (r.span > 1) continue;
      // 5.2
      const SplatEntry& e = GetSplatEntry(r.px, r.py, layer);
      // Two zeros mean the layer is absent from this patch. A zero count with a nonzero first is
      // different: the layer is drawn over the whole patch with the strip.
      if (e.first == 0 && e.count == 0) continue;
      // 5.3
      const float h = m_system ? static_cast<float>(m_system->GetPatchWaterHeight(r.px, r.py)) * 0.01f : 0.0f;
      const bool fog = h != 0.0f;
      const Vector4F coef = fog ? GetHeightFogCoef(h) : Vector4F{};
      // 5.4
      Shader* shader = GetTerrainShader(LightCount(r), fog);
      if (!shader) continue;
      // Pass and layer textures are set only when the variant changes; later patches of the same
      // variant reuse the open pass.
      if (run.Switch(shader)) {
        BeginLayerPass(shader, layer, first);
        run.inPass = true;
      }
      // 5.5
      m_terrainData.SetStreamSource(1, static_cast<u32>(r.py * m_nx + r.px) * kGridVertices, true);
      if (e.count == 0) {
        if (!stripBound) GetShared().strip.Bind();
        stripBound = true;
      } else if (stripBound) {
        GetSplatIndexBuffer().Bind();
        stripBound = false;
      }
      // 5.6
      SetPatchWorld(r, shader);
      // A patch spans 16 type cells, and the half moves the origin to the middle of its first
      // cell: px = 2 with W = 1024 gives 32.5 / 1024.
      SetVector(shader, TeShaderData::kPatchInfo,
                {(static_cast<float>(r.px) * 16.0f + 0.5f) / W, (static_cast<float>(r.py) * 16.0f + 0.5f) / H, tiles,
                 1.0f});
      SetVector(shader, TeShaderData::kAngleInfo,
                {static_cast<float>(r.px), static_cast<float>(r.py), std::cos(angle), std::sin(angle)});
      if (fog) SetVector(shader, TeShaderData::kHeightFogCoef, coef);
      SetPatchLights(r.lights, shader);
      // The pass stays open from patch to patch, so without this commit the draw would still use
      // the previous patch's values.
      shader->CommitChanges();
      // 5.7
      if (!first && e.count > 0) {
        if (RenderDevice* d = Device())
          d->DrawIndexedPrimitive(Gfx::kTriangleList, static_cast<u32>(e.first), kGridVertices,
                                  static_cast<u32>(e.count) / 3);
      } else {
        DrawStrip();
      }
    }
    // 6.
    run.End();
    // 7.
    if (Var::TerrainIsoRender.Get() != 0 || Var::RenderTerrainSplats.Get() == 0) break;
    // After the base layer the count restarts at 0 and steps over the base: with base 3 the order
    // is 3, 0, 1, 2, 4; with base 0 it is 0, 1, 2.
    layer = first ? 0 : layer + 1;
    if (layer == base) ++layer;
    first = false;
  }
  UnlockSplat();
  // Leaves the strip bound, as BindGrid had it, when the last patch used the splat indices.
  if (!stripBound) GetShared().strip.Bind();
}

// ---- clouds

void TerrainRenderer::DrawCloudsShadow(bool forceAll, bool offscreen) {
  RenderView* view = m_currentView;
  // 1.
  if (Var::TerrainCloudsShadow.Get() == 0 || Var::TerrainLayerShadowing.Get() != 0 || !view || !m_textureSet)
    return;
  const TerrainLayerTextures& clouds = m_textureSet->cloudShadow;
  if (clouds.singleTexture < 0) return;
  // 2.
  BindGrid();
  // No lights and no fog for any patch, so one variant and one pass serve the whole walk and no
  // ShaderRun is needed.
  Shader* shader = GetTerrainShader(0, false);
  if (!shader) return;
  shader->BeginShader();
  shader->BeginPass(offscreen ? kPassCloudsOffscreen : kPassClouds);
  SetTexture(shader, TeShaderData::kDiffuseMap, Texture(clouds.singleTexture));
  shader->SetGlobalParams();
  // 3.
  for (const TerrainPatchRecord& r : view->terrain) {
    // The same visibility, distance and span tests as in DrawLayers, so the shadow falls only on
    // patches the layers may cover.
    if (!r.IsVisible() || (!forceAll && r.distanceSq > m_bakedFarSq) || r.span > 1) continue;
    m_terrainData.SetStreamSource(1, static_cast<u32>(r.py * m_nx + r.px) * kGridVertices, true);
    SetPatchWorld(r, shader);
    SetVector(shader, TeShaderData::kPatchInfo, {clouds.tiles, clouds.tiles, 0.0f, 0.0f});
    shader->CommitChanges();
    DrawStrip();
  }
  // 4.
  shader->EndPass();
  shader->EndShader();
}

// ---- baked patches

namespace {

// The baked parameters of a variant just begun: the camera, the blend ramp
// (fully baked in the reflection view), the map's inverse size and the texture.
void SetBakedParams(Shader* shader, const RenderView& view, const ZMB::Terrain& terrain, Gfx::Texture* baked) {
  // These defaults give a constant 1, fully baked, at any distance.
  float k = 0.0f, d = 1.0f;
  if (!view.isReflection) {
    const float m = Var::DistanceModifier.Get();
    // distance * k / 100 + d runs from 0 at the blend start to 1 at its end. With m = 1, start 50
    // and end 150, k is 1 and d is -0.5. Start and end must differ and m must not be 0, or k is
    // not finite.
    k = 100.0f / (m * (Var::BakedBlendEnd.Get() - Var::BakedBlendStart.Get()));
    d = -(m * Var::BakedBlendStart.Get() * k * 0.01f);
  }
  const QTK::Vector3F& eye = view.view.frame.position;
  SetVector(shader, TeShaderData::kBakedData, {eye.x, eye.y, k, d});
  SetFloat(shader, TeShaderData::kInvWorldSize, 1.0f / (static_cast<float>(terrain.mapWidth) * 0.01f));
  SetTexture(shader, TeShaderData::kBakedTerrain, baked);
  shader->SetGlobalParams();
}

}  // namespace

void TerrainRenderer::DrawBakedPatches() {
  RenderView* view = m_currentView;
  // 1.
  if (Var::RenderTerrainBaked.Get() == 0 || !view || !m_terrain) return;
  // 2.
  SharedPatchResources& shared = GetShared();
  if (Gfx::Device* d = Raw()) d->SetVertexDeclaration(shared.positionDeclaration);
  shared.positions.SetStreamSource(0, 0, false);
  SetState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
  SetState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
  // 3.
  ShaderRun run;
  for (const TerrainPatchRecord& r : view->terrain) {
    if (!r.IsVisible() || r.span > 1) continue;
    // Nearer patches are left to the layers. The reflection view has no near limit and shows its
    // patches baked at any distance.
    if (!view->isReflection && r.distanceSq < m_bakedNearSq) continue;
    // 3.1
    const float h = m_system ? static_cast<float>(m_system->GetPatchWaterHeight(r.px, r.py)) * 0.01f : 0.0f;
    const bool fog = h != 0.0f;
    // 3.2
    Shader* shader = GetTerrainShader(LightCount(r), fog);
    if (!shader) continue;
    // The camera, ramp and texture are the same for the whole walk, so they are set once per
    // variant switch; lights, fog and world matrix follow per patch.
    if (run.Switch(shader)) SetBakedParams(shader, *view, *m_terrain, m_bakedTexture);
    // 3.3
    SetPatchLights(r.lights, shader);
    const u32 pass = r.distanceSq > m_drawRangeSq ? kPassBakedFar : kPassBaked;
    SetPatchWorld(r, shader);
    if (fog) SetVector(shader, TeShaderData::kHeightFogCoef, GetHeightFogCoef(h));
    // Our effects take values only inside a pass: the pass begins first and
    // the commit follows (a commit before it fails and uploads nothing).
    shader->BeginPass(pass);
    shader->CommitChanges();
    m_terrainData.SetStreamSource(1, static_cast<u32>(r.py * m_nx + r.px) * kGridVertices, true);
    shared.strip.Bind();
    DrawStrip();
    ++m_bakedPatches;
    shader->EndPass();
  }
  // 4.
  run.End();
}

void TerrainRenderer::DrawBakedLodPatches() {
  RenderView* view = m_currentView;
  // 1.
  if (Var::RenderTerrainBaked.Get() == 0 || !view || !m_terrain) return;
  // 2.
  if (Gfx::Device* d = Raw()) d->SetVertexDeclaration(GetShared().mergedDeclaration);
  SetState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
  SetState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
  // Turned off explicitly so that the blending flag below starts in step with the device.
  SetState(Gfx::kRsAlphaBlendEnable, 0);
  bool blending = false;
  // 3.
  ShaderRun run;
  for (const TerrainPatchRecord& r : view->terrain) {
    if (!r.IsVisible() || r.span == 1) continue;
    if (!view->isReflection && r.distanceSq < m_bakedNearSq) continue;
    // 3.1
    i32 base = -1, level = 0;
    switch (r.span) {
      // The counters rise before the slot is checked, so they include records that are then
      // skipped as not valid.
      case 2: base = m_slotBase2, level = 1, ++m_lodPatches2; break;
      case 4: base = m_slotBase4, level = 2, ++m_lodPatches4; break;
      case 8: base = m_slotBase8, level = 3, ++m_lodPatches8; break;
      case 16: base = m_slotBase16, level = 4, ++m_lodPatches16; break;
      default: break;
    }
    if (base < 0) continue;
    // Each span has its own run of slots, row by row. With m_nx = 64 and span 4 a row holds 16, so
    // patch (8, 12) is base + 16 * 3 + 2 = base + 50.
    const u32 slot = static_cast<u32>(base + (m_nx / r.span) * (r.py / r.span) + r.px / r.span);
    // 3.2
    if (!IsLodPatchValid(slot)) continue;
    // 3.3
    const float h = m_system ? m_system->GetMergedWaterHeight(r.px, r.py, level) : 0.0f;
    const bool fog = h != 0.0f;
    // 3.4
    Shader* shader = GetTerrainShader(LightCount(r), fog);
    if (!shader) continue;
    if (run.Switch(shader)) SetBakedParams(shader, *view, *m_terrain, m_bakedTexture);
    // 3.5
    SetPatchLights(r.lights, shader);
    // 3.6
    u32 pass = kPassMerged;
    // Up to the far distance the layers may still show, so the merged patch is blended over them;
    // beyond it, and in reflections, it is drawn opaque.
    if (r.distanceSq <= m_bakedFarSq && !view->isReflection) {
      if (!blending) SetState(Gfx::kRsAlphaBlendEnable, 1);
      blending = true;
    } else {
      // The far pass is considered only for opaque patches; a blended one keeps kPassMerged.
      if (r.distanceSq > m_drawRangeSq) pass = kPassMergedFar;
      if (blending) SetState(Gfx::kRsAlphaBlendEnable, 0);
      blending = false;
    }
    // 3.7
    SetPatchWorld(r, shader);
    if (fog) SetVector(shader, TeShaderData::kHeightFogCoef, GetHeightFogCoef(h));
    shader->BeginPass(pass);
    shader->CommitChanges();
    BindLodPatch(slot);
    if (RenderDevice* d = Device()) d->DrawIndexedPrimitive(Gfx::kTriangleList, 0, kLodVertices, kLodPrimitives);
    shader->EndPass();
    ++m_bakedPatches;
  }
  // 4.
  run.End();
}

// ---- debug overlay

void TerrainRenderer::DrawDebugOverlay() {
  RenderView* view = m_currentView;
  if (Var::TerrainDebugDraw.Get() == 0 || !m_overlayTexture || !view || !m_terrain) return;
  BindGrid();
  Shader* shader = GetTerrainShader(0, false);
  if (!shader) return;
  shader->BeginShader();
  shader->BeginPass(kPassDebug);
  SetTexture(shader, TeShaderData::kDiffuseMap, m_overlayTexture);
  shader->SetGlobalParams();
  // Map cells times 200 times 0.01: a width of 256 gives 512.
  const float mapW = static_cast<float>(m_terrain->width) * 200.0f * 0.01f;
  const float mapH = static_cast<float>(m_terrain->height) * 200.0f * 0.01f;
  for (const TerrainPatchRecord& r : view->terrain) {
    if (!r.IsVisible() || r.span > 1) continue;
    m_terrainData.SetStreamSource(1, static_cast<u32>(r.py * m_nx + r.px) * kGridVertices, true);
    SetPatchWorld(r, shader);
    // The patch's corner as a fraction of the map, so one overlay texture stretches over the whole
    // terrain: px = 16 of 64 gives 0.25.
    SetVector(shader, TeShaderData::kDebugInfo,
              {static_cast<float>(r.px) / static_cast<float>(m_nx), static_cast<float>(r.py) / static_cast<float>(m_ny),
               mapW, mapH});
    shader->CommitChanges();
    DrawStrip();
  }
  shader->EndPass();
  shader->EndShader();
}

// ---- shadow casters

void TerrainRenderer::DrawShadowCasters(RenderView* view, u32 cullMode) {
  // 1.
  if (Var::RenderTerrain.Get() == 0 || Var::TerrainTexture.Get() == 0 || !view) return;
  // 2.
  float depthBias = 0.0f, slopeBias = 0.0f;
  GetTerrainShadowBias(depthBias, slopeBias);
  // 3.
  SharedPatchResources& shared = GetShared();
  if (Gfx::Device* d = Raw()) d->SetVertexDeclaration(shared.gridDeclaration);
  shared.grid.SetStreamSource(0, 0, false);
  Shader* shader = GetTerrainShader(0, false);
  if (!shader) return;
  shader->BeginShader();
  shared.strip.Bind();
  shader->BeginPass(kPassShadowCasters);
  shader->SetGlobalParams();
  // The biases are set after BeginPass, so render states the pass may apply do not replace them.
  SetState(Gfx::kRsDepthBias, FloatBits(depthBias));
  SetState(Gfx::kRsSlopeScaleDepthBias, FloatBits(slopeBias));
  // 4.
  constexpr u8 kBoth = TerrainPatchRecord::kVisible | TerrainPatchRecord::kInShadowRange;
  for (const TerrainPatchRecord& r : view->terrain) {
    // Both bits are required: a patch that is visible but outside the shadow range, or the
    // reverse, casts nothing here.
    if ((r.flags & kBoth) != kBoth || r.span > 1) continue;
    m_terrainData.SetStreamSource(1, static_cast<u32>(r.py * m_nx + r.px) * kGridVertices, true);
    SetPatchWorld(r, shader);
    shader->CommitChanges();
    SetState(Gfx::kRsCullMode, cullMode);
    DrawStrip();
  }
  // 5.
  SetState(Gfx::kRsDepthBias, 0);
  SetState(Gfx::kRsSlopeScaleDepthBias, 0);
  shader->EndPass();
  shader->EndShader();
}

}  // namespace VNX
