/*
 * Finds which candidates a ray hits and keeps the nearest ones. PickNearestObject tests each
 * object's own geometry but, when asked, records the object that FindSelectableObject returns for
 * it.
 */
#include "vnx/picking/vnxPicking.h"

#include "zmb/map/mpMap.h"
#include "zmb/obj/obObject.h"

namespace VNX {
namespace Picking {

namespace {

// The enum flags the object's map keeps; 0 without a map.
QTK::u32 MapFlags(const ZMB::GameObject* object) {
  ZMB::IMap* map = object->GetMap();
  return map ? map->GetEnumFlags(object) : 0;
}

}  // namespace

ZMB::GameObject* FindSelectableObject(ZMB::GameObject* object) {
  if (!object) return nullptr;
  if (MapFlags(object) & ZMB::efSelectable) return object;
  for (ZMB::GameObject* parent = object->GetParent(); parent; parent = parent->GetParent()) {
    if (!(MapFlags(parent) & ZMB::efSelectable)) continue;
    // The first selectable parent ends the climb even when it refuses; parents above it are not
    // tried.
    return (MapFlags(parent) & ZMB::efDontSelectByChildren) ? nullptr : parent;
  }
  return nullptr;
}

void PickNearestObject(PickRecord& pick, const QTK::Point& defaultHit, const std::vector<ZMB::GameObject*>& candidates,
                       std::vector<ZMB::GameObject*>* hits, bool selectableOnly, bool precise) {
  pick.hitPoint = defaultHit;
  QTK::u64 best = 999999999999999ull;
  QTK::u64 bestSelected = 999999999999999ull;
  for (ZMB::GameObject* object : candidates) {
    if (!object) continue;
    ZMB::GameObject* candidate = object;
    if (selectableOnly) {
      if (object->GetFlags() & ZMB::gofPointLight) continue;
      candidate = FindSelectableObject(object);
      if (!candidate) continue;
    }
    QTK::Point hit(0, 0);
    if (!object->IntersectRay(pick.rayStart, pick.rayVector, hit, precise)) continue;
    // Two parts of one parent that are both hit enter that parent twice.
    if (hits) hits->push_back(candidate);
    const QTK::u64 d = ZMB::PointDistSquared(pick.rayStart, hit);
    if (d < best) {
      best = d;
      pick.nearest = candidate;
      pick.hitPoint = hit;
    }
    // Has its own best distance, so a selected object behind a nearer unselected one is still
    // found: at squared distances 100 and 400 the second becomes nearestSelected, while hitPoint
    // stays with the first.
    if (d < bestSelected && (candidate->GetFlags() & ZMB::gofEditorSelection)) {
      bestSelected = d;
      pick.nearestSelected = candidate;
    }
  }
}

}  // namespace Picking
}  // namespace VNX
