// A material: how a mesh part is drawn. Six texture ids with their coordinate
// sets, switch flags, opacity, the uv transform, the instance count and the base
// effect, from which one shader key per drawing situation (variant) is derived;
// each variant's shader is loaded from the shader cache when first drawn.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/material/reMaterialPersist.h"

namespace VNX {

class Shader;

// Material flags.
enum MaterialFlag : QTK::i32 {
  kMtlTwoSided = 0x1,
  kMtlAlphaTest = 0x2,
  kMtlBlended = 0x4,
  kMtlDepthWrite = 0x8,
  kMtlSelfIllum = 0x10,
  kMtlWater = 0x20,
  kMtlTerrainShaded = 0x40,
  kMtlTreeWind = 0x80,
  kMtlGrassWind = 0x100,
  kMtlEnvMapped = 0x200,
  kMtlViewDependentOpacity = 0x400,
  kMtlCastShadow = 0x800,
  kMtlReceiveShadow = 0x1000,
};

// Blend modes.
enum MaterialBlend : QTK::i32 { kBlendNone, kBlendBlend, kBlendAdditive, kBlendPremultiplied, kBlendTwoPass };

// Variant flags: the drawing situation a shader variant is made for.
enum VariantFlag : QTK::u32 {
  kVariantRed = 0x2,
  kVariantShadow = 0x10,
  kVariantHeightFog = 0x40,
  kVariantStipple = 0x80,
  kVariantPointLightShift = 8,
  kVariantPointLightMask = 0x300,
  kVariantMask = 0x3d2,
};

class Material : public QTK::CRefCounted {
 public:
  // The number of shader variants every material carries.
  static constexpr int kVariantCount = 33;

  Material();
  ~Material() override;
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  // Fills the material from a description; texture ids come from the texture
  // manager (loaded directly when the description turns streaming off).
  void InitFromDescription(const MaterialPersist& d, const char* path);
  // Makes the material a copy of another (its shaderName excepted); texture ids
  // are copied without asking the texture manager again.
  void Assign(const Material& other);
  // Unloads the six textures (their ids become -1) and drops the sub-materials.
  void ClearResources();
  // Asks the texture streamer for the six textures while streaming is on.
  void RequestTextures(float priority);

  // Appends the material defines of the textures and switches to the base key,
  // then builds the shader keys from the result.
  void BuildShaderKey(const char* baseKey);
  // One interned key per variant (the key and the variant's defines); the
  // shaders are dropped and reloaded when next asked for.
  void BuildShaders(const char* key);
  // The variant index of a set of variant flags (other bits ignored); 0, the
  // red variant, for a combination the table does not hold.
  static int GetShaderVariant(QTK::u32 flags);
  // The defines a variant adds to a key.
  static std::string VariantSuffix(QTK::u32 flags);
  // The variant flags of each index, in index order.
  static const std::vector<QTK::u32>& VariantFlagsByIndex();
  // The shader of a variant, loaded through the engine's shader cache on first
  // use (no reference added). Keys that were never built are built from the
  // shaderName first; null for an index outside the table or without a cache.
  Shader* GetShader(int index);

  void GetUVTransform(float& uOffset, float& vOffset, float& uSize, float& vSize) const;
  bool HasShaders() const { return !shaderKeys.empty(); }
  QTK::i32 GetDiffuseTexture() const { return textures[kSlotDiffuse]; }
  void SetDiffuseTexture(QTK::i32 id) { textures[kSlotDiffuse] = id; }
  const char* GetShaderName() const { return shaderName.c_str(); }
  QTK::i32 GetSubMaterialCount() const { return QTK::i32(subMaterials.size()); }
  Material* GetSubMaterial(QTK::i32 index) const {
    return index >= 0 && index < GetSubMaterialCount() ? subMaterials[size_t(index)].Get() : nullptr;
  }

  QTK::i32 textures[kMaterialSlots];
  QTK::i32 uvSets[kMaterialSlots] = {};
  std::string shaderName;
  QTK::i32 flags = kMtlDepthWrite | kMtlAlphaTest;
  QTK::i32 opacity = 100;
  QTK::i32 numInstances = 1;
  QTK::i32 blendMode = kBlendNone;
  QTK::i32 texScrollTime = 0;
  float uOffset = 0.0f, vOffset = 0.0f, uSize = 1.0f, vSize = 1.0f;
  bool noStreaming = false;
  std::vector<QTK::RCPtr<Shader>> shaders;
  std::vector<QTK::StringId> shaderKeys;
  // Each owned by the material (one reference).
  std::vector<QTK::RCPtr<Material>> subMaterials;
};

}  // namespace VNX
