// Run: the engine set-up, the progressive loading, the session loop with the
// frame loop on the main thread and the game-logic thread, the requests carried
// out between frames, and the engine teardown.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdio>
#include <memory>
#include <thread>

#include "edit/edEditor.h"
#include "platform/sound/OpenALSound.h"
#include "qtk/fs/monitor/fsChangeMonitor.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/crash/crCrash.h"
#include "qtk/sys/load/crProgressiveLoad.h"
#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/sound/sndSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/entity/vnxPrecache.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/game/appGameState.h"
#include "zmb/app/keys/appKeybindings.h"
#include "zmb/app/listener/appListener.h"
#include "zmb/app/options/appOptions.h"
#include "zmb/app/run/appRequestState.h"
#include "zmb/app/run/appRun.h"
#include "zmb/app/run/appRunLinks.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/reload/luaReload.h"
#include "zmb/map/mpMap.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityReader.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obEntityReload.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obServices.h"
#include "zmb/obj/obTerrainTypes.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/math/vnxView.h"
#include "vnx/particles/parManager.h"
#include "zmb/obj/obGameSession.h"

extern "C" {
#include "lua.h"
}

namespace ZMB {

namespace {

using Lock = QTK::CriticalSection::Scoped;

void Sleep(u32 milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool ConfigHas(const char* section, const char* key) {
  return g_Config && g_Config->GetString(section, key) != nullptr;
}
i32 ConfigInt(const char* section, const char* key) { return g_Config ? g_Config->GetInt(section, key) : 0; }

void DestroySession() {
  delete g_GameSession;
  g_GameSession = nullptr;
}

bool HasCurrentRealm() { return g_GameSession && g_GameSession->GetCurrentRealm(); }

// The per-frame step of the realm's two object maps, the main map first.
void FlushDeletedObjects(Realm* realm) {
  const RealmOps& ops = GetRealmOps();
  if (!realm || !ops.map) return;
  for (bool small : {false, true})
    if (IMap* map = ops.map(realm, small)) map->FlushDeleted();
}

void SetWait(bool on) {
  if (g_App) g_App->SetWaitCursor(on);
}

// UI.<name>(args) in protected mode without results or error handler; errors
// are ignored and the stack is restored.
void CallUI(const char* name, int boolArgument = -1) {
  lua_State* L = g_LuaState;
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "UI");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, name);
    int args = 0;
    if (boolArgument >= 0) {
      lua_pushboolean(L, boolArgument);
      args = 1;
    }
    lua_pcall(L, args, 0, 0);
  }
  lua_settop(L, top);
}

// The global Advance(elapsed) of the loading screen; errors are ignored.
void CallLoadingAdvance(u32 elapsed) {
  lua_State* L = g_LuaState;
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "Advance");
  lua_pushinteger(L, static_cast<lua_Integer>(elapsed));
  lua_pcall(L, 1, 0, 0);
  lua_settop(L, top);
}

bool Active() { return QTK::Terminal::IsActive(); }

// The session clocks the particles follow: the game clock, and the animation
// clock where the session has one (the game clock otherwise).
class SessionParticleClock : public VNX::Particles::IClockSource {
 public:
  i32 GetGameTimeMs() override { return g_GameSession ? static_cast<i32>(g_GameSession->GetGameTime()) : 0; }
  i32 GetAnimTimeMs() override {
    if (auto* session = dynamic_cast<GameSession*>(g_GameSession)) return session->GetAnimTime();
    return GetGameTimeMs();
  }
};
SessionParticleClock g_particleClockSource;
// The main view's matrix, which the frame loop moves under the Lua lock.
bool CurrentCameraView(QTK::Matrix4F& out) {
  GameContext* context = g_GameContext;
  if (!context || !context->view) return false;
  out = context->view->view;
  return true;
}
// The time of the particles' last fixed step while no particle renderer holds it.
VNX::Particles::StepClock g_particleStepClock;
bool DeviceOk() { return g_RenderEngine && g_RenderEngine->CheckDevice(); }

