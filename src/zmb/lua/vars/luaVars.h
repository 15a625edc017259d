// Engine variables: named, typed values defined where they are used (as
// process-wide objects with a default) and reachable from scripts by name
// through SetVar, GetVar, TouchVar and EnumVars. Defining one registers it in
// one registry ordered by name; engine code reads the value directly.
//
//   static ZMB::LuaInt s_maxParticles("vnx.MaxParticles", nullptr, 10000);
//   if (count < s_maxParticles.Get()) ...
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

class LuaVar;
using LuaVarChangeCallback = void (*)(LuaVar& var);

class LuaVar {
 public:
  // The name is not copied (variables are defined with string literals). A
  // second variable of the same name takes the registry entry over.
  LuaVar(const char* name, LuaVarChangeCallback callback);
  // Unregisters the variable when the registry still exists and names it.
  virtual ~LuaVar();
  LuaVar(const LuaVar&) = delete;
  LuaVar& operator=(const LuaVar&) = delete;

  // Converts the Lua value at the index and stores it by the set rule (an equal
  // value changes nothing; otherwise the value is stored, changed is set and the
  // callback runs). False when the value does not convert.
  virtual bool SetFromLua(lua_State* L, int index) = 0;
  virtual void PushToLua(lua_State* L) = 0;
  // "int", "float" or "str".
  virtual const char* TypeName() const = 0;

  const char* GetName() const { return m_name; }
  // Marks the variable changed and runs the callback without changing the value.
  void Touch();

  const char* const m_name;
  LuaVarChangeCallback const m_callback;
  // Set by every change from a script; the owning code clears it when it has
  // handled the change.
  std::atomic<bool> changed{false};

 protected:
  // Sets the changed flag and runs the callback.
  void NotifyChanged();
};

// A signed 32-bit integer: set from numbers, "0x" hexadecimal or decimal text,
// and booleans (1 or 0).
class LuaInt : public LuaVar {
 public:
  LuaInt(const char* name, LuaVarChangeCallback callback, QTK::i32 value = 0);
  bool SetFromLua(lua_State* L, int index) override;
  void PushToLua(lua_State* L) override;
  const char* TypeName() const override { return "int"; }
  // One 32-bit access, safe from any thread.
  QTK::i32 Get() const { return m_value.load(std::memory_order_relaxed); }
  // Stores without the set rule (engine-side changes set `changed` themselves).
  void Set(QTK::i32 value) { m_value.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<QTK::i32> m_value;
};

// A 32-bit float: scripts read it as text ("%.5f") and set it from text ("%f")
// or whole numbers.
class LuaFloat : public LuaVar {
 public:
  LuaFloat(const char* name, LuaVarChangeCallback callback, float value = 0.0f);
  bool SetFromLua(lua_State* L, int index) override;
  void PushToLua(lua_State* L) override;
  const char* TypeName() const override { return "float"; }
  float Get() const { return m_value.load(std::memory_order_relaxed); }
  void Set(float value) { m_value.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<float> m_value;
};

// A text, set from strings only. The value has its own small lock, so any
// thread may read a whole copy while a script sets it.
class LuaStr : public LuaVar {
 public:
  LuaStr(const char* name, LuaVarChangeCallback callback, const char* value = "");
  bool SetFromLua(lua_State* L, int index) override;
  void PushToLua(lua_State* L) override;
  const char* TypeName() const override { return "str"; }
  std::string Get() const;
  // Applies the set rule (callback included).
  void Set(const std::string& value);

 private:
  mutable std::mutex m_lock;
  std::string m_value;
};

// Creates the registry when it does not exist yet.
void EnsureLuaVarRegistry();
// The variable of exactly that name (case-sensitive), or null.
LuaVar* FindLuaVar(const char* name);
// Deletes the registry (after the Lua state is closed); variables destroyed
// later leave it alone.
void FreeLuaVarRegistry();
// Registers SetVar, GetVar, TouchVar and EnumVars in the globals of g_LuaState.
void RegisterLuaVarFunctions();

}  // namespace ZMB
