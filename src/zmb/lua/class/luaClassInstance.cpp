/*
 * Keeps the properties of C++ game objects in Lua tables, found by an integer handle in
 * game.g_LuaObjRefs. LuaPlaceObject has the scripts build such a table around a userdata holding
 * the owner pointer and stores the returned handle; -1 stands for no table. Getters go through
 * PushProperty, which falls back to the class table, and most setters through BeginSet; both hand
 * back the old stack top, which the caller must restore. The destructor lets the scripts finish
 * the object and then clears the pointer in its table. Except there, the members that use
 * g_LuaState need it to be set.
 */
#include "zmb/lua/class/luaClassInstance.h"

#include <cstdio>
#include <cstring>

#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

namespace {

// Pushes game[name] (nil when "game" is not a table), both read raw.
void PushGameField(lua_State* L, const char* name) {
  // Leaves exactly one value on the stack on both paths. The raw reads run no metamethods, so a
  // missing name simply gives nil, and a later lua_pcall of that nil reports the error.
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

// The point held by the value at index, or null when it is no point userdata.
const QTK::Point* ToPoint(lua_State* L, int index) {
  void* data = LuaToTaggedUserdata(L, index, kLuaPointTag);
  if (!data || (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) < sizeof(QTK::Point))) return nullptr;
  return static_cast<const QTK::Point*>(data);
}

// The slot of a full userdata that holds a GameObject pointer, or null.
GameObject** ObjectSlot(lua_State* L, int index) {
  // Full userdata only, because the destructor writes through the returned address; for light
  // userdata that address would not be a block owned by Lua.
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(GameObject*)) return nullptr;
  return static_cast<GameObject**>(lua_touserdata(L, index));
}

// The game object of the table at index through its "__cobject" field
// (ordinary indexing), or null. Only tables are asked.
GameObject* ObjectOfTable(lua_State* L, int index) {
  if (!lua_istable(L, index)) return nullptr;
  // May run an __index metamethod, so a pointer supplied by the table's metatable is found here
  // too.
  lua_getfield(L, index, "__cobject");
  GameObject* object = nullptr;
  // The metatable must match before the bytes are read as a pointer. After the destructor has
  // cleared the slot, the result is null.
  if (LuaToUserdataOfMeta(L, -1, kLuaObjectMeta)) {
    if (GameObject** slot = ObjectSlot(L, -1)) std::memcpy(&object, slot, sizeof object);
  }
  lua_pop(L, 1);
  return object;
}

// Gives -1 for a null object, for one without a class instance and for one whose instance is of
// another kind.
int LuaHandleOf(GameObject* object) {
  const auto* instance = object ? dynamic_cast<const CLuaClassInstance*>(object->GetClassInstance()) : nullptr;
  return instance ? instance->GetLuaHandle() : -1;
}

