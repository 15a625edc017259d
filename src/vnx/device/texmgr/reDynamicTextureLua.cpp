// The scripts' table "DTM": tuning and inspecting texture streaming. Every
// function works on the one streaming manager and the process-wide streaming
// values; functions with arguments check them first and, on a wrong count or
// type, report and do nothing.
#include <cstdio>
#include <map>
#include <string>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace VNX {
namespace {

using ZMB::LuaArg::boolean;
using ZMB::LuaArg::number;
using ZMB::LuaArg::string;

// An empty message means the arguments passed. Otherwise the error goes to the state kept in the
// result, and the caller returns without acting.
bool Ok(const ZMB::LuaCheckResult& r) {
  if (r.message.empty()) return true;
  ZMB::LuaReportError(r.state, r.message);
  return false;
}

// Null before a manager is constructed and after it is destroyed, hence the tests at the callers.
CDynamicTextureManager* Dtm() { return CDynamicTextureManager::Get(); }

int GetPriorityBoost(lua_State* L) {
  // Scripts see the boost as a whole percentage, cut towards zero: the starting 1.7 reads as 170.
  lua_pushinteger(L, lua_Integer(CDynamicTextureManager::GetPriorityBoost() * 100.0f));
  return 1;
}

int SetPriorityBoost(lua_State* L) {
  int n = 0;
  // Percent back to a factor, 150 to 1.5. The boost is static, so this works even without a
  // manager.
  if (Ok(ZMB::LuaCheckArgs<number>(L, &n))) CDynamicTextureManager::SetPriorityBoost(float(n) * 0.01f);
  return 0;
}

int Reset(lua_State*) {
  // Raises a flag and leaves the slots alone; they change when CreateSlots next runs, which clears
  // the flag.
  CDynamicTextureManager::RequestRebuild();
  return 0;
}

int GetSlotLevels(lua_State* L) {
  int64_t s = Var::DTM_min_size.Get();
  const int64_t max = Var::DTM_max_size.Get();
  int levels = 1;
  // Counts the sizes from the smallest slot to the largest by doubling: 64 to 1024 gives 5. The
  // 64-bit copy cannot overflow on the last doubling, and a minimum of 0 or less gives 1 instead
  // of looping for ever.
  for (; s > 0 && s < max; s *= 2) ++levels;
  lua_pushinteger(L, levels);
  return 1;
}

int Flush(lua_State*) {
  if (CDynamicTextureManager* dtm = Dtm()) dtm->Flush();
  return 0;
}

int Enable(lua_State* L) {
  bool on = false;
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on))) TextureManager::EnableDTM(on);
  return 0;
}

int UseAsyncReader(lua_State* L) {
  bool on = false;
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on))) SetUseAsyncReader(on);
  return 0;
}

int SetDebugTextures(lua_State* L) {
  const char* mode = nullptr;
  if (!Ok(ZMB::LuaCheckArgs<string>(L, &mode))) return 0;
  CDynamicTextureManager* dtm = Dtm();
  if (!dtm) return 0;
  // A std::string makes the comparisons below look at characters, not pointers. Any word other
  // than acc and off turns the display on with mode 0.
  const std::string m = mode;
  if (m == "acc") dtm->SetDebugTextures(true, 1);
  else if (m == "off") dtm->SetDebugTextures(false, 0);
  else dtm->SetDebugTextures(true, 0);
  return 0;
}

int Uncache(lua_State* L) {
  const char* name = nullptr;
  if (!Ok(ZMB::LuaCheckArgs<string>(L, &name))) return 0;
  CDynamicTextureManager* dtm = Dtm();
  if (!dtm || !g_TextureLowLevel) return 0;
  // Queues the id; the slots are freed in a later Update, and only if the texture is not requested
  // then.
  dtm->Unload(g_TextureLowLevel->GetId(name, TextureKind::Dynamic));
  return 0;
}

int SetDecay(lua_State* L) {
  int n = 0;
  // The argument is a percentage: 90 makes Update multiply the slot priorities by 0.9 when it ages
  // them.
  if (Ok(ZMB::LuaCheckArgs<number>(L, &n)))
    if (CDynamicTextureManager* dtm = Dtm()) dtm->SetDecay(float(n) * 0.01f);
  return 0;
}

int SetReloadDelay(lua_State* L) {
  int ms = 0;
  if (Ok(ZMB::LuaCheckArgs<number>(L, &ms)))
    if (CDynamicTextureManager* dtm = Dtm()) dtm->SetReloadDelay(ms);
  return 0;
}

