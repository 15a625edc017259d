// The cameras. A camera is a frame controller: while it is the game context's
// current controller it drives the context's camera record (a VNX::Frame) and the
// frame loop updates it once per frame. The strategy camera (RtsCam) and the
// editor camera (MaxCam) are also input targets of the main window. Cameras are
// persistent: the save game's camera file holds the current one, created again by
// class id through the persistence factory.
#pragma once
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxTimedValue.h"
#include "vnx/math/vnxFrame.h"
#include "zmb/app/game/appLinks.h"
#include "zmb/lua/vars/luaVars.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

using QTK::u32;

// The base of every camera. The view it drives is the controller's viewRecord:
// set by ZMB::SetCurrentCamera right before Activate and cleared right after
// Deactivate; null while the controller is not current.
class FrameController : public ZMB::ICameraController {
 public:
  static constexpr u32 kClassId = QTK::FourCC("fctl");

  // The locked flag; reading also detaches the view.
  void Persist(QTK::IPersistStream* stream) override;
  u32 GetClassId() override { return kClassId; }
  ~FrameController() override = default;
  // Called once per frame on the current controller with the frame time.
  virtual void Update(float seconds) = 0;
  bool IsLocked() override { return m_locked; }
  void Lock() override { m_locked = true; }
  void Unlock() override { m_locked = false; }
  bool TracksTerrainCursor() override { return false; }

  // The view as a frame; null while the controller is not current.
  Frame* GetView() const { return reinterpret_cast<Frame*>(viewRecord); }
  // Hands the controller a frame or none: Deactivate when it had one and gets
  // none, then the frame is stored, then Activate when it is not none.
  void SetFrame(Frame* frame);

 protected:
  bool m_locked = false;
};

static_assert(ZMB::kViewRecordFloats == kFrameFloats);

// Free flight with the mouse.
class FlyingCam : public FrameController {
 public:
  static constexpr u32 kClassId = QTK::FourCC("cfly");

  FlyingCam() = default;
  // The persistence factory's creator; null when the allocation fails.
  static QTK::IPersistent* CreateInstance();

  // The base, then moveSpeed and scrollSpeed.
  void Persist(QTK::IPersistStream* stream) override;
  u32 GetClassId() override { return kClassId; }
  // Derives yaw and pitch from the view, centres and hides the cursor.
  void Activate() override;
  // Shows the cursor again.
  void Deactivate() override;
  // Mouse turns, keys move (A/D or arrows sideways, W/S or arrows along the
  // view, Space/Q up and down); Ctrl moves fast, Shift only turns.
  void Update(float seconds) override;
  // Looks from the eye at the target (integer world points); nothing without a view.
  void SetCamera(const QTK::Point& eye, const QTK::Point& target);
  // A negative value becomes 1.
  void SetFastSpeed(float speed);
  // A value of 0 or less becomes 1.
  void SetSpeed(float speed);

  float pitch = 0;          // radians, kept in [-pi/2, pi/2]
  float yaw = 0;            // radians, kept in [-pi, pi]
  float moveSpeed = 150.0f;  // render units per second with the fast modifier
  float scrollSpeed = 80.0f;  // render units per second

 private:
  void TakeAnglesFromView();
};

// Made by the persistence factory: the camera is not an input target until its
// state has been read.
struct FactoryMade {};

// The editor camera steered with the mouse wheel and the middle button.
class MaxCam : public FrameController, public QTK::Terminal::Target {
 public:
  static constexpr u32 kClassId = QTK::FourCC("cmax");

  // Registers the camera as an input target.
  MaxCam();
  explicit MaxCam(FactoryMade) {}
  // Leaves the input targets first.
  ~MaxCam() override;
  static QTK::IPersistent* CreateInstance();

