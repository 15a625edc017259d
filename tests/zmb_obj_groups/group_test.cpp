// Object groups: rings in the editor's group-link map, made and dissolved from
// object lists, enumerated, and closed around a removed object.
#include <gtest/gtest.h>

#include <vector>

#include "edit/edEditor.h"
#include "zmb/obj/obGroup.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obServices.h"

namespace {

using ZMB::GameObject;
using ZMB::Handle;
using ZMB::ObjList;

// Checks object groups, which are rings of links from one object to the next, kept by the editor.
// Each test gets four objects with handles and an editor that has been entered, then groups lists
// of handles and reads the rings back by enumeration or link by link. The teardown destroys the
// objects that are left while the editor is still entered, then leaves and releases it, and takes
// down the class infos and the handle manager last.
class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMB::InstallEngineObjectServices();
    ZMB::HandleManager::Create(16, 8);
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    // Create is given the class by this name, so the entry has to be in place before the loop.
    ZMB::GetClassInfoMap()[QTK::StringId("Thing")] = info;
    for (int i = 0; i < 4; ++i) {
      objects[i] = GameObject::Create(QTK::StringId("Thing"));
      ASSERT_NE(objects[i], nullptr);
      handles[i] = objects[i]->GetHandle();
    }
    editor = EDIT::CreateEditor();
    editor->Enter();
  }
  void TearDown() override {
    // Objects destroyed by a test are skipped, since their pointers no longer lead to an object.
    for (int i = 0; i < 4; ++i)
      if (alive[i]) objects[i]->Destroy(1);
    editor->Leave();
    EXPECT_EQ(EDIT::g_Editor, nullptr);
    // Without an entered editor there is no link map to look in.
    EXPECT_EQ(ZMB::GetGroupLinks(), nullptr);
    editor->Release();
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
    ZMB::SetObjectServices(nullptr);
  }
  ObjList List(std::initializer_list<int> members) {
    ObjList list;
    for (int i : members) list.Append(handles[i]);
    return list;
  }
  // The enumerator starts before the first object, so MoveNext comes before GetCurrent. It stops
  // after one round of the ring, and GetCurrent is then null. An object without a group gives an
  // empty list.
  std::vector<GameObject*> Enumerate(GameObject* from) {
    std::vector<GameObject*> out;
    GameObject::IGroupEnum* group = GameObject::EnumGroup(from);
    while (group->MoveNext()) out.push_back(group->GetCurrent());
    EXPECT_EQ(group->GetCurrent(), nullptr);
    group->Release();
    return out;
  }
  // The object goes; its pointer stays here only as a key to look for.
  void Destroy(int i) {
    objects[i]->Destroy(1);
    // Without this the teardown would destroy the object a second time.
    alive[i] = false;
  }
  GameObject* A() { return objects[0]; }
  GameObject* B() { return objects[1]; }
  GameObject* C() { return objects[2]; }

  GameObject* objects[4] = {};
  Handle handles[4] = {};
  bool alive[4] = {true, true, true, true};
  EDIT::Editor* editor = nullptr;
};

TEST_F(GroupTest, OneObjectLinksToItself) {
  ObjList list = List({0});
  ZMB::GroupObjects(list);
  EXPECT_TRUE(GameObject::IsGrouped(A()));
  // A ring of one links to itself, which sets it apart from an object that has no link and is not
  // grouped.
  EXPECT_EQ(editor->GetGroupLink(A()), A());
  EXPECT_EQ(Enumerate(A()), (std::vector<GameObject*>{A()}));
  EXPECT_FALSE(GameObject::IsGrouped(B()));
  EXPECT_TRUE(Enumerate(B()).empty());
}

TEST_F(GroupTest, EnumerationStartsAtTheObjectAndFollowsTheRing) {
  ObjList list = List({0, 1, 2});
  ZMB::GroupObjects(list);
  // The links run A to B to C and back to A, so a walk from B gives B, C, A.
  EXPECT_EQ(Enumerate(B()), (std::vector<GameObject*>{B(), C(), A()}));
  GameObject::IGroupEnum* group = GameObject::EnumGroup(C());
  while (group->MoveNext()) {
  }
  // Goes back to before the starting object, so another MoveNext is needed to reach C.
  group->Reset();
  EXPECT_TRUE(group->MoveNext());
  EXPECT_EQ(group->GetCurrent(), C());
  group->Release();
}

TEST_F(GroupTest, RemovingAMemberClosesTheRing) {
  ObjList abc = List({0, 1, 2});
  ZMB::GroupObjects(abc);
  Destroy(1);
  // Before the removal A led to B and B to C; now A takes over B's link, and B's own entry is gone
  // from the map.
  EXPECT_EQ(editor->GetGroupLink(A()), C());
  EXPECT_EQ(editor->GetGroupLink(C()), A());
  EXPECT_EQ(editor->groupLinks.count(B()), 0u);

  ObjList cd = List({2, 3});
  ZMB::GroupObjects(cd);  // C leaves A's group; A is left without a partner
  Destroy(2);
  EXPECT_EQ(editor->GetGroupLink(objects[3]), objects[3]) << "the last member stays grouped with itself";
  ZMB::RemoveFromGroup(0);  // nothing to do
  ZMB::RemoveFromGroup(handles[1]);  // stale: nothing to do
}

TEST_F(GroupTest, GroupingClearsDestroyedEntriesAndRegroups) {
  ObjList list = List({0, 1, 2});
  Destroy(1);
  ZMB::GroupObjects(list);
  // The list is altered in place: the entry becomes 0 but keeps its position, and the ring is made
  // from the two that remain.
  EXPECT_EQ(list.GetAt(1), 0) << "the destroyed entry is cleared";
  EXPECT_EQ(Enumerate(A()), (std::vector<GameObject*>{A(), C()}));
  // Grouping again dissolves the old groups of the members first.
  ObjList again = List({2, 3});
  ZMB::GroupObjects(again);
  EXPECT_EQ(Enumerate(C()), (std::vector<GameObject*>{C(), objects[3]}));
  // A shared its ring with C only. Regrouping C dissolves that ring, so A ends up with no group,
  // unlike the partner of a destroyed object, which stays grouped with itself.
  EXPECT_FALSE(GameObject::IsGrouped(A()));
}

TEST_F(GroupTest, UngroupingDissolvesWholeGroups) {
  ObjList abc = List({0, 1, 2});
  ZMB::GroupObjects(abc);
  ObjList onlyA = List({0});
  ZMB::UngroupObjects(onlyA);
  // The list names A alone, but the links of B and C go too.
  EXPECT_TRUE(editor->groupLinks.empty());
  for (GameObject* o : {A(), B(), C()}) EXPECT_FALSE(GameObject::IsGrouped(o));
  ZMB::UngroupObjects(onlyA);  // not grouped: nothing
  EXPECT_TRUE(editor->groupLinks.empty());
}

TEST_F(GroupTest, WithoutAnEditorNothingIsGrouped) {
  ObjList abc = List({0, 1, 2});
  ZMB::GroupObjects(abc);
  editor->Leave();
  EXPECT_FALSE(GameObject::IsGrouped(A()));
  // With the editor left, neither this call nor the next one touches the links, so the ring read
  // after entering again still has all three members.
  ZMB::GroupObjects(abc);
  ZMB::RemoveFromGroup(handles[0]);
  editor->Enter();
  EXPECT_EQ(Enumerate(A()), (std::vector<GameObject*>{A(), B(), C()})) << "the links stay with the editor";
  EXPECT_FALSE(editor->IsActive());
}

}  // namespace
