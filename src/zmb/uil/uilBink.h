// The scripts' video object: a userdata of one pointer to the interface's video
// player, with the metatable "ZMB.Bink" whose methods draw, pause and steer it.
// Collecting the object closes the video.
#pragma once

struct lua_State;

namespace VNX {
class BinkWrapper;
}

namespace ZMB {

inline constexpr const char* kLuaBinkMeta = "ZMB.Bink";

// Makes the metatable with its methods; once, while "UIL" is registered.
void RegisterLuaBink(lua_State* L);
// Pushes a new video object with a new, closed player (a userdata without the
// metatable and with a null pointer when the player cannot be made).
VNX::BinkWrapper** NewLuaBink(lua_State* L);
// The player of argument 1; raises a Lua argument error ("'bink' expected")
// when it is not a video object.
VNX::BinkWrapper* LuaCheckBink(lua_State* L);
// "UIL.OpenBink"(file name): a video object, or nil when the video cannot be opened.
int LuaOpenBink(lua_State* L);

}  // namespace ZMB