  // The base only; reading makes the camera an input target again.
  void Persist(QTK::IPersistStream* stream) override;
  u32 GetClassId() override { return kClassId; }
  // Takes the cursor position as the previous one.
  void Activate() override;
  void Deactivate() override {}
  // The wheel moves along the view; a middle drag pans, with Alt it orbits the
  // centre.
  void Update(float seconds) override;
  bool TracksTerrainCursor() override { return true; }
  // Releasing Z (without Ctrl) frames the centre; Alt is tracked.
  QTK::i32 OnKeyboard(const QTK::Terminal::KeyboardEvent& event) override;
  // The wheel and the middle button.
  QTK::i32 OnMouse(const QTK::Terminal::MouseEvent& event) override;

  // Looks from the eye at the target (integer world points); nothing without a view.
  void SetCamera(const QTK::Point& eye, const QTK::Point& target);
  // The selection's centroid, else CameraMAXCenterDist ahead of the camera.
  QTK::Vector3F GetCentre() const;
  // The centroid of the editor's selection (render units) over the objects that
  // still resolve; false when none does.
  static bool GetSelectionCentre(QTK::Vector3F& centre);
  // The process-wide wheel sum since the last update.
  static QTK::i32 GetWheelAccumulator();
  static void ClearInputState();

  // The cursor relative to the window centre, -1 ... 1 by half the window size.
  float cursorX = 0;
  float cursorY = 0;
};

// The strategy camera of play and of the level editor.
class RtsCam : public FrameController, public QTK::Terminal::Target {
 public:
  static constexpr u32 kClassId = QTK::FourCC("crts");
  // The zoom limits a save game older than kZoomLimitsVersion gives.
  static constexpr float kDefaultMinZoom = 0.7f;
  static constexpr float kDefaultMaxZoom = 1.5f;
  static constexpr QTK::i32 kZoomLimitsVersion = 4;

  // The defaults, the key codes from the key bindings, and an input target.
  RtsCam();
  // The defaults only.
  explicit RtsCam(FactoryMade) {}
  ~RtsCam() override;
  static QTK::IPersistent* CreateInstance();

  // The state in its persisted order; the zoom limits only in saves of version 4
  // on (ZMB::g_LoadedSaveVersion). Reading reloads the key codes and makes the
  // camera an input target again.
  void Persist(QTK::IPersistStream* stream) override;
  u32 GetClassId() override { return kClassId; }
  // Takes the eye from the view, the look-at LookatDist ahead on the ground.
  void Activate() override;
  void Deactivate() override {}
  // Locked: carries on a scripted move. Unlocked: keys, window edges, rotate
  // mode, wheel, height easing, map border and terrain following.
  void Update(float seconds) override;
  bool TracksTerrainCursor() override { return true; }
  // Shift (rotate mode) and Page Up/Down, unless the editor is active.
  QTK::i32 OnKeyboard(const QTK::Terminal::KeyboardEvent& event) override;
  // The wheel.
  QTK::i32 OnMouse(const QTK::Terminal::MouseEvent& event) override;

  // Moves to eye and look-at (integer world points; in thousandths of world units
  // for the precise form) over the time in seconds, the look-at kept inside the
  // map border. A move runs while the camera is locked.
  void SetCamera(const QTK::Point& eye, const QTK::Point& lookAt, float seconds);
  void SetCameraPrecise(const QTK::Point& eye, const QTK::Point& lookAt, float seconds);
  // Render units; time 0 places the camera at once.
  void SetTarget(const QTK::Vector3F& eye, const QTK::Vector3F& lookAt, float seconds);
  bool IsMoving() const { return moveTime > 0; }
  void SetYawRestore(bool on);
  // Scales the eye's offset from the look-at to horizontal length d, its height
  // with it. An eye straight above the look-at goes straight south at distance d,
  // keeping its height.
  void SetLookatDist(float d);
  // On the line from the eye to the look-at, the rotation radius from the eye
  // horizontally; the eye itself when the two share x and y.
  QTK::Vector3F GetRotateCenter() const;
  void GetPosLookAt(QTK::Point& eyePoint, QTK::Point& lookAtPoint) const;
  void RotateYaw(float radians);
  void SetRotateMode(bool on);
  float GetMapBorder() const;
  // World points to render units, the look-at clamped inside the map border and
  // the eye shifted with it.
  void ClampToMap(const QTK::Point& eye, const QTK::Point& lookAt, bool precise, QTK::Vector3F& eyeOut,
                  QTK::Vector3F& lookAtOut) const;

