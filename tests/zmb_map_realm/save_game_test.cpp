// The save-game file: the session and its realm with every object, then the
// Lua state, written to "AppData/Save/savegame.rlm" and restored into a fresh
// engine; damaged files fail cleanly and leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "lauxlib.h"
#include "lua.h"

#include "qtk/fs/blkMem.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/lua/persist/pluto.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Point;

// The application's game data of these tests: one object list.
ZMB::ObjList g_list;
// One function serves saving and loading, with the stream deciding the direction. It is a free
// function and can't reach a fixture, which is why the list stands at namespace level.
void PersistList(QTK::IPersistStream* stream) { g_list.Persist(stream); }

// Adds to the realm fixture what a save needs: the folder, the Lua persistence, the game-data
// callback and a small realm on disk. The tests then run StartGame, save, stop the session and
// restore.
class SaveGameTest : public RealmFixture {
 protected:
  void SetUp() override {
    // The base comes first, since the lines below use its file system and the Lua state.
    RealmFixture::SetUp();
    mem->CreatePath("AppData/Save");
    lua_State* L = ZMB::g_LuaState;
    ZMB::OpenLuaPluto(L);
    // The scripts' state is their table "game", applied back after a load.
    ASSERT_EQ(luaL_dostring(L, "game = { g_Classes = {} }\n"
                               "function ApplySavedGameTable(saved) for k, v in pairs(saved) do game[k] = v end end"),
              0);
    ZMB::RegisterLuaPersist();
    // Empties the Lua stack, so nothing left by the setup is on it when a test starts.
    lua_settop(L, 0);
    g_list.clear();
    ZMB::SetGameDataPersister(&PersistList);
    WriteSmallRealm("Coast");
  }
  void TearDown() override {
    // The callback is registered outside the fixture, so it is taken back here before the base
    // shuts down.
    ZMB::SetGameDataPersister(nullptr);
    g_list.clear();
    RealmFixture::TearDown();
  }
  // Meadow-like game: a realm with three objects, one handle kept by the
  // scripts and two in the object list.
  void StartGame() {
    session->Start(new ZMB::Realm("Coast"));
    bush = Place("Small", Point(500, 600, 1000));
    stone = Place("Small", Point(2500, 100, 1000));
    house = Place("Big", Point(1700, 1700, 1000));
    // The angle of 5400 and the scale of 150 give Describe values set by the test, so a restore
    // that loses either one shows up in the comparison.
    house->SetAngle(90 * 60, 0, 0);
    house->SetScale(150);
    char lua[64];
    // The script keeps the plain handle number. It is saved with the Lua state, so it reaches the
    // right object after a load only if that object returns at the same handle.
    std::snprintf(lua, sizeof lua, "game.kept = %d", bush->GetHandle());
    ASSERT_EQ(luaL_dostring(ZMB::g_LuaState, lua), 0);
    // The order matters to the tests: g_list[0] is the house and g_list[1] the stone.
    g_list.Append(house->GetHandle());
    g_list.Append(stone->GetHandle());
  }
  static ZMB::GameObject* Place(const char* cls, const Point& at) {
    ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId(cls));
    // The ASSERT macros work only in functions returning void, so a failed creation is recorded
    // here and null is returned.
    EXPECT_NE(o, nullptr);
    if (o) o->SetPosInstant(at);
    return o;
  }
  std::vector<QTK::u8> FileBytes() {
    QTK::RCPtr<QTK::IBlock> b = QTK::FS::Open("AppData/Save/savegame.rlm", QTK::FS::fRead);
    std::vector<QTK::u8> bytes(b->GetSize());
    if (!bytes.empty()) b->Read(0, bytes.data(), b->GetSize());
    return bytes;
  }
  void WriteBytes(const char* path, const std::vector<QTK::u8>& bytes) {
    // Each call replaces the whole file, so a short damaged copy keeps no tail of a longer one
    // written before it.
    QTK::RCPtr<QTK::IBlock> b = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    b->SetSize(static_cast<QTK::u32>(bytes.size()));
    if (!bytes.empty()) b->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  }
  // What a restored game shows of each object, by handle.
  static std::string Describe(ZMB::GameObject* o) {
    char text[200];
    std::snprintf(text, sizeof text, "%s %d,%d,%d angle %d scale %d state %d small %d handle %d",
                  o->GetClassName().c_str(), o->GetPos().x, o->GetPos().y, o->GetPos().z, o->GetOrientation().angle,
                  o->GetScale(), o->GetState(), o->IsSmallObject() ? 1 : 0, o->GetHandle());
    return text;
  }
  static ZMB::GameObject* Resolve(ZMB::Handle h) { return ZMB::g_pHandleManager->Resolve(h); }

  // These pointers belong to the game last begun by StartGame. After a Stop, the tests reach
  // restored objects through handles instead.
  ZMB::GameObject* bush = nullptr;
  ZMB::GameObject* stone = nullptr;
  ZMB::GameObject* house = nullptr;
};

