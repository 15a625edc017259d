// Game objects of script classes (the demo's base script and its class system)
// over a walker entity loaded from a memory tree, the script library "pf" and
// the point values, a console that collects every line into the global table
// `console`, and realms over pass pictures with their pathfinders.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "support/LuaEval.h"
#include "support/PassRealm.h"
#include "support/ScriptObjects.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/pfLua.h"
#include "zmb/pf/pfRegister.h"
#include "zmb_obj_entload/harness.h"

namespace PfLuaTest {

using QTK::i32;
using QTK::Point;
using QTK::StringId;
using ZMB::GameObject;

// A walker: the walk state steps 100 units in 1000 ms.
inline const char* kWalkerEntity =
    "<entity><state id='idle'/><state id='walk'><anim duration='1000'/><step length='100'/></state></entity>";

// show(...): the results of a call as text, "n: a, b"; tables as their
// elements t[1..#t] in braces.
inline const char* kShow = R"lua(
function show(...)
  local n = select('#', ...)
  local parts = {}
  for i = 1, n do
    local v = select(i, ...)
    if type(v) == "table" then
      local items = {}
      for j = 1, #v do items[j] = tostring(v[j]) end
      parts[i] = "{" .. table.concat(items, " ") .. "}"
    else
      parts[i] = tostring(v)
    end
  end
  return n .. ": " .. table.concat(parts, ", ")
end
)lua";

class PfLuaFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"walker", kWalkerEntity}});
  }
  static void TearDownTestSuite() {
    ZMB::FreeEntities();
    delete world;
    world = nullptr;
    mem = nullptr;
  }
  void SetUp() override {
    ZMB::RegisterPathfindingClasses();
    L = ZMB::g_LuaState;
    ZMB::HandleManager::Create(1024, 16);
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    // Units (map flag 0x200) with and without the walker's walk state, and
    // an object that is no unit.
    std::string classes =
        "DefineClass('Runner', { 'Object' }, { radius = 30, pfclass = 0, __enumflags = 0x208 })\n"
        "DefineClass('Stone', { 'Object' }, { radius = 30, pfclass = 0, __enumflags = 0x8 })\n";
    if (ZMB::FindEntity(StringId("walker")))
      classes += "DefineClass('Walker', { 'Object' }, { entity = 'walker', radius = 30, pfclass = 0,"
                 " __enumflags = 0x208, walk_state = " + std::to_string(ZMB::GetStateIndex("walk")) + " })\n";
    ASSERT_TRUE(StartScriptObjects(L, classes));
    ASSERT_TRUE(Run(kShow));
    ASSERT_TRUE(Run("console = {}\n"
                    "UI = { IsInited = function() return true end,\n"
                    "       AddConsoleLog = function(text) console[#console + 1] = text end }"));
    ZMB::SetConsoleGameContext(true);
    ZMB::FlushConsoleLines();
    Console();
  }
  void TearDown() override {
    ZMB::SetConsoleGameContext(false);
    ClearObjects();
    session->Stop();
    ZMB::g_pGameSession = nullptr;
    delete session;
    ZMB::SetClassManager(nullptr);
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
  }

  // A realm over the picture with its pathfinders, current in the session.
  ZMB::Realm& Make(const std::string& picture) {
    ClearObjects();
    session->Stop();
    realm = new ZMB::Realm("test/", PassPicture::FromPicture(picture).release());
    realm->SetPathfindSettings(PassRealm::MakeSettings(-1));
    realm->CreatePathfinders();
    session->Start(realm);
    return *realm;
  }
  // An object of the class at the point, its script table the global `name`.
  GameObject* Put(const char* cls, const Point& at, const char* name) {
    GameObject* o = GameObject::Create(StringId(cls));
    EXPECT_NE(o, nullptr) << cls;
    if (!o) return nullptr;
    o->SetPosInstant(at);
    ZMB::LuaPushClassInstance(L, o);
    lua_setglobal(L, name);
    objects.push_back(o);
    return o;
  }
  void ClearObjects() {
    for (GameObject* o : objects) o->Destroy(1);
    objects.clear();
  }

  static bool Run(const std::string& lua) { return world->Run(lua); }
  // The value of the expression as text ("error: ..." when it raises).
  std::string Eval(const std::string& expression) { return LuaEvalToString(L, expression); }
  // The console lines so far; clears them.
  std::vector<std::string> Console() {
    ZMB::FlushConsoleLines();
    lua_getglobal(L, "console");
    std::vector<std::string> lines;
    ZMB::ReadStringVector(L, -1, lines);
    lua_pop(L, 1);
    Run("console = {}");
    return lines;
  }
  // The first console line since the last look (the report line), or "".
  std::string Report() {
    const std::vector<std::string> lines = Console();
    return lines.empty() ? std::string() : lines.front();
  }
  // A call, what show() makes of its results, and the text its report line
  // holds ("" for no report at all).
  struct Call {
    const char* call;
    const char* answer;
    const char* report;
  };
  // Makes each call in order and checks its answer and its report.
  void ExpectCalls(std::initializer_list<Call> calls) {
    for (const Call& c : calls) {
      EXPECT_EQ(Eval("show(" + std::string(c.call) + ")"), c.answer) << c.call;
      const std::string report = Report();
      if (*c.report)
        EXPECT_NE(report.find(c.report), std::string::npos) << c.call << "\n" << report;
      else
        EXPECT_EQ(report, "") << c.call;
    }
  }
  static ZMB::IPath* PathOf(const GameObject* o) { return dynamic_cast<ZMB::IPath*>(o->GetPath()); }

  static EntloadTest::World* world;
  static QTK::RCPtr<QTK::CMemFS> mem;
  lua_State* L = nullptr;
  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
  std::vector<GameObject*> objects;
};
inline EntloadTest::World* PfLuaFixture::world = nullptr;
inline QTK::RCPtr<QTK::CMemFS> PfLuaFixture::mem;

}  // namespace PfLuaTest
