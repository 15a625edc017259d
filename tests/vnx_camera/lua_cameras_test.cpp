// The camera tables as scripts use them, over a flat realm terrain of 800 m with
// the ground at 3 m: the property tables, placing and reading the strategy
// camera, the angles of the current view, the class tests and the argument
// reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit/edEditor.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxLuaCameras.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpTerrain.h"

namespace {

using QTK::i32;
using QTK::Point;
using VNX::RtsCam;

// The terrain source is a plain function pointer with no context argument, so the fixture's
// terrain reaches the cameras through this global. SetUp points it at the fixture member and
// TearDown clears it, because that terrain dies with the fixture.
ZMB::Terrain* g_realmTerrain = nullptr;
ZMB::Terrain* RealmTerrain() { return g_realmTerrain; }

// The editor as the game context holds it; only its activity matters here.
class EditorDouble : public EDIT::IEditor, public QTK::CRefCounted {
 public:
  void Enter() override {}
  void Leave() override {}
  bool IsActive() override { return active; }
  bool active = false;
};

// point(x, y, z) and xyz(p) for the scripts.
int LuaPoint(lua_State* L) {
  // Coordinates are whole world units, 100 to a metre, so point(40000, 36000, 4300) is 400 m, 360
  // m and 43 m. A missing argument becomes 0, which is what lua_tointeger gives for a value that
  // is no number.
  return ZMB::LuaPushPoint(L, Point(static_cast<i32>(lua_tointeger(L, 1)), static_cast<i32>(lua_tointeger(L, 2)),
                                    static_cast<i32>(lua_tointeger(L, 3))));
}
int LuaXyz(lua_State* L) {
  Point* p = nullptr;
  // A value that is no point yields no results at all. In eqp the coordinates are then nil and eq
  // raises an error such as "eye x: nil instead of 40000", so a getter that returned nothing still
  // fails its case with a readable text.
  if (!ZMB::LuaCheckPoint(L, 1, p).empty()) return 0;
  lua_pushinteger(L, p->x);
  lua_pushinteger(L, p->y);
  lua_pushinteger(L, p->z);
  return 3;
}
// update(ms): one frame of the current camera.
int LuaUpdate(lua_State* L) {
  // The cast gives null both without a current camera and for one that is no frame controller, and
  // the frame is then skipped. Scripts count in milliseconds while Update takes seconds:
  // update(600) runs one frame of 0.6 s.
  auto* camera = dynamic_cast<VNX::FrameController*>(ZMB::g_GameContext->currentCamera);
  if (camera) camera->Update(static_cast<float>(lua_tointeger(L, 1)) * 0.001f);
  return 0;
}

class LuaCamerasTest : public ::testing::Test {
 public:
  // Builds what the camera functions reach through globals: terrain, game context, editor and Lua
  // state. At 200 world units between samples, 401 samples a side span 400 x 200 = 80000 units,
  // which puts the map centre at (40000, 40000), the point that many cases use as their look-at.
  void SetUp() override {
    terrain.Allocate(401, 401);
    const size_t count = static_cast<size_t>(terrain.width) * terrain.height;
    std::fill(terrain.ground, terrain.ground + count, 300);
    std::fill(terrain.water, terrain.water + count, 0);
    std::fill(terrain.visible, terrain.visible + count, 300);
    g_realmTerrain = &terrain;
    VNX::SetTerrainSource(&RealmTerrain);
    ZMB::g_GameContext = &context;
    context.editor = &editor;
    L = ZMB::LuaInit();
    // Point values are tied to a registry entry under this tag. An empty table is enough here, as
    // the scripts never use a point's own methods or operators and take it apart with xyz.
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, ZMB::kLuaPointTag);
    lua_register(L, "point", &LuaPoint);
    lua_register(L, "xyz", &LuaXyz);
    lua_register(L, "update", &LuaUpdate);
    VNX::RegisterLuaCameras(L);
    ZMB::SetConsoleGameContext(true);
    // The helpers raise their errors at level 2, so a message carries the position of the line
    // that called them. eq compares exactly, near allows 5 units on each axis, and count uses
    // select('#') to tell a function that returned nothing from one that returned nil.
    ASSERT_EQ(luaL_dostring(L,
                            "console = {}\n"
                            "UI = { IsInited = function() return true end,\n"
                            "       AddConsoleLog = function(text) console[#console + 1] = text end }\n"
                            "vnx = {}\n"
                            "function eq(a, b, what)\n"
                            "  if a ~= b then error(what .. ': ' .. tostring(a) .. ' instead of ' .. tostring(b), 2) end\n"
                            "end\n"
                            "function eqp(p, x, y, z, what)\n"
                            "  local a, b, c = xyz(p)\n"
                            "  eq(a, x, what .. ' x') eq(b, y, what .. ' y') eq(c, z, what .. ' z')\n"
                            "end\n"
                            "function near(p, x, y, z, what)\n"
                            "  local a, b, c = xyz(p)\n"
                            "  for i, d in ipairs{a - x, b - y, c - z} do\n"
                            "    if d > 5 or d < -5 then error(what .. ': ' .. a .. ' ' .. b .. ' ' .. c, 2) end\n"
                            "  end\n"
                            "end\n"
                            "function count(...) return select('#', ...) end\n"),
              0);
    ZMB::FlushConsoleLines();
  }
  void TearDown() override {
    // The current camera goes first, while the Lua state, the context and the terrain source are
    // still there for whatever it does on being released. The globals are cleared afterwards,
    // since they point at members of this fixture.
    ZMB::SetCurrentCamera(nullptr);
    ZMB::SetConsoleGameContext(false);
    ZMB::LuaDone();
    context.editor = nullptr;
    ZMB::g_GameContext = nullptr;
    VNX::SetTerrainSource(nullptr);
    g_realmTerrain = nullptr;
    // The target list is shared by the whole process, so a camera left in it would receive the
    // events of later tests.
    EXPECT_TRUE(QTK::Terminal::GetTargets().empty()) << "a camera stayed an input target";
  }

