// The per-object shader parameters of a game render object, its material
// choice and texture overrides, the point-light, terrain-shading and
// height-fog steps of its update, and the render callback.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gfx/GfxDevice.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/object/vnxGameRenderObj.h"
#include "vnx/object/vnxPointLights.h"
#include "vnx/shader/reShader.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {


// Takes x, y and z from bits 16 to 23, 8 to 15 and 0 to 7, each times scale: with scale 0.01 the
// word 0x00FF6432 gives 2.55, 1.0 and 0.5. The top byte goes into w only when alpha is set.
QTK::Vector4F ByteColour(u32 word, float scale, bool alpha) {
  QTK::Vector4F v;
  v.x = static_cast<float>((word >> 16) & 0xFF) * scale;
  v.y = static_cast<float>((word >> 8) & 0xFF) * scale;
  v.z = static_cast<float>(word & 0xFF) * scale;
  if (alpha) v.w = static_cast<float>((word >> 24) & 0xFF) * scale;
  return v;
}

// The engine's parameter set wins over the shader's. Callers test the result for null before
// reading it.
RenderParams* CurrentParams() {
  if (g_Engine && g_Engine->params) return g_Engine->params;
  return Shader::GetRenderParams();
}

}  // namespace

// Registers addresses inside m_params, so later steps such as RefreshColours and UpdateLights only
// write new values there and do not register again. The two light entries cover arrays of three
// vectors.
void GameRenderObj::BindParamsToInner() {
  if (!m_inner) return;
  static const QTK::StringId kColorModifier("ColorModifier"), kSIModulation("SIModulation"), kColor("Color"),
      kOpacity("Opacity"), kTerrainShadingCoef("TerrainShadingCoef"), kShadowCoef("ShadowCoef"),
      kColorMask("ColorMask"), kObjectHeightFog("ObjectHeightFog"), kLightPos("LightPos"), kLightParams("LightParams");
  m_inner->AddToOpsList(kColorModifier, kOpParamVector, &m_params.colorModifier, 1);
  m_inner->AddToOpsList(kSIModulation, kOpParamFloat, &m_params.siModulation, 1);
  m_inner->AddToOpsList(kColor, kOpParamVector, &m_params.color, 1);
  m_inner->AddToOpsList(kOpacity, kOpParamFloat, &m_params.opacity, 1);
  m_inner->AddToOpsList(kTerrainShadingCoef, kOpParamFloat, &m_params.terrainShading, 1);
  m_inner->AddToOpsList(kShadowCoef, kOpParamVector, &m_params.shadow, 1);
  m_inner->AddToOpsList(kColorMask, kOpParamVector, &m_params.colorMask, 1);
  m_inner->AddToOpsList(kObjectHeightFog, kOpParamVector, &m_params.heightFog, 1);
  m_inner->AddToOpsList(kLightPos, kOpParamVector, m_params.lightPos, 3);
  m_inner->AddToOpsList(kLightParams, kOpParamVector, m_params.lightParams, 3);
  // Handles are resolved once, after the last entry has been added.
  m_inner->ResolveOpsHandles();
  if (m_object) m_inner->m_nOwnerFlags = m_object->GetFlags();
  if (m_entity) m_inner->SetOpsParam(this);
}

void GameRenderObj::BindObjectParams() {
  if (!m_object) return;
  BindParamsToInner();
  // Raising all four change bits before UpdateBounds makes this first update see position,
  // orientation, scale and hierarchy as changed.
  m_object->SetFlagBits(kObjChangeBits, true);
  UpdateBounds();
  // The qualified call runs the base class step itself, not the override of this class a second
  // time.
  if (m_entity && m_inner) IRenderObj::UpdateBounds();
  RefreshColours(true);
  UpdateSkeleton();
}

