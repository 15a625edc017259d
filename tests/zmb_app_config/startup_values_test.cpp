// The profile-list accessors, the start-up globals and the registry entries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/reg/crReg.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/config/appHost.h"
#include "zmb/app/config/appMounts.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/app/config/appUsers.h"

namespace {

namespace fs = std::filesystem;
using QTK::u32;

// The profile list and the current index are process-wide variables. TearDown returns them to an
// empty list and index 0, the state AppendedProfileIsVisible expects to find.
class UserListTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ZMB::g_Users.clear();
    ZMB::g_CurrentUserIndex = 0;
  }
  // Replaces the whole list with profiles named user0, user1 and so on, so that a name reveals its
  // index. The current index is left for the test to set.
  static void MakeUsers(int count) {
    ZMB::g_Users.clear();
    for (int i = 0; i < count; ++i) {
      ZMB::UserProfile profile;
      profile.name = "user" + std::to_string(i);
      ZMB::g_Users.push_back(profile);
    }
  }
};

TEST_F(UserListTest, AccessorsAnswerInsideTheListAndNullOutside) {
  struct Case {
    int users;
    u32 current;
    u32 asked;
    const char* askedName;    // null: GetUser gives null
    const char* currentName;  // null: GetCurrentUser gives null
  };
  // The limits are the point of these rows. With 3 users, index 2 is the last valid one and 3
  // already gives null, and 0xFFFFFFFF must not wrap round or pass as -1. The asked and the
  // current index are judged separately: a bad request still leaves user0 as the current user, and
  // the other way round.
  const Case cases[] = {
      {0, 0, 0, nullptr, nullptr},          {0, 5, 0, nullptr, nullptr},
      {3, 1, 2, "user2", "user1"},          {3, 3, 3, nullptr, nullptr},
      {3, 0, 0xFFFFFFFFu, nullptr, "user0"}, {3, 0xFFFFFFFFu, 0, "user0", nullptr},
      {1, 0, 1, nullptr, "user0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.users << " users, current " << c.current << ", asked " << c.asked);
    MakeUsers(c.users);
    ZMB::g_CurrentUserIndex = c.current;
    EXPECT_EQ(ZMB::GetUserCount(), static_cast<u32>(c.users));
    // The index is handed back as stored, even when it points outside the list: with no users and
    // index 5 the answer is 5, while GetCurrentUser gives null.
    EXPECT_EQ(ZMB::GetCurrentUserIndex(), c.current);
    ZMB::UserProfile* asked = ZMB::GetUser(c.asked);
    ZMB::UserProfile* current = ZMB::GetCurrentUser();
    if (c.askedName) {
      ASSERT_NE(asked, nullptr);
      EXPECT_EQ(asked->name, c.askedName);
      EXPECT_EQ(asked, &ZMB::g_Users[c.asked]);  // a pointer into the list, not a copy
    } else {
      EXPECT_EQ(asked, nullptr);
    }
    if (c.currentName) {
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->name, c.currentName);
      // Both accessors must lead to the same list element, so a change made through one is seen
      // through the other.
      EXPECT_EQ(current, ZMB::GetUser(c.current));
    } else {
      EXPECT_EQ(current, nullptr);
    }
  }
}

TEST_F(UserListTest, AppendedProfileIsVisible) {
  EXPECT_EQ(ZMB::GetUserCount(), 0u);
  EXPECT_EQ(ZMB::GetCurrentUserIndex(), 0u);  // as at process start
  MakeUsers(2);
  ZMB::UserProfile added;
  added.name = "new";
  ZMB::g_Users.push_back(added);
  // The count follows the list directly, so a profile appended without any further call is already
  // included: 2 plus 1 gives 3.
  EXPECT_EQ(ZMB::GetUserCount(), 3u);
  ASSERT_NE(ZMB::GetUser(2), nullptr);
  EXPECT_EQ(ZMB::GetUser(2)->name, "new");
}

TEST(StartupGlobals, EngineVariablesHaveTheirNamesAndDefaults) {
  const std::map<std::string, int> expected = {
      {"const.RoadWidth", 400},
      {"const.EdgeSnapDistance", 200},
      {"const.PlaceBorder", 0},
      {"const.ecResourceLogHistoryInterval", 0},
      {"const.ecDisplayGraphPeriod", 0},
      {"const.rgbAmount", 0},
      {"const.rgbProduction", 0},
      {"const.rgbConsumption", 0},
      {"const.MaxGameTimeDelta", 1000},
      {"const.ObjSurfaceCache", 1},
      {"const.IgnoreHeightHackMax", 10},
      {"const.IgnoreHeightHackMin", 10},
      {"const.ApplyTypeMaxSlope", 30},
      {"const.MaxPassableTerrainSlope", 0},
      {"const.MaxPassableWaterDepth", 0},
      {"const.FallFromEdges", 1},
      {"userconfig.VideoModeExOptions", 0},
  };
  for (const auto& [name, value] : expected) {
    // The cast gives null both when the name is unknown and when the variable is not an integer
    // one, so the assertion below covers both.
    auto* variable = dynamic_cast<ZMB::LuaInt*>(ZMB::FindLuaVar(name.c_str()));
    ASSERT_NE(variable, nullptr) << name;
    EXPECT_EQ(variable->Get(), value) << name;
    // No change callback is attached at the start, so setting one of these variables merely stores
    // the value.
    EXPECT_EQ(variable->m_callback, nullptr) << name;
  }
  // Lookup is case-sensitive: "const.RoadWidth" exists, this spelling does not.
  EXPECT_EQ(ZMB::FindLuaVar("const.roadwidth"), nullptr);
}

