// The nearest-hit search of object picking: each candidate's geometry against
// a world ray, the nearest hit, the nearest hit that the level editor has
// selected, and optionally every hit. With selectableOnly a candidate stands
// for the object its selection picks (a part of a building for the building).
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"

namespace ZMB {
class GameObject;
}

namespace VNX {
namespace Picking {

struct PickRecord {
  QTK::Point rayStart;
  // The ray's direction and length from rayStart, handed unchanged to the
  // objects' ray test.
  QTK::Point rayVector;
  // Left as the caller set them when nothing is hit.
  ZMB::GameObject* nearest = nullptr;
  ZMB::GameObject* nearestSelected = nullptr;
  QTK::Point hitPoint;
};

// The object a selection of this one picks: itself when its map marks it
// selectable, else its nearest selectable parent (none when that parent does
// not let its children select it, or when there is none).
ZMB::GameObject* FindSelectableObject(ZMB::GameObject* object);

// Tests the candidates in order; ties keep the earlier one. `hits` (when given)
// receives every hit candidate; `precise` goes to the ray test.
void PickNearestObject(PickRecord& pick, const QTK::Point& defaultHit, const std::vector<ZMB::GameObject*>& candidates,
                       std::vector<ZMB::GameObject*>* hits, bool selectableOnly, bool precise);

}  // namespace Picking
}  // namespace VNX
