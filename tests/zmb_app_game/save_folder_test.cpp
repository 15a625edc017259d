// The save folder: mounting save files, the description and info texts, and the
// choice of the next save name.
#include <cstring>

#include "qtk_persist/persist_test_util.h"
#include "vnx/math/vnxFrame.h"
#include "zmb_app_game/doubles.h"

namespace ZMB::Test {
namespace {

// The texts and ids all differ from one another, so two fields swapped on the way to or from the
// file would fail the comparison.
SaveGameInfo SampleInfo() {
  SaveGameInfo info;
  info.game = QTK::StringId("Vostrel2");
  info.version = "1.01.118";
  info.sgVersion = 4;
  info.type = QTK::StringId("campaign");
  info.realm = QTK::StringId("Alpha");
  info.world = "missions/main/";
  info.gameTime = 123456;
  info.user = "Ada";
  info.realmText = "The first valley";
  info.missionText = "Build a mill";
  info.descriptionText = "Autumn, year 3";
  info.commentText = "before the flood";
  info.autosave = true;
  return info;
}

TEST_F(ShellTest, DescriptionReadsBackAsWrittenExceptAutosave) {
  ASSERT_TRUE(MountSaveFile(true, "saves/info.sav"));
  ASSERT_TRUE(WriteSaveInfo(SampleInfo()));
  // Unmounting and mounting again takes the values through the save file itself, so nothing can be
  // answered from a folder that is still open.
  UnmountSaveFile();
  ASSERT_TRUE(MountSaveFile(false, "saves/info.sav"));
  SaveGameInfo read;
  // Set beforehand so that the false expected below means something: ReadSaveInfo resets the flag
  // although the ini holds 1 for it.
  read.autosave = true;
  ASSERT_TRUE(ReadSaveInfo(read));
  SaveGameInfo expected = SampleInfo();
  EXPECT_EQ(read.game, expected.game);
  EXPECT_EQ(read.version, expected.version);
  EXPECT_EQ(read.sgVersion, expected.sgVersion);
  EXPECT_EQ(read.type, expected.type);
  EXPECT_EQ(read.realm, expected.realm);
  EXPECT_EQ(read.world, expected.world);
  EXPECT_EQ(read.gameTime, expected.gameTime);
  EXPECT_EQ(read.user, expected.user);
  EXPECT_EQ(read.realmText, expected.realmText);
  EXPECT_EQ(read.missionText, expected.missionText);
  EXPECT_EQ(read.descriptionText, expected.descriptionText);
  EXPECT_EQ(read.commentText, expected.commentText);
  EXPECT_FALSE(read.autosave);
  // The ini holds the keys as text; autosave as 1.
  RCPtr<QTK::IIni> ini = QTK::LoadIni(kSaveInfoPath);
  EXPECT_STREQ(ini->GetString("Game", "autosave"), "1");
  EXPECT_STREQ(ini->GetString("Control", "game"), "Vostrel2");
  EXPECT_EQ(ReadFile(kSaveRealmTextPath), "The first valley");
}

TEST_F(ShellTest, MissingInfoTextFailsAfterTheOthersWereRead) {
  ASSERT_TRUE(MountSaveFile(true, "saves/info.sav"));
  ASSERT_TRUE(WriteSaveInfo(SampleInfo()));
  QTK::FS::Delete(kSaveCommentTextPath);
  SaveGameInfo read;
  // A missing text makes the call fail as a whole, but the fields read before it keep their
  // values. A caller must therefore go by the result and not by whether fields are filled.
  EXPECT_FALSE(ReadSaveInfo(read));
  EXPECT_EQ(read.descriptionText, "Autumn, year 3");
  EXPECT_EQ(read.commentText, "");
  // The object still holds the texts of the first call, so the empty realmText below shows that
  // the argument is cleared before the ini is found to be missing.
  QTK::FS::Delete(kSaveInfoPath);
  EXPECT_FALSE(ReadSaveInfo(read));
  EXPECT_EQ(read.realmText, "");  // cleared first
}

TEST_F(ShellTest, MissingKeysReadAsEmptyAndZero) {
  ASSERT_TRUE(MountSaveFile(true, "saves/keys.sav"));
  ASSERT_TRUE(CreateSaveInfoFolder());
  // The section lacks most keys, and sg_version is a word instead of a number. Neither makes the
  // read fail: missing keys give empty values and the word reads as 0.
  WriteFile(kSaveInfoPath, "[Control]\ngame=Vostrel2\nsg_version=four\n");
  // The text files have to exist even when they are empty, since a missing one makes ReadSaveInfo
  // return false.
  for (const char* path : {kSaveRealmTextPath, kSaveMissionTextPath, kSaveDescriptionTextPath, kSaveCommentTextPath})
    WriteFile(path, "");
  SaveGameInfo read;
  ASSERT_TRUE(ReadSaveInfo(read));
  EXPECT_EQ(read.game, QTK::StringId("Vostrel2"));
  EXPECT_EQ(read.sgVersion, 0);
  EXPECT_TRUE(read.realm.IsEmpty());
  EXPECT_EQ(read.world, "");
  // The helper also takes a null ini and answers with an empty string.
  EXPECT_EQ(GetIniString(nullptr, "Control", "game"), "");
}

TEST_F(ShellTest, WritingTheDescriptionFailsWithoutAMountedSave) {
  // "AppData/Save" is then a folder of the disk that does not exist.
  EXPECT_FALSE(WriteSaveInfo(SampleInfo()));
  SaveGameInfo read;
  EXPECT_FALSE(ReadSaveInfo(read));
}

TEST_F(ShellTest, SmallOrForeignFilesAreNotMounted) {
  struct Case {
    const char* name;
    u32 size;
    bool mounted;
  };
  // The container double reads a file of 1025 bytes as a broken container.
  const Case cases[] = {{"empty", 0, false}, {"1024 bytes", 1024, false}, {"1025 bytes", 1025, false}};
  for (const Case& c : cases) {
    WriteFile("saves/x.sav", std::string(c.size, 'z'));
    EXPECT_EQ(MountSaveFile(false, "saves/x.sav"), c.mounted) << c.name;
    // A failed mount must leave no block behind, or the file would stay open and count as the
    // mounted save.
    EXPECT_EQ(g_SaveFileBlock.Get(), nullptr) << c.name;
    EXPECT_FALSE(QTK::FS::Exists(kSaveInfoPath)) << c.name;
  }
  EXPECT_FALSE(MountSaveFile(false, "saves/none.sav"));
  EXPECT_FALSE(MountSaveFile(false, ""));
}

TEST_F(ShellTest, TheSizeLimitIsTriedPastOneKilobyte) {
  // A valid container padded to exactly 1025 bytes is tried and opened.
  ASSERT_TRUE(MountSaveFile(true, "saves/y.sav"));
  WriteFile("AppData/Save/note.txt", "n");
  UnmountSaveFile();
  std::string bytes = ReadFile("saves/y.sav");
  // substr can shorten but not lengthen, so this makes sure that the file written next has exactly
  // 1025 bytes, the smallest size that passes.
  ASSERT_GE(bytes.size(), 1025u);
  WriteFile("saves/y.sav", bytes.substr(0, 1025));
  EXPECT_TRUE(MountSaveFile(false, "saves/y.sav"));
  EXPECT_EQ(ReadFile("AppData/Save/note.txt"), "n");
}

TEST_F(ShellTest, MountingASecondSaveUnmountsTheFirst) {
  ASSERT_TRUE(MountSaveFile(true, "saves/one.sav"));
  WriteFile("AppData/Save/one.txt", "1");
  ASSERT_TRUE(MountSaveFile(true, "saves/two.sav"));
  WriteFile("AppData/Save/two.txt", "2");
  // Both saves appear under the same folder, so only one can be mounted at a time. Finding one.txt
  // again after the second save took its place shows that the first was written out completely
  // when it was displaced.
  ASSERT_TRUE(MountSaveFile(false, "saves/one.sav"));
  EXPECT_TRUE(QTK::FS::Exists("AppData/Save/one.txt"));
  EXPECT_FALSE(QTK::FS::Exists("AppData/Save/two.txt"));
  ASSERT_TRUE(UnmountSaveFile());
  EXPECT_EQ(g_SaveFileBlock.Get(), nullptr);
  EXPECT_FALSE(QTK::FS::Exists("AppData/Save/one.txt"));
  EXPECT_TRUE(UnmountSaveFile());  // nothing mounted: still true
}

TEST_F(ShellTest, NextSaveNameFollowsTheGreatestCounter) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* next;
  };
  // The next number is the greatest counter plus one, so gaps stay open: 0, 1 and 7 give 8. Four
  // digits are a minimum width and not a limit, and counters compare as numbers: as text save10000
  // sorts before save9999, yet the result is save10001. Letter case does not matter, while names
  // without a number or with another extension are ignored.
  const std::vector<Case> cases = {
      {"empty folder", {}, "save0000.sav"},
      {"three saves", {"save0000.sav", "save0001.sav", "save0007.sav"}, "save0008.sav"},
      {"one save", {"save0003.sav"}, "save0004.sav"},
      {"past four digits", {"save9999.sav"}, "save10000.sav"},
      {"five digits beside four", {"save9999.sav", "save10000.sav"}, "save10001.sav"},
      {"letter case", {"SAVE0041.SAV"}, "save0042.sav"},
      {"other names", {"quick.sav", "save0002.txt", "savegame.sav", "save0002.sav"}, "save0003.sav"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, slots0/, slots1/ and so on, so the files of one case cannot
    // raise the counter of the next.
    const std::string folder = "slots" + std::to_string(n++) + "/";
    // CreatePath is given the name without the final slash, while GetNextSaveFileName puts the
    // file name directly behind its argument and so needs the slash.
    QTK::FS::CreatePath(folder.substr(0, folder.size() - 1).c_str());
    for (const char* file : c.files) WriteFile((folder + file).c_str(), "s");
    EXPECT_EQ(GetNextSaveFileName(folder.c_str()), folder + c.next) << c.name;
  }
  // A folder that does not exist counts as an empty one and is not an error.
  EXPECT_EQ(GetNextSaveFileName("nowhere/"), "nowhere/save0000.sav");
}

TEST_F(ShellTest, ReplacingASaveKeepsTheOldOneWhenTheNewOneCannotMove) {
  WriteFile("saves/r.sav", "old");
  WriteFile("saves/r.sav.new", "new");
  // Success means the new content stands under the final name and neither the .new file nor a .old
  // copy remains beside it.
  EXPECT_TRUE(ReplaceSaveFile("saves/r.sav.new", "saves/r.sav"));
  EXPECT_EQ(ReadFile("saves/r.sav"), "new");
  EXPECT_FALSE(QTK::FS::Exists("saves/r.sav.new"));
  EXPECT_FALSE(QTK::FS::Exists("saves/r.sav.old"));
  // The source is missing, so the exchange cannot be completed, and the save that was there must
  // still be found under its own name.
  EXPECT_FALSE(ReplaceSaveFile("saves/missing.new", "saves/r.sav"));
  EXPECT_EQ(ReadFile("saves/r.sav"), "new");
  WriteFile("saves/fresh.new", "first");
  // The target need not exist; a first save is moved into place the same way.
  EXPECT_TRUE(ReplaceSaveFile("saves/fresh.new", "saves/fresh.sav"));
  EXPECT_EQ(ReadFile("saves/fresh.sav"), "first");
}

// A persistent object that is not a camera controller.
class NotACamera : public QTK::IPersistent {
 public:
  void Persist(QTK::IPersistStream* stream) override { stream->Int32(&value); }
  u32 GetClassId() override { return QTK::FourCC("tobj"); }
  i32 value = 7;
};
// Registration makes the class id known, so the stream can create the object when it reads the id
// back. Without it, the case below would fail as an unknown class instead of yielding an object of
// the wrong kind.
const bool g_notACameraRegistered = QTK::RegisterPersistentClass<NotACamera>();

TEST_F(ShellTest, CameraFileRestoresTheViewAndTheController) {
  // The values 0, 0.5, 1 and so on up to 6 are all different and exact in binary, so floats in the
  // wrong order would show and plain equality is enough.
  for (int i = 0; i < kViewRecordFloats; ++i) g_GameContext->viewRecord[i] = 0.5f * static_cast<float>(i);
  camera->name = "strategy";
  camera->strategy = false;
  ASSERT_TRUE(SaveCameraFile("cam.bin"));
  const std::string bytes = ReadFile("cam.bin");
  // 13 four-byte floats, then the class id and the controller's own fields.
  ASSERT_EQ(bytes.size(), 13u * 4 + 4 + 4 + 8 + 1);
  float second;
  // memcpy reads the float at byte 4 without relying on the alignment of the string's buffer. It
  // is element 1 of the record, hence 0.5.
  std::memcpy(&second, bytes.data() + 4, 4);
  EXPECT_EQ(second, 0.5f);
  EXPECT_EQ(bytes.substr(52, 4), "mact");  // "tcam" as a little-endian u32

  for (int i = 0; i < kViewRecordFloats; ++i) g_GameContext->viewRecord[i] = -1;
  // This switch destroys the fixture's camera, so its pointer must not be used from here on. With
  // the view overwritten as well, what is checked below can only come from the file.
  SetCurrentCamera(new FakeCamera("other"));
  ASSERT_TRUE(LoadCameraFile("cam.bin"));
  for (int i = 0; i < kViewRecordFloats; ++i) EXPECT_EQ(g_GameContext->viewRecord[i], 0.5f * i) << i;
  auto* restored = dynamic_cast<FakeCamera*>(g_GameContext->currentCamera);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->name, "strategy");
  EXPECT_FALSE(restored->strategy);
  // The restored controller must be attached to the live record of the context, or its view would
  // no longer be the one in use.
  EXPECT_EQ(restored->viewRecord, g_GameContext->viewRecord);
}

