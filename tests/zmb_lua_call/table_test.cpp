/*
 * Checks the enumerators that walk a Lua table found by a dotted path. The current entry lies on
 * top of the Lua stack, where the tests read it, and destroying an enumerator brings the stack
 * back to its former height. Nested enumerators therefore have to end before the outer one moves
 * on.
 */
#include "zmb/lua/table/luaTableReader.h"

#include <set>

#include "zmb_lua_call/harness.h"

namespace ZMBTest {
namespace {

class TableTest : public LuaFixture {
 protected:
  // Settings has both the integer key 3 and the string key '3', so a lookup with the wrong kind of
  // key ends in a different table.
  void SetUp() override {
    LuaFixture::SetUp();
    ASSERT_TRUE(ZMB::LuaRunString(
        "Settings = { [3] = { Name = { a = 1 } }, ['3'] = { Wrong = {} },\n"
        "             Mixed = { 1, 'text', {}, true },\n"
        "             Empty = {}, Plain = 5,\n"
        "             Terrains = { { name = 'grass' }, { name = 'sand' } } }",
        nullptr, L));
  }
};

TEST_F(TableTest, NumericComponentsAreIntegerKeys) {
  lua_pushinteger(L, 1);
  // The path becomes "Settings.3.Name". Only the integer key leads to a Name table, so finding the
  // key "a" proves how the component was read.
  auto e = ZMB::CreateValueEnum("Settings.%d.Name", 3);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->HasEntry());
  EXPECT_EQ(e->GetKey(), "a");
  EXPECT_EQ(ZMB::LuaTopToString(), "1");
  e->Next();
  EXPECT_FALSE(e->HasEntry());
  // The enumerator must be released before the height is compared, as it still owns stack slots
  // after its last entry.
  e = nullptr;
  EXPECT_EQ(lua_gettop(L), 1) << "the stack is back at its height before the factory";
  lua_settop(L, 0);
}

TEST_F(TableTest, KindsOfEntries) {
  std::set<std::string> values;
  // A value enumerator passes over the table and the boolean in Mixed. A set is compared because
  // the traversal order is not guaranteed.
  for (auto e = ZMB::CreateValueEnum("Settings.Mixed"); e->HasEntry(); e->Next()) values.insert(ZMB::LuaTopToString());
  EXPECT_EQ(values, (std::set<std::string>{"1", "text"}));
  int tables = 0;
  for (auto e = ZMB::CreateTableEnum("Settings.Mixed"); e->HasEntry(); e->Next()) {
    ++tables;
    EXPECT_EQ(e->GetKey(), "3");
    EXPECT_TRUE(lua_istable(L, -1));
  }
  EXPECT_EQ(tables, 1);
  // An empty table gives a valid enumerator without entries, in contrast to a bad path, which
  // gives null.
  EXPECT_FALSE(ZMB::CreateTableEnum("Settings.Empty")->HasEntry());
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableTest, NestedEnumerators) {
  std::vector<std::string> names;
  for (auto outer = ZMB::CreateTableEnum("Settings.Terrains"); outer->HasEntry(); outer->Next()) {
    // GetKey keeps the enumeration intact (the key is converted in a copy).
    const std::string key = outer->GetKey();
    // The key comes back as text, but "Settings.Terrains.1" reads it as an integer again. The
    // inner enumerator dies at the end of the loop body, before outer->Next() needs its own key on
    // top.
    auto inner = ZMB::CreateValueEnum("Settings.Terrains.%s", key.c_str());
    ASSERT_TRUE(inner);
    names.push_back(ZMB::LuaTopToString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"grass", "sand"}));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableTest, PathsThatLeadNowhereGiveNull) {
  lua_pushinteger(L, 1);
  // Covers a missing global, a number in place of a table, empty components, an absent index and
  // an element that is no table. The integer pushed above must survive each attempt.
  const char* const bad[] = {"Nowhere", "Settings.Plain", "Settings..Mixed", "", "Settings.", "Settings.4",
                             "Settings.Mixed.1"};
  for (const char* path : bad) {
    EXPECT_FALSE(ZMB::CreateTableEnum("%s", path)) << path;
    EXPECT_FALSE(ZMB::CreateValueEnum("%s", path)) << path;
    EXPECT_EQ(lua_gettop(L), 1) << path;
  }
  const std::string longPath = "Settings." + std::string(300, 'x');
  EXPECT_FALSE(ZMB::CreateTableEnum("%s", longPath.c_str()));
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
}

TEST_F(TableTest, ConstructorThrowsItsException) {
  // Constructed directly, the enumerator throws for a path that makes the factories return null.
  try {
    ZMB::CTableEnum e("Nowhere.At.All");
    FAIL() << "no exception";
  } catch (const ZMB::CLuaTableReaderException& e) {
    EXPECT_EQ(e.GetLine(), 143);
    EXPECT_STREQ(e.GetFile(), "luaTableReader.cpp");
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace ZMBTest
