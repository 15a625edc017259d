/*
 * Tests an embedded Lua: the heap taken from a memory setting, its allocator and counters, the
 * changes to loading and number handling, and the luarun program. Most tests share one fixture and
 * follow the same path: set the globals, call LuaInit, drive the Lua API or Run a chunk, then let
 * LuaDone close the state. Only one state can be open at a time, so a test that loops over
 * settings must close each state before opening the next. The death tests open their state in a
 * child process, and the luarun cases start a separate program and check its exit code and output.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtk/sys/ini/crIni.h"
#include "zmb/lua/luaBase.h"
#include "support/RunProgram.h"

extern char** environ;

namespace {

// Each test builds its own state and closes it again.
class LuaState : public testing::Test {
 protected:
  // The memory setting and the strip switch are globals that outlive a state, so both are reset
  // here before a test opens one.
  void SetUp() override {
    ZMB::SetLuaMemorySetting(ZMB::kDefaultLuaMemoryMiB);
    ZMB::g_LuaStripAsserts = 0;
  }
  // Runs after a failed ASSERT too, and after tests that already closed their state, so it relies
  // on LuaDone being harmless when repeated.
  void TearDown() override {
    ZMB::LuaDone();
    ZMB::g_LuaStripAsserts = 0;
    ZMB::SetLuaMemorySetting(ZMB::kDefaultLuaMemoryMiB);
  }
  // Runs a chunk; gives "" on success, else the error text.
  static std::string Run(lua_State* L, const char* src) {
    std::string error;
    // If loading fails, the short-circuit skips lua_pcall. Either failure leaves its message on
    // top of the stack, where it is copied into the string before lua_settop drops the Lua value.
    // Clearing to 0 also discards anything the caller had on the stack.
    if (luaL_loadstring(L, src) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
    lua_settop(L, 0);
    return error;
  }
};

}  // namespace

TEST_F(LuaState, SixtyFourBitStateBlock) {
  // The main thread and the global state in one block: 184 + 432 bytes on x86-64.
  EXPECT_EQ(lua_stateblocksize(), 616u);
  lua_State* L = ZMB::LuaInit();
  ASSERT_NE(L, nullptr);
  // The state block is the pool's first block, taken directly from the pool.
  struct First { const void* data = nullptr; size_t size = 0; bool free = true; } first;
  // Walk visits the pool's blocks in turn; once data is set the callback ignores the rest, so only
  // the first block is kept.
  QTK::Tlsf::Walk(ZMB::g_LuaHeapPool, [](const QTK::Tlsf::BlockInfo& b, void* u) {
    auto* f = static_cast<First*>(u);
    if (!f->data) *f = First{b.data, b.size, b.free};
  }, &first);
  EXPECT_EQ(first.size, 616u);
  EXPECT_FALSE(first.free);
  EXPECT_EQ(static_cast<const void*>(L), first.data);
}

TEST_F(LuaState, HeapSizeFromTheSetting) {
  // Covers both ends of the accepted range, 1 and 1024, and the values just outside them, 0 and
  // 1025.
  struct Case { int mib; bool accepted; } cases[] = {
      {64, true}, {1, true}, {1024, true}, {0, false}, {-1, false}, {1025, false}};
  for (const auto& c : cases) {
    ZMB::SetLuaMemorySetting(c.mib);
    if (c.accepted) {
      lua_State* L = ZMB::LuaInit();
      ASSERT_EQ(L, ZMB::g_LuaState);
      // The setting is in MiB and the heap size in bytes, so 64 gives 64 << 20 = 67108864.
      EXPECT_EQ(ZMB::GetLuaHeapSize(), static_cast<size_t>(c.mib) << 20) << c.mib;
      // A thousand small tables must fit even in the 1 MiB heap.
      EXPECT_EQ(Run(L, "local t = {} for i = 1, 1000 do t[i] = {} end"), "");
      ZMB::LuaDone();
      EXPECT_EQ(ZMB::g_LuaState, nullptr);
      EXPECT_EQ(ZMB::g_LuaHeapBlock, nullptr);
      EXPECT_EQ(ZMB::GetLuaHeapSize(), 0u);
    } else {
      // Caught by hand instead of with EXPECT_THROW because the message text is checked as well.
      try {
        ZMB::LuaInit();
        ADD_FAILURE() << "accepted " << c.mib;
      } catch (const ZMB::ExLuaInit& e) {
        EXPECT_NE(e.What().find("LuaMemory must lie between 1 and 1024"), std::string::npos);
      }
      EXPECT_EQ(ZMB::g_LuaState, nullptr);
      EXPECT_EQ(ZMB::g_LuaHeapBlock, nullptr);
    }
  }
  EXPECT_EQ(ZMB::kDefaultLuaMemoryMiB, 32);
}

TEST_F(LuaState, InitTwiceIsRefusedAndDoneIsIdempotent) {
  lua_State* L = ZMB::LuaInit();
  // The refused second call must leave the first state in place and usable, which the next two
  // checks confirm.
  EXPECT_THROW(ZMB::LuaInit(), ZMB::ExLuaInit);
  EXPECT_EQ(ZMB::g_LuaState, L);
  EXPECT_EQ(Run(L, "x = 1"), "");
  ZMB::LuaDone();
  ZMB::LuaDone();
  EXPECT_EQ(ZMB::g_LuaState, nullptr);
}

TEST_F(LuaState, ConfiguredState) {
  lua_State* L = ZMB::LuaInit();
  EXPECT_EQ(lua_gettop(L), 0);
  // Collector pause 100, step multiplier unchanged at 200.
  EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 100), 100);
  // lua_gc returns the previous value when it sets one, so writing the expected number back also
  // reads what LuaInit configured.
  EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 200), 200);
  // LuaSocket's opener waits in package.preload.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_getfield(L, -1, "socket.core");
  EXPECT_TRUE(lua_iscfunction(L, -1));
  lua_settop(L, 0);
  EXPECT_EQ(Run(L, "if math ~= nil then error('math') end"), "");
  // lua_atpanic hands back the old handler while installing the new one, so from here on this
  // state has no panic handler.
  EXPECT_EQ(lua_atpanic(L, nullptr), &ZMB::LuaPanic);
}

TEST_F(LuaState, AllocatorNeverShrinksAndCounts) {
  EXPECT_EQ(ZMB::g_pLuaStatsSender, nullptr);
  lua_State* L = ZMB::LuaInit();
  ZMB::CLuaStatsSender* c = ZMB::g_pLuaStatsSender;
  ASSERT_NE(c, nullptr);
  struct Counters { int allocations, bytesInUse, peakBytes; };
  // LuaInit itself allocates, so the later checks compare against this snapshot and not against
  // zero.
  const Counters before{c->allocations, c->bytesInUse, c->peakBytes};
  EXPECT_GT(before.allocations, 0);
  EXPECT_GE(before.peakBytes, before.bytesInUse);
  void* p = ZMB::LuaAlloc(nullptr, nullptr, 0, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(c->allocations, before.allocations + 1);
  EXPECT_EQ(c->bytesInUse, before.bytesInUse + 100);
  // The same pointer comes back and the block still counts as 100 bytes, which is why the next
  // call passes 100 as the old size and not 10.
  EXPECT_EQ(ZMB::LuaAlloc(nullptr, p, 100, 10), p);  // no shrinking
  EXPECT_EQ(c->bytesInUse, before.bytesInUse + 100);
  void* q = ZMB::LuaAlloc(nullptr, p, 100, 5000);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(c->bytesInUse, before.bytesInUse + 5000);
  // A refused growth leaves the old block allocated, so q is still valid and is freed by the next
  // call with its old size of 5000.
  EXPECT_EQ(ZMB::LuaAlloc(nullptr, q, 5000, size_t(1) << 31), nullptr);  // too large
  EXPECT_EQ(ZMB::LuaAlloc(nullptr, q, 5000, 0), nullptr);
  EXPECT_EQ(c->bytesInUse, before.bytesInUse);
  EXPECT_GE(c->peakBytes, before.bytesInUse + 5000);
  // Only the request without an old block raised this counter; the growth to 5000, the refusal and
  // the free did not.
  EXPECT_EQ(c->allocations, before.allocations + 1);
  EXPECT_TRUE(QTK::Tlsf::Check(ZMB::g_LuaHeapPool));
  (void)L;
}

TEST_F(LuaState, StatisticsLine) {
  ZMB::LuaInit();
  ZMB::CLuaStatsSender* c = ZMB::g_pLuaStatsSender;
  ASSERT_NE(c, nullptr);
  const auto senders = QTK::StatsSender::GetSenders();
  EXPECT_NE(std::find(senders.begin(), senders.end(), c), senders.end());
  c->bytesInUse = 10 * 1024 + 1023;
  c->peakBytes = 20 * 1024;
  c->allocations = 50;
  // Sizes are rounded down to whole K: 10 * 1024 + 1023 bytes prints as 10K. The total is the
  // default 32 MiB, and 50 allocations over 2.0 seconds give 25.00. Reading the line also restarts
  // the allocation count, as the next check shows.
  EXPECT_EQ(c->GetStats(2.0f, 0), "Lua memory: 10K of 32768K (20K peak), 25.00 allocations per second\n");
  EXPECT_EQ(c->allocations, 0);
  ZMB::LuaDone();
  EXPECT_EQ(ZMB::g_pLuaStatsSender, nullptr);
}

TEST_F(LuaState, HeapSizeFromTheConfiguration) {
  // A heap of 0 marks text that LuaInit must refuse. The second case shows that section and key
  // ignore case and that hexadecimal is accepted.
  struct Case { const char* text; size_t heap; } cases[] = {
      {"[Engine]\nLuaMemory=64\n", size_t(64) << 20},
      {"[engine]\nluamemory=0x2\n", size_t(2) << 20},
      {"[Engine]\n", 0},                // missing: 0, refused
      {"[Engine]\nLuaMemory=2048\n", 0},
      {"[Engine]\nLuaMemory=lots\n", 0},
  };
  for (const auto& c : cases) {
    QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
    ini->LoadFromText(c.text, std::strlen(c.text));
    if (c.heap) {
      ASSERT_NE(ZMB::LuaInit(*ini), nullptr) << c.text;
      EXPECT_EQ(ZMB::GetLuaHeapSize(), c.heap) << c.text;
      ZMB::LuaDone();
    } else {
      EXPECT_THROW(ZMB::LuaInit(*ini), ZMB::ExLuaInit) << c.text;
      EXPECT_EQ(ZMB::g_LuaState, nullptr);
      EXPECT_EQ(ZMB::g_pLuaStatsSender, nullptr);
    }
  }
  // The shipped data tree's setting.
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/config.ini", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromText(text.data(), text.size());
  ZMB::LuaInit(*ini);
  // Ties the shipped file to the constant: changing the default in one place means changing it in
  // the other.
  EXPECT_EQ(ZMB::GetLuaHeapSize(), size_t(ZMB::kDefaultLuaMemoryMiB) << 20);
}

TEST_F(LuaState, AssertFilterFollowsTheSwitch) {
  lua_State* L = ZMB::LuaInit();
  // The engine's assert never raises: the argument does while the call is kept.
  const char* chunk = "assert(error('kept'))";
  EXPECT_NE(Run(L, chunk).find("kept"), std::string::npos);
  ZMB::g_LuaStripAsserts = 1;
  // With the switch on, the argument is not evaluated either, so error('kept') never runs. The
  // state stays open throughout, so the switch works on a live state and in both directions.
  EXPECT_EQ(Run(L, chunk), "");
  ZMB::g_LuaStripAsserts = 0;
  EXPECT_NE(Run(L, chunk).find("kept"), std::string::npos);
}

namespace {

// A chunk reader that records the size asked for on each call and hands out
// at most `step` bytes (0: everything at once).
struct Reader {
  std::string data;
  size_t pos = 0;
  size_t step = 1;
  std::vector<size_t> asked;
  // On entry *size holds the number of bytes the loader wants, which is recorded before it is
  // overwritten with the number handed out. A null result with size 0 signals the end. The
  // returned pointer aims into data, so data must not change during a load.
  static const char* Read(lua_State*, void* self, size_t* size) {
    auto* r = static_cast<Reader*>(self);
    r->asked.push_back(*size);
    if (r->pos >= r->data.size()) {
      *size = 0;
      return nullptr;
    }
    size_t n = r->data.size() - r->pos;
    // With step 0 the whole remainder goes out in a single call.
    if (r->step && n > r->step) n = r->step;
    const char* out = r->data.data() + r->pos;
    r->pos += n;
    *size = n;
    return out;
  }
};

// Appends each piece of the dump to the string; returning 0 tells lua_dump to carry on.
int Writer(lua_State*, const void* p, size_t n, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
  return 0;
}

}  // namespace

TEST_F(LuaState, ReaderIsToldHowMuchTheReadNeeds) {
  lua_State* L = ZMB::LuaInit();
  ASSERT_EQ(luaL_loadstring(L, "local a, b = 6, 7 return a * b"), 0);
  Reader r;
  ASSERT_EQ(lua_dump(L, Writer, &r.data), 0);
  lua_settop(L, 0);
  ASSERT_GT(r.data.size(), 12u);

  // One byte per call: the first read looks at one byte, then the 12-byte
  // header asks for what is still missing, counting down.
  ASSERT_EQ(lua_load(L, Reader::Read, &r, "=dumped"), 0);
  ASSERT_GE(r.asked.size(), 12u);
  EXPECT_EQ(r.asked[0], 1u);
  // Reads 1 to 11 ask for 11 down to 1 bytes, which with the first byte makes up the 12.
  for (size_t i = 1; i < 12; ++i) EXPECT_EQ(r.asked[i], 12 - i) << i;
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  lua_settop(L, 0);

  // A reader that hands out more than asked for works as well.
  Reader all{r.data, 0, 0, {}};
  ASSERT_EQ(lua_load(L, Reader::Read, &all, "=dumped"), 0);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  lua_settop(L, 0);

  // Source text is read byte by byte.
  Reader text{"return 1 + 1", 0, 0, {}};
  ASSERT_EQ(lua_load(L, Reader::Read, &text, "=text"), 0);
  for (size_t n : text.asked) EXPECT_EQ(n, 1u);
}

TEST_F(LuaState, AuxiliaryBufferHolds32768Bytes) {
  EXPECT_EQ(LUAL_BUFFERSIZE, 32768);
  lua_State* L = ZMB::LuaInit();
  // 80000 bytes is more than two full buffers (65536), so the result has to be assembled from
  // several pieces.
  EXPECT_EQ(Run(L, "local s = string.rep('ab', 40000) if #s ~= 80000 then error('rep') end"), "");
}

using LuaStateDeathTest = LuaState;

TEST_F(LuaStateDeathTest, ApiChecksAreOnInEveryBuild) {
  // In this style the child process runs the test binary again from the start, instead of
  // continuing from a fork.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH({
    lua_State* L = ZMB::LuaInit();
    lua_settop(L, 0);
    lua_pushvalue(L, 5);  // no such index
    lua_type(L, -100);
  }, "Assertion `.*' failed");
}

TEST_F(LuaStateDeathTest, PanicReportsAndExits) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The last argument is a regular expression, so the plus signs in C++ need escaping.
  EXPECT_EXIT({
    lua_State* L = ZMB::LuaInit();
    lua_pushstring(L, "boom");
    lua_error(L);  // outside every protected call
  }, testing::ExitedWithCode(1), "Error while executing Lua code from C\\+\\+: boom");
}

// luarun: exit codes and messages.
namespace {

using Outcome = ProgramOutcome;

Outcome RunLuarun(std::vector<std::string> args) { return RunProgram(LUARUN_PATH, std::move(args)); }

}  // namespace

// Expects 0 for a script that succeeds, 1 for one that fails or cannot be opened, and 2 for bad
// usage or a setup that is refused before the script runs. Each case checks one piece of the
// output, so the missing script appears twice to cover two parts of its message.
TEST(Luarun, ExitCodes) {
  const std::string scripts = LUA_SCRIPTS;
  const std::string fixtures = LUA_FIXTURES;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* output;
  } cases[] = {
      {{scripts + "/numbers.lua"}, 0, "numbers: ok"},
      {{scripts + "/fails.lua"}, 1, "fails.lua:2: failing on purpose"},
      {{scripts + "/asserts.lua"}, 1, "the filter is off"},
      {{"--strip-asserts", scripts + "/asserts.lua"}, 0, "asserts: ok"},
      {{scripts + "/no-such-file.lua"}, 1, "cannot open"},
      {{"--lua-memory=0", scripts + "/numbers.lua"}, 2, "LuaMemory must lie between 1 and 1024"},
      {{"--lua-memory=1025", scripts + "/numbers.lua"}, 2, "LuaMemory must lie between 1 and 1024"},
      {{"--unknown", scripts + "/numbers.lua"}, 2, "usage: luarun"},
      {{"--config=" + fixtures + "/luamemory1.ini", scripts + "/heap.lua", "1"}, 0, "heap: ok (1 MiB)"},
      {{"--config=" + fixtures + "/no-luamemory.ini", scripts + "/numbers.lua"}, 2,
       "LuaMemory must lie between 1 and 1024 (MiB), not 0"},
      {{"--config=" + fixtures + "/missing.ini", scripts + "/numbers.lua"}, 2, "ExFileNotFound"},
      {{scripts + "/no-such-file.lua"}, 1, "ExFileNotFound"},
      {{}, 2, "usage: luarun"},
  };
  for (const auto& c : cases) {
    const Outcome out = RunLuarun(c.args);
    EXPECT_EQ(out.code, c.code) << out.output;
    EXPECT_NE(out.output.find(c.output), std::string::npos) << out.output;
  }
}

TEST_F(LuaState, MessageFormatterTakesIntAndTruncatedDouble) {
  lua_State* L = ZMB::LuaInit();
  // Truncation goes towards zero: -2.5 becomes -2, where rounding down would give -3.
  EXPECT_STREQ(lua_pushfstring(L, "%d|%f|%f|%s", -12, 3.9, -2.5, "x"), "-12|3|-2|x");
  lua_settop(L, 0);
  // lua_pushnumber and lua_tonumber carry 32-bit integers.
  lua_pushstring(L, "0xB8000001");
  // 0xB8000001 is 3087007745, which does not fit a signed 32-bit integer and wraps by 4294967296
  // to -1207959551.
  EXPECT_EQ(lua_tonumber(L, -1), -1207959551);
  lua_pushstring(L, "1.5");
  // With integer numbers, a string with a fraction does not count as a number at all, instead of
  // being cut to 1.
  EXPECT_EQ(lua_isnumber(L, -1), 0);
  lua_settop(L, 0);
  EXPECT_EQ(sizeof(lua_Number), 4u);
  EXPECT_EQ(sizeof(lua_Integer), 4u);
}
