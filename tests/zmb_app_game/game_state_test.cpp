// The game-state machine: every transition, wrong-state calls, failures of the
// work behind each operation, and saving and loading through the save folder.
#include <functional>

#include "zmb_app_game/doubles.h"

namespace ZMB::Test {
namespace {

using Op = std::function<void(GameState&)>;

struct Transition {
  const char* name;
  i32 from;
  // A value of -1 marks an operation that needs a save file to succeed. Such rows serve the
  // wrong-state test and are skipped where the target state is checked.
  i32 to;
  Op op;
};

const std::vector<Transition>& Transitions() {
  // Static so that the table's lambda can use its address without a capture, and so that the
  // address stays valid as long as the table.
  static const QTK::StringId alpha("Alpha");
  static const std::vector<Transition> table = {
      {"Init", 0, 1, [](GameState& s) { s.Init(); }},
      {"Done", 1, 1, [](GameState& s) { s.Done(); }},
      {"LoadRealmsList", 1, 2, [](GameState& s) { s.LoadRealmsList("missions/main/"); }},
      {"DoneRealmsList", 2, 1, [](GameState& s) { s.DoneRealmsList(); }},
      {"NewGameById", 2, 3, [](GameState& s) { s.NewGameById(&alpha); }},
      {"NewGameByName", 2, 3, [](GameState& s) { s.NewGameByName("beta"); }},
      {"NewGame", 2, 3, [](GameState& s) { s.NewGame(); }},
      {"EndGame", 3, 2, [](GameState& s) { s.EndGame(); }},
      {"StartGame", 3, 4, [](GameState& s) { s.StartGame(); }},
      {"StopGame", 4, 3, [](GameState& s) { s.StopGame(); }},
      {"RestoreGame", 2, -1, [](GameState& s) { s.RestoreGame(kSaveSessionPath); }},
      {"LoadGame", 1, -1, [](GameState& s) { s.LoadGame("saves/none.sav"); }},
  };
  return table;
}

TEST_F(ShellTest, EveryTransitionMovesFromItsStateToTheNext) {
  for (const Transition& t : Transitions()) {
    if (t.to < 0) continue;
    SCOPED_TRACE(t.name);
    // Fresh machine for each row.
    delete g_GameState;
    // Both pointers change together, because Reach drives the fixture's copy while the rest of the
    // shell uses the global. The session and realms list carry over from row to row.
    g_GameState = state = new GameState();
    Reach(t.from);
    t.op(*state);
    EXPECT_EQ(state->GetState(), t.to);
  }
}

TEST_F(ShellTest, EveryOperationInAnotherStateThrowsUnexpectedAndChangesNothing) {
  for (i32 from = 0; from <= 4; ++from) {
    for (const Transition& t : Transitions()) {
      // Each of the 12 rows has one legal state, so five states give 60 pairs, of which 48 are
      // tested here.
      if (t.from == from) continue;
      SCOPED_TRACE(std::string(t.name) + " in state " + std::to_string(from));
      delete g_GameState;
      g_GameState = state = new GameState();
      Reach(from);
      const RealmsListEntry* realm = state->GetCurrentRealm();
      std::string world;
      state->GetWorld(world);
      // Reach has made notes of its own, and they must go before the check that the refused
      // operation made none.
      Calls().clear();
      EXPECT_THROW(t.op(*state), GameState::UnexpectedException);
      EXPECT_EQ(state->GetState(), from);
      EXPECT_EQ(state->GetCurrentRealm(), realm);
      std::string after;
      state->GetWorld(after);
      EXPECT_EQ(after, world);
      // An empty log shows that the state is checked before the noted work begins. The front
      // element is read only when the assertion fails, so an empty vector is not accessed.
      EXPECT_TRUE(Calls().empty()) << Calls().front();
    }
  }
}

TEST_F(ShellTest, InitNeedsASessionThatAccepts) {
  // A missing session counts as an unexpected call, while a session that refuses gives
  // InitException. The pointer is put back at once because the following steps need it.
  IGameSession* kept = g_GameSession;
  g_GameSession = nullptr;
  EXPECT_THROW(state->Init(), GameState::UnexpectedException);
  g_GameSession = kept;
  session->initOk = false;
  EXPECT_THROW(state->Init(), GameState::InitException);
  EXPECT_EQ(state->GetState(), 0);
  // The refusal left the machine in state 0, so the same call can be tried again and succeeds.
  session->initOk = true;
  state->Init();
  EXPECT_THROW(state->Init(), GameState::UnexpectedException);
  // State 1 is also where a successful Done ends, so the exception is what tells the two apart.
  session->doneOk = false;
  EXPECT_THROW(state->Done(), GameState::DoneException);
  EXPECT_EQ(state->GetState(), 1);
}

TEST_F(ShellTest, ExceptionsBelongToTheFamilyAndCarryTheirThrowSite) {
  try {
    // The machine is still in state 0, where StartGame is not allowed. Catching by the base class
    // proves the family, and What still names the derived exception.
    state->StartGame();
    FAIL();
  } catch (const GameState::Exception& e) {
    EXPECT_NE(e.GetFile(), nullptr);
    EXPECT_GT(e.GetLine(), 0);
    EXPECT_EQ(e.What(), "GameState::UnexpectedException");
  }
}

TEST_F(ShellTest, RealmsListIsReadFromTheWorldFolder) {
  Reach(1);
  realms.exists = false;
  EXPECT_THROW(state->LoadRealmsList("missions/other/"), GameState::InitException);
  // The machine appends realms.xml to the world folder it is given. The refused load has noted its
  // path but has not moved the state.
  EXPECT_EQ(Calls().back(), "realms.Load missions/other/realms.xml");
  EXPECT_EQ(state->GetState(), 1);
  realms.exists = true;
  state->LoadRealmsList("missions/main/");
  std::string world;
  state->GetWorld(world);
  EXPECT_EQ(world, "missions/main/");
  EXPECT_TRUE(realms.loaded);
  // Closing the list also empties the world name, which a later load sets again.
  state->DoneRealmsList();
  state->GetWorld(world);
  EXPECT_EQ(world, "");
  EXPECT_FALSE(realms.loaded);
  EXPECT_EQ(state->GetState(), 1);
}

TEST_F(ShellTest, RealmsAreFoundByIdentityOrByNameIgnoringCase) {
  Reach(2);
  state->NewGameByName("bEtA");
  ASSERT_NE(state->GetCurrentRealm(), nullptr);
  EXPECT_EQ(state->GetCurrentRealm()->name, QTK::StringId("Beta"));
  // The application creates the realm from the entry's folder first, and the session then receives
  // it, so these are the last two notes.
  EXPECT_EQ(Calls()[Calls().size() - 2], "app.CreateRealm missions/main/beta/");
  EXPECT_EQ(Calls().back(), "session.Start missions/main/beta/");
  state->EndGame();
  EXPECT_EQ(state->GetCurrentRealm(), nullptr);

  // Ids compare by identity: another spelling is another id.
  const QTK::StringId lower("alpha");
  EXPECT_THROW(state->NewGameById(&lower), GameState::InitException);
  EXPECT_THROW(state->NewGameByName("Gamma"), GameState::InitException);
  EXPECT_EQ(state->GetState(), 2);
  // The realm is found this time, but the session refuses it. The error type is the same as for an
  // unknown realm, and the state stays at 2.
  session->startOk = false;
  const QTK::StringId alpha("Alpha");
  EXPECT_THROW(state->NewGameById(&alpha), GameState::InitException);
  EXPECT_EQ(state->GetState(), 2);
}

TEST_F(ShellTest, NewGamePlaysTheDefaultRealm) {
  Reach(2);
  // The list has two entries, so index 5 lies outside it and must be refused. The index is then
  // set to 1 by hand because nothing else restores it.
  realms.defaultIndex = 5;
  EXPECT_THROW(state->NewGame(), GameState::InitException);
  realms.defaultIndex = 1;
  state->NewGame();
  EXPECT_EQ(state->GetCurrentRealm()->name, QTK::StringId("Beta"));
}

TEST_F(ShellTest, StartAndStopRunTheirStepsInOrder) {
  Reach(3);
  Calls().clear();
  state->StartGame();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"engine.AttachRealm", "UI.ShowInGameInterface true", "keys.On"}));
  // SetAdvancedTime makes no note, so the counter stands in for it. A total of 1 also shows that
  // the steps up to state 3 did not set the time.
  EXPECT_EQ(session->advancedTimeSets, 1);
  ASSERT_NE(g_GameContext->terrainCursor, nullptr);
  EXPECT_EQ(g_GameContext->terrainCursor->realm, session->GetCurrentRealm());
  EXPECT_EQ(g_GameContext->terrainCursor->extra[1], QTK::Point(0, 0, QTK::kNoHeight));
  Calls().clear();
  state->StopGame();
  // Stopping undoes the three starting steps in reverse order, so the keys go off first and the
  // realm is detached last.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"keys.Off", "UI.ShowInGameInterface false", "engine.DetachRealm"}));
  Calls().clear();
  session->stopOk = false;
  EXPECT_THROW(state->EndGame(), GameState::DoneException);
  // Sounds are stopped before the session is asked, so they are silent even though the session
  // refuses and the state stays at 3.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"listener.StopSounds", "session.Stop"}));
  EXPECT_EQ(state->GetState(), 3);
}

