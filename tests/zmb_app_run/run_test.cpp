// The program's main road run headless on a copy of the demo data tree: start-up,
// the frame loop with the logic thread, the requests between frames, the ending
// screen and the shutdown. Each run happens in a child process (the start-up
// owns process-wide state) that writes what it saw to a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/rules/Vostrel2App.h"
#include "platform/image/ImageFile.h"
#include "platform/image/ImageTexture.h"
#include "qtk/sys/crMain.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/math/vnxView.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/options/appRenderConfig.h"
#include "zmb/app/run/appRun.h"
#include "zmb/app/run/appRunLinks.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/ui/uiFontFace.h"

extern "C" {
#include "lua.h"
}

namespace fs = std::filesystem;

namespace {

std::string g_notes;  // the child's record file

void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Posts the quit message, as closing the window does.
int LuaCloseWindow(lua_State*) {
  QTK::Terminal::Quit();
  return 0;
}

int LuaNote(lua_State* L) {
  const char* text = lua_tostring(L, 1);
  Note(text ? text : "");
  return 0;
}

// The strategy camera driven from the scripts: held keys and the cursor come
// through the cameras' seams (injected window events cannot set SDL's key state).
std::map<QTK::u32, bool> g_heldKeys;
float g_cursor[2] = {0, 0};
bool HeldKey(QTK::u32 key) { return g_heldKeys[key]; }
void TestCursor(float& x, float& y) {
  x = g_cursor[0];
  y = g_cursor[1];
}
void NoCentre() {}
void NoPos(QTK::i32& x, QTK::i32& y) { x = y = 0; }
void NoSetPos(QTK::i32, QTK::i32) {}
void NoSetNormalized(float, float) {}
const VNX::CursorAccess kTestCursor = {&TestCursor, &NoCentre, &NoPos, &NoSetPos, &NoSetNormalized};

// rts_current(): makes a new strategy camera current.
int LuaRtsCurrent(lua_State*) {
  VNX::SetKeyHeldQuery(&HeldKey);
  VNX::SetCursorAccess(&kTestCursor);
  QTK::Terminal::SetActive(true);
  ZMB::SetCurrentCamera(new VNX::RtsCam());
  return 0;
}
// rts_hold(vk, down), rts_cursor(x1000, y1000), rts_wheel(delta), rts_key(kind, vk).
int LuaRtsHold(lua_State* L) {
  g_heldKeys[static_cast<QTK::u32>(lua_tointeger(L, 1))] = lua_toboolean(L, 2) != 0;
  return 0;
}
int LuaRtsCursor(lua_State* L) {
  g_cursor[0] = static_cast<float>(lua_tointeger(L, 1)) * 0.001f;
  g_cursor[1] = static_cast<float>(lua_tointeger(L, 2)) * 0.001f;
  return 0;
}
int LuaRtsWheel(lua_State* L) {
  QTK::Terminal::DispatchMouseEvent(QTK::Terminal::kMouseWheel, 0, 0, static_cast<QTK::i32>(lua_tointeger(L, 1)));
  return 0;
}
int LuaRtsKey(lua_State* L) {
  QTK::Terminal::DispatchKeyboardEvent(static_cast<QTK::u32>(lua_tointeger(L, 1)),
                                       static_cast<QTK::u32>(lua_tointeger(L, 2)), 0, 0);
  return 0;
}
// rts_note(label): notes "rts <label> <eye> <look-at> <height> <mode> <finite view>".
int LuaRtsNote(lua_State* L) {
  auto* camera = ZMB::g_GameContext ? dynamic_cast<VNX::RtsCam*>(ZMB::g_GameContext->currentCamera) : nullptr;
  if (!camera || !camera->GetView()) {
    Note(std::string("rts ") + lua_tostring(L, 1) + " none");
    return 0;
  }
  const VNX::Frame& view = *camera->GetView();
  const QTK::Matrix4F m = view.GetViewMatrix(false);
  bool finite = true;
  for (const auto& row : m.m)
    for (float v : row) finite = finite && std::isfinite(v);
  // The frame loop has copied the camera's frame into the main view and made its
  // matrices again before the scripts' frame hook runs.
  const VNX::View* main = ZMB::g_GameContext->view;
  bool follows = main && std::memcmp(&main->frame, &view, sizeof(VNX::Frame)) == 0;
  if (follows)
    for (const auto& row : main->view.m)
      for (float v : row) follows = follows && std::isfinite(v);
  char line[512];
  std::snprintf(line, sizeof line, "rts %s %.4f %.4f %.4f %.4f %.4f %.4f %.4f %d %d %.4f %.4f %.4f %.4f %d %d",
                lua_tostring(L, 1), camera->eye.x, camera->eye.y, camera->eye.z, camera->lookAt.x, camera->lookAt.y,
                camera->lookAt.z, camera->height, camera->mouseCaptured ? 1 : 0, finite ? 1 : 0, view.position.x,
                view.position.y, view.position.z, camera->GetMapBorder(), VNX::GetCameraTerrain() ? 1 : 0,
                follows ? 1 : 0);
  Note(line);
  return 0;
}
// camera_class(): the current camera's class id as four letters, or "none".
int LuaCameraClass(lua_State* L) {
  ZMB::ICameraController* camera = ZMB::g_GameContext ? ZMB::g_GameContext->currentCamera : nullptr;
  if (!camera) return lua_pushstring(L, "none"), 1;
  const QTK::u32 id = camera->GetClassId();
  const char text[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                        static_cast<char>(id), 0};
  lua_pushstring(L, text);
  return 1;
}

// texture_pixel(name): the first texel of the texture the renderer binds for
// the name, as "rrggbbaa", or "none".
int LuaTexturePixel(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  auto* texture = static_cast<Platform::Gfx::Texture*>(
      VNX::TextureManager::GetD3DTexture(VNX::TextureManager::GetTextureId(name ? name : "")));
  Platform::Gfx::Surface* level = nullptr;
  std::vector<uint8_t> rgba;
  if (!texture || texture->GetFaceCount() != 1 || Platform::Gfx::Failed(texture->GetSurfaceLevel(0, &level))) {
    lua_pushstring(L, "none");
    return 1;
  }
  const bool read = Platform::Image::SurfaceToRgba(level, rgba);
  level->Release();
  char text[16] = "none";
  if (read && rgba.size() >= 4) std::snprintf(text, sizeof text, "%02x%02x%02x%02x", rgba[0], rgba[1], rgba[2], rgba[3]);
  lua_pushstring(L, text);
  return 1;
}

// back_buffer_pixel(x, y): the back buffer's texel as "rrggbb", "none" when it
// cannot be read (the last frame drawn stays in it until the next clear).
int LuaBackBufferPixel(lua_State* L) {
  const int x = static_cast<int>(lua_tonumber(L, 1)), y = static_cast<int>(lua_tonumber(L, 2));
  Platform::Gfx::Device* device = VNX::RenderDevice::GetDevice();
  Platform::Gfx::Surface* back = nullptr;
  std::vector<uint32_t> pixels;
  char text[16] = "none";
  if (device && !Platform::Gfx::Failed(device->GetBackBuffer(0, 0, 0, &back))) {
    const int width = static_cast<int>(back->GetWidth()), height = static_cast<int>(back->GetHeight());
    if (!Platform::Gfx::Failed(device->ReadPixels(back, pixels)) && x >= 0 && y >= 0 && x < width && y < height)
      std::snprintf(text, sizeof text, "%06x", pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu);
    back->Release();
  }
  lua_pushstring(L, text);
  return 1;
}

// texture_loaded(name): whether the name's texture exists now (nothing is made).
int LuaTextureLoaded(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  const int32_t id = VNX::g_TextureLowLevel ? VNX::g_TextureLowLevel->FindRequested(name ? name : "") : -1;
  lua_pushboolean(L, id != -1 && VNX::g_TextureLowLevel->Entry(id).texture != nullptr);
  return 1;
}

// realm_note(label): notes "realm <label> <folder> main <n> small <n> time <t>
// pass <p>" of the session's current realm (its two maps' placed objects,
// whether the game time has moved, the blocked bit of the pass cell under the
// first house), or "realm <label> none".
int LuaRealmNote(lua_State* L) {
  const std::string label = lua_tostring(L, 1) ? lua_tostring(L, 1) : "";
  ZMB::Realm* realm = ZMB::g_pGameSession ? ZMB::g_pGameSession->GetCurrentRealm() : nullptr;
  if (!realm) {
    Note("realm " + label + " none");
    return 0;
  }
  ZMB::ObjectVector main, small;
  realm->GetMainMap()->CollectAll(main, 0, 0xFFFFFFFFu);
  realm->GetSmallObjectsMap()->CollectAll(small, 0, 0xFFFFFFFFu);
  Note("realm " + label + " " + realm->GetFolder() + " main " + std::to_string(main.size()) + " small " +
       std::to_string(small.size()) + " time " + std::to_string(ZMB::g_pGameSession->GetGameTime() > 0 ? 1 : 0) +
       " pass " + std::to_string(realm->GetTerrain()->GetPassAt(QTK::Point(5200, 3400)) & ZMB::Terrain::kPassBlocked));
  return 0;
}

// The material the probe keeps until the cache goes (tests of the flush warning).
QTK::RCPtr<VNX::Material> g_heldMaterial;

// material_key(path, index, hold): the material's shader key of the index from
// the start-up's material cache ("none" without a cache or material); with
// hold the material is kept until the end of the run.
int LuaMaterialKey(lua_State* L) {
  const char* path = lua_tostring(L, 1);
  QTK::RCPtr<VNX::Material> m = VNX::g_MaterialCache ? VNX::g_MaterialCache->GetMaterial(path ? path : "") : nullptr;
  // The keys with the material's defines, as a mesh builds them.
  if (m) m->BuildShaderKey(m->GetShaderName());
  const int index = static_cast<int>(lua_tonumber(L, 2));
  if (!m || index < 0 || size_t(index) >= m->shaderKeys.size()) {
    lua_pushstring(L, "none");
    return 1;
  }
  lua_pushstring(L, m->shaderKeys[size_t(index)].c_str());
  if (lua_toboolean(L, 3)) g_heldMaterial = m;
  return 1;
}

// The game state that records every operation (and the arguments that matter).
class RecordingState : public CVostrel2GameState {
 public:
  void Init() override { Record("Init", [&] { CVostrel2GameState::Init(); }); }
  void Done() override { Record("Done", [&] { CVostrel2GameState::Done(); }); }
  void LoadRealmsList(const char* world) override {
    Record(std::string("LoadRealmsList ") + world, [&] { CVostrel2GameState::LoadRealmsList(world); });
  }
  void DoneRealmsList() override { Record("DoneRealmsList", [&] { CVostrel2GameState::DoneRealmsList(); }); }
  void NewGameById(const QTK::StringId* id) override {
    Record(std::string("NewGameById ") + (id ? id->c_str() : "?"), [&] { CVostrel2GameState::NewGameById(id); });
  }
  void NewGameByName(const char* name) override {
    Record(std::string("NewGameByName ") + name, [&] { CVostrel2GameState::NewGameByName(name); });
  }
  void RestoreGame(const char* path) override {
    Record("RestoreGame", [&] { CVostrel2GameState::RestoreGame(path); });
  }
  void NewGame() override { Record("NewGame", [&] { CVostrel2GameState::NewGame(); }); }
  void EndGame() override { Record("EndGame", [&] { CVostrel2GameState::EndGame(); }); }
  void StartGame() override { Record("StartGame", [&] { CVostrel2GameState::StartGame(); }); }
  void StopGame() override { Record("StopGame", [&] { CVostrel2GameState::StopGame(); }); }
  void LoadGame(const char* path) override {
    Record(std::string("LoadGame ") + path, [&] { CVostrel2GameState::LoadGame(path); });
  }
  void SaveGame(const char* path) override {
    Record(std::string("SaveGame ") + path, [&] { CVostrel2GameState::SaveGame(path); });
  }

