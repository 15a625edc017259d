// Gamepads: up to four controllers polled by a thread of their own every 16 ms,
// filtered through dead zones. For each controller the object keeps the latest
// reading (live state) and a per-frame summary (frame state) that does not lose a
// button press, a trigger peak or a stick's largest deflection between two
// frames. The controllers come from the platform's game-controller layer, read
// in the layout of the XInput state record.
#pragma once
#include <pthread.h>

#include <atomic>

#include "platform/gamepad/Gamepads.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

// XInput's button bits, for the masks of IsButtonDown and IsLiveButtonDown.
enum XInputButton : u16 {
  kXInputDpadUp = Platform::kPadDpadUp,
  kXInputDpadDown = Platform::kPadDpadDown,
  kXInputDpadLeft = Platform::kPadDpadLeft,
  kXInputDpadRight = Platform::kPadDpadRight,
  kXInputStart = Platform::kPadStart,
  kXInputBack = Platform::kPadBack,
  kXInputLeftThumb = Platform::kPadLeftThumb,
  kXInputRightThumb = Platform::kPadRightThumb,
  kXInputLeftShoulder = Platform::kPadLeftShoulder,
  kXInputRightShoulder = Platform::kPadRightShoulder,
  kXInputA = Platform::kPadA,
  kXInputB = Platform::kPadB,
  kXInputX = Platform::kPadX,
  kXInputY = Platform::kPadY,
};

// The XInput state record: packet number, buttons, triggers 0-255, sticks as
// signed 16-bit values with y up. 16 bytes.
struct XInputState {
  u32 packetNumber = 0;
  u16 buttons = 0;
  u8 leftTrigger = 0;
  u8 rightTrigger = 0;
  i16 thumbLX = 0;
  i16 thumbLY = 0;
  i16 thumbRX = 0;
  i16 thumbRY = 0;

  bool operator==(const XInputState&) const = default;
};
static_assert(sizeof(XInputState) == 16, "the XInput state record is 16 bytes");

// A stick position (x, y) with no height, as the stick queries answer it.
using XInputStick = Point;

// Dead-zone filtering of one reading: a trigger below the threshold becomes 0,
// a stick axis strictly inside (-deadZone, deadZone) becomes 0.
void ApplyDeadZones(XInputState& state, u8 triggerThreshold, u16 leftDeadZone, u16 rightDeadZone);
// Folds a live reading into the summary since the last frame: its packet
// number, the union of the buttons, the trigger peaks and, per stick, the
// deflection with the larger squared length.
void AccumulateState(XInputState& accumulated, const XInputState& live);

class IXInput : public virtual IRefCounted {
 public:
  virtual void Init() = 0;
  virtual void Done() = 0;
  // 4 when enabled, else 0.
  virtual u32 GetMaxControllers() = 0;
  virtual bool IsControllerConnected(u32 controller) = 0;
  virtual void SetRumble(u32 controller, u16 leftMotor, u16 rightMotor) = 0;
  // Hands the summary since the last call (or, without a new reading, the live
  // state) to the frame state. Called once per frame per controller.
  virtual void UpdateState(u32 controller) = 0;
  virtual bool IsLiveButtonDown(u32 controller, u16 mask) = 0;
  virtual bool IsButtonDown(u32 controller, u16 mask) = 0;
  virtual u8 GetLiveLeftTrigger(u32 controller) = 0;
  virtual u8 GetLeftTrigger(u32 controller) = 0;
  virtual u8 GetLiveRightTrigger(u32 controller) = 0;
  virtual u8 GetRightTrigger(u32 controller) = 0;
  virtual XInputStick GetLiveLeftStick(u32 controller) = 0;
  virtual XInputStick GetLeftStick(u32 controller) = 0;
  virtual XInputStick GetLiveRightStick(u32 controller) = 0;
  virtual XInputStick GetRightStick(u32 controller) = 0;
  // The frame / live record, or null while disabled or for a controller of 4 or more.
  // The live record is a copy of the last reading, valid until the calling
  // thread asks for the same controller's live record again.
  virtual const XInputState* GetState(u32 controller) = 0;
  virtual const XInputState* GetLiveState(u32 controller) = 0;
};

class CXInput : public IXInput, public virtual CRefCounted {
 public:
  static constexpr u32 kControllers = 4;
  static constexpr u8 kTriggerThreshold = 30;
  static constexpr u16 kLeftStickDeadZone = 7849;
  static constexpr u16 kRightStickDeadZone = 8689;
  static constexpr u32 kPollPeriodMs = 16;

  CXInput() = default;
  ~CXInput() override;
  CXInput(const CXInput&) = delete;
  CXInput& operator=(const CXInput&) = delete;

  void Init() override;
  void Done() override;
  u32 GetMaxControllers() override;
  bool IsControllerConnected(u32 controller) override;
  void SetRumble(u32 controller, u16 leftMotor, u16 rightMotor) override;
  void UpdateState(u32 controller) override;
  bool IsLiveButtonDown(u32 controller, u16 mask) override;
  bool IsButtonDown(u32 controller, u16 mask) override;
  u8 GetLiveLeftTrigger(u32 controller) override;
  u8 GetLeftTrigger(u32 controller) override;
  u8 GetLiveRightTrigger(u32 controller) override;
  u8 GetRightTrigger(u32 controller) override;
  XInputStick GetLiveLeftStick(u32 controller) override;
  XInputStick GetLeftStick(u32 controller) override;
  XInputStick GetLiveRightStick(u32 controller) override;
  XInputStick GetRightStick(u32 controller) override;
  const XInputState* GetState(u32 controller) override;
  const XInputState* GetLiveState(u32 controller) override;

  // The "NoVibration" setting of the game: while set, SetRumble does nothing.
  void SetNoVibration(bool noVibration) { m_noVibration.store(noVibration); }

  // One polling pass over every controller; the polling thread runs it every
  // period.
  void PollControllers();

 private:
  bool IsValid(u32 controller) const { return m_enabled.load() && controller < kControllers; }
  XInputState LiveCopy(u32 controller);
  void PollController(u32 controller);
  static void* ThreadMain(void* self);

  XInputState m_live[kControllers];
  XInputState m_frame[kControllers];
  u8 m_triggerThreshold = kTriggerThreshold;
  u16 m_leftDeadZone = kLeftStickDeadZone;
  u16 m_rightDeadZone = kRightStickDeadZone;
  u8 m_taken[kControllers] = {};
  XInputState m_accumulated[kControllers];
  pthread_t m_thread{};
  bool m_threadRunning = false;
  std::atomic<bool> m_stopRequest{false};
  u32 m_pollPeriodMs = kPollPeriodMs;
  std::atomic<bool> m_enabled{false};
  std::atomic<bool> m_noVibration{false};
  Platform::Gamepads m_library;
};

// A new, not yet initialised gamepad object.
RCPtr<CXInput> CreateXInput();

}  // namespace QTK
