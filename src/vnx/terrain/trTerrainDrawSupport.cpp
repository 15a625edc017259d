// What the drawing steps ask of the parts around them, in the least form they
// need until those parts exist: the terrain shader variants by light count
// and height fog (looked up in the engine's shader cache, with the terrain's
// error effect in place of one that cannot be built), the point-light query
// (no light is registered yet) and the "terrain" depth-bias set (no table yet:
// no bias).
#include <cstdio>
#include <string>

#include "vnx/shader/reShaderCache.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx/terrain/trTerrainRenderer.h"

namespace VNX {

namespace {
QTK::RCPtr<Shader> g_variants[16];
}  // namespace

Shader* TerrainRenderer::GetTerrainShader(i32 lightCount, bool heightFog) {
  if (lightCount < 0) lightCount = 0;
  if (lightCount > 7) lightCount = 7;
  QTK::RCPtr<Shader>& slot = g_variants[lightCount + (heightFog ? 8 : 0)];
  if (slot) return slot.Get();
  if (!g_ShaderCache) return nullptr;
  std::string key = "VNX/terrain.fx";
  if (heightFog) key += "|HFOG";
  char lights[24];
  std::snprintf(lights, sizeof lights, "|POINTLIGHTS %d", lightCount);
  key += lights;
  const std::string error = ShaderCache::GetErrorShaderName();
  ShaderCache::SetErrorShaderName("VNX/TerrainError.fx");
  g_ShaderCache->GetShader(slot, key.c_str());
  ShaderCache::SetErrorShaderName(error.c_str());
  if (slot && !slot->GetShaderData()) {
    auto* binder = new TeShaderData();
    slot->SetShaderData(binder);
  }
  return slot.Get();
}

void ReleaseTerrainShaderVariants() {
  for (QTK::RCPtr<Shader>& s : g_variants) s.Release();
}

void GetPointLight(i32, float* position, float* params) {
  const float p[4] = {0, 0, 0, 1}, q[4] = {0, 0, 0, 2};
  for (int i = 0; i < 4; ++i) position[i] = p[i], params[i] = q[i];
}

void GetTerrainShadowBias(float& depthBias, float& slopeBias) { depthBias = slopeBias = 0.0f; }

}  // namespace VNX
