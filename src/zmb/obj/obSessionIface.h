// The game session as the application shell drives it. The session itself
// lives with the objects; the shell starts, advances, saves and stops it.
#pragma once
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace ZMB {

// A realm (one playable map); the session owns the current one.
class Realm;

class IGameSession {
 public:
  virtual ~IGameSession() = default;
  virtual bool Init() = 0;
  // Stops the session.
  virtual bool Done() = 0;
  // Takes the new realm (owned from now on) and runs the mission start-up script.
  virtual bool Start(Realm* realm) = 0;
  // Runs the mission shutdown script.
  virtual bool Stop() = 0;
  virtual void SetAdvancedTime(QTK::u32 tick) = 0;
  virtual QTK::u32 GetAdvancedTime() = 0;
  // Advances the game to the tick (the scripts' game.Advance runs); the caller
  // holds the global Lua lock while another thread may run scripts.
  virtual void Advance(QTK::u32 tick) { SetAdvancedTime(tick); }
  // The game time in milliseconds, and the fixed frame step (0: frames follow
  // the renderer's clock).
  virtual QTK::u32 GetGameTime() { return 0; }
  virtual QTK::u32 GetFixedFrameStep() { return 0; }
  virtual void SetPaused(bool paused) = 0;
  virtual bool IsPaused() = 0;
  // The session's current realm (null while none) and its folder name.
  virtual Realm* GetCurrentRealm() = 0;
  virtual std::string GetCurrentRealmName() = 0;
  // Writes the session and the Lua state to "AppData/Save/savegame.rlm"; false or
  // an exception on failure.
  virtual bool SaveGameSession() = 0;
  // Restores the session and the Lua state from the file.
  virtual bool RestoreGameSession(const char* path) = 0;
};

}  // namespace ZMB
