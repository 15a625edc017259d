// What the drawing steps ask of the parts around them: the "terrain"
// depth-bias set of the engine's shadow bias table (no bias while there is no
// table), and the point-light query, through a hook because the point lights
// live above the renderer's libraries (without one every id answers as an
// unregistered one).
#include "vnx/shadow/reShadowBias.h"
#include "vnx/terrain/trTerrainRenderer.h"

namespace VNX {

namespace {
PointLightQuery g_pointLightQuery = nullptr;
}  // namespace

void SetPointLightQuery(PointLightQuery query) { g_pointLightQuery = query; }

void GetPointLight(i32 id, float* position, float* params) {
  if (g_pointLightQuery) return g_pointLightQuery(id, position, params);
  const float p[4] = {0, 0, 0, 1}, q[4] = {0, 0, 0, 2};
  for (int i = 0; i < 4; ++i) position[i] = p[i], params[i] = q[i];
}

void GetTerrainShadowBias(float& depthBias, float& slopeBias) {
  depthBias = slopeBias = 0.0f;
  if (!g_ShadowBias) return;
  const ShadowBiasRecord& set = g_ShadowBias->Get(ShadowBias::kTerrainSet);
  depthBias = set.ssdb;
  slopeBias = set.sssb;
}

}  // namespace VNX
