// Class lists over the script classes of the class system's own test script,
// with a few more classes defined here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obClassList.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace ZMB {
// Runs the class list functions against a live Lua state: the fixture loads the class script, adds
// five classes, builds class records from them and then creates the class manager the functions
// consult. The order matters, because a record takes its entity from the object services that were
// set before. The Lua state, the services, the records and the manager are shared by the whole
// process, so each test builds them anew and tears them down. Entity gets an empty body here since
// the tests only compare its address.
class Entity {};
}  // namespace ZMB

namespace {

using QTK::StringId;
using ZMB::ClassList;

// Registered as the global point before the class script runs, so a call there gets nil. The 1
// tells Lua that one result lies on the stack.
int NewPoint(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

// Resolves one name: "house" gives the address of the member and another name gives null. That
// lets the tests tell class B, whose entity exists, from class C, whose entity name leads nowhere.
struct Entities : ZMB::IObjectServices {
  ZMB::Entity house;
  ZMB::GameObject* ResolveHandle(ZMB::Handle&) override { return nullptr; }
  ZMB::Entity* FindEntity(const StringId& name) override { return name == StringId("house") ? &house : nullptr; }
};

// Keeps the order and the repeats of the list, so a comparison with the result checks both.
std::vector<std::string> Names(const ClassList& list) {
  std::vector<std::string> names;
  for (const StringId& id : list) names.push_back(id.c_str());
  return names;
}

// Holds the services as a member because the class records keep pointers to house; the member has
// to live until TearDown has freed the records.
class ClassListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = ZMB::LuaInit();
    // Held from here through the whole test body, so the tests can call into Lua without locking
    // themselves.
    lock = std::make_unique<QTK::CriticalSection::Scoped>(ZMB::g_LuaLock);
    lua_register(L, "point", NewPoint);
    const std::string path = std::string(VOSTREL_SOURCE_DIR) + "/tests/zmb_lua_class/fixtures/classes.lua";
    // A failed load leaves its message on top of the stack, which index -1 reads. The fatal
    // assertion ends SetUp and the test body is skipped, but TearDown still runs.
    ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
    // A has no entity and the descendants B (an entity) and C (none, no descendants).
    ASSERT_EQ(luaL_dostring(L,
                            "DefineClass('Unit', {'Object'}, { __enumflags = 0x1C })\n"
                            "DefineClass('Animal', {'Object'}, { __enumflags = 0x0A })\n"
                            "DefineClass('A', {'Object'}, { __enumflags = 0x0F })\n"
                            "DefineClass('B', {'A'}, { entity = 'house', __enumflags = 0x80000001 })\n"
                            "DefineClass('C', {'A'}, { entity = 'nothing' })\n"),
              0)
        << lua_tostring(L, -1);
    // Drops whatever the chunks left on the stack, so the steps below start from an empty one.
    lua_settop(L, 0);
    // Has to come before the reload, which looks up the entity names of the classes through these
    // services.
    ZMB::SetObjectServices(&entities);
    ZMB::ReloadStaticClasses();
    ZMB::SetClassManager(ZMB::CreateStaticClassManager());
  }
  void TearDown() override {
    // Also removes the class manager, as the next check shows, so no separate call is needed for
    // it.
    ZMB::FreeClassInfos();
    EXPECT_EQ(ZMB::GetClassManager(), nullptr);
    EXPECT_EQ(ZMB::GetClassInfo(StringId("Unit")), nullptr);
    ZMB::SetObjectServices(nullptr);
    // The lock is given up before LuaDone ends the state it guards.
    lock.reset();
    ZMB::LuaDone();
  }

  lua_State* L = nullptr;
  std::unique_ptr<QTK::CriticalSection::Scoped> lock;
  Entities entities;
};

TEST_F(ClassListTest, SplitAtRunsOfCommasAndBlanks) {
  const char* const texts[] = {"Unit, Animal", "Unit,Animal", "Unit Animal", "Unit , ,, Animal",
                               "  Unit, Animal  ", ", Unit Animal,", " ,Unit ,Animal, "};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Both outputs start with old content to show that the split replaces it and does not append.
    ClassList list{StringId("old")};
    std::string errors = "old";
    ZMB::SplitClassList(text, list, errors);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Unit", "Animal"}));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Names(ZMB::ParseClassList(text)), (std::vector<std::string>{"Unit", "Animal"}));
  }
}

TEST_F(ClassListTest, UnknownNamesGoToTheErrorText) {
  struct Case {
    const char* text;
    std::vector<std::string> list;
    const char* errors;
  };
  // In the last case "unit" differs from "Unit" only in case and is reported, while both copies of
  // "Unit" stay in the list.
  const Case cases[] = {
      {"Unit, Foo, Bar", {"Unit"}, "Foo, Bar"},
      {"Foo", {}, "Foo"},
      {"", {}, ""},
      {" , ", {}, ""},
      {"Unit, unit, Unit", {"Unit", "Unit"}, "unit"},  // names are exact and may repeat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClassList list;
    std::string errors;
    ZMB::SplitClassList(c.text, list, errors);
    EXPECT_EQ(Names(list), c.list);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(Names(ZMB::ParseClassList(c.text)), c.list);
  }
}