// The protected body of SetObjectList: arguments Lua handle and property name;
// g_LuaObjRefs[handle][name] = objlist:New{} with "game" as the environment.
// The name is used as a key, never placed into Lua code.
int NewObjListProperty(lua_State* L) {
  // Runs under lua_pcall because these lookups and calls can raise Lua errors. Slots 1 and 2 hold
  // the arguments, and game goes to slot 3.
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  const int game = lua_gettop(L);
  lua_getfield(L, game, "g_LuaObjRefs");
  lua_pushvalue(L, 1);
  lua_gettable(L, -2);  // the object table
  lua_getfield(L, game, "objlist");
  lua_getfield(L, -1, "New");
  // Moves New below objlist so that objlist becomes the self argument: slot 6 holds New, 7
  // objlist, and 8 the empty table pushed next.
  lua_insert(L, -2);
  lua_newtable(L);
  lua_call(L, 2, 1);  // objlist:New{}
  lua_pushvalue(L, 2);
  // The result was in slot 6; now the name is in 6 and the list in 7, so -3 in the next call is
  // slot 5, the object table.
  lua_insert(L, -2);
  lua_settable(L, -3);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

CLuaClassInstance::CLuaClassInstance(const QTK::StringId& className, int luaHandle)
    : m_classInfo(GetClassInfo(className)), m_className(className), m_luaHandle(luaHandle) {}

// Builds the C++ side with the handle as given; making the script table and setting its handle is
// the work of LuaPlaceObject.
CLuaClassInstance* CreateLuaClassInstance(const QTK::StringId& className, int luaHandle) {
  return new CLuaClassInstance(className, luaHandle);
}

CLuaClassInstance::~CLuaClassInstance() {
  lua_State* L = g_LuaState;
  // Without a Lua state there is no table to finish or to detach.
  if (!L) return;
  const int top = lua_gettop(L);
  // LuaPushObjRef gives nil for an unknown handle; LuaPushObjectTable would log it and supply an
  // empty table, and DoneObject would then run on that.
  LuaPushObjRef(L, m_luaHandle);
  const int table = lua_gettop(L);
  // Classes flagged no_luaobject skip the script call, but a table they have is still detached
  // below.
  if (!(m_classInfo && m_classInfo->no_luaobject) && !lua_isnil(L, table)) {
    PushGameField(L, "DoneObject");
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    if (lua_pcall(L, 2, 0, 0) != 0) {
      QTK_LOG_ERROR(QTK::g_dcDebug, "Error destructing game object - couldn't call 'DoneObject' Lua function: %s",
                    lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
  // Comes after DoneObject, so that function can still reach the object through its table. The
  // stack slot keeps the table alive even if DoneObject removes it from g_LuaObjRefs.
  if (lua_istable(L, table)) {
    // Scripts that still hold the table can no longer reach this object.
    lua_pushstring(L, "__cobject");
    // Read raw, so the pointer cleared is the one in this table and not one inherited through a
    // metatable.
    lua_rawget(L, table);
    if (GameObject** slot = ObjectSlot(L, -1)) {
      GameObject* none = nullptr;
      std::memcpy(slot, &none, sizeof none);
    }
  }
  lua_settop(L, top);
}

void CLuaClassInstance::CopyFrom(const IClassInstance& other) {
  // An object without a table, or a source of another instance kind, makes the copy do nothing.
  if (m_luaHandle == -1) return;
  const auto* source = dynamic_cast<const CLuaClassInstance*>(&other);
  if (!source) return;
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushGameField(L, "CopyObj");
  // The destination handle is the first argument, the source handle the second.
  lua_pushinteger(L, m_luaHandle);
  lua_pushinteger(L, source->m_luaHandle);
  if (lua_pcall(L, 2, 0, 0) != 0) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Error while copying objects - couldn't call 'CopyObj()' Lua function: %s",
                  lua_tostring(L, -1));
  }
  // Removes the error message after a failure; after a success nothing is left to remove.
  lua_settop(L, top);
}

// Leaves the property's value, or nil, on top with helper values below it, and returns the old
// top. Callers must therefore restore the stack with lua_settop and not with a single pop.
int CLuaClassInstance::PushProperty(lua_State* L, const QTK::StringId& name) {
  const int top = lua_gettop(L);
  if (m_luaHandle == -1) {
    lua_pushnil(L);
    return top;
  }
  LuaPushObjectTable(L, m_luaHandle);
  const int table = lua_gettop(L);
  lua_pushstring(L, name.c_str());
  lua_rawget(L, table);
  // Only nil falls through to the class. With hp = 100 in the class table, an object without hp
  // reads 100, while an object with hp = false reads false.
  if (lua_isnil(L, -1) && lua_getmetatable(L, table)) {
    // One level only: the class table, no __index chain.
    lua_pushstring(L, name.c_str());
    lua_rawget(L, -2);
  }
  return top;
}

const char* CLuaClassInstance::GetString(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  // The object or class table holds the string, so the characters stay valid
  // while the property is unchanged.
  const char* result = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  lua_settop(L, top);
  return result;
}

QTK::i32 CLuaClassInstance::GetInt(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  // Stays the result for a missing property and for types other than number and boolean, including
  // a numeric string such as "5".
  QTK::i32 result = kLuaAbsentInt;
  if (lua_type(L, -1) == LUA_TNUMBER)
    result = static_cast<QTK::i32>(lua_tointeger(L, -1));
  else if (lua_type(L, -1) == LUA_TBOOLEAN)
    result = lua_toboolean(L, -1) ? 1 : 0;
  lua_settop(L, top);
  return result;
}

bool CLuaClassInstance::GetBool(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  // Stricter than GetInt: the number 1 gives false here, as only the boolean true counts.
  const bool result = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
  lua_settop(L, top);
  return result;
}

QTK::Point CLuaClassInstance::GetPoint(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  const QTK::Point* p = ToPoint(L, -1);
  // Copied before the stack is restored, since the userdata might be collected once nothing refers
  // to it.
  const QTK::Point result = p ? *p : LuaAbsentPoint();
  lua_settop(L, top);
  return result;
}

std::vector<QTK::Point> CLuaClassInstance::GetPointList(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  std::vector<QTK::Point> result;
  // A property that is not a table gives an empty list, the same as an empty table.
  if (lua_istable(L, -1)) {
    const int table = lua_gettop(L);
    const int length = static_cast<int>(lua_objlen(L, table));
    result.reserve(static_cast<size_t>(length));
    for (int i = 1; i <= length; ++i) {
      lua_pushinteger(L, i);
      lua_gettable(L, table);
      const QTK::Point* p = ToPoint(L, -1);
      // One bad element discards the whole list, including the points gathered before it.
      if (!p) {
        lua_settop(L, top);
        if (LuaInProtectedCall(L)) luaL_error(L, "'point' expected");
        // No protected call would catch the error: the process would end.
        QTK_LOG_ERROR(QTK::g_dcDebug, "Point list '%s' of a '%s' object holds a non-point element at %d",
                      name.c_str(), m_className.c_str(), i);
        return std::vector<QTK::Point>();
      }
      result.push_back(*p);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return result;
}

GameObject* CLuaClassInstance::GetObject(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  GameObject* result = ObjectOfTable(L, lua_gettop(L));
  lua_settop(L, top);
  return result;
}

// Returns null when the property is no table, but an empty list for an empty table. The list is
// allocated here and kept nowhere else, so the caller has to delete it.
ObjList* CLuaClassInstance::GetObjectList(const QTK::StringId& name) {
  lua_State* L = g_LuaState;
  const int top = PushProperty(L, name);
  ObjList* result = nullptr;
  if (lua_istable(L, -1)) {
    result = new ObjList();
    const int table = lua_gettop(L);
    const int length = static_cast<int>(lua_objlen(L, table));
    for (int i = 1; i <= length; ++i) {
      lua_pushinteger(L, i);
      lua_gettable(L, table);
      // Elements without an object are skipped, so positions can shift: objects at 1 and 3 become
      // the first and second entries. The list stores handles, not pointers.
      if (GameObject* object = ObjectOfTable(L, lua_gettop(L))) result->Append(object->GetHandle());
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return result;
}

void CLuaClassInstance::SetObjectList(const QTK::StringId& name, const ObjList& list) {
  if (m_luaHandle == -1) return;
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  // The property first gets a fresh list from the scripts, so entries of the old one do not
  // survive. The call is protected, and on failure the function returns before filling anything.
  lua_pushcfunction(L, NewObjListProperty);
  lua_pushinteger(L, m_luaHandle);
  lua_pushstring(L, name.c_str());
  if (lua_pcall(L, 2, 0, 0) != 0) {
    const char* text = lua_tostring(L, -1);
    ConsolePrint(text ? text : "(error object is not a string)");
    lua_settop(L, top);
    return;
  }
  LuaPushObjectTable(L, m_luaHandle);
  // Reads back the list just stored, so the loop fills the very table the object now holds.
  lua_getfield(L, -1, name.c_str());
  const int target = lua_gettop(L);
  if (lua_istable(L, target)) {
    // The caller's list is left untouched: the walk clears stale handles in a copy.
    ObjList live(list);
    // Counts the entries written, so the script list runs 1, 2, 3 without holes.
    int k = 0;
    for (ObjList::Iterator it(live); it.IsValid(); it.Next()) {
      const int before = lua_gettop(L);
      // An object whose handle finds no table is stored as a new empty table, because
      // LuaPushObjectTable supplies one.
      LuaPushObjectTable(L, LuaHandleOf(it.Get()));
      lua_pushinteger(L, ++k);
      // The value was pushed first; this puts the key below it, the order lua_settable expects.
      lua_insert(L, -2);
      lua_settable(L, target);
      lua_settop(L, before);
    }
  }
  lua_settop(L, top);
}

// Sets top only when it returns true, so setters must leave at once on false. On true the object
// table is on top; if the handle finds no table, it is a temporary one and the write vanishes when
// the stack is restored.
bool CLuaClassInstance::BeginSet(lua_State* L, int& top) {
  if (m_luaHandle == -1) return false;
  top = LuaPushObjectTable(L, m_luaHandle);
  return true;
}

void CLuaClassInstance::SetString(const QTK::StringId& name, const char* value) {
  lua_State* L = g_LuaState;
  int top;
  if (!BeginSet(L, top)) return;
  lua_pushstring(L, name.c_str());
  // Null stores nil, which removes the object's own value, so later reads see the class value
  // again.
  if (value)
    lua_pushstring(L, value);
  else
    lua_pushnil(L);
  // With key and value pushed, the object table is at -3. Unlike the raw reads in PushProperty,
  // this write honors __newindex.
  lua_settable(L, -3);
  lua_settop(L, top);
}

void CLuaClassInstance::SetInt(const QTK::StringId& name, QTK::i32 value) {
  lua_State* L = g_LuaState;
  int top;
  if (!BeginSet(L, top)) return;
  lua_pushstring(L, name.c_str());
  lua_pushinteger(L, value);
  lua_settable(L, -3);
  lua_settop(L, top);
}

void CLuaClassInstance::SetBool(const QTK::StringId& name, bool value) {
  lua_State* L = g_LuaState;
  int top;
  if (!BeginSet(L, top)) return;
  lua_pushstring(L, name.c_str());
  lua_pushboolean(L, value);
  lua_settable(L, -3);
  lua_settop(L, top);
}

void CLuaClassInstance::SetPoint(const QTK::StringId& name, const QTK::Point& value) {
  lua_State* L = g_LuaState;
  int top;
  if (!BeginSet(L, top)) return;
  lua_pushstring(L, name.c_str());
  // Pushes a new userdata, so the stored point is independent of the caller's variable.
  LuaPushPoint(L, value);
  lua_settable(L, -3);
  lua_settop(L, top);
}

void CLuaClassInstance::SetObject(const QTK::StringId& name, GameObject* value) {
  lua_State* L = g_LuaState;
  int top;
  if (!BeginSet(L, top)) return;
  // Fixed as an absolute position because LuaPushObjectTable below pushes one value or two.
  const int table = lua_gettop(L);
  if (value)
    LuaPushObjectTable(L, LuaHandleOf(value));
  else
    lua_pushnil(L);
  lua_pushstring(L, name.c_str());
  lua_insert(L, -2);
  lua_settable(L, table);
  lua_settop(L, top);
}

// Counts the keys stored in the object's own table; values that come from the class table are not
// included.
int CLuaClassInstance::GetPropCount() {
  lua_State* L = g_LuaState;
  const int top = LuaPushObjectTable(L, m_luaHandle);
  const int table = lua_gettop(L);
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    ++count;
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  return count;
}

// Sets top on both outcomes, so the caller restores the stack even after false. On true the key is
// at -2 and the value at -1. Each call walks from the start, and an index names the same entry
// only while no keys are added.
bool CLuaClassInstance::PushEntry(lua_State* L, int index, int& top) {
  top = LuaPushObjectTable(L, m_luaHandle);
  if (index < 0) return false;
  const int table = lua_gettop(L);
  lua_pushnil(L);
  for (int i = 0; lua_next(L, table); ++i) {
    // With three entries, index 2 pops two values and stops at the third; index 3 runs until
    // lua_next ends and gives false.
    if (i == index) return true;
    lua_pop(L, 1);
  }
  return false;
}

QTK::StringId CLuaClassInstance::GetPropName(int index) {
  lua_State* L = g_LuaState;
  int top;
  QTK::StringId result;
  if (PushEntry(L, index, top)) {
    // The key's type is tested before lua_tolstring, which would convert a number in place. Keys
    // that are neither string nor number leave the default name.
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t length = 0;
      const char* text = lua_tolstring(L, -2, &length);
      result = QTK::StringId(text, length);
    } else if (lua_type(L, -2) == LUA_TNUMBER) {
      // Large enough for the longest 32-bit value: "-2147483648" takes 11 characters and the
      // terminator.
      char text[16];
      std::snprintf(text, sizeof text, "%d", static_cast<int>(lua_tointeger(L, -2)));
      result = QTK::StringId(text);
    }
  }
  lua_settop(L, top);
  return result;
}

int CLuaClassInstance::GetPropType(int index) {
  lua_State* L = g_LuaState;
  int top;
  int type = lptOther;
  if (PushEntry(L, index, top)) {
    // Absolute, because the two field reads in the table case push values above it.
    const int value = lua_gettop(L);
    switch (lua_type(L, value)) {
      case LUA_TNUMBER: type = lptNumber; break;
      case LUA_TSTRING: type = lptString; break;
      case LUA_TUSERDATA:
      case LUA_TLIGHTUSERDATA:
        if (LuaToTaggedUserdata(L, value, kLuaPointTag))
          type = lptPoint;
        else if (LuaToTaggedUserdata(L, value, kLuaBoxTag))
          type = lptBox;
        break;
      case LUA_TTABLE:
        lua_getfield(L, value, "class");
        if (lua_type(L, -1) == LUA_TSTRING) type = lptObject;
        // Tested after "class", so a table carrying both marks is reported as an object list.
        lua_getfield(L, value, "userdatatype__");
        if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "objlist") == 0) type = lptObjList;
        break;
      default: break;
    }
  }
  lua_settop(L, top);
  return type;
}

void CLuaClassInstance::Persist(QTK::IPersistStream& stream) {
  // Passed through a local of the stream's integer type; when reading, the assignment back takes
  // over the stored handle, and when writing it changes nothing.
  QTK::i32 handle = m_luaHandle;
  stream.Int32(&handle);
  m_luaHandle = handle;
  QTK::PersistStringId(&stream, &m_className);
  // Must follow the name, which has just been read; the class info itself is not stored but looked
  // up again. The order of handle, name and owner is the stream's layout and has to stay equal for
  // writing and reading.
  if (!stream.IsWriting()) m_classInfo = GetClassInfo(m_className);
  QTK::PersistObjectRef<GameObject>(&stream, m_owner);
}

// ---------------------------------------------------------------------------

void LuaPlaceObject(CLuaClassInstance* instance, lua_State* L, bool keepOnStack) {
  // Calls game.PlaceObject(class name, nil, userdata) and expects two results, the object's table
  // and its handle. The owner must be set beforehand, since its pointer is copied into the
  // userdata here.
  PushGameField(L, "PlaceObject");
  lua_pushstring(L, instance->GetClassName().c_str());
  lua_pushnil(L);
  // The userdata holds the owner pointer (pointer-sized: 8 bytes here).
  GameObject* owner = instance->GetOwner();
  std::memcpy(lua_newuserdata(L, sizeof owner), &owner, sizeof owner);
  luaL_getmetatable(L, kLuaObjectMeta);
  // Without this metatable ObjectOfTable and LuaCheckGameObject would not accept the userdata as
  // an object.
  lua_setmetatable(L, -2);
  if (lua_pcall(L, 3, 2, 0) == 0) {
    // The handle is the second result and so on top; popping it leaves the table for a caller that
    // asked to keep it.
    instance->SetLuaHandle(static_cast<int>(lua_tointeger(L, -1)));
    lua_pop(L, 1);
    if (!keepOnStack) lua_pop(L, 1);
  } else {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Error creating game object - couldn't call 'PlaceObject' Lua function: %s",
                  lua_tostring(L, -1));
    lua_pop(L, 1);
    // Stands in for the table, so with keepOnStack there is one value on the stack after success
    // and failure alike.
    if (keepOnStack) lua_pushnil(L);
  }
}

// Pushes exactly one value, nil when game, g_LuaObjRefs or the entry is missing.
void LuaPushObjRef(lua_State* L, int luaHandle) {
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "g_LuaObjRefs");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushinteger(L, luaHandle);
      lua_rawget(L, -2);
      lua_remove(L, -2);
      return;
    }
  }
  // A single value is left on either failing path: game itself, or the non-table found as
  // g_LuaObjRefs after game was removed.
  lua_pop(L, 1);
  lua_pushnil(L);
}

