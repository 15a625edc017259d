/*
 * Manages the lifetime of the process-wide shell objects and picks the visible cursor. Init
 * publishes the application and creates the game state and the interface, Run adds the context and
 * the session, and the destructor deletes them all. The cursor setters store their part of the
 * choice and hand the winning name to the engine link, if there is one.
 */
#include "zmb/app/game/appGame.h"

#include <time.h>

#include <cmath>
#include <limits>

#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/game/appGameState.h"
#include "zmb/app/game/appLuaLink.h"

namespace ZMB {

CGameApp* g_App = nullptr;
GameState* g_GameState = nullptr;
InGameInterface* g_InGameInterface = nullptr;
IGameSession* g_GameSession = nullptr;
GameContext* g_GameContext = nullptr;
bool g_SafeMode = false;
QTK::RCPtr<QTK::IVersion> g_Version;

IRealmsList* g_RealmsList = nullptr;
IEngineLink* g_EngineLink = nullptr;
IScriptLink* g_ScriptLink = GetLuaScriptLink();

namespace {
QTK::StringId& AppNameId() {
  static QTK::StringId id;
  return id;
}
std::string& VersionLongString() {
  // Loaded on first use, so the text is available before Init, which then overwrites it.
  static std::string version = QTK::LoadVersion()->GetString();
  return version;
}
}  // namespace

QTK::StringId GetAppNameId() { return AppNameId(); }
void SetAppNameId(QTK::StringId name) { AppNameId() = name; }
const std::string& GetVersionLongString() { return VersionLongString(); }
void SetVersionLongString(const std::string& version) { VersionLongString() = version; }

// ---------------------------------------------------------------------------

CGameApp::~CGameApp() {
  // An object that never ran Init, or was replaced by a later one, must not delete the shared
  // objects.
  if (g_App != this) return;
  g_App = nullptr;
  // Goes first because its destructor joins the logic thread, which has thus ended before the
  // session, interface and state disappear.
  delete g_GameContext;
  g_GameContext = nullptr;
  delete g_GameSession;
  g_GameSession = nullptr;
  delete g_InGameInterface;
  g_InGameInterface = nullptr;
  delete g_GameState;
  g_GameState = nullptr;
  g_Version = nullptr;
}

bool CGameApp::Init(const char* appName) {
  g_App = this;
  SetAppNameId(QTK::StringId(appName));
  g_Version = QTK::LoadVersion();
  SetVersionLongString(g_Version->GetString());
  // An existing object is kept, so a second Init does not replace it. Only a missing game state
  // makes Init fail.
  if (!g_GameState) g_GameState = CreateGameState();
  if (!g_InGameInterface) g_InGameInterface = CreateInGameInterface();
  return g_GameState != nullptr;
}

bool CGameApp::Run() {
  if (!g_GameContext) g_GameContext = new GameContext();
  // The default factory returns null, and Run succeeds without a session.
  if (!g_GameSession) g_GameSession = CreateGameSession();
  return true;
}

void CGameApp::RegisterLuaLibraries() {
  if (!g_ScriptLink) return;
  std::string error;
  g_ScriptLink->RunFile("Data/ZMB/Global/autorun.lua", error);
}

void CGameApp::PersistGameData(QTK::IPersistStream*) {}
bool CGameApp::KeepRunning() { return true; }
GameState* CGameApp::CreateGameState() { return new GameState(); }
IGameSession* CGameApp::CreateGameSession() { return nullptr; }
Realm* CGameApp::CreateRealm(const char*) { return nullptr; }
InGameInterface* CGameApp::CreateInGameInterface() { return new InGameInterface(); }

const std::string& CGameApp::GetEffectiveCursor() const {
  // The flag hides the other names without erasing them, so clearing it brings back the UI cursor,
  // or the application cursor when no UI cursor is named.
  if (m_wait) return m_waitCursor;
  if (!m_uiCursor.empty()) return m_uiCursor;
  return m_appCursor;
}

void CGameApp::ApplyCursor() {
  if (g_EngineLink) g_EngineLink->SetCursorImage(GetEffectiveCursor().c_str());
}

void CGameApp::SetWaitCursor(bool on) {
  m_wait = on;
  ApplyCursor();
}

void CGameApp::SetUICursor(const char* name) {
  m_uiCursor = name ? name : "";
  ApplyCursor();
}

void CGameApp::SetAppCursor(const char* name) {
  m_appCursor = name ? name : "";
  ApplyCursor();
}

// ---------------------------------------------------------------------------

GameContext::GameContext() {
  // Indexes 0 to 8 are the identity rows and index 9 is the NaN marker. NaN is unequal even to
  // itself, so test it with std::isnan, not ==.
  viewRecord = new float[kViewRecordFloats]{1, 0, 0, 0, 1, 0, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(),
                                            0, 0, 1.0f};
}

GameContext::~GameContext() {
  if (g_GameContext == this) g_GameContext = nullptr;
  // Waits before the records are freed. Destroying a std::thread that is still joinable would end
  // the program, and the join blocks until the thread's function returns.
  if (logicThread.joinable()) logicThread.join();
  delete renderHook;
  renderHook = nullptr;
  delete currentCamera;
  currentCamera = nullptr;
  delete terrainCursor;
  terrainCursor = nullptr;
  delete[] viewRecord;
  viewRecord = nullptr;
}

}  // namespace ZMB
