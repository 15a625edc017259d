// The process-wide registries of entity state names and spot types. Every
// entity is asked with these global indices: a state index is the index of a
// state name, a spot type id is kSpotTypeBase plus the index of a spot name.
// Names are registered while the entities load; when loading ends the state
// names become a list by index and the name map is emptied, while the spot-type
// map stays. Written on the main thread during start-up, read-only afterwards.
#pragma once
#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class Entity;

constexpr QTK::i32 kSpotTypeBase = 0x100000;

// ---------------------------------------------------------------------------
// State names.

// The index of the state name, registering it with the next index when it is
// new. A name equal to "idle" ignoring case becomes the default state, one equal
// to "walk" the walk state.
QTK::i32 RegisterStateName(QTK::StringId name);
// Number of registered state names.
QTK::i32 GetStateCount();
// Index of "idle", or -1.
QTK::i32 GetDefaultState();
// Index of "walk", or -1.
QTK::i32 GetWalkState();
// The index of a name still in the name map (while loading), or -1.
QTK::i32 FindStateNameIndex(QTK::StringId name);
// Builds the list of state names by index and empties the name map.
void FinishStateNames();
// The name of the state index; "--invalid state--" outside the list.
const char* GetStateName(QTK::i32 state);
// The index of the exact name in the list; -1 when unknown (also before
// FinishStateNames).
QTK::i32 GetStateIndex(const char* name);
// Empties the name map and the list and sets the count to 0; the default and
// walk states are forgotten too.
void ResetStateNames();

// ---------------------------------------------------------------------------
// Spot types.

// The spot-type index of the name, registering it with the map's size when new.
QTK::i32 RegisterSpotType(QTK::StringId name);
// Number of names in the spot-type map (whether or not loading has ended).
QTK::i32 GetSpotTypeMapSize();
// kSpotTypeBase plus the index of the name; -1 when unknown.
QTK::i32 GetSpotTypeId(QTK::StringId name);
// Records the count and builds the list of names by index; the name equal to
// "origin" ignoring case becomes the origin spot type.
void FinishSpotTypes();
// The count recorded by FinishSpotTypes.
QTK::i32 GetSpotTypeCount();
// The name of a spot type id; the empty id outside the recorded count.
QTK::StringId GetSpotTypeName(QTK::i32 typeId);
// The spot type id of "origin", or -1.
QTK::i32 GetOriginSpotType();
// Empties the map and the list; the count and the origin type return to 0 and -1.
void ResetSpotTypes();

// ---------------------------------------------------------------------------
// Entities by name. Filled one entity per loading step, read-only afterwards.

// The fallback entity's description, loaded for files that cannot be read and
// registered under "error" when loading ends.
constexpr const char* kErrorEntityPath = "Common/ui/system/erroranimatedmesh/error.ent.xml";
// The folder of the entities' and states' sound descriptions.
constexpr const char* kEntitySoundFolder = "Data/Sounds/Entities";

// Loads the entity of the file and registers it under the name; a name already
// registered is reported ("meet twice") and the first entity stays.
void LoadEntity(QTK::StringId name, const char* path);
// The entity registered under the name; null for the empty id or an unknown name.
Entity* FindEntity(QTK::StringId name);
Entity* GetErrorEntity();
// Registered names in load order; the empty id outside.
QTK::StringId GetEntityNameByIndex(QTK::i32 index);
QTK::i32 GetEntityNameCount();
// Largest bounding radius (sphere centre distance plus radius) of any entity.
QTK::i32 GetLargestEntityRadius();
// The union of every entity's collision bounds, and its largest horizontal extent.
const QTK::Box& GetEntitiesCollisionBox();
QTK::i32 GetLargestSurfacesRadius();
// Resolves every registered entity in load order.
void ResolveEntities();
// Destroys every entity and empties the entity map, the names, the state names
// and the spot types.
void FreeEntities();
// Empties the entity map, the names and the state names, and resets the
// statistics, before a new set of entities loads.
void ResetEntityRegistry();

namespace Detail {
// Loading: the largest radius and the collision box grow by an entity's.
void GrowEntityRadius(QTK::i32 radius);
void GrowEntitiesCollisionBox(const QTK::Box& box);
}  // namespace Detail

}  // namespace ZMB