 private:
  template <class F>
  void Record(const std::string& call, F body) {
    Note("state " + call);
    try {
      body();
    } catch (const Exception&) {
      Note("state " + call + " failed");
      throw;
    }
  }
};

class RecordingApp : public CVostrel2App {
 public:
  // Without a renderer a frame takes next to nothing and the frame loop takes the
  // Lua lock again at once; pacing stands in for the renderer's present (outside
  // the lock), so that the logic thread gets its turns as in a real run.
  bool paceFrames = false;
  bool KeepRunning() override {
    if (paceFrames) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return CVostrel2App::KeepRunning();
  }
  ZMB::GameState* CreateGameState() override { return new RecordingState(); }
  void RegisterLuaLibraries() override {
    lua_register(ZMB::g_LuaState, "note", &LuaNote);
    lua_register(ZMB::g_LuaState, "close_window", &LuaCloseWindow);
    lua_register(ZMB::g_LuaState, "texture_pixel", &LuaTexturePixel);
    lua_register(ZMB::g_LuaState, "texture_loaded", &LuaTextureLoaded);
    lua_register(ZMB::g_LuaState, "back_buffer_pixel", &LuaBackBufferPixel);
    lua_register(ZMB::g_LuaState, "material_key", &LuaMaterialKey);
    lua_register(ZMB::g_LuaState, "rts_current", &LuaRtsCurrent);
    lua_register(ZMB::g_LuaState, "rts_hold", &LuaRtsHold);
    lua_register(ZMB::g_LuaState, "rts_cursor", &LuaRtsCursor);
    lua_register(ZMB::g_LuaState, "rts_wheel", &LuaRtsWheel);
    lua_register(ZMB::g_LuaState, "rts_key", &LuaRtsKey);
    lua_register(ZMB::g_LuaState, "rts_note", &LuaRtsNote);
    lua_register(ZMB::g_LuaState, "realm_note", &LuaRealmNote);
    lua_register(ZMB::g_LuaState, "camera_class", &LuaCameraClass);
    CVostrel2App::RegisterLuaLibraries();
  }
};
bool MarkerExists() { return ::access(ZMB::kUncleanExitMarker, F_OK) == 0; }

// A copy of the demo tree with private user folders, removed afterwards.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vostrel-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", root / "data", fs::copy_options::recursive);
    // A game started on the source tree leaves its compiled-effect pack there;
    // the copy starts without it, as a fresh checkout does.
    std::vector<fs::path> caches;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
      if (entry.is_directory() && entry.path().filename() == "ShaderCache") caches.push_back(entry.path());
    for (const fs::path& cache : caches) fs::remove_all(cache);
    for (const char* sub : {"xdg/data", "xdg/state", "xdg/config", "xdg/runtime"}) fs::create_directories(root / sub);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void AppendToGlobalAutorun(const std::string& lua) {
    std::ofstream(root / "data/Data/ZMB/Global/autorun.lua", std::ios::app) << "\n" << lua << "\n";
  }
  void WriteDataFile(const std::string& path, const std::string& text) {
    fs::create_directories((root / "data" / path).parent_path());
    std::ofstream(root / "data" / path, std::ios::trunc) << text;
  }

