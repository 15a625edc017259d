// What the drawing steps ask of the parts around them, in the least form they
// need until those parts exist: the point-light query (no light is registered
// yet, so every id answers as an unregistered one) and the "terrain"
// depth-bias set (no bias table is made yet: no bias).
#include "vnx/terrain/trTerrainRenderer.h"

namespace VNX {

void GetPointLight(i32, float* position, float* params) {
  const float p[4] = {0, 0, 0, 1}, q[4] = {0, 0, 0, 2};
  for (int i = 0; i < 4; ++i) position[i] = p[i], params[i] = q[i];
}

void GetTerrainShadowBias(float& depthBias, float& slopeBias) { depthBias = slopeBias = 0.0f; }

}  // namespace VNX