TEST_F(ShellTest, SaveThenLoadReturnsToARunningUnpausedGame) {
  Reach(4);
  // The pause flag goes into the session file and comes back with it, so the unpaused game after
  // loading shows that the load itself clears the pause.
  session->SetPaused(true);
  state->SaveGame("saves/save0000.sav");
  EXPECT_FALSE(QTK::FS::Exists("saves/save0000.sav.new"));
  // The save stays mounted after saving.
  SaveGameInfo info;
  ASSERT_TRUE(ReadSaveInfo(info));
  EXPECT_EQ(info.game, QTK::StringId("Vostrel2"));
  EXPECT_EQ(info.realm, QTK::StringId("Beta"));
  EXPECT_EQ(info.world, "missions/main/");
  EXPECT_EQ(info.sgVersion, 4);
  EXPECT_EQ(info.realmText, "The second valley");

  // LoadGame is accepted in state 1 alone, so the game is taken down step by step from 4.
  state->StopGame();
  state->EndGame();
  state->DoneRealmsList();
  // Saving has already set this to 4, so it is reset to make the later check depend on the load.
  g_LoadedSaveVersion = 0;
  Calls().clear();
  state->LoadGame("saves/save0000.sav");
  EXPECT_EQ(state->GetState(), 4);
  EXPECT_FALSE(session->IsPaused());
  EXPECT_EQ(state->GetCurrentRealm()->name, QTK::StringId("Beta"));
  EXPECT_EQ(g_LoadedSaveVersion, 4);
  // The list is read before the session is restored, the old camera is gone before the new one
  // becomes active, and the three starting steps come last. No realm is created by the
  // application, because the session rebuilds its own.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"realms.Load missions/main/realms.xml",
                                               "session.Restore AppData/Save/savegame.rlm", "camera.Deactivate rts",
                                               "camera.Destroy rts", "camera.Activate rts", "engine.AttachRealm",
                                               "UI.ShowInGameInterface true", "keys.On"}));
  // The restored controller is a new object of the saved one's class and name.
  ASSERT_NE(g_GameContext->currentCamera, nullptr);
  EXPECT_NE(g_GameContext->currentCamera, camera);
  EXPECT_EQ(static_cast<FakeCamera*>(g_GameContext->currentCamera)->name, "rts");
}