  // Runs the program with the command line; returns the exit code (-1 when it
  // had to be killed) and fills `notes` with the child's record.
  int Run(const std::string& commandLine, const char* videoDriver = "offscreen") {
    const std::string notesPath = (root / "notes.txt").string();
    std::remove(notesPath.c_str());
    const pid_t child = fork();
    if (child == 0) {
      g_notes = notesPath;
      setenv("XDG_DATA_HOME", (root / "xdg/data").c_str(), 1);
      setenv("XDG_STATE_HOME", (root / "xdg/state").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root / "xdg/config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (root / "xdg/runtime").c_str(), 1);
      // Screenshots ("MyDocuments/") stay inside the test's folder too.
      setenv("XDG_PICTURES_DIR", (root / "xdg/pictures").c_str(), 1);
      setenv("XDG_DOCUMENTS_DIR", (root / "xdg/documents").c_str(), 1);
      setenv("SDL_VIDEODRIVER", videoDriver, 1);
      setenv("LP_NUM_THREADS", "2", 0);
      if (::chdir((root / "data").c_str()) != 0) _exit(90);
      QTK::SetCommandLine(commandLine.c_str());
      QTK::SplitCommandLine();
      int code = 0;
      {
        RecordingApp app;
        app.paceFrames = paceFrames;
        const bool ok = app.Init("Vostrel2");
        Note(std::string("init ") + (ok ? "ok" : "failed") + " marker " + (MarkerExists() ? "1" : "0") +
             " safe " + (ZMB::g_SafeMode ? "1" : "0"));
        if (!ok) code = 1;
        if (ok) Note("hash " + std::to_string(static_cast<int32_t>(VNX::GetHardwareHash())));
        if (ok) Note(std::string("run ") + (app.Run() ? "ok" : "failed"));
        if (ok) {
          QTK::RCPtr<QTK::IIni> options = ZMB::LoadOptionsFile();
          if (options && options->HasKey("Device", "ID"))
            Note("device " + std::to_string(options->GetInt("Device", "ID")) + " " +
                 std::to_string(VNX::GetIniVideoMemory()));
        }
      }
      Note(std::string("after marker ") + (MarkerExists() ? "1" : "0"));
      std::fflush(nullptr);
      _exit(code);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the run did not end in time";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(notesPath);
    std::stringstream text;
    text << in.rdbuf();
    notes.clear();
    std::string line;
    while (std::getline(text, line)) notes.push_back(line);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The recorded game-state calls (without the "state " prefix).
  std::vector<std::string> StateCalls() const {
    std::vector<std::string> calls;
    for (const std::string& line : notes)
      if (line.compare(0, 6, "state ") == 0) calls.push_back(line.substr(6));
    return calls;
  }
  // Everything the runs wrote to their logs.
  std::string RunLog() const {
    std::string log;
    for (const auto& entry : fs::recursive_directory_iterator(root / "xdg/state")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      log += text.str();
    }
    return log;
  }
  bool Noted(const std::string& line) const {
    for (const std::string& n : notes)
      if (n == line) return true;
    return false;
  }

  fs::path root;
  std::vector<std::string> notes;
  bool paceFrames = false;
};

// Quits after a few frames; notes that the logic thread advanced the game.
const char* kQuitSoon = R"lua(
local frames, advanced = 0, false
local advance = game.Advance
function game.Advance(time, settime)
  if not advanced then advanced = true; note("advanced") end
  advance(time, settime)
end
function terminal.OnRender()
  frames = frames + 1
  if frames == 1 then note("realm running") end
  if frames >= 30 and advanced and not UI.ending then quit() end
end
)lua";

// The strategy camera made current in a running game follows the injected input
// frame by frame: the wheel lowers it, Page Up raises it, Shift turns rotate mode
// on and off, the window edge scrolls it and, with a realm terrain, the map
// border holds it. The view stays finite throughout, and the main view takes
// the camera's frame every frame.
TEST_F(RunTest, TheStrategyCameraFollowsTheInputInARunningGame) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
local steps = {
  [2] = function() rts_current() end,
  [12] = function() rts_note("start") rts_hold(0x11, true) rts_wheel(120) rts_wheel(120) end,
  [14] = function() rts_note("wheel") rts_key(2, 0x21) rts_key(2, 0x21) rts_key(2, 0x21) end,
  [16] = function() rts_note("pageup") rts_hold(0x11, false) end,
  [70] = function() rts_hold(0x10, true) rts_key(2, 0x10) end,
  [72] = function() rts_note("shift") rts_hold(0x10, false) rts_key(1, 0x10) end,
  [74] = function() rts_note("released") rts_cursor(-995, 0) end,
  [84] = function() rts_cursor(0, 0) rts_note("edge") end,
  [85] = function() rts_cursor(-995, 0) end,
  [135] = function() rts_cursor(0, 0) rts_note("far") end,
}
function terminal.OnRender()
  frames = frames + 1
  if steps[frames] then steps[frames]() end
  if frames >= 140 and not UI.ending then quit() end
end
)lua");
  paceFrames = true;
  ASSERT_EQ(Run(""), 0);
  std::map<std::string, std::vector<double>> seen;
  for (const std::string& line : notes) {
    if (line.compare(0, 4, "rts ") != 0) continue;
    std::istringstream in(line.substr(4));
    std::string label;
    in >> label;
    std::vector<double> values;
    double v = 0;
    while (in >> v) values.push_back(v);
    seen[label] = values;
  }
  for (const char* label : {"start", "wheel", "pageup", "shift", "released", "edge", "far"}) {
    ASSERT_EQ(seen[label].size(), 15u) << label;
    EXPECT_EQ(seen[label][8], 1) << label << ": the view matrix holds only finite values";
    EXPECT_EQ(seen[label][14], 1) << label << ": the main view follows the camera's frame";
  }
  // With Ctrl held height changes apply at once: two notches lower the camera by
  // 7.2, Page Up three times raises it by 3 x 25 x 0.03.
  EXPECT_NEAR(seen["wheel"][6], seen["start"][6] - 7.2, 1e-3);
  EXPECT_NEAR(seen["pageup"][6], seen["wheel"][6] + 2.25, 1e-3);
  // Shift captures the cursor for rotating; releasing it ends the capture.
  EXPECT_EQ(seen["shift"][7], 1);
  EXPECT_EQ(seen["released"][7], 0);
  // The left window edge scrolls the look-at (against the frame's right row).
  EXPECT_GT(std::abs(seen["edge"][3] - seen["released"][3]), 0.5);
  // Scrolling on for fifty frames stops at the map border; without a realm terrain
  // it runs on.
  ASSERT_EQ(seen["far"].size(), 15u);
  // The camera keeps to the running realm's terrain.
  EXPECT_EQ(seen["far"][13], 1);
  if (seen["far"][13] != 0) {
    const double border = seen["far"][12];
    EXPECT_GE(seen["far"][3], border - 1e-3);
    EXPECT_GE(seen["far"][4], border - 1e-3);
  } else {
    EXPECT_GT(std::abs(seen["far"][3] - seen["edge"][3]), 1.0);
  }
}

