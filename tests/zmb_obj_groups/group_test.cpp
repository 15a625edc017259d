// Object groups: rings in the editor's group-link map, made and dissolved from
// object lists, enumerated, and closed around a removed object.
#include <gtest/gtest.h>

#include <vector>

#include "edit/edEditor.h"
#include "zmb/obj/obGroup.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obServices.h"

namespace {

using ZMB::GameObject;
using ZMB::Handle;
using ZMB::ObjList;

class Object : public GameObject {
 public:
  ZMB::IClassInstance* GetClassInstance() const override { return nullptr; }
  Handle GetHandle() const override { return handle; }
  QTK::u32 GetFlags() const override { return 0; }
  QTK::u32 GetEnumFlags() const override { return 1; }
  void Persist(QTK::IPersistStream*) override {}
  QTK::u32 GetClassId() override { return QTK::FourCC("gobj"); }
  Handle handle = 0;
};

class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMB::InstallEngineObjectServices();
    ZMB::HandleManager::Create(16, 8);
    for (Object& o : objects) o.handle = ZMB::g_pHandleManager->MakeHandle(ZMB::g_pHandleManager->AllocAsync(&o));
    editor = EDIT::CreateEditor();
    editor->Enter();
  }
  void TearDown() override {
    editor->Leave();
    EXPECT_EQ(EDIT::g_Editor, nullptr);
    EXPECT_EQ(ZMB::GetGroupLinks(), nullptr);
    editor->Release();
    ZMB::HandleManager::Destroy();
    ZMB::SetObjectServices(nullptr);
  }
  ObjList List(std::initializer_list<int> members) {
    ObjList list;
    for (int i : members) list.Append(objects[i].handle);
    return list;
  }
  std::vector<GameObject*> Enumerate(GameObject* from) {
    std::vector<GameObject*> out;
    GameObject::IGroupEnum* group = GameObject::EnumGroup(from);
    while (group->MoveNext()) out.push_back(group->GetCurrent());
    EXPECT_EQ(group->GetCurrent(), nullptr);
    group->Release();
    return out;
  }
  // What the object destructor does for its group.
  void Destroy(Object& o) {
    ZMB::RemoveFromGroup(o.handle);
    ZMB::g_pHandleManager->FreeAsync(ZMB::HandleIndex(o.handle));
  }
  GameObject* A() { return &objects[0]; }
  GameObject* B() { return &objects[1]; }
  GameObject* C() { return &objects[2]; }

  Object objects[4];
  EDIT::Editor* editor = nullptr;
};

TEST_F(GroupTest, OneObjectLinksToItself) {
  ObjList list = List({0});
  ZMB::GroupObjects(list);
  EXPECT_TRUE(GameObject::IsGrouped(A()));
  EXPECT_EQ(editor->GetGroupLink(A()), A());
  EXPECT_EQ(Enumerate(A()), (std::vector<GameObject*>{A()}));
  EXPECT_FALSE(GameObject::IsGrouped(B()));
  EXPECT_TRUE(Enumerate(B()).empty());
}

TEST_F(GroupTest, EnumerationStartsAtTheObjectAndFollowsTheRing) {
  ObjList list = List({0, 1, 2});
  ZMB::GroupObjects(list);
  EXPECT_EQ(Enumerate(B()), (std::vector<GameObject*>{B(), C(), A()}));
  GameObject::IGroupEnum* group = GameObject::EnumGroup(C());
  while (group->MoveNext()) {
  }
  group->Reset();
  EXPECT_TRUE(group->MoveNext());
  EXPECT_EQ(group->GetCurrent(), C());
  group->Release();
}

TEST_F(GroupTest, RemovingAMemberClosesTheRing) {
  ObjList abc = List({0, 1, 2});
  ZMB::GroupObjects(abc);
  Destroy(objects[1]);
  EXPECT_EQ(editor->GetGroupLink(A()), C());
  EXPECT_EQ(editor->GetGroupLink(C()), A());
  EXPECT_EQ(editor->groupLinks.count(B()), 0u);

  ObjList cd = List({2, 3});
  ZMB::GroupObjects(cd);  // C leaves A's group; A is left without a partner
  Destroy(objects[2]);
  EXPECT_EQ(editor->GetGroupLink(&objects[3]), &objects[3]) << "the last member stays grouped with itself";
  ZMB::RemoveFromGroup(0);  // nothing to do
  ZMB::RemoveFromGroup(objects[1].handle);  // stale: nothing to do
}

TEST_F(GroupTest, GroupingClearsDestroyedEntriesAndRegroups) {
  ObjList list = List({0, 1, 2});
  ZMB::g_pHandleManager->FreeAsync(ZMB::HandleIndex(objects[1].handle));
  ZMB::GroupObjects(list);
  EXPECT_EQ(list.GetAt(1), 0) << "the destroyed entry is cleared";
  EXPECT_EQ(Enumerate(A()), (std::vector<GameObject*>{A(), C()}));
  // Grouping again dissolves the old groups of the members first.
  ObjList again = List({2, 3});
  ZMB::GroupObjects(again);
  EXPECT_EQ(Enumerate(C()), (std::vector<GameObject*>{C(), &objects[3]}));
  EXPECT_FALSE(GameObject::IsGrouped(A()));
}

TEST_F(GroupTest, UngroupingDissolvesWholeGroups) {
  ObjList abc = List({0, 1, 2});
  ZMB::GroupObjects(abc);
  ObjList onlyA = List({0});
  ZMB::UngroupObjects(onlyA);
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
  ZMB::GroupObjects(abc);
  ZMB::RemoveFromGroup(objects[0].handle);
  editor->Enter();
  EXPECT_EQ(Enumerate(A()), (std::vector<GameObject*>{A(), B(), C()})) << "the links stay with the editor";
  EXPECT_FALSE(editor->IsActive());
}

}  // namespace
