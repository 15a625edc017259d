// The renderer's process-wide start-up items: log categories, interned names,
// engine variables and the renderer's locks. They are static objects made
// before main; RegisterRenderer is the one function start-up calls, so that the
// static library's object files holding them are always linked in.
#pragma once
#include <mutex>

#include "qtk/sys/crStringId.h"

namespace VNX {

// Also enters the camera classes in the persistence factory.
// Returns the number of engine variables of the catalogue (230).
int RegisterRenderer();

// The renderer's locks (the device lock is GetDeviceLock in reRenderDevice.h).
std::recursive_mutex& GetVideoModeRequestLock();
std::recursive_mutex& GetInterfaceLock();
std::recursive_mutex& GetSplatTextureLock();
std::recursive_mutex& GetParticleSystemCreateLock();
std::recursive_mutex& GetParticlesLock();

// Interned names the renderer's readers compare by id.
namespace Names {
// Per-object effect parameters of the game render object, and the grass's.
extern const QTK::StringId Color, ColorModifier, SIModulation, Opacity, TerrainShadingCoef, ShadowCoef, ColorMask,
    ObjectHeightFog, LightPos, LightParams, tcDiff, UnpackCoef;
// Point-light properties.
extern const QTK::StringId radiusInner, radiusOuter, color0, color1, intensity0, intensity1, time0, time1, behavior;
// Code renderables: kinds and keys.
extern const QTK::StringId Sphere, Text, Polyline, Segments, Orientation, AreaCylinder;
extern const QTK::StringId type, color, color1Key, color2, font, points, radius, text, ztest;
// Trails and entity keys.
extern const QTK::StringId endpoint, trail_length, CDTObject, entity, use_billboards, minimap_size, minimap_color,
    max_segments;
// Material files, in the order of their table.
extern const QTK::StringId kMaterialNames[35];
// The particle system vocabulary, in the order of its table.
extern const QTK::StringId kParticleNames[82];
}  // namespace Names

}  // namespace VNX