TEST_F(RunTest, RequestsRunBetweenFramesInTheGameStateOrder) {
  AppendToGlobalAutorun(R"lua(
local frame, advances = 0, 0
local advance = game.Advance
function game.Advance(time, settime)
  advances = advances + 1
  advance(time, settime)
end
local function at(n, text, request)
  if frame == n then note(text); request() end
end
function terminal.OnRender()
  frame = frame + 1
  at(20, "request save", function() SaveGame("AppData/run-test.sav") end)
  at(60, "request load", function() LoadGame("AppData/run-test.sav") end)
  at(100, "request change world", function() ChangeWorld("missions/demo", "ridge") end)
  at(140, "request start realm", function() StartRealm("meadow") end)
  at(180, "request missing load", function() LoadGame("AppData/none.sav") end)
  if frame == 181 and not IsGameLoading() then note("missing load dropped") end
  if frame >= 300 and advances > 0 and not UI.ending then
    note("quit")
    quit()
  end
end
function UI.ShowSplashEnding()
  note("ending")
  UI.ending = true
end
)lua");
  ASSERT_EQ(Run(""), 0);
  const std::vector<std::string> expected = {
      "Init", "LoadRealmsList missions/demo/", "NewGame", "NewGameById meadow", "StartGame",
      // save
      "SaveGame AppData/run-test.sav",
      // load
      "StopGame", "EndGame", "DoneRealmsList", "LoadGame AppData/run-test.sav", "LoadRealmsList missions/demo/",
      "RestoreGame", "StartGame",
      // change world
      "StopGame", "EndGame", "DoneRealmsList", "LoadRealmsList missions/demo/", "NewGameById ridge", "StartGame",
      // start realm
      "StopGame", "EndGame", "NewGameById meadow", "StartGame",
      // the end
      "StopGame", "EndGame", "DoneRealmsList", "Done"};
  EXPECT_EQ(StateCalls(), expected);
  EXPECT_TRUE(Noted("init ok marker 1 safe 0"));
  EXPECT_TRUE(Noted("missing load dropped"));
  EXPECT_TRUE(Noted("quit"));
  EXPECT_TRUE(Noted("ending"));
  EXPECT_TRUE(Noted("run ok"));
  EXPECT_TRUE(Noted("after marker 0"));
  EXPECT_TRUE(fs::exists(root / "xdg/data/Vostrel2/run-test.sav") || fs::exists(root / "xdg/data/vostrel2/run-test.sav"))
      << "the save file lands in the user's application data";
}

// The demo realm plays with its objects: Meadow starts with the mission's
// village in both maps (with the two particle objects on the first house, and
// the watchtower, its banner and the lamp, the far pines and boulders and the
// cart with its ribbon in the main map) and the game time
// running; a save and its load bring
// back the same objects (the mission does not run again); Ridge has the same
// village, and so has Meadow once more.
TEST_F(RunTest, TheDemoRealmsPlayWithTheirObjectsThroughASaveLoadAndChanges) {
  AppendToGlobalAutorun(R"lua(
local frame = 0
local function at(n, request)
  if frame == n then request() end
end
function terminal.OnRender()
  frame = frame + 1
  at(40, function() realm_note("started"); SaveGame("AppData/play.sav") end)
  at(60, function() realm_note("saved"); LoadGame("AppData/play.sav") end)
  at(100, function() realm_note("loaded " .. tostring(game.missionStarted)); ChangeWorld("missions/demo", "ridge") end)
  at(140, function() realm_note("changed"); StartRealm("meadow") end)
  at(180, function() realm_note("back " .. tostring(game.missionEnded)); quit() end)
end
)lua");
  paceFrames = true;
  ASSERT_EQ(Run(""), 0);
  const std::vector<std::string> calls = StateCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RestoreGame"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "SaveGame AppData/play.sav failed"), calls.end());
  for (const char* line :
       {"realm started missions/demo/Meadow/ main 65 small 10 time 1 pass 8",
        "realm saved missions/demo/Meadow/ main 65 small 10 time 1 pass 8",
        "realm loaded 1 missions/demo/Meadow/ main 65 small 10 time 1 pass 8",
        "realm changed missions/demo/Ridge/ main 65 small 10 time 1 pass 8", "realm back 3 missions/demo/Meadow/ main 65 small 10 time 1 pass 8",
        "run ok"})
    EXPECT_TRUE(Noted(line)) << line << "\n" << [&] {
      std::string all;
      for (const std::string& n : notes) all += n + "\n";
      return all;
    }();
}

// Requests raised from both threads while the other one runs: the logic thread
// asks for saves, loads and changes of world from inside game.Advance, the frame
// loop for saves and loads from its per-frame hook, for a few hundred frames.
// Run under the thread sanitizer this shows that the two loops share their
// state (flags, names, clocks, the session) safely.
TEST_F(RunTest, RequestsFromBothThreadsInFlightForHundredsOfFrames) {
  AppendToGlobalAutorun(R"lua(
-- Every 40 frames the frame hook hands the logic thread the next request of the
-- plan, which game.Advance raises there; the frame hook raises saves and loads
-- of its own in between.
Storm = { frames = 0, next = 1, pending = nil, raised = 0 }
local plan = { "save", "world", "load", "save", "load", "world", "save", "load" }
local advance = game.Advance
function game.Advance(time, settime)
  local request = Storm.pending
  Storm.pending = nil
  if request == "save" then SaveGame("AppData/storm.sav")
  elseif request == "load" then LoadGame("AppData/storm.sav")
  elseif request == "world" then ChangeWorld("missions/demo", "ridge") end
  if request then Storm.raised = Storm.raised + 1 end
  advance(time, settime)
end
function terminal.OnRender()
  Storm.frames = Storm.frames + 1
  local n = Storm.frames
  if n % 40 == 0 and Storm.next <= #plan and not Storm.pending then
    Storm.pending = plan[Storm.next]
    Storm.next = Storm.next + 1
  end
  if n % 31 == 0 then SaveGame("AppData/storm.sav") end
  if n % 53 == 0 then LoadGame("AppData/storm.sav") end
  local done = Storm.raised == #plan or n >= 5000
  if n >= 400 and done and not UI.ending then
    note("quit after " .. n .. " frames, " .. Storm.raised .. " requests from the logic thread")
    quit()
  end
end
function UI.ShowSplashEnding()
  UI.ending = true
  quit()
end
)lua");
  paceFrames = true;
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Noted("run ok"));
  EXPECT_TRUE(Noted("after marker 0"));
  std::string quitLine;
  for (const std::string& line : notes)
    if (line.rfind("quit after ", 0) == 0) quitLine = line;
  EXPECT_NE(quitLine.find("frames, 8 requests from the logic thread"), std::string::npos)
      << "the frame loop ran its frames and the logic thread raised every request of the plan";
  // Every request was carried out whole and in the game-state order.
  const std::vector<std::string> calls = StateCalls();
  std::string record;
  for (const std::string& line : notes) record += line + "\n";
  SCOPED_TRACE(record);
  std::map<std::string, int> count;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    EXPECT_EQ(call.find(" failed"), std::string::npos) << call;
    ++count[call];
    if (call == "LoadGame AppData/storm.sav") {
      ASSERT_GE(i, 3u);
      EXPECT_EQ(calls[i - 1], "DoneRealmsList");
      ASSERT_LT(i + 3, calls.size());
      EXPECT_EQ(calls[i + 3], "StartGame");
    }
    if (call == "NewGameById ridge") {
      ASSERT_GE(i, 1u);
      EXPECT_EQ(calls[i - 1], "LoadRealmsList missions/demo/");
    }
  }
  EXPECT_GE(count["SaveGame AppData/storm.sav"], 3);
  EXPECT_GE(count["LoadGame AppData/storm.sav"], 3);
  EXPECT_EQ(count["NewGameById ridge"], 2);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "Done");
}

// The demo plays with the strategy camera; a save keeps it (with its zoom limits
// changed) and loading the save brings that camera back, not a fresh one.
TEST_F(RunTest, TheDemoPlaysWithTheStrategyCameraAndASaveKeepsIt) {
  AppendToGlobalAutorun(R"lua(
local frame = 0
function terminal.OnRender()
  frame = frame + 1
  if frame == 10 then
    note("started " .. camera_class() .. " " .. tostring(cameraRTS.IsActive()))
    cameraRTS.SetZoomLimits(600, 1800)
    SaveGame("AppData/camera.sav")
  end
  if frame == 30 then cameraFly.Activate() note("flying " .. camera_class()) end
  if frame == 40 then LoadGame("AppData/camera.sav") end
  if frame == 80 then
    local low, high = cameraRTS.GetZoomLimits()
    note("loaded " .. camera_class() .. " " .. low .. " " .. high)
  end
  if frame >= 90 and not UI.ending then quit() end
end
)lua");
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Noted("started crts true"));
  EXPECT_TRUE(Noted("flying cfly"));
  EXPECT_TRUE(Noted("loaded crts 600 1800"));
  EXPECT_TRUE(Noted("run ok"));
}

