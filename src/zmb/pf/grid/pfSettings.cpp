/*
 * Loads the pathfinding settings from the ini file and turns a class's weights into the step costs
 * a search looks up. Load must come first, then the terrain pointer must be set, then
 * FillCostTable called for the class; CellCostIndex relies on all three.
 */
#include "zmb/pf/grid/pfSettings.h"

#include <cstdio>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"
#include "zmb/map/mpTerrain.h"

namespace ZMB {

namespace {
constexpr char kSettingsPath[] = "data/pathfind.ini";
}

void PathfindSettings::Load() {
  QTK::RCPtr<QTK::IIni> ini;
  try {
    if (!QTK::FS::Exists(kSettingsPath)) return;
    ini = QTK::LoadIni(kSettingsPath);
  } catch (const QTK::Exception&) {
    return;
  }
  if (!ini) return;
  hor = ini->GetInt("basedefs", "hor");
  diag = ini->GetInt("basedefs", "diag");
  pqInitSize = ini->GetInt("basedefs", "pqInitSize");
  for (QTK::i32 c = 0; c < kClassCount; ++c) {
    char section[16];
    std::snprintf(section, sizeof section, "stat%d", c);
    PathfindClass& record = classes[c];
    record.depth = ini->GetInt(section, "depth");
    record.road0 = ini->GetInt(section, "road0");
    record.road1 = ini->GetInt(section, "road1");
    record.terrain = ini->GetInt(section, "terrain");
    record.gates = ini->GetInt(section, "gates") != 0;
    record.water = ini->GetInt(section, "water") != 0;
    // Water decides before gates: a class with both switches on gets mask 4, not 8.
    record.mask = DeriveMask(record.water, record.gates);
  }
  buildOnApplyClearSurfaces = ini->GetInt("pfGeometric", "BuildOnApplyClearSurfaces") != 0;
  subtractTerrainSlope = ini->GetInt("pfGeometric", "SubtractTerrainSlope") != 0;
}

void PathfindSettings::FillCostTable(QTK::i32 pfClass) {
  // Set even for an invalid class, so that PassesValue then refuses every cell.
  currentClass = pfClass;
  // Products wrap as 32-bit unsigned values, as the weights are meant to be
  // small enough that they never do.
  auto product = [](QTK::i32 a, QTK::i32 b) { return static_cast<QTK::u32>(a) * static_cast<QTK::u32>(b); };
  const PathfindClass none;
  const PathfindClass& record = IsValidClass(pfClass) ? classes[pfClass] : none;
  // The position in this array is the cost index, with ordinary ground at 4. A terrain weight of 2
  // and a hor of 10 give costs[4].axis = 20.
  const QTK::i32 weights[kCostCount - 1] = {record.road0, record.road1, record.road0, record.road1, record.terrain};
  for (QTK::i32 i = 0; i < kCostCount - 1; ++i) {
    costs[i].axis = product(weights[i], hor);
    costs[i].diag = product(weights[i], diag);
  }
  costs[kCostBlocked].axis = kBlockedCost;
  costs[kCostBlocked].diag = kBlockedCost;
}

QTK::i32 PathfindSettings::CellCostIndex(QTK::i32 x, QTK::i32 y) const {
  // Only indices 4 and 5 come out of here. The terrain pointer is used without a null test.
  return PassesValue(terrain->GetPassCell(x, y), currentClass) ? kCostPassable : kCostBlocked;
}

}  // namespace ZMB
