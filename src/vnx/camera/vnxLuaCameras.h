// The camera tables of the scripts: "camera" works on whatever controller is
// current, "cameraRTS", "cameraFly", "camera3p" and "cameraMax" on the current
// controller only while it is of their class (otherwise their getters answer
// their defaults and their setters do nothing). Script numbers are integers:
// positions go in and out as world units (100 per metre), zoom in thousandths,
// times in milliseconds. Bad arguments are reported on the console and the
// function returns nothing.
#pragma once
#include "zmb/lua/luaBase.h"

namespace VNX {

// Registers the five tables into the state's globals (adding to tables that
// already exist); the stack is left as it was.
void RegisterLuaCameras(lua_State* L);

}  // namespace VNX
