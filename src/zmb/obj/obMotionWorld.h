// What object motion asks of the realm around an object: its map (cell moves,
// billboard boxes, the always-renderable list) and its terrain (heights and
// pass values). Each answers "nothing" while the object has no realm or map.
#pragma once
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class GameObject;
class Terrain;

// Places or moves the object in its map (before its own position changes).
void MapInsertObject(GameObject* object, const QTK::Point& position);
// Takes the object out of its map's cells.
void MapRemoveObject(GameObject* object);
void MapExtendBillboardDirtyBox(GameObject* object, const QTK::Point& point);
// The map of `owner` adds `object` to its always-renderable list.
void MapAddAlwaysRenderable(const GameObject* owner, GameObject* object);

// The terrain of the current realm, or null.
const Terrain* RealmTerrain();
QTK::i32 TerrainGroundHeight(const Terrain& terrain, const QTK::Point& p);
QTK::i32 TerrainWaterHeight(const Terrain& terrain, const QTK::Point& p);
QTK::u8 TerrainPassAt(const Terrain& terrain, const QTK::Point& p);

// TransformOffset: the offset o scaled by percent, turned by whole degrees
// about the axis and added to p (no height when o or p has none).
QTK::Point TransformOffset(const QTK::Point& o, QTK::i32 scale, const QTK::Point& p, QTK::i32 deg,
                           const QTK::Point& axis);

}  // namespace ZMB