// The context's 13 camera floats into the main view's frame, and its
// projection again (under the Lua lock, where the cameras write them).
void CopyCameraToMainView(GameContext& c) {
  if (!c.view || !c.viewRecord) return;
  static_assert(sizeof(VNX::Frame) == 13 * sizeof(float), "the camera record is a frame");
  std::memcpy(&c.view->frame, c.viewRecord, sizeof(VNX::Frame));
  c.view->UpdateProjection();
}

// --- The logic thread -----------------------------------------------------------

std::atomic<GameContext*> g_logicContext{nullptr};
pthread_t g_logicThread;

void RunLogicLoopOfContext() {
  GameContext* context = g_logicContext.load();
  if (context) GameLogicLoop(*context);
}

void* LogicThreadEntry(void*) {
  if (IsDebuggerAttached()) {
    RunLogicLoopOfContext();
  } else {
    QTK::Debug::SetGameLogicLoop(&RunLogicLoopOfContext);
    QTK::Debug::GuardedGameLogicLoop();
  }
  return nullptr;
}

// --- Engine set-up and teardown --------------------------------------------------

// False when the renderer could not be initialised.
bool InitEngine(GameContext& c) {
  if (!g_Config) return true;
  ParseWorldArguments(c, GetArguments());
  c.gameKeyboard = new GameKeyboard();
  QTK::Terminal::AddTarget(c.gameKeyboard);
  // The handle table from [HandleManager] PoolSize and AsyncHandles; sizes that
  // make no table stop the start. A configuration without both keys (the
  // program started outside its data folder) runs without a table, so that no
  // game object can be made.
  if (ConfigHas("HandleManager", "PoolSize") || ConfigHas("HandleManager", "AsyncHandles")) {
    try {
      HandleManager::Create(*g_Config);
    } catch (const ExHandleTableSize& e) {
      StopStartup("Vostrel2", e.What());
    }
  } else {
    QTK_LOG_ERROR(QTK::g_dcDebug, "No [HandleManager] PoolSize and AsyncHandles: no object handles");
  }
  InstallEngineObjectServices();
  // The global start-up script has defined TerrainTextures and TransitionTerrains.
  LoadTerrainTypes();
  // The entity files of the class folders, loaded one per step of the loading screen.
  auto entities = std::make_unique<EntityManager>();
  for (const char* folder : {"Units", "ESO", "Animals", "Buildings", "Structures", "Decors", "Bushes", "Rocks",
                             "Grasses", "Trees", "Roads", "Vegetation", "Test", "Helpers", "Data/Entities"}) {
    RegisterEntityFiles(*entities, folder);
  }
  c.entityLoader = ResetEntityManager(std::move(entities));
  InstallEntityReloadHost();
  QTK::CreateRandomGenerator();
  if (!g_RenderEngine) {
    g_RenderEngine = CreateRenderEngine();
    if (!g_RenderEngine || !g_RenderEngine->Init(ReadRenderSettings())) return false;
  }
  // The renderer's view, cursor and current camera come with the renderer.
  c.renderHook = new Game::GameRenderHook(&c);
  // The Lua terminal target follows the game keyboard once it exists.
  c.currentCamera = nullptr;
  return true;
}

bool RunProgressiveLoading(GameContext& c) {
  LuaGameAutorun autorun;
  std::unique_ptr<QTK::IProgressiveLoad> particles(VNX::Particles::CreateProgressiveLoad());
  VNX::Particles::SetClockSource(&g_particleClockSource);
  VNX::Particles::SetCameraViewSource(&CurrentCameraView);
  std::vector<QTK::IProgressiveLoad*> steps;
  if (c.entityLoader) steps.push_back(c.entityLoader);
  steps.push_back(&autorun);
  steps.push_back(particles.get());
  // Outside developer mode every entity state and the precache list's items
  // load behind the loading screen; developers load them on first use.
  std::unique_ptr<QTK::IProgressiveLoad> precache;
  if (!g_Developer) {
    steps.push_back(&VNX::GetPrecacheCache());
    precache.reset(VNX::CreatePrecache());
    if (precache) steps.push_back(precache.get());
  }
  QTK::CProgressiveLoadVector loading(&steps);
  loading.Begin();
  const u32 start = GetTickCount();
  u32 lastRedraw = start;
  bool result = true;
  while (!loading.IsDone()) {
    if (!QTK::Terminal::ProcessMessages()) {
      result = false;
      break;
    }
    const u32 now = GetTickCount();
    if (now - lastRedraw > 20) {
      RenderInterfaceFrame();
      lastRedraw = now;
    }
    CallLoadingAdvance(GetTickCount() - start);
    loading.Step();
  }
  loading.End();
  return result;
}

