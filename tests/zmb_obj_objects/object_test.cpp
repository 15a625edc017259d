// Game objects over entities loaded from a memory tree and class records made
// by hand: the data record shared until the first write, the state chosen at
// construction, creation that fails, destruction, and the saved record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zmb_obj_entload/harness.h"
#include "zmb_obj_session/harness.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"

namespace {

using QTK::StringId;
using ZMB::GameObject;
using ZMB::Handle;
using ZMBTest::Bytes;
using ZMBTest::PutU32;

// Low byte first: 0x1234 becomes 34 12.
void PutU16(Bytes& out, QTK::u16 v) {
  out.push_back(static_cast<QTK::u8>(v));
  out.push_back(static_cast<QTK::u8>(v >> 8));
}
// The length as 32 bits, then the characters without a terminator, so an empty text takes four
// bytes.
void PutText(Bytes& out, const std::string& text) {
  PutU32(out, static_cast<QTK::u32>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The entities are loaded once for the suite, while the handle table and the class records are
// made anew for each test. Slots and generations therefore start from the same values in each
// test, which the checks for index -1 and the golden bytes rely on.
class ObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // MemoryTree fills `mem`, so the world has to be built before LoadEntities uses it.
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"unit", "<entity><state id='walk'/><state id='idle'/></entity>"},
                                      {"noidle", "<entity><state id='attack'/><state id='walk'/></entity>"},
                                      {"empty", "<entity></entity>"}});
  }
  static void TearDownTestSuite() {
    // The entities go before the world they were loaded through.
    ZMB::FreeEntities();
    delete world;
    mem = nullptr;
  }
  void SetUp() override {
    ZMB::HandleManager::Create(16, 8);
    AddClass("Unit", "unit");
    AddClass("NoIdle", "noidle");
    AddClass("Empty", "empty");
    AddClass("Plain", nullptr);
  }
  void TearDown() override {
    // Works for tests that started no session too, since deleting null does nothing. The class
    // records are freed after it, and the handle table goes last.
    StopSession();
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
  }
  static void AddClass(const char* name, const char* entity) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->enumFlags = 0xFFFFFFFFu;
    info->gameFlags = 0xFFFFFFFFu;
    info->fade_distance_max = -1;
    info->entity = entity ? ZMB::FindEntity(StringId(entity)) : nullptr;
    ZMB::GetClassInfoMap()[StringId(name)] = info;
  }
  // A session whose game clock reads `game` and animation clock `anim`.
  void StartSession(QTK::i32 game, QTK::i32 anim) {
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    // GetClock gives read access alone. The cast lets a test set the times directly, so that born
    // times and sound starts have known values.
    auto& clock = const_cast<ZMB::SessionClock&>(session->GetClock());
    clock.gameTime = game;
    clock.animBaseTime = anim;
    clock.animTimeFactor = ZMB::GameSession::kNormalAnimTimeFactor;
  }
  void StopSession() {
    // The global is cleared first so that it never points to a deleted session.
    ZMB::g_pGameSession = nullptr;
    delete session;
    session = nullptr;
  }
  static ZMB::Entity* Entity(const char* name) { return ZMB::FindEntity(StringId(name)); }

  static EntloadTest::World* world;
  static QTK::RCPtr<QTK::CMemFS> mem;
  ZMB::GameSession* session = nullptr;
};
EntloadTest::World* ObjectTest::world = nullptr;
QTK::RCPtr<QTK::CMemFS> ObjectTest::mem;

