/*
 * Connects keyboard input, the render passes, script loading, the interface and the camera to the
 * engine through the process-wide links and the game context. The hooks and forwarders check those
 * pointers on each call, so a missing one skips the work or answers false. SetCurrentCamera is the
 * one place here that changes ownership: it deletes the controller it replaces and hands the view
 * record and lock state to the next one.
 */
#include "zmb/app/game/appGameHooks.h"

#include <cstdlib>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"

namespace ZMB {

// --- Alt+F4 -------------------------------------------------------------------

GameKeyboard::GameKeyboard() : GameKeyboard(&QTK::Terminal::IsKeyDown, &QTK::Terminal::Quit) {}

GameKeyboard::GameKeyboard(KeyDownQuery keyDown, QuitAction quit) : m_keyDown(keyDown), m_quit(quit) {}

i32 GameKeyboard::OnKeyboard(const QTK::Terminal::KeyboardEvent& event) {
  // Alt alone or F4 alone passes through, and so does F4 when no key query was given. Without a
  // quit action the combination is still consumed.
  if (event.kind == QTK::Terminal::kKeyDown && event.virtualKey == kVkF4 && m_keyDown && m_keyDown(kVkMenu)) {
    if (m_quit) m_quit();
    return QTK::Terminal::kConsumed;
  }
  return QTK::Terminal::kContinue;
}

// --- Render hook ----------------------------------------------------------------

void Game::GameRenderHook::Render(i32 pass) {
  if (!m_context || !g_EngineLink) return;
  if (pass == 0) {
    ICameraController* camera = m_context->currentCamera;
    if (camera && camera->TracksTerrainCursor()) g_EngineLink->UpdateTerrainCursor();
  } else if (pass == 8) {
    if (g_EngineLink->IsTerrainCursorShown()) g_EngineLink->DrawTerrainCursor();
    if (m_context->editor) g_EngineLink->RenderEditor();
  }
}

// --- Base script ----------------------------------------------------------------

namespace {

void ExitAfterBox(const std::string& text) {
  QTK::ErrorBox("Problem in classes!", "%s", text.c_str());
  QTK_LOG(QTK::g_dcDebug, "%s", text.c_str());
  std::exit(0);
}

// The function-local static is built on first use, so SetFatalAction works even when called during
// static initialisation.
LuaGameAutorun::FatalAction& Fatal() {
  static LuaGameAutorun::FatalAction action = &ExitAfterBox;
  return action;
}

}  // namespace

LuaGameAutorun::LuaGameAutorun() = default;

void LuaGameAutorun::SetFatalAction(FatalAction action) { Fatal() = action ? action : &ExitAfterBox; }

void LuaGameAutorun::Step() {
  if (g_ScriptLink) {
    std::string error;
    if (!g_ScriptLink->RunFile(kScript, error)) {
      // A replaced action can return, unlike the default one, which exits; the step then stays not
      // done and no class manager is created.
      Fatal()("Critical error - a base engine Lua class didn't compile: " + error);
      return;
    }
    g_ScriptLink->CreateClassManager();
  }
  m_done = true;
}

// --- In-game interface ------------------------------------------------------------

void InGameInterface::Show(bool on) {
  if (g_ScriptLink) g_ScriptLink->CallUI("ShowInGameInterface", on);
}

bool InGameInterface::IsShown() { return g_ScriptLink && g_ScriptLink->CallUIBool("IsShownInGameInterface"); }

// --- Cameras -----------------------------------------------------------------------

void SetCurrentCamera(ICameraController* next) {
  GameContext* context = g_GameContext;
  if (!context) {
    delete next;
    return;
  }
  // The old controller must let go of its view record before it can be deleted. Passing the
  // controller that is already current deletes nothing: it is only deactivated and activated
  // again, and its lock state is untouched.
  ICameraController* previous = context->currentCamera;
  if (previous && previous->viewRecord) {
    previous->Deactivate();
    previous->viewRecord = nullptr;
  }
  if (next != previous) {
    // Read before the delete, because the lock state lives in the old controller. With no old
    // controller the next one starts unlocked.
    const bool wasLocked = previous && previous->IsLocked();
    delete previous;
    context->currentCamera = next;
    if (next) {
      if (wasLocked)
        next->Lock();
      else
        next->Unlock();
    }
  }
  ICameraController* current = context->currentCamera;
  if (!current) return;
  if (current->viewRecord && !context->viewRecord) current->Deactivate();
  current->viewRecord = context->viewRecord;
  if (current->viewRecord) current->Activate();
}

void LockCurrentCamera() {
  if (g_GameContext && g_GameContext->currentCamera) g_GameContext->currentCamera->Lock();
}

void UnlockCurrentCamera() {
  if (g_GameContext && g_GameContext->currentCamera) g_GameContext->currentCamera->Unlock();
}

bool IsCurrentCameraLocked() {
  return g_GameContext && g_GameContext->currentCamera && g_GameContext->currentCamera->IsLocked();
}

}  // namespace ZMB
