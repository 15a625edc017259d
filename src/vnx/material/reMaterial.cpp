/*
 * Turns a material description into texture ids, flag bits and shader keys, and hands out the
 * shaders those keys name. InitFromDescription fills the fields, BuildShaderKey or BuildShaders
 * then derives one key per variant, and GetShader loads a shader on demand. The vectors shaders
 * and shaderKeys run parallel to the variant table, so an index from GetShaderVariant fits both.
 * Changing textures, coordinate sets or flags afterwards does not alter keys already built; they
 * have to be built again.
 */
#include "vnx/material/reMaterial.h"

#include <cstdio>
#include <map>

#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShaderCache.h"

namespace VNX {

namespace {

// The process-wide variant table: variant flags to index, made on first use.
struct VariantTable {
  std::map<QTK::u32, int> indexOf;
  std::vector<QTK::u32> flagsOf;

  VariantTable() {
    // Red goes in first to get index 0, the value GetShaderVariant falls back to.
    Add(kVariantRed);
    // The eight mixes of shadow 0x10, height fog 0x40 and stipple 0x80. Red is in none of them, so
    // red with shadow (0x12) finds no entry.
    static const QTK::u32 kSituations[8] = {0x0, 0x40, 0x10, 0x50, 0x80, 0xc0, 0x90, 0xd0};
    // The index is 1 + 8 x lights + position: two lights with 0x50 give flags 0x250 at 1 + 16 + 3
    // = 20. The total, 1 + 4 x 8 = 33, has to agree with kVariantCount.
    for (QTK::u32 n = 0; n < 4; ++n)
      for (QTK::u32 situation : kSituations) Add((n << kVariantPointLightShift) + situation);
  }
  void Add(QTK::u32 flags) {
    indexOf.emplace(flags, int(flagsOf.size()));
    flagsOf.push_back(flags);
  }
};

const VariantTable& Variants() {
  static const VariantTable table;
  return table;
}

// Texture slots in the order their defines are appended, with the define.
struct SlotDefine {
  int slot;
  const char* define;
};
// This order is part of the key text and differs from the slot order (colorization comes last).
// Reordering the entries changes the keys of materials that use several maps.
constexpr SlotDefine kSlotDefines[] = {
    {kSlotDiffuse, "|DIFFUSEMAP"}, {kSlotNormal, "|NORMALMAP"},  {kSlotColorMask, "|GLOSSMAP"},
    {kSlotSelfIllum, "|SIMAP"},    {kSlotAmbientOcclusion, "|MAO"}, {kSlotColorization, "|COLORIZATION"},
};

struct FlagDefine {
  QTK::i32 flag;
  const char* define;
};
// Flags without an entry here, such as two-sided or water, leave the key unchanged.
constexpr FlagDefine kFlagDefines[] = {
    {kMtlTreeWind, "|TREEWIND"}, {kMtlGrassWind, "|GRASSWIND"}, {kMtlSelfIllum, "|SELFILLUM"},
    {kMtlTerrainShaded, "|TERRAINSHADED"}, {kMtlEnvMapped, "|ENVMAP"},
    {kMtlViewDependentOpacity, "|VIEWDEPENDENTOPACITY"},
};

}  // namespace

Material::Material() {
  // The array has no initialiser of its own, and ClearResources unloads any id other than -1, so
  // the ids must be set before the destructor can run.
  for (QTK::i32& id : textures) id = -1;
}

Material::~Material() { ClearResources(); }

void Material::InitFromDescription(const MaterialPersist& d, const char* path) {
  // Either a non-default compression or DtmDisable turns streaming off for the whole material, not
  // for single slots.
  noStreaming = d.Compression != 0 || d.DtmDisable;
  const TextureKind kind = noStreaming ? TextureKind::Static : TextureKind::Dynamic;
  for (int slot = 0; slot < kMaterialSlots; ++slot) {
    const std::string& name = d.textureNames[slot];
    textures[slot] = name.empty() ? -1 : TextureManager::GetTextureId(name.c_str(), kind);
    uvSets[slot] = d.mc[slot];
  }
  flags = 0;
  const struct {
    QTK::i32 value;
    QTK::i32 bit;
  } switches[] = {
      {d.TwoSided, kMtlTwoSided},           {d.AlphaTest, kMtlAlphaTest},
      {d.DepthWrite, kMtlDepthWrite},       {d.SelfIllum, kMtlSelfIllum},
      {d.Water, kMtlWater},                 {d.TerrainShaded, kMtlTerrainShaded},
      {d.TreeWind, kMtlTreeWind},           {d.GrassWind, kMtlGrassWind},
      {d.EnvMapped, kMtlEnvMapped},         {d.ViewDependentOpacity, kMtlViewDependentOpacity},
      {d.CastShadow, kMtlCastShadow},       {d.ReceiveShadow, kMtlReceiveShadow},
  };
  for (const auto& s : switches)
    if (s.value != 0) flags |= s.bit;
  uOffset = d.UOffset;
  vOffset = d.VOffset;
  uSize = d.USize;
  vSize = d.VSize;
  const QTK::i32 cap = GetInstanceCap();
  // The description's count is only limited from above; a smaller value passes unchanged.
  numInstances = d.NumInstances < cap ? d.NumInstances : cap;
  blendMode = d.blendMode;
  texScrollTime = d.TexScrollTime;
  opacity = d.Opacity;
  shaderName = d.shaderName;
  // The blended bit follows the blend mode alone. Two-pass counts as not blended here, like no
  // blending.
  if (blendMode == kBlendBlend || blendMode == kBlendAdditive || blendMode == kBlendPremultiplied)
    flags |= kMtlBlended;
  else
    flags &= ~kMtlBlended;
  subMaterials.clear();
  subMaterials.reserve(d.subMaterials.size());
  for (const auto& sub : d.subMaterials) {
    // Sub-materials are filled by the same method, with their own textures and flags. The local
    // handle goes at the end of the pass, leaving the reference in the vector.
    QTK::RCPtr<Material> m(new Material());
    m->InitFromDescription(*sub, path);
    subMaterials.push_back(m);
  }
}

void Material::Assign(const Material& other) {
  // Without this test a self-assignment would unload its own textures and drop its sub-materials
  // before copying them.
  if (&other == this) return;
  ClearResources();
  for (int slot = 0; slot < kMaterialSlots; ++slot) {
    textures[slot] = other.textures[slot];
    uvSets[slot] = other.uvSets[slot];
  }
  flags = other.flags;
  opacity = other.opacity;
  numInstances = other.numInstances;
  blendMode = other.blendMode;
  texScrollTime = other.texScrollTime;
  uOffset = other.uOffset;
  vOffset = other.vOffset;
  uSize = other.uSize;
  vSize = other.vSize;
  noStreaming = other.noStreaming;
  // Shaders already loaded are shared with the other material. If it has no keys yet, this one has
  // none either, and GetShader later builds them from this material's own shaderName.
  shaders = other.shaders;
  shaderKeys = other.shaderKeys;
  subMaterials.reserve(other.subMaterials.size());
  for (const auto& sub : other.subMaterials) {
    QTK::RCPtr<Material> m(new Material());
    m->Assign(*sub);
    subMaterials.push_back(m);
  }
}

void Material::ClearResources() {
  for (QTK::i32& id : textures) {
    // Resetting each id to -1 makes a second call harmless, as when the destructor follows an
    // explicit call.
    if (id != -1) TextureManager::UnloadTexture(id);
    id = -1;
  }
  subMaterials.clear();
}

void Material::RequestTextures(float priority) {
  TextureManager* manager = TextureManager::Get();
  if (!manager || !manager->dtmEnabled) return;
  for (QTK::i32 id : textures)
    if (id != -1) TextureManager::RequestTexture(id, priority);
}

void Material::BuildShaderKey(const char* baseKey) {
  std::string key = baseKey ? baseKey : "";
  for (const SlotDefine& s : kSlotDefines) {
    if (textures[s.slot] == -1) continue;
    key += s.define;
    // Set 0 adds nothing and set 1 adds " 2", so a diffuse map on set 1 gives "|DIFFUSEMAP 2". The
    // single character needs a set from 0 to 8.
    if (uvSets[s.slot] != 0) {
      key += ' ';
      key += char('1' + uvSets[s.slot]);
    }
  }
  for (const FlagDefine& f : kFlagDefines)
    if (flags & f.flag) key += f.define;
  if (flags & kMtlBlended) {
    static const char* const kBlendDefines[] = {nullptr, "|BBLEND", "|BADD", "|BPREMUL", "|B2PASS"};
    // The range test also keeps out kBlendNone, whose null entry must not be appended to a string.
    if (blendMode >= kBlendBlend && blendMode <= kBlendTwoPass) key += kBlendDefines[blendMode];
  }
  BuildShaders(key.c_str());
}

void Material::BuildShaders(const char* key) {
  const VariantTable& table = Variants();
  // Old shader references are dropped together with the old keys, so GetShader cannot return a
  // shader made for an earlier key.
  shaders.assign(table.flagsOf.size(), QTK::RCPtr<Shader>());
  shaderKeys.assign(table.flagsOf.size(), QTK::StringId());
  const std::string base = key ? key : "";
  // The map runs in flag order, not index order; each key is therefore placed by its stored index.
  for (const auto& [variant, index] : table.indexOf) shaderKeys[size_t(index)] = QTK::StringId((base + VariantSuffix(variant)).c_str());
}

int Material::GetShaderVariant(QTK::u32 variantFlags) {
  const VariantTable& table = Variants();
  auto it = table.indexOf.find(variantFlags & kVariantMask);
  return it == table.indexOf.end() ? 0 : it->second;
}

// The light count is written even when it is 0, so no variant has an empty suffix. Flags 0x250
// give "|HFOG|INSHADOWRANGE|SHADOW|POINTLIGHTS 2".
std::string Material::VariantSuffix(QTK::u32 variantFlags) {
  std::string suffix;
  if (variantFlags & kVariantRed) suffix += "|RED";
  if (variantFlags & kVariantHeightFog) suffix += "|HFOG";
  if (variantFlags & kVariantShadow) suffix += "|INSHADOWRANGE|SHADOW";
  char lights[24];
  std::snprintf(lights, sizeof lights, "|POINTLIGHTS %u", (variantFlags >> kVariantPointLightShift) & 3u);
  suffix += lights;
  if (variantFlags & kVariantStipple) suffix += "|STIPPLE";
  return suffix;
}

const std::vector<QTK::u32>& Material::VariantFlagsByIndex() { return Variants().flagsOf; }

Shader* Material::GetShader(int index) {
  // Covers materials loaded with deferred shaders, which arrive here without keys.
  if (shaderKeys.empty()) BuildShaders(shaderName.c_str());
  if (index < 0 || size_t(index) >= shaderKeys.size()) return nullptr;
  QTK::RCPtr<Shader>& shader = shaders[size_t(index)];
  // A shader that stays null after the request is asked for again on the next call.
  if (!shader && g_ShaderCache) g_ShaderCache->GetShader(shader, shaderKeys[size_t(index)].c_str());
  return shader.Get();
}

void Material::GetUVTransform(float& u0, float& v0, float& us, float& vs) const {
  u0 = uOffset;
  v0 = vOffset;
  us = uSize;
  vs = vSize;
}

}  // namespace VNX
