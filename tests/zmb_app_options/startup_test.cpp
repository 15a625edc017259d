// The options and the profiles over the program's real file-system layers and
// a user folder on disk: what a first start leaves in the user's folder.
#include <stdlib.h>

#include <filesystem>

#include "qtk/sys/crMain.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/config/appHost.h"
#include "zmb/app/config/appMounts.h"
#include "zmb_app_options/fixture.h"

namespace ZMB::Test {
namespace {

namespace fs = std::filesystem;

// Runs a first start on a temporary game folder and checks what reaches the user's folder on disk
// and the configuration chain. The fixture points the host queries and the environment at that
// folder and fakes the adapter and display; the test then starts the program, Lua, the options,
// the chain and the users in that order. This helper reads raw bytes past the program's file
// layers, so a packed file shows its LZSS head, and a missing file reads as empty.
std::string ReadDisk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zmb_app_options_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_oldCwd = fs::current_path();
    const std::string root = m_root;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"})
      ::setenv(name, root.c_str(), 1);
    ResetFileSystemParts();
    HostQueries& host = GetHostQueries();
    host.appDataFolder = [root] { return root + "/appdata"; };
    host.picturesFolder = [root] { return root + "/pictures"; };
    host.documentsFolder = [root] { return root + "/docs"; };
    host.executablePath = [root] { return root + "/build/bin/x/game"; };
    host.appTitle = [] { return std::string("Title"); };
    host.language = [] { return std::string("English"); };
    host.showMessage = [](const char*, const char*) {};
    const fs::path game = m_root / "game";
    fs::create_directories(game / "Data/Game");
    fs::create_directories(m_root / "build/VNX/Shaders");
    std::ofstream(game / "config.ini") << "[Engine]\nLuaMemory=32\n";
    std::ofstream(game / "Data/Game/AutoRenderConfig.lua") << ReadSource("data/Data/Game/AutoRenderConfig.lua");
    fs::current_path(game);
    ResetOptions();
    ResetOptionsHost();
    SetRenderAdapter(&adapter);
    SetDisplaySource(&display);
    display.modes = {{1280, 1024, 32, 60}, {1600, 1200, 32, 60}};
    g_Users.clear();
    g_CurrentUserIndex = 0;
  }
  void TearDown() override {
    // Lua goes first, while the mounts and the file system still stand; the globals are reset
    // after that so the next test starts clean.
    LuaDone();
    UnmountFolders();
    QTK::FS::Done();
    ReleasePreloadedPacks();
    g_WatchedFolders.clear();
    g_Config = nullptr;
    ResetHostQueries();
    ResetOptions();
    ResetOptionsHost();
    SetRenderAdapter(nullptr);
    SetDisplaySource(nullptr);
    g_Users.clear();
    g_CurrentUserIndex = 0;
    // The working directory lies inside m_root, so it is moved back before the tree is deleted.
    fs::current_path(m_oldCwd);
    fs::remove_all(m_root);
  }

  fs::path m_root;
  fs::path m_oldCwd;
  FakeAdapter adapter;
  FakeDisplay display;
};

TEST_F(StartupTest, FirstStartFillsTheUserFolderAndSaveReachesTheChain) {
  ASSERT_TRUE(RunEarlyStartup("Title"));
  ASSERT_FALSE(g_Developer);
  lua_State* L = LuaInit();
  RegisterLuaOptions(L);
  LoadOptions();
  LoadConfigChain();
  LoadUsers();

  const fs::path user = m_root / "appdata/Title";
  // The first start writes the options as plain text, while user.ini is packed from the beginning.
  // The options become packed with the Save below.
  EXPECT_EQ(ReadDisk(user / "options.ini").substr(0, 1), "[");
  EXPECT_EQ(ReadDisk(user / "Users/1/user.ini").substr(0, 4), "LZSS");
  EXPECT_NE(ReadDisk(user / "Users/current.ini").find("current=AppData/Users/1"), std::string::npos);
  // config.ini holds only LuaMemory, so the width did not come from there; 1280 matches the first
  // fake display mode.
  EXPECT_EQ(g_Config->GetInt("Engine", "Width"), 1280);

  // Files written under the mount land in the profile's folder.
  ASSERT_TRUE(QTK::FS::WriteStringToFile("AppData/CurrentUser/notes.txt", "hello"));
  EXPECT_EQ(ReadDisk(user / "Users/1/notes.txt"), "hello");

  // A saved display mode reaches the configuration chain through the packed file.
  ASSERT_TRUE(LuaRunString("options.SetDetails(1, { ResolutionX = 1600, ResolutionY = 1200 }) options.Save() "
                           "width = options.GetConfigKey('Engine', 'Width')",
                           nullptr, L));
  EXPECT_EQ(ReadDisk(user / "options.ini").substr(0, 4), "LZSS");
  lua_getglobal(L, "width");
  EXPECT_EQ(lua_tointeger(L, -1), 1600);
  lua_pop(L, 1);
  EXPECT_EQ(g_Config->GetInt("Engine", "Width"), 1600);
}

}  // namespace
}  // namespace ZMB::Test
