// The world the options and profiles tests run in: a memory file system behind a
// decompressing file system (the program's layout), one Lua state, and doubles
// for the adapter, the display, the renderer's requests and the sound volumes.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "qtk/sys/ini/crIni.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/options/appOptions.h"
#include "zmb/app/options/appOptionsLinks.h"
#include "zmb/app/options/appRenderConfig.h"
#include "zmb/app/profiles/appProfiles.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/loc/qtkTranslate.h"
#include "qtk/fs/util/fsPathUtil.h"

namespace ZMB::Test {

using QTK::RCPtr;
using QTK::i32;
using QTK::u32;

// Replaces the hardware and the process-wide state around the options and profiles code with
// objects a test can set and inspect. The doubles keep their answers in public fields: a test
// changes a field, and the code under test sees it at its next call through the interface.
// OptionsTest registers the adapter and the display by pointer, starts Lua last, and withdraws
// everything in TearDown because the doubles die with the fixture. File helpers go through the
// global file system, and Lua results come back through global variables.
class FakeAdapter : public IRenderAdapter {
 public:
  u32 GetHardwareHash() override { return hash; }
  bool GetAdapterInfo(AdapterInfo& out) override {
    if (!present) return false;
    out = info;
    return true;
  }
  i32 GetVideoMemory() override { return videoMemory; }

  // Equals 305419896 in decimal, the ID that tests write under [Device] to pose as an already
  // known machine. Changing one means changing the other.
  u32 hash = 0x12345678u;
  bool present = true;
  AdapterInfo info{"Test Adapter 9000", 0x0300, 0x0300};
  i32 videoMemory = 512;
};

class FakeDisplay : public IDisplaySource {
 public:
  bool GetMode(i32 index, SystemDisplayMode& mode) override {
    // Index -1 gives the current mode even when currentReadable is false; that switch affects
    // GetCurrentMode alone.
    if (index == -1) {
      mode = current;
      return true;
    }
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    // Failing past the end lets a caller count up from 0 until false.
    if (index < 0 || static_cast<size_t>(index) >= modes.size()) return false;
    mode = modes[static_cast<size_t>(index)];
    return true;
  }
  bool GetCurrentMode(SystemDisplayMode& mode) override {
    if (!currentReadable) return false;
    mode = current;
    return true;
  }
  bool IsFullScreen() override { return fullscreen; }