// Objects share one default data record until a setter stores something different from it. The
// born times are part of the object's own record, so they are stamped when that record is made and
// not when the object is created.
TEST_F(ObjectTest, BornTimeIsZeroUntilTheFirstDataWrite) {
  StartSession(500, 700);
  GameObject* object = GameObject::Create(StringId("Plain"));
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(object->HasOwnData());
  EXPECT_EQ(object->GetBornTime(), 0);
  object->SetStateTime(0);  // the shared record's value: still shared
  EXPECT_FALSE(object->HasOwnData());
  auto& clock = const_cast<ZMB::SessionClock&>(session->GetClock());
  // The clock moves on between creation and the first write. Reading 900 and not 500 below shows
  // which of the two moments is recorded.
  clock.gameTime = 900;
  clock.animBaseTime = 1100;
  object->SetColor(0x11223344);
  EXPECT_TRUE(object->HasOwnData());
  EXPECT_EQ(object->GetBornTime(), 900);
  EXPECT_EQ(object->GetBornAnimTime(), 1100);
  EXPECT_EQ(ZMB::GetSharedObjectData().m_color, 0xFFFFFFFFu) << "the shared record is never written";
  object->Destroy(1);
}

TEST_F(ObjectTest, ConstructionPicksTheStateTheEntityHas) {
  const QTK::i32 idle = ZMB::GetDefaultState();
  ASSERT_GE(idle, 0);
  // Unit lists walk before idle, so its row shows that idle is looked for by name and not taken by
  // position. An entity without states gives -1, while having no entity at all still gives the
  // default state.
  const struct {
    const char* cls;
    QTK::i32 state;
  } cases[] = {
      {"Unit", idle},                          // has "idle"
      {"NoIdle", ZMB::GetStateIndex("attack")},  // the lowest state it has
      {"Empty", -1},                           // no state at all
      {"Plain", idle},                         // no entity: the default state
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    GameObject* object = GameObject::Create(StringId(c.cls));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetState(), c.state);
    EXPECT_EQ(object->GetPos(), QTK::Point::Invalid());
    EXPECT_EQ(object->GetScale(), 100);
    // Four bytes of 0x64, which is 100 in each.
    EXPECT_EQ(object->GetColorWord(), 0x64646464u);
    EXPECT_EQ(object->GetFlags() & ZMB::kDirtyFlags, ZMB::kDirtyFlags);
    EXPECT_EQ(object->GetEnumFlags(), 1u) << "no map: enum flags read as 1";
    object->Destroy(1);
  }
}

TEST_F(ObjectTest, CreateOfAnUnknownClassOrWithoutAFreeSlotMakesNothing) {
  // An unknown class has to be turned down without using up a handle slot. Create answers with
  // null and CreateHandle with 0.
  EXPECT_EQ(GameObject::Create(StringId("Nope")), nullptr);
  EXPECT_EQ(GameObject::CreateHandle(StringId("Nope")), 0);
  EXPECT_EQ(ZMB::g_pHandleManager->GetAsyncInUse(), 0u);
  GameObject* first = GameObject::Create(StringId("Plain"));
  ASSERT_NE(first, nullptr);
  // The first object made in a new table gets index -1. Seeing it here shows that the two failed
  // calls did not take a slot.
  EXPECT_EQ(ZMB::HandleIndex(first->GetHandle()), -1) << "the table was left as it was";
  first->Destroy(1);

  // A table with room for a single object of this kind. The second Create has to fail, and the
  // count below must still be 1.
  ZMB::HandleManager::Create(4, 1);
  GameObject* only = GameObject::Create(StringId("Plain"));
  ASSERT_NE(only, nullptr);
  // Captured to keep whatever the failing call prints out of the test output. The text itself is
  // not checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GameObject::Create(StringId("Plain")), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ZMB::g_pHandleManager->GetAsyncInUse(), 1u);
  only->Destroy(1);
}

