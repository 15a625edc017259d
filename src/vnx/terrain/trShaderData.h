// The parameter binders of the terrain and water effects: the handles of the
// effect parameters the terrain renderer sets, looked up by name whenever the
// shader (re)binds them. A parameter the effect does not declare keeps a null
// handle, which the drawing skips where it is optional ("THeightFogCoef").
// Both binders belong to their shader, which deletes them with itself.
#pragma once
#include "vnx/shader/reShader.h"

namespace VNX {

class TeShaderData : public IShaderData {
 public:
  enum Index {
    kDiffuseMap, kSplatMap, kNormalMap, kIsoMap, kPatchInfo, kAngleInfo, kSplatCoef, kBakedData, kBakedTerrain,
    kInvWorldSize, kLightPos, kLightParams, kDebugInfo, kHeightFogCoef, kCount
  };
  // The effect parameter of each handle, in lookup order.
  static const char* const kNames[kCount];
  void Bind(Shader* shader) override;
  bool OwnedByShader() override { return true; }
  FxHandle handles[kCount] = {};
};

class WaShaderData : public IShaderData {
 public:
  enum Index {
    kWaterBump, kWaterRefl, kWaterRefl2, kWaterRefr, kWaterSpec, kWaterEnv, kWaterEnv2, kWaterBlendFactor,
    kBullOffset, kCount
  };
  static const char* const kNames[kCount];
  void Bind(Shader* shader) override;
  bool OwnedByShader() override { return true; }
  FxHandle handles[kCount] = {};
};

// Looks up each name at the effect's top level into the matching handle (all
// null without an effect).
void BindParametersByName(Shader* shader, const char* const* names, FxHandle* handles, int count);

}  // namespace VNX
