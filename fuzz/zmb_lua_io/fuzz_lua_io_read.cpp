// The input becomes a file on a memory file system; a script reads it back
// through the engine's io library in every way and checks what it gets: the
// whole rest and byte counts give the file exactly, lines of mode "r" hold no
// LF and never more bytes than the file, numbers end. A broken rule aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "zmb/lua/luaBase.h"

namespace {

const char* const kCheck = R"lua(
local size, step = ...
local function fail(what) error("broken: " .. what) end
local f = io.open("mem/in.bin", "r")
local all = f:read("*a")
if #all ~= size then fail("*a length") end
f:seek("set", 0)
local parts = {}
while true do
  local piece = f:read(step)
  if not piece then break end
  parts[#parts + 1] = piece
end
if table.concat(parts) ~= all then fail("byte counts") end
for _, mode in ipairs({"r", "rt"}) do
  f:close()
  f = io.open("mem/in.bin", mode)
  local bytes, count = 0, 0
  for line in f:lines() do
    count = count + 1
    bytes = bytes + #line
    if mode == "r" and string.find(line, "\n", 1, true) then fail("LF inside a line") end
    if count > size then fail("more lines than bytes") end
  end
  if bytes > size then fail("lines longer than the file") end
end
f:seek("set", 0)
for i = 1, 64 do
  local n = f:read("*n")
  if n == nil then break end
  f:read(1)
end
f:close()
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = [] {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(QTK::CreateMemFS().Get()), "mem");
    QTK::FS::Init(dispatch.Get());
    ZMB::SetLuaMemorySetting(16);
    return ZMB::LuaInit();
  }();
  if (size == 0) return 0;
  const int step = 1 + data[0] % 64;
  {
    QTK::RCPtr<QTK::IBlock> file =
        QTK::FS::Open("mem/in.bin", QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    file->SetSize(static_cast<QTK::u32>(size - 1));
    if (size > 1) file->Write(0, data + 1, static_cast<QTK::u32>(size - 1));
  }
  if (luaL_loadstring(L, kCheck) != 0) std::abort();
  lua_pushinteger(L, static_cast<int>(size - 1));
  lua_pushinteger(L, step);
  if (lua_pcall(L, 2, 0, 0) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