// Returns the top from before the push, which callers need because the number of values pushed
// varies. From a top of 4, a found table is at 5; a missing one leaves nil at 5 and the substitute
// at 6.
int LuaPushObjectTable(lua_State* L, int luaHandle) {
  const int top = lua_gettop(L);
  LuaPushObjRef(L, luaHandle);
  if (!lua_istable(L, -1)) {
    QTK_LOG(QTK::g_dcDebug, "Lua object with handle %d reported missing!", luaHandle);
    // Registered nowhere, so callers can index the top without a test, but what they write there
    // is lost unless they store the table itself.
    lua_newtable(L);
  }
  return top;
}

void LuaPushObject(lua_State* L, CLuaClassInstance* instance) {
  if (!instance) {
    lua_pushnil(L);
    return;
  }
  LuaPushObjRef(L, instance->GetLuaHandle());
  // An instance without a table gets one on its first push, and LuaPlaceObject then sets its
  // handle, so later pushes find the same table.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    LuaPlaceObject(instance, L, true);
  }
}

int LuaPushClassInstance(lua_State* L, GameObject* object) {
  // A null object, or one whose instance is of another kind, ends as nil on the stack.
  auto* instance = object ? dynamic_cast<CLuaClassInstance*>(object->GetClassInstance()) : nullptr;
  LuaPushObject(L, instance);
  return 1;
}

