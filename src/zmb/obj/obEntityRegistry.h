// The process-wide registries of entity state names and spot types. Every
// entity is asked with these global indices: a state index is the index of a
// state name, a spot type id is kSpotTypeBase plus the index of a spot name.
// Names are registered while the entities load; when loading ends the state
// names become a list by index and the name map is emptied, while the spot-type
// map stays. Written on the main thread during start-up, read-only afterwards.
#pragma once
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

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

}  // namespace ZMB