TEST_F(ShellTest, CameraFileBeginsWithTheUnplacedFrameOfAFreshContext) {
  ASSERT_TRUE(SaveCameraFile("cam.bin"));
  const std::string bytes = ReadFile("cam.bin");
  VNX::Frame unplaced;
  const std::vector<QTK::u8> frame = PersistTest::WriteAll([&](QTK::IPersistStream* s) { VNX::PersistMatrix(s, &unplaced); });
  ASSERT_EQ(frame.size(), 52u);
  // The frames are compared as bytes, because the fresh record contains a NaN and a comparison by
  // value would fail even for equal frames.
  EXPECT_EQ(bytes.substr(0, 52), std::string(frame.begin(), frame.end()));
  // The context's record reads back as that frame.
  VNX::Frame read;
  // The frame is moved away from its initial position first, so the match below proves that
  // reading overwrites it.
  read.SetPosition({1, 2, 3});
  VNX::PersistMatrix(PersistTest::MakeReader(std::vector<QTK::u8>(bytes.begin(), bytes.begin() + 52)).Get(), &read);
  EXPECT_EQ(std::memcmp(&read, &unplaced, sizeof(VNX::Frame)), 0);
}

TEST_F(ShellTest, CameraFileWithoutAControllerLeavesNoneCurrent) {
  struct Case {
    const char* name;
    std::function<void(QTK::IPersistStream*)> writeObject;
  };
  const std::vector<Case> cases = {
      {"no controller", [](QTK::IPersistStream* s) { s->ObjectRef(nullptr); }},
      {"another kind of object",
       [](QTK::IPersistStream* s) {
         NotACamera other;
         s->ObjectRef(&other);
       }},
  };
  for (const Case& c : cases) {
    SetCurrentCamera(new FakeCamera("current"));
    {
      // Writes by hand the layout of a camera file, the view floats and then an object reference.
      // The stream and the block are released at the end of the scope, before the file is loaded.
      RCPtr<QTK::IBlock> block = QTK::FS::Open("cam.bin", 0x3F);
      RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
      float value = 2.0f;
      for (int i = 0; i < kViewRecordFloats; ++i) stream->Float(&value);
      c.writeObject(stream.Get());
    }
    // The load succeeds although no camera comes out of it. The previous camera is gone, and an
    // object of another class is not made current.
    ASSERT_TRUE(LoadCameraFile("cam.bin")) << c.name;
    EXPECT_EQ(g_GameContext->currentCamera, nullptr) << c.name;
    // Element 12 is the last one, so its value shows that the view was read in full.
    EXPECT_EQ(g_GameContext->viewRecord[12], 2.0f) << c.name;
  }
}

