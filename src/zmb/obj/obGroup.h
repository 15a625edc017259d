// Object groups: rings of game objects that the level editor and the scripts
// treat as one. Every member links to the next, and following the links from
// any member returns to it; a group of one links the object to itself. The
// links live in the level editor's group-link map, which the editor installs
// here (the object library does not link the editor). Used under the global
// Lua lock.
#pragma once
#include "qtk/sys/crRefCounted.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

// The group-link map: object to the next object of its group.
class IGroupLinks {
 public:
  virtual ~IGroupLinks() = default;
  // The next member, or null when the object has no link.
  virtual GameObject* GetGroupLink(GameObject* object) = 0;
  // Sets the link; a null next erases it.
  virtual void SetGroupLink(GameObject* object, GameObject* next) = 0;
};
// The installed map (null: no object is grouped and grouping does nothing).
void SetGroupLinks(IGroupLinks* links);
IGroupLinks* GetGroupLinks();

// An enumerator over one group: the start object first, then each member once
// in link order; empty for an object that is not grouped.
class GroupEnum : public GameObject::IGroupEnum, public QTK::CRefCounted {
 public:
  explicit GroupEnum(GameObject* start) : m_active(start != nullptr), m_start(start) {}
  bool MoveNext() override;
  GameObject* GetCurrent() override { return m_active ? m_current : nullptr; }
  void Reset() override;

 private:
  bool m_active;
  GameObject* m_start;
  GameObject* m_current = nullptr;
};

// The list's live objects become one group (their old groups are dissolved
// first); stale handles in the list are cleared.
void GroupObjects(ObjList& list);
// The whole groups of the list's live objects are dissolved, members outside
// the list included; stale handles in the list are cleared.
void UngroupObjects(ObjList& list);
// Takes a dying object out of its group; the ring closes around it.
void RemoveFromGroup(Handle handle);

}  // namespace ZMB
