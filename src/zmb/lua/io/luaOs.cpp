// The engine's os library: Lua 5.0's os functions, with file operations on the
// global file system.
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qtk/fs/fsInterfaces.h"
#include "zmb/lua/io/luaLib.h"

namespace ZMB {

namespace {

// The process's start, as near as static initialisation comes to it.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

// Milliseconds since the process started, cut down to whole seconds.
int OsClock(lua_State* L) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_processStart).count();
  // Integer division drops the part second before scaling back: 2750 ms gives 2, then 2000.
  lua_pushinteger(L, static_cast<int>(ms / 1000 * 1000));
  return 1;
}

void SetIntField(lua_State* L, const char* key, int value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// A negative tm_isdst leaves the key out, so the script reads nil and not false.
void SetBoolField(lua_State* L, const char* key, int value) {
  if (value < 0) return;  // undefined
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

int OsDate(lua_State* L) {
  const char* format = luaL_optstring(L, 1, "%c");
  time_t t = static_cast<time_t>(luaL_optinteger(L, 2, -1));
  // -1 stands for a missing time, so a script that passes -1 itself also gets the present time.
  if (t == static_cast<time_t>(-1)) t = std::time(nullptr);
  // Storage for the _r calls. stm points to it, or is null when the time cannot be broken down,
  // and the script then gets nil.
  std::tm parts;
  std::tm* stm;
  if (*format == '!') {
    stm = gmtime_r(&t, &parts);
    ++format;
  } else {
    stm = localtime_r(&t, &parts);
  }
  if (!stm) {
    lua_pushnil(L);
  } else if (std::strcmp(format, "*t") == 0) {
    lua_createtable(L, 0, 9);
    SetIntField(L, "sec", stm->tm_sec);
    SetIntField(L, "min", stm->tm_min);
    SetIntField(L, "hour", stm->tm_hour);
    SetIntField(L, "day", stm->tm_mday);
    // tm counts months and weekdays from 0 and years from 1900: March 2024 is held as 2 and 124
    // and comes out as 3 and 2024.
    SetIntField(L, "month", stm->tm_mon + 1);
    SetIntField(L, "year", stm->tm_year + 1900);
    SetIntField(L, "wday", stm->tm_wday + 1);
    SetIntField(L, "yday", stm->tm_yday + 1);
    SetBoolField(L, "isdst", stm->tm_isdst);
  } else {
    char text[256];
    // At most 255 bytes fit beside the terminator; strftime returns 0 for a longer text, which
    // becomes a Lua error and not a cut-off result.
    const size_t n = std::strftime(text, sizeof text, format, stm);
    if (n == 0) return luaL_error(L, "`date' format too long");
    lua_pushlstring(L, text, n);
  }
  return 1;
}

int OsDifftime(lua_State* L) {
  const time_t t2 = static_cast<time_t>(luaL_checkinteger(L, 1));
  const time_t t1 = static_cast<time_t>(luaL_optinteger(L, 2, 0));
  lua_pushinteger(L, static_cast<int>(std::difftime(t2, t1)));
  return 1;
}

// The command's exit code, as the runtime library answers on the system the
// scripts were written for; -1 when the command did not end normally.
int OsExecute(lua_State* L) {
  const int status = std::system(luaL_checkstring(L, 1));
  int result = status;
  // system answers with a wait status, not an exit code: a command that ends with exit 3 gives 3,
  // one killed by a signal gives -1. A status of -1 means that system itself failed, and it passes
  // through.
  if (status != -1) result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  lua_pushinteger(L, result);
  return 1;
}

// Ends the process at once; the engine's shutdown does not run.
int OsExit(lua_State* L) { std::exit(static_cast<int>(luaL_optinteger(L, 1, 0))); }

int OsGetenv(lua_State* L) {
  const char* value = std::getenv(luaL_checkstring(L, 1));
  if (value)
    lua_pushstring(L, value);
  else
    lua_pushnil(L);
  return 1;
}

int OsRemove(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  std::string failure;
  // The Lua pushes wait until the handler has ended; failure carries the name out, and an empty
  // one means success. Only the file-system family is caught here.
  try {
    QTK::FS::Delete(path);
  } catch (const QTK::FS::Exception& e) {
    failure = LuaFailureName(e);
  }
  if (!failure.empty()) return LuaPushFailure(L, path, failure);
  lua_pushboolean(L, 1);
  return 1;
}

int OsRename(lua_State* L) {
  const char* from = luaL_checkstring(L, 1);
  const char* to = luaL_checkstring(L, 2);
  std::string failure;
  try {
    QTK::FS::Rename(from, to);
  } catch (const QTK::FS::Exception& e) {
    failure = LuaFailureName(e);
  }
  // The message names the source path even when the target caused the failure.
  if (!failure.empty()) return LuaPushFailure(L, from, failure);
  lua_pushboolean(L, 1);
  return 1;
}

int OsSetlocale(lua_State* L) {
  static const int kCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char* const kNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
  const char* locale = lua_tostring(L, 1);
  const int category = luaL_checkoption(L, 2, "all", kNames);
  // lua_tostring gives null for nil but also for a table or a boolean. Rejecting those leaves null
  // for the one case where setlocale only reports the current locale.
  luaL_argcheck(L, locale || lua_isnoneornil(L, 1), 1, "string expected");
  const char* result = std::setlocale(kCategories[category], locale);
  if (result)
    lua_pushstring(L, result);
  else
    lua_pushnil(L);
  return 1;
}

// A field of the date table on top; d < 0 makes it required.
int GetDateField(lua_State* L, const char* key, int d) {
  lua_getfield(L, -1, key);
  int result;
  if (lua_isnumber(L, -1)) {
    result = lua_tointeger(L, -1);
  } else {
    if (d < 0) return luaL_error(L, "field `%s' missing in date table", key);
    result = d;
  }
  lua_pop(L, 1);
  return result;
}

int OsTime(lua_State* L) {
  time_t t;
  if (lua_isnoneornil(L, 1)) {
    t = std::time(nullptr);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    // GetDateField reads the table at the top of the stack, so further arguments are dropped
    // first.
    lua_settop(L, 1);
    std::tm ts{};
    ts.tm_sec = GetDateField(L, "sec", 0);
    ts.tm_min = GetDateField(L, "min", 0);
    ts.tm_hour = GetDateField(L, "hour", 12);
    ts.tm_mday = GetDateField(L, "day", -1);
    // Back to tm's counting: month 3 becomes 2, and year 2024 becomes 124 below.
    ts.tm_mon = GetDateField(L, "month", -1) - 1;
    ts.tm_year = GetDateField(L, "year", -1) - 1900;
    lua_getfield(L, -1, "isdst");
    // A missing isdst reads as false, so the fields are then taken as standard time.
    ts.tm_isdst = lua_toboolean(L, -1);
    lua_pop(L, 1);
    // mktime reads the fields as local time and carries those out of range: January 32 becomes
    // February 1.
    t = std::mktime(&ts);
  }
  if (t == static_cast<time_t>(-1))
    lua_pushnil(L);
  else
    lua_pushinteger(L, static_cast<int>(t));
  return 1;
}

int OsTmpname(lua_State* L) { return luaL_error(L, "`tmpname' not supported"); }

const luaL_Reg kOs[] = {
    {"clock", OsClock},   {"date", OsDate},         {"difftime", OsDifftime}, {"execute", OsExecute},
    {"exit", OsExit},     {"getenv", OsGetenv},     {"remove", OsRemove},     {"rename", OsRename},
    {"setlocale", OsSetlocale}, {"time", OsTime},   {"tmpname", OsTmpname},   {nullptr, nullptr},
};

}  // namespace

// Registers the "os" table (global and package.loaded.os); leaves it on the stack.
int LuaOpenOs(lua_State* L) {
  luaL_register(L, "os", kOs);
  return 1;
}

}  // namespace ZMB
