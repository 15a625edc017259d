/*
 * Answers questions about the script class hierarchy and class fields in two ways: by reading
 * game.g_Classes in the Lua state on each call, or from a snapshot that copies the relations once
 * and then needs no Lua. The live queries note the stack top, work above it and restore it before
 * returning, so a result must be copied out before that. The snapshot is filled by walking the
 * live classes as a visitor. The same kind of walk fills the process-wide map of class records
 * from class fields, while a separate global pointer holds the manager currently in use.
 */
#include "zmb/lua/class/luaClassManager.h"

#include "zmb/lua/luaBase.h"

namespace ZMB {

namespace {

// Pushes game.g_Classes[cls], or nil when "game" or "g_Classes" is not a table.
// "game" and "g_Classes" are read raw, the class by ordinary indexing.
void PushClassTable(lua_State* L, const QTK::StringId& cls) {
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "g_Classes");
    lua_rawget(L, -2);
    // Dropping "game" leaves one value on the stack, just as when "game" itself was no table. The
    // single pop at the end is therefore right for both failures.
    lua_remove(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushstring(L, cls.c_str());
      lua_gettable(L, -2);
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  lua_pushnil(L);
}

// Pushes the class table's raw field, or nil for an unknown class.
void PushClassField(lua_State* L, const QTK::StringId& cls, const char* field) {
  PushClassTable(L, cls);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, field);
    // The raw read sees only what the class table itself holds; a value reachable only through its
    // metatable comes back as nil.
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

// Callers check for LUA_TSTRING first. lua_tolstring turns a number into a string in place, and
// doing that to a key would confuse the lua_next walk in progress.
QTK::StringId IdOfString(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return QTK::StringId(text, length);
}

// The protected body of a class method call: arguments class name and method
// name; game.g_Classes[name]:method() by ordinary indexing throughout (the
// method usually comes from a base class through the metatables). Class names
// are used as keys, never placed into Lua code.
int CallClassMethod(lua_State* L) {
  // An unknown class or missing method raises a Lua error here, so this must run under lua_pcall,
  // as WalkMethodResult does.
  lua_getglobal(L, "game");
  lua_getfield(L, -1, "g_Classes");
  lua_pushvalue(L, 1);
  lua_gettable(L, -2);
  lua_pushvalue(L, 2);
  lua_gettable(L, -2);
  // The stack is now: 1 class name, 2 method name, 3 game, 4 g_Classes, 5 class table, 6 method.
  // Copying slot 5 to the top passes the class table as self.
  lua_pushvalue(L, -2);
  lua_call(L, 1, 1);
  return 1;
}

// Gives the snapshot getters an lvalue to choose when the class is unknown; assigning it empties
// the caller's list.
const ClassList kNoClasses;

}  // namespace

// ---------------------------------------------------------------------------

bool IClassManager::IsKindOf(const QTK::StringId& cls, const QTK::StringId& base) {
  // A class counts as a kind of itself by name alone, so equal names give true even when no such
  // class exists.
  return cls == base || IsDescendant(cls, base);
}

// Compares all names before making a single IsDescendantOfAny call, so the live manager has to
// fetch the class only once, and not at all on a direct match.
bool IClassManager::IsKindOfAny(const QTK::StringId& cls, const ClassList& bases) {
  for (const QTK::StringId& base : bases) {
    if (cls == base) return true;
  }
  return IsDescendantOfAny(cls, bases);
}

// ---------------------------------------------------------------------------

bool CLuaClassManager::IsDescendant(const QTK::StringId& cls, const QTK::StringId& base) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, "__ancestors");
  bool result = false;
  if (lua_istable(L, -1)) {
    // "__ancestors" is used as a set: base names are keys and a true value marks membership. A
    // class without the table has no ancestors.
    lua_pushstring(L, base.c_str());
    lua_rawget(L, -2);
    result = lua_toboolean(L, -1) != 0;
  }
  lua_settop(L, top);
  return result;
}

bool CLuaClassManager::IsDescendantOfAny(const QTK::StringId& cls, const ClassList& bases) {
  if (bases.empty()) return false;
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, "__ancestors");
  bool result = false;
  if (lua_istable(L, -1)) {
    for (const QTK::StringId& base : bases) {
      lua_pushstring(L, base.c_str());
      lua_rawget(L, -2);
      result = lua_toboolean(L, -1) != 0;
      // Removes the probe result so that the ancestor table is again on top, where the -2 of the
      // next round expects it.
      lua_pop(L, 1);
      if (result) break;
    }
  }
  lua_settop(L, top);
  return result;
}

