// The realm side of object motion: the object's map in the current realm and
// that realm's terrain.
#include "zmb/obj/obMotionWorld.h"

#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

// An object without a map is passed over silently. Storing the new position in the object is left
// to the caller.
void MapInsertObject(GameObject* object, const QTK::Point& position) {
  if (IMap* map = object->GetMap()) map->InsertObject(object, position);
}

void MapRemoveObject(GameObject* object) {
  if (IMap* map = object->GetMap()) map->RemoveObject(object);
}

void MapExtendBillboardDirtyBox(GameObject* object, const QTK::Point& point) {
  if (IMap* map = object->GetMap()) map->ExtendBillboardDirtyBox(point);
}

void MapAddAlwaysRenderable(const GameObject* owner, GameObject* object) {
  if (IMap* map = owner->GetMap()) map->AddAlwaysRenderable(object);
}

// A missing session, realm or terrain ends in null, which GetGroundHeight turns into its "not
// known" marker.
const Terrain* RealmTerrain() {
  const Realm* realm = g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr;
  return realm ? realm->GetTerrain() : nullptr;
}

// These forwarders take a reference, so the pointer from RealmTerrain has to be checked for null
// before it is passed on.
QTK::i32 TerrainGroundHeight(const Terrain& terrain, const QTK::Point& p) { return terrain.GetGroundHeight(p); }
QTK::i32 TerrainWaterHeight(const Terrain& terrain, const QTK::Point& p) { return terrain.GetWaterHeight(p); }
QTK::u8 TerrainPassAt(const Terrain& terrain, const QTK::Point& p) { return terrain.GetPassAt(p); }

}  // namespace ZMB