TEST_F(RunTest, AFailedSaveGoesOnAndAFailedChangeOfWorldEndsTheRun) {
  AppendToGlobalAutorun(R"lua(
local frame = 0
function terminal.OnRender()
  frame = frame + 1
  if frame == 10 then SaveGame("AppData/no/such/folder/x.sav") end
  if frame == 40 then note("still running"); ChangeWorld("missions/none", "") end
end
)lua");
  ASSERT_EQ(Run(""), 0);
  const std::vector<std::string> expected = {
      "Init", "LoadRealmsList missions/demo/", "NewGame", "NewGameById meadow", "StartGame",
      "SaveGame AppData/no/such/folder/x.sav", "SaveGame AppData/no/such/folder/x.sav failed",
      "StopGame", "EndGame", "DoneRealmsList", "LoadRealmsList missions/none/", "LoadRealmsList missions/none/ failed",
      // No ending screen: the quit flag stays set; the end finds no running game.
      "StopGame", "StopGame failed"};
  EXPECT_EQ(StateCalls(), expected);
  EXPECT_TRUE(Noted("still running"));
  EXPECT_TRUE(Noted("run ok"));
  EXPECT_TRUE(Noted("after marker 0"));
}

TEST_F(RunTest, FirstQuitEndsTheFrameLoopAndTheEndingScriptQuitsAgain) {
  AppendToGlobalAutorun(kQuitSoon);
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Noted("realm running"));
  EXPECT_TRUE(Noted("advanced"));
  EXPECT_TRUE(Noted("run ok"));
  const std::vector<std::string> calls = StateCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"StopGame", "EndGame", "DoneRealmsList", "Done"}));
}

// The start-up registers the navigation-mesh library "nav" with its ten
// functions before the start-up script runs.
TEST_F(RunTest, StartUpRegistersTheNavigationMeshLibrary) {
  AppendToGlobalAutorun(R"lua(
local names = {"GenerateRealmMeshes", "RestoreRealmBaseMeshes", "ApplyAllObjects", "TryWings",
  "RebuildGlobalNeighbourhoodInformation", "GetContainingPolygon", "IsPFGeometric", "GetNumPFClasses",
  "GetPFClassRadius", "GetPFClassHeight"}
local found, total = 0, 0
for _, name in ipairs(names) do
  if type(nav) == "table" and type(nav[name]) == "function" then found = found + 1 end
end
if type(nav) == "table" then for _ in pairs(nav) do total = total + 1 end end
note("nav " .. found .. " of " .. total)
)lua");
  AppendToGlobalAutorun(kQuitSoon);
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Noted("nav 10 of 10"));
}

// The options file names the adapter by its hash and keeps the video memory
// measured for it until the adapter, driver or program changes.
TEST_F(RunTest, TheOptionsKeepTheVideoMemoryOfTheSameAdapter) {
  AppendToGlobalAutorun(kQuitSoon);
  ASSERT_EQ(Run(""), 0);
  std::string hash, device;
  for (const std::string& n : notes) {
    if (n.compare(0, 5, "hash ") == 0) hash = n.substr(5);
    if (n.compare(0, 7, "device ") == 0) device = n.substr(7);
  }
  ASSERT_FALSE(hash.empty());
  EXPECT_NE(hash, "-1") << "the real adapter is described";
  EXPECT_EQ(device.rfind(hash + " ", 0), 0u) << device;
  EXPECT_GT(std::atoi(device.substr(hash.size() + 1).c_str()), 0) << "a video memory is stored";

  fs::path options;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == "options.ini") options = entry.path();
  ASSERT_FALSE(options.empty());
  std::ofstream(options, std::ios::trunc) << "[Device]\nID=" << hash << "\nVideoMem=777\n";
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Noted("device " + hash + " 777")) << "the stored measurement stays for the same adapter";
}

TEST_F(RunTest, TheDemoEntitiesLoadBehindTheLoadingScreen) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
function terminal.OnRender()
  frames = frames + 1
  if frames == 1 then
    for _, name in ipairs({ "esIdle", "esBuild", "esWork", "spOrigin", "spWorker", "spDoor", "spChimney" }) do
      note(name .. " " .. tostring(const[name] ~= nil))
    end
    note("worker " .. tostring(const.spWorker - const.spOrigin ~= 0))
  end
  if frames >= 5 and not UI.ending then quit() end
end
)lua");
  ASSERT_EQ(Run(""), 0);
  for (const char* name : {"esIdle", "esBuild", "esWork", "spOrigin", "spWorker", "spDoor", "spChimney"}) {
    EXPECT_TRUE(Noted(std::string(name) + " true")) << name;
  }
  EXPECT_TRUE(Noted("worker true"));
  // The run's log holds no entity error.
  const std::string log = RunLog();
  ASSERT_FALSE(log.empty());
  for (const char* bad : {"ZMB_Entity", "Invalid terrain name", "Invalid attach name", "can not be loaded"}) {
    EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
  }
}

// Each game frame passes through the demo's post-processing chain, which draws
// its dark frame along the window's border (the scene itself draws nothing yet).
TEST_F(RunTest, EachGameFrameShowsTheDemoChainsFrameAlongTheBorder) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
function terminal.OnRender()
  frames = frames + 1
  if frames == 3 then
    -- The window is 1024 x 768; the demo interface's panel covers the top left.
    note("bottom " .. back_buffer_pixel(512, 766))
    note("right " .. back_buffer_pixel(1022, 384))
    note("bottom left " .. back_buffer_pixel(1, 766))
    note("inner " .. back_buffer_pixel(200, 200))
  elseif frames >= 4 and not UI.ending then
    quit()
  end
end
)lua");
  ASSERT_EQ(Run(""), 0);
  auto colour = [&](const std::string& what) -> long {
    for (const std::string& n : notes)
      if (n.rfind(what + " ", 0) == 0) return std::strtol(n.c_str() + what.size() + 1, nullptr, 16);
    return -1;
  };
  auto near = [](long got, long want) {
    if (got < 0) return false;
    for (int shift : {0, 8, 16})
      if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 2) return false;
    return true;
  };
  // The frame texture's border colour.
  for (const char* where : {"bottom", "right", "bottom left"})
    EXPECT_TRUE(near(colour(where), 0x202840)) << where << " " << std::hex << colour(where);
  EXPECT_FALSE(near(colour("inner"), 0x202840)) << std::hex << colour("inner");
}

// The renderer's start-up makes the four solid-colour textures; a new texture
// set makes every texture again at the next frame.
TEST_F(RunTest, SolidColourTexturesAtStartUpAndAReloadOnANewTextureSet) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
local colours = { "green", "red", "black", "white" }
function terminal.OnRender()
  frames = frames + 1
  if frames == 1 then
    for _, c in ipairs(colours) do
      local name = "Common/ui/system/" .. c .. ".dds"
      note(c .. " loaded " .. tostring(texture_loaded(name)) .. " " .. texture_pixel(name))
    end
    note("atlas " .. texture_pixel("ui/demo/left.tga"))
    note("fetched " .. tostring(game.IsSkyboxFetched()))
    SetVar("vnx.TextureSet", "other")
  elseif frames == 2 then
    note("after reload " .. tostring(texture_loaded("Common/ui/system/green.dds")))
    note("again " .. texture_pixel("Common/ui/system/green.dds"))
  elseif frames >= 3 and not UI.ending then
    quit()
  end