TEST_F(ShellTest, BrokenCameraFileChangesNothing) {
  ASSERT_TRUE(SaveCameraFile("cam.bin"));
  const std::string bytes = ReadFile("cam.bin");
  // Changed after saving, so the file holds a different value here. If a failed load wrote even
  // its first float to the context, the 9 would be lost.
  g_GameContext->viewRecord[0] = 9.0f;
  struct Case {
    const char* name;
    std::string content;
  };
  // The files break off at different depths: 26 bytes end in the middle of the seventh float,
  // three bytes less than the whole end inside the controller, and the last has a complete view
  // followed by an id that no class is registered for.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"half the view", bytes.substr(0, 26)},
      {"controller cut short", bytes.substr(0, bytes.size() - 3)},
      {"unknown class", bytes.substr(0, 52) + "zzzz"},
  };
  for (const Case& c : cases) {
    WriteFile("cam.bin", c.content);
    EXPECT_THROW(LoadCameraFile("cam.bin"), QTK::Persist::Exception) << c.name;
    // In the last two cases the view itself is readable, yet it must not be applied either:
    // nothing changes until the controller has been read as well.
    EXPECT_EQ(g_GameContext->currentCamera, camera) << c.name;
    EXPECT_EQ(g_GameContext->viewRecord[0], 9.0f) << c.name;
  }
  // A missing file gives false, whereas a damaged one throws.
  EXPECT_FALSE(LoadCameraFile("missing.bin"));
  // Without a context there is no view to save or to fill, so both calls answer false.
  delete g_GameContext;
  EXPECT_FALSE(SaveCameraFile("cam.bin"));
  EXPECT_FALSE(LoadCameraFile("cam.bin"));
}

}  // namespace
}  // namespace ZMB::Test