// Converts a colour only when its packed word differs from the cached one. The caches start at 0,
// so without force a first value of 0 would look unchanged; an SI modulation of 0, for example,
// would leave the factor at its initial 1.0.
void GameRenderObj::RefreshColours(bool force) {
  if (!m_object) return;
  const u32 modifier = m_object->GetColorModifier();
  if (force || modifier != m_cacheColorModifier) {
    m_cacheColorModifier = modifier;
    const QTK::Vector4F v = ByteColour(modifier, 0.01f, false);
    m_params.colorModifier.x = v.x;
    m_params.colorModifier.y = v.y;
    m_params.colorModifier.z = v.z;
  }
  const u32 si = m_object->GetSIModulation();
  if (force || si != m_cacheSIModulation) {
    m_cacheSIModulation = si;
    m_params.siModulation = static_cast<float>(si) * 0.01f;
  }
  const u32 color = m_object->GetColor();
  if (force || color != m_cacheColor) {
    m_cacheColor = color;
    const QTK::Vector4F v = ByteColour(color, 1.0f / 255.0f, false);
    m_params.color.x = v.x;
    m_params.color.y = v.y;
    m_params.color.z = v.z;
  }
}

// Unlike RefreshColours this keeps the alpha byte, so 0x80FFFFFF gives w = 128 / 255, about 0.5.
// It has its own cache because RefreshColours may already have stored the same word in
// m_cacheColor.
void GameRenderObj::RefreshColourMask() {
  if (!m_object) return;
  const u32 color = m_object->GetColor();
  if (color == m_cacheColorMask) return;
  m_cacheColorMask = color;
  m_params.colorMask = ByteColour(color, 1.0f / 255.0f, true);
}

void GameRenderObj::ApplyMaterial() {
  if (!m_object) return;
  m_materialId = m_object->GetMaterialId();
  if (!m_entity) return;
  StateMeshRecord* record = GetCurrentRecord();
  if (!record || record->materials.empty()) return;
  // Part 0 is the fallback when no part id matches; a single material is taken without comparing
  // ids. The first match wins.
  size_t part = 0;
  if (record->materials.size() > 1) {
    for (size_t i = 0; i < record->materials.size(); ++i) {
      if (record->materials[i].partId == m_materialId) {
        part = i;
        break;
      }
    }
  }
  QTK::RCPtr<Material> material = record->materials[part].material;
  if (!m_entity->GetRenderFlag()) {
    SetMaterial(material);
    return;
  }
  ZMB::IClassInstance* props = m_object->GetClassInstance();
  static const QTK::StringId kTexture("texture"), kXOffset("x_offset"), kYOffset("y_offset"), kScale("scale"),
      kTcDiff("tcDiff");
  const char* t = props ? props->GetString(kTexture) : nullptr;
  if (!t || !*t || !material) {
    // Back to the part's own material: the copy's slots shared with it are blanked to -1 before
    // the copy is let go. The diffuse slot is left alone because it holds the override texture.
    if (m_materialOverride) {
      for (int slot = 0; slot < kMaterialSlots; ++slot)
        if (slot != kSlotDiffuse) m_materialOverride->textures[slot] = -1;
      for (auto& sub : m_materialOverride->subMaterials)
        for (QTK::i32& id : sub->textures) id = -1;
    }
    SetMaterial(material);
    m_materialOverride.Release();
    m_params.tcDiff.x = m_params.tcDiff.y = 0.0f;
    m_params.tcDiff.w = 1.0f;
  } else {
    std::string name;
    // A leading plus sign means a suffix for the current diffuse name, inserted before the
    // extension: "+_snow" on "rock.tga" gives "rock_snow.tga". Other values are used as the whole
    // name.
    if (t[0] == '+') {
      const QTK::i32 diffuse = material->GetDiffuseTexture();
      const std::string file = diffuse == -1 ? std::string() : TextureManager::GetTextureName(diffuse);
      const size_t dot = file.rfind('.');
      name = dot == std::string::npos ? std::string("INVALID TEXTURE HERE")
                                      : file.substr(0, dot) + (t + 1) + file.substr(dot);
    } else {
      name = t;
    }
    const QTK::i32 id = TextureManager::GetTextureId(name.c_str());
    QTK::RCPtr<Material> copy(new Material());
    copy->Assign(*material);
    copy->SetDiffuseTexture(id);
    // This reference keeps the old copy alive until SetMaterial has passed on the new one.
    QTK::RCPtr<Material> previous = m_materialOverride;
    m_materialOverride = copy;
    SetMaterial(m_materialOverride);
    if (previous) {
      // The old copy shares the part's textures; its own diffuse goes with it.
      for (int slot = 0; slot < kMaterialSlots; ++slot)
        if (slot != kSlotDiffuse) previous->textures[slot] = -1;
      for (auto& sub : previous->subMaterials)
        for (QTK::i32& sid : sub->textures) sid = -1;
      // If the texture has not changed, both copies hold the same id, so the old one gives it up
      // and the new one keeps it.
      if (previous->GetDiffuseTexture() == id) previous->SetDiffuseTexture(-1);
    }
    // Script values are in thousandths: an offset of 250 becomes 0.25 and a scale of 1000 becomes
    // 1.0. The class instance cannot be null here, since the texture name came from it.
    m_params.tcDiff.x = static_cast<float>(props->GetInt(kXOffset)) * 0.001f;
    m_params.tcDiff.y = static_cast<float>(props->GetInt(kYOffset)) * 0.001f;
    m_params.tcDiff.w = static_cast<float>(props->GetInt(kScale)) * 0.001f;
  }
  if (m_inner) {
    m_inner->AddToOpsList(kTcDiff, kOpParamVector, &m_params.tcDiff, 1);
    m_inner->ResolveOpsHandles();
  }
}

