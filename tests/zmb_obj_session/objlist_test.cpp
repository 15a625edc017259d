// Object lists over the handle table: walks, saving and reading.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zmb/obj/obHandle.h"
#include "zmb/obj/obServices.h"
#include "zmb_obj_session/harness.h"

namespace ZMBTest {
namespace {

using ZMB::Handle;
using ZMB::HandleManager;
using ZMB::ObjList;

// Runs object lists against a real table whose three asynchronous slots are all taken, by
// objects[0] to objects[2] with the handles -256, -512 and -768. The services are installed as
// well and are removed after the table, so that no global state reaches the next test.
class ObjListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMB::InstallEngineObjectServices();
    table = HandleManager::Create(8, 3);
    for (TestObject& o : objects) o.handle = table->MakeHandle(table->AllocAsync(&o));
  }
  void TearDown() override {
    HandleManager::Destroy();
    ZMB::SetObjectServices(nullptr);
  }
  // Frees the slot without checking the handle, so the object must still be live. It also zeroes
  // the object's copy, which is why tests that need the old handle save it first.
  void Destroy(TestObject& o) {
    table->FreeAsync(ZMB::HandleIndex(o.handle));
    o.handle = 0;
  }
  // The list is not const because walking it writes 0 over stale handles.
  static std::vector<ZMB::GameObject*> Walk(ObjList& list) {
    std::vector<ZMB::GameObject*> visited;
    for (ObjList::Iterator it(list); it.IsValid(); it.Next()) visited.push_back(it.Get());
    return visited;
  }
  // Copies the raw entries without resolving them, so it shows what a walk left in the list.
  static std::vector<Handle> Handles(const ObjList& list) { return std::vector<Handle>(list.begin(), list.end()); }

  HandleManager* table = nullptr;
  TestObject objects[3];
};

TEST_F(ObjListTest, AWalkVisitsLiveObjectsAndClearsStaleHandles) {
  TestObject& a = objects[0];
  TestObject& b = objects[1];
  TestObject& c = objects[2];
  const Handle stale = a.handle;
  Destroy(a);
  ObjList list;
  // Zero and stale entries are skipped but not removed: the list keeps four entries, and only the
  // stale one changes, to 0.
  for (Handle h : {0, stale, b.handle, c.handle}) list.Append(h);
  EXPECT_EQ(Walk(list), (std::vector<ZMB::GameObject*>{&b, &c}));
  EXPECT_EQ(Handles(list), (std::vector<Handle>{0, 0, b.handle, c.handle}));

  ObjList twice;
  // The list does not filter duplicates, so b is visited once for each of its two entries.
  for (Handle h : {b.handle, c.handle, b.handle}) twice.Append(h);
  EXPECT_EQ(Walk(twice), (std::vector<ZMB::GameObject*>{&b, &c, &b}));
  EXPECT_TRUE(Walk(*std::make_unique<ObjList>()).empty());
}

TEST_F(ObjListTest, AFreeSlotOfTheRightGenerationIsSkippedAndKept) {
  // As after a restore, before the object read later claims its slot.
  const Handle pending = objects[0].handle;
  Destroy(objects[0]);
  // Freeing moved index -1 from generation 0 to 1, so -256 + 1 = -255 is current although no
  // object is in the slot. Clearing it would lose the reference before Claim fills the slot; once
  // it does, the unchanged list finds the object.
  Handle reread = pending + 1;  // the generation the slot has now
  ObjList list;
  list.Append(reread);
  list.Append(objects[1].handle);
  EXPECT_EQ(Walk(list), (std::vector<ZMB::GameObject*>{&objects[1]}));
  EXPECT_EQ(list.GetAt(0), reread);
  TestObject claimer;
  ASSERT_TRUE(table->Claim(reread, &claimer));
  EXPECT_EQ(Walk(list), (std::vector<ZMB::GameObject*>{&claimer, &objects[1]}));
}

TEST_F(ObjListTest, GetResolvesAgainAfterTheObjectWent) {
  ObjList list;
  list.Append(objects[0].handle);
  ObjList::Iterator it(list);
  ASSERT_TRUE(it.IsValid());
  // The iterator already stands on this entry. Get must not return a remembered pointer, so it
  // resolves the handle anew, finds it stale and clears it in the list.
  Destroy(objects[0]);
  EXPECT_EQ(it.Get(), nullptr);
  EXPECT_EQ(list.GetAt(0), 0);
}

TEST_F(ObjListTest, SavedListsKeepTheirLengthWithZerosForGoneObjects) {
  ObjList list;
  list.reserved = 0x01020304;
  for (TestObject& o : objects) list.Append(o.handle);
  list.Append(0);
  Destroy(objects[1]);
  ObjList* written = &list;
  const Bytes saved = Write([&](QTK::IPersistStream* s) { QTK::PersistObjectRef(s, written); });
  // The class id comes first, so that reading can create the right object, then the reserved
  // value, the count and one 4-byte handle per entry. Zeros are counted too, which keeps positions
  // the same after reading.
  Bytes expected;
  PutU32(expected, ObjList::kClassId);
  PutU32(expected, 0x01020304);
  PutU32(expected, 4);
  for (Handle h : {objects[0].handle, 0, objects[2].handle, 0}) PutU32(expected, static_cast<u32>(h));
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(list.GetAt(1), 0) << "the stale handle is cleared in the list too";

  ObjList* read = nullptr;
  Read(saved, [&](QTK::IPersistStream* s) { QTK::PersistObjectRef(s, read); });
  ASSERT_NE(read, nullptr) << "created through the factory by 'obls'";
  EXPECT_EQ(read->reserved, 0x01020304u);
  EXPECT_EQ(Handles(*read), (std::vector<Handle>{objects[0].handle, 0, objects[2].handle, 0}));
  // The list was created by the read and belongs to the caller, who has to end it.
  read->Destroy();
}

TEST_F(ObjListTest, EmptyListsAndDamagedLists) {
  ObjList empty;
  // Persist on its own writes no class id, just the reserved value and the count, both 0.
  EXPECT_EQ(Write([&](QTK::IPersistStream* s) { empty.Persist(s); }), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  // A count the data cannot supply fails and leaves the list as it was.
  ObjList list;
  list.Append(objects[0].handle);
  // The data promises 1000000000 handles and holds one. The reserved value 7 is read before the
  // failure shows, yet must not reach the list, which still has 0 afterwards.
  Bytes cut;
  PutU32(cut, 7);
  PutU32(cut, 1000000000);
  PutU32(cut, static_cast<u32>(objects[1].handle));
  EXPECT_THROW(Read(cut, [&](QTK::IPersistStream* s) { list.Persist(s); }), QTK::Persist::ExTruncated);
  EXPECT_EQ(Handles(list), (std::vector<Handle>{objects[0].handle}));
  EXPECT_EQ(list.reserved, 0u);
  list.PopBack();
  // The first call removed the only entry; on an empty list PopBack does nothing, and the count
  // stays 0 rather than wrapping.
  list.PopBack();
  EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
}  // namespace ZMBTest
