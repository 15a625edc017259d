// Save files in their real format: a pack file inside an LZIS-compressed block.
#include "zmb_app_game/doubles.h"

#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/pool/fsPool.h"

namespace ZMB::Test {
namespace {

// Letters that do not compress much, so that the save outgrows the smallest
// accepted size.
std::string Noise(size_t size) {
  // A linear congruential generator with a fixed start gives the same text in each run. The
  // product wraps at 32 bits by unsigned arithmetic. The letter comes from bit 16 upwards, because
  // the low bits of such a generator repeat after short periods. The first state is 2644521496;
  // shifted by 16 that is 40352, which 26 divides evenly, so the text begins with 'a'.
  std::string text(size, ' ');
  u32 state = 12345;
  for (char& c : text) {
    state = state * 214013u + 2531011u;
    c = static_cast<char>('a' + (state >> 16) % 26);
  }
  return text;
}

class PackSaveTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_SaveContainer = GetPackSaveContainer();
    ASSERT_NE(g_SaveContainer, nullptr);
    // Random letters out of 26 carry about 4.7 bits each, so 6000 of them stay near 3500 bytes
    // even when packed tightly, well past the 1024 bytes at which a file is refused.
    session->payload = " " + Noise(6000);
  }
};

TEST_F(PackSaveTest, SaveAndLoadThroughTheCompressedPack) {
  Reach(4);
  state->SaveGame("saves/save0000.sav");
  // SaveGame leaves the save mounted, so it is unmounted before the raw bytes of the file are
  // read.
  UnmountSaveFile();
  EXPECT_EQ(ReadFile("saves/save0000.sav").substr(0, 4), "LZIS");
  // The running game is taken down step by step, so that state 4 and the realm below can only come
  // from the file. ReadSaveInfo needs no mount call of its own, since LoadGame leaves the save
  // mounted.
  state->StopGame();
  state->EndGame();
  state->DoneRealmsList();
  state->LoadGame("saves/save0000.sav");
  EXPECT_EQ(state->GetState(), 4);
  SaveGameInfo info;
  ASSERT_TRUE(ReadSaveInfo(info));
  EXPECT_EQ(info.realm, QTK::StringId("Beta"));
}

TEST_F(PackSaveTest, AFailedSaveLeavesThePreviousPackByteIdentical) {
  Reach(4);
  state->SaveGame("saves/keep.sav");
  UnmountSaveFile();
  const std::string before = ReadFile("saves/keep.sav");
  // The session now fails in the middle of saving. New data goes to a file with .new appended, so
  // the existing save keeps its bytes, and the unfinished file has to be gone afterwards.
  session->throwOnSave = true;
  EXPECT_THROW(state->SaveGame("saves/keep.sav"), GameState::SaveException);
  EXPECT_EQ(ReadFile("saves/keep.sav"), before);
  EXPECT_FALSE(QTK::FS::Exists("saves/keep.sav.new"));
  session->throwOnSave = false;
  // A save too small to be loaded again is refused as well.
  session->payload.clear();
  EXPECT_THROW(state->SaveGame("saves/keep.sav"), GameState::SaveException);
  EXPECT_EQ(ReadFile("saves/keep.sav"), before);
  // With no earlier save under this name, the refusal must leave nothing behind, neither the save
  // nor its .new file.
  EXPECT_THROW(state->SaveGame("saves/tiny.sav"), GameState::SaveException);
  EXPECT_FALSE(QTK::FS::Exists("saves/tiny.sav"));
  EXPECT_FALSE(QTK::FS::Exists("saves/tiny.sav.new"));
  state->StopGame();
  state->EndGame();
  state->DoneRealmsList();
  state->LoadGame("saves/keep.sav");
  EXPECT_EQ(state->GetState(), 4);
}

TEST_F(PackSaveTest, APlainBlockPoolIsOpenedToo) {
  {
    // The inner scope matters: the smart pointers are released at its end in reverse order, the
    // file last, before the same path is mounted below.
    RCPtr<QTK::IBlock> file = QTK::FS::Open("saves/plain.sav", 0x0F);
    RCPtr<QTK::IPool> pool = QTK::CreateBlockPool(file, 8);
    RCPtr<QTK::IFileSystem> pack = QTK::CreatePackFS(pool);
    RCPtr<QTK::IBlock> note;
    pack->Open(note, "note.txt", 0x0F);
    const std::string text(3000, 'p');  // past the smallest accepted size
    note->SetSize(static_cast<u32>(text.size()));
    note->Write(0, text.data(), static_cast<u32>(text.size()));
    note = nullptr;
    pack->Flush();
  }
  // This file has no LZIS block around its pack, so mounting has to accept both forms.
  ASSERT_TRUE(MountSaveFile(false, "saves/plain.sav"));
  EXPECT_EQ(ReadFile("AppData/Save/note.txt"), std::string(3000, 'p'));
}

TEST_F(PackSaveTest, DamagedOrSmallFilesAreRefused) {
  ASSERT_TRUE(MountSaveFile(true, "saves/good.sav"));
  WriteFile("AppData/Save/data.bin", Noise(6000));
  UnmountSaveFile();
  const std::string good = ReadFile("saves/good.sav");
  // The damaged copy keeps the full length, so with a good file past 1024 bytes it can be refused
  // only for its content and not for its size.
  ASSERT_GT(good.size(), 1024u);
  struct Case {
    const char* name;
    std::string bytes;
    bool mounted;
  };
  std::string damaged = good;
  // Bytes 12 to 39 are overwritten. The leading LZIS stays intact, so the file is still recognised
  // as a compressed block and the failure comes from the data behind it.
  for (size_t i = 12; i < 40 && i < damaged.size(); ++i) damaged[i] = '\xFF';
  const std::vector<Case> cases = {
      {"1024 bytes", std::string(1024, 'x'), false},
      {"1025 bytes of noise", std::string(1025, 'x'), false},
      {"damaged page table", damaged, false},
      {"cut short", good.substr(0, good.size() / 2), false},
      {"as written", good, true},
  };
  for (const Case& c : cases) {
    WriteFile("saves/try.sav", c.bytes);
    bool mounted = false;
    // A refused file is reported by the return value, not by an exception, whatever the container
    // code meets inside it.
    EXPECT_NO_THROW(mounted = MountSaveFile(false, "saves/try.sav")) << c.name;
    if (mounted) {
      try {
        // Reading a cut file may still fail: it must fail as an exception.
        ReadFile("AppData/Save/data.bin");
      } catch (const QTK::Exception&) {
      }
    }
    EXPECT_EQ(mounted, c.mounted) << c.name;
    // Runs after refused rows too, so that the next row does not write to a file that is still
    // mounted.
    UnmountSaveFile();
  }
}

}  // namespace
}  // namespace ZMB::Test