TEST_F(ShellTest, SavingTwiceReplacesTheSave) {
  Reach(4);
  state->SaveGame("saves/a.sav");
  state->StopGame();
  state->EndGame();
  state->NewGameByName("alpha");
  state->StartGame();
  state->SaveGame("saves/a.sav");
  // The second save is still mounted, so it is released and mounted again to read the information
  // from the file on disk.
  UnmountSaveFile();
  ASSERT_TRUE(MountSaveFile(false, "saves/a.sav"));
  SaveGameInfo info;
  ASSERT_TRUE(ReadSaveInfo(info));
  EXPECT_EQ(info.realm, QTK::StringId("Alpha"));
  EXPECT_FALSE(QTK::FS::Exists("saves/a.sav.old"));
}

// Each row breaks one step of saving; the previous save must stay as it was.
TEST_F(ShellTest, AFailedSaveLeavesThePreviousSaveByteIdentical) {
  Reach(4);
  state->SaveGame("saves/keep.sav");
  UnmountSaveFile();
  const std::string before = ReadFile("saves/keep.sav");
  // Guards the comparison below: the kept bytes must be a save of acceptable size, not an empty or
  // missing result.
  ASSERT_GT(before.size(), kMinSaveFileSize);

  struct Case {
    const char* name;
    std::function<void()> breakIt;
  };
  const std::vector<Case> cases = {
      {"session throws half-way", [&] { session->throwOnSave = true; }},
      {"session refuses", [&] { session->saveOk = false; }},
      {"camera throws", [&] { static_cast<FakeCamera*>(g_GameContext->currentCamera)->failPersist = true; }},
      {"no container", [&] { g_SaveContainer = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Adds 5000 bytes to the session file, so a save written over the old one would differ clearly
    // from the kept bytes.
    session->payload = std::string(5000, 'x');  // a bigger save than the old one
    c.breakIt();
    EXPECT_THROW(state->SaveGame("saves/keep.sav"), GameState::SaveException);
    EXPECT_EQ(ReadFile("saves/keep.sav"), before);
    EXPECT_FALSE(QTK::FS::Exists("saves/keep.sav.new"));
    EXPECT_EQ(state->GetState(), 4);
    // All four switches are reset after each row, so that every case breaks one step alone.
    session->throwOnSave = false;
    session->saveOk = true;
    static_cast<FakeCamera*>(g_GameContext->currentCamera)->failPersist = false;
    g_SaveContainer = &container;
  }
  // Loading the kept save still works.
  state->StopGame();
  state->EndGame();
  state->DoneRealmsList();
  state->LoadGame("saves/keep.sav");
  EXPECT_EQ(state->GetState(), 4);
}

TEST_F(ShellTest, LoadFailuresThrowLoadExceptionAndStopWhereTheyFailed) {
  Reach(4);
  state->SaveGame("saves/good.sav");
  state->StopGame();
  state->EndGame();
  state->DoneRealmsList();
  // Released first, so that no file of the good save is still mounted while the broken ones are
  // tried.
  UnmountSaveFile();

  EXPECT_THROW(state->LoadGame("saves/missing.sav"), GameState::LoadException);
  WriteFile("saves/small.sav", std::string(1024, 'T'));
  EXPECT_THROW(state->LoadGame("saves/small.sav"), GameState::LoadException);
  // At 4096 bytes this is longer than the smallest padded archive, but it does not begin with the
  // TARC tag, so the container throws.
  WriteFile("saves/junk.sav", std::string(4096, 'J'));
  EXPECT_THROW(state->LoadGame("saves/junk.sav"), GameState::LoadException);
  EXPECT_EQ(state->GetState(), 1);

  // Another application's save is refused before anything is restored.
  SetAppNameId(QTK::StringId("OtherGame"));
  Calls().clear();
  EXPECT_THROW(state->LoadGame("saves/good.sav"), GameState::LoadException);
  // Not even the realms list was asked for, so the application name is compared before any of the
  // noted work.
  EXPECT_TRUE(Calls().empty());
  SetAppNameId(QTK::StringId("Vostrel2"));

  // A camera file that cannot be read leaves the restored game loaded and the save mounted.
  ASSERT_TRUE(MountSaveFile(false, "saves/good.sav"));
  // The file is replaced inside the mounted save. Three bytes are too few for even one 32-bit
  // value.
  WriteFile(kSaveCameraPath, "\x01\x02\x03");
  UnmountSaveFile();
  EXPECT_THROW(state->LoadGame("saves/good.sav"), GameState::LoadException);
  // State 3 means that the list and session were restored and the load stopped before StartGame.
  // The caller has to take the game down from there.
  EXPECT_EQ(state->GetState(), 3);
  EXPECT_TRUE(QTK::FS::Exists(kSaveInfoPath));
}

TEST_F(ShellTest, RestoreNeedsTheSessionAndAListedRealm) {
  Reach(4);
  state->SaveGame("saves/r.sav");
  state->StopGame();
  state->EndGame();
  session->restoreOk = false;
  // The save is still mounted after SaveGame, so the session file can be restored directly from
  // state 2.
  EXPECT_THROW(state->RestoreGame(kSaveSessionPath), GameState::LoadException);
  session->restoreOk = true;
  session->throwOnRestore = true;
  EXPECT_THROW(state->RestoreGame(kSaveSessionPath), GameState::LoadException);
  session->throwOnRestore = false;
  // Removes Beta, the default realm that Reach started and the save names. The session restores
  // it, but the machine finds no entry for it and reports InitException instead of LoadException.
  realms.entries.pop_back();  // the saved realm is no longer listed
  EXPECT_THROW(state->RestoreGame(kSaveSessionPath), GameState::InitException);
  EXPECT_EQ(state->GetState(), 2);
}

// The game layer derives its own machine: the compound operations go through the
// overridable steps.
class CountingState : public GameState {
 public:
  void NewGameById(const QTK::StringId* id) override {
    ++byId;
    GameState::NewGameById(id);
  }
  void StartGame() override {
    ++starts;
    GameState::StartGame();
  }
  bool CheckSaveVersion(const SaveGameInfo& info) override { return accept && GameState::CheckSaveVersion(info); }
  void FillSaveInfo(SaveGameInfo& info) override {
    // The base version must run first, because it resets the user name and would wipe a value set
    // before it.
    GameState::FillSaveInfo(info);
    info.user = "Ada";
  }
  int byId = 0, starts = 0;
  bool accept = true;
};

TEST_F(ShellTest, CompoundOperationsCallTheOverridableSteps) {
  // The typed pointer gives access to the counters, while g_GameState refers to the same object.
  auto* counting = new CountingState();
  delete g_GameState;
  g_GameState = state = counting;
  Reach(4);
  EXPECT_EQ(counting->byId, 1);  // NewGame went through NewGameById
  state->SaveGame("saves/sub.sav");
  SaveGameInfo info;
  ASSERT_TRUE(ReadSaveInfo(info));
  EXPECT_EQ(info.user, "Ada");
  state->StopGame();
  state->EndGame();
  state->DoneRealmsList();
  counting->accept = false;
  EXPECT_THROW(state->LoadGame("saves/sub.sav"), GameState::LoadException);
  EXPECT_EQ(state->GetState(), 1);
  counting->accept = true;
  state->LoadGame("saves/sub.sav");
  // One start comes from Reach and one from the accepted load, which therefore goes through the
  // override. The refused load adds none.
  EXPECT_EQ(counting->starts, 2);
}

TEST_F(ShellTest, SaveVersionCheck) {
  SaveGameInfo good;
  good.game = QTK::StringId("Vostrel2");
  good.version = GetVersionLongString();
  good.realm = QTK::StringId("Alpha");
  good.world = "missions/main/";
  struct Case {
    const char* name;
    std::function<void(SaveGameInfo&)> change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"as written", [](SaveGameInfo&) {}, true},
      {"other game", [](SaveGameInfo& i) { i.game = QTK::StringId("Other"); }, false},
      {"no realm", [](SaveGameInfo& i) { i.realm = QTK::StringId(); }, false},
      {"no world", [](SaveGameInfo& i) { i.world.clear(); }, false},
      {"other version", [](SaveGameInfo& i) { i.version = "0.99.001"; }, true},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so one row's damage does not reach the next. The last row
    // shows that a different version text alone does not refuse a save.
    SaveGameInfo info = good;
    c.change(info);
    EXPECT_EQ(state->CheckSaveVersion(info), c.accepted) << c.name;
  }
}

TEST_F(ShellTest, FillSaveInfoDescribesTheCurrentGame) {
  Reach(3);
  // A value other than 4, so that the final check proves the call sets it.
  g_LoadedSaveVersion = 2;
  SaveGameInfo info;
  // The user name and autosave flag start out filled to show that old contents are overwritten and
  // do not leak into a new save.
  info.user = "left over";
  info.autosave = true;
  state->FillSaveInfo(info);
  EXPECT_EQ(info.game, QTK::StringId("Vostrel2"));
  EXPECT_EQ(info.version, GetVersionLongString());
  EXPECT_EQ(info.sgVersion, 4);
  EXPECT_TRUE(info.type.IsEmpty());
  EXPECT_EQ(info.realm, QTK::StringId("Beta"));
  EXPECT_EQ(info.world, "missions/main/");
  EXPECT_EQ(info.realmText, "The second valley");
  EXPECT_EQ(info.user, "");
  EXPECT_EQ(info.gameTime, 0);
  EXPECT_FALSE(info.autosave);
  EXPECT_EQ(g_LoadedSaveVersion, 4);
}

}  // namespace
}  // namespace ZMB::Test
