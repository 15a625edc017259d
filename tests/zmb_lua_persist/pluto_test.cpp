// The persistence format through the "pluto" library: byte layouts, round trips
// of every value kind, the write errors, and the reader's checks of bad input.
#include <set>

#include "persist_test_util.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include "lstate.h"
#pragma GCC diagnostic pop

namespace ZMBTest {
namespace {

// Both helpers leave the Lua stack empty, so a test can count slots from a clean start. Persist
// uses empty permanents, so it names no value for the writer; Unpersist reads with the engine's
// load table.
class PlutoTest : public LuaPersistTest {
 protected:
  // pluto.persist({}, <expression>) as bytes.
  std::string Persist(const std::string& setup, const std::string& root) {
    Run(setup);
    const std::string code = "return pluto.persist({}, " + root + ")";
    EXPECT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string bytes(s ? s : "", n);
    lua_settop(L, 0);
    return bytes;
  }
  // pluto.unpersist({}, bytes): true with the root in the global "r", or false
  // with the error in "err".
  bool Unpersist(const std::string& bytes) {
    lua_settop(L, 0);
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "unpersist");
    lua_getglobal(L, "PlutoPermanentTableLoad");
    lua_pushlstring(L, bytes.data(), bytes.size());
    // Either way one value is left, the root or the error, so one lua_setglobal serves both. A
    // failure leaves an older r in place.
    const bool ok = lua_pcall(L, 2, 1, 0) == 0;
    lua_setglobal(L, ok ? "r" : "err");
    lua_settop(L, 0);
    return ok;
  }
  // In Lua 5.1 a stopped collector has its threshold at MAX_LUMEM. A load that fails must not
  // leave it stopped, which the tests check after bad input.
  bool CollectorRunning() { return G(L)->GCthreshold < MAX_LUMEM; }
};

// A new value is flag 1, a reference number, a kind and its data; the root has number 0 and inner
// values count up from 1. Flag 0 with a number refers back to a value, and flag 0 with number 0 is
// nil. So 'abc' is 1, 0, kind 4, length 3 and its three bytes.
TEST_F(PlutoTest, GoldenBytes) {
  EXPECT_EQ(Persist("", "'abc'"), I32(1) + I32(0) + I32(4) + I32(3) + "abc");
  EXPECT_EQ(Persist("", "{}"), I32(1) + I32(0) + I32(5) + I32(0) + I32(0) + I32(0) + I32(0) + I32(0));
  EXPECT_EQ(Persist("", "nil"), std::string(8, '\0'));
  // Table head and nil metatable take 24 bytes, the key x as value 1 takes 17, the number 5 as
  // value 2 takes 16, and the ending nil 8.
  EXPECT_EQ(Persist("", "{x = 5}"), I32(1) + I32(0) + I32(5) + I32(0) + std::string(8, '\0') + I32(1) + I32(1) +
                                       I32(4) + I32(1) + "x" + I32(1) + I32(2) + I32(3) + I32(5) +
                                       std::string(8, '\0'));
  // Two keys with the same number: the second 5 is a reference to the first.
  const std::string two = Persist("", "{x = 5, y = 5}");
  // The parts are 24 for head and metatable, 17 for each key, 16 for the first 5, 8 for the
  // reference and 8 for the ending nil, 90 in all; the 32 covers the 24 and one 8. Key order in a
  // table is not fixed, so only the size and one fragment are compared.
  EXPECT_EQ(two.size(), 32u + 17 + 16 + 17 + 8);
  EXPECT_NE(two.find(I32(0) + I32(2) + I32(0) + I32(0)), std::string::npos);  // ref 2, then the ending nil
  // Booleans and numbers, negative included.
  EXPECT_EQ(Persist("", "true"), I32(1) + I32(0) + I32(1) + I32(1));
  EXPECT_EQ(Persist("", "-7"), I32(1) + I32(0) + I32(3) + I32(-7));
}

TEST_F(PlutoTest, RoundTripsValuesAndSharing) {
  // t sits inside an outer table because references do not reach the root: saved as the root
  // itself, t.self would load as a second table.
  Run(R"(
    local t = { n = 42, s = "text", b = false, list = {1, 2, 3}, [7] = "seven" }
    t.self = t
    setmetatable(t, { __index = function(_, k) return "missing " .. k end })
    local shared = 10
    t.inc = function() shared = shared + 1 return shared end
    t.get = function() return shared end
    local env = { value = "from env" }
    t.envf = setfenv(function() return value end, env)
    t.glob = function(x) return x * 2 end
    data = pluto.persist({}, { t = t })
  )");
  EXPECT_FALSE(Unpersist(""));  // an empty stream fails
  Run("r = pluto.unpersist({}, data).t");
  EXPECT_EQ(Eval("r.n .. r.s .. tostring(r.b) .. #r.list .. r[7]"), "42textfalse3seven");
  EXPECT_EQ(Eval("r.self == r"), "true");
  EXPECT_EQ(Eval("r.whatever"), "missing whatever");
  EXPECT_EQ(Eval("r.inc() .. ' ' .. r.get()"), "11 11");  // one upvalue shared by both closures
  EXPECT_EQ(Eval("r.envf()"), "from env");
  EXPECT_EQ(Eval("getfenv(r.glob) == _G and r.glob(21)"), "42");
  // The root itself is written in full; an inner occurrence is a value of its own.
  Run("local t = {} t.self = t r = pluto.unpersist({}, pluto.persist({}, t))");
  // The root has number 0, and the t inside it is written anew as value 1, whose own self refers
  // to 1. So r.self is a second table that contains itself.
  EXPECT_EQ(Eval("r.self ~= r and r.self.self == r.self"), "true");
}

TEST_F(PlutoTest, SuspendedCoroutineResumes) {
  // The two resumes bring sum to 3, and add reaches it as a local still alive on the coroutine's
  // stack. The C function yield is on that stack too, and C functions are refused unless the
  // permanents name them, so empty tables would not do here.
  Run(R"(
    local co = coroutine.create(function(a)
      local sum = a
      local function add(x) sum = sum + x end
      while true do
        local x = coroutine.yield(sum)
        if x == nil then break end
        add(x)
      end
      return "done " .. sum
    end)
    assert(coroutine.resume(co, 1))
    assert(coroutine.resume(co, 2))
    data = pluto.persist(PlutoPermanentTableSave, co)
    r = pluto.unpersist(PlutoPermanentTableLoad, data)
  )");
  EXPECT_EQ(Eval("coroutine.status(r)"), "suspended");
  EXPECT_EQ(Eval("select(2, coroutine.resume(r, 10))"), "13");
  EXPECT_EQ(Eval("select(2, coroutine.resume(r))"), "done 13");
  EXPECT_EQ(Eval("coroutine.status(r)"), "dead");
}

TEST_F(PlutoTest, PersistMetamethodAndUserdata) {
  // The function returned by __persist is written in place of the object and called on loading,
  // and its result becomes the value. It captures v and not obj, which keeps the object out of the
  // stream.
  Run(R"(
    local mt = { __persist = function(obj) local v = obj.v return function() return { v = v, rebuilt = true } end end }
    local special = setmetatable({ v = 9 }, mt)
    data = pluto.persist({}, { special = special })
    r = pluto.unpersist({}, data)
  )");
  EXPECT_EQ(Eval("r.special.v .. tostring(r.special.rebuilt)"), "9true");
}

TEST_F(PlutoTest, WriteErrors) {
  // Messages are compared whole. In the second case resume hands the error back as a value, and
  // error with level 0 raises it again without adding a position, so the text still matches.
  const struct {
    const char* setup;
    const char* message;
  } cases[] = {
      {"root = { print }", "Attempt to persist a C function"},
      {"root = coroutine.running() or 0; root = { co = coroutine.create(function() "
       "return pluto.persist({}, coroutine.running()) end) }; "
       "local ok, e = coroutine.resume(root.co); error(e, 0)",
       "Can't persist currently running thread"},
      {"root = { newproxy() }", "Type not literally persistable by default"},
      {"local u = newproxy(true); getmetatable(u).__persist = false; root = { u }", "Metatable forbade persistence"},
      {"root = setmetatable({}, { __persist = 5 })", "__persist not nil, boolean, or function"},
      {"root = setmetatable({}, { __persist = function() return 5 end })",
       "__persist function did not return a function"},
  };
  for (const auto& c : cases) {
    const std::string code = std::string(c.setup) + "; return pluto.persist({}, root)";
    ASSERT_NE(luaL_dostring(L, code.c_str()), 0) << c.setup;
    EXPECT_STREQ(lua_tostring(L, -1), c.message) << c.setup;
    lua_settop(L, 0);
  }
  // A userdata whose __persist is true is written literally.
  Run("local u = newproxy(true); getmetatable(u).__persist = true; r = pluto.unpersist({}, pluto.persist({}, {u}))");
  EXPECT_EQ(Eval("type(r[1])"), "userdata");
  // Argument checks.
  EXPECT_NE(Eval("pluto.persist(1, 2)").find("table expected"), std::string::npos);
  EXPECT_NE(Eval("pluto.unpersist({}, {})").find("string expected"), std::string::npos);
}

int StringWriter(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 1;
}

// Fixed widths on 64-bit: the error-handler position counts 8 bytes per slot in
// the stream, whatever the size of a slot in memory; a light userdata pointer
// that needs more than 32 bits is refused, not cut.
TEST_F(PlutoTest, FixedWidthsOnWideWords) {
  Run("co = coroutine.create(function() end)");
  lua_getglobal(L, "co");
  lua_State* T = lua_tothread(L, -1);
  // The thread outlives the cleared stack because the global co still holds it; the pointer T
  // would not keep it from the collector.
  lua_settop(L, 0);
  for (int i = 0; i < 3; ++i) lua_pushnumber(T, i);
  // errfunc is a byte offset into the stack, here that of slot 2. With a 16-byte TValue it is 32
  // in memory, while the stream must hold 2 * 8 = 16.
  T->errfunc = 2 * static_cast<ptrdiff_t>(sizeof(TValue));
  lua_newtable(L);
  lua_getglobal(L, "co");
  std::string bytes;
  ZMB::PlutoPersist(L, StringWriter, &bytes);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(bytes.size() - 12), I32(2 * 8) + std::string(8, '\0'));  // then the ending nil
  lua_settop(L, 0);
  ASSERT_TRUE(Unpersist(bytes)) << Eval("err");
  lua_getglobal(L, "r");
  lua_State* back = lua_tothread(L, -1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->errfunc, T->errfunc);
  EXPECT_EQ(lua_gettop(back), 4);  // the function and the three numbers
  lua_settop(L, 0);