int SetClampError(lua_State* L) {
  bool on = false;
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on)))
    if (TextureManager* manager = TextureManager::Get()) manager->clampError = on;
  return 0;
}

int SetAccurate(lua_State* L) {
  bool on = false;
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on))) CDynamicTextureManager::SetAccurate(on);
  return 0;
}

int ForceErrTex(lua_State* L) {
  bool on = false;
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on)))
    if (CDynamicTextureManager* dtm = Dtm()) dtm->SetForceErrorTexture(on);
  return 0;
}

int ForceFallbacks(lua_State* L) {
  bool on = false;
  // While this is on, Update counts the frame and returns, so it polls and places nothing.
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on)))
    if (CDynamicTextureManager* dtm = Dtm()) dtm->SetForceFallbacks(on);
  return 0;
}

int EnableStatsRecord(lua_State* L) {
  bool on = false;
  if (Ok(ZMB::LuaCheckArgs<boolean>(L, &on)))
    if (CDynamicTextureManager* dtm = Dtm()) dtm->SetStatsRecord(on);
  return 0;
}

// CountFormats pastes these names between quotes in script text, so they must hold no quote or
// backslash.
const char* FormatName(uint32_t format) {
  switch (format) {
    case Gfx::kFmtDXT1: return "dxt1";
    case Gfx::kFmtDXT2: return "dxt2";
    case Gfx::kFmtDXT3: return "dxt3";
    case Gfx::kFmtDXT4: return "dxt4";
    case Gfx::kFmtDXT5: return "dxt5";
    case Gfx::kFmtA8R8G8B8: return "argb32";
    default: return "unknown";
  }
}

// Only the fixed format names and counts go into the printed chunks.
int CountFormats(lua_State* L) {
  CTextureLowLevel* table = g_TextureLowLevel;
  if (!table) return 0;
  std::map<std::string, int> counts;
  for (int32_t id = 0; id < table->GetCount(); ++id) {
    TextureManager::LoadTextureInfo(id);
    ++counts[FormatName(table->Entry(id).format)];
  }
  // The longest line, with unknown and a ten-digit count, takes 30 characters and the terminator.
  char chunk[64];
  for (const auto& [name, count] : counts) {
    std::snprintf(chunk, sizeof chunk, "print('%s = %d');", name.c_str(), count);
    ZMB::LuaRunString(chunk, nullptr, L);
  }
  return 0;
}

// The names go to print as one string value, never into script text.
int TexName(lua_State* L) {
  int id = 0;
  if (!Ok(ZMB::LuaCheckArgs<number>(L, &id))) return 0;
  CTextureLowLevel* table = g_TextureLowLevel;
  if (!table || id < 0 || id >= table->GetCount()) return 0;
  TextureManager::LoadTextureInfo(id);
  const TextureEntry& e = table->Entry(id);
  const std::string line = "texid " + std::to_string(id) + ": " + e.name + " (" + e.fileName + ")";
  lua_getglobal(L, "print");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  lua_pushlstring(L, line.data(), line.size());
  // A failed call leaves its error message on the stack, and popping it keeps the stack level.
  if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  return 0;
}

// luaL_register reads entries up to the null pair, so new functions go before it.
const luaL_Reg kDtmFunctions[] = {
    {"EnableStatsRecord", EnableStatsRecord},
    {"GetPriorityBoost", GetPriorityBoost},
    {"SetPriorityBoost", SetPriorityBoost},
    {"Reset", Reset},
    {"GetSlotLevels", GetSlotLevels},
    {"Flush", Flush},
    {"Enable", Enable},
    {"UseAsyncReader", UseAsyncReader},
    {"SetDebugTextures", SetDebugTextures},
    {"Uncache", Uncache},
    {"SetDecay", SetDecay},
    {"SetReloadDelay", SetReloadDelay},
    {"SetClampError", SetClampError},
    {"SetAccurate", SetAccurate},
    {"ForceErrTex", ForceErrTex},
    {"ForceFallbacks", ForceFallbacks},
    {"TexName", TexName},
    {"CountFormats", CountFormats},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaDtm(lua_State* L) {
  luaL_register(L, "DTM", kDtmFunctions);
  // luaL_register leaves the table on the stack; the pop restores the caller's stack.
  lua_pop(L, 1);
}

}  // namespace VNX