namespace {
// A destroyed object's sound is forgotten by the game context's listener.
void ForgetObjectSound(GameObject* object) {
  if (g_GameContext && g_GameContext->listener) g_GameContext->listener->ForgetObject(object);
}
// Where the game context's listener stands and how far it hears.
bool ListenerPlace(float (&position)[3], float& radius) {
  const Listener* listener = g_GameContext ? g_GameContext->listener : nullptr;
  if (!listener) return false;
  for (int i = 0; i < 3; ++i) position[i] = listener->position[i];
  radius = listener->radius;
  return true;
}
}  // namespace

void FinishEngineInit(GameContext& c) {
  // The renderer's scene-level parts, once loading is done.
  if (g_RenderEngine) g_RenderEngine->InitScene();
  EDIT::Editor* editor = EDIT::CreateEditor();
  c.editor = editor;
  editor->Enter();
  CallUI("DestroyConsole");
  CallUI("ShowConsoleLog", g_Developer ? 1 : 0);
  c.terrainCursor = new VNX::Picking::CursorRecord();
  // One listener serves the whole process (the monitor keeps it until it goes).
  static CLuaChangeNotificationsMonitor s_changeListener;
  c.changeMonitor = &s_changeListener;
  if (QTK::FileChangeMonitor::GetGlobal()) QTK::FileChangeMonitor::AddListenerGlobal(c.changeMonitor);
  // The editor host joins the input targets here once it exists.
  QTK::Terminal::AddTarget(CreateKeybindings());
  // Sound: the OpenAL back-end with the configured [Engine] FmodMemory, then the
  // process-wide sound system over it. Without a sound configuration the game
  // goes on silent.
  try {
    QTK::CreateSoundSystem(QTK::OpenALSound::Create(ConfigInt("Engine", "FmodMemory")), nullptr);
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "The sound system could not be created: %s\n", e.What().c_str());
  }
  c.listener = new Listener();
  if (g_Config) {
    ConfigureListener(*c.listener, *g_Config);
    if (ConfigHas("Listener", "SoundVolume")) SetSoundVolumePercent(ConfigInt("Listener", "SoundVolume"));
    if (ConfigHas("Listener", "MusicVolume")) SetMusicVolumePercent(ConfigInt("Listener", "MusicVolume"));
    if (ConfigHas("Listener", "VoiceVolume")) SetVoiceVolumePercent(ConfigInt("Listener", "VoiceVolume"));
  }
  GetObjectHooks().listenerForget = ForgetObjectSound;
  GetObjectHooks().listenerPlace = ListenerPlace;
}

void DoneEngine(GameContext& c) {
  CallUI("DestroyConsole");
  delete c.renderHook;
  c.renderHook = nullptr;
  delete c.terrainCursor;
  c.terrainCursor = nullptr;
  delete c.currentCamera;
  c.currentCamera = nullptr;
  delete g_RenderEngine;
  g_RenderEngine = nullptr;
  VNX::Particles::DestroyManager();
  VNX::Particles::SetClockSource(nullptr);
  VNX::Particles::SetCameraViewSource(nullptr);
  if (c.gameKeyboard) {
    QTK::Terminal::RemoveTarget(c.gameKeyboard);
    delete c.gameKeyboard;
    c.gameKeyboard = nullptr;
  }
  GetObjectHooks().listenerForget = nullptr;
  GetObjectHooks().listenerPlace = nullptr;
  delete c.listener;
  c.listener = nullptr;
  // The listener itself stays registered until the shutdown destroys the monitor;
  // nothing polls it after the session loop.
  c.changeMonitor = nullptr;
  QTK::DestroyRandomGenerator();
  DestroyKeybindings();
  if (c.editor) {
    c.editor->Leave();
    c.editor->Release();
    c.editor = nullptr;
  }
  // The entities, the class records and the global class manager, then the
  // handle table.
  FreeEntities();
  c.entityLoader = nullptr;
  FreeClassInfos();
  HandleManager::Destroy();
  QTK::DestroySoundSystem();
}

