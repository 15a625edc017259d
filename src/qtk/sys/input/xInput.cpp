#include "qtk/sys/input/xInput.h"

#include <limits.h>
#include <time.h>

#include <algorithm>

#include "qtk/sys/crUtil.h"

namespace QTK {

namespace {

// The process-wide gamepad lock: guards the live, accumulated, frame and taken
// data of every gamepad object.
CriticalSection g_gamepadLock;

// The polling thread calls into SDL and the system's device layer, which need
// far more than the 4 KB a Windows thread of this kind was given.
constexpr size_t kThreadStack = 128 * 1024;

XInputState FromPlatform(const Platform::GamepadState& s) {
  XInputState state;
  state.packetNumber = s.packetNumber;
  state.buttons = s.buttons;
  state.leftTrigger = s.leftTrigger;
  state.rightTrigger = s.rightTrigger;
  state.thumbLX = s.thumbLX;
  state.thumbLY = s.thumbLY;
  state.thumbRX = s.thumbRX;
  state.thumbRY = s.thumbRY;
  return state;
}

i16 DeadZone(i16 value, u16 zone) { return (value > -zone && value < zone) ? 0 : value; }

i64 Length2(i16 x, i16 y) { return i64(x) * x + i64(y) * y; }

XInputStick Stick(i16 x, i16 y) {
  XInputStick stick;
  stick.x = x;
  stick.y = y;
  return stick;
}

void SleepMs(u32 ms) {
  timespec delay{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace

void ApplyDeadZones(XInputState& state, u8 triggerThreshold, u16 leftDeadZone, u16 rightDeadZone) {
  if (state.leftTrigger < triggerThreshold) state.leftTrigger = 0;
  if (state.rightTrigger < triggerThreshold) state.rightTrigger = 0;
  state.thumbLX = DeadZone(state.thumbLX, leftDeadZone);
  state.thumbLY = DeadZone(state.thumbLY, leftDeadZone);
  state.thumbRX = DeadZone(state.thumbRX, rightDeadZone);
  state.thumbRY = DeadZone(state.thumbRY, rightDeadZone);
}

void AccumulateState(XInputState& accumulated, const XInputState& live) {
  accumulated.packetNumber = live.packetNumber;
  accumulated.buttons |= live.buttons;
  accumulated.leftTrigger = std::max(accumulated.leftTrigger, live.leftTrigger);
  accumulated.rightTrigger = std::max(accumulated.rightTrigger, live.rightTrigger);
  if (Length2(live.thumbLX, live.thumbLY) > Length2(accumulated.thumbLX, accumulated.thumbLY)) {
    accumulated.thumbLX = live.thumbLX;
    accumulated.thumbLY = live.thumbLY;
  }
  if (Length2(live.thumbRX, live.thumbRY) > Length2(accumulated.thumbRX, accumulated.thumbRY)) {
    accumulated.thumbRX = live.thumbRX;
    accumulated.thumbRY = live.thumbRY;
  }
}

CXInput::~CXInput() {
  // Stopping the thread here, too, keeps it from polling a destroyed object
  // when the owner never called Done.
  Done();
}

void CXInput::Init() {
  if (m_enabled.load() || m_threadRunning) return;
  if (!m_library.Open()) return;
  m_enabled.store(true);

  m_stopRequest.store(false);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<size_t>(kThreadStack, PTHREAD_STACK_MIN));
  m_threadRunning = pthread_create(&m_thread, &attr, &CXInput::ThreadMain, this) == 0;
  pthread_attr_destroy(&attr);
  if (!m_threadRunning) {
    // Without its polling thread the object cannot answer: stay disabled.
    m_enabled.store(false);
    m_library.Close();
  }
}

void CXInput::Done() {
  if (m_threadRunning) {
    m_stopRequest.store(true);
    pthread_join(m_thread, nullptr);
    m_threadRunning = false;
    m_stopRequest.store(false);
  }
  m_library.Close();
  m_enabled.store(false);
}

void* CXInput::ThreadMain(void* self) {
  auto* input = static_cast<CXInput*>(self);
  while (!input->m_stopRequest.load()) {
    input->PollControllers();
    SleepMs(input->m_pollPeriodMs);
  }
  return nullptr;
}

void CXInput::PollControllers() {
  const u32 count = GetMaxControllers();
  for (u32 controller = 0; controller < count; ++controller) PollController(controller);
}

void CXInput::PollController(u32 controller) {
  Platform::GamepadState reading;
  if (!m_library.GetState(controller, reading)) return;
  XInputState live = FromPlatform(reading);
  // The accumulated record is written by this thread only.
  if (live.packetNumber == m_accumulated[controller].packetNumber) return;

  CriticalSection::Scoped lock(g_gamepadLock);
  if (m_taken[controller]) {
    m_accumulated[controller] = XInputState();
    m_taken[controller] = 0;
  }
  ApplyDeadZones(live, m_triggerThreshold, m_leftDeadZone, m_rightDeadZone);
  m_live[controller] = live;
  AccumulateState(m_accumulated[controller], live);
}

u32 CXInput::GetMaxControllers() { return m_enabled.load() ? kControllers : 0; }

bool CXInput::IsControllerConnected(u32 controller) {
  if (!IsValid(controller)) return false;
  Platform::GamepadState reading;
  return m_library.GetState(controller, reading);
}

void CXInput::SetRumble(u32 controller, u16 leftMotor, u16 rightMotor) {
  if (!IsValid(controller) || m_noVibration.load()) return;
  m_library.SetVibration(controller, leftMotor, rightMotor);
}

void CXInput::UpdateState(u32 controller) {
  if (!IsValid(controller)) return;
  CriticalSection::Scoped lock(g_gamepadLock);
  m_frame[controller] = m_taken[controller] ? m_live[controller] : m_accumulated[controller];
  m_taken[controller] = 1;
}

// The polling thread rewrites the live record at any time; queries copy it under
// the lock so that they never see half of a reading.
XInputState CXInput::LiveCopy(u32 controller) {
  CriticalSection::Scoped lock(g_gamepadLock);
  return m_live[controller];
}

bool CXInput::IsLiveButtonDown(u32 controller, u16 mask) {
  return IsValid(controller) && (LiveCopy(controller).buttons & mask) != 0;
}

bool CXInput::IsButtonDown(u32 controller, u16 mask) {
  return IsValid(controller) && (m_frame[controller].buttons & mask) != 0;
}

u8 CXInput::GetLiveLeftTrigger(u32 controller) {
  return IsValid(controller) ? LiveCopy(controller).leftTrigger : 0;
}

u8 CXInput::GetLeftTrigger(u32 controller) {
  return IsValid(controller) ? m_frame[controller].leftTrigger : 0;
}

u8 CXInput::GetLiveRightTrigger(u32 controller) {
  return IsValid(controller) ? LiveCopy(controller).rightTrigger : 0;
}

u8 CXInput::GetRightTrigger(u32 controller) {
  return IsValid(controller) ? m_frame[controller].rightTrigger : 0;
}

XInputStick CXInput::GetLiveLeftStick(u32 controller) {
  if (!IsValid(controller)) return XInputStick();
  const XInputState s = LiveCopy(controller);
  return Stick(s.thumbLX, s.thumbLY);
}

XInputStick CXInput::GetLeftStick(u32 controller) {
  if (!IsValid(controller)) return XInputStick();
  return Stick(m_frame[controller].thumbLX, m_frame[controller].thumbLY);
}

XInputStick CXInput::GetLiveRightStick(u32 controller) {
  if (!IsValid(controller)) return XInputStick();
  const XInputState s = LiveCopy(controller);
  return Stick(s.thumbRX, s.thumbRY);
}

XInputStick CXInput::GetRightStick(u32 controller) {
  if (!IsValid(controller)) return XInputStick();
  return Stick(m_frame[controller].thumbRX, m_frame[controller].thumbRY);
}

const XInputState* CXInput::GetState(u32 controller) {
  return IsValid(controller) ? &m_frame[controller] : nullptr;
}

// The polling thread rewrites the live record at any time, so the caller gets a
// copy taken under the lock, kept per calling thread and controller: it stays
// whole until that thread asks for the same controller again.
const XInputState* CXInput::GetLiveState(u32 controller) {
  if (!IsValid(controller)) return nullptr;
  thread_local XInputState t_liveCopies[kControllers];
  t_liveCopies[controller] = LiveCopy(controller);
  return &t_liveCopies[controller];
}

RCPtr<CXInput> CreateXInput() { return RCPtr<CXInput>(new CXInput()); }

}  // namespace QTK