end
)lua");
  ASSERT_EQ(Run(""), 0);
  for (const char* line : {"green loaded true 00ff00ff", "red loaded true ff0000ff", "black loaded true 000000ff",
                           "white loaded true ffffffff", "fetched true", "after reload false", "again 00ff00ff"}) {
    EXPECT_TRUE(Noted(line)) << line;
  }
  // The atlas name shows the blue half of the demo atlas (DXT1 keeps it near).
  bool atlas = false;
  for (const std::string& n : notes)
    if (n.rfind("atlas ", 0) == 0 && n != "atlas none") atlas = n.compare(6, 2, "30") == 0 || n.compare(6, 2, "31") == 0;
  EXPECT_TRUE(atlas);
  const std::string log = RunLog();
  EXPECT_NE(log.find("Engine: All textures reloaded!"), std::string::npos) << log;
}

// The start-up makes the material cache; its flush at shutdown warns only
// about a material somebody still holds.
TEST_F(RunTest, TheMaterialCacheServesTheDemoMaterialAndWarnsOnlyAboutHeldOnes) {
  for (const bool hold : {false, true}) {
    AppendToGlobalAutorun(std::string(R"lua(
local frames = 0
function terminal.OnRender()
  frames = frames + 1
  if frames == 1 then
    note("key " .. material_key("Models/Demo/demo.mtl.xml", 1, )lua") + (hold ? "true" : "false") + R"lua())
  end
  if frames >= 2 and not UI.ending then quit() end
end
)lua");
    notes.clear();
    fs::remove_all(root / "xdg/state");
    fs::create_directories(root / "xdg/state");
    ASSERT_EQ(Run(""), 0);
    // The start-up's cache serves the shared demo material; its keys carry the
    // material's defines.
    EXPECT_TRUE(Noted("key Static.fx|DIFFUSEMAP|POINTLIGHTS 0")) << hold;
    const std::string log = RunLog();
    const bool warned = log.find("ResCache: object with ref count > 1 - 'Models/Demo/demo.mtl.xml'") != std::string::npos;
    EXPECT_EQ(warned, hold) << log;
    g_heldMaterial = nullptr;
  }
}

// Screenshots of a running game: the next free name under "MyDocuments/" as
// JPEG and a named PNG, each showing the frame the demo chain draws.
TEST_F(RunTest, ScreenshotsUnderMyDocumentsShowTheFrame) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
function terminal.OnRender()
  frames = frames + 1
  if frames == 2 then WriteScreenshot() end
  if frames == 5 then WriteScreenshot("MyDocuments/named.png") end
  if frames >= 8 and not UI.ending then quit() end
end
)lua");
  ASSERT_EQ(Run(""), 0);
  std::map<std::string, fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && (entry.path().filename() == "shot0000.jpg" || entry.path().filename() == "named.png"))
      found[entry.path().filename().string()] = entry.path();
  ASSERT_EQ(found.size(), 2u) << RunLog();
  std::vector<Platform::Image::Image> pictures;
  for (const auto& [name, path] : found) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Platform::Image::Image picture;
    ASSERT_TRUE(Platform::Image::DecodeImageFile(bytes.data(), bytes.size(), picture)) << name;
    EXPECT_GT(picture.width, 0u) << name;
    pictures.push_back(std::move(picture));
  }
  // The same frame content in both: the JPEG close to the PNG's pixels.
  ASSERT_EQ(pictures[0].width, pictures[1].width);
  ASSERT_EQ(pictures[0].height, pictures[1].height);
  const auto& jpg = pictures[1].Level(0, 0);
  const auto& png = pictures[0].Level(0, 0);
  ASSERT_EQ(jpg.size(), png.size());
  double difference = 0;
  for (size_t i = 0; i < png.size(); ++i) difference += std::abs(int(jpg[i]) - int(png[i]));
  EXPECT_LT(difference / double(png.size()), 8.0);
  // The picture is the back buffer's size, and the demo chain's dark frame runs
  // along its whole border.
  EXPECT_EQ(pictures[0].width, 1024u);
  EXPECT_EQ(pictures[0].height, 768u);
  const uint32_t w = pictures[0].width, h = pictures[0].height;
  std::vector<std::pair<uint32_t, uint32_t>> border;
  for (uint32_t x = 0; x < w; x += 31) border.push_back({x, 0}), border.push_back({x, h - 1});
  for (uint32_t y = 0; y < h; y += 31) border.push_back({0, y}), border.push_back({w - 1, y});
  int off = 0;
  for (const auto& [x, y] : border) {
    const size_t i = (size_t(y) * w + x) * 4;
    // A8R8G8B8 texels: blue, green, red, alpha in memory.
    if (std::abs(int(png[i]) - 0x40) > 2 || std::abs(int(png[i + 1]) - 0x28) > 2 || std::abs(int(png[i + 2]) - 0x20) > 2)
      ++off;
  }
  EXPECT_EQ(off, 0) << "of " << border.size() << " border pixels";
}

TEST_F(RunTest, ClosingTheWindowEndsTheFrameLoopAndTheEndingScreenStillRuns) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
function terminal.OnRender()
  frames = frames + 1
  if frames == 30 then note("closing"); close_window() end
end
function UI.ShowSplashEnding()
  note("ending quit flag " .. tostring(IsQuitInProcess()))
  UI.ending = true
end
)lua");
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Noted("closing"));
  // The flag that ended the frame loop is clear again while the ending screen runs.
  EXPECT_TRUE(Noted("ending quit flag false"));
  EXPECT_TRUE(Noted("run ok"));
  const std::vector<std::string> calls = StateCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.back(), "Done");
}

