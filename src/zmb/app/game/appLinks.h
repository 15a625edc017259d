// What the application shell needs of the parts of the engine around it: the game
// session, the realms list, the renderer, the editor, the key bindings, the sound
// listener and the scripts. The shell reaches each of them through one of the
// interfaces below; the engine set-up installs the implementations, and whatever
// is not installed is skipped (a null link does nothing and answers the neutral
// value), so the shell runs, and is tested, on its own.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/map/mpRealmsBrowser.h"
#include "zmb/obj/obSessionIface.h"

namespace ZMB {

using QTK::i32;
using QTK::u32;
using QTK::u8;
using QTK::i64;
using QTK::u64;

// Kept opaque by the shell: it creates realms through the application object and
// hands them to the game session (zmb/obj/obSessionIface.h), which owns them
// from then on.
class Realm;
class Terrain;

// Number of floats of the view record (orientation rows, then the eye position).
inline constexpr int kViewRecordFloats = 13;

// A camera controller as the shell switches it (the renderer's frame controllers).
// Controllers are persistent: the save game's camera file holds the current one.
class ICameraController : public QTK::IPersistent {
 public:
  // Makes the controller drive the view record; Deactivate stops that.
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual bool IsLocked() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // True for the strategy cameras (the ones that keep the terrain cursor up to date).
  virtual bool TracksTerrainCursor() = 0;

  // The view record the controller writes while active; null while inactive.
  float* viewRecord = nullptr;
};

// One entry of the realms list: name, folder (ending in '/') and description.
using RealmsListEntry = RealmInfo;

// The process-wide realms list as the game state loads and reads it.
class IRealmsList {
 public:
  virtual ~IRealmsList() = default;
  // Sets the default index to 0 and the loaded flag.
  virtual void MarkLoaded() = 0;
  // Reads "realms.xml" at the path into the list and sets the default index;
  // false when the file does not exist.
  virtual bool Load(const char* path) = 0;
  // Empties the list, sets the default index to 0 and clears the loaded flag.
  virtual void Clear() = 0;
  virtual const std::vector<RealmsListEntry>& GetEntries() = 0;
  virtual i32 GetDefaultIndex() = 0;
};

// The renderer, the editor, the key bindings, the sound listener and the particles,
// as far as starting, stopping and drawing a game touch them.
class IEngineLink {
 public:
  virtual ~IEngineLink() = default;
  // The realm's terrain, or null.
  virtual Terrain* GetRealmTerrain(Realm* realm) = 0;
  // Attaches the realm to the editor and the renderer, and hands the scene's water
  // texture to the terrain renderer.
  virtual void AttachRealm(Realm* realm) = 0;
  // Empties the live particle systems, releases the collected render objects and
  // destroys the renderer's terrain system.
  virtual void DetachRealm() = 0;
  virtual void SetKeybindingsActive(bool on) = 0;
  // Stops the sounds of the sound listener.
  virtual void StopSounds() = 0;
  // Shows the texture of that name as the mouse cursor.
  virtual void SetCursorImage(const char* name) = 0;
  // The render hook's drawing: update the terrain cursor from the view and the
  // mouse, and draw it with the cursor hit's sphere.
  virtual void UpdateTerrainCursor() = 0;
  virtual bool IsTerrainCursorShown() = 0;
  virtual void DrawTerrainCursor() = 0;
  // Draws the editor's brush shapes when an editor exists.
  virtual void RenderEditor() = 0;
};

// The scripts, as far as the game hooks call them. Every call is protected:
// a failing script is ignored.
class IScriptLink {
 public:
  virtual ~IScriptLink() = default;
  // Calls UI.<name>(on) with no results.
  virtual void CallUI(const char* name, bool on) = 0;
  // Calls UI.<name>() with one result; false for nil, false or a failed call.
  virtual bool CallUIBool(const char* name) = 0;
  // Runs a script file; false with the error message when it fails.
  virtual bool RunFile(const char* path, std::string& error) = 0;
  // Creates the static class manager and stores it as the process-wide one.
  virtual void CreateClassManager() = 0;
};

// The installed links (null when not installed). The engine set-up installs them;
// the caller keeps ownership. The script link starts as the one over the
// engine's Lua state.
extern IRealmsList* g_RealmsList;
extern IEngineLink* g_EngineLink;
extern IScriptLink* g_ScriptLink;

}  // namespace ZMB