void ReportRendererFailure() {
  const std::string why = g_RenderEngine ? g_RenderEngine->GetInitError() : std::string("no renderer");
  QTK_LOG_ERROR(QTK::g_dcDebug, "The renderer could not be initialised: %s", why.c_str());
  std::fprintf(stderr, "The renderer could not be initialised: %s\n", why.c_str());
}

bool RunBody(CGameApp& app) {
  g_GameContext = new GameContext();
  SetConsoleGameContext(true);
  GameContext& c = *g_GameContext;
  const bool engineUp = InitEngine(c);
  g_GameSession = app.CreateGameSession();
  if (engineUp) {
    ShowLoadingScreen();
    if (RunProgressiveLoading(c)) {
      FinishEngineInit(c);
      SessionLoop();
    }
  } else {
    ReportRendererFailure();
  }
  if (g_GameSession) DestroySession();
  DoneEngine(c);
  SetConsoleGameContext(false);
  delete g_GameContext;
  g_GameContext = nullptr;
  return engineUp;
}

// --- Requests ----------------------------------------------------------------------

// False when the frame loop must return.
bool CarryOutLoad(GameContext& c) {
  g_Requests.load = false;
  const std::string path = g_Requests.SavePath();
  if (QTK::FS::Exists(path.c_str())) {
    try {
      SetWait(true);
      StopGameLogicThread(c);
      g_GameState->StopGame();
      g_GameState->EndGame();
      g_GameState->DoneRealmsList();
      g_GameState->LoadGame(path.c_str());
      StartGameLogicThread(c);
      SetWait(false);
    } catch (const GameState::Exception&) {
      QTK_LOG_ERROR(QTK::g_dcDebug, "Loading of file failed");
      DestroySession();
      SetWait(false);
      g_Requests.gameLoading = false;
      return false;
    }
  }
  g_Requests.gameLoading = false;
  return true;
}

void CarryOutSave() {
  g_Requests.save = false;
  Lock hold(g_LuaLock);
  try {
    SetWait(true);
    g_GameState->SaveGame(g_Requests.SavePath().c_str());
    SetWait(false);
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Failed saving game");
    SetWait(false);
  }
}

bool CarryOutChangeWorld(GameContext& c) {
  g_Requests.changeWorld = false;
  SetWait(true);
  StopGameLogicThread(c);
  try {
    if (g_GameState->GetState() == GameState::kRunning) {
      g_GameState->StopGame();
      g_GameState->EndGame();
      g_GameState->DoneRealmsList();
    }
    const std::string world = g_Requests.World();
    if (!world.empty()) {
      g_GameState->LoadRealmsList(world.c_str());
      const std::string realm = g_Requests.RealmName();
      if (realm.empty()) {
        g_GameState->NewGame();
      } else {
        const QTK::StringId id(realm.c_str());
        g_GameState->NewGameById(&id);
      }
      g_GameState->StartGame();
    }
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can't change world");
    DestroySession();
    SetWait(false);
    g_Requests.quit = true;
    return false;
  }
  StartGameLogicThread(c);
  SetWait(false);
  g_Requests.changingWorld = false;
  return true;
}

bool CarryOutStartRealm(GameContext& c) {
  g_Requests.startRealm = false;
  SetWait(true);
  StopGameLogicThread(c);
  try {
    g_GameState->StopGame();
    g_GameState->EndGame();
    const QTK::StringId id = g_Requests.RealmId();
    g_GameState->NewGameById(&id);
    g_GameState->StartGame();
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Error switching realms");
    DestroySession();
    SetWait(false);
    g_Requests.quit = true;
    return false;
  }
  StartGameLogicThread(c);
  SetWait(false);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void ParseWorldArguments(GameContext& c, const std::vector<std::string>& args) {
  c.world.clear();
  for (size_t i = 0; i < args.size() && c.world.empty(); ++i) {
    const std::string arg = QTK::ToLower(args[i]);
    if (arg == "-world") {
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
        c.world = args[i + 1];
        ++i;
      }
    } else if (arg == "-test") {
      c.world = "__ExportedForTest";
      c.test = true;
    }
  }
}

