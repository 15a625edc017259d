// The pathfinding settings of a realm, read from "data/pathfind.ini": seven
// pathfinding classes with their search depth, cost weights and pass mask, the
// base step costs, the initial open-list size of the grid search, the step cost
// table of the class being searched, and two switches of the mesh builder.
//
// A pathfinding class is an index 0..6. Callers take it unchecked from a class
// property or a script number, so any other index is answered here as a class
// for which every cell is blocked; nothing ever reads past the seven records.
//
// The fields and the class test are inline so that the terrain and the realm
// can use them without linking the pathfinding library.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class Terrain;

struct PathfindClass {
  QTK::i32 depth = 0;    // most cells one search may expand
  QTK::i32 road0 = 0;    // cost weight of cost indices 0 and 2
  QTK::i32 road1 = 0;    // cost weight of cost indices 1 and 3
  QTK::i32 terrain = 0;  // cost weight of cost index 4 (ordinary ground)
  bool gates = false;
  bool water = false;
  QTK::u8 mask = 0;  // pass bits that block the class
};

struct PathStepCost {
  QTK::u32 axis = 0;
  QTK::u32 diag = 0;
};

struct PathfindSettings {
  static constexpr QTK::i32 kClassCount = 7;
  static constexpr QTK::i32 kCostCount = 6;
  static constexpr QTK::i32 kCostPassable = 4;
  static constexpr QTK::i32 kCostBlocked = 5;
  static constexpr QTK::u32 kBlockedCost = 0x7fffffff;

  static bool IsValidClass(QTK::i32 pfClass) { return pfClass >= 0 && pfClass < kClassCount; }
  // The mask derived from a class's two switches.
  static QTK::u8 DeriveMask(bool water, bool gates) { return water ? 4 : (gates ? 8 : 9); }

  // Whether a pass value lets the class through.
  bool PassesValue(QTK::u8 value, QTK::i32 pfClass) const {
    return IsValidClass(pfClass) && (value & classes[pfClass].mask) == 0;
  }

  // Reads "data/pathfind.ini". A file that cannot be opened is not reported and
  // leaves every field as it was.
  void Load();
  // Fills the cost table for the class and makes it the current class. For a
  // class outside 0..6 only the blocked entry is filled, as no cell passes.
  void FillCostTable(QTK::i32 pfClass);
  // The cost index of pass cell (x, y) of the terrain for the current class,
  // and its axis cost; the cell must lie inside the grid.
  QTK::i32 CellCostIndex(QTK::i32 x, QTK::i32 y) const;
  QTK::u32 CellCost(QTK::i32 x, QTK::i32 y) const { return costs[CellCostIndex(x, y)].axis; }

  PathfindClass classes[kClassCount];
  QTK::i32 hor = 0;
  QTK::i32 diag = 0;
  QTK::i32 pqInitSize = 0;
  PathStepCost costs[kCostCount];
  QTK::i32 currentClass = 0;
  Terrain* terrain = nullptr;  // the realm's terrain, set after Load
  bool buildOnApplyClearSurfaces = false;
  bool subtractTerrainSlope = false;
};

}  // namespace ZMB