void CLuaClassManager::GetParents(const QTK::StringId& cls, ClassList& out) {
  out.clear();
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, "__parents");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    // PushClassField leaves exactly one value, so the table is at top + 1. The absolute index
    // stays right while lua_next moves keys and values above it.
    while (lua_next(L, top + 1)) {
      // In "__parents" the names are the values; in "__ancestors" they are the keys.
      if (lua_type(L, -1) == LUA_TSTRING) out.push_back(IdOfString(L, -1));
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
}

// Lists string keys whatever their value, while IsDescendant also requires the value to be true.
// The order is that of lua_next, which is unspecified.
void CLuaClassManager::GetAncestors(const QTK::StringId& cls, ClassList& out) {
  out.clear();
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, "__ancestors");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, top + 1)) {
      if (lua_type(L, -2) == LUA_TSTRING) out.push_back(IdOfString(L, -2));
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
}

// Calls a script class method and hands each entry of the returned table to the callback, with the
// key at -2 and the value at -1. The callback must leave the stack as it found it and returns
// false to stop early. The result is false when the call failed or gave no table, and true even
// for an empty table.
template <class F>
bool CLuaClassManager::WalkMethodResult(const QTK::StringId& cls, const char* method, F&& each) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, CallClassMethod);
  lua_pushstring(L, cls.c_str());
  lua_pushstring(L, method);
  // Success and failure both leave one value at top + 1, the result or the error message. The
  // message is discarded, so callers see a script error as an empty list.
  if (lua_pcall(L, 2, 1, 0) != 0 || !lua_istable(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  lua_pushnil(L);
  while (lua_next(L, top + 1)) {
    const bool more = each(L);
    lua_pop(L, 1);
    if (!more) break;
  }
  lua_settop(L, top);
  return true;
}

void CLuaClassManager::GetChildren(const QTK::StringId& cls, ClassList& out) {
  out.clear();
  // This method returns names as values, GetDescendents returns them as keys; hence the different
  // stack indexes in the two callbacks.
  WalkMethodResult(cls, "GetChildren", [&](lua_State* L) {
    if (lua_type(L, -1) == LUA_TSTRING) out.push_back(IdOfString(L, -1));
    return true;
  });
}

void CLuaClassManager::GetDescendants(const QTK::StringId& cls, ClassList& out) {
  out.clear();
  // The string has to match the script method's own spelling, which differs from the C++ name.
  WalkMethodResult(cls, "GetDescendents", [&](lua_State* L) {
    if (lua_type(L, -2) == LUA_TSTRING) out.push_back(IdOfString(L, -2));
    return true;
  });
}

bool CLuaClassManager::HasDescendants(const QTK::StringId& cls) {
  bool any = false;
  // The first entry settles the answer, so the callback stops the walk at once. It does not check
  // the key type, as GetDescendants does.
  WalkMethodResult(cls, "GetDescendents", [&](lua_State*) {
    any = true;
    return false;
  });
  return any;
}

void CLuaClassManager::EnumDescendants(const QTK::StringId& cls, IClassEnum& visitor) {
  // The names are gathered first, so that the visitor may use the Lua state.
  ClassList names;
  GetDescendants(cls, names);
  for (const QTK::StringId& name : names) visitor.Visit(name);
}

bool CLuaClassManager::ClassExists(const QTK::StringId& cls) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassTable(L, cls);
  const bool exists = lua_istable(L, -1);
  lua_settop(L, top);
  return exists;
}

void CLuaClassManager::EnumClasses(IClassEnum& visitor) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  ClassList names;
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "g_Classes");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      const int classes = lua_gettop(L);
      lua_pushnil(L);
      while (lua_next(L, classes)) {
        if (lua_type(L, -2) == LUA_TSTRING) names.push_back(IdOfString(L, -2));
        lua_pop(L, 1);
      }
    }
  }
  lua_settop(L, top);
  // Visited after the walk: a visitor may read or even change g_Classes.
  for (const QTK::StringId& name : names) visitor.Visit(name);
}

bool CLuaClassManager::IsPropNumber(const QTK::StringId& cls, const QTK::StringId& field) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, field.c_str());
  // lua_type is strict where lua_isnumber would also accept a numeric string: a field holding "5"
  // is a string here, not a number.
  const bool result = lua_type(L, -1) == LUA_TNUMBER;
  lua_settop(L, top);
  return result;
}

bool CLuaClassManager::IsPropString(const QTK::StringId& cls, const QTK::StringId& field) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, field.c_str());
  const bool result = lua_type(L, -1) == LUA_TSTRING;
  lua_settop(L, top);
  return result;
}

