// The input is the persistence stream of a save game's Lua section (the tag and
// reserved word are put in front). It goes through the whole load sequence; the
// rebuilt table is walked by ApplySavedGameTable, and a full collection after
// each input checks the rebuilt objects.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/lua/persist/pluto.h"

namespace {

const char* const kSetup = R"(
  game = { g_Classes = { Unit = {} } }
  function ClearLuaNonPermanent() end
  local function walk(v, seen, depth)
    if type(v) ~= "table" or seen[v] or depth > 50 then return end
    seen[v] = true
    for k, x in pairs(v) do walk(k, seen, depth + 1) walk(x, seen, depth + 1) end
    walk(getmetatable(v), seen, depth + 1)
  end
  function ApplySavedGameTable(saved)
    walk(saved, {}, 0)
    if type(saved) == "table" then
      for _, v in pairs(saved) do
        if type(v) == "thread" then local _ = coroutine.status(v) end
        if type(v) == "function" then local _ = pluto.getparams(v) end
      end
    end
  end
)";

lua_State* Setup() {
  QTK::g_dcDebug.enabled = false;
  ZMB::SetLuaMemorySetting(32);
  lua_State* L = ZMB::LuaInit();
  ZMB::OpenLuaPluto(L);
  lua_settop(L, 0);
  if (luaL_dostring(L, kSetup) != 0) __builtin_trap();
  ZMB::RegisterLuaPersist();
  lua_settop(L, 0);
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = Setup();
  std::string bytes("LUA\0\0\0\0\0", 8);
  bytes.append(reinterpret_cast<const char*>(data), size);
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  try {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
    ZMB::LuaLoadState(stream.Get());
  } catch (const QTK::Exception&) {
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