TEST_F(SaveGameTest, TheFileHoldsTheSectionsInOrder) {
  StartGame();
  ASSERT_TRUE(session->SaveGameSession());
  const std::vector<QTK::u8> bytes = FileBytes();
  // The session's part alone, to find where the Lua section begins.
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    // The stream lives only in this inner block, so it is gone before the size of its output is
    // taken.
    QTK::RCPtr<QTK::IPersistStream> out = QTK::CreatePersistStream(1, block);
    session->Persist(out.Get());
  }
  const size_t sessionBytes = block->GetSize();
  ZMB::HandleManager& table = *ZMB::g_pHandleManager;
  // Counts the unused handles of both kinds, because the size of the saved handle table depends on
  // them.
  const size_t free = (table.GetAsyncHandles() - table.GetAsyncInUse()) + (table.GetSyncCapacity() - table.GetSyncInUse());
  // The table takes 8 bytes plus 5 for each unused handle, so 10 unused ones would give 58 bytes.
  const size_t handles = 8 + 5 * free;
  const size_t gameData = 4 + 4 + 4 * g_list.size();  // reserved word, count, handles
  // The realm starts after two fixed parts of 25 and 2500 bytes, the handle table and the game
  // data. With two listed handles the game data is 4 + 4 + 8 = 16 bytes.
  const size_t realmAt = 25 + 2500 + handles + gameData;
  // Guards the reads below, which would otherwise run past the end of a file that is too short.
  ASSERT_GT(bytes.size(), sessionBytes + 8);
  QTK::u32 classId = 0;
  std::memcpy(&classId, &bytes[realmAt], 4);
  EXPECT_EQ(classId, 0x63697479u);
  // Compares four bytes, the closing zero included, directly behind the session's part.
  EXPECT_EQ(std::memcmp(&bytes[sessionBytes], "LUA\0", 4), 0);
  // From here on this name hides the fixture's session.
  std::vector<QTK::u8> session(block->GetSize());
  block->Read(0, session.data(), block->GetSize());
  // The session was written twice, once into the file and once alone. Equal bytes also show that
  // saving did not change what a second save writes.
  EXPECT_EQ(std::memcmp(bytes.data(), session.data(), sessionBytes), 0);
}

TEST_F(SaveGameTest, ARestoredGameHasTheSameObjectsAtTheSameHandles) {
  StartGame();
  std::vector<std::string> before;
  // The order of bush, stone and house must match the handles walked after the restore: the
  // script's, then g_list[1], then g_list[0].
  for (ZMB::GameObject* o : {bush, stone, house}) before.push_back(Describe(o));
  const ZMB::Handle kept = bush->GetHandle();
  const std::vector<ZMB::Handle> listed(g_list.begin(), g_list.end());
  ASSERT_TRUE(session->SaveGameSession());
  // A fresh engine: the game is gone, the scripts forgot, the list is empty.
  session->Stop();
  // The scripts must really forget the handle. Otherwise the check below would pass even if the
  // Lua section were never read back.
  ASSERT_EQ(luaL_dostring(ZMB::g_LuaState, "game.kept = nil"), 0);
  g_list.clear();

  ASSERT_TRUE(session->RestoreGameSession("AppData/Save/savegame.rlm"));
  ZMB::Realm* realm = session->GetCurrentRealm();
  ASSERT_NE(realm, nullptr);
  // The realm was started as "Coast"; its folder carries the closing slash.
  EXPECT_EQ(realm->GetFolder(), "Coast/");
  const int scriptHandle = ZMB::LuaEval<int>(0, "return game.kept");
  EXPECT_EQ(scriptHandle, kept);
  ASSERT_EQ(g_list.size(), 2u);
  std::vector<std::string> after;
  for (ZMB::Handle h : {static_cast<ZMB::Handle>(scriptHandle), g_list[1], g_list[0]}) {
    ZMB::GameObject* o = Resolve(h);
    ASSERT_NE(o, nullptr);
    after.push_back(Describe(o));
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(std::vector<ZMB::Handle>(g_list.begin(), g_list.end()), listed);
  // The objects are in the maps their flags choose.
  ZMB::ObjectVector small, main;
  realm->GetSmallObjectsMap()->CollectAll(small, 0, 0xFFFFFFFFu);
  realm->GetMainMap()->CollectAll(main, 0, 0xFFFFFFFFu);
  // Bush and stone are of class "Small" and the house is "Big", which gives two objects here and
  // one in the main map.
  EXPECT_EQ(small.size(), 2u);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], Resolve(g_list[0]));
}

