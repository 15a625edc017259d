// The switches and probe settings of the navigation-mesh debug view, and the
// five functions that scripts set them with in the table "pf". Scripts change
// them under the global Lua lock; the view reads them each frame on the main
// thread without it, so the switches are atomic (relaxed order is enough: each
// is a flag of its own) and the other values are plain and only drawn.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "zmb/lua/luaBase.h"
#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

extern std::atomic<bool> g_NavDebugEnabled;
extern std::atomic<bool> g_NavDebugPassable;
extern std::atomic<bool> g_NavDebugImpassable;
extern std::atomic<bool> g_NavDebugWalkable;
extern std::atomic<bool> g_NavDebugCameraRay;
extern std::atomic<bool> g_NavDebugNeighbours;
extern std::atomic<bool> g_NavDebugNormals;
extern std::atomic<bool> g_NavDebugPath;
extern std::atomic<bool> g_NavDebugImpassableVolumes;
extern std::atomic<bool> g_NavDebugWingsTest;
extern std::atomic<bool> g_NavDebugSubstractionAutotests;
extern std::atomic<bool> g_NavDebug3DPolygonIntersectionTest;
extern std::atomic<bool> g_NavDebugCollide3DVis;

// Orders interned names by their single stored copy.
struct StringIdOrder {
  bool operator()(const QTK::StringId& a, const QTK::StringId& b) const {
    return std::less<const char*>()(a.c_str(), b.c_str());
  }
};
// Switch name -> its flag; filled by RegisterLuaPfDebug.
extern std::map<QTK::StringId, std::atomic<bool>*, StringIdOrder> g_NavDebugSwitches;

// Points that scripts hand to the view (world units); no display reads them.
extern std::vector<pfVertex> g_NavDebugVerts;
// The movement probe the view shows: start, motion, the snap point (three raw
// 32-bit words, read as floats), the step and polygon indices and the kind.
extern pfVertex g_NavDebugProbeStart;
extern pfVertex g_NavDebugProbeMotion;
extern std::uint32_t g_NavDebugSnapPoint[3];
extern QTK::i32 g_NavDebugStep;
extern QTK::i32 g_NavDebugPolygon;
extern QTK::i32 g_NavDebugProbeKind;

// Enters the thirteen switches into g_NavDebugSwitches, turns every switch off
// and adds SetDebugDrawMode, GetDebugDrawMode, SetDebugVerts, SetDebugNavMesh
// and SetDebugParams to the global table "pf" (an existing one is reused).
void RegisterLuaPfDebug(lua_State* L);

}  // namespace ZMB