  // Runs the script; its error, if any, is the result.
  std::string Run(const std::string& script) {
    // Success and failure are told apart by the text alone: an empty string means the script ran
    // to its end. Callers compare the result with "", so a failing check inside a script shows up
    // as its own message in the test log.
    if (luaL_dostring(L, script.c_str()) == 0) return "";
    // The message is copied before the stack is cleared, because Lua keeps the characters valid
    // just as long as the value is on the stack. An error value that is neither string nor number
    // reads as "?".
    std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return error;
  }
  // The console lines so far, cleared.
  std::vector<std::string> Console() {
    // Reports reach the script's AddConsoleLog when they are flushed, so the flush has to come
    // before the table is read. Replacing the table afterwards makes each call return what was
    // reported since the call before it.
    ZMB::FlushConsoleLines();
    lua_getglobal(L, "console");
    std::vector<std::string> lines;
    ZMB::ReadStringVector(L, -1, lines);
    lua_pop(L, 1);
    Run("console = {}");
    return lines;
  }
  // Whether a console line holds the text.
  static bool Reported(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The eye comes first here but second in Frame::LookAt, hence the swapped arguments. The frame
  // is copied byte for byte over the floats of the context's view record, so viewRecord must not
  // be null when this is called.
  void LookFrom(const QTK::Vector3F& eye, const QTK::Vector3F& target) {
    VNX::Frame frame;
    frame.LookAt(target, eye, {0, 0, 1});
    std::memcpy(context.viewRecord, &frame, sizeof frame);
  }
  // Null when the current camera is of another class or there is none, which is why the checks
  // assert on it before reading fields.
  RtsCam* Rts() { return dynamic_cast<RtsCam*>(context.currentCamera); }

  ZMB::Terrain terrain;
  ZMB::GameContext context;
  EditorDouble editor;
  lua_State* L = nullptr;
};

// Runs the table's scripts one after another on a single fixture. A script checks its values
// itself through eq, eqp and near, the console lines are compared next, and the optional check
// then looks at the C++ side while the script's camera is still current.
TEST_F(LuaCamerasTest, ScriptCases) {
  struct Case {
    const char* name;
    const char* script;
    const char* reported;  // a text a console line must hold, or null for no report
    std::function<void(LuaCamerasTest&)> check;
  };
  // Scripts give height bounds in metres and read them back in world units: MinHeight = 10 returns
  // as 1000. The two yaws have different origins. cameraRTS.GetYaw is 0 to the north (+y) and 90
  // to the east (+x), while camera.GetYaw is 0 along +x and 90 along +y, so a view along -y gives
  // 270. GetDirection returns the forward vector at a length of 1024: at 45 degrees down each part
  // is 1024 x 0.7071 = 724.
  const Case cases[] = {
      {"a height bound alone changes neither",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetProperties{MinHeight = 10}\n"
       "local low, high = cameraRTS.GetHeightInterval() eq(low, 2000, 'low') eq(high, 7500, 'high')\n"
       "cameraRTS.SetProperties{MinHeight = 10, MaxHeight = 90}\n"
       "low, high = cameraRTS.GetHeightInterval() eq(low, 1000, 'low') eq(high, 9000, 'high')",
       nullptr, nullptr},
      {"booleans are no numbers",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetProperties{InvertX = true, InvertY = true, HeightInertia = false, UpDownSpeed = '7'}",
       nullptr,
       [](LuaCamerasTest& t) {
         ASSERT_NE(t.Rts(), nullptr);
         // The script passed true for both, yet the flags stay off: a boolean is left out instead
         // of counting as 1.
         EXPECT_FALSE(t.Rts()->invertX);
         EXPECT_FALSE(t.Rts()->invertY);
         EXPECT_EQ(t.Rts()->heightInertia, 4.0f);
         // Lua itself would convert the string '7' to a number, but the property is not taken from
         // it and the speed keeps its default of 25.
         EXPECT_EQ(t.Rts()->upDownSpeed, 25);
       }},
      {"numbers set every group",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetProperties{InvertX = 1, InvertY = 0, HeightInertia = 6, MoveSpeedNormal = 30,\n"
       "  MoveSpeedFast = 90, RotateSpeed = 2, LowRotationRadius = 5, HighRotationRadius = 15, UpDownSpeed = 7,\n"
       "  MinZoom = 600, MaxZoom = 1800, CameraYawRestore = 0}\n"
       "local a, b = cameraRTS.GetRotationRadius() eq(a, 5, 'low radius') eq(b, 15, 'high radius')\n"
       "a, b = cameraRTS.GetZoomLimits() eq(a, 600, 'min zoom') eq(b, 1800, 'max zoom')\n"
       "eq(cameraRTS.GetYawRestore(), false, 'yaw restore')",
       nullptr,
       [](LuaCamerasTest& t) {
         ASSERT_NE(t.Rts(), nullptr);
         // InvertX = 1 turns the flag on and InvertY = 0 leaves it off. A plain Lua truth test
         // would not do here, since 0 is true in Lua.
         EXPECT_TRUE(t.Rts()->invertX);
         EXPECT_FALSE(t.Rts()->invertY);
         EXPECT_EQ(t.Rts()->heightInertia, 6.0f);
         EXPECT_EQ(t.Rts()->moveSpeedNormal, 30.0f);
         EXPECT_EQ(t.Rts()->moveSpeedFast, 90.0f);
         EXPECT_EQ(t.Rts()->rotateSpeed, 2.0f);
         EXPECT_EQ(t.Rts()->upDownSpeed, 7);
       }},
      {"zoom limits in thousandths",
       "cameraRTS.Activate()\n"
       "local a, b = cameraRTS.GetZoomLimits() eq(a, 700, 'fresh min') eq(b, 1500, 'fresh max')\n"
       "cameraRTS.SetZoomLimits(500, 2000)\n"
       "a, b = cameraRTS.GetZoomLimits() eq(a, 500, 'min') eq(b, 2000, 'max')\n"
       "cameraRTS.SetZoomLimits(700, 1500)\n"
       "a, b = cameraRTS.GetZoomLimits() eq(a, 700, 'min') eq(b, 1500, 'max')",
       nullptr, nullptr},
      {"strategy yaw: north 0, east 90",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetCamera(point(40000, 40000, 4000), point(40000, 44000, 300), 0)\n"
       "eq(cameraRTS.GetYaw(), 0, 'north')\n"
       "cameraRTS.SetCamera(point(40000, 40000, 4000), point(44000, 40000, 300), 0)\n"
       "eq(cameraRTS.GetYaw(), 90, 'east')\n"
       "cameraRTS.SetCamera(point(40000, 40000, 4000), point(36000, 40000, 300), 0)\n"
       "eq(cameraRTS.GetYaw(), -90, 'west')",
       nullptr, nullptr},
      {"placing at once and over 1.5 seconds",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetCamera(point(40000, 36000, 4300), point(40000, 40000, 300), 0)\n"
       "eq(cameraRTS.IsMoving(), false, 'moving')\n"
       "local e, l = cameraRTS.GetPosLookAt()\n"
       "eqp(e, 40000, 36000, 4300, 'eye') eqp(l, 40000, 40000, 300, 'look-at')\n"
       "eq(cameraRTS.GetHeight(), 4000, 'height')\n"
       "camera.Lock()\n"
       "cameraRTS.SetCamera(point(30000, 26000, 4300), point(30000, 30000, 300), 1500)\n"
       "eq(cameraRTS.IsMoving(), true, 'moving at the start')\n"
       "update(1000) eq(cameraRTS.IsMoving(), true, 'moving after a second')\n"
       "update(600) eq(cameraRTS.IsMoving(), false, 'moving after 1.6 seconds')\n"
       "e, l = cameraRTS.GetPosLookAt()\n"
       "eqp(e, 30000, 26000, 4300, 'eye') eqp(l, 30000, 30000, 300, 'look-at')",
       nullptr, nullptr},
      {"the look-at is kept inside the map border",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetCamera(point(1000, -3000, 4300), point(1000, 1000, 300))\n"
       "local e, l = cameraRTS.GetPosLookAt()\n"
       "eqp(l, 15000, 15000, 300, 'look-at') eqp(e, 15000, 11000, 4300, 'eye')",
       nullptr, nullptr},
      {"yaw restore puts the eye south of the look-at",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetCamera(point(43000, 40000, 4300), point(40000, 40000, 300))\n"
       "cameraRTS.SetYawRestore(true)\n"
       "eq(cameraRTS.GetYawRestore(), true, 'flag')\n"
       "local e = cameraRTS.GetPosLookAt() eqp(e, 40000, 36000, 4300, 'eye')",
       nullptr, nullptr},
      {"class tables answer their defaults for another camera",
       "cameraRTS.Activate()\n"
       "eq(cameraRTS.IsActive(), true, 'rts') eq(camera3p.IsActive(), false, '3p')\n"
       "eq(cameraFly.IsActive(), false, 'fly') eq(cameraMax.IsActive(), false, 'max')\n"
       "for _, f in ipairs{'GetLookAt', 'GetEye', 'GetLookAtOffset', 'GetEyeOffset', 'GetRoll', 'GetRollOffset',\n"
       "                   'GetYaw', 'GetPitch'} do\n"
       "  eq(count(camera3p[f]()), 0, f)\n"
       "end\n"
       "camera3p.SetEye(point(1, 2, 3), 0)\n"
       "cameraFly.SetCamera(point(1, 2, 3), point(4, 5, 6))\n"
       "eq(cameraRTS.IsActive(), true, 'still rts')\n"
       "cameraFly.Activate()\n"
       "eq(cameraRTS.GetYaw(), 0, 'yaw') eq(cameraRTS.GetHeight(), 0, 'height') eq(cameraRTS.GetLookatDist(), 0, 'dist')\n"
       "local a, b = cameraRTS.GetHeightInterval() eq(a, -1, 'low') eq(b, -1, 'high')\n"
       "a, b = cameraRTS.GetZoomLimits() eq(a, 1000, 'min zoom') eq(b, 1000, 'max zoom')\n"
       "eq(count(cameraRTS.GetRotationRadius()), 0, 'radius')\n"
       "eq(cameraRTS.IsMoving(), false, 'moving') eq(cameraRTS.GetYawRestore(), false, 'restore')\n"
       "eqp(cameraRTS.GetLookAt(), 0, 0, 0x7fffffff, 'look-at')\n"
       "local e, l = cameraRTS.GetPosLookAt() eqp(e, 0, 0, 0x7fffffff, 'eye') eqp(l, 0, 0, 0x7fffffff, 'look-at')\n"
       "e, l = cameraRTS.GetFramePosLookAt() eqp(e, 10000, 5000, 4000, 'frame eye') eqp(l, 0, 0, 0x7fffffff, 'no look-at')",
       nullptr, nullptr},
      {"the view's angles: along -y looking down 45 degrees",
       "cameraMax.Activate()\n"
       "eq(camera.GetYaw(), 270, 'yaw') eq(camera.GetPitch(), 45, 'pitch')\n"
       "eqp(camera.GetDirection(), 0, -724, -724, 'direction')\n"
       "eqp(camera.GetPos(), 10000, 5000, 4000, 'eye') eqp(camera.GetEye(), 10000, 5000, 4000, 'eye')\n"
       "eqp(cameraRTS.GetPos(), 10000, 5000, 4000, 'rts eye')",
       nullptr,
       [](LuaCamerasTest& t) {
         // Looking up 30 degrees along +x.
         VNX::Frame* view = reinterpret_cast<VNX::Frame*>(t.context.viewRecord);
         // Changing the forward row alone is enough to change both answers. Pitch counts downwards
         // and is kept from 0 to 360, so the 45 degrees down of the script read 45, and 30 degrees
         // up read 360 - 30 = 330.
         view->forward = {0.8660254f, 0, 0.5f};
         EXPECT_EQ(t.Run("eq(camera.GetPitch(), 330, 'up') eq(camera.GetYaw(), 0, 'east')"), "");
       }},
      {"without a current camera",
       "camera.Lock() eq(camera.IsLocked(), false, 'locked')\n"
       "eq(camera.GetYaw(), 0, 'yaw') eq(camera.GetPitch(), 0, 'pitch')\n"
       "eqp(camera.GetDirection(), 0, 0, 0x7fffffff, 'direction') eqp(camera.GetPos(), 0, 0, 0x7fffffff, 'eye')",
       nullptr, nullptr},
      {"lock and unlock the current camera",
       "cameraMax.Activate() camera.Lock() eq(camera.IsLocked(), true, 'locked')\n"
       "camera.Unlock() eq(camera.IsLocked(), false, 'unlocked')",
       nullptr, nullptr},
      {"the editor's property table while the editor is active",
       "editor = {Camera = {MinHeight = 5, MaxHeight = 50}}\n"
       "vnx.RTSCamera = {MinHeight = 30, MaxHeight = 60}\n"
       "cameraRTS.Activate()\n"
       "local a, b = cameraRTS.GetHeightInterval() eq(a, 500, 'low') eq(b, 5000, 'high')",
       nullptr,
       [](LuaCamerasTest& t) {
         // With the editor inactive a second Activate takes its bounds from vnx.RTSCamera, so 30
         // and 60 replace the 5 and 50 that came from editor.Camera. Both tables are still set at
         // this point, which shows that the editor's activity makes the choice.
         t.editor.active = false;
         EXPECT_EQ(t.Run("cameraRTS.Activate()\n"
                         "local a, b = cameraRTS.GetHeightInterval() eq(a, 3000, 'low') eq(b, 6000, 'high')"),
                   "");
       }},
      {"a property value that is no table",
       "vnx.RTSCamera = 5\n"
       "cameraRTS.Activate()\n"
       "eq(cameraRTS.IsActive(), true, 'active')\n"
       "local a, b = cameraRTS.GetHeightInterval() eq(a, 2000, 'low') eq(b, 7500, 'high')",
       "'CameraRTS.SetProperties' - table expected as parameter", nullptr},
      {"arguments to Activate",
       "vnx.RTSCamera = {MinHeight = 30, MaxHeight = 60}\n"
       "cameraRTS.Activate(1)\n"
       "local a, b = cameraRTS.GetHeightInterval() eq(a, 2000, 'low') eq(b, 7500, 'high')",
       "Invalid number of arguments for function 'CameraRTS.SetProperties'", nullptr},
      {"SetProperties without its table", "cameraRTS.Activate() cameraRTS.SetProperties()",
       "Invalid number of arguments for function 'CameraRTS.SetProperties'", nullptr},
      {"a wrong argument count returns nothing",
       "cameraRTS.Activate()\n"
       "eq(count(cameraRTS.GetYaw(1)), 0, 'results')\n",
       "Invalid number of arguments - 0 expected, got 1", nullptr},
      {"a wrong argument type changes nothing",
       "cameraRTS.Activate()\n"
       "cameraRTS.SetCamera(point(40000, 36000, 4300), point(40000, 40000, 300))\n"
       "cameraRTS.SetCamera(point(30000, 26000, 4300), 7, 0)\n"
       "local e = cameraRTS.GetPosLookAt() eqp(e, 40000, 36000, 4300, 'eye')",
       "arg 2 - 'point' expected, got 'number'", nullptr},
      {"four placing arguments are too many",
       "cameraRTS.Activate() cameraRTS.SetCamera(point(1, 2, 3), point(4, 5, 6), 0, 1)",
       "Invalid number of arguments - 3 expected, got 4", nullptr},
      {"the follow camera starts where the view is",
       "cameraMax.Activate() camera3p.Activate()\n"
       "eq(camera3p.IsActive(), true, 'active')\n"
       "eqp(camera3p.GetEye(), 10000, 5000, 4000, 'eye') eqp(camera3p.GetLookAt(), 10000, 4930, 3930, 'look-at')\n"
       "camera3p.SetRoll(45, 0) eq(camera3p.GetRoll(), 45, 'roll')\n"
       "camera3p.SetEye(point(0, 0, 1000), 0) camera3p.SetLookAt(point(100, 100, 1000), 0)\n"
       "eq(camera3p.GetYaw(), 45, 'yaw') eq(camera3p.GetPitch(), 0, 'pitch')",
       nullptr, nullptr},
      {"without a view the follow camera starts over the map centre",
       "camera3p.Activate()\n"
       "eqp(camera3p.GetEye(), 38000, 40000, 300, 'eye') eqp(camera3p.GetLookAt(), 40000, 40000, 2300, 'look-at')",
       nullptr, nullptr},
      {"the flying camera takes the speed variables",
       "cameraFly.Activate() eq(cameraFly.IsActive(), true, 'active')\n"
       "cameraFly.SetCamera(point(10000, 10000, 5000), point(10000, 20000, 5000))\n"
       "eq(camera.GetYaw(), 90, 'yaw')",
       nullptr,
       [](LuaCamerasTest& t) {
         auto* fly = dynamic_cast<VNX::FlyingCam*>(t.context.currentCamera);
         ASSERT_NE(fly, nullptr);
         // Activation from a script leaves 100 and 8 here. A camera that is merely constructed and
         // given a frame moves at 150 fast and 80 otherwise, as motion_test.cpp measures, so these
         // values show that Activate really set the speeds.
         EXPECT_EQ(fly->moveSpeed, 100.0f);
         EXPECT_EQ(fly->scrollSpeed, 8.0f);
       }},
      {"the editor camera looks where it is told",
       "cameraMax.Activate() eq(cameraMax.IsActive(), true, 'active')\n"
       "cameraMax.SetCamera(point(10000, 10000, 5000), point(0, 10000, 5000))\n"
       "eq(camera.GetYaw(), 180, 'yaw') eqp(camera.GetPos(), 10000, 10000, 5000, 'eye')",
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the camera makes Activate start from a new one. Without this the limits and flags
    // set by one case would carry over, and checks such as the fresh zoom limits of 700 and 1500
    // would depend on the order of the table.
    ZMB::SetCurrentCamera(nullptr);
    editor.active = true;
    ASSERT_EQ(Run("editor = nil vnx.RTSCamera = {}"), "");
    // The mode hangs on the case's name: the one name that contains "editor's" runs with the
    // editor active. Renaming that case, or using the word in another name, changes which property
    // table Activate reads.
    editor.active = std::strstr(c.name, "editor's") != nullptr;
    // Looking along -y, down 45 degrees, from (100, 50, 40).
    LookFrom({100, 50, 40}, {100, 10, 0});
    // The result is dropped on purpose: this empties the console, so that reports of earlier cases
    // are not counted for this one.
    Console();
    EXPECT_EQ(Run(c.script), "");
    const std::vector<std::string> lines = Console();
    // A case without an expected report fails on a line that contains "expected", the word the
    // argument reports share; other console output is allowed. The message of that branch is built
    // just on failure, when a line has matched, so front() has an element to return.
    if (c.reported)
      EXPECT_TRUE(Reported(lines, c.reported)) << (lines.empty() ? "no report" : lines.front());
    else
      EXPECT_FALSE(Reported(lines, "expected")) << lines.front();
    if (c.check) c.check(*this);
  }
}

// LookatDist scales the eye's offset from the look-at to the new horizontal
// distance. Re-activating with a view then derives the look-at afresh from the
// view: the look-at lands that far ahead of the view's eye, in the same
// direction.
TEST_F(LuaCamerasTest, LookatDistKeepsTheDirectionAndTheSlope) {
  // The view looks north from 40 m up at a point 40 m ahead on the 3 m ground. With LookatDist =
  // 20 the eye stays at the view's place and the look-at comes to y = 5000 + 2000 = 7000, still at
  // the ground's height of 300.
  LookFrom({100, 50, 40}, {100, 90, 3});
  ASSERT_EQ(Run("cameraRTS.Activate()\n"
                "cameraRTS.SetProperties{LookatDist = 20}\n"
                "local e, l = cameraRTS.GetPosLookAt()\n"
                "eqp(e, 10000, 5000, 4000, 'eye') near(l, 10000, 7000, 300, 'look-at')\n"
                "eq(cameraRTS.GetLookatDist(), 20, 'distance')"),
            "");

  // Without a view the step's own result stays: the eye moves to 20 m along the
  // line and the height halves with the distance.
  float* view = context.viewRecord;
  // The pointer is put back further down, so nothing between may leave the test early. That is why
  // the script's result is kept in a variable and compared after the pointer has been restored.
  context.viewRecord = nullptr;
  // First placing: the offset is 4000 across and 4000 up, and a distance of 2000 halves both,
  // giving y = 38000 and z = 300 + 2000. Second placing: (3000, 3000) is 4243 across, so a
  // distance of 1000 scales the height by 0.2357 to 943, and z is 1243. The yaw restore then turns
  // the eye to the south, to y = 39000.
  const std::string error = Run(
      "cameraRTS.Activate()\n"
      "cameraRTS.SetCamera(point(40000, 36000, 4300), point(40000, 40000, 300))\n"
      "cameraRTS.SetProperties{LookatDist = 20}\n"
      "local e, l = cameraRTS.GetPosLookAt()\n"
      "near(e, 40000, 38000, 2300, 'eye') eqp(l, 40000, 40000, 300, 'look-at')\n"
      "cameraRTS.SetCamera(point(43000, 43000, 4300), point(40000, 40000, 300))\n"
      "cameraRTS.SetProperties{LookatDist = 10, CameraYawRestore = 1}\n"
      "e, l = cameraRTS.GetPosLookAt() near(e, 40000, 39000, 1243, 'eye south at the new distance')");
  ZMB::SetCurrentCamera(nullptr);
  context.viewRecord = view;
  EXPECT_EQ(error, "");
}

// This test makes its own Lua state and has no game context, so it just looks the functions up and
// calls none of them. The table made beforehand must keep its Mine entry and gain the camera
// functions beside it.
TEST(LuaCamerasRegistration, FiveTablesAndAnExistingTableKept) {
  lua_State* L = ZMB::LuaInit();
  ASSERT_EQ(luaL_dostring(L, "camera = {Mine = 1}"), 0);
  const int top = lua_gettop(L);
  VNX::RegisterLuaCameras(L);
  // Registration must leave the stack as it found it, since a caller may have values of its own on
  // it.
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(luaL_dostring(L,
                          "assert(camera.Mine == 1 and camera.GetEye and cameraRTS.GetPos and cameraRTS.GetFramePosLookAt)\n"
                          "assert(cameraRTS.SetProperties and cameraFly.Activate and camera3p.GetPitch and cameraMax.SetCamera)"),
            0)
      << lua_tostring(L, -1);
  // The state is closed last, as the failure message above reads the error text from its stack.
  ZMB::LuaDone();
}

}  // namespace
