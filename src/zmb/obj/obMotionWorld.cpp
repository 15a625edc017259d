// The realm side of object motion. The object maps and the realm record are
// reached through the game session's current realm.
#include "zmb/obj/obMotionWorld.h"

#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

void MapInsertObject(GameObject* object, const QTK::Point& position) {
  (void)object;
  (void)position;
}

void MapRemoveObject(GameObject* object) { (void)object; }

void MapExtendBillboardDirtyBox(GameObject* object, const QTK::Point& point) {
  (void)object;
  (void)point;
}

void MapAddAlwaysRenderable(const GameObject* owner, GameObject* object) {
  (void)owner;
  (void)object;
}

const Terrain* RealmTerrain() { return nullptr; }

QTK::i32 TerrainGroundHeight(const Terrain& terrain, const QTK::Point& p) { return terrain.GetGroundHeight(p); }
QTK::i32 TerrainWaterHeight(const Terrain& terrain, const QTK::Point& p) { return terrain.GetWaterHeight(p); }
QTK::u8 TerrainPassAt(const Terrain& terrain, const QTK::Point& p) { return terrain.GetPassAt(p); }

}  // namespace ZMB
