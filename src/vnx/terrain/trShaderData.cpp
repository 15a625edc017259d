/*
 * Fills the handle arrays of the terrain and water binders: both Bind methods hand their own name
 * table to one shared loop, so a binder differs only in its names and its count.
 */
#include "vnx/terrain/trShaderData.h"

namespace VNX {

// Same order as Index: handles[i] is looked up from kNames[i], so both change together.
const char* const TeShaderData::kNames[kCount] = {
    "DiffuseMap", "SplatMap", "NormalMap",   "IsoMap",     "PatchInfo", "AngleInfo", "SplatCoef",
    "BakedData",  "BakedTerrain", "InvWorldSize", "LightPos", "LightParams", "DebugInfo", "THeightFogCoef"};

const char* const WaShaderData::kNames[kCount] = {"WaterBump", "WaterRefl", "WaterRefl2",       "WaterRefr", "WaterSpec",
                                                  "WaterEnv",  "WaterEnv2", "WaterBlendFactor", "BullOffset"};

void BindParametersByName(Shader* shader, const char* const* names, FxHandle* handles, int count) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  for (int i = 0; i < count; ++i) handles[i] = fx ? fx->GetParameterByName(0, names[i]) : 0;
}

void TeShaderData::Bind(Shader* shader) { BindParametersByName(shader, kNames, handles, kCount); }
void WaShaderData::Bind(Shader* shader) { BindParametersByName(shader, kNames, handles, kCount); }

}  // namespace VNX
