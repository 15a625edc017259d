// Building the render data of entity states: once per state, on first use or
// for every state while the precache collects, with its resources loaded by
// precache units that run at once or are queued. A state whose resources do
// not load shows an error placeholder instead. Everything here runs on the
// main thread, one build at a time.
#pragma once
#include <memory>

#include "qtk/sys/qtkTypes.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "zmb/obj/obEntity.h"

namespace VNX {

// The placeholder files: a static box, and an animated model (or, without the
// model file, a skinned mesh).
inline constexpr const char* kErrorStaticMesh = "Common/ui/system/errorstaticmesh/idle.smsh";
inline constexpr const char* kErrorStaticMaterial = "Common/ui/system/errorstaticmesh/idle.mtl.xml";
inline constexpr const char* kErrorModelMesh = "Common/ui/system/erroranimatedmesh/mesh.m.glb";
inline constexpr const char* kErrorModelMaterial = "Common/ui/system/erroranimatedmesh/mesh.mtl.xml";
inline constexpr const char* kErrorModelAnim = "Common/ui/system/erroranimatedmesh/anim.a.glb";
inline constexpr const char* kErrorSkinnedMesh = "Common/ui/system/erroranimatedmesh/idle.skmsh";
inline constexpr const char* kErrorSkinnedMaterial = "Common/ui/system/erroranimatedmesh/idle.mtl.xml";
inline constexpr const char* kErrorSkinnedAnim = "Common/ui/system/erroranimatedmesh/idle.skanm";

// The state's render data, built on the first call (null for a state the
// entity does not have). Later calls only look it up.
StateRenderData* GetStateRenderData(ZMB::Entity* entity, QTK::i32 state);

// A placeholder loaded at once: the static box without animation, or the
// animated one.
std::unique_ptr<StateRenderData> CreateErrorRenderData(bool isStatic);

// Hands the state's load units to the precache: every record's materials, then
// every record's mesh, then every record's shader builds, then the animation.
// False as soon as one of them fails (only when they run at once).
bool QueueStateResources(ZMB::Entity* entity, bool isDefault, StateRenderData* data, QTK::i32 state);
bool QueueMaterialLoads(ZMB::Entity* entity, StateRenderData* data, QTK::i32 state, QTK::i32 record);
bool QueueMeshLoad(ZMB::Entity* entity, QTK::i32 state, StateRenderData* data, bool isDefault, QTK::i32 record);
bool QueueShaderBuilds(StateRenderData* data, QTK::i32 record);
bool QueueAnimationLoad(ZMB::Entity* entity, StateRenderData* data, QTK::i32 state);

// Drops the state's render data so that the next request rebuilds it from the
// files; with `meshes` its meshes of every kind (static, vertex-animated,
// skinned, model) with the state's animation, and with `materials` its
// materials, leave their caches when nothing else holds them.
void ReloadEntityRenderData(ZMB::Entity* entity, QTK::i32 state, bool meshes, bool materials);
// Destroys the render data of every state of every registered entity.
void FreeAllStateRenderData();

// Marks the entities of "CDTObject" classes, once per run (the first build
// asks for it).
void RunEntityPropertyCollector();

}  // namespace VNX
