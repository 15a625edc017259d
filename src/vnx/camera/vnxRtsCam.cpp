// The strategy camera's behaviour: activation, scripted moves, free movement with
// keys and window edges, rotate mode, wheel and height easing, the map border and
// terrain following.
#include <algorithm>
#include <cmath>

#include "edit/edEditor.h"
#include "qtk/sys/input/xInput.h"
#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/vars/luaVars.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

namespace CameraVar {
ZMB::LuaFloat PrecisionMove("const.CameraRTSPrecisionMove", nullptr, 100.0f);
// Scales the right stick's yaw in Update. For the move and height variables, 100 means unchanged
// speed, as they are multiplied by 0.01.
ZMB::LuaFloat PrecisionRotate("const.CameraRTSPrecisionRotate", nullptr, 100.0f);
ZMB::LuaFloat PrecisionHeight("const.CameraRTSPrecisionHeight", nullptr, 100.0f);
// Other than 0, the wheel and the right stick change the zoom instead of the height.
ZMB::LuaInt ZoomingMode("const.CameraRTSZoomingMode", nullptr, 0);
// The borders are in render units. GetMapBorder picks one and lowers it on small maps.
ZMB::LuaInt EditorBorder("const.EditorCameraBorder", nullptr, 10);
ZMB::LuaInt GameBorder("const.GameCameraBorder", nullptr, 150);
}  // namespace CameraVar

