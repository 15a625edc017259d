// The script library "options".
#include "zmb/app/options/appOptions.h"
#include "zmb/app/options/appOptionsLinks.h"
#include "zmb/app/options/appRenderConfig.h"
#include "zmb/lua/call/luaCheck.h"

namespace ZMB {
namespace {

// Set...Volume(percent): exactly one number.
template <void (*Set)(QTK::i32)>
int SetVolume(lua_State* L) {
  int percent = 0;
  LuaCheckResult check = LuaCheckArgs<LuaArg::number>(L, &percent);
  // An empty message means that the argument passed the check. Otherwise the setter is not called
  // and the volume stays as it was.
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  Set(percent);
  return 0;
}

// The getter is a template argument because a lua_CFunction receives nothing but the state; each
// instantiation is a function of its own that the table below can name.
template <QTK::i32 (*Get)()>
int GetVolume(lua_State* L) {
  lua_pushinteger(L, Get());
  return 1;
}

int GetMaxVolume(lua_State* L) {
  // The top of the percent scale, matching the 0 to 100 clamp in SetVoiceTypePercent.
  lua_pushinteger(L, 100);
  return 1;
}

int Init(lua_State*) {
  LoadOptions();
  return 0;
}

int GetResolutions(lua_State* L) {
  PushDisplayModes(L);
  return 1;
}

int GetCurResolutionAndRefresh(lua_State* L) {
  QTK::i32 refresh = 0;
  const QTK::i32 mode = FindCurrentDisplayMode(refresh);
  // Both indices count from 0 here and from 1 in Lua: mode 2 with refresh rate 0 is returned as 3,
  // 1.
  lua_pushinteger(L, mode + 1);
  lua_pushinteger(L, refresh + 1);
  return 2;
}

int GetDetails(lua_State* L) {
  const std::vector<DetailPreset>& presets = GetDetailPresets();
  lua_createtable(L, static_cast<int>(presets.size()), 0);
  int position = 0;
  for (const DetailPreset& preset : presets) {
    lua_createtable(L, 0, static_cast<int>(preset.size()));
    for (const auto& [key, value] : preset) SetTableString(L, key.c_str(), value.c_str());
    // The inner table is on top and the outer one below it, hence -2. lua_rawseti pops the inner
    // table, which leaves the outer one on top for the next preset and as the result at the end.
    lua_rawseti(L, -2, ++position);
  }
  return 1;
}

int GetCurDetailsIdx(lua_State* L) {
  lua_pushinteger(L, GetCurrentDetailsIndex() + 1);
  return 1;
}

int IsFullScreen(lua_State* L) {
  lua_pushboolean(L, GetDisplaySource().IsFullScreen());
  return 1;
}

int RestoreVideoMode(lua_State*) {
  RestoreVideoModeFromConfig();
  // The chain is rebuilt after the restore, so the restore itself still runs with the chain as it
  // stood.
  GetOptionsHost().loadConfigChain();
  return 0;
}

int ChangeVideoMode(lua_State* L) {
  int width = 0, height = 0, bits = 0, frequency = 0, antialiasing = 0;
  bool fullscreen = false;
  LuaCheckResult check =
      LuaCheckArgs<LuaArg::number, LuaArg::number, LuaArg::number, LuaArg::number, LuaArg::number, LuaArg::boolean>(
          L, &width, &height, &bits, &frequency, &antialiasing, &fullscreen);
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  // The request is only handed over here; a script learns its outcome by polling
  // VideoModeChangeStatus.
  if (IVideoModeRequests* requests = GetVideoModeRequests())
    requests->RequestVideoMode(width, height, bits, frequency, antialiasing, fullscreen);
  return 0;
}

int VideoModeChangeStatus(lua_State* L) {
  IVideoModeRequests* requests = GetVideoModeRequests();
  lua_pushinteger(L, requests ? requests->GetStatus() : 0);
  return 1;
}

// SetDetails(index, values). The index must name a preset: any other is
// reported and changes nothing, since every later use of the current index
// reads that preset. String keys with string or number values are merged.
int SetDetails(lua_State* L) {
  std::vector<DetailPreset>& presets = GetDetailPresets();
  const int count = static_cast<int>(presets.size());
  // Tests the exact type, so the string "2" is refused although lua_tointeger would convert it.
  if (lua_type(L, 1) != LUA_TNUMBER) {
    LuaReportError(L, LuaArgTypeError(L, 1, "number"));
    return 0;
  }
  const int index = static_cast<int>(lua_tointeger(L, 1));
  if (index < 1 || index > count) {
    LuaReportError(L, QTK::FormatString("\narg 1 - preset index %d outside 1 to %d.", index, count));
    return 0;
  }
  // The selection takes effect before the second argument is looked at, so SetDetails(2) without a
  // table just switches to the second preset.
  SetCurrentDetailsIndex(index - 1);
  if (!lua_istable(L, 2)) return 0;
  DetailPreset& preset = presets[static_cast<size_t>(index - 1)];
  lua_pushnil(L);
  while (lua_next(L, 2)) {
    const int type = lua_type(L, -1);
    if (lua_type(L, -2) == LUA_TSTRING && (type == LUA_TSTRING || type == LUA_TNUMBER)) {
      // lua_tostring turns a number into a string in place, so it works on a copy and leaves the
      // table's value alone. With the copy on top, the value is at -2 and the key at -3. The key
      // is known to be a string, so reading it cannot change it and upset lua_next. The text is
      // stored before the copy is popped, since its pointer is only good while the value is on the
      // stack.
      lua_pushvalue(L, -1);
      const char* value = lua_tostring(L, -1);
      preset[lua_tostring(L, -3)] = value;
      lua_pop(L, 1);
    }
    // Drops the value and leaves the key, from which lua_next continues.
    lua_pop(L, 1);
  }
  return 0;
}

int Save(lua_State* L) {
  // The save comes first, so the file has been dealt with before the render configuration is
  // applied.
  SaveOptions();
  CallApplyRenderConfig(L);
  return 0;
}

int GetConfigKey(lua_State* L) {
  const char* section = nullptr;
  const char* key = nullptr;
  LuaCheckResult check = LuaCheckArgs<LuaArg::string, LuaArg::string>(L, &section, &key);
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  lua_pushinteger(L, GetConfigInt(section, key));
  return 1;
}

// The names are what scripts call. RegisterLuaOptions walks the array by its size, so there is no
// closing null entry; luaL_register would need one.
const luaL_Reg kOptionsFunctions[] = {
    {"SetSoundVolume", SetVolume<SetSoundVolumePercent>},
    {"SetVoiceVolume", SetVolume<SetVoiceVolumePercent>},
    {"SetMusicVolume", SetVolume<SetMusicVolumePercent>},
    {"GetSoundVolume", GetVolume<GetSoundVolumePercent>},
    {"GetVoiceVolume", GetVolume<GetVoiceVolumePercent>},
    {"GetMusicVolume", GetVolume<GetMusicVolumePercent>},
    {"GetMaxVolume", GetMaxVolume},
    {"Init", Init},
    {"GetResolutions", GetResolutions},
    {"GetCurResolutionAndRefresh", GetCurResolutionAndRefresh},
    {"GetDetails", GetDetails},
    {"GetCurDetailsIdx", GetCurDetailsIdx},
    {"IsFullScreen", IsFullScreen},
    {"RestoreVideoMode", RestoreVideoMode},
    {"ChangeVideoMode", ChangeVideoMode},
    {"VideoModeChangeStatus", VideoModeChangeStatus},
    {"SetDetails", SetDetails},
    {"Save", Save},
    {"GetConfigKey", GetConfigKey},
};

}  // namespace

int RegisterLuaOptions(lua_State* L) {
  lua_getglobal(L, "options");
  // An existing table is extended and keeps its other fields, such as the invwheel and autosave
  // that GetInvertMouseWheel and GetAutoSave read. Any other value under that name is replaced by
  // a new table.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setglobal pops what it stores, so a second reference keeps the table on the stack for
    // the loop.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "options");
  }
  for (const luaL_Reg& entry : kOptionsFunctions) {
    lua_pushcfunction(L, entry.func);
    lua_setfield(L, -2, entry.name);
  }
  lua_pop(L, 1);
  return 1;
}

}  // namespace ZMB