TEST_F(ObjectTest, DestroyingFreesTheHandle) {
  GameObject* object = GameObject::Create(StringId("Unit"));
  ASSERT_NE(object, nullptr);
  Handle handle = object->GetHandle();
  const QTK::i32 index = ZMB::HandleIndex(handle);
  // Read before the destruction, which moves the slot to its next generation. The comparison is
  // cast to u8 because the counter is one byte wide and goes from 255 back to 0.
  const QTK::u8 generation = ZMB::g_pHandleManager->GetGeneration(index);
  EXPECT_EQ(ZMB::g_pHandleManager->Resolve(handle), object);
  object->Destroy(1);
  EXPECT_EQ(ZMB::g_pHandleManager->GetGeneration(index), static_cast<QTK::u8>(generation + 1));
  // The index in the old handle still names a slot, but its generation no longer matches, so the
  // handle resolves to null even if the slot is used again.
  EXPECT_EQ(ZMB::g_pHandleManager->Resolve(handle), nullptr);
  EXPECT_EQ(handle, 0) << "the stale handle is cleared where it is held";
  EXPECT_EQ(ZMB::g_pHandleManager->GetAsyncInUse(), 0u);
}

TEST_F(ObjectTest, AParentTakesItsAttachedObjectsAlong) {
  GameObject* parent = GameObject::Create(StringId("Plain"));
  GameObject* child = GameObject::Create(StringId("Plain"));
  ASSERT_TRUE(parent && child);
  Handle childHandle = child->GetHandle();
  // Both objects need their own record before the casts below write into it. Without this the
  // links would land in the record that all unchanged objects share.
  parent->EnsureOwnData();
  child->EnsureOwnData();
  // The link is made by hand on both sides, since Plain has no entity and Attach ignores such a
  // parent. The parent's list is what Destroy follows, and the child's pointer leads back.
  const_cast<ZMB::GameObjectData&>(parent->Data()).m_attaches.push_back(child);
  const_cast<ZMB::GameObjectData&>(child->Data()).m_pParent = parent;
  parent->Destroy(1);
  EXPECT_EQ(ZMB::g_pHandleManager->Resolve(childHandle), nullptr);
  EXPECT_EQ(ZMB::g_pHandleManager->GetAsyncInUse(), 0u);
}