  void SetMoveSpeed(float normal, float fast) {
    moveSpeedNormal = normal;
    moveSpeedFast = fast;
  }
  void SetRotateSpeed(float speed) { rotateSpeed = speed; }
  void SetHeightInertia(float inertia) { heightInertia = inertia; }
  void SetHeightInterval(float low, float high) {
    minHeight = low;
    maxHeight = high;
  }
  void GetHeightInterval(float& low, float& high) const {
    low = minHeight;
    high = maxHeight;
  }
  void SetRotationRadius(float low, float high) {
    lowRotationRadius = low;
    highRotationRadius = high;
  }
  void GetRotationRadius(float& low, float& high) const {
    low = lowRotationRadius;
    high = highRotationRadius;
  }
  void SetZoomLimits(float low, float high) {
    minZoom = low;
    maxZoom = high;
  }
  void GetZoomLimits(float& low, float& high) const {
    low = minZoom;
    high = maxZoom;
  }
  void SetInvert(bool x, bool y) {
    invertX = x;
    invertY = y;
  }
  void SetUpDownSpeed(QTK::i32 speed) { upDownSpeed = speed; }
  float GetLookatDist() const { return lookAtDist; }

  // Asks XInput.IsViewController(pad) in protected mode whether the pad steers
  // the view (an error is printed and answers false; no such function: false).
  static bool IsViewController(QTK::u32 pad);
  // Calls XInput.ViewChanged() in protected mode, when it exists.
  static void NotifyViewChanged();

  // The wheel and Page Up/Down add to one process-wide accumulator, which the
  // next unlocked Update consumes.
  static QTK::i32 GetWheelAccumulator();
  static void ClearWheelAccumulator();

  // The four movement keys from userconfig.GameKeyBinds (CameraForward,
  // CameraBack, CameraLeft, CameraRight): an empty or missing binding gives the
  // arrow key, a text that is no key name gives 0.
  void ReloadKeys();

  // Metres and seconds. The eye and the look-at are unplaced (x NaN) until the
  // camera first takes them from its view.
  QTK::Vector3F eye{std::numeric_limits<float>::quiet_NaN(), 0, 0};
  QTK::Vector3F lookAt{std::numeric_limits<float>::quiet_NaN(), 0, 0};
  float lookAtDist = 40.0f;  // horizontal distance between eye and look-at
  float height = 0;          // eye z minus look-at z
  float maxHeight = 75.0f;
  float minHeight = 20.0f;
  float heightInertia = 4.0f;  // per second
  float pendingHeight = 0;     // requested and not yet applied
  float moveSpeedNormal = 40.0f;
  float moveSpeedFast = 160.0f;
  float dragSpeed = 25.0f;
  float rotateSpeed = 3.0f;
  float lowRotationRadius = 10.0f;
  float highRotationRadius = 20.0f;
  float zoom = 1.0f;
  bool yawRestore = true;  // keep facing north
  bool invertX = false;
  bool invertY = false;
  bool mouseCaptured = false;
  float minZoom = kDefaultMinZoom;
  float maxZoom = kDefaultMaxZoom;
  QTK::i32 keyForward = kVkUp;
  QTK::i32 keyBack = kVkDown;
  QTK::i32 keyLeft = kVkLeft;
  QTK::i32 keyRight = kVkRight;
  QTK::i32 lastCursor[2] = {-1, -1};     // last cursor position while captured
  QTK::i32 restoreCursor[2] = {-1, -1};  // where the capture puts the cursor back
  QTK::i32 upDownSpeed = 25;
  QTK::Vector3F targetEye{0, 0, 0};     // the transition's end
  QTK::Vector3F targetLookAt{0, 0, 0};
  float moveTime = 0;  // seconds left of the transition; above 0 while moving