void LuaPushClassInstance(lua_State* L, GameObject& object) { LuaPushClassInstance(L, &object); }

int LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects) {
  PushGameField(L, "objlist");
  lua_pushstring(L, "new");
  // The key is already pushed: a table replaces it with its field, otherwise it is swapped for
  // nil, and the protected call then fails and is logged.
  if (lua_istable(L, -2))
    lua_rawget(L, -2);
  else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  lua_insert(L, -2);  // new, objlist
  if (lua_pcall(L, 1, 1, 0) != 0) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Error creating objlist - couldn't call 'objlist:new' Lua function: %s",
                  lua_tostring(L, -1));
    lua_pop(L, 1);
    // Nothing is left on the stack here, and 0 tells a C function returning this value that it has
    // no result.
    return 0;
  }
  const int list = lua_gettop(L);
  if (lua_istable(L, list)) {
    for (size_t i = 0; i < objects.size(); ++i) {
      lua_pushinteger(L, static_cast<int>(i + 1));
      // A null object pushes nil, so its position stays unset while the later ones keep their
      // index: {a, null, b} fills 1 and 3.
      LuaPushClassInstance(L, objects[i]);
      lua_settable(L, list);
    }
  }
  return 1;
}

// Drops the result count, so after a failure the caller can tell only from the stack top that no
// list was pushed.
void LuaCreateObjList(lua_State* L, const std::vector<GameObject*>& objects) { LuaPushObjList(L, objects); }

}  // namespace ZMB
