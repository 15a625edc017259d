/*
 * Checks gamepad input, first the filter and mapping functions on plain values, then the whole
 * object against virtual SDL controllers. A test changes buttons and axes on a virtual pad, the
 * input object's polling thread picks them up, and the test waits until the live state shows them.
 * UpdateState then hands over a summary of the readings since the previous update, which the
 * getters without "Live" return. The fixture brings SDL up before the test body and shuts it down
 * afterwards, so pads and input objects are locals of the body and are gone by then.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/gamepad/Gamepads.h"
#include "qtk/sys/input/xInput.h"

using namespace QTK;

namespace {

// Waits until the condition holds; the polling thread reads every 16 ms, so five
// seconds is far more than any reading needs, even on a loaded machine.
bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the deadline catches a condition that came true during the final sleep.
  return condition();
}

// A virtual game controller attached to SDL; the rumble callback records the
// motor speeds it was given.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual pad";
    // SDL passes this pointer back as the first argument of OnRumble, so the object must stay at
    // its address while it is attached.
    desc.userdata = this;
    desc.Rumble = &VirtualPad::OnRumble;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    // The ASSERT macros return from the function and can't be used in a constructor, so a failure
    // is only recorded here.
    EXPECT_GE(device, 0) << SDL_GetError();
    // Device indices shift when controllers come and go, while the instance id stays the same, so
    // the id is what the destructor goes by.
    m_id = SDL_JoystickGetDeviceInstanceID(device);
    m_joystick = SDL_JoystickOpen(device);
    EXPECT_NE(m_joystick, nullptr) << SDL_GetError();
    // A released trigger is the lowest axis value.
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, INT16_MIN);
    // An axis left at 0 would read as a trigger pulled half way.
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, INT16_MIN);
  }
  ~VirtualPad() {
    SDL_JoystickClose(m_joystick);
    // Detaching takes a device index, so the pad's current index is looked up by its instance id.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == m_id) SDL_JoystickDetachVirtual(i);
    }
  }
  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0);
  }
  void Axis(SDL_GameControllerAxis axis, i16 value) {
    SDL_JoystickSetVirtualAxis(m_joystick, axis, value);
  }

  // Atomic because the callback may run on another thread than the test that reads the values.
  std::atomic<int> rumbleCalls{0};
  std::atomic<u16> rumbleLow{0};
  std::atomic<u16> rumbleHigh{0};

 private:
  static int SDLCALL OnRumble(void* self, Uint16 low, Uint16 high) {
    auto* pad = static_cast<VirtualPad*>(self);
    pad->rumbleLow = low;
    pad->rumbleHigh = high;
    // Counted last, so whoever sees the new count also sees the speeds that belong to it.
    ++pad->rumbleCalls;
    return 0;
  }
  SDL_JoystickID m_id = -1;
  SDL_Joystick* m_joystick = nullptr;
};

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK); }

  // Starts the gamepad object and waits until it has read the controller in slot 0.
  RCPtr<CXInput> StartWithPad() {
    RCPtr<CXInput> input = CreateXInput();
    input->Init();
    EXPECT_EQ(input->GetMaxControllers(), 4u);
    // A packet number other than 0 shows that the first reading has arrived. The pad must be
    // attached before this call, or the wait runs out and the test fails.
    EXPECT_TRUE(WaitFor([&] { return input->GetLiveState(0)->packetNumber != 0; }));
    return input;
  }
  u32 LivePacket(CXInput& input) { return input.GetLiveState(0)->packetNumber; }
  // Waits for a new reading after a change on the virtual pad.
  void WaitNewReading(CXInput& input, u32 before) {
    // The caller must take the old packet number before it changes the pad; otherwise the new
    // reading may already be included and the wait would time out. A failure here leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(WaitFor([&] { return LivePacket(input) != before; }));
  }
};

// Describes a slot that isn't served, because the object isn't running or the number is out of
// range: null states, zero values, and calls that do nothing. The mask 0xFFFF covers all 16 button
// bits.
void ExpectNeutral(IXInput& input, u32 controller) {
  EXPECT_FALSE(input.IsControllerConnected(controller));
  EXPECT_FALSE(input.IsLiveButtonDown(controller, 0xFFFF));
  EXPECT_FALSE(input.IsButtonDown(controller, 0xFFFF));
  EXPECT_EQ(input.GetLiveLeftTrigger(controller), 0);
  EXPECT_EQ(input.GetLeftTrigger(controller), 0);
  EXPECT_EQ(input.GetLiveRightTrigger(controller), 0);
  EXPECT_EQ(input.GetRightTrigger(controller), 0);
  for (const XInputStick& stick : {input.GetLiveLeftStick(controller), input.GetLeftStick(controller),
                                   input.GetLiveRightStick(controller),
                                   input.GetRightStick(controller)}) {
    EXPECT_EQ(stick, XInputStick());
    // Comparing with a default stick would hold for whatever default it has; this line pins the z
    // value itself.
    EXPECT_EQ(stick.z, 0x7FFFFFFF);
  }
  EXPECT_EQ(input.GetState(controller), nullptr);
  EXPECT_EQ(input.GetLiveState(controller), nullptr);
  input.SetRumble(controller, 100, 100);
  input.UpdateState(controller);
}

}  // namespace

TEST(GamepadFilter, DeadZonesAndThreshold) {
  struct Case {
    u8 trigger;
    i16 left;
    i16 right;
    u8 wantTrigger;
    i16 wantLeft;
    i16 wantRight;
  };
  // A trigger below 30 becomes 0, while 30 itself passes. A stick axis inside its zone becomes 0,
  // and from the edge on it keeps its value without rescaling: 7848 gives 0, 7849 stays 7849. The
  // last row takes both ends of the range, as -32768 has no positive counterpart in 16 bits.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},
      {29, 5000, 8000, 0, 0, 0},
      {30, 7848, 8688, 30, 0, 0},
      {31, 7849, 8689, 31, 7849, 8689},
      {255, -7849, -8689, 255, -7849, -8689},
      {100, -7848, -8688, 100, 0, 0},
      {200, -32768, 32767, 200, -32768, 32767},
  };
  for (const Case& c : cases) {
    XInputState s;
    // The packet number and buttons are there to show that filtering leaves them alone.
    s.packetNumber = 7;
    s.buttons = 0x1234;
    s.leftTrigger = s.rightTrigger = c.trigger;
    s.thumbLX = s.thumbLY = c.left;
    s.thumbRX = s.thumbRY = c.right;
    ApplyDeadZones(s, 30, 7849, 8689);
    SCOPED_TRACE(testing::Message() << "trigger " << int(c.trigger) << " left " << c.left
                                    << " right " << c.right);
    EXPECT_EQ(s.packetNumber, 7u);
    EXPECT_EQ(s.buttons, 0x1234);
    EXPECT_EQ(s.leftTrigger, c.wantTrigger);
    EXPECT_EQ(s.rightTrigger, c.wantTrigger);
    EXPECT_EQ(s.thumbLX, c.wantLeft);
    EXPECT_EQ(s.thumbLY, c.wantLeft);
    EXPECT_EQ(s.thumbRX, c.wantRight);
    EXPECT_EQ(s.thumbRY, c.wantRight);
  }
}

// Buttons are joined, each trigger keeps its peak, and a stick is replaced as an x and y pair only
// by a longer deflection. The packet number comes from the latest reading.
TEST(GamepadFilter, AccumulationKeepsPressesPeaksAndLargestDeflection) {
  XInputState acc;
  XInputState a;
  a.packetNumber = 1;
  a.buttons = kXInputA;
  a.leftTrigger = 200;
  a.rightTrigger = 10;
  a.thumbLX = 30000;  // squared length 9e8
  a.thumbRX = -20000;
  a.thumbRY = -20000;  // 8e8
  AccumulateState(acc, a);
  XInputState b;
  b.packetNumber = 2;
  b.buttons = kXInputB;
  b.leftTrigger = 50;
  b.rightTrigger = 90;
  b.thumbLX = 20000;
  b.thumbLY = 20000;  // 8e8: smaller, the first deflection stays
  b.thumbRY = 32767;  // larger than 8e8
  AccumulateState(acc, b);
  EXPECT_EQ(acc.packetNumber, 2u);
  EXPECT_EQ(acc.buttons, kXInputA | kXInputB);
  EXPECT_EQ(acc.leftTrigger, 200);
  EXPECT_EQ(acc.rightTrigger, 90);
  EXPECT_EQ(acc.thumbLX, 30000);
  EXPECT_EQ(acc.thumbLY, 0);
  // The right stick went from (-20000, -20000), squared length 8e8, to (0, 32767), about 1.07e9.
  // Both axes are replaced together, so x is 0 and not the earlier -20000.
  EXPECT_EQ(acc.thumbRX, 0);
  EXPECT_EQ(acc.thumbRY, 32767);
  // An equal length does not replace the kept deflection.
  XInputState c;
  c.packetNumber = 3;
  c.thumbLX = -30000;
  AccumulateState(acc, c);
  EXPECT_EQ(acc.thumbLX, 30000);
}

TEST(GamepadFilter, SdlAxesMapOntoXInputRanges) {
  struct Case {
    i16 axis;
    u8 trigger;
    i16 x;
    i16 y;
  };
  // A trigger is the axis divided by 128, with negative values giving 0: 127 gives 0, 128 gives 1
  // and 32767 gives 255. The y axis changes sign because SDL counts down as positive and XInput
  // counts up as positive; -32768 becomes 32767, since 32768 doesn't fit.
  const Case cases[] = {
      {0, 0, 0, 0},
      {-32768, 0, -32768, 32767},
      {32767, 255, 32767, -32767},
      {127, 0, 127, -127},
      {128, 1, 128, -128},
      {16384, 128, 16384, -16384},
      {-1, 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    EXPECT_EQ(Platform::TriggerFromAxis(c.axis), c.trigger);
    EXPECT_EQ(Platform::StickXFromAxis(c.axis), c.x);
    EXPECT_EQ(Platform::StickYFromAxis(c.axis), c.y);
  }
}

TEST(GamepadLifecycle, NotInitialisedAnswersNeutralValues) {
  RCPtr<CXInput> input = CreateXInput();
  EXPECT_EQ(input->GetRefCount(), 1u);
  EXPECT_EQ(input->GetMaxControllers(), 0u);
  // Slots 0 and 3 would exist after Init, while 4 and 1000 lie outside the range even then.
  for (u32 controller : {0u, 3u, 4u, 1000u}) ExpectNeutral(*input, controller);
  input->Done();  // harmless without Init
  EXPECT_EQ(input->GetMaxControllers(), 0u);
}

TEST_F(GamepadTest, WithoutControllersEverySlotIsEmpty) {
  RCPtr<CXInput> input = CreateXInput();
  input->Init();
  ASSERT_EQ(input->GetMaxControllers(), 4u);
  for (u32 controller = 0; controller < 4; ++controller) {
    EXPECT_FALSE(input->IsControllerConnected(controller));
    // Once initialised, an empty slot answers with a default state rather than null, unlike a slot
    // number out of range.
    ASSERT_NE(input->GetLiveState(controller), nullptr);
    EXPECT_EQ(*input->GetLiveState(controller), XInputState());
    input->UpdateState(controller);
    EXPECT_EQ(*input->GetState(controller), XInputState());
  }
  ExpectNeutral(*input, 4);
  input->Done();
  EXPECT_EQ(input->GetMaxControllers(), 0u);
  ExpectNeutral(*input, 0);
}

TEST_F(GamepadTest, ReadingsAreMappedAndFiltered) {
  VirtualPad pad;
  RCPtr<CXInput> input = StartWithPad();
  EXPECT_TRUE(input->IsControllerConnected(0));
  EXPECT_FALSE(input->IsControllerConnected(1));

  const u32 before = LivePacket(*input);
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, INT16_MAX);
  // This is (32768 - 30000) / 65535 of the way, about 4 percent, or 10 on the trigger's scale of
  // 255.
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -30000);  // just pressed: below the threshold
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 5000);            // inside the dead zone
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, INT16_MIN);       // pushed fully up
  // The same value passes on the left stick further down, which shows that the two sticks have
  // zones of their own.
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -7849);          // inside the right dead zone
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 8689);           // down, on the edge of the dead zone
  // The polling thread may read between two of the calls above. The right y axis was set last, so
  // a reading that shows it holds the other changes as well.
  ASSERT_TRUE(WaitFor([&] {
    const XInputState& s = *input->GetLiveState(0);
    return s.packetNumber != before && s.thumbRY == -8689 && s.leftTrigger == 255;
  }));
  const XInputState live = *input->GetLiveState(0);
  EXPECT_EQ(live.buttons, kXInputA | kXInputDpadLeft | kXInputRightShoulder);
  // One pressed button of the mask is enough: A is down and Y is not.
  EXPECT_TRUE(input->IsLiveButtonDown(0, kXInputA | kXInputY));
  EXPECT_FALSE(input->IsLiveButtonDown(0, kXInputY));
  EXPECT_EQ(input->GetLiveLeftTrigger(0), 255);
  EXPECT_EQ(input->GetLiveRightTrigger(0), 0);
  EXPECT_EQ(input->GetLiveLeftStick(0), (XInputStick{0, 32767, 0x7FFFFFFF}));
  EXPECT_EQ(input->GetLiveRightStick(0), (XInputStick{0, -8689, 0x7FFFFFFF}));

  // The left stick at x = -7849 is on the edge of its dead zone and reads as is.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -7849);
  ASSERT_TRUE(WaitFor([&] { return input->GetLiveLeftStick(0).x == -7849; }));
  input->Done();
}

TEST_F(GamepadTest, PressBetweenTwoUpdatesIsKept) {
  VirtualPad pad;
  RCPtr<CXInput> input = StartWithPad();
  // Closes the summary gathered so far, so that what follows starts from this update.
  input->UpdateState(0);

  u32 packet = LivePacket(*input);
  pad.Button(SDL_CONTROLLER_BUTTON_B, true);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, INT16_MAX);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  ASSERT_TRUE(WaitFor([&] { return input->GetLiveRightTrigger(0) == 255; }));
  ASSERT_TRUE(WaitFor([&] { return input->GetLiveLeftStick(0).x == 30000; }));
  ASSERT_NE(LivePacket(*input), packet);

  packet = LivePacket(*input);
  pad.Button(SDL_CONTROLLER_BUTTON_B, false);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);  // half way
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 10000);
  // The release must have been read before the update; otherwise the test would not show that a
  // press already over is kept.
  ASSERT_TRUE(WaitFor([&] {
    return !input->IsLiveButtonDown(0, kXInputB) && input->GetLiveLeftStick(0).x == 10000 &&
           input->GetLiveRightTrigger(0) < 255;
  }));

  input->UpdateState(0);
  EXPECT_TRUE(input->IsButtonDown(0, kXInputB));
  EXPECT_FALSE(input->IsLiveButtonDown(0, kXInputB));
  EXPECT_EQ(input->GetRightTrigger(0), 255);
  EXPECT_EQ(input->GetLeftStick(0), (XInputStick{30000, 0, 0x7FFFFFFF}));
  // The summary carries the number of the newest reading even though its buttons and peaks come
  // from an older one.
  EXPECT_EQ(input->GetState(0)->packetNumber, LivePacket(*input));

  // No new reading since: the next update hands over the live state.
  input->UpdateState(0);
  EXPECT_FALSE(input->IsButtonDown(0, kXInputB));
  EXPECT_EQ(*input->GetState(0), *input->GetLiveState(0));
  EXPECT_EQ(input->GetLeftStick(0).x, 10000);

  // A new reading after the update starts a fresh summary.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 20000);
  ASSERT_TRUE(WaitFor([&] { return input->GetLiveLeftStick(0).x == 20000; }));
  input->UpdateState(0);
  EXPECT_FALSE(input->IsButtonDown(0, kXInputB));
  EXPECT_EQ(input->GetRightTrigger(0), input->GetLiveRightTrigger(0));
  // Had the old summary been carried on, its longer deflection of 30000 would have won over 20000.
  EXPECT_EQ(input->GetLeftStick(0).x, 20000);
}

TEST_F(GamepadTest, PacketNumberChangesOnlyWithTheReading) {
  VirtualPad pad;
  RCPtr<CXInput> input = StartWithPad();
  const u32 first = LivePacket(*input);
  // Several polling periods without a change keep the packet number.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(LivePacket(*input), first);
  // A change inside the dead zone is still a new packet.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 100);
  WaitNewReading(*input, first);
  // The filtered value stays 0 though the packet number moves, so changes are detected on the raw
  // reading.
  EXPECT_EQ(input->GetLiveLeftStick(0).x, 0);
  EXPECT_GT(LivePacket(*input), first);
}

TEST_F(GamepadTest, RumbleReachesTheControllerUnlessVibrationIsOff) {
  VirtualPad pad;
  RCPtr<CXInput> input = StartWithPad();
  input->SetRumble(0, 1000, 65535);
  // The count is checked without waiting, so SetRumble must reach the controller before it
  // returns.
  EXPECT_EQ(pad.rumbleCalls.load(), 1);
  EXPECT_EQ(pad.rumbleLow.load(), 1000);
  EXPECT_EQ(pad.rumbleHigh.load(), 65535);
  input->SetRumble(1, 5, 5);  // no controller there
  input->SetRumble(4, 5, 5);
  EXPECT_EQ(pad.rumbleCalls.load(), 1);

  input->SetNoVibration(true);
  input->SetRumble(0, 7, 7);
  EXPECT_EQ(pad.rumbleCalls.load(), 1);
  input->SetNoVibration(false);
  // Zero speeds are passed on like others, which is how the motors are stopped.
  input->SetRumble(0, 0, 0);
  EXPECT_EQ(pad.rumbleCalls.load(), 2);
  EXPECT_EQ(pad.rumbleLow.load(), 0);
}

TEST_F(GamepadTest, ControllersTakeTheLowestFreeSlot) {
  RCPtr<CXInput> input = CreateXInput();
  input->Init();
  // Attached after Init, so the running object has to notice new controllers. The pointer lets the
  // test unplug this pad before the end.
  auto first = std::make_unique<VirtualPad>();
  ASSERT_TRUE(WaitFor([&] { return input->IsControllerConnected(0); }));
  VirtualPad second;
  ASSERT_TRUE(WaitFor([&] { return input->IsControllerConnected(1); }));
  // The button shows which physical pad a slot is bound to.
  second.Button(SDL_CONTROLLER_BUTTON_Y, true);
  ASSERT_TRUE(WaitFor([&] { return input->IsLiveButtonDown(1, kXInputY); }));
  EXPECT_FALSE(input->IsLiveButtonDown(0, kXInputY));

  first.reset();
  ASSERT_TRUE(WaitFor([&] { return !input->IsControllerConnected(0); }));
  // The remaining pad keeps slot 1 rather than moving down, and the next one attached fills the
  // gap at 0.
  EXPECT_TRUE(input->IsControllerConnected(1));
  VirtualPad third;
  ASSERT_TRUE(WaitFor([&] { return input->IsControllerConnected(0); }));
  third.Button(SDL_CONTROLLER_BUTTON_X, true);
  ASSERT_TRUE(WaitFor([&] { return input->IsLiveButtonDown(0, kXInputX); }));
}

TEST_F(GamepadTest, DestroyingARunningObjectStopsItsThread) {
  VirtualPad pad;
  RCPtr<CXInput> input = StartWithPad();
  input.Release();  // no Done: the destructor stops and joins the polling thread
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  // Longer than two polling periods, so a thread that had outlived its object would run in this
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));

  RCPtr<CXInput> again = StartWithPad();
  again->Done();
  EXPECT_EQ(again->GetMaxControllers(), 0u);
  ExpectNeutral(*again, 0);
  again->Init();  // can start again after Done
  // Button A has been held since before, so the restarted object must find it without a new change
  // on the pad.
  EXPECT_TRUE(WaitFor([&] { return again->IsLiveButtonDown(0, kXInputA); }));
}
