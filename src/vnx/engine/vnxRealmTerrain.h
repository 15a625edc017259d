// The engine's terrain set over a realm's terrain system: what SetRealmTerrain
// makes unless a test installs another factory.
#pragma once
#include "vnx/engine/vnxEngine.h"

namespace VNX {

class TerrainSystem;

TerrainSet* CreateRealmTerrainSet();
// The terrain system behind the engine's current terrain set; null without a
// realm terrain (or with a set of another kind).
TerrainSystem* GetRealmTerrainSystem();

}  // namespace VNX