TEST_F(SaveGameTest, ASessionWithoutARealmWritesTheNullMarkerAndARestoreKeepsTheRealm) {
  ASSERT_TRUE(session->SaveGameSession());
  const std::vector<QTK::u8> bytes = FileBytes();
  ZMB::HandleManager& table = *ZMB::g_pHandleManager;
  const size_t free = (table.GetAsyncHandles() - table.GetAsyncInUse()) + (table.GetSyncCapacity() - table.GetSyncInUse());
  // The list is empty in this test, so the game data shrinks to its reserved word and count, 4 + 4
  // = 8 bytes.
  const size_t realmAt = 25 + 2500 + 8 + 5 * free + 8;
  QTK::u32 marker = 0;
  std::memcpy(&marker, &bytes[realmAt], 4);
  // Without a realm, the null tag stands where a saved realm has its class id.
  EXPECT_EQ(marker, QTK::Persist::kNullTag);
  session->Start(new ZMB::Realm("Coast"));
  ZMB::Realm* realm = session->GetCurrentRealm();
  ASSERT_TRUE(session->RestoreGameSession("AppData/Save/savegame.rlm"));
  // The same pointer is expected: the null marker leaves the running realm in place, and the
  // restore still reports success.
  EXPECT_EQ(session->GetCurrentRealm(), realm);
}

TEST_F(SaveGameTest, DamagedFilesFailCleanlyAndANewGameStartsAfterwards) {
  StartGame();
  ASSERT_TRUE(session->SaveGameSession());
  const std::vector<QTK::u8> bytes = FileBytes();
  session->Stop();
  g_list.clear();
  EXPECT_FALSE(session->RestoreGameSession("AppData/Save/none.rlm"));
  int failed = 0;
  // A damaged file may still load, for instance if the changed byte is plain data. Both outcomes
  // are accepted, but a success must give objects that match their handles, and a failure must
  // leave no realm.
  auto tryRestore = [&](const std::vector<QTK::u8>& damaged) {
    WriteBytes("AppData/Save/damaged.rlm", damaged);
    if (session->RestoreGameSession("AppData/Save/damaged.rlm")) {
      // A consistent game: every object is found through its handle.
      ZMB::Realm* realm = session->GetCurrentRealm();
      if (realm) {
        ZMB::ObjectVector objects;
        static_cast<ZMB::CMap*>(realm->GetMainMap())->CollectOwned(objects);
        static_cast<ZMB::CMap*>(realm->GetSmallObjectsMap())->CollectOwned(objects);
        for (ZMB::GameObject* o : objects) {
          ZMB::Handle h = o->GetHandle();
          // An object with handle 0 is left out, as it has no handle to be found by.
          if (h != 0) EXPECT_EQ(Resolve(h), o);
        }
      }
      session->Stop();
    } else {
      ++failed;
      EXPECT_EQ(session->GetCurrentRealm(), nullptr);
    }
    // The list belongs to the test, not to the session, so it is emptied for the next attempt
    // whichever way this one ended.
    g_list.clear();
  };
  // Tries every length from 0 to 16, then widens the step with the length: 2 bytes at 16, 101 at
  // 1600. Short cuts are covered densely without a restore for each byte of the file.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 16)
    tryRestore(std::vector<QTK::u8>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
  // Starts at 25 + 2500, where the handle table begins, and damages one byte in seven, each in a
  // fresh copy.
  for (size_t at = 2525; at < bytes.size(); at += 7) {
    std::vector<QTK::u8> flipped = bytes;
    // XOR with a nonzero value changes any byte, so no copy equals the original: 0x00 becomes
    // 0xA5.
    flipped[at] ^= 0xA5;
    tryRestore(flipped);
  }
  EXPECT_GT(failed, 0);
  // A new game starts afterwards.
  StartGame();
  ASSERT_NE(session->GetCurrentRealm(), nullptr);
  // StartGame has set bush anew, so this checks that handles are given out and resolved correctly
  // after all the failed restores.
  EXPECT_EQ(Resolve(bush->GetHandle()), bush);
}

}  // namespace