bool CLuaClassManager::IsPropFunction(const QTK::StringId& cls, const QTK::StringId& field) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, field.c_str());
  const bool result = lua_isfunction(L, -1);
  lua_settop(L, top);
  return result;
}

// Booleans become 1 or 0, and a missing field, another type or an unknown class gives -1. A stored
// -1 therefore cannot be told from an absent field.
int CLuaClassManager::GetClassPropInt(const QTK::StringId& cls, const QTK::StringId& field) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, field.c_str());
  int result = -1;
  if (lua_type(L, -1) == LUA_TNUMBER)
    result = static_cast<int>(lua_tointeger(L, -1));
  else if (lua_type(L, -1) == LUA_TBOOLEAN)
    result = lua_toboolean(L, -1) ? 1 : 0;
  lua_settop(L, top);
  return result;
}

// Gives an empty string, not null, for an absent or non-string field, so callers may test the
// first character directly.
const char* CLuaClassManager::GetClassPropString(const QTK::StringId& cls, const QTK::StringId& field) {
  lua_State* L = g_LuaState;
  const int top = lua_gettop(L);
  PushClassField(L, cls, field.c_str());
  // The class table holds the string, so its characters outlive the stack slot.
  const char* result = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
  lua_settop(L, top);
  return result;
}

CLuaClassManager& GetLuaClassManager() {
  static CLuaClassManager manager;
  return manager;
}

// ---------------------------------------------------------------------------

const CLuaStaticClassManager::Node* CLuaStaticClassManager::Find(const QTK::StringId& cls) const {
  auto it = m_classes.find(cls);
  return it == m_classes.end() ? nullptr : &it->second;
}

bool CLuaStaticClassManager::IsDescendant(const QTK::StringId& cls, const QTK::StringId& base) {
  const Node* node = Find(cls);
  if (!node) return false;
  for (const QTK::StringId& ancestor : node->ancestors) {
    if (ancestor == base) return true;
  }
  return false;
}

// Looks the class up again for each base, and an empty list gives false.
bool CLuaStaticClassManager::IsDescendantOfAny(const QTK::StringId& cls, const ClassList& bases) {
  for (const QTK::StringId& base : bases) {
    if (IsDescendant(cls, base)) return true;
  }
  return false;
}

void CLuaStaticClassManager::GetParents(const QTK::StringId& cls, ClassList& out) {
  const Node* node = Find(cls);
  out = node ? node->parents : kNoClasses;
}

void CLuaStaticClassManager::GetChildren(const QTK::StringId& cls, ClassList& out) {
  const Node* node = Find(cls);
  out = node ? node->children : kNoClasses;
}

void CLuaStaticClassManager::GetAncestors(const QTK::StringId& cls, ClassList& out) {
  const Node* node = Find(cls);
  out = node ? node->ancestors : kNoClasses;
}

void CLuaStaticClassManager::GetDescendants(const QTK::StringId& cls, ClassList& out) {
  const Node* node = Find(cls);
  out = node ? node->descendants : kNoClasses;
}

bool CLuaStaticClassManager::ClassExists(const QTK::StringId& cls) { return Find(cls) != nullptr; }

bool CLuaStaticClassManager::HasDescendants(const QTK::StringId& cls) {
  const Node* node = Find(cls);
  return node && !node->descendants.empty();
}

void CLuaStaticClassManager::EnumClasses(IClassEnum& visitor) {
  for (const auto& entry : m_classes) visitor.Visit(entry.first);
}

void CLuaStaticClassManager::EnumDescendants(const QTK::StringId& cls, IClassEnum& visitor) {
  const Node* node = Find(cls);
  if (!node) return;
  for (const QTK::StringId& name : node->descendants) visitor.Visit(name);
}

// Called back by the live manager's EnumClasses, once per class name. It does nothing unless a
// builder is set, which CreateStaticClassManager does only for the length of its walk.
void CLuaStaticClassManager::Visit(const QTK::StringId& className) {
  if (!m_builder) return;
  Node& node = m_classes[className];
  m_builder->GetParents(className, node.parents);
  m_builder->GetChildren(className, node.children);
  m_builder->GetAncestors(className, node.ancestors);
  m_builder->GetDescendants(className, node.descendants);
}

// The caller owns the result. Later changes to the script classes do not reach it; a new snapshot
// has to be made.
CLuaStaticClassManager* CreateStaticClassManager() {
  CLuaStaticClassManager* snapshot = new CLuaStaticClassManager();
  CLuaClassManager builder;
  snapshot->m_builder = &builder;
  builder.EnumClasses(*static_cast<IClassEnum*>(snapshot));
  // The builder is a local object, so the pointer must be cleared before returning or a later
  // Visit would use a destroyed manager.
  snapshot->m_builder = nullptr;
  return snapshot;
}