TEST_F(RunTest, LeftoverMarkerOrTheSafeSwitchStartsInSafeMode) {
  AppendToGlobalAutorun(kQuitSoon);
  struct Case {
    const char* commandLine;
    bool leftover;
    const char* expected;
  };
  const Case cases[] = {
      {"", false, "init ok marker 1 safe 0"},
      {"", true, "init ok marker 1 safe 1"},
      {"-SAFE", false, "init ok marker 1 safe 1"},
      {"-safer", false, "init ok marker 1 safe 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + (c.leftover ? " with a leftover marker" : ""));
    if (c.leftover) std::ofstream(root / "data" / ZMB::kUncleanExitMarker) << "x";
    ASSERT_EQ(Run(c.commandLine), 0);
    EXPECT_TRUE(Noted(c.expected));
    EXPECT_TRUE(Noted("after marker 0"));
  }
}

TEST_F(RunTest, WorldRealmAndIniSwitchesChooseTheGame) {
  AppendToGlobalAutorun(kQuitSoon);
  WriteDataFile("ridge.ini", "[Game]\nRealm=ridge\n");
  WriteDataFile("missions/other/realms.xml", "<realms><realm name=\"hill\" dir=\"Hill\" desc=\"A hill.\"/></realms>");
  // The list takes only realms whose folder exists: Hill is a copy of Meadow.
  fs::copy(root / "data/missions/demo/Meadow", root / "data/missions/other/Hill", fs::copy_options::recursive);
  struct Case {
    const char* commandLine;
    std::vector<std::string> firstCalls;
  };
  const Case cases[] = {
      {"-world other", {"Init", "LoadRealmsList missions/other/", "NewGame", "NewGameById hill", "StartGame"}},
      {"-ini=ridge", {"Init", "LoadRealmsList missions/demo/", "NewGameByName ridge", "StartGame"}},
      // A world without a realms list starts nothing: no frames, no ending.
      {"-world nosuch", {"Init", "LoadRealmsList missions/nosuch/", "LoadRealmsList missions/nosuch/ failed"}},
      {"-test", {"Init", "LoadRealmsList missions/__ExportedForTest/",
                 "LoadRealmsList missions/__ExportedForTest/ failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    ASSERT_EQ(Run(c.commandLine), 0);
    std::vector<std::string> calls = StateCalls();
    if (calls.size() > c.firstCalls.size()) calls.resize(c.firstCalls.size());
    EXPECT_EQ(calls, c.firstCalls);
    EXPECT_TRUE(Noted("run ok"));
    EXPECT_TRUE(Noted("after marker 0"));
  }
}

TEST_F(RunTest, BaseScriptThatDoesNotCompileEndsTheRunWithAFailureCode) {
  WriteDataFile("Data/ZMB/autorun.lua", "Object = {\n");
  EXPECT_EQ(Run(""), 1);
  EXPECT_TRUE(Noted("init ok marker 1 safe 0"));
  EXPECT_TRUE(StateCalls().empty()) << "the game never starts";
  EXPECT_FALSE(Noted("run ok"));
  EXPECT_TRUE(fs::exists(root / "data" / ZMB::kUncleanExitMarker)) << "the next start runs in safe mode";
}

TEST_F(RunTest, AWindowWithoutOpenGLEndsWithTheFatalText) {
  // SDL's dummy driver makes windows without OpenGL: the render device cannot open.
  Run("", "dummy");
  EXPECT_FALSE(Noted("run ok"));
  std::string logs;
  for (const auto& entry : fs::recursive_directory_iterator(root / "xdg/state")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    logs += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(logs.find("You need a supported 3D hardware accelerator with a recent driver to play this game."),
            std::string::npos)
      << logs.substr(0, 2000);
}

// --- Helpers without a run -----------------------------------------------------------

TEST(WorldArguments, FirstApplicableSwitchWins) {
  struct Case {
    std::vector<std::string> args;
    const char* world;
    bool test;
  };
  const Case cases[] = {
      {{}, "", false},
      {{"-world", "demo"}, "demo", false},
      {{"-WORLD", "demo"}, "demo", false},
      {{"-world"}, "", false},
      {{"-world", "-safe"}, "", false},
      {{"-world", "a", "-world", "b"}, "a", false},
      {{"-test", "-world", "a"}, "__ExportedForTest", true},
      {{"-world", "a", "-test"}, "a", false},
      {{"x", "-world", "-test"}, "__ExportedForTest", true},
  };
  for (const Case& c : cases) {
    ZMB::GameContext context;
    context.world = "stale";
    ZMB::ParseWorldArguments(context, c.args);
    EXPECT_EQ(context.world, c.world);
    EXPECT_EQ(context.test, c.test);
  }
}

TEST(Requests, NamesAreKeptAndFlagsRaised) {
  ZMB::ResetRequests();
  ZMB::RequestChangeWorld("missions/demo", "ridge");
  EXPECT_TRUE(ZMB::IsChangingWorld());
  ZMB::RequestLoadGame("AppData/a.sav");
  EXPECT_TRUE(ZMB::IsGameLoading());
  EXPECT_FALSE(ZMB::IsQuitInProcess());
  ZMB::RequestQuit();
  EXPECT_TRUE(ZMB::IsQuitInProcess());
  ZMB::ResetRequests();
  EXPECT_FALSE(ZMB::IsQuitInProcess() || ZMB::IsGameLoading() || ZMB::IsChangingWorld());
}

}  // namespace

namespace {

QTK::RCPtr<QTK::IIni> IniOf(const std::string& text) {
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromText(text.data(), text.size());
  return ini;
}

TEST(RenderSettings, MeshBuffersDefaultAndTheCaptionCarriesTheVersion) {
  struct Case {
    const char* engine;
    QTK::u32 vertexBytes;
    QTK::u32 indexBytes;
    const char* captionStart;
  };
  const Case cases[] = {
      {"", 27262976u, 4194304u, ""},
      {"MeshVertexBufferSizeKb=0\nMeshIndexBufferSizeKb=0\n", 27262976u, 4194304u, ""},
      {"MeshVertexBufferSizeKb=1\nMeshIndexBufferSizeKb=2\nCaption=Demo\n", 1024u, 2048u, "Demo "},
  };
  QTK::RCPtr<QTK::IIni> saved = ZMB::g_Config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    ZMB::g_Config = IniOf(std::string("[Engine]\n") + c.engine);
    const ZMB::RenderSettings s = ZMB::ReadRenderSettings();
    EXPECT_EQ(s.meshVertexBufferBytes, c.vertexBytes);
    EXPECT_EQ(s.meshIndexBufferBytes, c.indexBytes);
    EXPECT_EQ(s.caption.rfind(c.captionStart, 0), 0u) << s.caption;
    EXPECT_EQ(s.caption.substr(s.caption.size() - ZMB::GetVersionLongString().size()), ZMB::GetVersionLongString());
  }
  ZMB::g_Config = saved;
}

}  // namespace

// The demo effects are compiled at the first start and written to the pack at
// exit; the next start reads them from the pack and compiles nothing.
TEST_F(RunTest, TheShaderPackKeepsTheDemoEffectsForTheNextStart) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
function terminal.OnRender()
  frames = frames + 1
  if frames >= 3 and not UI.ending then quit() end
end
)lua");
  auto packs = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file() && entry.path().extension() == ".tpk" &&
          entry.path().parent_path().filename() == "ShaderCache")
        found.push_back(entry.path());
    return found;
  };
  ASSERT_EQ(Run(""), 0);
  const std::string first = RunLog();
  EXPECT_NE(first.find("ShaderCache: 5 shader keys precached, "), std::string::npos) << first;
  EXPECT_EQ(first.find("Cannot compile effect"), std::string::npos) << first;
  ASSERT_EQ(packs().size(), 1u);
  fs::remove_all(root / "xdg/state");
  fs::create_directories(root / "xdg/state");
  ASSERT_EQ(Run(""), 0);
  const std::string second = RunLog();
  EXPECT_NE(second.find("ShaderCache: 5 shader keys precached, 0 effects compiled"), std::string::npos) << second;
  EXPECT_EQ(packs().size(), 1u);
}