void GameRenderObj::UpdateLights() {
  if (!m_object) return;
  const i32 frame = static_cast<i32>(RenderDevice::GetFrameCount());
  // The initial m_lightFrame of -99999 makes the first call run the query. Later calls in the same
  // frame reuse the ids but read the light parameters again.
  if (frame != m_lightFrame) {
    const QTK::Point centre = m_object->GetVisualPos(m_object->GetClockTime());
    // World units are hundredths of a renderer unit, so the factor 50 searches half the bounding
    // radius: a radius of 4.0 gives 200, not 400.
    const i32 radius = QTK::SaturatingTrunc(static_cast<double>(m_worldSphere.radius * 50.0f));
    PointLights::CollectForSphere(centre, 3, radius, m_lightIds);
    m_lightCount = static_cast<i32>(m_lightIds.size());
    m_lightFrame = frame;
  }
  // Slots without a light must read as zero, not as the light of an earlier call.
  for (int i = 0; i < 3; ++i) {
    m_params.lightPos[i] = QTK::Vector4F{};
    m_params.lightParams[i] = QTK::Vector4F{};
  }
  for (size_t i = 0; i < m_lightIds.size() && i < 3; ++i)
    PointLights::GetParams(m_lightIds[i], m_params.lightPos[i], m_params.lightParams[i]);
}

void GameRenderObj::UpdateTerrainShading() {
  if (!m_terrain || !m_object) return;
  RenderParams* params = CurrentParams();
  if (!params) return;
  const QTK::Vector3F n = QTK::Normalize3(m_terrain->GetNormal(m_object->GetPos()));
  const QTK::Vector4F& sun = params->GetVector(RenderParams::kSunDirWorld);
  const QTK::Vector3F l = QTK::Normalize3(QTK::Vector3F{-sun.x, -sun.y, -sun.z});
  // A sun at or below the horizon lights no slope more than flat ground.
  if (l.z <= 0.0f) {
    m_params.terrainShading = 1.0f;
    return;
  }
  // Dividing by l.z makes flat ground exactly 1. With the sun at (0.6, 0, 0.8), a slope facing it
  // gives 1 / 0.8 = 1.25, and the slope (-0.6, 0, 0.8) gives 0.28 / 0.8 = 0.35.
  const float dot = n.x * l.x + n.y * l.y + n.z * l.z;
  m_params.terrainShading = std::max(dot, 0.0f) / l.z;
}

