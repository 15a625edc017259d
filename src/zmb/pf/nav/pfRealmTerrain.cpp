/*
 * Reads the current realm's terrain for the navigation code. A missing session, realm, terrain or
 * set of layers becomes a null from pfRealmTerrain, which the two height functions turn into 0.
 * The cell counts and pfTerrainSample take a reference instead, so their callers must do the null
 * check first.
 */
#include "zmb/pf/nav/pfRealmTerrain.h"

#include <algorithm>

#include "qtk/sys/math/crPoint.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"

namespace ZMB {

Realm* pfCurrentRealm() { return g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr; }

const Terrain* pfRealmTerrain(const Realm* realm) {
  if (!realm) realm = pfCurrentRealm();
  if (!realm) return nullptr;
  const Terrain* terrain = realm->GetTerrain();
  return terrain && terrain->IsAllocated() ? terrain : nullptr;
}

QTK::i32 pfTerrainCellsX(const Terrain& terrain) { return terrain.width - 1; }
QTK::i32 pfTerrainCellsY(const Terrain& terrain) { return terrain.height - 1; }

float pfTerrainSample(const Terrain& terrain, const QTK::u16* layer, QTK::i32 col, QTK::i32 row) {
  // With a width of 5, column -1 reads column 0 and column 7 reads column 4.
  col = std::clamp(col, 0, terrain.width - 1);
  row = std::clamp(row, 0, terrain.height - 1);
  return static_cast<float>(layer[static_cast<size_t>(row) * terrain.width + col]);
}

float pfGroundHeightAt(const pfVertex& p) {
  const Terrain* terrain = pfRealmTerrain(nullptr);
  if (!terrain) return 0.0f;
  const QTK::Point at(QTK::SaturatingTrunc(p.x), QTK::SaturatingTrunc(p.y));
  return static_cast<float>(terrain->GetGroundHeight(at));
}

float pfTopHeightAt(QTK::i32 x, QTK::i32 y) {
  const Terrain* terrain = pfRealmTerrain(nullptr);
  return terrain ? static_cast<float>(terrain->GetTopHeight(QTK::Point(x, y))) : 0.0f;
}

}  // namespace ZMB