TEST_F(ObjectTest, AFreshOwnRecordDiffersOnlyInItsBornTimes) {
  // The debug channel is global, so its setting is put back after the log has been read. Otherwise
  // later tests would print more or less than before.
  const bool wasEnabled = QTK::g_dcDebug.enabled;
  QTK::g_dcDebug.enabled = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GameObject::ReportNonDefaultMembers(ZMB::GetSharedObjectData()));
  // With the clocks at 500 and 700 the born times differ from the shared record's zeros. The call
  // before this, on the shared record itself, finds no difference.
  StartSession(500, 700);
  GameObject* object = GameObject::Create(StringId("Plain"));
  object->EnsureOwnData();
  EXPECT_TRUE(GameObject::ReportNonDefaultMembers(object->Data()));
  const std::string log = testing::internal::GetCapturedStderr();
  QTK::g_dcDebug.enabled = wasEnabled;
  EXPECT_NE(log.find("\tm_tBorn member is different"), std::string::npos) << log;
  EXPECT_NE(log.find("\tm_tBornAnim member is different"), std::string::npos) << log;
  size_t lines = 0;
  // Counts the reported members. The search goes on one character past the last hit, so the same
  // hit is not found twice.
  for (size_t at = log.find("member is different"); at != std::string::npos;
       at = log.find("member is different", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << log;
  object->Destroy(1);
}

TEST_F(ObjectTest, AnUnknownEntityNameIsLogged) {
  GameObject* object = GameObject::Create(StringId("Unit"));
  const bool wasEnabled = QTK::g_dcDebug.enabled;
  QTK::g_dcDebug.enabled = true;
  testing::internal::CaptureStderr();
  // A name that matches no entity is logged with the class name, and the object then shows the
  // error entity instead of keeping its old one.
  object->SetEntity(StringId("ghost"), true);
  const std::string log = testing::internal::GetCapturedStderr();
  QTK::g_dcDebug.enabled = wasEnabled;
  EXPECT_NE(log.find("Unable to load entity 'ghost' for class 'Unit' (wrong name?)!"), std::string::npos) << log;
  EXPECT_EQ(object->GetEntity(), ZMB::GetErrorEntity());
  object->SetEntity(StringId("unit"), true);  // the class's own entity again
  // Asking for the class's own entity removes the replacement instead of storing it, so the object
  // follows its class again.
  EXPECT_EQ(object->Data().m_pShapeshifterEntity, nullptr);
  EXPECT_EQ(object->GetEntity(), Entity("unit"));
  object->Destroy(1);
}

// The saved record of a Unit at handle index -1 (generation 0) with an own
// data record holding a sound and the shapeshifter "noidle".
Bytes GoldenUnit(QTK::i16 state, QTK::u8 speed) {
  // Written out by hand in stream order, so any change in the order or width of a saved field
  // makes the comparison fail. The position is still invalid because the object was never placed.
  Bytes b;
  PutU32(b, GameObject::kClassId);
  PutU32(b, 0xFFFFFFFFu);  // Lua handle -1
  PutText(b, "Unit");
  PutU32(b, QTK::Persist::kPlainRefTag);  // the owner: this object
  PutU32(b, 0);
  // The index fills the upper 24 bits and the generation the lowest 8: -1 shifted up by 8, plus 0,
  // is 0xFFFFFF00.
  PutU32(b, 0xFFFFFF00u);  // handle: index -1, generation 0
  PutU32(b, ZMB::kDirtyFlags);
  PutU16(b, 0);  // map index
  for (int i = 0; i < 3; ++i) PutU32(b, 0xFFFFFFFFu);
  // Three 16-bit axis parts, (0, 0, 4096), followed by the angle. The clone test below overwrites
  // the angle in a saved record, so it depends on this order.
  for (QTK::u16 v : {0, 0, 4096, 0}) PutU16(b, v);
  PutU16(b, 100);
  b.push_back(1);  // own data
  PutU32(b, 0);    // no attachments
  for (int i = 0; i < 3; ++i) PutU32(b, 0xFFFFFFFFu);
  for (QTK::u16 v : {0, 0, 4096, 0}) PutU16(b, v);
  b.push_back(1);  // a sound state
  PutText(b, "boom");
  PutU32(b, 1234);
  PutU32(b, 0xFFFFFFFFu);
  PutU32(b, 0xFFFFFFFFu);
  PutU32(b, QTK::Persist::kNullTag);  // path
  PutU32(b, QTK::Persist::kNullTag);  // parent
  PutU16(b, 0xFFFF);
  PutText(b, "noidle");
  // 500 and 700 are the game and animation clocks the session is started with, saved as the two
  // born times.
  for (QTK::u32 v : {0u, 0u, 500u, 700u, 0u, 0u, 0u, 0u, 0u, 0u}) PutU32(b, v);
  PutText(b, "");
  PutText(b, "");
  PutU32(b, 0x11223344);
  PutU16(b, 0xFFFF);
  b.push_back(100);
  // A parameter, so that a test can build a record with a value the setters are not used to make.
  b.push_back(speed);
  b.push_back(0);
  b.push_back(0);
  PutU16(b, static_cast<QTK::u16>(state));
  PutU32(b, 0x64646464);
  return b;
}

// The object comes into being during the read, and the caller has to destroy it. The result is
// null if the record holds something other than a GameObject.
GameObject* ReadObject(const Bytes& bytes) {
  GameObject* read = nullptr;
  ZMBTest::Read(bytes, [&](QTK::IPersistStream* s) { read = dynamic_cast<GameObject*>(s->ObjectRef(nullptr)); });
  return read;
}

TEST_F(ObjectTest, AnObjectRoundTripsThroughAStream) {
  StartSession(500, 700);
  GameObject* object = GameObject::Create(StringId("Unit"));
  ASSERT_NE(object, nullptr);
  object->SetColor(0x11223344);
  object->PlaySound(StringId("boom"), 1234);
  object->SetEntity(StringId("noidle"), true);
  ASSERT_EQ(object->GetEntity(), Entity("noidle"));
  // Taken after the entity was replaced by one without an idle state, since the record holds the
  // state the object has at the time of saving.
  const QTK::i16 state = object->GetState();
  const Bytes bytes = ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(object); });
  EXPECT_EQ(bytes, GoldenUnit(state, 100));

  // Into a fresh table, as a restore after the table's own section.
  object->Destroy(1);
  // In the used table, destroying the object has moved slot -1 on to generation 1. The record
  // names generation 0, so it can claim the slot in a new table but not in the old one.
  ZMB::HandleManager::Create(16, 8);
  GameObject* read = ReadObject(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetClassName(), StringId("Unit"));
  EXPECT_EQ(read->GetEntity(), Entity("noidle"));
  EXPECT_EQ(read->GetColor(), 0x11223344u);
  ASSERT_NE(read->GetSoundState(), nullptr);
  EXPECT_EQ(read->GetSoundState()->id, StringId("boom"));
  EXPECT_EQ(read->GetSoundState()->start, 1234);
  EXPECT_EQ(read->GetBornTime(), 500);
  EXPECT_EQ(read->GetState(), state);
  EXPECT_EQ(read->GetAttachSpot(), -1);
  Handle handle = read->GetHandle();
  EXPECT_EQ(handle, static_cast<Handle>(0xFFFFFF00u));
  EXPECT_EQ(ZMB::g_pHandleManager->Resolve(handle), read) << "the read object claims its slot";
  // Writing the read object again must give the same bytes. This also covers the saved fields that
  // have no check of their own above.
  EXPECT_EQ(ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(read); }), bytes);
  read->Destroy(1);

  // A damaged speed modifier of 0 reads as 1.
  GameObject* slow = ReadObject(GoldenUnit(state, 0));
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->GetAnimSpeedModifier(), 1);
  slow->Destroy(1);
}

