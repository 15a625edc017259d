// The Lua-state persistence format: a whole graph of Lua values reachable from
// one root, written as a byte stream of value records (first flag, reference
// number, type tag, body), and rebuilt from such a stream. Values both sides
// already have are named through a permanents table instead of being written.
//
// Every field is fixed-width little-endian whatever the pointer size: counts,
// slots and numbers are int32, and a thread's error-handler position counts 8
// bytes per stack slot. A value that does not fit its field (a light userdata
// pointer above 32 bits, an oversized count) is refused with a Lua error.
//
// A stream being read is outside input: counts, sizes, slots and references are
// checked, light userdata is refused, prototypes must pass the interpreter's
// code verifier, and internal objects (prototypes, upvalues) may appear only
// where the format puts them. A bad stream raises a Lua error whose message
// names the fault and its byte offset; the collector runs again afterwards.
#pragma once
#include <cstddef>
#include <string>

#include "lua.h"

namespace ZMB {

// Writes the value at stack index 2 using the permanents table at index 1; the
// stack must hold exactly those two. Calls writer once per field or block.
// Raises a Lua error for what cannot be written; when failurePath is given it
// then receives the place of the failing value below the root, written as
// rootName followed by field accessors (".key", "[3]", "<upvalue 1>"...).
// permanentsIndex may name the permanents table's "__index" function when it
// answers nil for every value that is not a C function (and does nothing else):
// the writer then skips calling it for those values.
void PlutoPersist(lua_State* L, lua_Writer writer, void* ud, std::string* failurePath = nullptr,
                  const char* rootName = "root", lua_CFunction permanentsIndex = nullptr);

// Reads one value record with the permanents table at stack index 1 (and nothing
// else on the stack), leaving the permanents table at 1 and the root at 2.
// With checkOnly the stream is parsed and every object built and verified, but
// no rebuild function ("__persist" results) is called: each such object reads as
// an empty table or userdata. Raises a Lua error for a bad or truncated stream.
// When unread is given it receives, after a read that succeeds, how many of the
// bytes the reader function gave last were not used.
void PlutoUnpersist(lua_State* L, lua_Reader reader, void* ud, bool checkOnly = false,
                    size_t* unread = nullptr);

// Opens the library "pluto" (persist, unpersist, getparams) into the globals.
int OpenLuaPluto(lua_State* L);

}  // namespace ZMB
