// Game controllers over SDL2's game-controller layer, in the shape the engine's
// gamepad code expects of XInput: four numbered slots, a 16-byte state record per
// slot with a packet number that changes whenever the reading changes, and two
// vibration motors. Controllers take the lowest free slot when they appear and
// free it when they go.
#pragma once
#include <cstdint>
#include <mutex>

namespace Platform {

// XInput's button bits.
enum GamepadButton : std::uint16_t {
  kPadDpadUp = 0x0001,
  kPadDpadDown = 0x0002,
  kPadDpadLeft = 0x0004,
  kPadDpadRight = 0x0008,
  kPadStart = 0x0010,
  kPadBack = 0x0020,
  kPadLeftThumb = 0x0040,
  kPadRightThumb = 0x0080,
  kPadLeftShoulder = 0x0100,
  kPadRightShoulder = 0x0200,
  kPadA = 0x1000,
  kPadB = 0x2000,
  kPadX = 0x4000,
  kPadY = 0x8000,
};

// One reading, laid out as XInput's state record: triggers 0-255, sticks signed
// 16-bit with y pointing up.
struct GamepadState {
  std::uint32_t packetNumber = 0;
  std::uint16_t buttons = 0;
  std::uint8_t leftTrigger = 0;
  std::uint8_t rightTrigger = 0;
  std::int16_t thumbLX = 0;
  std::int16_t thumbLY = 0;
  std::int16_t thumbRX = 0;
  std::int16_t thumbRY = 0;
};
static_assert(sizeof(GamepadState) == 16, "the state record is 16 bytes");

// Conversions from SDL's axis values (-32768..32767, triggers 0..32767, y down).
std::uint8_t TriggerFromAxis(std::int16_t value);
std::int16_t StickXFromAxis(std::int16_t value);
std::int16_t StickYFromAxis(std::int16_t value);

class Gamepads {
 public:
  static constexpr std::uint32_t kSlots = 4;

  Gamepads() = default;
  ~Gamepads() { Close(); }
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Starts SDL's game-controller and joystick subsystems (SDL counts these, so
  // the window layer's own SDL use is not disturbed). False when SDL fails.
  bool Open();
  // Closes every controller and stops the subsystems started by Open.
  void Close();
  bool IsOpen() const;

  // Reads the controller in a slot; false when the slot is empty or out of range
  // (the record is then left as it is). Thread safe.
  bool GetState(std::uint32_t slot, GamepadState& state);
  // Sets the low-frequency (left) and high-frequency (right) motor speeds; they
  // stay until changed. False when the slot is empty or the controller cannot
  // vibrate. Thread safe.
  bool SetVibration(std::uint32_t slot, std::uint16_t left, std::uint16_t right);

 private:
  struct Slot {
    void* controller = nullptr;  // SDL_GameController
    std::int32_t instanceId = -1;
    GamepadState last;           // the last reading, packet number included
    std::uint16_t rumbleLeft = 0;
    std::uint16_t rumbleRight = 0;
    std::uint32_t rumbleTicks = 0;  // when the motors were last set
  };

  void Refresh();
  void CloseSlot(Slot& slot);

  mutable std::mutex m_mutex;
  bool m_open = false;
  Slot m_slots[kSlots];
};

}  // namespace Platform