namespace {

// Shared by every strategy camera: the wheel and Page Up/Down add, Update takes.
QTK::i32 g_wheel = 0;
// The cursor at the end of the last unlocked Update, from which the editor's drag measures its
// step.
float g_prevCursor[2] = {0, 0};

ZMB::Terrain* NoTerrain() { return nullptr; }
// Never null, since SetTerrainSource puts NoTerrain in place of a null source. GetCameraTerrain
// can therefore call it without a test.
TerrainSource g_terrainSource = &NoTerrain;

constexpr QTK::u16 kPadLeftThumb = 0x40;

bool EditorActive() { return EDIT::g_Editor && EDIT::g_Editor->IsActive(); }

bool Finite(const Vector3F& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// 1 / the length of the x, y part (through the fast inverse square root); 0 for
// a vector without one.
float InvGroundLength(float x, float y) {
  const float sq = x * x + y * y;
  return sq > 0 ? QTK::FastInvSqrt(sq) : 0.0f;
}

// The greater of ground and water under the point (render units), 0 without terrain.
float GroundUnder(const Vector3F& p, bool top) {
  const ZMB::Terrain* terrain = GetCameraTerrain();
  if (!terrain || !terrain->IsAllocated()) return 0;
  const QTK::Point world = ToWorldPoint(p);
  // With top set, the terrain's own top height is used in place of the ground and water pair.
  // Heights are world units, so 1250 returns 12.5.
  const QTK::u16 h = top ? terrain->GetTopHeight(world)
                         : std::max(terrain->GetGroundHeight(world), terrain->GetWaterHeight(world));
  return static_cast<float>(h) * 0.01f;
}

// Clamps the look-at inside the border (lower bound first) and shifts the eye with it.
void KeepInside(Vector3F& eye, Vector3F& lookAt, float border) {
  const ZMB::Terrain* terrain = GetCameraTerrain();
  if (!terrain || !terrain->IsAllocated()) return;
  const float maxX = static_cast<float>(terrain->mapWidth) * 0.01f - border;
  const float maxY = static_cast<float>(terrain->mapHeight) * 0.01f - border;
  // Only the look-at is held inside. The eye moves by the same amount, which keeps direction and
  // distance, so it may itself stand beyond the border.
  const float x = std::min(std::max(lookAt.x, border), maxX);
  const float y = std::min(std::max(lookAt.y, border), maxY);
  eye.x += x - lookAt.x;
  eye.y += y - lookAt.y;
  lookAt.x = x;
  lookAt.y = y;
}

// A stick axis squared with its sign: (v / 32768)^2.
float Curve(QTK::i32 v) {
  // Squaring makes small deflections finer, and the sign has to be put back afterwards: 16384
  // gives 0.25 and -16384 gives -0.25.
  const float f = static_cast<float>(v) / 32768.0f;
  return f < 0 ? -f * f : f * f;
}

// Pushes XInput[name] when it is a function; false (stack unchanged) otherwise.
bool PushXInputFunction(lua_State* L, const char* name) {
  lua_getglobal(L, "XInput");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_getfield(L, -1, name);
  // Drops the XInput table beneath the field, so that success leaves exactly the function on the
  // stack.
  lua_remove(L, -2);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

void PrintCallError(lua_State* L) {
  const int type = lua_type(L, -1);
  // Reads the message only when it is a string or a number, as lua_tostring gives null for other
  // types.
  ZMB::ConsolePrintError(type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : "");
}

Vector3F RenderUnits(const QTK::Point& p, float scale) {
  return {static_cast<float>(p.x) * scale, static_cast<float>(p.y) * scale, static_cast<float>(p.z) * scale};
}

}  // namespace

void SetTerrainSource(TerrainSource source) { g_terrainSource = source ? source : &NoTerrain; }

ZMB::Terrain* GetCameraTerrain() { return g_terrainSource(); }

QTK::i32 RtsCam::GetWheelAccumulator() { return g_wheel; }

// Asks the scripts whether this pad steers the view. Without a Lua state, without the function or
// after an error the answer is false, so the pad is ignored.
bool RtsCam::IsViewController(u32 pad) {
  lua_State* L = ZMB::g_LuaState;
  if (!L) return false;
  const int top = lua_gettop(L);
  bool answer = false;
  if (PushXInputFunction(L, "IsViewController")) {
    lua_pushinteger(L, static_cast<lua_Integer>(pad));
    if (lua_pcall(L, 1, 1, 0) != 0)
      PrintCallError(L);
    else
      answer = lua_toboolean(L, -1) != 0;
  }
  // Clears the result or the error message, whichever the call left, so repeated calls do not grow
  // the stack.
  lua_settop(L, top);
  return answer;
}

void RtsCam::NotifyViewChanged() {
  lua_State* L = ZMB::g_LuaState;
  if (!L) return;
  const int top = lua_gettop(L);
  if (PushXInputFunction(L, "ViewChanged") && lua_pcall(L, 0, 0, 0) != 0) PrintCallError(L);
  lua_settop(L, top);
}

void RtsCam::ClearWheelAccumulator() { g_wheel = 0; }

// --- Activation and scripted placing ------------------------------------------------

void RtsCam::Activate() {
  // Takes over the placement found in the view, so that changing to this camera does not jump. The
  // look-at is rebuilt from the forward direction, because a view does not hold one.
  Frame* frame = GetView();
  if (!frame) return;
  Vector3F position = frame->position;
  Vector3F forward = frame->forward;
  // A frame not placed yet (a camera saved before it was first placed, or a fresh
  // game): start above the origin looking north, and write that into the view,
  // so that no NaN reaches it.
  const bool unplaced = !Finite(position) || !Finite(forward);
  if (unplaced) {
    position = {0, 0, maxHeight};
    forward = {0, 1, 0};
  }
  eye = position;
  // The look-at takes the top height beneath the eye, not beneath itself, and height becomes the
  // gap: an eye at 30 over a top of 12 gives 18.
  lookAt.z = GroundUnder(eye, true);
  height = eye.z - lookAt.z;
  float inv = InvGroundLength(forward.x, forward.y);
  // A view straight down has no direction on the ground, so +y is used.
  if (inv == 0) {
    forward = {0, 1, 0};
    inv = 1;
  }
  // Scales the ground part of forward to lookAtDist. With forward (0.6, 0, -0.8) and a distance of
  // 50 the look-at lies 50 further along x, however steep the view is.
  lookAt.x = eye.x + lookAtDist * forward.x * inv;
  lookAt.y = eye.y + lookAtDist * forward.y * inv;
  if (unplaced) frame->LookAt(lookAt, eye, {0, 0, 1});
}

void RtsCam::SetTarget(const Vector3F& eyeTarget, const Vector3F& lookAtTarget, float seconds) {
  targetEye = eyeTarget;
  targetLookAt = lookAtTarget;
  moveTime = seconds;
  // Only an immediate move changes the placement here. A timed one just stores its target, and
  // Update carries it out while the camera is locked.
  if (seconds == 0) {
    eye = eyeTarget;
    lookAt = lookAtTarget;
    height = eye.z - lookAt.z;
  }
}

void RtsCam::ClampToMap(const QTK::Point& eyePoint, const QTK::Point& lookAtPoint, bool precise, Vector3F& eyeOut,
                        Vector3F& lookAtOut) const {
  // Precise points are thousandths of a world unit: 1234567 becomes 12.34567 render units.
  const float scale = precise ? 0.01f * 0.001f : 0.01f;
  eyeOut = RenderUnits(eyePoint, scale);
  lookAtOut = RenderUnits(lookAtPoint, scale);
  KeepInside(eyeOut, lookAtOut, GetMapBorder());
}

void RtsCam::SetCamera(const QTK::Point& eyePoint, const QTK::Point& lookAtPoint, float seconds) {
  Vector3F e, l;
  ClampToMap(eyePoint, lookAtPoint, false, e, l);
  SetTarget(e, l, seconds);
}

void RtsCam::SetCameraPrecise(const QTK::Point& eyePoint, const QTK::Point& lookAtPoint, float seconds) {
  Vector3F e, l;
  ClampToMap(eyePoint, lookAtPoint, true, e, l);
  SetTarget(e, l, seconds);
}

void RtsCam::SetYawRestore(bool on) {
  yawRestore = on;
  if (!on) return;
  // Turning it on puts the eye straight behind the look-at on the -y side at once. Later turns are
  // undone gradually in Update.
  eye.x = lookAt.x;
  eye.y = lookAt.y - lookAtDist;
}

// The distance is measured on the ground. The height above the look-at is scaled with it to keep
// the slope: from distance 10 and height 20, a new distance of 15 gives height 30.
void RtsCam::SetLookatDist(float d) {
  const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
  const float inv = InvGroundLength(dx, dy);
  // An eye right above the look-at has no direction to keep, so it goes to the -y side.
  if (inv == 0) {
    eye.x = lookAt.x;
    eye.y = lookAt.y - d;
  } else {
    const float f = d * inv;
    eye.x = lookAt.x + dx * f;
    eye.y = lookAt.y + dy * f;
    eye.z = lookAt.z + (eye.z - lookAt.z) * f;
  }
  lookAtDist = d;
}

Vector3F RtsCam::GetRotateCenter() const {
  float r = lowRotationRadius;
  // The radius follows the height between its two limits: radii 10 and 30 over heights 20 to 60
  // give 20 at height 40. Equal height limits would divide by zero, so the low radius is used
  // then.
  if (maxHeight != minHeight)
    r = lowRotationRadius +
        (eye.z - lookAt.z - minHeight) * (highRotationRadius - lowRotationRadius) / (maxHeight - minHeight);
  const float inv = InvGroundLength(lookAt.x - eye.x, lookAt.y - eye.y);
  return eye + (lookAt - eye) * (r * inv);
}

void RtsCam::GetPosLookAt(QTK::Point& eyePoint, QTK::Point& lookAtPoint) const {
  eyePoint = ToWorldPoint(eye);
  lookAtPoint = ToWorldPoint(lookAt);
}

void RtsCam::RotateYaw(float a) {
  if (a == 0) return;
  // Taken before the loop, because the centre depends on both points and would shift once the eye
  // has been turned.
  const Vector3F c = GetRotateCenter();
  const float s = std::sin(a), co = std::cos(a);
  for (Vector3F* p : {&eye, &lookAt}) {
    const float dx = p->x - c.x, dy = p->y - c.y;
    // A positive angle turns clockwise seen from above: an offset of (1, 0) goes to (0, -1) after
    // a quarter turn. Heights do not change.
    p->x = c.x + dx * co + dy * s;
    p->y = c.y - dx * s + dy * co;
  }
}

float RtsCam::GetMapBorder() const {
  float b = static_cast<float>(EditorActive() ? CameraVar::EditorBorder.Get() : CameraVar::GameBorder.Get());
  const ZMB::Terrain* terrain = GetCameraTerrain();
  // At most a quarter of the shorter side: a map 40000 world units wide is 400 render units, so a
  // border of 150 becomes 100. This keeps the lower bound in KeepInside below the upper one.
  if (terrain && terrain->IsAllocated())
    b = std::min(b, static_cast<float>(std::min(terrain->mapWidth, terrain->mapHeight)) * 0.0025f);
  return b;
}

void RtsCam::SetRotateMode(bool on) {
  // Update asks for the mode again on each pass while the button is held. Without this test the
  // centred cursor would replace the position to restore.
  if (mouseCaptured == on) return;
  mouseCaptured = on;
  if (on) {
    GetCursorPos(restoreCursor[0], restoreCursor[1]);
    float fx = 0, fy = 0;
    GetCursorNormalized(fx, fy);
    // A cursor at the window's edge is brought inside the 0.99 band where Update scrolls, so
    // leaving rotate mode does not start a scroll. At 0.985 in a window 1920 wide it returns to
    // pixel 1905.
    if (fx < -0.985f || fx > 0.985f || fy < -0.985f || fy > 0.985f) {
      fx = std::min(std::max(fx, -0.985f), 0.985f);
      fy = std::min(std::max(fy, -0.985f), 0.985f);
      restoreCursor[0] = static_cast<QTK::i32>((fx + 1) * static_cast<float>(QTK::Terminal::GetWidth()) * 0.5f);
      restoreCursor[1] = static_cast<QTK::i32>((fy + 1) * static_cast<float>(QTK::Terminal::GetHeight()) * 0.5f);
    }
    CenterCursor();
    QTK::Terminal::HideCursor();
    // Read back after centring, so Update returns the cursor to the place it really reached.
    GetCursorPos(lastCursor[0], lastCursor[1]);
  } else {
    SetCursorPos(restoreCursor[0], restoreCursor[1]);
    QTK::Terminal::ShowCursor();
  }
}

// --- Update -------------------------------------------------------------------------

void RtsCam::Update(float seconds) {
  Frame* frame = GetView();
  if (!frame) return;
  // Activate replaces a NaN or infinite placement, which would otherwise spread through the sums
  // below and never clear.
  if (!Finite(eye) || !Finite(lookAt)) Activate();
  const Vector3F worldUp{0, 0, 1};

  // While locked, the scripted move is all that runs, and keys, mouse and pads have no effect.
  if (m_locked) {
    if (moveTime != 0) {
      // Never more than the time left, so the last step has a share of 1 and lands on the target.
      // With steps of 0.5 and 2 seconds left, the shares are 1/4, 1/3, 1/2 and 1 of what remains,
      // which is an even speed.
      const float step = std::min(seconds, moveTime);
      const float f = step / moveTime;
      eye += (targetEye - eye) * f;
      lookAt += (targetLookAt - lookAt) * f;
      moveTime -= step;
    }
    height = eye.z - lookAt.z;
    frame->LookAt(lookAt, lookAt + (eye - lookAt) * zoom, worldUp);
    return;
  }
  if (!QTK::Terminal::IsActive()) return;

  const bool editor = EditorActive();
  const bool keysAllowed = !IsKeyboardFocusTaken() && !editor;
  bool rotateRequest = IsKeyHeld(kVkShift);
  bool fast = IsKeyHeld(kVkControl);
  // A key code of 0 means that no key is assigned.
  auto held = [keysAllowed](QTK::i32 key) { return keysAllowed && key != 0 && IsKeyHeld(static_cast<u32>(key)); };
  const bool forwardKey = held(keyForward), backKey = held(keyBack);
  const bool leftKey = held(keyLeft), rightKey = held(keyRight);
  QTK::IXInput* pads = GetGamepads();
  if (IsKeyHeld(kVkMButton) || (pads && pads->IsButtonDown(0, kPadLeftThumb))) {
    SetRotateMode(true);
    rotateRequest = fast = true;
  }
  // In the editor Shift alone does not rotate; it takes Shift with Control, or the middle button,
  // which sets both flags.
  if (editor) rotateRequest = rotateRequest && fast;
  // Ends the mode from the actual key state, so a missed release cannot leave the cursor captured.
  if (mouseCaptured && !rotateRequest) SetRotateMode(false);
  float nx = 0, ny = 0;
  GetCursorNormalized(nx, ny);

  // The sticks of every connected pad that steers the view add up.
  QTK::Point leftStick(0, 0), rightStick(0, 0);
  bool viewChanged = false;
  if (pads) {
    for (u32 pad = 0; pad < pads->GetMaxControllers(); ++pad) {
      if (!pads->IsControllerConnected(pad) || !IsViewController(pad)) continue;
      leftStick += pads->GetLeftStick(pad);
      rightStick += pads->GetRightStick(pad);
    }
    const float yaw = rotateSpeed * CameraVar::PrecisionRotate.Get() * Curve(rightStick.x) * -0.0001f;
    // Tiny deflections count as none, so a resting stick does not report a changed view on each
    // update.
    if (std::fabs(yaw) > 0.0001f) {
      viewChanged = true;
      RotateYaw(yaw);
    }
  }

  if (IsKeyHeld(kVkSpace) && IsKeyHeld(kVkLButton) && editor) {
    const float dx = lookAt.x - eye.x, dy = lookAt.y - eye.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len != 0) {
      // Dividing by the length makes the drag independent of the look-at distance. Looking along
      // +y, a cursor step of 0.1 to the right moves eye and look-at 0.1 times dragSpeed along +x.
      const float k = dragSpeed / len;
      const float mx = nx - g_prevCursor[0], my = ny - g_prevCursor[1];
      const float px = k * (my * dx + mx * dy), py = k * (my * dy - mx * dx);
      eye.x += px;
      eye.y += py;
      lookAt.x += px;
      lookAt.y += py;
    }
  } else if (mouseCaptured) {
    // The cursor is put back first and then read, so hx - nx and hy - ny are the movement since
    // the last update.
    SetCursorPos(lastCursor[0], lastCursor[1]);
    float hx = 0, hy = 0;
    GetCursorNormalized(hx, hy);
    QTK::Terminal::HideCursor();
    float v = (hy - ny) * moveSpeedNormal;
    if (forwardKey) v += moveSpeedNormal * seconds * 3;
    if (backKey) v -= moveSpeedNormal * seconds * 3;
    if (invertY) v = -v;
    // Height is only queued here and eased further down, while the turn takes effect at once.
    pendingHeight += v;
    float h = (hx - nx) * rotateSpeed;
    if (leftKey) h += rotateSpeed * seconds * 3;
    if (rightKey) h -= rotateSpeed * seconds * 3;
    if (invertX) h = -h;
    RotateYaw(h);
  } else {
    if (yawRestore && eye.x != lookAt.x) {
      const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
      const float r = std::sqrt(dx * dx + dy * dy);
      // The angle away from the -y side, 0 when the eye is already there. The clamp below stops at
      // 0: an angle of 0.1 with a turn of 0.15 gives 0, so the camera does not swing past and
      // back.
      float a = std::atan2(dx, -dy);
      const float turn = rotateSpeed * seconds * 4;
      a = a > 0 ? std::max(0.0f, a - turn) : std::min(0.0f, a + turn);
      eye.x = lookAt.x + r * std::sin(a);
      eye.y = lookAt.y - r * std::cos(a);
    }
    const float speed = fast && rotateRequest && editor ? moveSpeedFast * 2 : fast ? moveSpeedFast : moveSpeedNormal;
    const float low = std::max(minHeight, 0.01f);
    // Movement gets faster with height: with low at 10, a height of 10 gives the plain speed and a
    // height of 70 three times that. The floor of 0.01 keeps the divisor above zero.
    const float k = (low * 2 + height) * seconds / (low * 3) * speed;
    const float rInv = InvGroundLength(frame->right.x, frame->right.y);
    // Forward on the ground comes from the view's up vector, which still has a ground part when
    // the camera looks straight down.
    const float aInv = InvGroundLength(frame->up.x, frame->up.y);
    const float rx = frame->right.x * rInv, ry = frame->right.y * rInv;
    const float ax = frame->up.x * aInv, ay = frame->up.y * aInv;
    float mx = 0, my = 0;
    if (nx < -0.99f || leftKey) {
      mx = -rx * k;
      my = -ry * k;
    } else if (nx > 0.99f || rightKey) {
      mx = rx * k;
      my = ry * k;
    }
    if (ny < -0.99f || forwardKey) {
      mx += ax * k;
      my += ay * k;
    } else if (ny > 0.99f || backKey) {
      mx -= ax * k;
      my -= ay * k;
    }
    const float scale = k / 32768.0f * CameraVar::PrecisionMove.Get() * 0.01f;
    const float gx = (ax * static_cast<float>(leftStick.y) + rx * static_cast<float>(leftStick.x)) * scale;
    const float gy = (ay * static_cast<float>(leftStick.y) + ry * static_cast<float>(leftStick.x)) * scale;
    // The left stick adds to the keys and edges, but a deflection this small is dropped and does
    // not report a change.
    if (gx * gx + gy * gy > 1e-8f) {
      mx += gx;
      my += gy;
      viewChanged = true;
    }
    eye.x += mx;
    eye.y += my;
    lookAt.x += mx;
    lookAt.y += my;
  }

  g_prevCursor[0] = nx;
  g_prevCursor[1] = ny;
  const bool zooming = CameraVar::ZoomingMode.Get() != 0;
  const float w = static_cast<float>(g_wheel);
  // A wheel total of 120 multiplies the zoom by 1.036, or queues a climb of 3.6 render units.
  if (zooming)
    zoom *= 1 + w * 0.0003f;
  else
    pendingHeight += w * 0.03f;
  if (pads) {
    const float h =
        static_cast<float>(upDownSpeed) * Curve(rightStick.y) * CameraVar::PrecisionHeight.Get() * 0.01f;
    if (std::fabs(h) > 0.0001f) {
      viewChanged = true;
      if (zooming)
        zoom *= 1 + h * 0.001f;
      else
        pendingHeight += h;
    }
  }
  if (zooming) zoom = std::min(std::max(zoom, minZoom), maxZoom);

  // Taken whole by this update. What the handlers add later waits for the next one.
  g_wheel = 0;
  // Limits the queue and not just the result: at height 40 with limits 20 and 60, a queued 30
  // becomes 20, so no surplus is left to work off when the wheel turns back.
  pendingHeight = std::min(std::max(pendingHeight, minHeight - height), maxHeight - height);
  // The share of the remaining way done in this update, at most all of it, so a long frame cannot
  // overshoot. Fast movement and rotating skip the easing.
  const float ease = std::min(heightInertia * seconds, 1.0f);
  const float step = fast || rotateRequest ? pendingHeight : pendingHeight * ease;
  pendingHeight -= step;
  height += step;
  eye.z += step;
  lookAt.z += step;

  KeepInside(eye, lookAt, GetMapBorder());

  const float ground = GroundUnder(eye, false);
  // Follows the ground smoothly but within bounds: at height 30, an eye only 5 above a sudden rise
  // is lifted to 20, and with an ease of 0.5 to 25. The floor of 0.5 keeps it above the surface.
  float current = std::min(std::max(eye.z - ground, std::max(height - 10, 0.5f)), height + 20);
  current += (height - current) * ease;
  eye.z = ground + current;
  // Restores the exact gap of height, which the easing over terrain has disturbed.
  lookAt.z = eye.z - height;

  // With both at the same x and y the view would have no direction on the ground, so the look-at
  // is moved a little.
  if (lookAt.x == eye.x && lookAt.y == eye.y) lookAt.y += 0.003f;
  // Zoom shapes only the point given to the view. The eye itself stays unzoomed, or the factor
  // would apply again on each update.
  Vector3F out = lookAt + (eye - lookAt) * zoom;
  const float dz = std::max(std::min(out.z - lookAt.z, maxHeight), minHeight);
  out.z = lookAt.z + dz;
  frame->LookAt(lookAt, out, worldUp);
  // Told once and last, so the script finds the view already in its new place.
  if (viewChanged) NotifyViewChanged();
}

// --- Input ---------------------------------------------------------------------------

QTK::i32 RtsCam::OnKeyboard(const QTK::Terminal::KeyboardEvent& event) {
  // The same lock as in OnMouse, so the two handlers cannot both be adding to the wheel total.
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  if (IsKeyboardFocusTaken() || EditorActive()) return QTK::Terminal::kContinue;
  switch (event.virtualKey) {
    case kVkShift:
      if (event.kind == QTK::Terminal::kKeyDown) {
        SetRotateMode(true);
        return QTK::Terminal::kConsumed;
      }
      if (event.kind == QTK::Terminal::kKeyUp) {
        SetRotateMode(false);
        return QTK::Terminal::kConsumed;
      }
      return QTK::Terminal::kContinue;
    case kVkPageUp:
      g_wheel += upDownSpeed;
      return QTK::Terminal::kConsumed;
    case kVkPageDown:
      g_wheel -= upDownSpeed;
      return QTK::Terminal::kConsumed;
    default:
      return QTK::Terminal::kContinue;
  }
}

QTK::i32 RtsCam::OnMouse(const QTK::Terminal::MouseEvent& event) {
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  if (IsKeyboardFocusTaken() || event.kind != QTK::Terminal::kMouseWheel) return QTK::Terminal::kContinue;
  QTK::i32 contribution = event.delta;
  // The editor makes each step larger by upDownSpeed in the direction of the turn.
  if (EditorActive()) contribution += event.delta > 0 ? upDownSpeed : -upDownSpeed;
  // With the option at 0 the sign is turned: a delta of 120 in the game becomes -120, which lowers
  // the camera by 3.6 render units or brings the zoom closer.
  if (ZMB::LuaEval<int>(0, "return options.invwheel") == 0) contribution = -contribution;
  g_wheel += contribution;
  return QTK::Terminal::kConsumed;
}

}  // namespace VNX
