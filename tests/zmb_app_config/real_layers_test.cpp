// The start-up over this build's own pack, layered, decompressing and
// path-translating file systems, with real pack files on disk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/pool/fsPool.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "qtk/sys/crMain.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/config/appHost.h"
#include "zmb/app/config/appMounts.h"

namespace {

namespace fs = std::filesystem;
using QTK::RCPtr;
using QTK::u32;

// The bytes of a pack file holding the files (path, content).
std::string MakePack(const std::vector<std::pair<std::string, std::string>>& files) {
  // The pool and the pack file system work on this memory block, so its content afterwards is
  // exactly what a pack file on disk would hold.
  RCPtr<QTK::IBlock> memory = QTK::CreateMemBlock();
  {
    // The inner scope lets go of the pack and its pool before the bytes are copied out.
    RCPtr<QTK::IFileSystem> pack = QTK::CreatePackFS(QTK::CreateBlockPool(memory));
    for (const auto& [path, text] : files) {
      const size_t slash = path.rfind('/');
      // The folder is created before a file in it is opened: "Data/f.txt" needs "Data", while
      // "a.txt" has no slash and skips this.
      if (slash != std::string::npos) pack->CreatePath(path.substr(0, slash).c_str());
      RCPtr<QTK::IBlock> block;
      pack->Open(block, path.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
      // The length is set before the content is written. An empty text leaves a file of size zero
      // and needs no write.
      block->SetSize(static_cast<u32>(text.size()));
      if (!text.empty()) block->Write(0, text.data(), static_cast<u32>(text.size()));
    }
    // Pushes pending pack data down to the memory block. Without it the copy below could miss part
    // of the pack.
    pack->Flush();
  }
  std::string bytes(memory->GetSize(), '\0');
  if (!bytes.empty()) memory->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
  return bytes;
}

// Fixture for the same kind of isolated start-up, but with the build's own file systems in place
// of the doubles. SetUp leaves the current directory alone; each test writes its packs first and
// then enters its own game folder, and TearDown returns to the old one before deleting the tree.
class RealLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zmb_app_layers_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_oldCwd = fs::current_path();
    // Drops any replaced parts, since another test in the same process may have installed doubles.
    ZMB::ResetFileSystemParts();
    ZMB::HostQueries& host = ZMB::GetHostQueries();
    const std::string root = m_root;
    host.appDataFolder = [root] { return root + "/appdata"; };
    host.picturesFolder = [root] { return root + "/pictures"; };
    host.documentsFolder = [root] { return root + "/docs"; };
    host.executablePath = [root] { return root + "/build/bin/x/game"; };
    host.appTitle = [] { return std::string("Title"); };
    host.language = [] { return std::string("English"); };
    // These tests write no config.ini, so the start-up has a warning to show. It is swallowed here
    // to keep it off the desktop.
    host.showMessage = [](const char*, const char*) {};
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"}) {
      ::setenv(name, m_root.c_str(), 1);
    }
  }
  void TearDown() override {
    // Mounts go first, then the file system, then the pack copies held in memory.
    ZMB::UnmountFolders();
    QTK::FS::Done();
    ZMB::ReleasePreloadedPacks();
    ZMB::g_WatchedFolders.clear();
    ZMB::g_Config = nullptr;
    ZMB::ResetHostQueries();
    QTK::FreeArgs();
    QTK::SetCommandLine("");
    fs::current_path(m_oldCwd);
    fs::remove_all(m_root);
  }
  static void WriteDisk(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const char* path) {
    std::string text;
    return QTK::FS::ReadWholeFile(path, text) ? text : "<missing>";
  }

  std::string m_root;
  fs::path m_oldCwd;
};

TEST_F(RealLayersTest, PacksOverrideInTheirOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> packs;  // pack path, content of f.txt
    const char* loose;                                        // f.txt in the game folder, or null
    const char* commandLine;
    const char* expected;
  };
  // Each pack holds a single Data/f.txt, so the text read back names the winning layer. With
  // English as the language, german.tpk is ignored: the row with both languages gives "english",
  // and the one with only German falls back to "b" from Packs. The last row checks that a pack
  // held in memory is served as well.
  const Case cases[] = {
      {{{"Packs/a.tpk", "a"}, {"Packs/b.tpk", "b"}}, nullptr, "", "b"},
      {{{"Packs/b.tpk", "b"}, {"Patches/p.tpk", "patch"}}, nullptr, "", "patch"},
      {{{"Packs/b.tpk", "b"}, {"Local/English.tpk", "english"}, {"Local/German.tpk", "german"}},
       nullptr, "", "english"},
      {{{"Packs/b.tpk", "b"}, {"Local/German.tpk", "german"}}, nullptr, "", "b"},
      {{{"Packs/b.tpk", "b"}, {"Patches/p.tpk", "patch"}}, "loose", "", "loose"},
      {{{"Patches/p.tpk", "patch"}, {"one/x.tpk", "one"}, {"two/y.tpk", "two"}},
       nullptr, "-packs:one -packs:two", "two"},
      {{{"Packs/preload_ui.tpk", "ui"}}, nullptr, "", "ui"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The counter is raised before use, so the cases run in game1, game2 and so on, and no case
    // sees the packs of another.
    const fs::path game = fs::path(m_root) / ("game" + std::to_string(++index));
    for (const auto& [pack, text] : c.packs) WriteDisk(game / pack, MakePack({{"Data/f.txt", text}}));
    if (c.loose) WriteDisk(game / "Data/f.txt", c.loose);
    fs::current_path(game);
    // The arguments must be replaced before the start-up runs, because it takes the -packs folders
    // from them.
    QTK::FreeArgs();
    QTK::SetCommandLine(c.commandLine);
    QTK::SplitCommandLine();
    ZMB::RunEarlyStartup("Title");
    EXPECT_EQ(Read("Data/f.txt"), c.expected);
    ZMB::UnmountFolders();
    QTK::FS::Done();
    // The list of held packs outlives the file system, so it is emptied separately for each case.
    ZMB::ReleasePreloadedPacks();
  }
}

// The broken file sorts between two good packs, so reading both a.txt and c.txt proves that
// mounting went on after the failure. Here the refusal comes from the real pack code and not from
// a marker word in the text.
TEST_F(RealLayersTest, DamagedPackIsSkipped) {
  const fs::path game = fs::path(m_root) / "game";
  WriteDisk(game / "Packs/a.tpk", MakePack({{"a.txt", "a"}}));
  WriteDisk(game / "Packs/b.tpk", "this is no pack at all, just some text long enough to be read");
  WriteDisk(game / "Packs/c.tpk", MakePack({{"c.txt", "c"}}));
  fs::current_path(game);
  ::testing::internal::CaptureStderr();
  ZMB::RunEarlyStartup("Title");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("could not mount pack file: Packs/b.tpk"), std::string::npos) << log;
  EXPECT_EQ(Read("a.txt"), "a");
  EXPECT_EQ(Read("c.txt"), "c");
}

}  // namespace