void ShowLoadingScreen() { CallUI("ShowLoadingScreen"); }
void HideLoadingScreen() { CallUI("HideLoadingScreen"); }
void ShowSplashEnding() { CallUI("ShowSplashEnding"); }

bool AppRun(CGameApp& app) {
  bool ok = false;
  if (IsDebuggerAttached())
    ok = RunBody(app);
  else
    QTK::Debug::GuardedCall([&]() { ok = RunBody(app); }, &LogHandleStatsOnCrash);
  return ok;
}

void CallTerminalOnRender() {
  lua_State* L = g_LuaState;
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "terminal");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "OnRender");
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 0, 0) != 0) {
      const int type = lua_type(L, -1);
      if (type == LUA_TSTRING || type == LUA_TNUMBER) ConsolePrintError(lua_tostring(L, -1));
    }
  }
  lua_settop(L, top);
}

void RenderGameFrame() {
  // A pending video-mode change is applied here once the renderer has modes.
  if (!g_RenderEngine) return;
  if (DeviceOk()) g_RenderEngine->RenderFrame(g_GameSession ? g_GameSession->GetGameTime() : 0);
}

void RenderInterfaceFrame() {
  if (g_RenderEngine && DeviceOk()) g_RenderEngine->RenderInterfaceFrame();
}

void StartGameLogicThread(GameContext& c) {
  g_logicContext.store(&c);
  c.logicRunning = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<size_t>(kLogicThreadStack, PTHREAD_STACK_MIN));
  if (pthread_create(&g_logicThread, &attr, &LogicThreadEntry, nullptr) != 0) c.logicRunning = false;
  pthread_attr_destroy(&attr);
}

void StopGameLogicThread(GameContext& c) {
  if (!c.logicRunning) return;
  g_Requests.quit = true;
  pthread_join(g_logicThread, nullptr);
  c.logicRunning = false;
  g_Requests.quit = false;
}

void GameLogicLoop(GameContext& c) {
  while (!g_Requests.quit) {
    if (!c.runUnfocused && !Active()) {
      Sleep(100);
      if (g_GameSession) g_GameSession->SetAdvancedTime(GetTickCount());
      continue;
    }
    if (g_RenderEngine && g_RenderEngine->IsRenderQueuePaused()) {
      Sleep(100);
      if (g_GameSession) g_GameSession->SetAdvancedTime(GetTickCount());
      continue;
    }
    if (GetTickCount() - c.lastFrameTick > 1000) {
      Sleep(100);
      if (g_GameSession) g_GameSession->SetAdvancedTime(GetTickCount());
      continue;
    }
    if (g_Developer && !Active()) Sleep(50);
    // The renderer's split frame ("vnx.RenderMT") is built here when it asks.
    if (g_RenderEngine) g_RenderEngine->BuildOnLogicThread();
    const u32 n = GetTickCount();
    if (g_GameSession) {
      if (n - g_GameSession->GetAdvancedTime() > 1000) g_GameSession->SetAdvancedTime(n - 100);
      Lock hold(g_LuaLock);
      // Ticks wrap: "later" is a positive signed difference.
      if (g_GameSession && static_cast<i32>(n - g_GameSession->GetAdvancedTime()) > 0) g_GameSession->Advance(n);
      if (c.listener) c.listener->Update();
    }
    // The particles step after the Lua lock is released; the sound system is
    // updated here once it exists.
    if (g_GameSession) {
      // The particle renderer holds the step clock while it exists.
      VNX::Particles::StepClock* clock = VNX::Particles::GetStepClock();
      VNX::Particles::Update(clock ? *clock : g_particleStepClock);
    }
    Sleep(1);
  }
}

