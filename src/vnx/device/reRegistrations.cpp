/*
 * Defines the renderer's shared locks and interned names, and the start-up call that ties its
 * static objects into the program. The locks and names are built before main; RegisterRenderer
 * then touches one item from several object files and registers the camera classes and particle
 * behaviours. Other code reaches the locks through the getters and the names through the extern
 * declarations in the header.
 */
#include "vnx/device/reRegistrations.h"

#include "vnx/camera/vnxCamera.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/particles/parBehavior.h"

namespace VNX {

namespace {
// Recursive, so a thread that already holds one may take it again through a nested call. It must
// unlock as many times as it locked.
std::recursive_mutex g_videoModeRequestLock;
std::recursive_mutex g_interfaceLock;
std::recursive_mutex g_splatTextureLock;
std::recursive_mutex g_particleSystemCreateLock;
std::recursive_mutex g_particlesLock;
}  // namespace

// Each getter returns the one shared object by reference, so every caller locks the same mutex.
std::recursive_mutex& GetVideoModeRequestLock() { return g_videoModeRequestLock; }
std::recursive_mutex& GetInterfaceLock() { return g_interfaceLock; }
std::recursive_mutex& GetSplatTextureLock() { return g_splatTextureLock; }
std::recursive_mutex& GetParticleSystemCreateLock() { return g_particleSystemCreateLock; }
std::recursive_mutex& GetParticlesLock() { return g_particlesLock; }

namespace Names {
// These are built during static initialisation, so a static object in another source file must not
// count on them being ready.
const QTK::StringId Color("Color"), ColorModifier("ColorModifier"), SIModulation("SIModulation"), Opacity("Opacity"),
    TerrainShadingCoef("TerrainShadingCoef"), ShadowCoef("ShadowCoef"), ColorMask("ColorMask"),
    ObjectHeightFog("ObjectHeightFog"), LightPos("LightPos"), LightParams("LightParams"), tcDiff("tcDiff"),
    UnpackCoef("UnpackCoef");
const QTK::StringId radiusInner("radiusInner"), radiusOuter("radiusOuter"), color0("color0"), color1("color1"),
    intensity0("intensity0"), intensity1("intensity1"), time0("time0"), time1("time1"), behavior("behavior");
const QTK::StringId Sphere("Sphere"), Text("Text"), Polyline("Polyline"), Segments("Segments"),
    Orientation("Orientation"), AreaCylinder("AreaCylinder");
// The key "color1" is named color1Key because the point-light group already uses the name color1
// in this namespace. Both intern the same text.
const QTK::StringId type("type"), color("color"), color1Key("color1"), color2("color2"), font("font"),
    points("points"), radius("radius"), text("text"), ztest("ztest");
const QTK::StringId endpoint("endpoint"), trail_length("trail_length"), CDTObject("CDTObject"), entity("entity"),
    use_billboards("use_billboards"), minimap_size("minimap_size"), minimap_color("minimap_color"),
    max_segments("max_segments");
// Position matters as well as text: entry 0 is "Material", entry 3 is "DiffuseMap" and entry 11 is
// "Opacity". Inserting a name shifts all later indices, and the size must change here and in the
// header together.
const QTK::StringId kMaterialNames[35] = {
    "Material", "Materials", "Name", "DiffuseMap", "NormalMap", "CMaskMap", "AmbientOcclusionMap", "SIMap",
    "ColorizationMap", "TwoSided", "TexScrollTime", "Opacity", "ViewDependentOpacity", "SelfIllum", "GrassWind",
    "TreeWind", "NumInstances", "TerrainShaded", "CastShadow", "ReceiveShadow", "Water", "AlphaBlend", "DepthWrite",
    "AlphaTest", "UOffset", "VOffset", "USize", "VSize", "Property", "ShaderShadow", "ShaderNoShadow", "DtmDisable",
    "Compression", "mc", "EnvMapped"};
// The "my:" prefix is part of each interned string, so a lookup without it does not match. As
// above, indices follow the order written here, with "my:pos" at 8.
const QTK::StringId kParticleNames[82] = {
    "my:particle-system", "my:behavior", "my:type", "my:bins", "my:target-bins", "my:remove-bins", "my:add-bins",
    "my:enabled", "my:pos", "my:pos1", "my:pos2", "my:normal", "my:direction", "my:lod-modifier", "my:start-size",
    "my:mid-size", "my:end-size", "my:mid-spos", "my:x", "my:y", "my:z", "my:min", "my:max", "my:center",
    "my:radius", "my:radius-inner", "my:acceleration", "my:max-velocity", "my:initial-velocity", "my:velocity",
    "my:rpm", "my:friction", "my:value", "my:time-start", "my:time-stop", "my:time-period", "my:parts-per-sec",
    "my:max-live-count", "my:lifetime", "my:size", "my:alpha", "my:texture", "my:normalmap", "my:shader",
    "my:start-color-min", "my:start-color-max", "my:mid-color", "my:end-color", "my:r", "my:g", "my:b",
    "my:mid-pos", "my:color-type", "my:fade-in-time", "my:fade-out-time", "my:fade-in-alpha", "my:fade-out-alpha",
    "my:distance", "my:reset-new-flag", "my:start-rpm", "my:end-rpm", "my:start-angle", "my:tex-frames-x",
    "my:tex-frames-y", "my:texture-anim", "my:texture-fps", "my:emanate-copy-pos", "my:emanate-copy-rot",
    "my:emanate-copy-size", "my:emanate-copy-vel", "my:emanate-copy-rotvel", "my:emanate-copy-color",
    "my:emanate-copy-alpha", "my:mid-rpm", "my:final-rpm", "my:global", "my:spray-angle", "my:segments",
    "my:draw-order", "my:prev-speed-mul", "my:grad-speed-mul", "my:view-dependent-opacity"};
}  // namespace Names

// Storing the address of one item of each file keeps the file in the program.
const void* volatile g_rendererKeep = nullptr;

int RegisterRenderer() {
  // The pointer is volatile, so the compiler must keep each store even though the next one
  // overwrites it. Each store is a reference that makes the linker bring in the object file
  // defining that item.
  g_rendererKeep = &g_dcVNX;
  g_rendererKeep = &Var::ShadowRange;
  g_rendererKeep = &g_Device;
  g_rendererKeep = &Names::Opacity;
  // The persistence classes: a save game's camera comes back by class id.
  RegisterCameraClasses();
  // The particle behaviours the effect files name.
  Particles::RegisterBehaviors();
  // The result comes from the variable catalogue and does not tell whether the registrations above
  // succeeded.
  return Var::kVariableCount;
}

}  // namespace VNX
