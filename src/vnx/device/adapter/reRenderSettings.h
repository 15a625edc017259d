// The renderer values that follow engine variables instead of being read at
// each use: the current GPU class (from the hardware and "vnx.RenderPath"), the
// effective instance cap (from "vnx.MaxInstanceCap"), the active water and
// shadow switches, and the per-frame application of changed render settings.
#pragma once
#include <atomic>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/vars/luaVars.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

// The GPU class for a requested class: "GPU_DX7" without pixel shaders or on
// request, "GPU_DX9" from pixel shader 2.0 unless "GPU_DX81" is asked for,
// else "GPU_DX81". The hardware's version is read on the first call only.
QTK::StringId GetGpuClass(QTK::StringId requested);
// The current GPU class: the best the hardware allows until "vnx.RenderPath"
// changes it.
QTK::StringId GetCurrentGpuClass();
// At most this many instances are drawn with one call (1 at start).
QTK::i32 GetInstanceCap();

// Change callbacks of "vnx.RenderPath" and "vnx.MaxInstanceCap".
void OnRenderPathChanged(ZMB::LuaVar& var);
void OnMaxInstanceCapChanged(ZMB::LuaVar& var);

// The switches the frame copies from their variables every frame.
struct ActiveRenderSettings {
  QTK::i32 waterReflection = 0;
  QTK::i32 shadowmap = 0;
  QTK::i32 waterRefraction = 0;
};
const ActiveRenderSettings& GetActiveRenderSettings();

// Shaders whose last seen value differs reload; only ever grows by one.
QTK::i32 GetShaderReloadCounter();
void RaiseShaderReloadCounter();
// The next ApplyChangedRenderVars treats every polled variable as changed.
void RequestApplyAllRenderVars();

// The current realm's terrain, or null while no realm is loaded; the realm
// code installs the source (null: none).
using RealmTerrainSource = ZMB::Terrain* (*)();
void SetRealmTerrainSource(RealmTerrainSource source);

// Once per frame on the main thread before drawing: applies the render
// settings whose variables changed (all of them on the first call and after
// RequestApplyAllRenderVars): fill mode, render path, baked terrain, terrain
// levels of detail and grass.
void ApplyChangedRenderVars();

// Back to the start state: class unset, cap 1, apply-all on, counter kept
// (for tests).
void ResetRenderSettings();

}  // namespace VNX