TEST_F(ObjectTest, AStaleHandleReadsBackAsZeroWithTheObjectKept) {
  GameObject* object = GameObject::Create(StringId("Unit"));
  ASSERT_NE(object, nullptr);
  const Handle handle = object->GetHandle();
  // Freeing the slot directly raises its generation while the object keeps the old handle. Saving
  // then finds a handle that no longer leads to this object and reads back as 0, though the object
  // itself survives.
  ZMB::g_pHandleManager->FreeAsync(ZMB::HandleIndex(handle));  // the slot moves on under the object
  const Bytes bytes = ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(object); });
  GameObject* read = ReadObject(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetHandle(), 0);
  EXPECT_EQ(read->GetClassName(), StringId("Unit"));
  EXPECT_FALSE(read->HasOwnData());
  read->Destroy(1);
  object->Destroy(1);
  // Destroying an object whose handle is stale must leave the slot alone. A second release would
  // upset the count, or free the slot under a later owner.
  EXPECT_EQ(ZMB::g_pHandleManager->GetAsyncInUse(), 0u) << "nothing freed twice";
}

TEST_F(ObjectTest, ACloneTakesTheSourcesClassEntityAndWholeDegrees) {
  GameObject* source = GameObject::Create(StringId("Unit"));
  source->SetEntity(StringId("noidle"), true);
  // A source turned by 150 arc-minutes, as a save gives it.
  Bytes bytes = ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(source); });
  // The sum follows the saved record: class id, Lua handle, the text "Unit" with its length (8),
  // the owner reference (8), handle, flags, map index (2), position (12) and axis (6). The angle
  // therefore starts at byte 52. A field added before it, or a longer class name, needs a change
  // here.
  const size_t angleAt = 4 + 4 + 8 + 8 + 4 + 4 + 2 + 12 + 6;
  // 150 fits into the low byte, and the high byte of the angle is already 0.
  bytes[angleAt] = 150;
  source->Destroy(1);
  GameObject* turned = ReadObject(bytes);
  ASSERT_NE(turned, nullptr);
  ASSERT_EQ(turned->GetOrientation().angle, 150);

  // With no class named, the clone takes the source's class, and the replaced entity comes along.
  GameObject* same = GameObject::Clone(turned, StringId());
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->GetClassName(), StringId("Unit"));
  EXPECT_EQ(same->GetEntity(), Entity("noidle"));
  // 150 arc-minutes are 2.5 degrees. The clone gets whole degrees, rounded down to 2, which is
  // 120.
  EXPECT_EQ(same->GetOrientation().angle, 120);
  EXPECT_NE(same->GetHandle(), turned->GetHandle());
  GameObject* other = GameObject::Clone(turned, StringId("NoIdle"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetEntity(), Entity("noidle"));
  EXPECT_EQ(other->GetState(), ZMB::GetStateIndex("attack")) << "the state is checked against the new entity";
  // An unknown class gives null, and the source is not harmed by the attempt.
  EXPECT_EQ(GameObject::Clone(turned, StringId("Nope")), nullptr);
  for (GameObject* o : {same, other, turned}) o->Destroy(1);
}

}  // namespace