// The demo's interface in a screenshot of a headless run: the framed panel, the
// bar and the title, whose glyphs show the coverage the interface's own DejaVu
// Sans face rasterises.
TEST_F(RunTest, TheDemoInterfaceShowsInAScreenshot) {
  AppendToGlobalAutorun(R"lua(
SetVar("vnx.InterfaceInScreenshot", 1)
local frames = 0
local previous = terminal.OnRender
function terminal.OnRender(...)
  frames = frames + 1
  if frames == 4 then WriteScreenshot("MyDocuments/ui.png") end
  if frames >= 8 and not UI.ending then quit() end
  return previous(...)
end
)lua");
  ASSERT_EQ(Run(""), 0);
  fs::path shot;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().filename() == "ui.png") shot = entry.path();
  ASSERT_FALSE(shot.empty()) << RunLog();
  std::ifstream in(shot, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Platform::Image::Image picture;
  ASSERT_TRUE(Platform::Image::DecodeImageFile(bytes.data(), bytes.size(), picture));
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(Platform::Image::LevelToRgba(picture, 0, 0, rgba));
  const int w = int(picture.width), h = int(picture.height);
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  auto near = [](uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
  };
  // The panel: its ground inside, its light border along the edges (the frame
  // runs from (40, 560) to (400, 690)), the scene outside.
  EXPECT_TRUE(near(at(380, 600), 0x202830, 2)) << std::hex << at(380, 600);
  EXPECT_TRUE(near(at(220, 561), 0x7090B0, 2)) << std::hex << at(220, 561);
  EXPECT_TRUE(near(at(41, 620), 0x7090B0, 2)) << std::hex << at(41, 620);
  EXPECT_TRUE(near(at(398, 620), 0x7090B0, 2)) << std::hex << at(398, 620);
  EXPECT_FALSE(near(at(30, 620), 0x202830, 8));
  // The bar.
  for (int x : {60, 220, 380}) EXPECT_TRUE(near(at(x, 664), 0x3080C0, 2)) << x << " " << std::hex << at(x, 664);

  // The title: the face's own coverage of "Vostrel", found near where it is
  // placed; fully covered pixels are white, pixels far from any ink the ground.
  VNX::IFontFace* face = VNX::GetFontFace("DejaVu Sans, 24");
  ASSERT_NE(face, nullptr);
  QTK::Box size;
  face->Measure(size, "Vostrel", nullptr);
  const int tw = size.max.x + 4, th = size.max.y;
  std::vector<uint32_t> glyphs(size_t(tw) * size_t(th), 0);
  face->Rasterize("Vostrel", glyphs.data(), tw * 4, th);
  // The glyphs are all the test needs of the face: the process-wide cache goes
  // now, so the test leaves no face (or font library cache) behind.
  VNX::FontFaceCache::Clear();
  face = nullptr;
  auto coverage = [&](int x, int y) {
    return x < 0 || y < 0 || x >= tw || y >= th ? 0u : glyphs[size_t(y) * size_t(tw) + size_t(x)] & 0xFF;
  };
  int full = 0;
  for (uint32_t g : glyphs) full += (g & 0xFF) == 255;
  ASSERT_GT(full, 50);
  int bestWhite = -1, bestX = 0, bestY = 0;
  for (int oy = 556; oy <= 580; ++oy)
    for (int ox = 44; ox <= 68; ++ox) {
      int white = 0;
      for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
          if (coverage(x, y) == 255 && near(at(ox + x, oy + y), 0xFFFFFF, 6)) ++white;
      if (white > bestWhite) bestWhite = white, bestX = ox, bestY = oy;
    }
  EXPECT_EQ(bestWhite, full) << "every fully covered pixel white, at " << bestX << ", " << bestY;
  int clear = 0, ground = 0;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      bool inkNear = false;
      // The shadow reaches a few pixels beyond the glyphs.
      for (int dy = -4; dy <= 4 && !inkNear; ++dy)
        for (int dx = -4; dx <= 4 && !inkNear; ++dx) inkNear = coverage(x + dx, y + dy) != 0;
      if (inkNear) continue;
      ++clear;
      ground += near(at(bestX + x, bestY + y), 0x202830, 2);
    }
  EXPECT_GT(clear, 100);
  EXPECT_EQ(ground, clear) << "no ink away from the glyphs";
}

// --- Pictures of a headless run -------------------------------------------------------

namespace {

// A screenshot the run wrote (found by file name under the test's folder),
// as rows of RGBA bytes; empty when there is none.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // 0xRRGGBB at (x, y).
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  // The mean absolute channel difference to another picture over a rectangle.
  double Difference(const Picture& other, int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c) {
          const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c);
          sum += std::abs(int(rgba[i]) - int(other.rgba[i]));
        }
    return sum / (double(x1 - x0) * double(y1 - y0) * 3.0);
  }
};

Picture ReadScreenshot(const fs::path& root, const std::string& name) {
  Picture picture;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() != name) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Platform::Image::Image image;
    if (!Platform::Image::DecodeImageFile(bytes.data(), bytes.size(), image) ||
        !Platform::Image::LevelToRgba(image, 0, 0, picture.rgba))
      return Picture{};
    picture.width = int(image.width);
    picture.height = int(image.height);
  }
  return picture;
}

}  // namespace

// A scripted placement of the strategy camera reaches the main view of a
// headless run (whose window has no desktop to give it the focus): the view's
// eye is the placed one and each placement draws its own picture, in both
// halves of the view.
TEST_F(RunTest, EachCameraPlacementOfAHeadlessRunDrawsItsOwnPicture) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
local previous = terminal.OnRender
function terminal.OnRender(...)
  frames = frames + 1
  if frames == 6 then cameraRTS.SetCamera(point(6400, 2400, 5000), point(6400, 6400, 0), 0) end
  if frames == 9 then
    note("frame " .. tostring(cameraRTS.GetFramePosLookAt()))
    WriteScreenshot("MyDocuments/first.png")
  end
  if frames == 10 then cameraRTS.SetCamera(point(4000, 5000, 4000), point(4000, 9000, 0), 0) end
  if frames == 13 then
    note("frame " .. tostring(cameraRTS.GetFramePosLookAt()))
    WriteScreenshot("MyDocuments/second.png")
  end
  if frames >= 16 and not UI.ending then quit() end
  return previous(...)
end
)lua");
  ASSERT_EQ(Run(""), 0);
  // The frame loop runs the camera's update before the scripts' frame hook, so
  // a placement shows in the view's frame from the next frame on.
  std::vector<std::string> frames;
  for (const std::string& line : notes)
    if (line.compare(0, 6, "frame ") == 0) frames.push_back(line.substr(6));
  // (Both look north, so the demo camera's yaw restore leaves them; the height
  // above the ground eases toward the placed one.)
  ASSERT_EQ(frames.size(), 2u);
  const int placed[2][3] = {{6400, 2400, 5000}, {4000, 5000, 4000}};
  for (int i = 0; i < 2; ++i) {
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(frames[i].c_str(), "(%d, %d, %d)", &x, &y, &z), 3) << frames[i];
    EXPECT_EQ(x, placed[i][0]) << frames[i];
    EXPECT_EQ(y, placed[i][1]) << frames[i];
    EXPECT_NEAR(z, placed[i][2], 100) << frames[i];
  }
  const Picture first = ReadScreenshot(root, "first.png"), second = ReadScreenshot(root, "second.png");
  ASSERT_EQ(first.width, 1024) << RunLog();
  ASSERT_EQ(second.width, 1024);
  ASSERT_EQ(first.height, second.height);
  const int w = first.width, h = first.height;
  EXPECT_GT(first.Difference(second, 0, 0, w / 2, h), 8.0) << "left half";
  EXPECT_GT(first.Difference(second, w / 2, 0, w, h), 8.0) << "right half";
}

// Far objects in a headless game: looking north over the meadow, the far pines
// and boulders (beyond their 40 and 60 m fade distances) show as quads of the
// billboard atlas in the demo's brown only while "vnx.ObjectBillboards" is on.
TEST_F(RunTest, FarTreesShowAsBillboards) {
  AppendToGlobalAutorun(R"lua(
local frames = 0
local previous = terminal.OnRender
function terminal.OnRender(...)
  frames = frames + 1
  if frames == 6 then cameraRTS.SetCamera(point(6400, 2400, 5000), point(6400, 6400, 0), 0) end
  if frames == 30 then WriteScreenshot("MyDocuments/billboards.png") end
  if frames == 31 then SetVar("vnx.ObjectBillboards", 0) end
  if frames == 34 then WriteScreenshot("MyDocuments/nobillboards.png") end
  if frames >= 36 and not UI.ending then quit() end
  return previous(...)
end
)lua");
  paceFrames = true;
  ASSERT_EQ(Run(""), 0);
  const Picture on = ReadScreenshot(root, "billboards.png"), off = ReadScreenshot(root, "nobillboards.png");
  ASSERT_EQ(on.width, 1024) << RunLog();
  ASSERT_EQ(off.width, on.width);
  // Pixels of the demo texture's brown (red above green above blue).
  auto brown = [](const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint32_t c = p.At(x, y);
        const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        n += r > g + 25 && g > b;
      }
    return n;
  };
  EXPECT_GT(brown(on), brown(off) + 40);
}