  static constexpr QTK::i32 kVkLeft = 0x25;
  static constexpr QTK::i32 kVkUp = 0x26;
  static constexpr QTK::i32 kVkRight = 0x27;
  static constexpr QTK::i32 kVkDown = 0x28;
};

// The scripted follow camera: six timed values. The roll, the look-at and the eye
// run on the game time, their offsets on the session's advanced time.
class ThirdPersonCam : public FrameController {
 public:
  static constexpr u32 kClassId = QTK::FourCC("c3rd");

  // Every field zero (the scripts' construction).
  ThirdPersonCam() = default;
  // The points start at (0, 0, no height); Persist fills the rest.
  explicit ThirdPersonCam(FactoryMade);
  static QTK::IPersistent* CreateInstance();

  // The base, the two timed floats (from, to as floats; start, end as integers),
  // then the four timed points as eight integers each.
  void Persist(QTK::IPersistStream* stream) override;
  u32 GetClassId() override { return kClassId; }
  void Activate() override {}
  void Deactivate() override {}
  // Writes the view from the timed values at their clocks' current times: eye and
  // look-at plus their offsets, the roll turning the up hint (the roll offset is
  // kept but not applied). The frame time and the lock are not used.
  void Update(float seconds) override;

  // The values now, and setting them over a duration in milliseconds.
  QTK::Point GetLookAt() const;
  QTK::Point GetEye() const;
  QTK::Point GetLookAtOffset() const;
  QTK::Point GetEyeOffset() const;
  float GetRoll() const;  // degrees
  float GetRollOffset() const;
  void SetLookAt(const QTK::Point& p, QTK::i32 ms);
  void SetEye(const QTK::Point& p, QTK::i32 ms);
  void SetLookAtOffset(const QTK::Point& p, QTK::i32 ms);
  void SetEyeOffset(const QTK::Point& p, QTK::i32 ms);
  void SetRoll(float degrees, QTK::i32 ms);
  void SetRollOffset(float degrees, QTK::i32 ms);
  // Degrees: the direction from the eye to the look-at (offsets left out), and the
  // eye's elevation above the look-at (positive when the eye is higher).
  float GetYaw() const;
  float GetPitch() const;

  // The clocks: the game session's game time and advanced time (0 without a
  // session).
  static QTK::i32 GameNow();
  static QTK::i32 AdvancedNow();

  TimedFloat roll;          // degrees, game time
  TimedFloat rollOffset;    // degrees, advanced time
  TimedPoint lookAt;        // world units, game time
  TimedPoint eye;           // game time
  TimedPoint lookAtOffset;  // advanced time
  TimedPoint eyeOffset;     // advanced time
};

// The strategy camera's engine variables (scripts read and set them).
namespace CameraVar {
extern ZMB::LuaFloat PrecisionMove;    // "const.CameraRTSPrecisionMove"
extern ZMB::LuaFloat PrecisionRotate;  // "const.CameraRTSPrecisionRotate"
extern ZMB::LuaFloat PrecisionHeight;  // "const.CameraRTSPrecisionHeight"
extern ZMB::LuaInt ZoomingMode;        // "const.CameraRTSZoomingMode": the wheel zooms
extern ZMB::LuaInt EditorBorder;       // "const.EditorCameraBorder"
extern ZMB::LuaInt GameBorder;         // "const.GameCameraBorder"
extern ZMB::LuaFloat MaxCenterDist;    // "CameraMAXCenterDist": orbit centre and framing distance
}  // namespace CameraVar

// The realm's terrain the strategy camera keeps inside and follows (null: no
// map border, ground 0). The shell installs the source at start-up.
using TerrainSource = ZMB::Terrain* (*)();
void SetTerrainSource(TerrainSource source);
ZMB::Terrain* GetCameraTerrain();

// Enters the four camera creators in the persistence factory under their class
// ids. Part of the renderer's start-up registrations; calling it again changes
// nothing.
void RegisterCameraClasses();

}  // namespace VNX
