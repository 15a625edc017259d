// The terrain-type table: the ground materials that a terrain's type cells
// index, read once at start-up from the scripts' TerrainTextures table, with
// the cloud-shadow settings and the transitions between two materials that the
// editor's type brush paints.
//
// Two remappings sit on top of the table. The type remap shows another entry in
// place of a slot everywhere at once (slot i shows entry remap[i]); every lookup
// by slot reads through it. The named surfaces terrain remaps replace the types
// that object surfaces stamp.
//
// Loaded on the main thread before the game-logic thread runs; afterwards read
// by the renderer and changed by the scripts under the global Lua lock.
#pragma once
#include <map>
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace ZMB {

struct TerrainType {
  std::string name;
  std::string texture;
  std::string diffuse;
  bool hasDiffuse = false;  // "diffuse" is given (it may still be empty)
  std::string bump;
  std::string editorImage;  // "UI/editor/" followed by the texture
  float tiles = 4.0f;
  QTK::i32 angle = 0;
  bool vertical = false;
  bool selfillum = false;
  bool transparent = false;
};

// Builds the table from TerrainTextures.terrains (entry k is terrains[k], up to
// the largest key with a name), TerrainTextures.cloudsshadow and
// TransitionTerrains ("a:b" = material), and resets the type remap.
void LoadTerrainTypes();

QTK::i32 GetTerrainTypeCount();
// The first slot showing an entry of that name (compared ignoring case), else 0;
// when an entity name is given, a missing name also shows an error box.
QTK::i32 FindTerrainType(const char* name, const char* entityName);

// The entry shown in slot i; a slot outside the table answers the defaults with
// an empty name (type cells may hold any byte).
const TerrainType& GetTerrainType(QTK::i32 slot);
const char* GetTerrainTypeName(QTK::i32 slot);
const char* GetTerrainTypeTexture(QTK::i32 slot);
const char* GetTerrainTypeDiffuse(QTK::i32 slot);
const char* GetTerrainTypeBump(QTK::i32 slot);
float GetTerrainTypeTiles(QTK::i32 slot);
QTK::i32 GetTerrainTypeAngle(QTK::i32 slot);
bool GetTerrainTypeVertical(QTK::i32 slot);
bool GetTerrainTypeSelfIllum(QTK::i32 slot);
bool GetTerrainTypeTransparent(QTK::i32 slot);

// The type to paint between types a and b; -1 when none or outside the table.
QTK::i32 GetTerrainTransition(QTK::i32 a, QTK::i32 b);

const char* GetCloudShadowTexture();
float GetCloudShadowTiles();
float GetCloudShadowSpeedX();
float GetCloudShadowSpeedY();

// Every slot shows its own entry again; all changed flags are set.
void ResetTerrainRemap();
// Slot a shows entry b (both inside the table), setting a's changed flag.
void SetTerrainRemap(QTK::i32 a, QTK::i32 b);
// Slot i's changed flag, which the call clears.
bool TakeTerrainTypeChanged(QTK::i32 slot);

// Stores a copy of the mapping under the name, replacing an earlier one.
void AddSurfacesTerrainRemap(const std::string& name, const std::map<QTK::i32, QTK::i32>& mapping);
// The remap stored under the name becomes current; an unknown name leaves none current.
void SetSurfacesTerrainRemap(const std::string& name);
// The current remap's replacement of a stamped type (as a signed byte); the
// type itself when no remap is current or the type is not in it.
QTK::u8 SurfaceTerrainRemap(QTK::u8 type);

}  // namespace ZMB
