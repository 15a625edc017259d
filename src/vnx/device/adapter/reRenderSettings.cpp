/*
 * Turns engine variables into the values the renderer works with. Change callbacks update the GPU
 * class and the instance cap at once, while ApplyChangedRenderVars polls the changed flags of
 * other variables once per frame and clears them. The class comes from the adapter's shader
 * version and the requested path, and it in turn limits the instance cap and the shadow switch.
 */
#include "vnx/device/adapter/reRenderSettings.h"

#include <mutex>

#include "qtk/sys/math/crPoint.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"

namespace VNX {
namespace {

constexpr QTK::i32 kMaxInstanceCap = 16;
// Shader model 1.x hardware batches fewer instances.
constexpr QTK::i32 kDx81InstanceCap = 7;

struct GpuClassNames {
  QTK::StringId dx7{"GPU_DX7"}, dx81{"GPU_DX81"}, dx9{"GPU_DX9"};
};
const GpuClassNames& Names() {
  static const GpuClassNames names;
  return names;
}

// Held by pointer because a once_flag cannot be rearmed; ResetGpuClassVersion replaces the object
// instead. No other thread may be inside GetGpuClass during that swap.
std::once_flag* g_versionOnce = new std::once_flag;
QTK::u32 g_hardwareVersion = 0;
// Null until the first reader or the render-path callback sets it.
std::atomic<const char*> g_currentClass{nullptr};
std::atomic<QTK::i32> g_instanceCap{1};
std::atomic<QTK::i32> g_shaderReloadCounter{0};
std::atomic<bool> g_applyAll{true};
ActiveRenderSettings g_active;
RealmTerrainSource g_terrainSource = nullptr;

// Reads and clears the flag in one step, so a change raised just afterwards stays set for the next
// poll.
bool Test(ZMB::LuaVar& var) { return var.changed.exchange(false); }

// Stores only the text pointer, which relies on the id's text outliving the id object.
void SetCurrentClass(QTK::StringId id) { g_currentClass.store(id.c_str()); }

// Sets an integer variable by the set rule: an equal value changes nothing.
void SetByRule(ZMB::LuaInt& var, QTK::i32 value) {
  if (var.Get() == value) return;
  // The value goes in before the touch, so a callback that reads the variable sees the new one.
  var.Set(value);
  var.Touch();
}

}  // namespace

void ResetGpuClassVersion() {
  delete g_versionOnce;
  g_versionOnce = new std::once_flag;
  g_hardwareVersion = 0;
}

// With version 0x300 a request for DX9 gives DX9 and one for DX81 gives DX81; with 0x104 both give
// DX81. An unknown name is treated like DX9.
QTK::StringId GetGpuClass(QTK::StringId requested) {
  std::call_once(*g_versionOnce, [] { g_hardwareVersion = GetShaderVersion(); });
  const GpuClassNames& n = Names();
  if (g_hardwareVersion == 0 || requested == n.dx7) return n.dx7;
  if (g_hardwareVersion >= 0x200 && requested != n.dx81) return n.dx9;
  return n.dx81;
}

QTK::StringId GetCurrentGpuClass() {
  const char* current = g_currentClass.load();
  if (!current) {
    SetCurrentClass(GetGpuClass(Names().dx9));
    current = g_currentClass.load();
  }
  return QTK::StringId(current);
}

QTK::i32 GetInstanceCap() { return g_instanceCap.load(); }

void OnRenderPathChanged(ZMB::LuaVar&) { SetCurrentClass(GetGpuClass(QTK::StringId(Var::RenderPath.Get().c_str()))); }

void OnMaxInstanceCapChanged(ZMB::LuaVar&) {
  ZMB::LuaInt& var = Var::MaxInstanceCap;
  const QTK::i32 value = var.Get();
  // Both ends go to the maximum: 40 becomes 16, and so does 0.
  if (value < 1 || value > kMaxInstanceCap) {
    SetByRule(var, kMaxInstanceCap);
    return;  // the nested call applied the corrected value
  }
  // A value of 1 skips the adapter query, which would create a system object.
  if (value != 1 && IsNoInstancingAdapter()) {
    SetByRule(var, 1);
    return;
  }
  QTK::i32 cap = value;
  // Only the effective cap is lowered: the variable can still read 16 while 7 is in force.
  if (GetCurrentGpuClass() == Names().dx81 && cap > kDx81InstanceCap) cap = kDx81InstanceCap;
  g_instanceCap.store(cap);
}

const ActiveRenderSettings& GetActiveRenderSettings() { return g_active; }

QTK::i32 GetShaderReloadCounter() { return g_shaderReloadCounter.load(); }
void RaiseShaderReloadCounter() { g_shaderReloadCounter.fetch_add(1); }
void RequestApplyAllRenderVars() { g_applyAll.store(true); }

void SetRealmTerrainSource(RealmTerrainSource source) { g_terrainSource = source; }

void ApplyChangedRenderVars() {
  const bool all = g_applyAll.load();
  g_active.waterReflection = Var::WaterReflection.Get();
  g_active.shadowmap = Var::Shadowmap.Get();
  g_active.waterRefraction = Var::WaterRefraction.Get();
  // Repeated every frame because the copy above restores the variable's shadow value, and because
  // the path may have changed after the cap was set.
  if (GetCurrentGpuClass() == Names().dx81) {
    g_active.shadowmap = 0;
    if (g_instanceCap.load() > kDx81InstanceCap) g_instanceCap.store(kDx81InstanceCap);
  }

  ZMB::Terrain* terrain = g_terrainSource ? g_terrainSource() : nullptr;
  // The terrain renderer rebuilds its patches and merged LOD patches; until it
  // exists there is nothing to rebuild, and the LOD flag stays set for it.
  Test(Var::UseBakedTerrain);

  // Test comes first so that the flag is cleared even when everything is applied anyway.
  if (Test(Var::RenderPath) || all) {
    RaiseShaderReloadCounter();
    Var::Postprocess.Touch();
  }

  const bool singlePass = Test(Var::SinglePassGrass);
  const bool density = !singlePass && Test(Var::GrassDensity);
  if (singlePass || density || all) {
    // When single-pass grass changed, density was not tested above. Clearing its flag here keeps
    // the next frame from marking the whole map dirty again.
    Var::GrassDensity.changed.store(false);
    if (terrain && terrain->IsAllocated()) {
      const QTK::Box map(QTK::Point(0, 0), QTK::Point(terrain->mapWidth, terrain->mapHeight));
      ZMB::Grass::MarkBoxDirty(map, *terrain);
    }
  }

  // The device draws with this fill mode from its next draw on.
  if (all || Test(Var::Wireframe))
    g_Device.fillMode = Var::Wireframe.Get() != 0 ? Gfx::kFillWireframe : Gfx::kFillSolid;
  g_applyAll.store(false);
}

void ResetRenderSettings() {
  g_currentClass.store(nullptr);
  g_instanceCap.store(1);
  g_applyAll.store(true);
  g_active = ActiveRenderSettings();
}

}  // namespace VNX
