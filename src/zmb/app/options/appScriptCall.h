// A protected call of a global script function with the scripts' error handler,
// for the engine code that reads tables and results from the render scripts. The
// destructor puts the stack back as it was before the call was built.
#pragma once
#include <string>

#include "zmb/lua/luaBase.h"

namespace ZMB {

class ScriptCall {
 public:
  // Pushes the handler (when it is a function) and the global function.
  ScriptCall(lua_State* L, const char* function);
  ~ScriptCall();
  ScriptCall(const ScriptCall&) = delete;
  ScriptCall& operator=(const ScriptCall&) = delete;
  // Calls with the nargs values pushed since construction; on success the
  // results are on top, else the error value.
  bool Call(int nargs, int nresults);

 private:
  lua_State* m_L;
  int m_top;
  int m_handler = 0;
};

// A printable text of a value: strings and numbers as they are, else the type name.
std::string ScriptValueText(lua_State* L, int index);

}  // namespace ZMB
