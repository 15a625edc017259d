/*
 * Lets Lua scripts read and steer the game's camera through five tables of C functions. No camera
 * is remembered here: a function looks up the controller in the game context anew, and Current
 * casts it to the class that the function serves, so a change of camera shows at the next call.
 * The usual path is to check the arguments, find the camera, convert between script integers and
 * the camera's floats, and return the count of pushed Lua results. The Activate functions hand a
 * new controller to SetCurrentCamera before giving it its settings. RegisterLuaCameras has to run
 * before scripts can call any of this.
 */
#include "vnx/camera/vnxLuaCameras.h"

#include <cmath>

#include "edit/edEditor.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/camera/vnxCamera.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {
namespace {

using QTK::i32;
using QTK::Point;
using namespace ZMB::LuaArg;

// With the same pi as QTK::Atan2, so that a quarter turn gives exactly 90.
constexpr double kDegree = QTK::kPi / 180.0;
// What the point getters answer without a view or a camera of the right class. The height is the
// "no height" marker, so a script can tell it from a real position at the map's origin.
const Point kNoPoint(0, 0, QTK::kNoHeight);

// --- Finding the camera -------------------------------------------------------------

ZMB::ICameraController* CurrentController() {
  // The game context itself may be null, for instance when no game is loaded, so callers have to
  // expect null from here.
  return ZMB::g_GameContext ? ZMB::g_GameContext->currentCamera : nullptr;
}

// The current controller when it is of the class asked for, else null.
template <class T>
T* Current() {
  // A dynamic_cast of a null pointer gives null, so "no controller" and "a controller of another
  // class" look the same to callers and need a single test.
  return dynamic_cast<T*>(CurrentController());
}

// The view of the current controller, or null (no controller, or not current).
const Frame* CurrentView() {
  const FrameController* controller = Current<FrameController>();
  // GetView may itself return null, so callers test the frame and not just the controller.
  return controller ? controller->GetView() : nullptr;
}

// Reports a failed check; true when the function may go on.
bool Checked(const ZMB::LuaCheckResult& result) {
  // An empty message is the sign of success. On failure the error has been printed by the time
  // this returns, so callers just return 0, which means no Lua results.
  if (result.message.empty()) return true;
  ZMB::LuaReportError(result.state, result.message);
  return false;
}
bool NoArguments(lua_State* L) { return Checked(ZMB::LuaCheckArgs<>(L)); }

int PushNoPoint(lua_State* L) { return ZMB::LuaPushPoint(L, kNoPoint); }

// Degrees truncated toward zero, brought into 0 to 359.
i32 WholeDegrees(double radians) {
  // The fraction is cut off before the wrap, so -90.5 becomes -90 and then 270, while -0.5 becomes
  // 0 and not 359. One added turn is enough for angles from Atan2, which start at -180.
  i32 degrees = QTK::SaturatingTrunc(radians / kDegree);
  if (degrees < 0) degrees += 360;
  return degrees;
}

// The view's direction scaled to length 1; false without a view.
bool ViewDirection(double& x, double& y, double& z) {
  const Frame* view = CurrentView();
  if (!view) return false;
  x = view->forward.x;
  y = view->forward.y;
  z = view->forward.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  // A direction of length zero is passed on as zeros instead of being divided into NaN. The answer
  // is still true, because a view exists.
  if (length > 0) {
    x /= length;
    y /= length;
    z /= length;
  }
  return true;
}

// --- camera -------------------------------------------------------------------------

int CameraGetPos(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const Frame* view = CurrentView();
  return view ? ZMB::LuaPushPoint(L, ToWorldPoint(view->position)) : PushNoPoint(L);
}

// The unit direction is scaled by 1024 so that it survives as integers: a view along +x gives
// (1024, 0, 0), and one halfway between +x and +y gives (724, 724, 0).
int CameraGetDirection(lua_State* L) {
  if (!NoArguments(L)) return 0;
  double x = 0, y = 0, z = 0;
  if (!ViewDirection(x, y, z)) return PushNoPoint(L);
  return ZMB::LuaPushPoint(
      L, Point(QTK::SaturatingTrunc(x * 1024), QTK::SaturatingTrunc(y * 1024), QTK::SaturatingTrunc(z * 1024)));
}

// The angle is counted from +x towards +y, so a view along +y gives 90 and one along -y gives 270.
// cameraRTS.GetYaw counts from another axis and keeps the sign.
int CameraGetYaw(lua_State* L) {
  if (!NoArguments(L)) return 0;
  double x = 0, y = 0, z = 0;
  if (!ViewDirection(x, y, z)) return ZMB::LuaPushNumber(L, 0);
  return ZMB::LuaPushNumber(L, WholeDegrees(QTK::Atan2(y, x)));
}

// Negating z makes looking down positive: 45 degrees down gives 45, while 45 degrees up gives -45,
// which wraps to 315.
int CameraGetPitch(lua_State* L) {
  if (!NoArguments(L)) return 0;
  double x = 0, y = 0, z = 0;
  if (!ViewDirection(x, y, z)) return ZMB::LuaPushNumber(L, 0);
  return ZMB::LuaPushNumber(L, WholeDegrees(QTK::Atan2(-z, std::sqrt(x * x + y * y))));
}

int CameraLock(lua_State* L) {
  if (!NoArguments(L)) return 0;
  if (ZMB::ICameraController* controller = CurrentController()) controller->Lock();
  return 0;
}

int CameraUnlock(lua_State* L) {
  if (!NoArguments(L)) return 0;
  if (ZMB::ICameraController* controller = CurrentController()) controller->Unlock();
  return 0;
}

int CameraIsLocked(lua_State* L) {
  if (!NoArguments(L)) return 0;
  ZMB::ICameraController* controller = CurrentController();
  // Without a controller the expression stops at the null pointer and the script gets false.
  return ZMB::LuaPushBoolean(L, controller && controller->IsLocked());
}

// GetEye and GetPos are two script names for one function. The pair of nulls at the end is what
// luaL_register stops at, so new entries go before it.
const luaL_Reg kCameraFunctions[] = {
    {"GetPos", CameraGetPos},         {"GetEye", CameraGetPos},     {"GetDirection", CameraGetDirection},
    {"GetYaw", CameraGetYaw},         {"GetPitch", CameraGetPitch}, {"Lock", CameraLock},
    {"Unlock", CameraUnlock},         {"IsLocked", CameraIsLocked}, {nullptr, nullptr},
};

// --- cameraRTS ----------------------------------------------------------------------

// The value of the key when it is a script number.
bool NumberField(lua_State* L, int table, const char* key, i32& value) {
  // The type is compared exactly, since lua_isnumber would also take a string such as "12". When
  // the key is missing or of another type, value keeps what it had. The pop leaves the stack as it
  // was, so fields can be read one after another.
  lua_getfield(L, table, key);
  const bool number = lua_type(L, -1) == LUA_TNUMBER;
  if (number) value = static_cast<i32>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return number;
}
// Both keys or neither: the values go through x and y first, so a and b are untouched when only
// one key is a number. A table with MinHeight but no MaxHeight therefore leaves the height
// interval alone.
bool NumberFields(lua_State* L, int table, const char* first, const char* second, i32& a, i32& b) {
  i32 x = 0, y = 0;
  if (!NumberField(L, table, first, x) || !NumberField(L, table, second, y)) return false;
  a = x;
  b = y;
  return true;
}

// Reads its argument from the stack, which lets RtsActivate push a table and call this directly.
// The count and the type are tested by hand because the argument is a table of optional keys.
int RtsSetProperties(lua_State* L) {
  if (lua_gettop(L) != 1) {
    ZMB::LuaReportError(L, "Invalid number of arguments for function 'CameraRTS.SetProperties'");
    return 0;
  }
  if (!lua_istable(L, 1)) {
    ZMB::LuaReportError(L, "'CameraRTS.SetProperties' - table expected as parameter");
    return 0;
  }
  // Looked up after the argument checks, so a bad call is reported even while another kind of
  // camera is current.
  RtsCam* camera = Current<RtsCam>();
  if (!camera) return 0;
  // Shared by the reads below. They may hold values from an earlier key, so they are used only
  // where the read has succeeded.
  i32 a = 0, b = 0;
  if (NumberFields(L, 1, "MinHeight", "MaxHeight", a, b))
    camera->SetHeightInterval(static_cast<float>(a), static_cast<float>(b));
  // The flags are numbers here, with 0 for off. A Lua boolean such as InvertX = true is not a
  // number and is passed over.
  if (NumberFields(L, 1, "InvertX", "InvertY", a, b)) camera->SetInvert(a != 0, b != 0);
  if (NumberField(L, 1, "HeightInertia", a)) camera->SetHeightInertia(static_cast<float>(a));
  if (NumberFields(L, 1, "MoveSpeedNormal", "MoveSpeedFast", a, b))
    camera->SetMoveSpeed(static_cast<float>(a), static_cast<float>(b));
  if (NumberField(L, 1, "RotateSpeed", a)) camera->SetRotateSpeed(static_cast<float>(a));
  if (NumberField(L, 1, "LookatDist", a)) camera->SetLookatDist(static_cast<float>(a));
  if (NumberFields(L, 1, "LowRotationRadius", "HighRotationRadius", a, b))
    camera->SetRotationRadius(static_cast<float>(a), static_cast<float>(b));
  if (NumberField(L, 1, "CameraYawRestore", a)) camera->SetYawRestore(a != 0);
  if (NumberField(L, 1, "UpDownSpeed", a)) camera->SetUpDownSpeed(a);
  // Thousandths in the table, factors in the camera: MinZoom = 700 becomes 0.7.
  if (NumberFields(L, 1, "MinZoom", "MaxZoom", a, b))
    camera->SetZoomLimits(static_cast<float>(a * 0.001), static_cast<float>(b * 0.001));
  // Activating again lets the camera take up what changed.
  ZMB::SetCurrentCamera(camera);
  return 0;
}

// Pushes table[field] of the global table, nil when the global is no table.
void PushGlobalField(lua_State* L, const char* table, const char* field) {
  // Leaves exactly one value on the stack in both cases, because the table, or whatever else the
  // global held, is removed from beneath the result. A nil result then makes SetProperties report
  // that it expected a table.
  lua_getglobal(L, table);
  if (lua_istable(L, -1))
    lua_getfield(L, -1, field);
  else
    lua_pushnil(L);
  lua_remove(L, -2);
}

// A missing context or a missing editor counts as an inactive editor.
bool EditorActive() {
  EDIT::IEditor* editor = ZMB::g_GameContext ? ZMB::g_GameContext->editor : nullptr;
  return editor && editor->IsActive();
}

int RtsActivate(lua_State* L) {
  // The new camera has to be current before RtsSetProperties runs, since that function finds it
  // through Current. A fresh one is made even when a strategy camera is already current.
  ZMB::SetCurrentCamera(new RtsCam());
  if (EditorActive())
    PushGlobalField(L, "editor", "Camera");
  else
    PushGlobalField(L, "vnx", "RTSCamera");
  // The property table becomes one more argument of SetProperties, which checks
  // the whole stack: arguments given to Activate make it report the count.
  return RtsSetProperties(L);
}

int RtsIsActive(lua_State* L) {
  if (!NoArguments(L)) return 0;
  return ZMB::LuaPushBoolean(L, Current<RtsCam>() != nullptr);
}

// Eye and look-at with an optional duration in milliseconds; false when the
// check failed (reported).
bool PlacementArguments(lua_State* L, Point*& eye, Point*& lookAt, float& seconds) {
  // Stays 0 for the form with two arguments, and a duration of 0 places the camera at once.
  i32 ms = 0;
  // Anything above two arguments is checked against the timed form, so a call with four is
  // reported there instead of having its extra argument dropped.
  const bool timed = lua_gettop(L) > 2;
  const ZMB::LuaCheckResult result =
      timed ? ZMB::LuaCheckArgs<point, point, number>(L, &eye, &lookAt, &ms) : ZMB::LuaCheckArgs<point, point>(L, &eye, &lookAt);
  if (!Checked(result)) return false;
  // Milliseconds to seconds: 1500 gives 1.5.
  seconds = static_cast<float>(ms * 0.001);
  return true;
}

int RtsSetCamera(lua_State* L) {
  Point *eye = nullptr, *lookAt = nullptr;
  float seconds = 0;
  if (!PlacementArguments(L, eye, lookAt, seconds)) return 0;
  // The points are dereferenced only here, after PlacementArguments has returned true. Before that
  // they may still be null.
  if (RtsCam* camera = Current<RtsCam>()) camera->SetCamera(*eye, *lookAt, seconds);
  return 0;
}

// Takes thousandths of a world unit instead of whole ones, so a script can place the camera more
// finely: 1500000 here is the 1500 of SetCamera, or 15 metres.
int RtsSetCameraPrecise(lua_State* L) {
  Point *eye = nullptr, *lookAt = nullptr;
  float seconds = 0;
  if (!PlacementArguments(L, eye, lookAt, seconds)) return 0;
  if (RtsCam* camera = Current<RtsCam>()) camera->SetCameraPrecise(*eye, *lookAt, seconds);
  return 0;
}

int RtsSetYawRestore(lua_State* L) {
  bool on = false;
  if (!Checked(ZMB::LuaCheckArgs<boolean>(L, &on))) return 0;
  if (RtsCam* camera = Current<RtsCam>()) camera->SetYawRestore(on);
  return 0;
}

int RtsGetYawRestore(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  return ZMB::LuaPushBoolean(L, camera && camera->yawRestore);
}

int RtsIsMoving(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  return ZMB::LuaPushBoolean(L, camera && camera->IsMoving());
}

int RtsGetPosLookAt(lua_State* L) {
  if (!NoArguments(L)) return 0;
  // Both points keep the "no point" value when the current camera is not a strategy camera, so the
  // script still gets two results.
  Point eye = kNoPoint, lookAt = kNoPoint;
  if (const RtsCam* camera = Current<RtsCam>()) camera->GetPosLookAt(eye, lookAt);
  ZMB::LuaPushPoint(L, eye);
  ZMB::LuaPushPoint(L, lookAt);
  return 2;
}

int RtsGetFramePosLookAt(lua_State* L) {
  if (!NoArguments(L)) return 0;
  Point eye = kNoPoint, lookAt = kNoPoint;
  if (const RtsCam* camera = Current<RtsCam>()) camera->GetPosLookAt(eye, lookAt);
  // Replaces the camera's own eye with the one in the view, which has zoom and the height limits
  // applied. This holds for whichever FrameController is current, so under another camera the eye
  // can be real while the look-at stays "no point".
  if (const Frame* view = CurrentView()) eye = ToWorldPoint(view->position);
  ZMB::LuaPushPoint(L, eye);
  ZMB::LuaPushPoint(L, lookAt);
  return 2;
}

int RtsGetLookAt(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  return camera ? ZMB::LuaPushPoint(L, ToWorldPoint(camera->lookAt)) : PushNoPoint(L);
}

int RtsGetRotateCenter(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  return camera ? ZMB::LuaPushPoint(L, ToWorldPoint(camera->GetRotateCenter())) : PushNoPoint(L);
}

int RtsGetRotationRadius(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  // Returns no results at all without a strategy camera, unlike the neighbouring getters that
  // answer a default.
  if (!camera) return 0;
  float low = 0, high = 0;
  camera->GetRotationRadius(low, high);
  ZMB::LuaPushNumber(L, QTK::SaturatingTrunc(low));
  ZMB::LuaPushNumber(L, QTK::SaturatingTrunc(high));
  return 2;
}

int RtsInvertMouse(lua_State* L) {
  bool x = false, y = false;
  if (!Checked(ZMB::LuaCheckArgs<boolean, boolean>(L, &x, &y))) return 0;
  if (RtsCam* camera = Current<RtsCam>()) camera->SetInvert(x, y);
  return 0;
}

int RtsGetHeightInterval(lua_State* L) {
  if (!NoArguments(L)) return 0;
  // The -1 pair tells the script that no strategy camera is current.
  i32 low = -1, high = -1;
  if (const RtsCam* camera = Current<RtsCam>()) {
    float a = 0, b = 0;
    camera->GetHeightInterval(a, b);
    // The camera keeps heights in render units, and the script gets world units: 20.5 answers
    // 2050.
    low = QTK::SaturatingTrunc(a * 100.0f);
    high = QTK::SaturatingTrunc(b * 100.0f);
  }
  ZMB::LuaPushNumber(L, low);
  ZMB::LuaPushNumber(L, high);
  return 2;
}

// Measures the camera's own eye above its look-at, not the view's, so the zoom does not count.
int RtsGetHeight(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  if (!camera) return ZMB::LuaPushNumber(L, 0);
  // Both heights are converted to integers before they are subtracted. The subtraction is unsigned
  // because that wraps, where a signed overflow would be undefined.
  return ZMB::LuaPushNumber(L, static_cast<i32>(static_cast<QTK::u32>(ToWorldPoint(camera->eye).z) -
                                                static_cast<QTK::u32>(ToWorldPoint(camera->lookAt).z)));
}

int RtsGetLookatDist(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  // Truncated but not turned into world units, so 12.7 answers 12.
  return ZMB::LuaPushNumber(L, camera ? QTK::SaturatingTrunc(camera->GetLookatDist()) : 0);
}

int RtsGetYaw(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const RtsCam* camera = Current<RtsCam>();
  if (!camera) return ZMB::LuaPushNumber(L, 0);
  Point eye, lookAt;
  camera->GetPosLookAt(eye, lookAt);
  // The difference is taken in double, since two far apart i32 coordinates could overflow.
  const double dx = static_cast<double>(lookAt.x) - eye.x, dy = static_cast<double>(lookAt.y) - eye.y;
  // With x as the first argument the angle counts from +y towards +x: a look-at straight in +y
  // gives 0, one in +x gives 90 and one in -x gives -90. The sign is kept, with no wrap to 0 to
  // 359.
  return ZMB::LuaPushNumber(L, QTK::SaturatingTrunc(QTK::Atan2(dx, dy) * 57.295826));
}

int RtsReloadKeys(lua_State* L) {
  if (!NoArguments(L)) return 0;
  if (RtsCam* camera = Current<RtsCam>()) camera->ReloadKeys();
  return 0;
}

int RtsSetZoomLimits(lua_State* L) {
  i32 low = 0, high = 0;
  if (!Checked(ZMB::LuaCheckArgs<number, number>(L, &low, &high))) return 0;
  if (RtsCam* camera = Current<RtsCam>())
    camera->SetZoomLimits(static_cast<float>(low * 0.001), static_cast<float>(high * 0.001));
  return 0;
}

int RtsGetZoomLimits(lua_State* L) {
  if (!NoArguments(L)) return 0;
  // 1000 stands for a zoom of 1, the answer without a strategy camera.
  i32 low = 1000, high = 1000;
  if (const RtsCam* camera = Current<RtsCam>()) {
    float a = 0, b = 0;
    camera->GetZoomLimits(a, b);
    // In float, as the limits are kept: 0.7f x 1000 gives 700.
    low = QTK::SaturatingTrunc(a * 1000.0f);
    high = QTK::SaturatingTrunc(b * 1000.0f);
  }
  ZMB::LuaPushNumber(L, low);
  ZMB::LuaPushNumber(L, high);
  return 2;
}

// GetPos is the general function of the camera table, so it answers for whatever view is current
// and not just for a strategy camera.
const luaL_Reg kRtsFunctions[] = {
    {"Activate", RtsActivate},
    {"IsActive", RtsIsActive},
    {"SetProperties", RtsSetProperties},
    {"SetCamera", RtsSetCamera},
    {"SetCameraPrecise", RtsSetCameraPrecise},
    {"SetYawRestore", RtsSetYawRestore},
    {"GetYawRestore", RtsGetYawRestore},
    {"IsMoving", RtsIsMoving},
    {"GetPosLookAt", RtsGetPosLookAt},
    {"GetFramePosLookAt", RtsGetFramePosLookAt},
    {"GetPos", CameraGetPos},
    {"GetLookAt", RtsGetLookAt},
    {"GetRotateCenter", RtsGetRotateCenter},
    {"GetRotationRadius", RtsGetRotationRadius},
    {"InvertMouse", RtsInvertMouse},
    {"GetHeightInterval", RtsGetHeightInterval},
    {"GetHeight", RtsGetHeight},
    {"GetLookatDist", RtsGetLookatDist},
    {"GetYaw", RtsGetYaw},
    {"ReloadKeys", RtsReloadKeys},
    {"SetZoomLimits", RtsSetZoomLimits},
    {"GetZoomLimits", RtsGetZoomLimits},
    {nullptr, nullptr},
};

// --- cameraFly and cameraMax -----------------------------------------------------------

float FloatVar(const char* name, float fallback) {
  // A variable that is missing or is not a float gives a null cast and so the fallback. Nothing is
  // cached: the value is the one at the moment of the call.
  auto* var = dynamic_cast<ZMB::LuaFloat*>(ZMB::FindLuaVar(name));
  return var ? var->Get() : fallback;
}

int FlyActivate(lua_State* L) {
  if (!NoArguments(L)) return 0;
  auto* camera = new FlyingCam();
  ZMB::SetCurrentCamera(camera);
  // Without a game context the camera is gone again.
  if (Current<FlyingCam>() != camera) return 0;
  // The settings are read at activation, so the defaults of 100 and 8 apply when the scripts have
  // not defined the variables by then.
  camera->SetFastSpeed(FloatVar("vnx.FlyCameraSpeed", 100.0f));
  camera->SetSpeed(FloatVar("vnx.FlyCameraScrollSpeed", 8.0f));
  return 0;
}

// One body for several cameras. Each instance is an ordinary function that fits a luaL_Reg entry.
template <class T>
int IsActive(lua_State* L) {
  if (!NoArguments(L)) return 0;
  return ZMB::LuaPushBoolean(L, Current<T>() != nullptr);
}

// The form without a duration, for cameras that jump straight to the placement.
template <class T>
int SetCamera(lua_State* L) {
  Point *eye = nullptr, *lookAt = nullptr;
  if (!Checked(ZMB::LuaCheckArgs<point, point>(L, &eye, &lookAt))) return 0;
  if (T* camera = Current<T>()) camera->SetCamera(*eye, *lookAt);
  return 0;
}

const luaL_Reg kFlyFunctions[] = {
    {"Activate", FlyActivate},
    {"IsActive", IsActive<FlyingCam>},
    {"SetCamera", SetCamera<FlyingCam>},
    {nullptr, nullptr},
};

int MaxActivate(lua_State* L) {
  if (!NoArguments(L)) return 0;
  // The pointer is not used after the hand-over, so no test is needed here on whether the camera
  // became current.
  ZMB::SetCurrentCamera(new MaxCam());
  return 0;
}

const luaL_Reg kMaxFunctions[] = {
    {"Activate", MaxActivate},
    {"IsActive", IsActive<MaxCam>},
    {"SetCamera", SetCamera<MaxCam>},
    {nullptr, nullptr},
};

// --- camera3p -----------------------------------------------------------------------------

int ThirdActivate(lua_State* L) {
  if (!NoArguments(L)) return 0;
  // The start placement is worked out before the new camera is made current, because CurrentView
  // would then no longer mean the view being left.
  Point eye, lookAt;
  if (const Frame* view = CurrentView()) {
    const QTK::Vector3F& p = view->position;
    const QTK::Vector3F& d = view->forward;
    eye = Point(QTK::SaturatingTrunc(p.x * 100.0f), QTK::SaturatingTrunc(p.y * 100.0f),
                QTK::SaturatingTrunc(p.z * 100.0f));
    // The forward vector times 100 is added to the eye, so a forward of length 1 puts the look-at
    // one metre ahead and the new camera keeps the old direction.
    lookAt = eye + Point(QTK::SaturatingTrunc(d.x * 100.0f), QTK::SaturatingTrunc(d.y * 100.0f),
                         QTK::SaturatingTrunc(d.z * 100.0f));
  } else {
    // Without a view the camera starts at the middle of the map, or around the origin without
    // terrain.
    const ZMB::Terrain* terrain = GetCameraTerrain();
    const i32 x = terrain ? terrain->mapWidth / 2 : 0, y = terrain ? terrain->mapHeight / 2 : 0;
    // Heights are asked for only once the terrain is allocated. Until then the ground counts as 0.
    const i32 ground = terrain && terrain->IsAllocated() ? terrain->GetGroundHeight(Point(x, y)) : 0;
    lookAt = Point(x, y, ground + 2000);
    eye = Point(x - 2000, y, ground);
  }
  auto* camera = new ThirdPersonCam();
  ZMB::SetCurrentCamera(camera);
  // Compares pointers before touching the camera, as in FlyActivate: if it did not become current,
  // it must not be used any more.
  if (Current<ThirdPersonCam>() != camera) return 0;
  camera->SetEye(eye, 0);
  camera->SetLookAt(lookAt, 0);
  return 0;
}

// The setter is a template argument, so each script name gets its own plain C function with the
// same checks, and adding a setter takes only a table row.
template <void (ThirdPersonCam::*Set)(const Point&, i32)>
int ThirdSetPoint(lua_State* L) {
  Point* p = nullptr;
  i32 ms = 0;
  if (!Checked(ZMB::LuaCheckArgs<point, number>(L, &p, &ms))) return 0;
  if (ThirdPersonCam* camera = Current<ThirdPersonCam>()) (camera->*Set)(*p, ms);
  return 0;
}

template <Point (ThirdPersonCam::*Get)() const>
int ThirdGetPoint(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const ThirdPersonCam* camera = Current<ThirdPersonCam>();
  // Pushes nothing without a third person camera. The script sees no result instead of "no point".
  return camera ? ZMB::LuaPushPoint(L, (camera->*Get)()) : 0;
}

// The value arrives as an integer and is widened to float, so scripts set whole units only.
template <void (ThirdPersonCam::*Set)(float, i32)>
int ThirdSetFloat(lua_State* L) {
  i32 value = 0, ms = 0;
  if (!Checked(ZMB::LuaCheckArgs<number, number>(L, &value, &ms))) return 0;
  if (ThirdPersonCam* camera = Current<ThirdPersonCam>()) (camera->*Set)(static_cast<float>(value), ms);
  return 0;
}

// Cuts toward zero: 3.7 answers 3 and -3.7 answers -3.
template <float (ThirdPersonCam::*Get)() const>
int ThirdGetTruncated(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const ThirdPersonCam* camera = Current<ThirdPersonCam>();
  return camera ? ZMB::LuaPushNumber(L, QTK::SaturatingTrunc((camera->*Get)())) : 0;
}

// Rounds to the nearest whole number with halves going up: 44.6 answers 45 and -2.5 answers -2.
template <float (ThirdPersonCam::*Get)() const>
int ThirdGetRounded(lua_State* L) {
  if (!NoArguments(L)) return 0;
  const ThirdPersonCam* camera = Current<ThirdPersonCam>();
  return camera ? ZMB::LuaPushNumber(L, QTK::SaturatingTrunc(std::floor((camera->*Get)() + 0.5))) : 0;
}

const luaL_Reg kThirdFunctions[] = {
    {"Activate", ThirdActivate},
    {"IsActive", IsActive<ThirdPersonCam>},
    {"SetLookAt", ThirdSetPoint<&ThirdPersonCam::SetLookAt>},
    {"SetEye", ThirdSetPoint<&ThirdPersonCam::SetEye>},
    {"SetLookAtOffset", ThirdSetPoint<&ThirdPersonCam::SetLookAtOffset>},
    {"SetEyeOffset", ThirdSetPoint<&ThirdPersonCam::SetEyeOffset>},
    {"GetLookAt", ThirdGetPoint<&ThirdPersonCam::GetLookAt>},
    {"GetEye", ThirdGetPoint<&ThirdPersonCam::GetEye>},
    {"GetLookAtOffset", ThirdGetPoint<&ThirdPersonCam::GetLookAtOffset>},
    {"GetEyeOffset", ThirdGetPoint<&ThirdPersonCam::GetEyeOffset>},
    {"SetRoll", ThirdSetFloat<&ThirdPersonCam::SetRoll>},
    {"SetRollOffset", ThirdSetFloat<&ThirdPersonCam::SetRollOffset>},
    {"GetRoll", ThirdGetTruncated<&ThirdPersonCam::GetRoll>},
    {"GetRollOffset", ThirdGetTruncated<&ThirdPersonCam::GetRollOffset>},
    {"GetYaw", ThirdGetRounded<&ThirdPersonCam::GetYaw>},
    {"GetPitch", ThirdGetRounded<&ThirdPersonCam::GetPitch>},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaCameras(lua_State* L) {
  // Each luaL_register call leaves its table on the stack. Restoring the remembered top drops all
  // five at once.
  const int top = lua_gettop(L);
  luaL_register(L, "camera", kCameraFunctions);
  luaL_register(L, "cameraRTS", kRtsFunctions);
  luaL_register(L, "cameraFly", kFlyFunctions);
  luaL_register(L, "camera3p", kThirdFunctions);
  luaL_register(L, "cameraMax", kMaxFunctions);
  lua_settop(L, top);
}

}  // namespace VNX
