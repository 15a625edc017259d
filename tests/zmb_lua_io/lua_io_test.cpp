/*
 * Checks the Lua io and os libraries, chunk loading and the logging assert as scripts meet them.
 * The fixture tests run short chunks in an engine state and read the results back through Lua
 * globals. Two tests start the luarun program instead, one for a whole script suite and one
 * because os.exit ends the process. The last test puts a file handle and a plain C++ model through
 * the same random steps and compares them after each one.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "zmb/lua/base/luaBaseLib.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/io/luaLib.h"
#include "support/RunProgram.h"

extern char** environ;

namespace {

// A scratch folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array. On failure the
    // path stays empty, which the tests check before using it.
    char pattern[] = "/tmp/zmb_lua_io.XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  ~ScratchFolder() {
    // With an error code, remove_all reports file errors instead of throwing them out of a
    // destructor.
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

using Outcome = ProgramOutcome;

Outcome RunLuarun(std::vector<std::string> args) { return RunProgram(LUARUN_PATH, std::move(args)); }

// The engine's state over a dispatch file system: the disk at the root and a
// memory file system at "mem".
class LuaIo : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_scratch.Path().empty());
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateOSFileSystem(), "");
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(QTK::CreateMemFS().Get()), "mem");
    QTK::FS::Init(dispatch.Get());
    L = ZMB::LuaInit();
    lua_pushstring(L, m_scratch.Path().c_str());
    lua_setglobal(L, "dir");
  }
  void TearDown() override {
    // Lua goes first, so that handles still held by scripts are closed while the file system
    // exists. The console flag outlives the state and is put back for the next test.
    ZMB::LuaDone();
    ZMB::SetConsoleGameContext(false);
    QTK::FS::Done();
  }
  // Runs a chunk named "test"; gives "" on success, else the error text.
  std::string Run(const std::string& src) {
    std::string error;
    // The chunk runs only if it loaded; a failure of either step leaves its message on top of the
    // stack.
    if (luaL_loadbuffer(L, src.data(), src.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
      error = lua_tostring(L, -1);
    lua_settop(L, 0);
    return error;
  }
  // tostring of a global.
  std::string Global(const char* name) {
    lua_getglobal(L, "tostring");
    lua_getglobal(L, name);
    lua_call(L, 1, 1);
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
  }

  ScratchFolder m_scratch;
  lua_State* L = nullptr;
};

}  // namespace

// The cases hold base class references, so the name has to come from the dynamic type. QTK::FS::
// is cut off, while a class directly in QTK or nested in IDispatchFS keeps its full name.
TEST(LuaFailureName, FileSystemClassesLoseTheirNamespaceOnly) {
  struct Case {
    const QTK::Exception& e;
    const char* name;
  };
  const QTK::FS::ExFileNotFound notFound;
  const QTK::FS::ExVolumeNotFound volume;
  const QTK::FS::Exception plain;
  const QTK::IDispatchFS::ExRenameCrossFSs cross;
  const QTK::ExMemBlockNotSizable notSizable;
  const Case cases[] = {
      {notFound, "ExFileNotFound"},
      {volume, "ExVolumeNotFound"},
      {plain, "Exception"},
      {cross, "QTK::IDispatchFS::ExRenameCrossFSs"},
      {notSizable, "QTK::ExMemBlockNotSizable"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZMB::LuaFailureName(c.e), c.name);
}

TEST(LuaIoSuite, PassesThroughLuarunOverAScratchFolder) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const Outcome out = RunLuarun({std::string(LUA_IO_SCRIPTS) + "/io_suite.lua", scratch.Path()});
  EXPECT_EQ(out.code, 0) << out.output;
  // The closing line is checked besides the exit code, so a script that stops early with code 0
  // still fails.
  EXPECT_NE(out.output.find("io suite: ok"), std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("FAIL"), std::string::npos) << out.output;
}

TEST(LuaOs, ExitEndsTheProcessAtOnceWithItsCode) {
  const Outcome out = RunLuarun({std::string(LUA_IO_SCRIPTS) + "/exit.lua"});
  EXPECT_EQ(out.code, 7) << out.output;
  EXPECT_NE(out.output.find("before"), std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("after"), std::string::npos) << out.output;
}

TEST_F(LuaIo, FailedAssertLogsTheStackAndReturns) {
  // In the game context console lines go to UI.AddConsoleLog once UI.IsInited answers true, which
  // lets the script collect them in lines.
  ZMB::SetConsoleGameContext(true);
  ASSERT_EQ(Run("lines = {}\n"
                "UI = { IsInited = function() return true end,\n"
                "       AddConsoleLog = function(text) lines[#lines + 1] = text end }"),
            "");
  ZMB::FlushConsoleLines();  // lines other tests left queued
  ASSERT_EQ(Run("lines = {}"), "");
  // This assert logs and returns its arguments rather than raising, so r1 and r2 become false and
  // boom and the chunk runs on. A true first argument logs nothing.
  ASSERT_EQ(Run("local function inner() return assert(false, 'boom') end\n"
                "r1, r2 = inner()\n"
                "count = #lines\n"
                "assert(1, 'quiet')\n"
                "quiet = #lines == count\n"
                "log = table.concat(lines, '\\n')\n"),
            "");
  EXPECT_EQ(Global("r1"), "false");
  EXPECT_EQ(Global("r2"), "boom");
  EXPECT_EQ(Global("quiet"), "true");
  EXPECT_EQ(Global("log"),
            "Assert failed\n"
            "boom\n"
            "......... Dumping stack .........\n"
            "test(1)   <--- Assertion failed here\n"
            "test(2)\n"
            "........ End of stack dump .......");

  // Called straight from a C function, the marked level is that function.
  ASSERT_EQ(Run("lines = {} pcall(assert, nil) log = table.concat(lines, '\\n')"), "");
  // pcall has no script line and prints as -1; as no message was given, the second line is empty.
  EXPECT_EQ(Global("log"),
            "Assert failed\n"
            "\n"
            "......... Dumping stack .........\n"
            "C function caller(-1)   <--- Assertion failed here\n"
            "test(1)\n"
            "........ End of stack dump .......");
}

TEST_F(LuaIo, FilesLiveOnTheMountedFileSystems) {
  // The file is created as Notes.txt and opened as MEM/notes.TXT: lookup ignores case, while the
  // listing keeps the spelling used at creation.
  ASSERT_EQ(Run("local f = assert(io.open('mem/Notes.txt', 'w'))\n"
                "written = f:write('one\\n', 2)\n"
                "f:close()\n"
                "local g = io.open('MEM/notes.TXT')\n"
                "text = g:read('*a')\n"
                "g:close()\n"
                "listed = table.concat(io.listfiles('mem'), ',')\n"
                "ok, message, number = os.rename('mem/notes.txt', dir .. '/moved.txt')\n"
                "number = type(number)\n"),
            "");
  EXPECT_EQ(Global("written"), "true");
  EXPECT_EQ(Global("text"), "one\n2");
  // A rename cannot move a file from one mounted file system to another. The script gets nil, a
  // message and a number; the source stays and no target appears.
  EXPECT_TRUE(QTK::FS::Exists("mem/notes.txt"));
  EXPECT_EQ(Global("listed"), "mem/Notes.txt");
  EXPECT_EQ(Global("ok"), "nil");
  EXPECT_EQ(Global("message"), "mem/notes.txt: QTK::IDispatchFS::ExRenameCrossFSs");
  EXPECT_EQ(Global("number"), "number");
  EXPECT_FALSE(std::filesystem::exists(m_scratch.Path() + "/moved.txt"));
}

TEST_F(LuaIo, RequireAndChunkNamesOnTheVirtualFileSystem) {
  // require turns the dots of Lib.Deep.Mod into slashes and puts the result for the ? in
  // package.path. The module returns its own chunk name, which comes out in lower case.
  ASSERT_EQ(Run("io.createpath('mem/Lib/Deep')\n"
                "local f = io.open('mem/Lib/Deep/Mod.lua', 'w')\n"
                "f:write('return debug.getinfo(1, \"S\").source')\n"
                "f:close()\n"
                "package.path = 'mem/?.lua'\n"
                "source = require('Lib.Deep.Mod')\n"),
            "");
  EXPECT_EQ(Global("source"), "@mem/lib/deep/mod.lua");
  // The chunk loader from C: the function, or the message with LUA_ERRFILE.
  EXPECT_EQ(ZMB::LuaLoadChunk(L, "mem/LIB/deep/mod.lua"), 0);
  EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
  lua_pop(L, 1);
  // A failed load also leaves exactly one value, the message, so the caller pops one in both
  // cases.
  EXPECT_EQ(ZMB::LuaLoadChunk(L, "mem/None.lua"), LUA_ERRFILE);
  EXPECT_STREQ(lua_tostring(L, -1), "cannot read mem/none.lua: ExFileNotFound");
  EXPECT_EQ(lua_gettop(L), 1);
  lua_pop(L, 1);
}

TEST_F(LuaIo, HandlesLeftOpenAreClosedByTheCollector) {
  ASSERT_EQ(Run("for i = 1, 50 do io.open(dir .. '/open' .. i .. '.txt', 'w'):write(i) end\n"
                "collectgarbage()\n"
                "kept = io.open(dir .. '/kept.txt', 'w')\n"),
            "");
  // Every file was written and released; LuaDone collects the last handle.
  EXPECT_TRUE(std::filesystem::exists(m_scratch.Path() + "/open50.txt"));
  EXPECT_EQ(std::filesystem::file_size(m_scratch.Path() + "/open50.txt"), 2u);
}

TEST_F(LuaIo, LibrariesAreRegisteredInTheirOrder) {
  ASSERT_EQ(Run("local io_names, os_names = {}, {}\n"
                "for k in pairs(io) do io_names[#io_names + 1] = k end\n"
                "for k in pairs(os) do os_names[#os_names + 1] = k end\n"
                "table.sort(io_names) table.sort(os_names)\n"
                "io_list = table.concat(io_names, ',')\n"
                "os_list = table.concat(os_names, ',')\n"
                "local meta = debug.getregistry().TFileHandle\n"
                "methods = meta.__index == meta and meta.setvbuf == nil\n"
                "loaded = package.loaded.io == io and package.loaded.os == os\n"),
            "");
  EXPECT_EQ(Global("io_list"),
            "close,createpath,exists,flush,input,lines,listfiles,open,output,popen,read,tmpfile,type,write");
  EXPECT_EQ(Global("os_list"), "clock,date,difftime,execute,exit,getenv,remove,rename,setlocale,time,tmpname");
  EXPECT_EQ(Global("methods"), "true");
  EXPECT_EQ(Global("loaded"), "true");
}

// The file as script reads saw it before handles read ahead: every read goes to
// the bytes at the position, and a line is looked for in the 32767 bytes there.
namespace {

struct DirectFile {
  std::string bytes;
  size_t position = 0;
  bool text = false;

  // Line ends are searched by kind, not by place. In text mode the first CR LF wins over an
  // earlier lone LF, so a LF b CR LF is one line, a LF b. In both modes LF wins over an earlier
  // lone CR. Changing the order of the searches changes the lines.
  bool Line(std::string& out) {
    out.clear();
    if (bytes.size() <= position) return false;
    for (;;) {
      // A step without a line end joins the line whole: 70000 bytes of q take steps of 32767,
      // 32767 and then the rest. A CR LF cut by the border of a step is not seen as a pair.
      const size_t n = std::min<size_t>(bytes.size() > position ? bytes.size() - position : 0, 32767);
      const std::string chunk = bytes.substr(std::min(position, bytes.size()), n);
      size_t at = std::string::npos, length = 1;
      if (text && (at = chunk.find("\r\n")) != std::string::npos) length = 2;
      if (at == std::string::npos) at = chunk.find('\n');
      if (at == std::string::npos) at = chunk.find('\r');
      if (at != std::string::npos) {
        out += chunk.substr(0, at);
        position += at + length;
        return true;
      }
      out += chunk;
      position += n;
      // A short step means the bytes have run out, and a last line without an ending still counts.
      // If they end exactly with a full step, the next turn sees 0 bytes and returns here.
      if (n < 32767) return true;
    }
  }
  bool Bytes(size_t count, std::string& out) {
    // Past the end, substr would throw, so nothing is taken and the position stays. A count of
    // npos takes the whole rest.
    out = position < bytes.size() ? bytes.substr(position, count) : std::string();
    position += out.size();
    return !out.empty();
  }
  void Write(const std::string& data) {
    if (bytes.size() < position + data.size()) bytes.resize(position + data.size(), '\0');
    bytes.replace(position, data.size(), data);
    position += data.size();
  }
};

}  // namespace

TEST_F(LuaIo, ReadAheadGivesWhatDirectReadsGive) {
  // The fixed seed draws the same steps in each run, so a failing round and step can be repeated.
  std::mt19937 rng(2024);
  auto text = [&](size_t length) {
    static const char kBytes[] = {'a', 'b', '\n', '\r', '\0', 'z', '\r', '\n'};
    std::string t;
    // About one byte in nine comes from the table, where half the entries are CR or LF. The zero
    // byte checks that data is carried by length and not cut like a C string.
    for (size_t i = 0; i < length; ++i) t += rng() % 9 == 0 ? kBytes[rng() % 8] : static_cast<char>('c' + rng() % 20);
    return t;
  };
  auto push = [&](const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, "arg");
  };
  auto result = [&](bool& present) {
    lua_getglobal(L, "r");
    // Tells nil, the answer at the end of the file, from an empty line; both come back as an empty
    // string.
    present = !lua_isnil(L, -1);
    size_t length = 0;
    const char* data = lua_tolstring(L, -1, &length);
    std::string value = data ? std::string(data, length) : std::string();
    lua_pop(L, 1);
    return value;
  };
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    DirectFile model;
    model.text = round % 2 == 1;
    // Every third round has 90000 to 129999 bytes, more than two read steps; the others stay below
    // 3000.
    model.bytes = text(round % 3 == 0 ? 90000 + rng() % 40000 : rng() % 3000);
    // A line longer than a whole read step.
    if (round % 4 == 0) model.bytes.insert(rng() % (model.bytes.size() + 1), std::string(70000, 'q'));
    push(model.bytes);
    lua_pushstring(L, model.text ? "r+t" : "r+");
    lua_setglobal(L, "mode");
    // The iterator and the handle move the same file position, so the steps can mix them; the
    // model also has just one.
    ASSERT_EQ(Run("local w = io.open('mem/ahead.txt', 'w') w:write(arg) w:close()\n"
                  "f = io.open('mem/ahead.txt', mode) it = f:lines()"),
              "");
    for (int step = 0; step < 400; ++step) {
      std::string expected;
      bool expectPresent = true;
      std::string chunk;
      // Half of the draws read lines. The others read bytes, seek, write or ask for the position,
      // where bytes read ahead must not show in the result.
      switch (rng() % 10) {
        case 0: case 1: case 2:
          chunk = "r = it()";
          expectPresent = model.Line(expected);
          break;
        case 3: case 4:
          chunk = "r = f:read('*l')";
          expectPresent = model.Line(expected);
          break;
        case 5: {
          const size_t count = 1 + rng() % 200;
          chunk = "r = f:read(" + std::to_string(count) + ")";
          expectPresent = model.Bytes(count, expected);
          break;
        }
        case 6: {
          const size_t to = rng() % (model.bytes.size() + 10);
          chunk = "r = tostring(f:seek('set', " + std::to_string(to) + "))";
          model.position = to;
          expected = std::to_string(to);
          break;
        }
        case 7: {
          const int by = static_cast<int>(rng() % 300) - 150;
          // The offset runs from -150 to 149. A target before the start is left out, and continue
          // moves on to the next step.
          if (static_cast<long>(model.position) + by < 0) continue;
          chunk = "r = tostring(f:seek('cur', " + std::to_string(by) + "))";
          model.position += by;
          expected = std::to_string(model.position);
          break;
        }
        case 8: {
          // Past the end a write leaves the bytes between unspecified.
          if (model.position > model.bytes.size()) continue;
          const std::string data = text(1 + rng() % 40);
          push(data);
          chunk = "r = tostring(f:write(arg))";
          model.Write(data);
          expected = "true";
          break;
        }
        default:
          chunk = "r = tostring(f:seek('cur'))";
          expected = std::to_string(model.position);
          break;
      }
      ASSERT_EQ(Run(chunk), "") << chunk;
      bool present = false;
      const std::string got = result(present);
      ASSERT_EQ(present, expectPresent) << step << ": " << chunk;
      if (expectPresent) ASSERT_EQ(got, expected) << step << ": " << chunk;
    }
    ASSERT_EQ(Run("r = f:read('*a') f:close()"), "");
    bool present = false;
    std::string rest;
    // The return value is dropped: result gives an empty string for nil too, so at the end of the
    // file only the texts are compared.
    model.Bytes(std::string::npos, rest);
    EXPECT_EQ(result(present), rest);
  }
}