void GameRenderObj::UpdateHeightFog() {
  if (!m_object) return;
  // The never-set marker is not a real flag combination, so it counts as no flags before the fog
  // bit is added or removed.
  const u32 base = m_nFlags == kRenderNeverSet ? 0u : m_nFlags;
  const TerrainSet* set = g_Engine ? g_Engine->terrain : nullptr;
  if (!set || set->patchesX <= 0 || set->patchesY <= 0 || set->maxHeights.empty()) {
    SetFlags(base & ~kRenderHeightFog);
    return;
  }
  const i32 r = QTK::SaturatingTrunc(static_cast<double>(m_worldSphere.radius * 100.0f));
  QTK::Point p = m_object->GetVisualPos(m_object->GetClockTime());
  const bool hasBottom = p.z != QTK::kNoHeight && r != QTK::kNoHeight;
  // The subtraction is done in 64 bits so that a low object with a huge radius cannot wrap around.
  const QTK::i64 bottom = hasBottom ? static_cast<QTK::i64>(p.z) - r : 0;
  const i32 unit = TerrainSet::kPatchUnits;
  const i32 mapW = set->patchesX * unit, mapH = set->patchesY * unit;
  // An object off the map reads the patch at the map's edge.
  p.x = std::clamp(p.x, 0, mapW - 1);
  p.y = std::clamp(p.y, 0, mapH - 1);
  auto height = [&](i32 x, i32 y) {
    return static_cast<QTK::i64>(set->maxHeights[static_cast<size_t>(y / unit) * set->patchesX + x / unit]);
  };
  bool fogged = false;
  if (hasBottom) {
    // An object smaller than the threshold is tested against the patch under its centre only. A
    // larger one tests the patches its bounding square touches and stops at the first that is
    // higher than its bottom.
    if (static_cast<float>(Var::HeightFogThreshold.Get()) > m_worldSphere.radius) {
      fogged = bottom < height(p.x, p.y);
    } else {
      const i32 x0 = std::clamp(p.x - r, 0, mapW - 1), x1 = std::clamp(p.x + r, 0, mapW - 1);
      const i32 y0 = std::clamp(p.y - r, 0, mapH - 1), y1 = std::clamp(p.y + r, 0, mapH - 1);
      for (i32 py = y0 / unit; py <= y1 / unit && !fogged; ++py)
        for (i32 px = x0 / unit; px <= x1 / unit && !fogged; ++px)
          fogged = bottom < height(px * unit, py * unit);
    }
  }
  if (!fogged) {
    SetFlags(base & ~kRenderHeightFog);
    return;
  }
  SetFlags(base | kRenderHeightFog);
  RenderParams* params = CurrentParams();
  // The height comes from the patch under the centre, even when a neighbouring patch caused the
  // fog.
  const float h = static_cast<float>(height(p.x, p.y)) * 0.01f;
  const float start = (params ? params->GetFloat(RenderParams::kHeightFogStart) : 0.0f) + h - 30.0f;
  const float end = (params ? params->GetFloat(RenderParams::kHeightFogEnd) : 0.0f) + h - 30.0f;
  // x and y are slope and offset of a line over height that yields 0.5 at start and 0.625 at end.
  // With start 10 and end 20, x is 0.0125 and y is 0.375.
  m_params.heightFog.x = -0.125f / (start - end);
  m_params.heightFog.y = 0.625f - 0.125f * end / (end - start);
  m_params.heightFog.z = 0.0f;
  m_params.heightFog.w = params ? params->GetFloat(RenderParams::kHeightFogDensity) : 0.0f;
}

void GameRenderObj::OnRenderCallback(Shader* shader) {
  Platform::Gfx::Device* device = RenderDevice::GetDevice();
  if (!device || !shader) return;
  const bool twoSided = (m_materialFlags & kMtlTwoSided) != 0;
  // The draw runs while the logic thread may move objects: the mirror flag is
  // the copy the last update took.
  const bool mirrored = m_mirrored;
  if (!shader->IsShadowmapVariant()) {
    const float o = m_inner ? m_inner->GetOpacity() : 0.0f;
    if (o < 1.0f) {
      // Copies one grey level into the three low bytes: opacity 0.5 gives 127, hence 0x7F7F7F. At
      // full opacity the blend factor is left as it was.
      const u32 k = static_cast<u32>(QTK::SaturatingTrunc(static_cast<double>(o * 255.0f + 0.499f)));
      device->SetRenderState(Platform::Gfx::kRsBlendFactor, k * 0x010101u);
    }
    // Mirroring reverses the triangle winding, so the opposite side has to be culled; two-sided
    // materials take precedence over that.
    device->SetRenderState(Platform::Gfx::kRsCullMode, twoSided ? 1u : mirrored ? 2u : 3u);
    device->SetRenderState(Platform::Gfx::kRsZWriteEnable, (m_materialFlags & kMtlDepthWrite) ? 1u : 0u);
  } else {
    // The shadow map pass sets culling only and leaves blend factor and depth writing untouched.
    device->SetRenderState(Platform::Gfx::kRsCullMode,
                           twoSided ? RenderParams::kCullNone : mirrored ? RenderParams::kCullCW : RenderParams::kCullCCW);
  }
}

}  // namespace VNX
