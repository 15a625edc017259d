// The engine's own script io and os libraries. Scripts reach files only through
// them: a file handle wraps a block of the global file system, so scripts see
// the mounted folders and pack files, and compressed files are decoded on read.
// The functions follow Lua 5.0's io and os libraries; the standard Lua 5.1 io
// and os libraries are never opened.
//
// File-system failures are named by the thrown exception's class name, without
// the "QTK::FS::" namespace for the file-system family ("ExFileNotFound"); a
// class elsewhere keeps its whole name ("QTK::IDispatchFS::ExRenameCrossFSs").
// Functions that report a failure return nil, "<file>: <failure>" (or the
// failure alone) and the C library's error number.
//
// Everything here runs under the global Lua lock on the thread running Lua.
#pragma once
#include <string>

#include "qtk/sys/crException.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

// The registry name of the file handles' metatable.
constexpr const char* kLuaFileHandleMeta = "TFileHandle";

// Registers the "os" table, then the "io" table with the handle metatable.
// Called as a C function while the state is set up.
int LuaOpenOsAndIo(lua_State* L);

// The failure name of an exception (see above).
std::string LuaFailureName(const QTK::Exception& e);

// Pushes the failure result: nil, "<file>: <failure>" (or the failure alone
// when file is null) and errno. Returns 3.
int LuaPushFailure(lua_State* L, const char* file, const std::string& failure);

}  // namespace ZMB
