/*
 * Serves SDL game controllers as four XInput-style slots. Each GetState or SetVibration call first
 * runs Refresh, which updates SDL, empties the slots of departed controllers, fills free ones and
 * renews running motors; only then is the requested slot used. Nothing runs between calls, so
 * hot-plugging and long rumbles depend on the caller polling. The public methods take the one
 * mutex and the private helpers expect it to be held already. Open must succeed before readings or
 * vibration work.
 */
#include "platform/gamepad/Gamepads.h"

#include <SDL.h>


namespace Platform {

namespace {

// SDL counts starts for each subsystem, so Open and Close must pass the same mask to keep the
// counts balanced.
constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;
// SDL ends a rumble after at most this many milliseconds; the motors are set
// again well before, so that a speed stays until it is changed.
constexpr Uint32 kRumbleDuration = 0xFFFF;
// A duration of 0xFFFF is 65535 ms; renewing from 30000 ms on leaves about 35 seconds for a late
// poll before the motors would stop.
constexpr Uint32 kRumbleRenewal = 30000;

struct ButtonMap {
  SDL_GameControllerButton sdl;
  std::uint16_t mask;
};
constexpr ButtonMap kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kPadA},
    {SDL_CONTROLLER_BUTTON_B, kPadB},
    {SDL_CONTROLLER_BUTTON_X, kPadX},
    {SDL_CONTROLLER_BUTTON_Y, kPadY},
};

// Leaves out packetNumber, since this comparison is what decides whether that number goes up.
bool SameReading(const GamepadState& a, const GamepadState& b) {
  return a.buttons == b.buttons && a.leftTrigger == b.leftTrigger &&
         a.rightTrigger == b.rightTrigger && a.thumbLX == b.thumbLX && a.thumbLY == b.thumbLY &&
         a.thumbRX == b.thumbRX && a.thumbRY == b.thumbRY;
}

}  // namespace

// The shift divides by 128: 32767 gives 255, 16384 gives 128, and anything below 128 gives 0.
std::uint8_t TriggerFromAxis(std::int16_t value) {
  // 0..32767 onto 0..255; SDL reports a released trigger as 0.
  return value <= 0 ? 0 : static_cast<std::uint8_t>(value >> 7);
}

std::int16_t StickXFromAxis(std::int16_t value) { return value; }

// The lowest value is handled apart because its negation, 32768, does not fit in 16 bits.
std::int16_t StickYFromAxis(std::int16_t value) {
  // SDL's y grows downwards, XInput's upwards; full up (-32768) becomes 32767.
  return value == INT16_MIN ? INT16_MAX : static_cast<std::int16_t>(-value);
}

bool Gamepads::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_open) return true;
  if (SDL_InitSubSystem(kSubsystems) != 0) return false;
  m_open = true;
  return true;
}

void Gamepads::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open) return;
  // Controllers are closed while SDL's subsystem is still running; stopping it first would leave
  // the slots with handles SDL no longer backs.
  for (Slot& slot : m_slots) CloseSlot(slot);
  SDL_QuitSubSystem(kSubsystems);
  m_open = false;
}

bool Gamepads::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_open;
}

// Clearing the motor speeds keeps the next controller in this slot from inheriting a rumble. The
// last reading stays, because Refresh continues its packet number.
void Gamepads::CloseSlot(Slot& slot) {
  if (!slot.controller) return;
  SDL_GameControllerClose(static_cast<SDL_GameController*>(slot.controller));
  slot.controller = nullptr;
  slot.instanceId = -1;
  slot.rumbleLeft = slot.rumbleRight = 0;
}

// Brings SDL's controller states up to date, frees the slots of controllers that
// went away and gives newly seen controllers the lowest free slots.
void Gamepads::Refresh() {
  SDL_GameControllerUpdate();
  for (Slot& slot : m_slots) {
    if (slot.controller &&
        !SDL_GameControllerGetAttached(static_cast<SDL_GameController*>(slot.controller))) {
      CloseSlot(slot);
    }
  }
  const int count = SDL_NumJoysticks();
  for (int device = 0; device < count; ++device) {
    if (!SDL_IsGameController(device)) continue;
    // Device indices shift as controllers come and go, while the instance id stays with one
    // connection, so slots are matched by id.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    bool known = false;
    Slot* free = nullptr;
    for (Slot& slot : m_slots) {
      if (slot.controller && slot.instanceId == id) known = true;
      if (!slot.controller && !free) free = &slot;
    }
    // With all four slots taken, a further controller is passed over; since every refresh scans
    // again, it gets a slot once one is free.
    if (known || !free) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(device);
    if (!controller) continue;
    free->controller = controller;
    free->instanceId = id;
    // A new packet number, so that the first reading of this controller is
    // seen as new even when it equals what the slot held before.
    const std::uint32_t packet = free->last.packetNumber + 1;
    free->last = GamepadState();
    free->last.packetNumber = packet;
  }
  const Uint32 now = SDL_GetTicks();
  // The unsigned difference stays right when the tick counter wraps: set at 0xFFFFFF9C and read at
  // 100, it gives 200. Slots with both speeds at zero are skipped, so stopped motors are not
  // started again.
  for (Slot& slot : m_slots) {
    if (slot.controller && (slot.rumbleLeft || slot.rumbleRight) &&
        now - slot.rumbleTicks >= kRumbleRenewal) {
      SDL_GameControllerRumble(static_cast<SDL_GameController*>(slot.controller), slot.rumbleLeft,
                               slot.rumbleRight, kRumbleDuration);
      slot.rumbleTicks = now;
    }
  }
}

bool Gamepads::GetState(std::uint32_t index, GamepadState& state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || index >= kSlots) return false;
  Refresh();
  Slot& slot = m_slots[index];
  if (!slot.controller) return false;
  auto* controller = static_cast<SDL_GameController*>(slot.controller);
  GamepadState reading;
  for (const ButtonMap& button : kButtons) {
    if (SDL_GameControllerGetButton(controller, button.sdl)) reading.buttons |= button.mask;
  }
  reading.leftTrigger =
      TriggerFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  reading.rightTrigger =
      TriggerFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  reading.thumbLX = StickXFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX));
  reading.thumbLY = StickYFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
  reading.thumbRX =
      StickXFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX));
  reading.thumbRY =
      StickYFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
  // XInput counts a new packet whenever anything in the reading changed.
  reading.packetNumber = slot.last.packetNumber;
  // If the last packet was 7, an unchanged reading is returned as 7 and a changed one as 8.
  if (!SameReading(reading, slot.last)) ++reading.packetNumber;
  slot.last = reading;
  state = reading;
  return true;
}

bool Gamepads::SetVibration(std::uint32_t index, std::uint16_t left, std::uint16_t right) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || index >= kSlots) return false;
  Refresh();
  Slot& slot = m_slots[index];
  if (!slot.controller) return false;
  slot.rumbleLeft = left;
  slot.rumbleRight = right;
  slot.rumbleTicks = SDL_GetTicks();
  return SDL_GameControllerRumble(static_cast<SDL_GameController*>(slot.controller), left, right,
                                  kRumbleDuration) == 0;
}

}  // namespace Platform
