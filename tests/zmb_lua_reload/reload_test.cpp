/*
 * Checks that reload requests from Lua become the right calls on a host, and that batches of file
 * changes arrive in a script function. Host stands in for the engine: it answers questions about a
 * small tree of entities, states and meshes, and logs each action as a string. A test fills the
 * tree, runs a Lua request and compares the log with the expected calls in order. Calls() empties
 * the log as it returns it, so each comparison covers only the requests since the previous one.
 * The host must be set before a request and is taken away before the Lua state closes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zmb/lua/reload/luaReload.h"
#include "zmb/lua/vars/luaVars.h"

using namespace ZMB;

namespace {

struct Entity {
  std::string name;
  struct State {
    std::string file;
    struct Mesh {
      std::string file;
      std::vector<std::string> animations;
    };
    std::vector<Mesh> meshes;
  };
  std::vector<State> states;
};

struct Host : IReloadHost {
  std::vector<Entity> entities;
  std::vector<std::string> calls;
  std::vector<std::string> images{"ui/button.tga"};
  // The getters index the vectors without a range check, so a caller must keep e, s and m below
  // the counts reported here.
  size_t EntityCount() override { return entities.size(); }
  std::string EntityName(size_t e) override { return entities[e].name; }
  size_t StateCount(size_t e) override { return entities[e].states.size(); }
  std::string StateFileName(size_t e, size_t s) override { return entities[e].states[s].file; }
  size_t MeshCount(size_t e, size_t s) override { return entities[e].states[s].meshes.size(); }
  std::string MeshFileName(size_t e, size_t s, size_t m) override { return entities[e].states[s].meshes[m].file; }
  std::vector<std::string> MeshAnimationFiles(size_t e, size_t s, size_t m) override {
    return entities[e].states[s].meshes[m].animations;
  }
  void ReleaseDeferredRenderObjects() override { calls.push_back("release"); }
  void ReloadStateRenderData(size_t e, size_t s, bool meshes, bool animations) override {
    // Entity 0 named "Tree" with both flags set logs "Tree/0 meshes animations" for its first
    // state. A flag that is off leaves its word out.
    calls.push_back(entities[e].name + "/" + std::to_string(s) + (meshes ? " meshes" : "") +
                    (animations ? " animations" : ""));
  }
  bool DropInterfaceImage(const std::string& file) override {
    // The attempt is logged before the lookup, so a name that is not an interface image shows up
    // in the log too. The comparison is exact, and a found image stays in the list.
    calls.push_back("drop " + file);
    for (const auto& i : images) {
      if (i == file) return true;
    }
    return false;
  }
  void RequestImagePlacement() override { calls.push_back("place"); }
  void UnloadTexture(const std::string& name) override { calls.push_back("unload " + name); }
};

class Reload : public ::testing::Test {
 protected:
  void SetUp() override {
    L = LuaInit();
    RegisterLuaReload(L);
    RegisterLuaVarFunctions();
    // Tests compare the stack height with 0, so whatever the registration left on the stack is
    // dropped first.
    lua_settop(L, 0);
    SetReloadHost(&host);
  }
  void TearDown() override {
    // The host is a member of the fixture and dies with it, so the pointer must not outlive the
    // test.
    SetReloadHost(nullptr);
    LuaDone();
  }
  void Run(const std::string& code) {
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
  }
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    // The text is copied before the pop, since Lua may free a string that is no longer referenced.
    // Numbers pass lua_isstring as well.
    std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<none>";
    lua_pop(L, 1);
    return s;
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> c;
    c.swap(host.calls);
    return c;
  }
  lua_State* L = nullptr;
  Host host;
};

}  // namespace

TEST_F(Reload, BatchesReachFileSystemChangedInOrder) {
  Run("function FileSystemChanged(list) seen = #list for i, c in ipairs(list) do "
      "seen = seen .. ';' .. c.filename .. '=' .. c.change end end");
  CLuaChangeNotificationsMonitor monitor;
  monitor.OnChanges({{"Data/a.lua", 1}, {"Data/b.lua", 2}, {"Data/c.lua", 0}, {"Data/d.lua", 9}});
  // The leading 4 is the length of the list. Codes 0, 1 and 2 become Created, Modified and
  // Deleted, and any other, such as 9, becomes Unknown.
  EXPECT_EQ(Global("seen"), "4;Data/a.lua=Modified;Data/b.lua=Deleted;Data/c.lua=Created;Data/d.lua=Unknown");
  EXPECT_EQ(lua_gettop(L), 0);
  // Without the function, and with one that fails, the stack stays as it was.
  Run("FileSystemChanged = nil");
  monitor.OnChanges({{"x", 1}});
  Run("function FileSystemChanged() error('boom') end");
  monitor.OnChanges({{"x", 1}});
  // The message of the failed call must not stay on the stack either.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Reload, ReloadEntityMatchesTheStemWithoutCase) {
  host.entities = {{"Tree", {{}, {}}}, {"tree", {{}}}, {"TreeBig", {{}}}, {"Bush", {{}}}};
  // Neither of these two requests matches: the prefix "appdata/" is case-sensitive, and the second
  // name lacks the ".reload" ending.
  Run("ReloadEntity('AppData/Tree.ent.xml.reload', '')");
  Run("ReloadEntity('appdata/Tree.ent.xml', '')");
  EXPECT_TRUE(Calls().empty());
  Run("ReloadEntity('appdata/units/Tree.ent.xml.reload', '')");
  // The folder "units/" is ignored and the stem is "Tree". It need not be the whole name, so
  // TreeBig matches and Bush does not. Deferred objects are released again before each state, not
  // once per request.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"release", "Tree/0 meshes animations", "release",
                                               "Tree/1 meshes animations", "release", "tree/0 meshes animations",
                                               "release", "TreeBig/0 meshes animations"}));
  Run("ReloadEntity('appdata/.ent.xml.reload', '')");  // an empty stem matches every entity
  // The tree has five states in all (2 + 1 + 1 + 1), and each logs a release and a reload.
  EXPECT_EQ(Calls().size(), 10u);
  Run("ReloadEntity('appdata/a.reload', '')");  // shorter than the ending: nothing
  EXPECT_TRUE(Calls().empty());
  Run("ReloadEntity('appdata/Tree.ent.xml.reload')");  // a failed check reloads nothing
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Reload, ReloadEntityComponentReloadsEveryStateThatUsesTheFile) {
  // Both states use the wall mesh, the second in capitals. The animation belongs to the wall in
  // state 0, but in state 1 it is the second file of the roof mesh.
  host.entities = {{"House", {{"house.ent.xml", {{"meshes/wall.smsh", {"anims/open.skanm"}}}},
                              {"other.xml", {{"MESHES/WALL.SMSH", {}}, {"roof.smsh", {"x", "anims/open.skanm"}}}}}}};
  Run("ReloadEntityComponent('appdata/meshes/wall.smsh', '')");
  // A mesh file reloads meshes only and an animation file animations only, while a state's own
  // file, further down, reloads both.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"release", "House/0 meshes", "release", "House/1 meshes"}));
  Run("ReloadEntityComponent('appdata/anims/open.skanm', '')");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"release", "House/0 animations", "release", "House/1 animations"}));
  Run("ReloadEntityComponent('appdata/HOUSE.ENT.XML', '')");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"release", "House/0 meshes animations"}));
  Run("ReloadEntityComponent('data/house.ent.xml', '')");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Reload, ReloadTexturePrefersTheInterfaceImage) {
  Run("ReloadTexture('appdata/ui/button.tga', '')");
  // A dropped interface image needs a new placement, and the texture of that name is then not
  // unloaded. Unloading follows only when the drop returns false.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"drop ui/button.tga", "place"}));
  Run("ReloadTexture('appdata/textures/grass.dds', '')");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"drop textures/grass.dds", "unload textures/grass.dds"}));
  Run("ReloadTexture('appdata/', '')");
  // Nothing is left after the prefix, so the drop is tried with an empty name but no texture is
  // unloaded.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"drop "}));
  Run("ReloadTexture('textures/grass.dds', '')");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Reload, TheScriptsSetTheMonitorsInterval) {
  EXPECT_EQ(QTK::FileChangeMonitor::GetNotifyInterval(), 2000u);
  Run("SetVar('const.FSChangeNotifyTimeMs', 500)");
  EXPECT_EQ(QTK::FileChangeMonitor::GetNotifyInterval(), 500u);
  // The interval is read through a static function and does not belong to the fixture, so the
  // value 2000 is put back for later tests.
  Run("SetVar('const.FSChangeNotifyTimeMs', 2000)");
}

TEST_F(Reload, WithoutAHostRequestsAreOnlyLogged) {
  SetReloadHost(nullptr);
  Run("ReloadEntity('appdata/Tree.ent.xml.reload', '') ReloadTexture('appdata/a', '') "
      "ReloadEntityComponent('appdata/b', '')");
  // The fixture's host still exists but is no longer registered, so its log has to stay empty.
  EXPECT_TRUE(Calls().empty());
}