  std::vector<SystemDisplayMode> modes;
  SystemDisplayMode current{1280, 1024, 32, 60};
  bool currentReadable = true;
  bool fullscreen = false;
};

class FakeRequests : public IVideoModeRequests {
 public:
  // Records the request without touching the display. The status goes to 1 and stays there until
  // the test sets it back.
  void RequestVideoMode(i32 w, i32 h, i32 b, i32 f, i32 aa, bool fs) override {
    requests.push_back({w, h, b, f, aa, fs ? 1 : 0});
    status = 1;
  }
  i32 GetStatus() override { return status; }
  std::vector<std::vector<i32>> requests;
  i32 status = 0;
};

class FakeSound : public ISoundVolumes {
 public:
  std::vector<QTK::StringId> GetVoiceTypes() override {
    std::vector<QTK::StringId> ids;
    // The ids come in the map's order, sorted by name, whatever order a test adds them in.
    for (const auto& [name, volumes] : types) ids.push_back(QTK::StringId(name.c_str()));
    return ids;
  }
  bool GetVolumes(QTK::StringId id, i32& maximum, i32& current) override {
    // Uses find, since operator[] would add the unknown type to the map.
    auto found = types.find(id.c_str());
    if (found == types.end()) return false;
    maximum = found->second.first;
    current = found->second.second;
    return true;
  }
  // Stores the number as given, without a limit, so clamping seen in a test is the work of the
  // options code.
  void SetCurrentVolume(QTK::StringId id, i32 current) override { types[id.c_str()].second = current; }
  // name -> (maximum, current)
  std::map<std::string, std::pair<i32, i32>> types;
};

// Reads from the real source tree on disk, not from the memory file system. A file that cannot be
// opened gives an empty string.
inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OptionsTest : public ::testing::Test {
 protected:
  // The layers are built from the inside out: memory, dispatcher with the memory mounted at its
  // root, then the decompressing layer, which becomes the global file system. Resets come before
  // the doubles are registered, so state left by an earlier test cannot leak in.
  void SetUp() override {
    mem = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(RCPtr<QTK::IFileSystem>(mem.Get()), "");
    RCPtr<QTK::IBlockDecompressFS> decompress = QTK::CreateBlockDecompressFS(RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::RegisterStandardDecoders(*decompress);
    QTK::FS::Init(RCPtr<QTK::IFileSystem>(decompress.Get()));
    QTK::FS::CreatePath("AppData");

    ResetOptions();
    ResetOptionsHost();
    SetRenderAdapter(&adapter);
    SetDisplaySource(&display);
    // Requests and sound start out unregistered; a test that needs them passes in its own member,
    // as with SetSoundVolumes(&sound).
    SetVideoModeRequests(nullptr);
    SetSoundVolumes(nullptr);
    g_SafeMode = false;
    // The callbacks read the fixture's fields at call time, so a test may still change developer
    // or config after SetUp. They capture this, which is why TearDown resets the host.
    GetOptionsHost().developer = [this] { return developer; };
    GetOptionsHost().config = [this]() -> QTK::IIni* { return config.Get(); };
    GetOptionsHost().loadConfigChain = [this] { ++chainLoads; };
    display.modes = {{1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1280, 1024, 32, 75}, {1600, 1200, 32, 60},
                     {800, 600, 32, 60},  {1024, 768, 16, 60},  {1280, 1024, 24, 60}};
    g_Users.clear();
    g_CurrentUserIndex = 0;

    L = LuaInit();
    RegisterLuaOptions(L);
  }

  // The profile mount and Lua go first and the file system last, after the steps that may still
  // use it.
  void TearDown() override {
    UnmountCurrentUser();
    LuaDone();
    ResetOptions();
    ResetOptionsHost();
    SetRenderAdapter(nullptr);
    SetDisplaySource(nullptr);
    SetVideoModeRequests(nullptr);
    SetSoundVolumes(nullptr);
    g_SafeMode = false;
    g_Users.clear();
    g_CurrentUserIndex = 0;
    QTK::FS::Done();
  }

  void WriteFile(const char* path, const std::string& bytes) {
    RCPtr<QTK::IBlock> block =
        QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    // The size is set first, which also makes an empty file possible: then no write follows.
    block->SetSize(static_cast<u32>(bytes.size()));
    if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
  }
  // The bytes as stored (raw) or as the program reads them (decoded).
  std::string ReadFile(const char* path, bool raw = false) {
    // Without fRaw the decompressing layer unpacks the data, so the raw form is what tells a
    // packed file from a plain one.
    RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | (raw ? QTK::FS::fRaw : 0u));
    std::string bytes(block->GetSize(), '\0');
    if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
    return bytes;
  }
  void InstallDemoScripts() {
    // Uses the same path as InstallScripts, so whichever runs later decides the script.
    QTK::FS::CreatePath("Data/Game");
    WriteFile(kAutoRenderConfigPath, ReadSource("data/Data/Game/AutoRenderConfig.lua"));
  }
  void InstallScripts(const std::string& text) {
    QTK::FS::CreatePath("Data/Game");
    WriteFile(kAutoRenderConfigPath, text);
  }
  // Runs Lua text and returns the integer left in the global `result`.
  void Run(const std::string& text) { ASSERT_TRUE(LuaRunString(text.c_str(), nullptr, L)) << text; }
  // An unset or non-numeric global also gives 0. The pop leaves the stack as it was, which the
  // lua_gettop checks depend on.
  i32 GlobalInt(const char* name) {
    lua_getglobal(L, name);
    const i32 value = static_cast<i32>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
  }
  std::string GlobalString(const char* name) {
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    // Copied before the pop, after which Lua may free the text.
    std::string value = text ? text : "<nil>";
    lua_pop(L, 1);
    return value;
  }
  // Loads the file anew at each call, so changes made to a returned object are lost unless it is
  // saved.
  RCPtr<QTK::IIni> Options() { return QTK::LoadIni(kOptionsPath); }

  RCPtr<QTK::CMemFS> mem;
  RCPtr<QTK::IDispatchFS> dispatch;
  FakeAdapter adapter;
  FakeDisplay display;
  FakeRequests requests;
  FakeSound sound;
  RCPtr<QTK::IIni> config;
  bool developer = false;
  int chainLoads = 0;
  lua_State* L = nullptr;
};

}  // namespace ZMB::Test