  lua_newtable(L);
  lua_newtable(L);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(0x123456789ull)));
  lua_rawseti(L, -2, 1);
  // Wrapped in a C function so that the error is raised inside lua_pcall; an error outside a
  // protected call would end the process.
  lua_pushcfunction(L, [](lua_State* S) {
    std::string out;
    ZMB::PlutoPersist(S, StringWriter, &out);
    return 0;
  });
  lua_insert(L, 1);
  ASSERT_NE(lua_pcall(L, 2, 0, 0), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("does not fit its 32-bit field"), std::string::npos);
  lua_settop(L, 0);
  // A small pointer fits and is written, but a reader refuses light userdata.
  Run("r = nil");
  lua_newtable(L);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234)));
  bytes.clear();
  ZMB::PlutoPersist(L, StringWriter, &bytes);
  lua_settop(L, 0);
  EXPECT_EQ(bytes, I32(1) + I32(0) + I32(2) + I32(0x1234));
  EXPECT_FALSE(Unpersist(bytes));
}

// The two tables run in opposite directions: the writer looks up a value to get its key, the
// reader looks up that key to get a value. The stream holds only p for print, so f becomes
// whatever the reader has under p, here a string.
TEST_F(PlutoTest, PermanentsNameValues) {
  Run(R"(
    data = pluto.persist({ [print] = "p" }, { f = print })
    r = pluto.unpersist({ p = "loaded" }, data)
    r2 = pluto.unpersist({}, data)
  )");
  EXPECT_EQ(Eval("r.f"), "loaded");
  EXPECT_EQ(Eval("r2.f"), "nil");  // an unknown key reads as nil
}

