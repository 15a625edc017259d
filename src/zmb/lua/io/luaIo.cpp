// The engine's io library: file handles over blocks of the global file system.
#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/io/luaLib.h"

namespace ZMB {

int LuaOpenOs(lua_State* L);  // luaOs.cpp

std::string LuaFailureName(const QTK::Exception& e) {
  const char* raw = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : raw;
  static const char kPrefix[] = "QTK::FS::";
  if (name.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0) name.erase(0, sizeof(kPrefix) - 1);
  return name;
}

int LuaPushFailure(lua_State* L, const char* file, const std::string& failure) {
  const int error = errno;
  lua_pushnil(L);
  if (file)
    lua_pushfstring(L, "%s: %s", file, failure.c_str());
  else
    lua_pushstring(L, failure.c_str());
  lua_pushinteger(L, error);
  return 3;
}

namespace {

using QTK::u32;

constexpr u32 kByteChunk = 32768;
constexpr u32 kLineChunk = 32767;
constexpr u32 kNumberChunk = 128;
constexpr u32 kReadAhead = 4 * kLineChunk + 4;
constexpr u32 kNone = 0xFFFFFFFFu;

// Bytes of the file read ahead for line reading, from offset `start` on. Only
// the handle's own writes change the file (files opened by scripts are not
// shared), so the bytes stay true until the handle writes, seeks or closes,
// which drop them. Line reads answer from here exactly as from the block.
struct ReadAhead {
  std::unique_ptr<char[]> data{new char[kReadAhead]};
  u32 start = 0;
  u32 length = 0;
  u32 fileSize = 0;  // the block's size when the bytes were read
  // Where the first "\r\n" lies that begins in [crlfFrom, crlfTo - 1) (the
  // bytes up to crlfTo scanned), or kNone when there is none there.
  u32 crlfFrom = 0, crlfTo = 0, crlf = kNone;
};

// The userdata of a script file handle. The block is one counted reference
// held by the handle; null means closed. The position is the handle's own.
struct FileHandle {
  QTK::IBlock* block;
  u32 position;
  QTK::u8 textMode;  // 1: "\r\n" ends lines before "\n" and "\r"
  ReadAhead* ahead;  // null until lines are read, and after a write, seek or close
};

void DropReadAhead(FileHandle* h) {
  delete h->ahead;
  h->ahead = nullptr;
}

// Open flags from a mode string; letters are found anywhere in it.
u32 FlagsFromMode(const char* mode) {
  u32 flags = 0;
  if (std::strstr(mode, "r+"))
    flags = 3;
  else if (std::strchr(mode, 'r'))
    flags = 1;
  if (std::strstr(mode, "w+"))
    flags = 15;
  else if (std::strchr(mode, 'w'))
    flags |= 14;
  if (std::strstr(mode, "a+"))
    flags |= 7;
  else if (std::strchr(mode, 'a'))
    flags |= 6;
  return flags;
}

void CloseHandle(FileHandle* h) {
  DropReadAhead(h);
  QTK::IBlock* block = h->block;
  h->block = nullptr;
  h->position = 0;
  if (block) block->Release();
}

// The handle at index when it is a "TFileHandle" userdata, else null.
FileHandle* ToHandle(lua_State* L, int index) {
  void* p = lua_touserdata(L, index);
  if (!p || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kLuaFileHandleMeta);
  const bool match = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return match ? static_cast<FileHandle*>(p) : nullptr;
}

// The handle at index; raises the argument error "bad file" for argNumber when
// the value is no handle, and "attempt to use a closed file" when it is closed.
FileHandle* CheckHandle(lua_State* L, int index, int argNumber, bool allowClosed = false) {
  FileHandle* h = ToHandle(L, index);
  if (!h) luaL_argerror(L, argNumber, "bad file");
  if (!h->block && !allowClosed) luaL_argerror(L, argNumber, "attempt to use a closed file");
  return h;
}

// A new closed handle on the stack.
FileHandle* NewHandle(lua_State* L) {
  auto* h = static_cast<FileHandle*>(lua_newuserdata(L, sizeof(FileHandle)));
  h->block = nullptr;
  h->position = 0;
  h->textMode = 0;
  h->ahead = nullptr;
  luaL_getmetatable(L, kLuaFileHandleMeta);
  lua_setmetatable(L, -2);
  return h;
}

// Opens the file into the handle; FS::Exception passes to the caller.
void OpenInto(FileHandle* h, const char* name, u32 flags, bool append, bool text) {
  QTK::RCPtr<QTK::IBlock> block;
  QTK::FS::Open(block, name, flags);
  h->position = append ? block->GetSize() : 0;
  h->textMode = text ? 1 : 0;
  h->block = block.Detach();
}

// Pushes the default file kept in the metatable (upvalue 1) under key.
void PushDefault(lua_State* L, const char* key) { lua_getfield(L, lua_upvalueindex(1), key); }

// ---------------------------------------------------------------------------
// Reading. Each reader pushes its value and answers true, or pushes nothing
// and answers false.

bool TestEof(lua_State* L, FileHandle* h) {
  char byte;
  try {
    h->block->Read(h->position, &byte, 1);
  } catch (const QTK::FS::Exception&) {
    return false;
  }
  lua_pushliteral(L, "");
  return true;
}

bool ReadBytes(lua_State* L, FileHandle* h, u32 wanted) {
  std::string gathered;
  try {
    const u32 size = h->block->GetSize();
    std::unique_ptr<char[]> chunk;
    while (wanted > 0 && h->position < size) {
      u32 n = size - h->position;
      if (n > kByteChunk) n = kByteChunk;
      if (n > wanted) n = wanted;
      if (!chunk) chunk.reset(new char[kByteChunk]);
      h->block->Read(h->position, chunk.get(), n);
      gathered.append(chunk.get(), n);
      h->position += n;
      wanted -= n;
    }
  } catch (const QTK::FS::Exception&) {
    // What was gathered stands.
  }
  if (wanted > 0 && gathered.empty()) return false;
  lua_pushlstring(L, gathered.data(), gathered.size());
  return true;
}

// The offset and length of the line end in the chunk, or false. In text mode
// the chunk's first "\r\n" (at offset crlf, kNone when it has none) counts
// before any "\n"; else the first "\n", else the first "\r".
bool FindLineEnd(const char* chunk, u32 n, bool text, u32 crlf, u32& at, u32& length) {
  if (text && crlf != kNone) {
    at = crlf;
    length = 2;
    return true;
  }
  const void* end = std::memchr(chunk, '\n', n);
  if (!end) end = std::memchr(chunk, '\r', n);
  if (!end) return false;
  at = static_cast<u32>(static_cast<const char*>(end) - chunk);
  length = 1;
  return true;
}

// The n bytes of the file at the handle's position, from the read-ahead (read
// again from the position when they are not all there). FS::Exception passes.
const char* AheadWindow(FileHandle* h, u32 size, u32 n) {
  if (!h->ahead) h->ahead = new ReadAhead();
  ReadAhead& a = *h->ahead;
  const u32 p = h->position;
  if (a.fileSize != size || p < a.start || p - a.start > a.length || n > a.length - (p - a.start)) {
    a.length = 0;
    a.crlfFrom = a.crlfTo = 0;
    a.crlf = kNone;
    a.fileSize = size;
    a.start = p;
    const u32 wanted = size - p < kReadAhead ? size - p : kReadAhead;
    try {
      if (wanted) h->block->Read(p, a.data.get(), wanted);
      a.length = wanted;
    } catch (const QTK::FS::Exception&) {
      // Only the bytes the line needs, so that a read fails where it would
      // without reading ahead.
      if (n) h->block->Read(p, a.data.get(), n);
      a.length = n;
    }
  }
  return a.data.get() + (p - a.start);
}

// The offset in the window at the handle's position of its first "\r\n", or
// kNone; the scan goes once over the read-ahead, later lines reuse it.
u32 AheadCrlf(FileHandle* h, u32 n) {
  ReadAhead& a = *h->ahead;
  const u32 p = h->position;
  const u32 end = a.start + a.length;
  if (!(p >= a.crlfFrom && (a.crlf == kNone ? p + n <= a.crlfTo : a.crlf >= p))) {
    a.crlfFrom = p;
    a.crlfTo = end;
    a.crlf = kNone;
    const char* d = a.data.get();
    for (u32 i = p - a.start; i + 1 < a.length; ++i) {
      if (d[i] == '\r' && d[i + 1] == '\n') {
        a.crlf = a.start + i;
        break;
      }
    }
  }
  if (a.crlf == kNone || a.crlf + 1 >= p + n) return kNone;
  return a.crlf - p;
}

// Lines keep every byte they hold, zero bytes included. A line is looked for
// in the 32767 bytes at the position, then in the next 32767, and so on.
bool ReadLine(lua_State* L, FileHandle* h) {
  std::string line;
  try {
    // Only the handle's own writes change the size, and they drop the
    // read-ahead: while it stands its size is the block's.
    const u32 size = h->ahead ? h->ahead->fileSize : h->block->GetSize();
    if (size <= h->position) return false;
    for (;;) {
      u32 n = size > h->position ? size - h->position : 0;
      if (n > kLineChunk) n = kLineChunk;
      const char* chunk = AheadWindow(h, size, n);
      u32 at = 0, length = 0;
      const bool text = h->textMode != 0;
      if (FindLineEnd(chunk, n, text, text ? AheadCrlf(h, n) : kNone, at, length)) {
        h->position += at + length;
        if (line.empty()) {
          // The usual line, whole in its first chunk, goes to the script as it lies.
          lua_pushlstring(L, chunk, at);
          return true;
        }
        line.append(chunk, at);
        break;
      }
      line.append(chunk, n);
      h->position += n;
      if (n < kLineChunk) break;
    }
  } catch (const QTK::FS::Exception&) {
    if (line.empty()) return false;
  }
  lua_pushlstring(L, line.data(), line.size());
  return true;
}

// A decimal integer as atoi reads it; the position moves over the leading
// digits only.
bool ReadNumber(lua_State* L, FileHandle* h) {
  char text[kNumberChunk + 1];
  u32 n;
  try {
    const u32 size = h->block->GetSize();
    if (size <= h->position) return false;
    n = size - h->position;
    if (n > kNumberChunk) n = kNumberChunk;
    h->block->Read(h->position, text, n);
  } catch (const QTK::FS::Exception&) {
    return false;
  }
  text[n] = '\0';
  // Wraps to 32 bits as the number type does, instead of atoi's overflow.
  const long long value = std::strtoll(text, nullptr, 10);
  u32 digits = 0;
  while (digits < n && text[digits] >= '0' && text[digits] <= '9') ++digits;
  h->position += digits;
  lua_pushinteger(L, static_cast<int>(static_cast<u32>(value)));
  return true;
}

// Reads the formats from argument first on; one result per format up to and
// including the first that fails (nil).
int ReadFormats(lua_State* L, FileHandle* h, int first) {
  const int nargs = lua_gettop(L) - first + 1;
  if (nargs <= 0) {
    if (!ReadLine(L, h)) lua_pushnil(L);
    return 1;
  }
  luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
  int n = first;
  bool ok = true;
  for (; ok && n < first + nargs; ++n) {
    if (lua_type(L, n) == LUA_TNUMBER) {
      const int count = lua_tointeger(L, n);
      ok = count == 0 ? TestEof(L, h) : ReadBytes(L, h, static_cast<u32>(count));
      continue;
    }
    const char* format = lua_tostring(L, n);
    if (!format || format[0] != '*') return luaL_argerror(L, n, "invalid option");
    switch (format[1]) {
      case 'n':
        ok = ReadNumber(L, h);
        break;
      case 'l':
        ok = ReadLine(L, h);
        break;
      case 'a':
        ok = ReadBytes(L, h, ~0u);
        if (!ok) {  // "*a" succeeds even at the end of the file
          lua_pushliteral(L, "");
          ok = true;
        }
        break;
      case 'w':
        return luaL_error(L, "obsolete option `*w' to `read'");
      default:
        return luaL_argerror(L, n, "invalid format");
    }
  }
  if (!ok) lua_pushnil(L);
  return n - first;
}

// Writes the values from argument first on.
int WriteValues(lua_State* L, FileHandle* h, int first) {
  DropReadAhead(h);
  const int top = lua_gettop(L);
  std::string failure;
  for (int i = first; i <= top; ++i) {
    size_t length;
    const char* data;
    char number[16];
    if (lua_type(L, i) == LUA_TNUMBER) {
      length = static_cast<size_t>(std::snprintf(number, sizeof number, "%d", lua_tointeger(L, i)));
      data = number;
    } else {
      data = luaL_checklstring(L, i, &length);
    }
    try {
      const u32 len = static_cast<u32>(length);
      const u32 end = h->position + len;
      if (h->block->GetSize() < end) h->block->SetSize(end);
      h->block->Write(h->position, data, len);
      h->position = end;
    } catch (const QTK::FS::Exception& e) {
      failure = LuaFailureName(e);
    }
  }
  if (failure.empty()) {
    lua_pushboolean(L, 1);
    return 1;
  }
  return LuaPushFailure(L, nullptr, failure);
}

// Flushes the whole global file system. A failure is reported, not hidden.
int FlushAll(lua_State* L) {
  try {
    QTK::FS::Flush();
  } catch (const QTK::FS::Exception& e) {
    return LuaPushFailure(L, nullptr, LuaFailureName(e));
  }
  lua_pushboolean(L, 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Line iterators: upvalues metatable, handle, close-at-end flag.

int LinesIterator(lua_State* L) {
  auto* h = static_cast<FileHandle*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (!h || !h->block) return luaL_error(L, "file is already closed");
  if (ReadLine(L, h)) return 1;
  if (lua_toboolean(L, lua_upvalueindex(3))) CloseHandle(h);
  return 0;
}

// Pushes an iterator over the handle at index.
void PushLines(lua_State* L, int index, bool closeAtEnd) {
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  luaL_getmetatable(L, kLuaFileHandleMeta);
  lua_pushvalue(L, index);
  lua_pushboolean(L, closeAtEnd);
  lua_pushcclosure(L, LinesIterator, 3);
}

// ---------------------------------------------------------------------------
// Methods.

int MFlush(lua_State* L) {
  CheckHandle(L, 1, 1);
  return FlushAll(L);
}

int MRead(lua_State* L) { return ReadFormats(L, CheckHandle(L, 1, 1), 2); }

int MLines(lua_State* L) {
  CheckHandle(L, 1, 1);
  PushLines(L, 1, false);
  return 1;
}

int MSeek(lua_State* L) {
  static const char* const kWhence[] = {"set", "cur", "end", nullptr};
  FileHandle* h = CheckHandle(L, 1, 1);
  const int whence = luaL_checkoption(L, 2, "cur", kWhence);
  const u32 offset = static_cast<u32>(luaL_optinteger(L, 3, 0));
  DropReadAhead(h);
  if (whence == 0) {
    h->position = offset;
  } else if (whence == 1) {
    h->position += offset;
  } else {
    h->position = h->block->GetSize() + offset;
  }
  lua_pushinteger(L, static_cast<int>(h->position));
  return 1;
}

int MWrite(lua_State* L) { return WriteValues(L, CheckHandle(L, 1, 1), 2); }

int MClose(lua_State* L) {
  CloseHandle(CheckHandle(L, 1, 1));
  lua_pushboolean(L, 1);
  return 1;
}

int MGc(lua_State* L) {
  if (FileHandle* h = ToHandle(L, 1)) {
    if (h->block) CloseHandle(h);
    DropReadAhead(h);
  }
  return 0;
}

int MToString(lua_State* L) {
  FileHandle* h = CheckHandle(L, 1, 1, true);
  if (!h->block)
    lua_pushliteral(L, "file (closed)");
  else
    lua_pushfstring(L, "file (%p)", lua_touserdata(L, 1));
  return 1;
}

// ---------------------------------------------------------------------------
// The io table; upvalue 1 is the metatable.

// Sets the default file key from argument 1 (a name opened with mode, or a
// handle) and returns the default.
int SetDefault(lua_State* L, const char* key, const char* mode) {
  if (!lua_isnoneornil(L, 1)) {
    if (lua_type(L, 1) == LUA_TSTRING) {
      const char* name = lua_tostring(L, 1);
      FileHandle* h = NewHandle(L);
      std::string failure;
      try {
        OpenInto(h, name, FlagsFromMode(mode), false, false);
      } catch (const QTK::FS::Exception& e) {
        failure = LuaFailureName(e);
      }
      if (!failure.empty()) return luaL_argerror(L, 1, lua_pushfstring(L, "%s: %s", name, failure.c_str()));
    } else {
      CheckHandle(L, 1, 1);
      lua_pushvalue(L, 1);
    }
    lua_setfield(L, lua_upvalueindex(1), key);
  }
  PushDefault(L, key);
  return 1;
}

int IoInput(lua_State* L) { return SetDefault(L, "_input", "r"); }
int IoOutput(lua_State* L) { return SetDefault(L, "_output", "w"); }

int IoLines(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    PushDefault(L, "_input");
    CheckHandle(L, 1, 1);
    PushLines(L, 1, false);
    return 1;
  }
  const char* name = luaL_checkstring(L, 1);
  FileHandle* h = NewHandle(L);
  std::string failure;
  try {
    OpenInto(h, name, QTK::FS::fRead, false, false);
  } catch (const QTK::FS::Exception& e) {
    failure = LuaFailureName(e);
  }
  if (!failure.empty()) return luaL_argerror(L, 1, failure.c_str());
  PushLines(L, lua_gettop(L), true);
  return 1;
}

int IoClose(lua_State* L) {
  if (lua_isnone(L, 1)) PushDefault(L, "_output");
  return MClose(L);
}

int IoFlush(lua_State* L) {
  PushDefault(L, "_output");
  CheckHandle(L, -1, -1);
  lua_pop(L, 1);
  return FlushAll(L);
}

int IoOpen(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  FileHandle* h = NewHandle(L);
  try {
    OpenInto(h, name, FlagsFromMode(mode), std::strchr(mode, 'a') != nullptr, std::strchr(mode, 't') != nullptr);
  } catch (const QTK::FS::Exception& e) {
    return LuaPushFailure(L, name, LuaFailureName(e));
  }
  return 1;
}

int IoPopen(lua_State* L) { return luaL_error(L, "`popen' not supported"); }

int IoRead(lua_State* L) {
  PushDefault(L, "_input");
  FileHandle* h = CheckHandle(L, -1, -1);
  lua_pop(L, 1);
  return ReadFormats(L, h, 1);
}

int IoTmpfile(lua_State* L) { return luaL_error(L, "`tmpfile' not supported"); }

int IoType(lua_State* L) {
  luaL_checkany(L, 1);
  FileHandle* h = ToHandle(L, 1);
  if (!h)
    lua_pushnil(L);
  else if (h->block)
    lua_pushliteral(L, "file");
  else
    lua_pushliteral(L, "closed file");
  return 1;
}

int IoWrite(lua_State* L) {
  PushDefault(L, "_output");
  FileHandle* h = CheckHandle(L, -1, -1);
  lua_pop(L, 1);
  return WriteValues(L, h, 1);
}

int IoListFiles(lua_State* L) {
  const char* folder = nullptr;
  const char* mask = "*";
  const char* mode = "";
  LuaCheckResult check;
  switch (lua_gettop(L)) {
    case 1:
      check = LuaCheckArgs<LuaArg::string>(L, &folder);
      break;
    case 2:
      check = LuaCheckArgs<LuaArg::string, LuaArg::string>(L, &folder, &mask);
      break;
    default:
      check = LuaCheckArgs<LuaArg::string, LuaArg::string, LuaArg::string>(L, &folder, &mask, &mode);
      break;
  }
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  std::vector<std::string> paths;
  try {
    paths = std::strcmp(mode, "recursive") == 0 ? QTK::FS::ListFilesRecursive(folder, mask)
                                                  : QTK::FS::ListFiles(folder, mask);
  } catch (const QTK::FS::Exception& e) {
    // A folder that cannot be listed is reported like any file-system failure.
    return LuaPushFailure(L, folder, LuaFailureName(e));
  }
  lua_createtable(L, static_cast<int>(paths.size()), 0);
  int index = 0;
  for (const std::string& path : paths) {
    lua_pushlstring(L, path.data(), path.size());
    lua_rawseti(L, -2, ++index);
  }
  return 1;
}

int IoExists(lua_State* L) {
  lua_pushboolean(L, QTK::FS::Exists(luaL_checkstring(L, 1)));
  return 1;
}

int IoCreatePath(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  std::string failure;
  try {
    QTK::FS::CreatePath(path);
  } catch (const QTK::FS::Exception& e) {
    failure = LuaFailureName(e);
  }
  if (!failure.empty()) return luaL_error(L, "Error creating path: %s", failure.c_str());
  return 0;
}

const luaL_Reg kMethods[] = {
    {"flush", MFlush}, {"read", MRead},   {"lines", MLines}, {"seek", MSeek},
    {"write", MWrite}, {"close", MClose}, {"__gc", MGc},     {"__tostring", MToString},
    {nullptr, nullptr},
};

const luaL_Reg kIo[] = {
    {"input", IoInput},     {"output", IoOutput},     {"lines", IoLines},         {"close", IoClose},
    {"flush", IoFlush},     {"open", IoOpen},         {"popen", IoPopen},         {"read", IoRead},
    {"tmpfile", IoTmpfile}, {"type", IoType},         {"write", IoWrite},         {"listfiles", IoListFiles},
    {"exists", IoExists},   {"createpath", IoCreatePath}, {nullptr, nullptr},
};

}  // namespace

int LuaOpenOsAndIo(lua_State* L) {
  LuaOpenOs(L);
  lua_settop(L, 0);
  luaL_newmetatable(L, kLuaFileHandleMeta);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kMethods);
  // The io table: every function a closure over the metatable.
  lua_createtable(L, 0, static_cast<int>(sizeof kIo / sizeof kIo[0]) - 1);
  for (const luaL_Reg* r = kIo; r->name; ++r) {
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, r->func, 1);
    lua_setfield(L, -2, r->name);
  }
  lua_pushvalue(L, -1);
  lua_setglobal(L, "io");
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, -3);
      lua_setfield(L, -2, "io");
    }
  }
  lua_settop(L, 0);
  return 0;
}

}  // namespace ZMB
