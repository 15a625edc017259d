/*
 * Tests the bridge between engine game objects and their Lua halves in a real Lua state loaded
 * from classes.lua. The fixture builds the state, handle table, session and realm, and fills the
 * class records from the script's class tables. Tests then create objects, expose their tables to
 * script as globals, and compare what C++ and Lua see. They cover class hierarchy lookups, live or
 * from a snapshot, typed property access, object and point lists, persistence, and queries with
 * script filters. Objects must be destroyed before the session, handle table and Lua state go, and
 * each test must leave the Lua stack empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/class/luaQuery.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"

using namespace ZMB;
using QTK::StringId;

namespace {

// The object's class instance.
CLuaClassInstance& Instance(GameObject& object) { return *static_cast<CLuaClassInstance*>(object.GetClassInstance()); }

// Handles through the table, entities from the test's own records.
struct FakeServices : IObjectServices {
  // Keyed by entity name. Map nodes stay where they are when others are added, so a pointer given
  // out by FindEntity stays good while its entry exists.
  std::map<std::string, Entity> entities;
  GameObject* ResolveHandle(Handle& handle) override { return g_pHandleManager->Resolve(handle); }
  // An unknown name gives null, which is how a class record ends up without an entity.
  Entity* FindEntity(const StringId& name) override {
    auto it = entities.find(name.c_str());
    return it == entities.end() ? nullptr : &it->second;
  }
};

// Registered for scripts as point(x, y [, z]). Without z the height is QTK::kNoHeight. The
// returned 1 tells Lua that one value, the pushed point, is the result.
int NewPoint(lua_State* L) {
  LuaPushPoint(L, static_cast<int>(luaL_checkinteger(L, 1)), static_cast<int>(luaL_checkinteger(L, 2)),
               static_cast<int>(luaL_optinteger(L, 3, QTK::kNoHeight)));
  return 1;
}

// For comparisons where order does not matter. A set also swallows duplicates, so a test that
// cares about them must check the size as well.
std::set<std::string> Names(const ClassList& list) {
  std::set<std::string> out;
  for (const StringId& id : list) out.insert(id.c_str());
  return out;
}

// Keeps names in visiting order, duplicates included, so that a class reported twice shows up in
// the count.
struct Collect : IClassEnum {
  std::vector<std::string> names;
  void Visit(const StringId& name) override { names.push_back(name.c_str()); }
};

// Owns the Lua state and the engine objects around it for one test. Objects made through Make are
// recorded in objects and destroyed by TearDown unless the test did so through Destroy.
class LuaClass : public ::testing::Test {
 protected:
  // The order matters: the script must have defined its classes, and the services must be
  // installed, before ReloadStaticClasses reads the class tables and resolves the entities they
  // name.
  void SetUp() override {
    L = LuaInit();
    // Puts an empty table in the registry under the point tag, and another under the box tag
    // below. lua_rawseti pops the table, so the stack is level again each time.
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, kLuaPointTag);
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, kLuaBoxTag);
    // luaL_newmetatable leaves the new table on the stack as well as in the registry, hence the
    // pop.
    luaL_newmetatable(L, kLuaObjectMeta);
    lua_pop(L, 1);
    lua_register(L, "point", NewPoint);
    const std::string path = std::string(VOSTREL_TEST_DATA) + "/classes.lua";
    ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
    // Drops whatever the script file returned, since TearDown expects a stack of height 0.
    lua_settop(L, 0);
    services.entities["house"].m_idName = StringId("house");
    HandleManager::Create(64, 32);
    // A realm over a small terrain, so that objects live in a map.
    session = new GameSession();
    g_pGameSession = session;
    auto* terrain = new Terrain();
    terrain->Allocate(9, 9);
    realm = new Realm("test/", terrain);
    session->Start(realm);
    SetObjectServices(&services);
    ReloadStaticClasses();
  }
  // Takes things down from the inside out. Destroying an object can call into script and frees its
  // handle, so that comes first, while session, handle table and Lua state still exist. The stack
  // check needs the state too and therefore stands before LuaDone.
  void TearDown() override {
    for (GameObject* o : objects) o->Destroy(1);
    objects.clear();
    session->Stop();
    g_pGameSession = nullptr;
    delete session;
    HandleManager::Destroy();
    EXPECT_EQ(lua_gettop(L), 0) << "the Lua stack was left changed";
    FreeClassLists();
    SetObjectServices(nullptr);
    LuaDone();
  }
  // A failed ASSERT returns from Run alone; the calling test goes on, marked as failed. On failure
  // the error message stays on the stack.
  void Run(const std::string& code) { ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1); }
  // Wrapping the expression in tostring lets one helper compare numbers, booleans, nil and strings
  // as text: a false comes back as "false". The check is an EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  std::string Eval(const std::string& expression) {
    EXPECT_EQ(luaL_dostring(L, ("return tostring(" + expression + ")").c_str()), 0);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  }
  // Creates an object and records it for TearDown. The defaults mean "leave alone": flags are
  // applied when not 0, and enum flags are replaced through the realm's main map when they differ
  // from 1.
  GameObject& Make(const char* className, QTK::u32 flags = 0, QTK::u32 enumFlags = 1) {
    GameObject* object = GameObject::Create(StringId(className));
    EXPECT_NE(object, nullptr) << className;
    if (flags) object->SetHierarchyFlags(flags);
    if (enumFlags != 1) realm->GetMainMap()->ReplaceEnumFlags(object, enumFlags);
    objects.push_back(object);
    return *object;
  }
  // The entry leaves the list before the object dies, so TearDown does not destroy it a second
  // time. The object must come from Make and still be listed, because erase needs an existing
  // element.
  void Destroy(GameObject& object) {
    objects.erase(std::find(objects.begin(), objects.end(), &object));
    object.Destroy(1);
  }
  // Makes the object table visible to scripts as the global o.
  void Expose(GameObject& object, const char* global = "o") {
    // Pushes the object's table, which lua_setglobal then pops. For an object that has no Lua half
    // yet, the push is also what creates it.
    LuaPushClassInstance(L, &object);
    lua_setglobal(L, global);
  }

  lua_State* L = nullptr;
  FakeServices services;
  std::vector<GameObject*> objects;
  GameSession* session = nullptr;
  Realm* realm = nullptr;
};

// ---------------------------------------------------------------------------
// Class managers

TEST_F(LuaClass, KindOfAndHierarchyAgreeInLiveAndSnapshotManagers) {
  // Both managers go through the same checks, since callers may meet either one and must get the
  // same answers. This snapshot is never installed as the global manager, so the test keeps
  // ownership.
  std::unique_ptr<CLuaStaticClassManager> snapshot(CreateStaticClassManager());
  IClassManager* managers[] = {&GetLuaClassManager(), snapshot.get()};
  for (IClassManager* m : managers) {
    SCOPED_TRACE(m == snapshot.get() ? "snapshot" : "live");
    // The two relations differ for a class and itself: IsKindOf accepts equal names, even for the
    // unknown Nowhere, while IsDescendant wants a real step down. House against House is therefore
    // true, then false.
    struct Case {
      const char* cls;
      const char* base;
      bool kindOf;
      bool descendant;
    } cases[] = {
        {"House", "Building", true, true},   {"House", "Object", true, true},
        {"House", "Shapeshifter", true, true}, {"Building", "House", false, false},
        {"House", "House", true, false},     {"Nowhere", "Nowhere", true, false},
        {"Nowhere", "Object", false, false}, {"Tree", "Building", false, false},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(m->IsKindOf(StringId(c.cls), StringId(c.base)), c.kindOf) << c.cls << " " << c.base;
      EXPECT_EQ(m->IsDescendant(StringId(c.cls), StringId(c.base)), c.descendant) << c.cls << " " << c.base;
    }
    // An empty list of bases matches nothing.
    EXPECT_FALSE(m->IsDescendantOfAny(StringId("House"), {}));
    EXPECT_TRUE(m->IsDescendantOfAny(StringId("House"), {StringId("Tree"), StringId("Building")}));
    EXPECT_TRUE(m->IsKindOfAny(StringId("Tree"), {StringId("House"), StringId("Tree")}));
    EXPECT_FALSE(m->IsKindOfAny(StringId("Tree"), {StringId("House"), StringId("Marker")}));

    // The stale entry shows that the getters replace the list's contents and do not append to
    // them.
    ClassList list{StringId("stale")};
    m->GetParents(StringId("House"), list);
    // Parents are compared in order, as the class declares them; the wider relations below are
    // compared as sets.
    EXPECT_EQ(list, (ClassList{StringId("Building"), StringId("Shapeshifter")}));
    m->GetAncestors(StringId("House"), list);
    EXPECT_EQ(Names(list), (std::set<std::string>{"Building", "Object", "Shapeshifter"}));
    m->GetChildren(StringId("Building"), list);
    EXPECT_EQ(Names(list), (std::set<std::string>{"House"}));
    // Six of the seven classes: a class is not among its own descendants.
    m->GetDescendants(StringId("Object"), list);
    EXPECT_EQ(Names(list),
              (std::set<std::string>{"Shapeshifter", "Building", "House", "Marker", "Tree", "Odd Name"}));
    m->GetDescendants(StringId("Nowhere"), list);
    EXPECT_TRUE(list.empty());
    // A name that is no Lua identifier is a key like any other.
    m->GetChildren(StringId("Odd Name"), list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(m->ClassExists(StringId("Odd Name")));
    EXPECT_FALSE(m->ClassExists(StringId("Nowhere")));
    EXPECT_TRUE(m->HasDescendants(StringId("Building")));
    EXPECT_FALSE(m->HasDescendants(StringId("House")));
    EXPECT_FALSE(m->HasDescendants(StringId("Nowhere")));

    // The set comparison would hide a class visited twice, so the count of 7 is checked
    // separately.
    Collect all, below, none;
    m->EnumClasses(all);
    EXPECT_EQ(std::set<std::string>(all.names.begin(), all.names.end()),
              (std::set<std::string>{"Object", "Shapeshifter", "Building", "House", "Marker", "Tree", "Odd Name"}));
    EXPECT_EQ(all.names.size(), 7u);
    m->EnumDescendants(StringId("Building"), below);
    EXPECT_EQ(below.names, std::vector<std::string>{"House"});
    m->EnumDescendants(StringId("Tree"), none);
    EXPECT_TRUE(none.names.empty());
  }
}

// Both names hold Lua statements. Were they pasted into a chunk, ran would become true; as plain
// table keys they match no class, and the lists stay empty.
TEST_F(LuaClass, ClassNamesAreNeverRunAsCode) {
  Run("ran = false");
  ClassList list;
  GetLuaClassManager().GetChildren(StringId("Object:GetChildren() ran = true --"), list);
  GetLuaClassManager().GetDescendants(StringId("x; ran = true"), list);
  EXPECT_EQ(Eval("ran"), "false");
  EXPECT_TRUE(list.empty());
}

TEST_F(LuaClass, FailedMethodCallsGiveEmptyResults) {
  // A class whose method raises, and a class table without the methods.
  Run("game.g_Classes.Broken = setmetatable({ class = 'Broken', __parents = {}, __ancestors = {} },"
      " { __index = { GetChildren = function() error('boom') end } })");
  // Bare has no metatable, so looking up a method on it finds nil, a different failure from the
  // raised error of Broken.
  Run("game.g_Classes.Bare = { __parents = {}, __ancestors = {} }");
  ClassList list{StringId("stale")};
  CLuaClassManager& live = GetLuaClassManager();
  live.GetChildren(StringId("Broken"), list);
  EXPECT_TRUE(list.empty());
  live.GetDescendants(StringId("Bare"), list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(live.HasDescendants(StringId("Bare")));
  // Removes the root table that the class lookups go through. Queries must then answer as if no
  // class existed, without raising an error.
  Run("game = nil");
  EXPECT_FALSE(live.ClassExists(StringId("Object")));
  live.GetParents(StringId("House"), list);
  EXPECT_TRUE(list.empty());
}

// A snapshot does not follow later DefineClass calls, while the live manager does. Reloading
// refreshes the class records but leaves the installed snapshot as it was: afterwards Late has a
// record, yet the snapshot still does not know it.
TEST_F(LuaClass, SnapshotKeepsTheHierarchyOfItsBuild) {
  SetClassManager(CreateStaticClassManager());
  Run("DefineClass('Late', { 'Building' })");
  EXPECT_FALSE(GetClassManager()->ClassExists(StringId("Late")));
  EXPECT_FALSE(GetClassManager()->IsDescendant(StringId("Late"), StringId("Building")));
  EXPECT_TRUE(GetLuaClassManager().ClassExists(StringId("Late")));
  EXPECT_TRUE(GetLuaClassManager().IsDescendant(StringId("Late"), StringId("Building")));
  EXPECT_EQ(FindClassInfo(StringId("Late")), nullptr);
  ReloadStaticClasses();
  ASSERT_NE(FindClassInfo(StringId("Late")), nullptr);
  EXPECT_FALSE(GetClassManager()->ClassExists(StringId("Late")));
  // FreeClassLists in TearDown deletes the global manager.
}

TEST_F(LuaClass, ClassPropertiesByType) {
  CLuaClassManager& live = GetLuaClassManager();
  // asInt is -1 and asString is empty when the property is missing or has an unsuitable type. The
  // number and string columns give the stored Lua type: Tree's sort_key is the string "5", so it
  // reads -1 as an int and "5" as a string.
  struct Case {
    const char* cls;
    const char* field;
    int asInt;
    const char* asString;
    bool number, string;
  } cases[] = {
      {"Building", "sort_key", 5, "", true, false},
      {"Tree", "sort_key", -1, "5", false, true},        // no string-to-number conversion
      {"Marker", "no_luaobject", 1, "", false, false},   // true reads 1
      {"Building", "pfclass", 0, "", false, false},      // false reads 0
      {"Building", "title", -1, "building", false, true},
      {"Building", "missing", -1, "", false, false},
      {"House", "sort_key", -1, "", false, false},       // raw: not inherited
      {"Nowhere", "sort_key", -1, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.field);
    EXPECT_EQ(live.GetClassPropInt(StringId(c.cls), StringId(c.field)), c.asInt);
    EXPECT_STREQ(live.GetClassPropString(StringId(c.cls), StringId(c.field)), c.asString);
    EXPECT_EQ(live.IsPropNumber(StringId(c.cls), StringId(c.field)), c.number);
    EXPECT_EQ(live.IsPropString(StringId(c.cls), StringId(c.field)), c.string);
  }
  EXPECT_TRUE(live.IsPropFunction(StringId("Building"), StringId("__index")) == false);
  // Added after the records were filled, and still found: the live manager looks at the class
  // table at the time of the call.
  Run("game.g_Classes.Tree.Grow = function() end");
  EXPECT_TRUE(live.IsPropFunction(StringId("Tree"), StringId("Grow")));
}

// ReloadStaticClasses copies fields of the class tables into ClassInfo records that C++ reads
// without going through Lua. Flags are set for 1 or true, and a missing number reads -1.
TEST_F(LuaClass, ReloadFillsClassInfoRecords) {
  const ClassInfo* building = FindClassInfo(StringId("Building"));
  const ClassInfo* house = FindClassInfo(StringId("House"));
  const ClassInfo* marker = FindClassInfo(StringId("Marker"));
  const ClassInfo* tree = FindClassInfo(StringId("Tree"));
  ASSERT_TRUE(building && house && marker && tree);
  EXPECT_FALSE(building->no_luaobject);  // 2 is not 1
  EXPECT_TRUE(marker->no_luaobject);     // true counts as 1
  EXPECT_TRUE(tree->is_bakegrass);
  EXPECT_TRUE(building->minimap_size == 1);
  EXPECT_EQ(building->sort_key, 5);
  EXPECT_EQ(tree->sort_key, -1);
  EXPECT_EQ(building->enumFlags, 0x18);
  EXPECT_EQ(house->sort_key, -1);  // class fields are read raw
  EXPECT_EQ(house->color_dev, 3);
  EXPECT_EQ(tree->minimap_color, 7);
  EXPECT_EQ(building->pfclass, 0);
  EXPECT_EQ(building->ShadowBias, "soft");
  EXPECT_EQ(marker->ParSystem, "");  // a number is no string
  // The pointer leads to the record that SetUp put into the fake services under "house".
  ASSERT_NE(building->entity, nullptr);
  EXPECT_EQ(building->entity->m_idName, StringId("house"));
  EXPECT_EQ(tree->entity, nullptr);
  // Follows from the hierarchy and not from a field: House has Shapeshifter as a parent, Building
  // does not.
  EXPECT_TRUE(house->isShapeshifter);
  EXPECT_FALSE(building->isShapeshifter);
  EXPECT_FALSE(house->isTrailObject);

  // A reload rewrites records in place; classes that vanished keep theirs.
  Run("game.g_Classes.Building.sort_key = 9; game.g_Classes.Tree = nil");
  // Records keep their address over a reload, so pointers held elsewhere stay valid and see the
  // new values, here sort_key going from 5 to 9.
  ReloadStaticClasses();
  EXPECT_EQ(FindClassInfo(StringId("Building")), building);
  EXPECT_EQ(building->sort_key, 9);
  EXPECT_EQ(FindClassInfo(StringId("Tree")), tree);
  EXPECT_EQ(tree->sort_key, -1);
  EXPECT_EQ(FindOrCreateClassInfo(StringId("Building")), building);
  // For an unlisted class the call makes a record without registering it, as the lookup below
  // shows. The caller owns that record, unlike the shared one returned for Building.
  std::unique_ptr<ClassInfo> fresh(FindOrCreateClassInfo(StringId("Unlisted")));
  EXPECT_TRUE(fresh->ShadowBias.empty() && fresh->ParSystem.empty());
  EXPECT_EQ(FindClassInfo(StringId("Unlisted")), nullptr);
}

// ---------------------------------------------------------------------------
// Class instances

TEST_F(LuaClass, PlacingAndDestroyingTheLuaHalf) {
  GameObject& house = Make("House");
  EXPECT_GT(Instance(house).GetLuaHandle(), 100);
  EXPECT_EQ(Instance(house).GetClass(), FindClassInfo(StringId("House")));
  EXPECT_EQ(house.GetClassName(), StringId("House"));
  Expose(house);
  EXPECT_EQ(Eval("getmetatable(o) == game.g_Classes.House"), "true");
  EXPECT_EQ(Instance(house).GetObject(StringId("self_missing")), nullptr);
  // A property holding an object's table is led back to the engine object, here to the house
  // itself.
  Run("o.me = o");
  EXPECT_EQ(Instance(house).GetObject(StringId("me")), &house);
  // Copied before the destruction, because the object must not be touched afterwards.
  Handle handle = house.GetHandle();
  EXPECT_EQ(g_pHandleManager->Resolve(handle), &house);
  Destroy(house);
  EXPECT_EQ(g_pHandleManager->Resolve(handle), nullptr) << "the handle is freed with the object";
  // The script was told of the end of the object, and its reference table no longer holds the Lua
  // half.
  EXPECT_EQ(Eval("game.done[1]"), "House");
  EXPECT_EQ(Eval("next(game.g_LuaObjRefs)"), "nil");
  // The script's table no longer reaches the engine object.
  lua_getglobal(L, "o");
  // A junk start value that is never dereferenced. The check reports failure through its returned
  // message, and an empty message means success.
  GameObject* left = reinterpret_cast<GameObject*>(1);
  EXPECT_EQ(LuaCheckGameObject(L, -1, left), LuaArgTypeError(L, -1, "luaGameObject"));
  lua_pop(L, 1);
}

// A class marked no_luaobject starts with Lua handle -1. Until its table is first pushed, getters
// give their absent value, setters do nothing, and the script's placing code has not run.
TEST_F(LuaClass, NoLuaObjectClassesGetTheirTableOnlyWhenPushed) {
  GameObject& marker = Make("Marker");
  EXPECT_EQ(Instance(marker).GetLuaHandle(), -1);
  EXPECT_EQ(Eval("#game.placed"), "0");
  EXPECT_EQ(Instance(marker).GetInt(StringId("hp")), kLuaAbsentInt);  // no Lua half: absent
  Instance(marker).SetInt(StringId("hp"), 5);                          // and no change
  Expose(marker);
  EXPECT_EQ(Eval("game.placed[1]"), "Marker");
  // Read from the class table now that a Lua half exists. The same number gives an empty ParSystem
  // in the class record, which takes strings alone.
  EXPECT_EQ(Instance(marker).GetInt(StringId("ParSystem")), 12);
  Destroy(marker);
  EXPECT_EQ(Eval("#game.done"), "0");  // no DoneObject for no_luaobject classes
  // The key is still in the script's table, but the pointer behind it is gone, so the check that
  // follows must refuse the object.
  EXPECT_EQ(Eval("rawget(o, '__cobject') ~= nil"), "true");
  lua_getglobal(L, "o");
  GameObject* left = nullptr;
  EXPECT_FALSE(LuaCheckGameObject(L, -1, left).empty());  // the pointer was cleared
  lua_pop(L, 1);
}

// The instance names a class the script does not know, so placing fails and the handle stays -1.
// With true the call leaves a result on the stack, here nil; with false it leaves nothing, which
// TearDown's stack check confirms.
TEST_F(LuaClass, FailedPlaceObjectLeavesTheHandle) {
  std::unique_ptr<CLuaClassInstance> instance(CreateLuaClassInstance(StringId("Unknown"), -1));
  EXPECT_EQ(instance->GetClass(), nullptr);
  LuaPlaceObject(instance.get(), L, true);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(lua_isnil(L, 1));
  lua_pop(L, 1);
  LuaPlaceObject(instance.get(), L, false);
  EXPECT_EQ(instance->GetLuaHandle(), -1);
}

// Getters look in the object's own table and then in its class table, but no further up the
// hierarchy. They do not convert between strings and numbers; a boolean does read as 0 or 1
// through GetInt.
TEST_F(LuaClass, TypedGettersAndTheirAbsentValues) {
  GameObject& house = Make("House");
  Expose(house);
  Run("o.n = 42; o.t = true; o.f = false; o.s = 'text'; o.five = '5'; o.p = point(1, -2, 3);"
      "o.tab = {}; o.zero = 0");
  CLuaClassInstance& in = Instance(house);
  const QTK::Point absent = LuaAbsentPoint();
  EXPECT_EQ(absent, QTK::Point(static_cast<QTK::i32>(0x80000000u), static_cast<QTK::i32>(0x80000000u), 0x7fffffff));
  // Each row reads one property through every typed getter. For "five", the string '5', GetInt
  // reports absent and GetString gives "5". GetBool is true for a real true alone, so 42 reads
  // false.
  struct Case {
    const char* name;
    QTK::i32 asInt;
    bool asBool;
    const char* asString;  // null: absent
    QTK::Point asPoint;
  } cases[] = {
      {"n", 42, false, nullptr, absent},
      {"zero", 0, false, nullptr, absent},
      {"t", 1, true, nullptr, absent},
      {"f", 0, false, nullptr, absent},
      {"s", kLuaAbsentInt, false, "text", absent},
      {"five", kLuaAbsentInt, false, "5", absent},
      {"p", kLuaAbsentInt, false, nullptr, QTK::Point(1, -2, 3)},
      {"tab", kLuaAbsentInt, false, nullptr, absent},
      {"missing", kLuaAbsentInt, false, nullptr, absent},
      {"color_dev", 3, false, nullptr, absent},           // from the class table
      {"title", kLuaAbsentInt, false, "house", absent},   // the class table's, not Building's
      {"hp", kLuaAbsentInt, false, nullptr, absent},      // further up the hierarchy: absent
      {"inherited_only", kLuaAbsentInt, false, nullptr, absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in.GetInt(StringId(c.name)), c.asInt);
    EXPECT_EQ(in.GetBool(StringId(c.name)), c.asBool);
    if (c.asString)
      EXPECT_STREQ(in.GetString(StringId(c.name)), c.asString);
    else
      EXPECT_EQ(in.GetString(StringId(c.name)), nullptr);
    EXPECT_EQ(in.GetPoint(StringId(c.name)), c.asPoint);
    EXPECT_TRUE(in.GetPointList(StringId(c.name)).empty() || std::string(c.name) == "tab");
    // The caller owns the returned list. A table property gives a list, even when empty as with
    // tab; other types give null.
    std::unique_ptr<ObjList> list(in.GetObjectList(StringId(c.name)));
    EXPECT_EQ(list == nullptr, std::string(c.name) != "tab");
  }
  EXPECT_EQ(in.GetEntity(), nullptr);  // House names no entity
}

TEST_F(LuaClass, SettersAssignThroughMetamethods) {
  GameObject& house = Make("House");
  GameObject& tree = Make("Tree");
  CLuaClassInstance& in = Instance(house);
  in.SetInt(StringId("n"), -7);
  in.SetBool(StringId("b"), true);
  in.SetString(StringId("s"), "hello");
  in.SetPoint(StringId("p"), QTK::Point(4, 5, 6));
  in.SetObject(StringId("friend"), &tree);
  EXPECT_EQ(in.GetInt(StringId("n")), -7);
  EXPECT_TRUE(in.GetBool(StringId("b")));
  EXPECT_STREQ(in.GetString(StringId("s")), "hello");
  EXPECT_EQ(in.GetPoint(StringId("p")), QTK::Point(4, 5, 6));
  EXPECT_EQ(in.GetObject(StringId("friend")), &tree);
  // A null object clears the link, so the getter finds nothing afterwards.
  in.SetObject(StringId("friend"), nullptr);
  EXPECT_EQ(in.GetObject(StringId("friend")), nullptr);
  // A new point each time, never an update of the one stored.
  Expose(house);
  // Script keeps a second reference to the stored point. If the setter wrote into that point, held
  // would change with it to 7, 8.
  Run("held = o.p");
  in.SetPoint(StringId("p"), QTK::Point(7, 8));
  lua_getglobal(L, "held");
  QTK::Point* held = nullptr;
  ASSERT_TRUE(LuaCheckPoint(L, -1, held).empty());
  EXPECT_EQ(*held, QTK::Point(4, 5, 6));
  lua_pop(L, 1);
  // __newindex of the class applies.
  Run("getmetatable(o).__newindex = function(t, k, v) rawset(t, k, v * 2) end");
  // Lua calls __newindex for absent keys only, so the name must be new to the table. The handler
  // stores 21 * 2 = 42.
  in.SetInt(StringId("doubled"), 21);
  EXPECT_EQ(in.GetInt(StringId("doubled")), 42);
}

TEST_F(LuaClass, MissingObjectTablesReadAsEmpty) {
  GameObject& house = Make("House");
  // Empties the reference table behind the instance's back. Lua allows existing fields to be set
  // to nil during a pairs walk. The instance still has its handle, but no table is found under it.
  Run("for h in pairs(game.g_LuaObjRefs) do game.g_LuaObjRefs[h] = nil end");
  CLuaClassInstance& in = Instance(house);
  EXPECT_EQ(in.GetInt(StringId("hp")), kLuaAbsentInt);  // an empty table has no class table
  EXPECT_EQ(in.GetPropCount(), 0);
  EXPECT_TRUE(in.GetPropName(0).IsEmpty());
  EXPECT_EQ(in.GetPropType(0), lptOther);
  in.SetInt(StringId("hp"), 3);  // lands in a throw-away table
  EXPECT_EQ(in.GetInt(StringId("hp")), kLuaAbsentInt);
}

// Calls GetPointList from within a Lua C function, so that a bad element can raise its error
// inside lua_pcall. The instance arrives as light userdata.
int ReadPointList(lua_State* L) {
  auto* instance = static_cast<CLuaClassInstance*>(lua_touserdata(L, 1));
  lua_pushinteger(L, static_cast<int>(instance->GetPointList(StringId("path")).size()));
  return 1;
}

TEST_F(LuaClass, PointListsAndTheirBadElements) {
  GameObject& house = Make("House");
  Expose(house);
  Run("o.path = { point(1, 2), point(3, 4, 5) }");
  CLuaClassInstance& in = Instance(house);
  EXPECT_EQ(in.GetPointList(StringId("path")), (std::vector<QTK::Point>{QTK::Point(1, 2), QTK::Point(3, 4, 5)}));
  Run("o.path[2] = 'not a point'");
  // Outside any protected call: an empty list, logged.
  EXPECT_TRUE(in.GetPointList(StringId("path")).empty());
  EXPECT_EQ(lua_gettop(L), 0);
  // Inside one: the Lua error.
  lua_pushcfunction(L, ReadPointList);
  // The function goes on the stack first, then its one argument. On failure lua_pcall replaces
  // both with the error message, which is popped at the end.
  lua_pushlightuserdata(L, &in);
  ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("'point' expected"), std::string::npos);
  lua_pop(L, 1);
}

TEST_F(LuaClass, ObjectListsHoldLiveObjects) {
  GameObject& house = Make("House");
  GameObject& a = Make("Tree");
  GameObject& b = Make("Tree");
  GameObject& c = Make("Building");
  Expose(house);
  Expose(a, "a");
  Expose(b, "b");
  Expose(c, "c");
  Run("o.list = game.objlist:new{ a, b, c }");
  // Kept from before the destruction to serve as a stale handle further down.
  const Handle bHandle = b.GetHandle();
  Destroy(b);
  CLuaClassInstance& in = Instance(house);
  std::unique_ptr<ObjList> list(in.GetObjectList(StringId("list")));
  ASSERT_TRUE(list);
  // The script list held three tables. The one for b no longer leads to a live object and is left
  // out, and the other two keep their order.
  ASSERT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(list->GetAt(0), a.GetHandle());
  EXPECT_EQ(list->GetAt(1), c.GetHandle());

  // The list becomes c, 0, stale b, a. Written to script it shrinks to c and a, with the gaps
  // closed.
  ObjList stored;
  stored.Append(c.GetHandle());
  stored.Append(0);
  stored.Append(bHandle);  // stale
  stored.Append(a.GetHandle());
  in.SetObjectList(StringId("picked"), stored);
  EXPECT_EQ(Eval("o.picked.userdatatype__"), "objlist");
  EXPECT_EQ(Eval("#o.picked"), "2");
  EXPECT_EQ(Eval("o.picked[1] == c and o.picked[2] == a"), "true");
  EXPECT_EQ(stored.GetAt(2), bHandle);  // the caller's list is not changed
  // An empty list still gives a proper list table: the length 0 and the type name join to
  // "0objlist".
  in.SetObjectList(StringId("picked"), ObjList());
  EXPECT_EQ(Eval("#o.picked .. o.picked.userdatatype__"), "0objlist");
  // A property name is a key, never code.
  Run("ran = false");
  // The name would set ran if it were built into a piece of code. Used as a key, it is simply an
  // odd property name.
  in.SetObjectList(StringId("x = 1; ran = true; y"), ObjList());
  EXPECT_EQ(Eval("ran"), "false");
  EXPECT_EQ(Eval("o['x = 1; ran = true; y'].userdatatype__"), "objlist");
  EXPECT_EQ(in.GetPropType(0) >= 0, true);

  // The iterator clears the stale entries it passes.
  ObjList::Iterator it(stored);
  // The walk passes over the zero and the dead handle and yields c, then a. In passing it
  // overwrites the dead handle with 0 in the list itself, so reading through the iterator changes
  // stored.
  std::vector<GameObject*> seen;
  for (; it.IsValid(); it.Next()) seen.push_back(it.Get());
  EXPECT_EQ(seen, (std::vector<GameObject*>{&c, &a}));
  EXPECT_EQ(stored.GetAt(2), 0);

  // Leaves the new list on the stack, where lua_setglobal takes it.
  LuaCreateObjList(L, {&a, &c});
  lua_setglobal(L, "made");
  EXPECT_EQ(Eval("#made == 2 and made[1] == a and made[2] == c and made.userdatatype__ == 'objlist'"), "true");
  Run("game.objlist = nil");
  // With the script's list class gone nothing can be built. The result 0 goes with an unchanged
  // stack, which TearDown checks.
  EXPECT_EQ(LuaPushObjList(L, {&a}), 0);
}

// Enumeration covers the object's own table and not its class fields. Keys that are not strings
// are named by their text, so the number 7 becomes "7".
TEST_F(LuaClass, PropertyEnumerationDescribesTheOwnTable) {
  GameObject& house = Make("House");
  GameObject& tree = Make("Tree");
  Expose(house);
  Expose(tree, "t");
  // Removing __cobject leaves exactly the seven properties listed in expected.
  Run("o.__cobject = nil; o.n = 1; o.s = 'x'; o.p = point(0, 0); o[7] = t; o.l = game.objlist:new{};"
      "o.b = true; o.tab = {}");
  CLuaClassInstance& in = Instance(house);
  const std::map<std::string, int> expected = {{"n", lptNumber}, {"s", lptString},  {"p", lptPoint}, {"7", lptObject},
                                               {"l", lptObjList}, {"b", lptOther}, {"tab", lptOther}};
  ASSERT_EQ(in.GetPropCount(), static_cast<int>(expected.size()));
  std::map<std::string, int> seen;
  // Lua does not promise an order of table keys, so names and types are gathered in a map before
  // comparing. The table must not change during the loop, or an index could mean another property.
  for (int i = 0; i < in.GetPropCount(); ++i) seen[in.GetPropName(i).c_str()] = in.GetPropType(i);
  EXPECT_EQ(seen, expected);
  // An index past the end or below zero gives an empty name and lptOther.
  EXPECT_TRUE(in.GetPropName(99).IsEmpty());
  EXPECT_EQ(in.GetPropType(99), lptOther);
  EXPECT_EQ(in.GetPropType(-1), lptOther);
}

TEST_F(LuaClass, CopyFromCopiesScriptState) {
  GameObject& from = Make("House");
  GameObject& to = Make("House");
  Instance(from).SetInt(StringId("level"), 3);
  Instance(to).CopyFrom(Instance(from));
  EXPECT_EQ(Instance(to).GetInt(StringId("level")), 3);
  EXPECT_EQ(Instance(to).GetObject(StringId("__cobject")), nullptr);  // not a table: no object
  // Copying runs through the script function game.CopyObj. When that raises, the target keeps its
  // own level 4 and does not take the 3 from the source.
  Run("game.CopyObj = function() error('copy failed') end");
  Instance(to).SetInt(StringId("level"), 4);
  Instance(to).CopyFrom(Instance(from));  // logged, nothing changed
  EXPECT_EQ(Instance(to).GetInt(StringId("level")), 4);
}

// The stream carries the Lua handle and the class name. The class record is looked up again on
// reading, and the owner is not restored.
TEST_F(LuaClass, PersistWritesHandleAndClassName) {
  GameObject& house = Make("House");
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> out = QTK::CreatePersistStream(1, block);
    // A second instance sharing the house's handle, so that writing can be tested apart from the
    // object.
    CLuaClassInstance copy(StringId("House"), Instance(house).GetLuaHandle());
    copy.Persist(*out);
    // Without this, the destructor of the copy would tear down the Lua half that still belongs to
    // the house.
    copy.SetLuaHandle(-1);  // no script teardown for the copy
  }
  QTK::RCPtr<QTK::IPersistStream> in = QTK::CreatePersistStream(0, block);
  CLuaClassInstance read(StringId(), -1);
  EXPECT_EQ(read.GetClass(), nullptr);
  read.Persist(*in);
  EXPECT_EQ(read.GetLuaHandle(), Instance(house).GetLuaHandle());
  EXPECT_EQ(read.GetClassName(), StringId("House"));
  EXPECT_EQ(read.GetClass(), FindClassInfo(StringId("House")));
  EXPECT_EQ(read.GetOwner(), nullptr);
  // The handle that was read leads to the house's own table, so its class field is reachable from
  // this instance too.
  EXPECT_EQ(read.GetInt(StringId("color_dev")), 3);
  // Gives up the shared handle before destruction, as for the copy above. It is also the value
  // that the failed read must leave in place.
  read.SetLuaHandle(-1);
  // A truncated stream throws and leaves the instance as it was.
  QTK::RCPtr<QTK::IPersistStream> empty = QTK::CreatePersistStream(0, QTK::CreateMemBlock());
  EXPECT_THROW(read.Persist(*empty), QTK::Persist::ExTruncated);
  EXPECT_EQ(read.GetLuaHandle(), -1);
}

// ---------------------------------------------------------------------------
// Object queries

TEST_F(LuaClass, QueryAcceptsAllButCursorAndTemplates) {
  // One object for each kind the query treats differently: plain, editor cursor, template, and one
  // without a Lua half.
  GameObject& plain = Make("Tree");
  GameObject& cursor = Make("Tree", gofEditorCursorObj);
  GameObject& templ = Make("Tree", 0, efTemplate | efVisible);
  GameObject& marker = Make("Marker");
  CLuaQuery q(L);
  for (GameObject* o : {&plain, &cursor, &templ, &marker}) q.ProcessObject(o);
  EXPECT_EQ(q.results, (std::vector<GameObject*>{&plain, &marker}));
  EXPECT_EQ(q.matches, 2);

  // Templates are let in and objects without a Lua half are kept out. The cursor object stays
  // excluded in both queries. With countOnly the hits raise count while results stays empty.
  CLuaQuery withTemplates(L);
  withTemplates.includeTemplates = true;
  withTemplates.luaObjectsOnly = true;
  withTemplates.countOnly = true;
  for (GameObject* o : {&plain, &cursor, &templ, &marker}) withTemplates.ProcessObject(o);
  EXPECT_TRUE(withTemplates.results.empty());
  EXPECT_EQ(withTemplates.count, 2);  // plain and the template; not the marker
  EXPECT_EQ(withTemplates.GetAnyFlags(), -1);
  EXPECT_EQ(withTemplates.GetAllFlags(), 0);
}

TEST_F(LuaClass, QueryMatchesClassesAndTheirDescendants) {
  GameObject& house = Make("House");
  GameObject& building = Make("Building");
  GameObject& tree = Make("Tree");
  // Matching must agree under the live manager and an installed snapshot. The snapshot passes to
  // the global manager and is freed in TearDown.
  for (bool snapshot : {false, true}) {
    if (snapshot) SetClassManager(CreateStaticClassManager());
    CLuaQuery q(L);
    q.classes = {StringId("Building")};
    EXPECT_TRUE(q.MatchClass(&house));
    EXPECT_TRUE(q.MatchClass(&building));
    EXPECT_FALSE(q.MatchClass(&tree));
    // Several classes act as alternatives: one match is enough.
    q.classes = {StringId("Marker"), StringId("Tree")};
    EXPECT_TRUE(q.MatchClass(&tree));
    EXPECT_FALSE(q.MatchClass(&house));
  }
}

TEST_F(LuaClass, QueryFilterAnswers) {
  GameObject& tree = Make("Tree");
  // The filter drops an object on nil or false alone. Any other value keeps it, including 0, which
  // is true in Lua, and so does a filter that raises an error. Exactly 'break', in lower case,
  // keeps the object and also asks the walk to stop.
  struct Case {
    const char* filter;
    bool kept;
    int visit;
  } cases[] = {
      {"function(o) return true end", true, 1},
      {"function(o) return false end", false, 1},
      {"function(o) end", false, 1},
      {"function(o) return 'break' end", true, CLuaQuery::kVisitBreak},
      {"function(o) return 'Break' end", true, 1},
      {"function(o) return 0 end", true, 1},
      {"function(o) error('bad') end", true, 1},
      {"function(o) return o.class == 'Tree' end", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    CLuaQuery q(L);
    Run(std::string("filter = ") + c.filter);
    lua_getglobal(L, "filter");
    // ReadQueryFunctions expects the filter below and the evaluation function on top, with nil for
    // one that is not given. It leaves both on the stack for later calls, hence the height of 2
    // checked below.
    lua_pushnil(L);  // no evaluation function
    q.ReadQueryFunctions();
    EXPECT_TRUE(q.hasFilter);
    EXPECT_FALSE(q.hasEval);
    EXPECT_EQ(q.Visit(&tree), c.visit);
    EXPECT_EQ(q.results.size(), c.kept ? 1u : 0u);
    // Runs the filter a second time on the same object, so a kept object has 2 matches by now.
    q.ProcessObject(&tree);  // "break" keeps the object in a list walk
    EXPECT_EQ(q.matches, c.kept ? 2 : 0);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
  }
}

TEST_F(LuaClass, QueryEvaluationKeepsTheFirstOfEqualBest) {
  GameObject& a = Make("Tree");
  GameObject& b = Make("Tree");
  GameObject& c = Make("Tree");
  GameObject& d = Make("Tree");
  Expose(a, "a");
  Expose(b, "b");
  Expose(c, "c");
  Expose(d, "d");
  // The keys are the objects' own tables. This works because pushing an object again gives the
  // same table, so scores[o] finds its entry.
  Run("scores = { [a] = 7, [b] = 3, [c] = 3, [d] = '2' }");
  // The empty filter slot must be pushed before the evaluation function. Run leaves nothing on the
  // stack when it succeeds, so it may stand between the two pushes.
  lua_pushnil(L);
  Run("eval = function(o) return scores[o] end");
  lua_getglobal(L, "eval");
  CLuaQuery q(L);
  q.ReadQueryFunctions();
  q.countOnly = true;
  EXPECT_TRUE(q.hasEval);
  // A lower value wins, and it must be strictly lower: 7 picks a, 3 replaces it with b, and the
  // equal 3 of c changes nothing.
  for (GameObject* o : {&a, &b, &c}) q.ProcessObject(o);
  EXPECT_EQ(q.bestObject, &b);
  EXPECT_EQ(q.bestValue, 3);
  EXPECT_EQ(q.count, 3);
  q.ProcessObject(&d);  // a numeric string counts as its number
  EXPECT_EQ(q.bestObject, &d);
  EXPECT_EQ(q.bestValue, 2);
  lua_settop(L, 0);

  // A value must lie below 1000000000 to be picked. A result that is no number, or an error,
  // counts as 0; a and b then tie and a, seen first, stays. Results are collected whether or not a
  // best object is found.
  struct Case {
    const char* eval;
    GameObject* best;
    QTK::i32 value;
  } cases[] = {
      {"function(o) return 1000000000 end", nullptr, 1000000000},  // never selects
      {"function(o) return {} end", &a, 0},                        // counts as 0
      {"function(o) error('bad') end", &a, 0},
      {"function(o) return -5 end", &a, -5},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.eval);
    lua_pushnil(L);
    Run(std::string("eval = ") + cs.eval);
    lua_getglobal(L, "eval");
    CLuaQuery e(L);
    e.ReadQueryFunctions();
    e.ProcessObject(&a);
    e.ProcessObject(&b);
    EXPECT_EQ(e.bestObject, cs.best);
    EXPECT_EQ(e.bestValue, cs.value);
    EXPECT_EQ(e.results.size(), 2u);
    lua_settop(L, 0);
  }
}

}  // namespace
