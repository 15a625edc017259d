// The renderer's scene settings as a realm's scene parameters: the engine
// object calls this on a realm's new record, so that its engine variables
// replace the realm defaults.
#pragma once

namespace ZMB {
class SceneParams;
}

namespace VNX {

// Under the record's lock: fog start and end and the far plane ("vnx.FogStart",
// "vnx.FogEnd", "vnx.FarZ", metres, x 100), the shadow darkness, the sun angles
// ("vnx.SunWidthAngle", "vnx.SunHeightAngle", x 1000), the fog, sun, sun back
// and sky colours (0xAARRGGBB split into channels) and the skybox name, each
// as a constant ramp.
void FillSceneRenderParams(ZMB::SceneParams& params);

}  // namespace VNX