// ---------------------------------------------------------------------------

namespace {
IClassManager* g_pClassManager = nullptr;
}

IClassManager* GetClassManager() { return g_pClassManager; }
// Stores the pointer without deleting the previous manager. FreeClassInfos deletes whichever one
// is set, so it must come from new; the static object of GetLuaClassManager must not be passed.
void SetClassManager(IClassManager* manager) { g_pClassManager = manager; }

ClassInfoMap& GetClassInfoMap() {
  static ClassInfoMap* map = new ClassInfoMap();  // outlives every static destructor
  return *map;
}

ClassInfo* GetClassInfo(const QTK::StringId& className) {
  ClassInfoMap& map = GetClassInfoMap();
  // Uses find because operator[] would insert a null record for each unknown name asked about.
  auto it = map.find(className);
  return it == map.end() ? nullptr : it->second;
}

// A record created here is not entered in the map. The caller must store it there for later
// lookups to find it and for FreeClassInfos to delete it.
ClassInfo* FindOrCreateClassInfo(const QTK::StringId& className) {
  ClassInfo* info = GetClassInfo(className);
  return info ? info : new ClassInfo();
}

// Every ClassInfo pointer handed out earlier dangles afterwards, including the one a
// CLuaClassInstance keeps and reads in GetEntity.
void FreeClassInfos() {
  ClassInfoMap& map = GetClassInfoMap();
  for (auto& entry : map) delete entry.second;
  map.clear();
  delete g_pClassManager;
  g_pClassManager = nullptr;
}

void TReloadStaticClassesEnum::Visit(const QTK::StringId& cls) {
  auto it = m_map->find(cls);
  // An existing record is refilled in place, so pointers already held by class instances stay
  // valid and see the new values.
  ClassInfo* info = it != m_map->end() ? it->second : new ClassInfo();
  CLuaClassManager& live = GetLuaClassManager();
  auto integer = [&](const char* field) { return live.GetClassPropInt(cls, QTK::StringId(field)); };
  auto text = [&](const char* field) { return live.GetClassPropString(cls, QTK::StringId(field)); };

  // Comparing with 1 makes an absent flag false: true reads as 1 and sets it, while false (0) and
  // a missing field (-1) clear it. A plain nonzero test would turn every missing flag on.
  info->no_luaobject = integer("no_luaobject") == 1;
  info->is_bakegrass = integer("is_bakegrass") == 1;
  info->use_billboards = integer("use_billboards") == 1;
  info->small_obj = integer("small_obj") == 1;
  info->no_culling = integer("no_culling") == 1;
  info->place_on_bridge = integer("place_on_bridge") == 1;
  // Ancestry is asked of the live manager, not the global one, which may be a snapshot older than
  // the classes being reloaded.
  info->isShapeshifter = live.IsKindOf(cls, QTK::StringId("Shapeshifter"));
  info->isTrailObject = live.IsKindOf(cls, QTK::StringId("TrailObject"));
  info->isCodeRendered = live.IsKindOf(cls, QTK::StringId("CodeRenderableObject"));
  // These numbers are stored as read, so -1 stands for a field the class does not define.
  info->sort_key = integer("sort_key");
  info->enumFlags = integer("__enumflags");
  info->gameFlags = integer("__gameflags");
  info->scale_dev = integer("scale_dev");
  info->color_dev = integer("color_dev");
  info->minimap_size = integer("minimap_size");
  info->minimap_color = integer("minimap_color");
  info->fade_distance_min = integer("fade_distance_min");
  info->fade_distance_max = integer("fade_distance_max");
  info->fade_distance_range = integer("fade_distance_range");
  info->trail_length = integer("trail_length");
  info->pfclass = integer("pfclass");
  const char* entity = text("entity");
  IObjectServices* services = GetObjectServices();
  // A class without an entity name, or a run without object services, gets a null entity. This
  // also clears the pointer left by an earlier load.
  info->entity = (*entity && services) ? services->FindEntity(QTK::StringId(entity)) : nullptr;
  info->ShadowBias = text("ShadowBias");
  info->ParSystem = text("ParSystem");
  (*m_map)[cls] = info;
}

// Can be run again after the scripts change. Only classes now in g_Classes are visited, so the
// record of a class that has disappeared stays in the map with its old values.
void ReloadStaticClasses() {
  TReloadStaticClassesEnum reload(&GetClassInfoMap());
  GetLuaClassManager().EnumClasses(reload);
}

}  // namespace ZMB