TEST_F(ObjectTest, AddAndRemoveFlagsChangeOneObjectAndMarkHierarchyFlags) {
  GameObject* parent = GameObject::Create(StringId("Plain"));
  GameObject* child = GameObject::Create(StringId("Plain"));
  ASSERT_TRUE(parent && child);
  parent->EnsureOwnData();
  child->EnsureOwnData();
  // Linked by hand, as an object without an entity takes no attachments through Attach. The child
  // is there to show that these two calls, unlike the hierarchy ones, stay with one object.
  const_cast<ZMB::GameObjectData&>(parent->Data()).m_attaches.push_back(child);
  const_cast<ZMB::GameObjectData&>(child->Data()).m_pParent = parent;
  // The bits 0x78000000 are the dirty marks. Touching a hierarchy flag such as 0x800 sets them
  // all, so 0 becomes 0x78000800, while 0x10 alone sets none. Removing a hierarchy flag marks as
  // well: 0x1010 without 0x1000 leaves 0x10 plus the marks.
  struct Row {
    bool add;
    QTK::u32 start, flags, expected;
  } rows[] = {
      {true, 0, 0x10, 0x10},                      // not a hierarchy flag: nothing marked
      {true, 0, 0x800, 0x78000800},               // on ground
      {true, 0, 0x200010, 0x78200010},            // locked orientation among others
      {true, 0x1000, 0x1000, 0x78001000},         // already set still marks
      {false, 0x1010, 0x10, 0x1000},
      {false, 0x1010, 0x1000, 0x78000010},        // on water
      {false, 0x800010, 0x800000, 0x78000010},    // mirrored
      {false, 0x78000000, 0x78000000, 0},         // the marks themselves are no hierarchy flags
  };
  for (const Row& r : rows) {
    // Two steps are needed to reach 0. Removing every bit includes hierarchy flags and so sets the
    // marks again. The second call removes just the marks, which are no hierarchy flags
    // themselves.
    parent->RemoveFlags(0xFFFFFFFFu);
    parent->RemoveFlags(ZMB::kDirtyFlags);
    ASSERT_EQ(parent->GetFlags(), 0u);
    if (r.start) parent->AddFlags(r.start);
    // Adding the start flags may have set marks that the row does not ask for. They are removed
    // here, except in the last row, where the marks are the start value.
    parent->RemoveFlags(ZMB::kDirtyFlags & ~r.start);
    ASSERT_EQ(parent->GetFlags(), r.start);
    child->RemoveFlags(0xFFFFFFFFu);
    // The child may still carry marks from its own clearing, so it is compared with this snapshot
    // and not with 0.
    const QTK::u32 childFlags = child->GetFlags();
    const QTK::u32 result = r.add ? parent->AddFlags(r.flags) : parent->RemoveFlags(r.flags);
    EXPECT_EQ(result, r.expected) << std::hex << r.start << " " << r.flags;
    EXPECT_EQ(parent->GetFlags(), r.expected);
    EXPECT_EQ(child->GetFlags(), childFlags) << "the attached object is not touched";
  }
  parent->Destroy(1);
}
