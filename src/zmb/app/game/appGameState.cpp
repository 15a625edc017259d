/*
 * Moves a game through states 0 to 4, with each step calling the session, the realms list and the
 * engine link and storing the new state only after its work succeeded. LoadGame chains the single
 * steps from 1 to 4, while SaveGame changes no state. m_currentRealm points into the realms list's
 * own entries, so the list must stay unchanged while a realm is loaded. Failures leave as
 * exceptions, and callers can read GetState to see how far a chain got.
 */
#include "zmb/app/game/appGameState.h"

#include <strings.h>

#include "qtk/sys/log/crDebug.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"

namespace ZMB {

static_assert(GameState::kSaveVersion == kWrittenSaveVersion);

GameState::GameState() = default;
GameState::~GameState() = default;

void GameState::Require(i32 state) const {
  if (m_state != state) QTK_THROW(UnexpectedException());
}

void GameState::Init() {
  Require(kNone);
  if (!g_GameSession) QTK_THROW(UnexpectedException());
  if (!g_GameSession->Init()) QTK_THROW(InitException());
  m_state = kInitialised;
}

void GameState::Done() {
  // A successful Done keeps the state at kInitialised, so a second Init still throws.
  Require(kInitialised);
  if (!g_GameSession || !g_GameSession->Done()) QTK_THROW(DoneException());
}

void GameState::LoadRealmsList(const char* world) {
  Require(kInitialised);
  const std::string folder = world ? world : "";
  if (!g_RealmsList) QTK_THROW(InitException());
  // MarkLoaded sets the default index to 0, so it has to come before Load, which sets the index
  // from the file.
  g_RealmsList->MarkLoaded();
  // The two parts are joined without a separator, so the world must end in a slash: "a/" gives
  // "a/realms.xml", while "a" would give "arealms.xml". A null world reads "realms.xml" itself.
  if (!g_RealmsList->Load((folder + "realms.xml").c_str())) QTK_THROW(InitException());
  m_world = folder;
  m_state = kRealmsListed;
}

void GameState::DoneRealmsList() {
  Require(kRealmsListed);
  if (g_RealmsList) g_RealmsList->Clear();
  m_world.clear();
  // Clearing the list invalidates the entry pointer, so it is dropped here too.
  m_currentRealm = nullptr;
  m_state = kInitialised;
}

// Common end of the new-game calls, which pass null when their search found nothing; that null
// becomes an InitException here. The state is not checked, so callers must do it first.
void GameState::StartRealm(const RealmsListEntry* entry) {
  if (!entry) QTK_THROW(InitException());
  m_currentRealm = entry;
  Realm* realm = g_App ? g_App->CreateRealm(entry->folder.c_str()) : nullptr;
  // The session takes any realm it is given: a realm that could not be made
  // fails here.
  if (!realm || !g_GameSession || !g_GameSession->Start(realm)) QTK_THROW(InitException());
  m_state = kGameLoaded;
}

void GameState::NewGameById(const QTK::StringId* id) {
  Require(kRealmsListed);
  const RealmsListEntry* found = nullptr;
  if (id && g_RealmsList)
    for (const RealmsListEntry& entry : g_RealmsList->GetEntries())
      if (entry.name == *id) {
        found = &entry;
        break;
      }
  StartRealm(found);
}

// Works like NewGameById, but ignores the case of the name: "Alpha" also finds "alpha".
void GameState::NewGameByName(const char* name) {
  Require(kRealmsListed);
  const RealmsListEntry* found = nullptr;
  if (name && g_RealmsList)
    for (const RealmsListEntry& entry : g_RealmsList->GetEntries())
      if (strcasecmp(entry.name.c_str(), name) == 0) {
        found = &entry;
        break;
      }
  StartRealm(found);
}

void GameState::NewGame() {
  Require(kRealmsListed);
  const RealmsListEntry* entry = nullptr;
  if (g_RealmsList) {
    const auto& entries = g_RealmsList->GetEntries();
    const i32 index = g_RealmsList->GetDefaultIndex();
    // The index is checked on both sides before use: with 2 entries, 0 and 1 are accepted, while
    // -1 and 2 leave the entry null and throw.
    if (index >= 0 && static_cast<size_t>(index) < entries.size()) entry = &entries[index];
  }
  if (!entry) QTK_THROW(InitException());
  const QTK::StringId id = entry->name;
  NewGameById(&id);
  Require(kGameLoaded);
}

void GameState::RestoreGame(const char* sessionPath) {
  Require(kRealmsListed);
  bool restored = false;
  try {
    restored = g_GameSession && g_GameSession->RestoreGameSession(sessionPath);
  } catch (const QTK::Exception&) {
    // A broken session file is a failed restore, reported in the family.
  }
  if (!restored) QTK_THROW(LoadException());
  const std::string name = g_GameSession->GetCurrentRealmName();
  const RealmsListEntry* found = nullptr;
  if (g_RealmsList)
    for (const RealmsListEntry& entry : g_RealmsList->GetEntries())
      if (entry.folder == name) {
        found = &entry;
        break;
      }
  if (!found) QTK_THROW(InitException());
  m_currentRealm = found;
  m_state = kGameLoaded;
}

void GameState::EndGame() {
  Require(kGameLoaded);
  if (g_EngineLink) g_EngineLink->StopSounds();
  if (!g_GameSession || !g_GameSession->Stop()) QTK_THROW(DoneException());
  m_currentRealm = nullptr;
  m_state = kRealmsListed;
}

// The realm is attached before the interface and the key bindings are switched on, so neither is
// active ahead of it. StopGame takes these down in the reverse order.
void GameState::StartGame() {
  Require(kGameLoaded);
  Realm* realm = g_GameSession ? g_GameSession->GetCurrentRealm() : nullptr;
  if (g_EngineLink) g_EngineLink->AttachRealm(realm);
  if (g_GameContext) {
    // The cursor record is created on the first start and reused by later ones, which only point
    // it at the new realm and terrain.
    if (!g_GameContext->terrainCursor) g_GameContext->terrainCursor = new VNX::Picking::CursorRecord();
    g_GameContext->terrainCursor->SetRealm(realm, g_EngineLink && realm ? g_EngineLink->GetRealmTerrain(realm) : nullptr);
  }
  if (g_GameSession) g_GameSession->SetAdvancedTime(GetTickCount());
  if (g_InGameInterface) g_InGameInterface->Show(true);
  if (g_EngineLink) g_EngineLink->SetKeybindingsActive(true);
  m_state = kRunning;
}

void GameState::StopGame() {
  Require(kRunning);
  if (g_EngineLink) g_EngineLink->SetKeybindingsActive(false);
  if (g_InGameInterface) {
    g_InGameInterface->Show(false);
    g_InGameInterface->Hidden();
  }
  if (g_EngineLink) g_EngineLink->DetachRealm();
  m_state = kGameLoaded;
}

// A failure leaves the state of the last finished step: a refused version stays at 1, a failed
// session restore at 2, and an unreadable camera file at 3. The caller has to unwind from there.
void GameState::LoadGame(const char* savePath) {
  Require(kInitialised);
  if (!MountSaveFile(false, savePath)) QTK_THROW(LoadException());
  SaveGameInfo info;
  bool infoRead = false;
  try {
    infoRead = ReadSaveInfo(info);
  } catch (const QTK::Exception&) {
    // A damaged save folder reads as no description.
  }
  if (!infoRead) QTK_THROW(LoadException());
  // Set before RestoreGame, so that code reading the session sees the format version of this save.
  g_LoadedSaveVersion = info.sgVersion;
  if (!CheckSaveVersion(info)) QTK_THROW(LoadException());
  LoadRealmsList(info.world.c_str());
  Require(kRealmsListed);
  RestoreGame(kSaveSessionPath);
  Require(kGameLoaded);
  bool cameraRead = false;
  try {
    cameraRead = LoadCameraFile(kSaveCameraPath);
  } catch (const QTK::Exception&) {
    // A broken camera file is a broken save.
  }
  if (!cameraRead) QTK_THROW(LoadException());
  StartGame();
  if (g_GameSession) g_GameSession->SetPaused(false);
  Require(kRunning);
}

void GameState::SaveGame(const char* savePath) {
  SaveGameInfo info;
  FillSaveInfo(info);
  const std::string target = savePath ? savePath : "";
  // The new save goes beside the old one, which it replaces only once it has been
  // written whole: a save that fails part-way must not cost the player the last one.
  const std::string written = target + ".new";
  // An empty target is refused before mounting, since the name would otherwise be just ".new". For
  // "a.sav" the data goes to "a.sav.new".
  if (target.empty() || !MountSaveFile(true, written.c_str())) {
    UnmountSaveFile();
    try {
      if (!target.empty() && QTK::FS::Exists(written.c_str())) QTK::FS::Delete(written.c_str());
    } catch (const QTK::FS::Exception&) {
    }
    QTK_THROW(SaveException());
  }
  // Unmounts first, so the file is no longer in use when it is deleted. A failed delete is
  // swallowed, so the caller still gets the SaveException.
  auto discard = [&written]() {
    UnmountSaveFile();
    try {
      if (QTK::FS::Exists(written.c_str())) QTK::FS::Delete(written.c_str());
    } catch (const QTK::FS::Exception&) {
    }
  };
  bool ok = false;
  try {
    // The chain stops at the first failure, and the flush comes last, after everything has been
    // written.
    ok = g_GameSession && g_GameSession->SaveGameSession() && SaveCameraFile(kSaveCameraPath) &&
         WriteSaveInfo(info) && FlushSaveFile();
  } catch (const QTK::Exception&) {
    ok = false;
  } catch (...) {
    // Exceptions from outside the QTK family keep their type, but the partial file is still
    // removed.
    discard();
    throw;
  }
  if (!ok) {
    discard();
    QTK_THROW(SaveException());
  }
  UnmountSaveFile();
  // Only a save that mounts again may replace the old one (a file of 1024 bytes or
  // less, for one, would never load).
  const bool readable = MountSaveFile(false, written.c_str());
  // The trial mount is released before the file is moved over the old save.
  UnmountSaveFile();
  if (!readable || !ReplaceSaveFile(written.c_str(), target.c_str())) {
    discard();
    QTK_THROW(SaveException());
  }
  // The save stays mounted after saving, as after loading.
  MountSaveFile(false, target.c_str());
  if (g_GameSession) g_GameSession->SetAdvancedTime(GetTickCount());
}

void GameState::FillSaveInfo(SaveGameInfo& info) {
  info.Clear();
  info.game = GetAppNameId();
  info.version = GetVersionLongString();
  info.sgVersion = kSaveVersion;
  info.type = QTK::StringId();
  if (m_currentRealm) {
    info.realm = m_currentRealm->name;
    info.realmText = m_currentRealm->description;
  }
  info.world = m_world;
  info.autosave = false;
  g_LoadedSaveVersion = kSaveVersion;
}

// Refuses a save from another game or one without a realm or world. A different program version is
// only logged, and the save is still accepted.
bool GameState::CheckSaveVersion(const SaveGameInfo& info) {
  if (info.game != GetAppNameId() || info.realm.IsEmpty() || info.world.empty()) return false;
  if (info.version != GetVersionLongString())
    QTK_LOG(QTK::g_dcDebug, "Checking game from different game version: %s", info.version.c_str());
  return true;
}

}  // namespace ZMB
