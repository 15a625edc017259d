// The save and load sequence: the Lua section, the permanents, the hooks and
// their order, failures that leave the stream or the state alone, and the
// persist-handle functions.
#include <cstring>

#include "persist_test_util.h"
#include "qtk/fs/blkStream.h"

namespace ZMBTest {
namespace {

// Each test starts from the same script state: SetUp defines the global functions and the two game
// methods that a save or load may call, and each of them records its name in the global list
// hooks. Tests empty that list between phases, so that Hooks() shows just the calls of the phase
// under test, in order.
class SaveLoadTest : public LuaPersistTest {
 protected:
  void SetUp() override {
    LuaPersistTest::SetUp();
    // ApplySavedGameTable copies the saved keys into the live game table and removes nothing, so a
    // key that is missing from the saved table keeps its live value.
    Run(R"(
      hooks = {}
      function ClearLuaNonPermanent(perms) hooks[#hooks + 1] = "clear:" .. type(perms) end
      function ApplySavedGameTable(saved)
        hooks[#hooks + 1] = "apply"
        for k, v in pairs(saved) do game[k] = v end
      end
      function GlobalOnLoad() hooks[#hooks + 1] = "global" end
      game.OnSave = function() hooks[#hooks + 1] = "save" end
      game.OnLoad = function() hooks[#hooks + 1] = "load" end
    )");
  }
  std::string Hooks() { return Eval("table.concat(hooks, ',')"); }
};

TEST_F(SaveLoadTest, SectionStartsWithTagAndReservedWord) {
  const std::string bytes = Save();
  ASSERT_GE(bytes.size(), 20u);
  // The explicit length 8 is needed: without it the string would end at the first zero byte and
  // hold only "LUA".
  EXPECT_EQ(bytes.substr(0, 8), std::string("LUA\0\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(8, 12), I32(1) + I32(0) + I32(5));  // the root "game" in full
  EXPECT_EQ(Hooks(), "save");
}

TEST_F(SaveLoadTest, RoundTripRestoresGameThroughTheHooks) {
  // The coroutine is resumed once before the save, so it has already yielded 10 and is suspended
  // inside the ipairs loop. The unit reaches its class table only through the __index of its
  // metatable.
  Run(R"(
    g_Classes = game.g_Classes
    g_Classes.Unit = { kind = "unit class" }
    game.unit = setmetatable({ hp = 5 }, { __index = g_Classes.Unit })
    game.out = print
    game.fmt = string.format
    game.list = { 1, 2, 3 }
    game.co = coroutine.create(function(t)
      for i, v in ipairs(t) do coroutine.yield(v) end
      for k, v in pairs({ only = 1 }) do coroutine.yield(k) end
      return "end"
    end)
    coroutine.resume(game.co, { 10, 20 })
    game.back = game
  )");
  const std::string bytes = Save();
  // With unit, list and co gone from the live table, the values checked below can only come from
  // the stream.
  Run("game.unit = nil; game.list = nil; game.co = nil; hooks = {}");
  // This is set after the save, so the bytes cannot contain it. The loaded unit sees live == true
  // only if its __index leads to the live class table and not to a saved copy.
  Run("g_Classes.Unit.live = true");
  Load(bytes);
  EXPECT_EQ(Hooks(), "clear:table,apply,global,load");
  EXPECT_EQ(Eval("game.unit.hp .. game.unit.kind .. tostring(game.unit.live)"), "5unit classtrue");
  EXPECT_EQ(Eval("game.out == print and game.fmt == string.format"), "true");
  EXPECT_EQ(Eval("#game.list"), "3");
  EXPECT_EQ(Eval("game.back == game"), "true");  // "game" is a permanent: the live table
  // The coroutine resumes through both hidden iterators.
  EXPECT_EQ(Eval("select(2, coroutine.resume(game.co))"), "20");
  // The ipairs loop is over after 20, so this resume enters the pairs loop, which yields the key
  // "only" and not its value 1.
  EXPECT_EQ(Eval("select(2, coroutine.resume(game.co))"), "only");
  EXPECT_EQ(Eval("select(2, coroutine.resume(game.co))"), "end");
}

TEST_F(SaveLoadTest, WrongTagLoadsNothing) {
  std::string bytes = Save();
  // One changed byte in the tag is enough. Load then returns without an exception, unlike the cut
  // streams further down, and no hook runs.
  bytes[0] = 'X';
  Run("hooks = {}; game.keep = 1");
  Load(bytes);
  EXPECT_EQ(Hooks(), "");
  EXPECT_EQ(Eval("game.keep"), "1");
}

TEST_F(SaveLoadTest, GameWithoutHooksSavesAndLoads) {
  // Only the two methods of game are optional here: the three global functions still run, in the
  // same order as in a load with all hooks.
  Run("game.OnSave = nil; game.OnLoad = nil; game.v = 3");
  const std::string bytes = Save();
  Run("hooks = {}");
  Load(bytes);
  EXPECT_EQ(Hooks(), "clear:table,apply,global");
}

TEST_F(SaveLoadTest, WriteFailureNamesThePathAndWritesNothing) {
  // newproxy() makes a bare userdata without a metatable, which has no literal form. It is the
  // first array element of inner, hence the path game.bad.inner[1] in the message.
  Run("game.bad = { inner = { newproxy() } }");
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  std::string message;
  {
    // The stream lives in the inner scope, so the test's reference to it is gone before the size
    // of the block is checked.
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
    try {
      ZMB::LuaSaveState(stream.Get());
    } catch (const ZMB::ExLuaPersist& e) {
      message = e.What();
    }
    EXPECT_EQ(ZMB::GetLuaSaveStream(), nullptr);
  }
  EXPECT_NE(message.find("Type not literally persistable by default"), std::string::npos) << message;
  EXPECT_NE(message.find("game.bad.inner[1]"), std::string::npos) << message;
  // Zero means that not even the eight bytes of the tag reached the block, although the failure
  // came from deep inside the game table.
  EXPECT_EQ(block->GetSize(), 0u);
  // The state goes on working and a later save succeeds.
  Run("game.bad = nil");
  EXPECT_GT(Save().size(), 8u);
}

TEST_F(SaveLoadTest, BadStreamFailsBeforeAnythingChanges) {
  Run("game.v = 1; game.t = { 1, 2, 3, 'x' }");
  const std::string good = Save();
  Run("game.v = 2; hooks = {}");
  int failures = 0;
  // The cuts begin right behind the eight-byte tag, because a broken tag is a quiet return and not
  // a failure. Steps of 3 (8, 11, 14, 17) end the stream at every offset within a four-byte word.
  for (size_t cut = 8; cut < good.size(); cut += 3) {
    try {
      Load(good.substr(0, cut));
      ADD_FAILURE() << "a stream cut at " << cut << " loaded";
    } catch (const QTK::Exception&) {
      ++failures;
    }
    // An empty list shows that the failure came before ClearLuaNonPermanent, the first hook of a
    // load. Once that has run, the old state could no longer be kept.
    ASSERT_EQ(Hooks(), "") << "cut at " << cut;
    ASSERT_EQ(Eval("game.v"), "2");
    ASSERT_EQ(ZMB::GetLuaLoadStream(), nullptr);
  }
  EXPECT_GT(failures, 0);
  // The complete stream still loads after all the failed attempts and brings v back from 2 to 1.
  Load(good);
  EXPECT_EQ(Eval("game.v"), "1");
}

// Reads a string front to back; a stream that cannot lend its bytes.
class StringReadStream : public QTK::IReadStream, public virtual QTK::CRefCounted {
 public:
  explicit StringReadStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  bool Read(void* buffer, QTK::u32 size) override {
    // Comparing with the bytes that are left avoids an overflow in m_position + size. The
    // subtraction cannot wrap, since the position never passes the end. A refused read copies
    // nothing and leaves the position where it was.
    if (size > m_bytes.size() - m_position) return false;
    std::memcpy(buffer, m_bytes.data() + m_position, size);
    m_position += size;
    return true;
  }
  bool Skip(QTK::u32 size) override {
    if (size > m_bytes.size() - m_position) return false;
    m_position += size;
    return true;
  }

 private:
  std::string m_bytes;
  size_t m_position = 0;
};

TEST_F(SaveLoadTest, LoadReadsExactlyTheSection) {
  Run("game.t = { 1, 2, 'three', { 4 } }");
  // A marker word follows the section. Reading it correctly afterwards proves that the load
  // consumed neither too few nor too many bytes.
  const std::string bytes = Save() + I32(0x5EC7104E);
  Run("game.t = nil");
  QTK::RCPtr<QTK::IReadStream> inputs[] = {QTK::CreateReadStream(BlockOf(bytes)),
                                           QTK::RCPtr<QTK::IReadStream>(new StringReadStream(bytes))};
  for (const QTK::RCPtr<QTK::IReadStream>& input : inputs) {
    Run("game.t = nil");
    QTK::RCPtr<QTK::CStreamPSRead> stream(new QTK::CStreamPSRead(input));
    ZMB::LuaLoadState(stream.Get());
    EXPECT_EQ(Eval("game.t[3] .. game.t[4][1]"), "three4");
    QTK::i32 next = 0;
    stream->Int32(&next);
    EXPECT_EQ(next, 0x5EC7104E);
    // The marker was the last four bytes, so one more read must fail.
    EXPECT_THROW(stream->Int32(&next), QTK::Exception);
  }
}

TEST_F(SaveLoadTest, PersistHandlesOutsideSaveAndLoad) {
  EXPECT_EQ(Eval("GetObjectPersistHandle(newproxy())"), "0");
  // select('#') counts results, so 0 means that the function returned no value at all, not even
  // nil.
  EXPECT_EQ(Eval("select('#', GetCObjectFromPersistHandle(3))"), "0");
  // During a load: an index not below the number of objects read gives a null object.
  Run(R"(
    game.obj = setmetatable({}, { __persist = function()
      return function() return { h = GetCObjectFromPersistHandle(0) } end
    end })
    game.during = setmetatable({}, { __persist = function()
      local h = GetObjectPersistHandle(newproxy())
      return function() return { saved = h } end
    end })
  )");
  // The outer __persist functions run during the save and the functions they return run during the
  // load. So obj asks for its object while loading, whereas during asks for its handle while
  // saving and carries the number along as the upvalue h.
  const std::string bytes = Save();
  Load(bytes);
  EXPECT_EQ(Eval("type(game.obj.h)"), "userdata");
  EXPECT_EQ(Eval("game.during.saved"), "-2");
}

}  // namespace
}  // namespace ZMBTest
