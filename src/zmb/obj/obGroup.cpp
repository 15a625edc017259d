/*
 * Builds, walks and dissolves rings of game objects whose links are kept in the installed link
 * map, not in the objects. Links are read through one helper that answers null without a map, so
 * every object then counts as ungrouped. Grouping first dissolves the old rings, then links the
 * list's objects in order; removal joins the ring around the object that leaves.
 */
#include "zmb/obj/obGroup.h"

namespace ZMB {

namespace {
IGroupLinks* g_groupLinks = nullptr;

GameObject* LinkOf(GameObject* object) { return g_groupLinks ? g_groupLinks->GetGroupLink(object) : nullptr; }
}  // namespace

void SetGroupLinks(IGroupLinks* links) { g_groupLinks = links; }
IGroupLinks* GetGroupLinks() { return g_groupLinks; }

bool GameObject::IsGrouped(GameObject* object) { return object && LinkOf(object) != nullptr; }

GameObject::IGroupEnum* GameObject::EnumGroup(GameObject* object) {
  GroupEnum* group = new GroupEnum(IsGrouped(object) ? object : nullptr);
  group->AddRef();
  return group;
}

bool GroupEnum::MoveNext() {
  if (!m_active) return false;
  if (!m_current) {
    m_current = m_start;
    return true;
  }
  // A null link also ends the walk, so ungrouping the current member during an enumeration stops
  // it.
  m_current = LinkOf(m_current);
  if (m_current == m_start || !m_current) {
    m_active = false;
    return false;
  }
  return true;
}

void GroupEnum::Reset() {
  if (!m_start) return;
  m_current = nullptr;
  m_active = true;
}

void UngroupObjects(ObjList& list) {
  if (!g_groupLinks) return;
  for (ObjList::Iterator it(list); it.IsValid(); it.Next()) {
    GameObject* object = it.Get();
    if (!GameObject::IsGrouped(object)) continue;
    GameObject* current = object;
    do {
      // The next link is read before the current one is erased, since erasing loses the way on.
      GameObject* next = LinkOf(current);
      g_groupLinks->SetGroupLink(current, nullptr);
      current = next;
    } while (current && current != object);
  }
}

void GroupObjects(ObjList& list) {
  if (!g_groupLinks) return;
  UngroupObjects(list);
  GameObject* first = nullptr;
  GameObject* previous = nullptr;
  for (ObjList::Iterator it(list); it.IsValid(); it.Next()) {
    GameObject* object = it.Get();
    if (!first) {
      first = previous = object;
      continue;
    }
    g_groupLinks->SetGroupLink(previous, object);
    previous = object;
  }
  // Closes the ring: after A to B and B to C, this links C to A. A single object links to itself.
  if (first) g_groupLinks->SetGroupLink(previous, first);
}

void RemoveFromGroup(Handle handle) {
  IObjectServices* services = GetObjectServices();
  GameObject* object = services ? services->ResolveHandle(handle) : nullptr;
  if (!GameObject::IsGrouped(object)) return;
  GameObject* next = LinkOf(object);
  g_groupLinks->SetGroupLink(object, nullptr);
  if (next == object) return;
  // Find the member that links to the removed one; a broken ring ends the search.
  GameObject* member = next;
  while (member) {
    GameObject* after = LinkOf(member);
    // Removing A from A, B, C starts the walk at B; C is found linking to A and now links to B.
    if (after == object) {
      g_groupLinks->SetGroupLink(member, next);
      return;
    }
    if (after == next) return;
    member = after;
  }
}

}  // namespace ZMB