TEST_F(PlutoTest, GetParams) {
  Run("function f(a, b) local c = a + b return c end");
  // The list names a, b and then the local c; the second result says that the first 2 are
  // parameters. A string argument gives no results at all.
  EXPECT_EQ(Eval("#pluto.getparams(f) .. ' ' .. select(2, pluto.getparams(f))"), "3 2");
  EXPECT_EQ(Eval("pluto.getparams(f)[1] .. pluto.getparams(f)[3]"), "ac");
  EXPECT_EQ(Eval("select('#', pluto.getparams('x'))"), "0");
}

TEST_F(PlutoTest, UnknownTagReadsAsNilAndConsumesTheHeader) {
  // The unknown value is only a 12-byte header with number 2. It still uses up that number, so b
  // follows as 3; reading one field more or less would shift all that comes after.
  const std::string stream = I32(1) + I32(0) + I32(5) + I32(0) + std::string(8, '\0') +  // table, no metatable
                             I32(1) + I32(1) + I32(4) + I32(1) + "a" +                   // key "a"
                             I32(1) + I32(2) + I32(11) +                                 // unknown kind
                             I32(1) + I32(3) + I32(4) + I32(1) + "b" + I32(1) + I32(4) + I32(3) + I32(1) +
                             std::string(8, '\0');
  ASSERT_TRUE(Unpersist(stream)) << Eval("err");
  EXPECT_EQ(Eval("tostring(r.a) .. r.b"), "nil1");
}

