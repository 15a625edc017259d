// Test doubles for what the shell drives: the game session, the realms list, the
// engine link, the script link and the save-file container, plus a fixture that
// installs a memory file system as the global one.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/game/appGameState.h"
#include "zmb/app/save/appSaveGame.h"

namespace ZMB::Test {

using QTK::RCPtr;

// Everything the doubles were asked, in order.
inline std::vector<std::string>& Calls() {
  // The log is a function-local static in an inline function, so each test source that includes
  // this header shares one vector, and it exists from the first call on, even if a note is made
  // during start-up.
  static std::vector<std::string> calls;
  return calls;
}
inline void Note(const std::string& call) { Calls().push_back(call); }

// Returns the whole file as raw bytes, zero bytes included, so two saves can be compared exactly.
// An empty file gives an empty string and skips the read.
inline std::string ReadFile(const char* path) {
  RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead | QTK::FS::fShareWrite);
  std::string bytes(block->GetSize(), '\0');
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
  return bytes;
}

inline void WriteFile(const char* path, const std::string& bytes) {
  RCPtr<QTK::IBlock> block =
      QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
  // The size is set before the write so that the block has room for the bytes. With empty input
  // the size of 0 is the whole result.
  block->SetSize(static_cast<u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
}

// A container that keeps its folder tree in memory and stores it in the block,
// padded past the smallest accepted save size, whenever it is flushed.
class ArchiveFS : public QTK::CMemFS {
 public:
  // Construction leaves the block untouched. A new archive starts empty and writes nothing until
  // Flush, while an existing one needs Load first.
  explicit ArchiveFS(RCPtr<QTK::IBlock> block) : m_block(block) {}

  // Parses the layout that Flush writes: the tag TARC, a u32 file count, then for each file a u32
  // name length, the name, a u32 data length and the data. A 3-byte name with 5 bytes of data
  // takes 4 + 3 + 4 + 5 = 16 bytes after the 8-byte header. The count ends the loop, so the zero
  // padding is never parsed.
  void Load() {
    const u32 size = m_block->GetSize();
    std::string bytes(size, '\0');
    if (size) m_block->Read(0, bytes.data(), size);
    // An empty or short block fails here too, because its string compares unequal to the
    // four-letter tag.
    if (bytes.compare(0, 4, "TARC") != 0) QTK_THROW(QTK::FS::Exception());
    size_t at = 4;
    auto take = [&](u32& value) {
      // Each length is checked against the remaining bytes before anything is copied, so a cut-off
      // archive throws instead of reading past the buffer.
      if (at + 4 > bytes.size()) QTK_THROW(QTK::FS::Exception());
      std::memcpy(&value, bytes.data() + at, 4);
      at += 4;
    };
    u32 count = 0;
    take(count);
    for (u32 i = 0; i < count; ++i) {
      u32 nameLength = 0, dataLength = 0;
      take(nameLength);
      if (at + nameLength > bytes.size()) QTK_THROW(QTK::FS::Exception());
      const std::string name = bytes.substr(at, nameLength);
      at += nameLength;
      take(dataLength);
      if (at + dataLength > bytes.size()) QTK_THROW(QTK::FS::Exception());
      WriteFile(name.c_str(), bytes.substr(at, dataLength));
      at += dataLength;
    }
  }

  // Rebuilds the complete image each time instead of patching the old one, and overwrites the
  // block from offset 0.
  void Flush() override {
    ++flushes;
    std::vector<std::pair<std::string, std::string>> files;
    Collect("", files);
    std::string bytes = "TARC";
    // Appends the four bytes in the machine's own order, which is how the memcpy in Load takes
    // them back.
    auto put = [&](u32 value) { bytes.append(reinterpret_cast<const char*>(&value), 4); };
    put(static_cast<u32>(files.size()));
    for (const auto& [name, data] : files) {
      put(static_cast<u32>(name.size()));
      bytes += name;
      put(static_cast<u32>(data.size()));
      bytes += data;
    }
    // The larger of the two sizes is used, so padding never cuts data: a 24-byte image grows to
    // 2048, and one of 5000 bytes keeps its size.
    bytes.resize(std::max<size_t>(bytes.size(), 2048), '\0');
    m_block->SetSize(static_cast<u32>(bytes.size()));
    m_block->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
  }

  int flushes = 0;

 private:
  // Walks the tree depth first and records files with paths relative to the root, such as
  // AppData/Save/savegame.rlm, with no leading slash. Folders get no entry of their own, so an
  // empty one is not stored.
  void Collect(const std::string& folder, std::vector<std::pair<std::string, std::string>>& files) {
    RCPtr<QTK::FS::IEnum> listing;
    Enum(listing, folder.c_str());
    for (; listing->IsValid(); listing->Next()) {
      const std::string path = folder.empty() ? listing->GetName() : folder + "/" + listing->GetName();
      if (listing->GetAttributes() & QTK::FS::aFolder)
        Collect(path, files);
      else
        files.emplace_back(path, ReadFile(path.c_str()));
    }
  }

  RCPtr<QTK::IBlock> m_block;
};

class FakeContainer : public ISaveContainer {
 public:
  // The block is returned as the store unchanged, and the archive keeps its own reference to it
  // for later flushes.
  void Create(RCPtr<QTK::IFileSystem>& fs, RCPtr<QTK::IBlock>& store, RCPtr<QTK::IBlock> block) override {
    RCPtr<ArchiveFS> archive(new ArchiveFS(block));
    fs = archive;
    store = block;
  }
  void Open(RCPtr<QTK::IFileSystem>& fs, RCPtr<QTK::IBlock>& store, RCPtr<QTK::IBlock> block) override {
    RCPtr<ArchiveFS> archive(new ArchiveFS(block));
    // Loading comes before the two outputs are assigned, so when the block is no archive the
    // exception leaves the caller's pointers as they were.
    archive->Load();
    fs = archive;
    store = block;
  }
};

class FakeRealms : public IRealmsList {
 public:
  FakeRealms() {
    // The order matters because the default realm is chosen by index: 0 is Alpha and 1 is Beta.
    // The tests also expect these exact names, folders and descriptions.
    entries = {{QTK::StringId("Alpha"), "missions/main/alpha/", "The first valley"},
               {QTK::StringId("Beta"), "missions/main/beta/", "The second valley"}};
  }
  // Makes no note, so it does not show up in the expected call lists. Load leaves the loaded flag
  // alone, which means a test that finds it true has seen this call.
  void MarkLoaded() override {
    loaded = true;
    defaultIndex = 0;
  }
  // The path is noted but not opened, and the entries stay as the test set them. A refused load
  // returns before the default index changes.
  bool Load(const char* path) override {
    Note(std::string("realms.Load ") + path);
    if (!exists) return false;
    defaultIndex = defaultAfterLoad;
    return true;
  }
  // The entries survive a clear, so a test that loads the list again finds the same realms,
  // including its own edits to them.
  void Clear() override {
    Note("realms.Clear");
    loaded = false;
    defaultIndex = 0;
  }
  const std::vector<RealmsListEntry>& GetEntries() override { return entries; }
  i32 GetDefaultIndex() override { return defaultIndex; }

  std::vector<RealmsListEntry> entries;
  bool loaded = false;
  bool exists = true;
  i32 defaultIndex = 0;
  // Differs from the 0 set by MarkLoaded and Clear, so starting the default realm gives Beta and
  // cannot be mistaken for simply taking the first entry.
  i32 defaultAfterLoad = 1;
};

// Stands for the realm object the application creates; the session owns it.
struct FakeRealmObject {
  std::string folder;
};

class FakeSession : public IGameSession {
 public:
  ~FakeSession() override { DropRealm(); }
  bool Init() override { return Step("session.Init", initOk); }
  bool Done() override { return Step("session.Done", doneOk); }
  // Takes ownership of the realm even when startOk is false, so a refused realm is still freed
  // later. The previous realm is deleted first, so the argument must not be the one already held.
  bool Start(Realm* realm) override {
    DropRealm();
    // The pointer really comes from TestApp::CreateRealm and is a FakeRealmObject. It travels as a
    // Realm pointer through the shell and must be cast back before any access.
    m_realm = reinterpret_cast<FakeRealmObject*>(realm);
    return Step("session.Start " + (m_realm ? m_realm->folder : std::string("null")), startOk);
  }
  bool Stop() override { return Step("session.Stop", stopOk); }
  void SetAdvancedTime(u32 tick) override {
    advancedTime = tick;
    ++advancedTimeSets;
  }
  u32 GetAdvancedTime() override { return advancedTime; }
  void SetPaused(bool on) override { paused = on; }
  bool IsPaused() override { return paused; }
  Realm* GetCurrentRealm() override { return reinterpret_cast<Realm*>(m_realm); }
  std::string GetCurrentRealmName() override { return m_realm ? m_realm->folder : std::string(); }

  // Writes the realm folder and the pause flag; fails part-way when asked.
  bool SaveGameSession() override {
    Note("session.Save");
    // Gives text such as "SESSION missions/main/beta/ paused", with the payload appended directly.
    // It is written before the failure switches are looked at, so a failing save has already put a
    // partial result in the folder.
    WriteFile(kSaveSessionPath, "SESSION " + GetCurrentRealmName() + (paused ? " paused" : " running") + payload);
    if (throwOnSave) QTK_THROW(QTK::Exception());
    return saveOk;
  }
  // The failure switches and the header check come before DropRealm, so a failed restore keeps the
  // current realm and pause flag.
  bool RestoreGameSession(const char* path) override {
    Note(std::string("session.Restore ") + path);
    if (throwOnRestore) QTK_THROW(QTK::Exception());
    if (!restoreOk) return false;
    std::string text;
    if (!QTK::FS::ReadWholeFile(path, text) || text.compare(0, 8, "SESSION ") != 0) return false;
    // The folder runs from offset 8 to the next space, so it must not contain one. For "SESSION
    // missions/main/beta/ paused" the space is at 27, the folder is 19 characters long and the
    // flag starts at 28. Comparing six characters ignores any payload behind it.
    const size_t space = text.find(' ', 8);
    DropRealm();
    m_realm = new FakeRealmObject{text.substr(8, space - 8)};
    paused = text.compare(space + 1, 6, "paused") == 0;
    return true;
  }

  bool initOk = true, doneOk = true, startOk = true, stopOk = true, saveOk = true, restoreOk = true;
  bool throwOnSave = false, throwOnRestore = false;
  bool paused = false;
  // Extra bytes for the session file, which let a test make one save larger than another.
  std::string payload;
  u32 advancedTime = 0;
  int advancedTimeSets = 0;

 private:
  // Notes the call before giving the answer, so a refused step still appears in the log.
  bool Step(const std::string& name, bool ok) {
    Note(name);
    return ok;
  }
  // Clearing the pointer after the delete makes repeated calls harmless, as when the destructor
  // runs with no realm held.
  void DropRealm() {
    delete m_realm;
    m_realm = nullptr;
  }
  FakeRealmObject* m_realm = nullptr;
};

class FakeCamera : public ICameraController {
 public:
  static constexpr u32 kClassId = QTK::FourCC("tcam");
  FakeCamera() = default;
  explicit FakeCamera(std::string name, bool strategy = true, int* destroyed = nullptr)
      : name(std::move(name)), strategy(strategy), destroyedCount(destroyed) {}
  ~FakeCamera() override {
    // The name in the note lets a test place the end of the old camera among the other calls of a
    // load.
    Note("camera.Destroy " + name);
    if (destroyedCount) ++*destroyedCount;
  }
  void Activate() override { Note("camera.Activate " + name); }
  void Deactivate() override { Note("camera.Deactivate " + name); }
  bool IsLocked() override { return locked; }
  void Lock() override { locked = true; }
  void Unlock() override { locked = false; }
  bool TracksTerrainCursor() override { return strategy; }
  u32 GetClassId() override { return kClassId; }
  // The name (length and bytes) and the strategy flag.
  void Persist(QTK::IPersistStream* stream) override {
    // Throws before touching the stream, so a failing camera adds no bytes of its own.
    if (failPersist) QTK_THROW(QTK::Persist::Exception());
    u32 length = static_cast<u32>(name.size());
    stream->UInt32(&length);
    if (!stream->IsWriting()) {
      // The length just read is checked before the string is sized by it, so a damaged file cannot
      // ask for a huge buffer. The string must then be resized, because Bytes fills it in place.
      if (length > 64) QTK_THROW(QTK::Persist::Exception());
      name.assign(length, ' ');
    }
    stream->Bytes(name.data(), length);
    stream->Bool(&strategy);
  }

  // A default-constructed camera keeps this mark until Persist reads the real name.
  std::string name = "?";
  bool strategy = true;
  bool locked = false;
  bool failPersist = false;
  int* destroyedCount = nullptr;
};

// Registers the class during start-up, before the tests run, so that a camera can be recreated
// from a save by its class id.
inline const bool g_fakeCameraRegistered = QTK::RegisterPersistentClass<FakeCamera>();

class FakeEngine : public IEngineLink {
 public:
  // The realm pointer doubles as the terrain, so a realm gives a non-null terrain and null stays
  // null. Neither may be dereferenced as its declared type.
  Terrain* GetRealmTerrain(Realm* realm) override { return reinterpret_cast<Terrain*>(realm); }
  void AttachRealm(Realm*) override { Note("engine.AttachRealm"); }
  void DetachRealm() override { Note("engine.DetachRealm"); }
  void SetKeybindingsActive(bool on) override { Note(on ? "keys.On" : "keys.Off"); }
  void StopSounds() override { Note("listener.StopSounds"); }
  void SetCursorImage(const char* name) override { cursor = name; }
  void UpdateTerrainCursor() override { Note("render.UpdateTerrainCursor"); }
  bool IsTerrainCursorShown() override { return terrainCursorShown; }
  void DrawTerrainCursor() override { Note("render.DrawTerrainCursor"); }
  void RenderEditor() override { Note("render.Editor"); }

  std::string cursor;
  bool terrainCursorShown = true;
};

class FakeScripts : public IScriptLink {
 public:
  void CallUI(const char* name, bool on) override { Note(std::string("UI.") + name + (on ? " true" : " false")); }
  bool CallUIBool(const char* name) override {
    Note(std::string("UI.") + name);
    return shown;
  }
  // The script is not opened. The error text is assigned on failure and left alone on success.
  bool RunFile(const char* path, std::string& error) override {
    Note(std::string("run ") + path);
    if (!runOk) error = "autorun.lua:3: unexpected symbol";
    return runOk;
  }
  void CreateClassManager() override { Note("classes.Create"); }

  bool shown = false;
  bool runOk = true;
};

// The application object of the tests: realms are FakeRealmObject records.
class TestApp : public CGameApp {
 public:
  Realm* CreateRealm(const char* folder) override {
    Note(std::string("app.CreateRealm ") + folder);
    return reinterpret_cast<Realm*>(new FakeRealmObject{folder});
  }
  IGameSession* CreateGameSession() override { return new FakeSession(); }
};

// Installs a memory file system as the global one, the doubles as the links, and
// an application object with its game state, game session and game context.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared at both ends: here to drop notes from the previous test's teardown, and at the end
    // to drop those made by the set-up itself.
    Calls().clear();
    disk = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::FS::CreatePath("saves");
    // The links are installed before the application is created, so its start-up already talks to
    // the doubles.
    g_RealmsList = &realms;
    g_EngineLink = &engine;
    g_ScriptLink = &scripts;
    g_SaveContainer = &container;
    app = new TestApp();
    app->Init("Vostrel2");
    app->Run();
    session = static_cast<FakeSession*>(g_GameSession);
    state = g_GameState;
    camera = new FakeCamera("rts");
    SetCurrentCamera(camera);
    Calls().clear();
  }
  void TearDown() override {
    // Saving and loading can leave a save mounted, so it is released while the container and file
    // systems still exist.
    UnmountSaveFile();
    delete app;
    // The doubles are members of the fixture and die with it, so the global links must not outlive
    // them. The application goes first because its objects may still call them.
    g_RealmsList = nullptr;
    g_EngineLink = nullptr;
    g_ScriptLink = nullptr;
    g_SaveContainer = GetPackSaveContainer();
    dispatch = nullptr;
    disk = nullptr;
    QTK::FS::Done();
  }

  // Drives the machine to the state through its usual sequence.
  void Reach(i32 target) {
    // The steps add up, so target 3 runs Init, LoadRealmsList and NewGame. The machine must be in
    // state 0, since Init throws in any other.
    if (target >= 1) state->Init();
    if (target >= 2) state->LoadRealmsList("missions/main/");
    if (target >= 3) state->NewGame();
    if (target >= 4) state->StartGame();
    // A failed assertion here returns from Reach but not from the calling test.
    ASSERT_EQ(state->GetState(), target);
  }

  RCPtr<QTK::CMemFS> disk;
  RCPtr<QTK::IDispatchFS> dispatch;
  FakeRealms realms;
  FakeEngine engine;
  FakeScripts scripts;
  FakeContainer container;
  TestApp* app = nullptr;
  FakeSession* session = nullptr;
  // A plain copy of the global pointer. A test that replaces g_GameState must update this too,
  // because Reach works through it.
  GameState* state = nullptr;
  // Loading a save destroys this camera, after which the pointer may be compared but not followed.
  FakeCamera* camera = nullptr;  // current after SetUp; owned by the game context
};

}  // namespace ZMB::Test