TEST(StartupGlobals, ScriptsReadAndSetEngineVariablesByName) {
  // The Lua state has to exist before GetVar and SetVar are registered for it.
  lua_State* L = ZMB::LuaInit();
  ZMB::RegisterLuaVarFunctions();
  // GetVar returns two results, the value and the name of its type. The script checks the type
  // itself and passes on only the value. When a script fails, the error text is on top of the
  // stack, which is what gets printed.
  ASSERT_EQ(luaL_dostring(L, "local v, t = GetVar('const.MaxGameTimeDelta') assert(t == 'int') return v"), 0) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tointeger(L, -1), 1000);
  // Clears the stack, so that index -1 cannot refer to a leftover result of the first script.
  lua_settop(L, 0);
  ASSERT_EQ(luaL_dostring(L, "SetVar('const.MaxGameTimeDelta', 250)"), 0) << lua_tostring(L, -1);
  EXPECT_EQ(ZMB::g_MaxGameTimeDelta.Get(), 250);  // what the next advance reads
  // The variable belongs to the whole process, and the test of the defaults expects 1000, so the
  // old value is put back.
  ZMB::g_MaxGameTimeDelta.Set(1000);
  ZMB::LuaDone();
}

TEST(StartupGlobals, LogCategoriesRunFromConsoleInputToClasses) {
  ASSERT_NE(QTK::DebugCategory::Find("Console"), nullptr);
  const char* const order[] = {"ConsoleInput", "PFStats", "realms_browser", "realm", "SetStateDbg",
                               "Handle", "GameTime", "ZMB_Entity", "Classes"};
  size_t next = 0;
  // Walks the linked list once and moves to the next expected name only on a match. Other
  // categories may lie in between, but a name that comes too early is not counted, so next then
  // ends below the number of names.
  for (QTK::DebugCategory* c = QTK::DebugCategory::First(); c; c = c->next) {
    if (next < std::size(order) && std::strcmp(c->name, order[next]) == 0) {
      EXPECT_EQ(c->enabled, 1);
      // SetStateDbg is the one category of the nine with flags of 1; the others have 0.
      EXPECT_EQ(c->flags, std::strcmp(c->name, "SetStateDbg") == 0 ? 1u : 0u) << c->name;
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(order));
}

TEST(StartupGlobals, InternedNamesAndClassIds) {
  EXPECT_EQ(ZMB::g_sidRealm, QTK::StringId("Realm"));
  // The text behind this id is "idSound", not "Sound", so the variable's name is no guide to the
  // string.
  EXPECT_EQ(ZMB::g_sidSound, QTK::StringId("idSound"));
  // Two variables share one id here, and in the next line two places of one table do. Code that
  // compares such ids cannot tell them apart.
  EXPECT_EQ(ZMB::g_sidPathWalkState, ZMB::g_sidObjectWalkState);
  EXPECT_EQ(ZMB::g_sidRealmsListKeys[0], ZMB::g_sidRealmsListKeys[5]);
  EXPECT_STREQ(ZMB::g_sidPathDebugView[12].c_str(), "Collide3DVis");
  EXPECT_STREQ(ZMB::g_sidClassProperties[23].c_str(), "ParSystem");
  EXPECT_STREQ(ZMB::g_sidTipsKeys[3].c_str(), "developer");

  const auto& ids = ZMB::GetPersistentClassIds();
  // The size is asserted first because the fixed positions below would otherwise read past the end
  // of a shorter list. Those checks also tie the entries to their order.
  ASSERT_EQ(ids.size(), 16u);
  EXPECT_STREQ(ids.front().className, "ZMB::ResourceLog");
  EXPECT_EQ(ids.front().classId, 0x726C6F67u);
  EXPECT_EQ(ids[3].classId, 0x6F626C73u);  // ZMB::ObjList
  EXPECT_EQ(ids[4].classId, 0x5F6D6170u);  // ZMB::CMap
  EXPECT_STREQ(ids.back().className, "ZMB::GeometricPath");
  EXPECT_EQ(ids.back().classId, 0x67707468u);
  EXPECT_EQ(ZMB::g_SaveLoadPath, "AppData/savegame.save");
}

// Records the values instead of writing a file.
class RecordingRegistry : public ZMB::IRegistryWriter {
 public:
  bool SetString(const std::string& key, const std::string& name, const std::string& value) override {
    values[key + "|" + name] = value;
    return true;
  }
  std::map<std::string, std::string> values;
};

TEST(Registry, FourValuesUnderTheMakersKeys) {
  char pattern[] = "/tmp/zmb_app_registry_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  fs::create_directories(root + "/game");
  // The file has to exist in the game folder: its name is passed to WriteRegistryEntries, and the
  // folder holding it is what the Path values are expected to show.
  std::ofstream(root + "/game/config.ini") << "[System]\n";
  const fs::path oldCwd = fs::current_path();
  fs::current_path(root + "/game");
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"}) {
    ::setenv(name, root.c_str(), 1);
  }
  ZMB::GetHostQueries().executablePath = [] { return std::string("/opt/city/bin/city"); };
  ZMB::GetHostQueries().language = [] { return std::string("English"); };
  ZMB::CreateFileSystemLayers({});

  RecordingRegistry registry;
  ZMB::SetRegistryWriter(&registry);
  QTK::Version version;
  QTK::Version::ParseText("1.2.3.4", 7, &version);
  ZMB::WriteRegistryEntries(version, "config.ini", "City");
  // Taking the recorder out sends the second call further down to the system's registry keys. It
  // also keeps no pointer to this local object behind.
  ZMB::SetRegistryWriter(nullptr);
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // first. The trailing slash is part of the stored value.
  const std::string folder = fs::canonical(root + "/game").string() + "/";
  // The version is written as 1.02.003: the second part is padded to two digits, the third to
  // three, and the fourth is dropped. Version and Path sit under the title's own key, the LastRun
  // values one level higher.
  const std::map<std::string, std::string> expected = {
      {"SOFTWARE\\Quenlor Games\\City|Version", "1.02.003"},
      {"SOFTWARE\\Quenlor Games\\City|Path", folder},
      {"SOFTWARE\\Quenlor Games|LastRun", "/opt/city/bin/city"},
      {"SOFTWARE\\Quenlor Games|LastRunPath", folder},
  };
  EXPECT_EQ(registry.values, expected);

  // Without a writer of its own the values go to the system's registry keys
  // (here below the test's configuration folder).
  ZMB::WriteRegistryEntries(version, "config.ini", "City");
  QTK::RegKey appKey = QTK::RegKey::Open(QTK::RegKey(), "SOFTWARE\\Quenlor Games\\City");
  EXPECT_EQ(appKey.ReadString("Version"), "1.02.003");
  EXPECT_EQ(appKey.ReadString("Path"), folder);
  QTK::RegKey rootKey = QTK::RegKey::Open(QTK::RegKey(), "SOFTWARE\\Quenlor Games");
  EXPECT_EQ(rootKey.ReadString("LastRun"), "/opt/city/bin/city");
  EXPECT_EQ(rootKey.ReadString("LastRunPath"), folder);
  // A find result of 0 means the path starts with root. The registry file therefore lies in the
  // test's folder and not in the user's real configuration.
  EXPECT_EQ(appKey.GetFilePath().rfind(root, 0), 0u) << appKey.GetFilePath();

  ZMB::UnmountFolders();
  QTK::FS::Done();
  ZMB::ResetFileSystemParts();
  ZMB::ResetHostQueries();
  // Step out of the folder before it is removed.
  fs::current_path(oldCwd);
  fs::remove_all(root);
}

TEST(HostFolders, TrailingSlashAndExecutableFolder) {
  // An empty path stays empty. Adding a slash would turn "no folder" into the root folder.
  EXPECT_EQ(ZMB::EnsureTrailingSlash(""), "");
  EXPECT_EQ(ZMB::EnsureTrailingSlash("a"), "a/");
  EXPECT_EQ(ZMB::EnsureTrailingSlash("a/"), "a/");
  // A backslash already counts as a trailing separator, so no second one is added.
  EXPECT_EQ(ZMB::EnsureTrailingSlash("a\\"), "a\\");
  ZMB::GetHostQueries().executablePath = [] { return std::string("/opt/city/bin/city"); };
  // Only the file name is cut off; the slash stays, so a name can be appended directly.
  EXPECT_EQ(ZMB::GetExecutableFolder(), "/opt/city/bin/");
  ZMB::ResetHostQueries();
  // After the reset the built-in query answers again, and it must find some path for the running
  // test program.
  EXPECT_FALSE(ZMB::GetHostQueries().executablePath().empty());
}

}  // namespace
