// Saving and loading the scripts' state in a save game. The Lua section of the
// save stream is the tag "LUA\0", 4 reserved bytes (written as zero, skipped on
// reading) and the persistence stream of the table "game". Two permanents
// tables (globals "PlutoPermanentTableSave" and "PlutoPermanentTableLoad") name
// the globals, "game", the C functions of the globals and of the engine's
// library tables, the script classes and the two hidden iterators, so that those
// are written by name and come back as the live values.
//
// Save: "game".OnSave, then the section. Load: the section is read and checked
// whole before anything changes; then ClearLuaNonPermanent(permanents), the
// rebuild, ApplySavedGameTable(saved game), GlobalOnLoad and "game".OnLoad.
// A save or load that fails throws ExLuaPersist: a failed save writes nothing
// into the stream, a load that fails its check leaves the scripts' state alone.
#pragma once
#include <cstddef>
#include <string>

#include "lua.h"
#include "qtk/sys/crException.h"

namespace QTK {
class IPersistStream;
}

namespace ZMB {

class ExLuaPersist : public QTK::Exception {
 public:
  explicit ExLuaPersist(std::string message) : m_message(std::move(message)) {}
  std::string What() const override { return m_message; }

 private:
  std::string m_message;
};

// Registers GetCObjectFromPersistHandle and GetObjectPersistHandle and builds
// the two permanents tables over the engine's state. Library tables of the list
// that do not exist are passed over.
void RegisterLuaPersist();

// Appends the Lua section to a writing stream.
void LuaSaveState(QTK::IPersistStream* stream);
// Reads the Lua section from a reading stream and applies it. A section whose
// tag is not "LUA\0" is left unread and changes nothing.
void LuaLoadState(QTK::IPersistStream* stream);

// The save and load streams while a save or load is under way, else null.
QTK::IPersistStream* GetLuaSaveStream();
QTK::IPersistStream* GetLuaLoadStream();

// The writer callback over a stream's Bytes operation (returns 1).
int LuaPersistWriter(lua_State* L, const void* data, size_t size, void* stream);
// The reader buffer and callback over a stream's Bytes operation: gives at most
// 4096 bytes a call, as many as the read still wants. The end of the stream is
// a Lua error naming the stream's failure.
struct LuaPersistReaderBuffer {
  QTK::IPersistStream* stream = nullptr;
  char data[4096];
};
const char* LuaPersistReader(lua_State* L, void* buffer, size_t* size);

}  // namespace ZMB
