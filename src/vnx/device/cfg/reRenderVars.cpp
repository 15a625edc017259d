/*
 * Defines the engine variables that the renderer reads, giving each a script name, an optional
 * change callback and a starting value. Most have a null callback, so a change takes effect when
 * other code reads the value or tests its changed flag, as the per-frame pass in
 * reRenderSettings.cpp does. The render path and the instance cap have callbacks of their own that
 * act on a change directly. The variables whose script names begin with "DTM." share one callback,
 * which only raises a request flag.
 */
#include "vnx/device/cfg/reRenderVars.h"

#include "vnx/device/adapter/reRenderSettings.h"

namespace VNX {

// Several changes before the flag is read merge into one request. The initializer is a constant,
// so the flag is ready before the variables below are constructed.
std::atomic<bool> g_DtmSlotsRequest{false};

// Does not record which variable changed, so whoever serves the request has to read the DTM values
// again. A script that sets all 11 counts in a row costs 11 stores and leaves one raised flag.
void OnDtmVarChanged(ZMB::LuaVar&) { g_DtmSlotsRequest.store(true); }

namespace Var {

// The arguments are the script name, the change callback (null for none) and the starting value.
// The script name is a string of its own: renaming the C++ object leaves scripts working, while
// editing the string breaks those that use it.
ZMB::LuaInt GR_ShowFrameTime("vnx.GR_ShowFrameTime", nullptr, 0);
ZMB::LuaInt TerrainUseSmartBlur("vnx.TerrainUseSmartBlur", nullptr, 0);
ZMB::LuaInt DrawTerrainGrid("vnx.DrawTerrainGrid", nullptr, 0);
ZMB::LuaInt RenderStatistics("vnx.RenderStatistics", nullptr, 0);
ZMB::LuaInt DisableDiffuseMaps("vnx.DisableDiffuseMaps", nullptr, 0);
ZMB::LuaInt DisableNormalMaps("vnx.DisableNormalMaps", nullptr, 0);
ZMB::LuaInt DisableGlossMaps("vnx.DisableGlossMaps", nullptr, 0);
ZMB::LuaInt DisableAOMaps("vnx.DisableAOMaps", nullptr, 0);
ZMB::LuaInt DisableSIMaps("vnx.DisableSIMaps", nullptr, 0);
ZMB::LuaInt CountPointLights("vnx.CountPointLights", nullptr, 0);
ZMB::LuaInt ShowSpots("vnx.ShowSpots", nullptr, 0);
ZMB::LuaInt ShowDebugInfo("vnx.ShowDebugInfo", nullptr, 0);
ZMB::LuaInt DisableUILayer("vnx.DisableUILayer", nullptr, 0);
ZMB::LuaInt uiTriggerSave("vnx.uiTriggerSave", nullptr, 0);
ZMB::LuaInt AnimDebug("vnx.AnimDebug", nullptr, 0);
ZMB::LuaInt AnimDebugSkel("vnx.AnimDebugSkel", nullptr, 0);
// This pair starts with the same values as FlyCameraSpeed and FlyCameraScrollSpeed further down,
// 100 and 8, but the variables are separate: setting one pair leaves the other as it was.
ZMB::LuaFloat MaxCameraSpeed("vnx.MaxCameraSpeed", nullptr, 100.0f);
ZMB::LuaFloat MaxCameraScrollSpeed("vnx.MaxCameraScrollSpeed", nullptr, 8.0f);
ZMB::LuaInt SunHeightAngle("vnx.SunHeightAngle", nullptr, 90);
ZMB::LuaInt SunWidthAngle("vnx.SunWidthAngle", nullptr, 0);
// FogStart, FogEnd and FarZ start in rising order: 100, 200, 1000. They have no callback that
// relates them, so a script that moves one of them must adjust the others itself.
ZMB::LuaInt FogStart("vnx.FogStart", nullptr, 100);
ZMB::LuaInt FogEnd("vnx.FogEnd", nullptr, 200);
ZMB::LuaInt FarZ("vnx.FarZ", nullptr, 1000);
// The literal is too large for a signed 32-bit integer, hence the cast. It keeps the bit pattern,
// top byte 0xFF and the rest zero, so the variable reads as -16777216. Code that takes the color
// apart should convert it back to unsigned first.
ZMB::LuaInt SunColor("vnx.SunColor", nullptr, static_cast<QTK::i32>(0xFF000000u));
ZMB::LuaInt SunBackColor("vnx.SunBackColor", nullptr, static_cast<QTK::i32>(0xFF000000u));
ZMB::LuaInt SkyColor("vnx.SkyColor", nullptr, static_cast<QTK::i32>(0xFF000000u));
ZMB::LuaInt FogColor("vnx.FogColor", nullptr, static_cast<QTK::i32>(0xFF000000u));
ZMB::LuaInt ShadowDarkness("vnx.ShadowDarkness", nullptr, 40);
ZMB::LuaStr Skybox("vnx.Skybox", nullptr, "terrain/sky/mountain/morning");
// One entry per size, halving from 4096 down to 4, so index i stands for 4096 >> i: index 2 is
// 1024 and index 10 is 4. The order matters to code that goes by index, and a new size also needs
// a row in the two arrays below.
ZMB::LuaInt DTM_num[11] = {
    {"DTM.num_4096", &OnDtmVarChanged, 2},
    {"DTM.num_2048", &OnDtmVarChanged, 2},
    {"DTM.num_1024", &OnDtmVarChanged, 2},
    {"DTM.num_512", &OnDtmVarChanged, 2},
    {"DTM.num_256", &OnDtmVarChanged, 2},
    {"DTM.num_128", &OnDtmVarChanged, 2},
    {"DTM.num_64", &OnDtmVarChanged, 2},
    {"DTM.num_32", &OnDtmVarChanged, 2},
    {"DTM.num_16", &OnDtmVarChanged, 2},
    {"DTM.num_8", &OnDtmVarChanged, 2},
    {"DTM.num_4", &OnDtmVarChanged, 2}};
// Same size order as DTM_num, so one index picks the matching entry in each array: index 3 is size
// 512 in all three.
ZMB::LuaInt DTM_forced_dxt1[11] = {
    {"DTM.forced_dxt1_4096", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_2048", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_1024", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_512", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_256", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_128", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_64", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_32", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_16", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_8", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt1_4", &OnDtmVarChanged, 0}};
// Parallel to the two arrays above. Like them, each entry has the shared callback, so changing a
// single size raises the same request as changing them all.
ZMB::LuaInt DTM_forced_dxt3[11] = {
    {"DTM.forced_dxt3_4096", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_2048", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_1024", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_512", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_256", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_128", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_64", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_32", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_16", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_8", &OnDtmVarChanged, 0},
    {"DTM.forced_dxt3_4", &OnDtmVarChanged, 0}};
ZMB::LuaInt Antialiasing("vnx.Antialiasing", nullptr, 0);
ZMB::LuaInt Anisotropy("vnx.Anisotropy", nullptr, 0);
ZMB::LuaInt MipmapLodBias("vnx.MipmapLodBias", nullptr, 0);
// Polled by ApplyChangedRenderVars, which treats any nonzero value as wireframe and 0 as solid
// fill. A change therefore shows from the next frame's pass on, not at the moment it is set.
ZMB::LuaInt Wireframe("vnx.Wireframe", nullptr, 0);
ZMB::LuaInt RenderSingleTriangle("vnx.RenderSingleTriangle", nullptr, 0);
ZMB::LuaInt EvictManagedAtReset("vnx.EvictManagedAtReset", nullptr, 0);
ZMB::LuaInt EvictManagedAtCreate("vnx.EvictManagedAtCreate", nullptr, 0);
ZMB::LuaInt PrintRT("vnx.PrintRT", nullptr, 0);
ZMB::LuaInt MaxTimers("vnx.MaxTimers", nullptr, 0);
ZMB::LuaInt RenderUnfocused("vnx.RenderUnfocused", nullptr, 0);
ZMB::LuaInt RenderMT("vnx.RenderMT", nullptr, 0);
ZMB::LuaInt PauseRQ("vnx.PauseRQ", nullptr, 0);
ZMB::LuaInt InterfaceInScreenshot("vnx.InterfaceInScreenshot", nullptr, 0);
ZMB::LuaInt DetailReport("vnx.DetailReport", nullptr, 0);
// The callback turns the name into a GPU class the hardware can carry, so the class in force can
// differ from the text here. The changed flag is also polled each frame, where it raises the
// shader reload counter and touches Postprocess.
ZMB::LuaStr RenderPath("vnx.RenderPath", &OnRenderPathChanged, "");
// Starts at 1, the same as the effective cap in reRenderSettings.cpp, so the two agree before the
// first change. The callback may write this variable again: a value outside 1 to 16 becomes 16,
// and an adapter without instancing brings it to 1. Drawing code should use GetInstanceCap, which
// can be lower than the value here.
ZMB::LuaInt MaxInstanceCap("vnx.MaxInstanceCap", &OnMaxInstanceCapChanged, 1);
ZMB::LuaInt UseShaderCache("vnx.UseShaderCache", nullptr, 1);
ZMB::LuaInt SaveShaderState("vnx.SaveShaderState", nullptr, 0);
// The script command ReloadTextures touches this variable without altering its text, so a raised
// changed flag does not prove that the name is different.
ZMB::LuaStr TextureSet("vnx.TextureSet", nullptr, "");
// Has no callback, unlike the DTM variables around it: switching it does not raise
// g_DtmSlotsRequest.
ZMB::LuaInt UseDtm("vnx.UseDtm", nullptr, 0);
// By the size order of the arrays above, the starting limits of 1024 and 64 correspond to indices
// 2 and 6, a span of five sizes.
ZMB::LuaInt DTM_max_size("DTM.max_size", &OnDtmVarChanged, 1024);
ZMB::LuaInt DTM_min_size("DTM.min_size", &OnDtmVarChanged, 64);
ZMB::LuaInt DTM_max_vidmem_usage("DTM.max_vidmem_usage", &OnDtmVarChanged, 50);
ZMB::LuaInt DTM_dxt1("DTM.dxt1", &OnDtmVarChanged, 50);
ZMB::LuaInt DTM_dxt3("DTM.dxt3", &OnDtmVarChanged, 50);
ZMB::LuaFloat NearZ("vnx.NearZ", nullptr, 1.0f);
ZMB::LuaFloat FovAngle("vnx.FovAngle", nullptr, 90.0f);
ZMB::LuaInt DisableSunColor("vnx.DisableSunColor", nullptr, 0);
ZMB::LuaInt DisableBackColor("vnx.DisableBackColor", nullptr, 0);
ZMB::LuaInt DisableSkyColor("vnx.DisableSkyColor", nullptr, 0);
ZMB::LuaFloat DistanceModifier("vnx.DistanceModifier", nullptr, 100.0f);
ZMB::LuaFloat FadeDistanceModifier("vnx.FadeDistanceModifier", nullptr, 100.0f);
ZMB::LuaInt HeightFog("vnx.HeightFog", nullptr, 0);
ZMB::LuaInt HeightFogThreshold("vnx.HeightFogThreshold", nullptr, 0);
ZMB::LuaInt ZPass("vnx.ZPass", nullptr, 0);
ZMB::LuaInt ZPassRenderOps("vnx.ZPassRenderOps", nullptr, 0);
ZMB::LuaFloat ZPassThreshold("vnx.ZPassThreshold", nullptr, 0.5f);
ZMB::LuaInt ObjectBlending("vnx.ObjectBlending", nullptr, 0);
ZMB::LuaInt ShowDepthBuffer("vnx.ShowDepthBuffer", nullptr, 0);
ZMB::LuaInt SkyboxZRange("vnx.SkyboxZRange", nullptr, 1);
ZMB::LuaInt PostprocessBeforeTransparents("vnx.PostprocessBeforeTransparents", nullptr, 0);
ZMB::LuaInt EnablePostprocess("vnx.EnablePostprocess", nullptr, 0);
// Touched whenever the render path changes or all settings are applied again, so its users must
// expect a change signal with the same text.
ZMB::LuaStr Postprocess("vnx.Postprocess", nullptr, "");
// This value and WaterRefraction are copied into the active settings every frame whether or not
// they changed. Readers of GetActiveRenderSettings see a new value only after the next
// ApplyChangedRenderVars.
ZMB::LuaInt WaterReflection("vnx.WaterReflection", nullptr, 0);
ZMB::LuaInt WaterRefraction("vnx.WaterRefraction", nullptr, 0);
ZMB::LuaInt ReflectionRenderTargetSize("vnx.ReflectionRenderTargetSize", nullptr, 50);
ZMB::LuaInt RefractionRenderTargetSize("vnx.RefractionRenderTargetSize", nullptr, 50);
ZMB::LuaFloat WaterClipPlaneOffset("vnx.WaterClipPlaneOffset", nullptr, 0.0f);
ZMB::LuaInt EnableShadowTweak("vnx.EnableShadowTweak", nullptr, 0);
ZMB::LuaInt MapObjects("vnx.MapObjects", nullptr, 1);
ZMB::LuaInt MapRenderObjects("vnx.MapRenderObjects", nullptr, 0);
ZMB::LuaInt ShowSmallObjects("vnx.ShowSmallObjects", nullptr, 1);
// The underscore stands for the dot of the script name, which a C++ identifier cannot contain. The
// DTM variables and the camera constants below follow the same pattern.
ZMB::LuaInt const_SmallObjFadeMax("const.SmallObjFadeMax", nullptr, 90);
ZMB::LuaInt const_FadeCullRadius("const.FadeCullRadius", nullptr, 90);
ZMB::LuaInt UseObjectLOD("vnx.UseObjectLOD", nullptr, 0);
ZMB::LuaInt LODToleranceObjects("vnx.LODToleranceObjects", nullptr, 0);
ZMB::LuaInt ObjectLODCapMin("vnx.ObjectLODCapMin", nullptr, 0);
ZMB::LuaInt ObjectLODCapMax("vnx.ObjectLODCapMax", nullptr, 0);
ZMB::LuaInt ObjectBillboards("vnx.ObjectBillboards", nullptr, 0);
ZMB::LuaInt TerrainPatchesPerBbPatch("vnx.TerrainPatchesPerBbPatch", nullptr, 4);
ZMB::LuaInt HideDecals("vnx.HideDecals", nullptr, 0);
// The starting values allow two indices for each vertex: 20480 for 10240. No callback keeps that
// ratio, so changing one count leaves the other alone.
ZMB::LuaInt DecalsNumVertices("vnx.DecalsNumVertices", nullptr, 10240);
ZMB::LuaInt DecalsNumIndices("vnx.DecalsNumIndices", nullptr, 20480);
ZMB::LuaInt MaxTrails("vnx.MaxTrails", nullptr, 0);
ZMB::LuaInt MaxTrailLength("vnx.MaxTrailLength", nullptr, 0);
ZMB::LuaInt TrailSamplingTime("vnx.TrailSamplingTime", nullptr, 0);
ZMB::LuaInt HideTrails("vnx.HideTrails", nullptr, 0);
ZMB::LuaInt CRTextDistance("vnx.CRTextDistance", nullptr, 100);
ZMB::LuaInt RenderTerrain("vnx.RenderTerrain", nullptr, 1);
ZMB::LuaInt RenderTerrainBaked("vnx.RenderTerrainBaked", nullptr, 1);
ZMB::LuaInt RenderTerrainSplats("vnx.RenderTerrainSplats", nullptr, 1);
// Its changed flag is cleared by each ApplyChangedRenderVars call. Other code that wants to notice
// a change through the flag would have to test it before that call.
ZMB::LuaInt UseBakedTerrain("vnx.UseBakedTerrain", nullptr, 0);
// The two distances start 50 apart, 200 and 250, and are set independently of each other.
ZMB::LuaFloat BakedBlendStart("vnx.BakedBlendStart", nullptr, 200.0f);
ZMB::LuaFloat BakedBlendEnd("vnx.BakedBlendEnd", nullptr, 250.0f);
ZMB::LuaInt TerrainTexture("vnx.TerrainTexture", nullptr, 0);
ZMB::LuaInt TerrainCloudsShadow("vnx.TerrainCloudsShadow", nullptr, 0);
ZMB::LuaInt TerrainLayerShadowing("vnx.TerrainLayerShadowing", nullptr, 0);
ZMB::LuaInt TerrainDebugDraw("vnx.TerrainDebugDraw", nullptr, 0);
ZMB::LuaInt TerrainIsoRender("vnx.TerrainIsoRender", nullptr, 0);
ZMB::LuaInt TerrainAABB("vnx.TerrainAABB", nullptr, 0);
ZMB::LuaInt SortPatches("vnx.SortPatches", nullptr, 0);
ZMB::LuaInt MaxVisHeight("vnx.MaxVisHeight", nullptr, 0);
ZMB::LuaInt CullReflection("vnx.CullReflection", nullptr, 0);
ZMB::LuaInt BuildTerrainLOD("vnx.BuildTerrainLOD", nullptr, 0);
ZMB::LuaInt UseTerrainLOD("vnx.UseTerrainLOD", nullptr, 0);
ZMB::LuaFloat LODToleranceTerrain("vnx.LODToleranceTerrain", nullptr, 0.0f);
ZMB::LuaInt LODSkirts("vnx.LODSkirts", nullptr, 0);
// Index i belongs to level 2 << i, giving 2, 4, 8 and 16. The level number is part of the script
// name, so the order of the rows has to match it.
ZMB::LuaInt UseLOD[4] = {
    {"vnx.UseLOD2", nullptr, 0},
    {"vnx.UseLOD4", nullptr, 0},
    {"vnx.UseLOD8", nullptr, 0},
    {"vnx.UseLOD16", nullptr, 0}};
// Parallel to UseLOD: index 2 is level 8 in both. Reordering one array alone would pair a level's
// switch with another level's distance.
ZMB::LuaFloat LODDistance[4] = {
    {"vnx.LOD2Distance", nullptr, 0.0f},
    {"vnx.LOD4Distance", nullptr, 0.0f},
    {"vnx.LOD8Distance", nullptr, 0.0f},
    {"vnx.LOD16Distance", nullptr, 0.0f}};
ZMB::LuaInt SplatFullCoef("vnx.SplatFullCoef", nullptr, 80);
ZMB::LuaInt SplatOptimize("vnx.SplatOptimize", nullptr, 1);
ZMB::LuaInt RenderWater("vnx.RenderWater", nullptr, 1);
ZMB::LuaInt WaterQuality("vnx.WaterQuality", nullptr, 1);
// The starting duration divides evenly by the starting frame count: 1300 / 65 = 20 per frame.
// Changing only one of the two changes that quotient.
ZMB::LuaInt WaterAnimDuration("vnx.WaterAnimDuration", nullptr, 1300);
ZMB::LuaInt WaterAnimFrames("vnx.WaterAnimFrames", nullptr, 65);
// Like Skybox, this starts as a relative path with forward slashes and no file extension.
ZMB::LuaStr WaterFilename("vnx.WaterFilename", nullptr, "Textures/Water/Waves/water_00");
ZMB::LuaInt RenderGrass("vnx.RenderGrass", nullptr, 0);
// A change marks the grass of the whole allocated terrain dirty. The same pass also clears the
// changed flag of GrassDensity, so setting both in one frame causes one rebuild request rather
// than two.
ZMB::LuaInt SinglePassGrass("vnx.SinglePassGrass", nullptr, 0);
ZMB::LuaInt GrassFadeRangeMin("vnx.GrassFadeRangeMin", nullptr, 0);
ZMB::LuaInt GrassFadeRangeMax("vnx.GrassFadeRangeMax", nullptr, 0);
ZMB::LuaInt GrassDeviation("vnx.GrassDeviation", nullptr, 0);
ZMB::LuaInt DefaultGrassSlots("vnx.DefaultGrassSlots", nullptr, 0);
ZMB::LuaInt MaxGrassSlots("vnx.MaxGrassSlots", nullptr, 0);
ZMB::LuaInt GrassVertexBufferSize("vnx.GrassVertexBufferSize", nullptr, 0);
ZMB::LuaInt GrassIndexBufferSize("vnx.GrassIndexBufferSize", nullptr, 0);
// Polled after SinglePassGrass; a change by itself is enough to mark the whole map's grass dirty.
// Moving it in many small steps over several frames repeats that marking in each frame that sees a
// change.
ZMB::LuaInt GrassDensity("vnx.GrassDensity", nullptr, 100);
ZMB::LuaInt GrassPackUnderWater("vnx.GrassPackUnderWater", nullptr, 0);
ZMB::LuaInt GrassHeightQuantizationLimit("vnx.GrassHeightQuantizationLimit", nullptr, 10);
ZMB::LuaInt GrassAxisQuantizationLimit("vnx.GrassAxisQuantizationLimit", nullptr, 950);
ZMB::LuaInt TreeWind("vnx.TreeWind", nullptr, 1);
ZMB::LuaInt GrassWind("vnx.GrassWind", nullptr, 1);
ZMB::LuaInt TreeWindPeriod("vnx.TreeWindPeriod", nullptr, 0);
ZMB::LuaInt GrassWindPeriod("vnx.GrassWindPeriod", nullptr, 0);
ZMB::LuaInt WindGameTime("vnx.WindGameTime", nullptr, 0);
// Copied each frame like the water switches, but the active copy is forced to 0 on the DX81 class.
// This variable keeps its value there, so code that needs the switch in force should read the
// active settings.
ZMB::LuaInt Shadowmap("vnx.Shadowmap", nullptr, 0);
ZMB::LuaInt ShadowmapSize("vnx.ShadowmapSize", nullptr, 0);
ZMB::LuaInt ShadowmapBlur("vnx.ShadowmapBlur", nullptr, 0);
ZMB::LuaInt ShadowmapDepth("vnx.ShadowmapDepth", nullptr, 0);
ZMB::LuaInt ShowShadowmap("vnx.ShowShadowmap", nullptr, 0);
ZMB::LuaInt ShadowOnTerrain("vnx.ShadowOnTerrain", nullptr, 0);
ZMB::LuaInt ShadowOnWater("vnx.ShadowOnWater", nullptr, 0);
ZMB::LuaInt ShadowFromTerrain("vnx.ShadowFromTerrain", nullptr, 0);
ZMB::LuaInt ShadowFromTransparent("vnx.ShadowFromTransparent", nullptr, 0);
ZMB::LuaInt Shadow_NoTerrain("vnx.Shadow_NoTerrain", nullptr, 0);
ZMB::LuaFloat ShadowRange("vnx.ShadowRange", nullptr, 120.0f);
ZMB::LuaInt ShowFrustum("vnx.ShowFrustum", nullptr, 0);
ZMB::LuaFloat ShadowSpheresMul("vnx.ShadowSpheresMul", nullptr, 2.0f);
ZMB::LuaInt NewTerrainShadow("vnx.NewTerrainShadow", nullptr, 0);
ZMB::LuaInt NoAdditionalShadowPrecision("vnx.NoAdditionalShadowPrecision", nullptr, 0);
ZMB::LuaInt ForceFPSMap("vnx.ForceFPSMap", nullptr, 0);
ZMB::LuaInt Shadow_AllowATI("vnx.Shadow_AllowATI", nullptr, 0);
ZMB::LuaFloat snx("vnx.snx", nullptr, 1.0f);
ZMB::LuaFloat sny("vnx.sny", nullptr, 1.0f);
ZMB::LuaInt RenderParticles("vnx.RenderParticles", nullptr, 0);
ZMB::LuaInt SimulateParticles("vnx.SimulateParticles", nullptr, 0);
ZMB::LuaInt MaxParticles("vnx.MaxParticles", nullptr, 10000);
// The LOD distances start at 20 and 50. Both are plain values without a callback, so keeping the
// minimum below the maximum is up to whoever sets them.
ZMB::LuaFloat ParticleMinLODDistance("vnx.ParticleMinLODDistance", nullptr, 20.0f);
ZMB::LuaFloat ParticleMaxLODDistance("vnx.ParticleMaxLODDistance", nullptr, 50.0f);
ZMB::LuaInt ParticlesFPS("vnx.ParticlesFPS", nullptr, 8);
ZMB::LuaInt PartShutdownTime("vnx.PartShutdownTime", nullptr, 1500);
ZMB::LuaInt ParticlesGameTime("vnx.ParticlesGameTime", nullptr, 0);
ZMB::LuaInt DisableSkySprites("vnx.DisableSkySprites", nullptr, 0);
ZMB::LuaInt uiTextureWidth("vnx.uiTextureWidth", nullptr, 2048);
ZMB::LuaInt uiTextureHeight("vnx.uiTextureHeight", nullptr, 1024);
ZMB::LuaInt uiTextCacheWidth("vnx.uiTextCacheWidth", nullptr, 1024);
ZMB::LuaInt UIL_NumVertices("vnx.UIL_NumVertices", nullptr, 1024);
ZMB::LuaInt UIL_DoGrow("vnx.UIL_DoGrow", nullptr, 1);
// The script name has no table prefix, unlike its neighbors, and scripts must use it exactly as
// written.
ZMB::LuaFloat CameraMAXCenterDist("CameraMAXCenterDist", nullptr, 30.0f);
ZMB::LuaFloat const_CameraRTSPrecisionMove("const.CameraRTSPrecisionMove", nullptr, 100.0f);
ZMB::LuaFloat const_CameraRTSPrecisionRotate("const.CameraRTSPrecisionRotate", nullptr, 100.0f);
ZMB::LuaFloat const_CameraRTSPrecisionHeight("const.CameraRTSPrecisionHeight", nullptr, 100.0f);
ZMB::LuaInt const_CameraRTSZoomingMode("const.CameraRTSZoomingMode", nullptr, 0);
ZMB::LuaInt const_EditorCameraBorder("const.EditorCameraBorder", nullptr, 10);
ZMB::LuaInt const_GameCameraBorder("const.GameCameraBorder", nullptr, 150);
// Kept apart from MaxCameraSpeed and MaxCameraScrollSpeed in spite of the equal starting values,
// so a changed default in one place does not carry over to the other.
ZMB::LuaFloat FlyCameraSpeed("vnx.FlyCameraSpeed", nullptr, 100.0f);
ZMB::LuaFloat FlyCameraScrollSpeed("vnx.FlyCameraScrollSpeed", nullptr, 8.0f);
ZMB::LuaInt ObjectCull("vnx.ObjectCull", nullptr, 0);
ZMB::LuaInt RenderBSpheres("vnx.RenderBSpheres", nullptr, 0);
ZMB::LuaInt RenderOBBs("vnx.RenderOBBs", nullptr, 0);
ZMB::LuaInt ShowBlockPass("vnx.ShowBlockPass", nullptr, 0);
ZMB::LuaInt ShowCollisionVolumes("vnx.ShowCollisionVolumes", nullptr, 0);
ZMB::LuaInt RenderTerrainCursor("vnx.RenderTerrainCursor", nullptr, 0);

}  // namespace Var
}  // namespace VNX
