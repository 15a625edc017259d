// The script link over the engine's Lua state: the calls of the interface scripts'
// global table "UI" and the running of script files. Callers hold the global Lua
// lock, or run while no other thread runs scripts.
#pragma once
#include "zmb/app/game/appLinks.h"

namespace ZMB {

class CLuaScriptLink : public IScriptLink {
 public:
  // Each call leaves the Lua stack as it found it, also after a failed call; a
  // missing state, table or function counts as a failed call.
  void CallUI(const char* name, bool on) override;
  bool CallUIBool(const char* name) override;
  // Runs the file in protected mode without an environment (LuaRunFile, which
  // also prints a failure on the console); the error text of a failure.
  bool RunFile(const char* path, std::string& error) override;
  // Builds the static class manager from the live classes and makes it the
  // process-wide one (the previous one is destroyed).
  void CreateClassManager() override;
};

// The one script link over the engine's Lua state; the script link installed
// at start.
IScriptLink* GetLuaScriptLink();

}  // namespace ZMB
