// The realm's moves of small objects between its two maps when the level
// editor is entered and left.
#include "zmb/map/mpRealm.h"

namespace ZMB {

namespace {

// Collects the objects that carry the small-object flag.
class SmallObjectsEnum : public IMapEnum {
 public:
  explicit SmallObjectsEnum(ObjectVector& out) : m_out(out) {}
  int Visit(GameObject* object) override {
    if (object->IsSmallObject()) m_out.push_back(object);
    return 1;
  }

 private:
  ObjectVector& m_out;
};

}  // namespace

void Realm::OnEditorEnter() {
  if (!m_smallMap) return;
  ObjectVector objects;
  m_smallMap->CollectAll(objects, 0, 0xFFFFFFFFu);
  for (GameObject* object : objects) MoveBetweenMaps(object, false);
}

void Realm::OnEditorLeave() {
  if (!m_mainMap) return;
  ObjectVector objects;
  SmallObjectsEnum collect(objects);
  m_mainMap->EnumAll(collect);
  for (GameObject* object : objects) MoveBetweenMaps(object, true);
}

void Realm::MoveBetweenMaps(GameObject* object, bool small) {
  if (!object) return;
  // The object leaves the map that holds it, whichever the editor's state
  // makes GetMap choose while the editor switches; it enters the one the
  // changed flag selects.
  IMap* from = small ? m_mainMap : m_smallMap;
  if (!from) return;
  const QTK::Point position = object->GetPos();
  const u32 enumFlags = from->GetEnumFlags(object);
  object->RemoveSurfaces(-1);
  from->RemoveObject(object);
  from->ForgetObject(object);
  object->SetSmallObject(small);
  object->DetachFromMap();
  object->SetEnumFlags(enumFlags);
  object->SetPosInstant(position);
}

}  // namespace ZMB