void FrameLoop(GameContext& c) {
  for (;;) {
    if (g_Requests.quit) return;
    if (!QTK::Terminal::ProcessMessages()) {
      g_Requests.quit = true;
      return;
    }
    // Frames are drawn while the window is inactive only when running unfocused
    // is allowed ("vnx.RenderUnfocused", or [System] RunUnfocused).
    const bool unfocused = c.runUnfocused || VNX::Var::RenderUnfocused.Get() != 0;
    if (!unfocused && (!Active() || !DeviceOk())) {
      Sleep(100);
      continue;
    }
    if (g_Developer && (!Active() || !DeviceOk())) Sleep(50);
    std::this_thread::yield();
    if (g_App && !g_App->KeepRunning()) {
      g_Requests.quit = true;
      return;
    }
    if (HasCurrentRealm()) {
      Lock hold(g_LuaLock);
      // The current camera moves by the time since the last frame; then the
      // context's frame becomes the main view's.
      if (auto* camera = dynamic_cast<VNX::FrameController*>(c.currentCamera))
        camera->Update(static_cast<float>(GetTickCount() - c.lastFrameTick) * 0.001f);
      CopyCameraToMainView(c);
      if (QTK::FileChangeMonitor::GetGlobal()) QTK::FileChangeMonitor::PollGlobal();
      CallTerminalOnRender();
    }
    // Settings scripts changed take effect before the frame is drawn.
    VNX::ApplyChangedRenderVars();
    // A change of the streaming settings makes the slot pool anew.
    if (VNX::CDynamicTextureManager::IsRebuildRequested())
      if (VNX::CDynamicTextureManager* dtm = VNX::CDynamicTextureManager::Get()) dtm->CreateSlots();
    if (HasCurrentRealm())
      RenderGameFrame();
    else
      RenderInterfaceFrame();
    c.lastFrameTick = GetTickCount();
    // Objects deleted during the frame are destroyed once it is drawn, unless
    // the render queue is paused (the renderer may still hold them).
    if (HasCurrentRealm() && (!g_RenderEngine || !g_RenderEngine->IsRenderQueuePaused())) {
      Lock hold(g_LuaLock);
      FlushDeletedObjects(g_GameSession->GetCurrentRealm());
    }
    if (g_Requests.load) {
      if (!CarryOutLoad(c)) return;
    } else if (g_Requests.save) {
      CarryOutSave();
    } else if (g_Requests.changeWorld) {
      if (!CarryOutChangeWorld(c)) return;
    } else if (g_Requests.startRealm) {
      if (!CarryOutStartRealm(c)) return;
    }
  }
}

void SessionLoop() {
  GameContext* context = g_GameContext;
  GameState* state = g_GameState;
  if (!context || !state) return;
  GameContext& c = *context;
  try {
    state->Init();
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can not initialize game");
    DestroySession();
    return;
  }
  if (c.world.empty() && g_Config) {
    const char* world = g_Config->GetString("Game", "World");
    c.world = world ? world : "";
  }
  const std::string realmsPath = "missions/" + c.world + "/";
  const char* realmKey = g_Config ? g_Config->GetString("Game", "Realm") : nullptr;
  const std::string realm = realmKey ? realmKey : "";
  try {
    state->LoadRealmsList(realmsPath.c_str());
    if (realmKey)
      state->NewGameByName(realm.c_str());
    else
      state->NewGame();
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can not start default mission/realm");
    DestroySession();
    return;
  }
  try {
    state->StartGame();
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can not start game");
    DestroySession();
    return;
  }
  FlushConsoleLines();
  c.runUnfocused = ConfigInt("System", "RunUnfocused") != 0;
  QTK::Terminal::SetCursorClipping(!ConfigHas("System", "CursorClipping") ||
                                   ConfigInt("System", "CursorClipping") != 0);
  if (Active()) QTK::Terminal::ClipCursor();
  HideLoadingScreen();
  c.lastFrameTick = GetTickCount() - 1000;
  StartGameLogicThread(c);
  FrameLoop(c);
  StopGameLogicThread(c);
  ShowSplashEnding();
  // The ending screen runs until the scripts call quit again or the window closes.
  // (The current camera controller follows the ending clock once cameras exist.)
  while (!g_Requests.quit) {
    RenderGameFrame();
    if (!QTK::Terminal::ProcessMessages()) break;
    if (g_GameSession) g_GameSession->Advance(GetTickCount());
    if (g_App) g_App->KeepRunning();
  }
  try {
    state->StopGame();
    state->EndGame();
    state->DoneRealmsList();
    state->Done();
  } catch (const GameState::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "error while ending game");
  }
}

}  // namespace ZMB