TEST_F(PlutoTest, ReaderRejectsBadInput) {
  // Some cases break the numbering: a reference to 5 when only the root's 0 is given out, or a
  // first inner value numbered 3 where 1 is due. Others give a length that the bytes cannot fill,
  // such as 100 with two behind it.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"light userdata", I32(1) + I32(0) + I32(2) + I32(0)},
      {"reference above the highest", I32(1) + I32(0) + I32(5) + I32(0) + I32(0) + I32(5)},
      {"reference number out of sequence", I32(1) + I32(0) + I32(5) + I32(0) + I32(1) + I32(3) + I32(3) + I32(1)},
      {"bad flag", I32(2) + I32(0)},
      {"negative string length", I32(1) + I32(0) + I32(4) + I32(-1)},
      {"string longer than the stream", I32(1) + I32(0) + I32(4) + I32(100) + "ab"},
      {"prototype at the root", I32(1) + I32(0) + I32(9) + I32(0) + I32(0) + I32(1) + I32(0x0080001E) + "\0\0\0\2"},
      {"upvalue at the root", I32(1) + I32(0) + I32(10) + std::string(8, '\0')},
      {"table kind", I32(1) + I32(0) + I32(5) + I32(7)},
      {"truncated header", I32(1) + "\0\0"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Unpersist(c.bytes)) << c.name;
    EXPECT_NE(Eval("err").find("bad Lua persistence stream"), std::string::npos) << c.name << ": " << Eval("err");
    EXPECT_TRUE(CollectorRunning()) << c.name;
  }
}

TEST_F(PlutoTest, CorruptStreamsFailCleanly) {
  Run(R"(
    local shared = { 1, 2 }
    local function mk(n) return function(x) return x + n + #shared end end
    local co = coroutine.create(function(a) local b = a * 2 coroutine.yield(b) return b + 1 end)
    coroutine.resume(co, 4)
    data = pluto.persist(PlutoPermanentTableSave, { shared = shared, f = mk(3), g = mk(4), co = co, p = print, s = "str" })
  )");
  lua_getglobal(L, "data");
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  const std::string data(s, n);
  lua_settop(L, 0);
  ASSERT_TRUE(Unpersist(data));
  // Every shorter length is tried, from the empty stream to one missing byte, and none may load in
  // part.
  for (size_t cut = 0; cut < data.size(); ++cut) {
    ASSERT_FALSE(Unpersist(data.substr(0, cut))) << "cut at " << cut;
    ASSERT_TRUE(CollectorRunning());
  }
  // Flipped bytes load or fail; either way the state stays usable.
  std::set<unsigned char> flips = {0x01, 0x80, 0xFF};
  for (size_t i = 0; i < data.size(); ++i) {
    for (unsigned char f : flips) {
      // A fresh copy for each flip keeps the damage to one byte: 0x01 turns its lowest bit, 0x80
      // its highest and 0xFF all eight.
      std::string bad = data;
      bad[i] = static_cast<char>(bad[i] ^ f);
      Unpersist(bad);
      ASSERT_TRUE(CollectorRunning());
    }
  }
  // A full collection walks what the damaged loads left behind, so a broken object can show up
  // here and not in a later test.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Eval("1 + 1"), "2");
}

}  // namespace
}  // namespace ZMBTest