TEST_F(ClassListTest, ExpandKeepsPlaceableClassesOnly) {
  const ClassList a{StringId("A")};
  const std::vector<std::string> once = Names(ZMB::ExpandClassList(a));
  // Fatal, because once[0] and once[1] are read below.
  ASSERT_EQ(once.size(), 2u);
  ClassList descendants;
  ZMB::GetClassManager()->GetDescendants(StringId("A"), descendants);
  EXPECT_EQ(once, Names(descendants)) << "B and C in the class manager's order, A dropped";
  // Each entry is expanded on its own and results are not merged, so A given twice yields four
  // names.
  EXPECT_EQ(Names(ZMB::ExpandClassList({StringId("A"), StringId("A")})),
            (std::vector<std::string>{once[0], once[1], once[0], once[1]}));
  // A class without descendants stays, with or without an entity; a class
  // with descendants and an entity stays too.
  EXPECT_EQ(Names(ZMB::ExpandClassList({StringId("C"), StringId("Unit")})),
            (std::vector<std::string>{"C", "Unit"}));
  // Building has an entity of its own, so it is kept, and its descendant House comes before it.
  const std::vector<std::string> building = Names(ZMB::ExpandClassList({StringId("Building")}));
  EXPECT_EQ(building, (std::vector<std::string>{"House", "Building"}));
  EXPECT_TRUE(ZMB::ExpandClassList({}).empty());
}

TEST_F(ClassListTest, BaseClassesWithoutEntity) {
  EXPECT_TRUE(ZMB::IsBaseClassWithoutEntity(StringId("A")));
  EXPECT_FALSE(ZMB::IsBaseClassWithoutEntity(StringId("B")));
  EXPECT_FALSE(ZMB::IsBaseClassWithoutEntity(StringId("C")));
  EXPECT_FALSE(ZMB::IsBaseClassWithoutEntity(StringId("Building"))) << "descendants and an entity";
  // Object qualifies because it has descendants and no entity; the unknown name below fails for
  // want of descendants.
  EXPECT_TRUE(ZMB::IsBaseClassWithoutEntity(StringId("Object")));
  EXPECT_FALSE(ZMB::IsBaseClassWithoutEntity(StringId("Nothing")));
}

TEST_F(ClassListTest, CommonEnumFlags) {
  struct Case {
    ClassList list;
    QTK::u32 flags;
  };
  // The result is the AND of the flags of the listed classes: 0x1C and 0x0A share only 0x08. An
  // empty list gives 0, whereas a list without a single record keeps all bits set.
  const Case cases[] = {
      {{}, 0},
      {{StringId("Unit")}, 0x1C},
      {{StringId("Unit"), StringId("Animal")}, 0x08},
      {{StringId("A"), StringId("B")}, 0x01},
      {{StringId("B")}, 0x80000001u},
      {{StringId("Unit"), StringId("NoRecord")}, 0x1C},  // a class without a record restricts nothing
      {{StringId("NoRecord")}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.size());
    EXPECT_EQ(ZMB::GetCommonClassEnumFlags(c.list), c.flags);
  }
}

TEST_F(ClassListTest, RecordsAndTheirEntities) {
  const ZMB::ClassInfo* b = ZMB::GetClassInfo(StringId("B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->entity, &entities.house);
  EXPECT_EQ(ZMB::GetClassInfo(StringId("C"))->entity, nullptr) << "the entity names nothing registered";
  EXPECT_EQ(ZMB::FindOrCreateClassInfo(StringId("B")), b);
  // A record that is not in the map belongs to the caller, hence the unique_ptr around each call.
  std::unique_ptr<ZMB::ClassInfo> first(ZMB::FindOrCreateClassInfo(StringId("Fresh")));
  std::unique_ptr<ZMB::ClassInfo> second(ZMB::FindOrCreateClassInfo(StringId("Fresh")));
  EXPECT_NE(first.get(), second.get()) << "a fresh record each time until one is stored";
  EXPECT_TRUE(first->ShadowBias.empty() && first->ParSystem.empty());
  // From here the map and first both hold the record, so first has to let go before the test ends;
  // otherwise it would be freed here and again in TearDown.
  ZMB::GetClassInfoMap()[StringId("Fresh")] = first.get();
  EXPECT_EQ(ZMB::FindOrCreateClassInfo(StringId("Fresh")), first.get());
  first.release();  // the map owns it now
}

TEST_F(ClassListTest, ClassManagerWrappers) {
  EXPECT_TRUE(ZMB::ClassManagerClassExists(StringId("Unit")));
  EXPECT_FALSE(ZMB::ClassManagerClassExists(StringId("Foo")));
  // The descendant test is directed, while the kind-of test below also accepts the class itself.
  EXPECT_TRUE(ZMB::ClassManagerIsDescendant(StringId("House"), StringId("Building")));
  EXPECT_FALSE(ZMB::ClassManagerIsDescendant(StringId("Building"), StringId("House")));
  EXPECT_TRUE(ZMB::ClassManagerIsKindOf(StringId("House"), StringId("House")));
  EXPECT_TRUE(ZMB::ClassManagerIsKindOfAny(StringId("C"), {StringId("Unit"), StringId("A")}));
  EXPECT_FALSE(ZMB::ClassManagerIsKindOfAny(StringId("C"), {StringId("Unit")}));
  struct Count : ZMB::IClassEnum {
    int n = 0;
    void Visit(const StringId&) override { ++n; }
  } count;
  ZMB::ClassManagerEnumClasses(&count);
  // The five classes defined in SetUp plus those of the class script, so a class added to either
  // changes this number.
  EXPECT_EQ(count.n, 12);
  // Without a class manager nothing is known and nothing is visited.
  ZMB::IClassManager* manager = ZMB::GetClassManager();
  // Only detaches the manager; the saved pointer stays usable and is put back below, so that
  // TearDown finds the usual state.
  ZMB::SetClassManager(nullptr);
  EXPECT_FALSE(ZMB::ClassManagerClassExists(StringId("Unit")));
  // Names are checked against the manager, so even "Unit" counts as unknown here.
  EXPECT_TRUE(ZMB::ParseClassList("Unit").empty());
  ZMB::SetClassManager(manager);
}

}  // namespace
