// The data tree and the user folders on a real disk folder: pack order and
// overrides, the language packs, preloading, the user-folder layouts, the
// build-tree fallbacks, shutdown and the early start-up in a wrong folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsDoubles.h"
#include "qtk/sys/crMain.h"
#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/blkMem.h"
#include "qtk/fs/monitor/fsChangeMonitor.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/config/appHost.h"
#include "zmb/app/config/appMounts.h"

namespace {

namespace fs = std::filesystem;
using QTK::RCPtr;

// Fixture that gives the start-up a disposable world: a temporary folder whose "game" subfolder
// becomes the current directory, because pack folders such as "Packs/" are looked up relative to
// it. The host queries and the home variables point into the same folder. The file-system parts,
// host queries, command line and g_ variables are process-wide, so TearDown has to put back
// whatever SetUp or a test changed, or the next test would inherit it.
class DataTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zmb_app_config_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    fs::create_directories(m_root + "/game");
    m_oldCwd = fs::current_path();
    fs::current_path(m_root + "/game");

    TestFS::UseDoubles();
    ZMB::HostQueries& host = ZMB::GetHostQueries();
    const std::string root = m_root;
    host.appDataFolder = [root] { return root + "/appdata"; };
    // Captures the fixture rather than a copy, so a test can still change m_pictures after SetUp
    // and before Start.
    host.picturesFolder = [this] { return m_pictures; };
    host.documentsFolder = [root] { return root + "/docs"; };
    host.executablePath = [root] { return root + "/build/bin/x/game"; };
    host.language = [] { return std::string("English"); };
    host.appTitle = [] { return std::string("Title"); };
    host.showMessage = [this](const char*, const char* text) { m_messages.push_back(text); };
    // Whatever reaches for the user's folders stays inside the test's folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"}) {
      ::setenv(name, m_root.c_str(), 1);
    }
    m_pictures = m_root + "/pictures";
    ZMB::SetAppName("Title");
    // The missing-config message is shown once and then suppressed. Without this reset an earlier
    // test that ran without config.ini would use it up.
    ZMB::ResetConfigMissingWarning();
  }

  void TearDown() override {
    // The mount points are taken down while the global file system still exists. The memory copies
    // of packs are released only after that file system has been shut down.
    ZMB::UnmountFolders();
    QTK::FS::Done();
    ZMB::ReleasePreloadedPacks();
    ZMB::g_WatchedFolders.clear();
    ZMB::g_Config = nullptr;
    ZMB::g_Developer = false;
    ZMB::ResetFileSystemParts();
    ZMB::ResetHostQueries();
    QTK::FreeArgs();
    QTK::SetCommandLine("");
    // Leave the temporary folder before deleting it, otherwise the process would be left in a
    // directory that no longer exists.
    fs::current_path(m_oldCwd);
    fs::remove_all(m_root);
  }

  // Writes a file below the game folder (or at an absolute path).
  void Write(const std::string& path, const std::string& content) {
    // Relative paths go below <root>/game whatever the current directory is: "Packs/a.tpk" becomes
    // <root>/game/Packs/a.tpk.
    const fs::path full = path[0] == '/' ? fs::path(path) : fs::path(m_root) / "game" / path;
    fs::create_directories(full.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the start-up looks for it. Binary mode keeps packed bytes unchanged.
    std::ofstream(full, std::ios::binary) << content;
  }
  static std::string Read(const char* path) {
    std::string text;
    // The marker tells a file that cannot be read apart from one that is empty.
    if (!QTK::FS::ReadWholeFile(path, text)) return "<missing>";
    return text;
  }
  // Goes to the disk directly, past the mounted file systems, to prove in which real folder a
  // write through a mount point ended up.
  static std::string ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the start-up steps up to the user folders with these arguments.
  bool Start(const char* commandLine = "") {
    // Arguments split in an earlier run are dropped first, so a "-packs:" switch of one case
    // cannot leak into the next. SplitCommandLine works on the text set just before it.
    QTK::FreeArgs();
    QTK::SetCommandLine(commandLine);
    QTK::SplitCommandLine();
    return ZMB::RunEarlyStartup("Title");
  }

  std::string m_root;
  std::string m_pictures;
  fs::path m_oldCwd;
  std::vector<std::string> m_messages;
};

TEST_F(DataTreeTest, LayersOverrideInTheirOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    const char* commandLine;
    const char* expected;
  };
  // Read from weakest to strongest, the rows give: Packs, the language pack in Local, Patches, the
  // -packs folders, loose files. Within a folder the later name wins, so b.tpk beats a.tpk. The
  // switch folders follow the command line instead: "-packs:two -packs:one" yields "one". Letter
  // case matters neither in the switch nor in the .tpk ending. In the last row z.txt would win by
  // name, but its ending keeps it out.
  const Case cases[] = {
      {{{"Packs/a.tpk", "f.txt=a"}, {"Packs/b.tpk", "f.txt=b"}}, "", "b"},
      {{{"Packs/b.tpk", "f.txt=b"}, {"Patches/p.tpk", "f.txt=patch"}}, "", "patch"},
      {{{"Patches/p1.tpk", "f.txt=p1"}, {"Patches/p2.tpk", "f.txt=p2"}}, "", "p2"},
      {{{"Local/English.tpk", "f.txt=local"}, {"Packs/a.tpk", "f.txt=a"}}, "", "local"},
      {{{"Local/English.tpk", "f.txt=local"}, {"Patches/p.tpk", "f.txt=patch"}}, "", "patch"},
      {{{"Packs/a.tpk", "f.txt=a"}, {"Patches/p.tpk", "f.txt=patch"}, {"f.txt", "game"}}, "", "game"},
      {{{"Patches/p.tpk", "f.txt=patch"}, {"one/x.tpk", "f.txt=one"}, {"two/y.tpk", "f.txt=two"}},
       "-packs:one -PACKS:two",
       "two"},
      {{{"one/x.tpk", "f.txt=one"}, {"two/y.tpk", "f.txt=two"}}, "-packs:two -packs:one", "one"},
      {{{"Packs/Data.TPK", "f.txt=upper"}}, "", "upper"},
      {{{"Packs/a.tpk", "f.txt=a"}, {"Packs/z.txt", "f.txt=z"}}, "", "a"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each case runs in a game folder of its own.
    const std::string game = m_root + "/game" + std::to_string(++index);
    for (const auto& file : c.files) Write(game + "/" + file.first, file.second);
    fs::current_path(game);
    Start(c.commandLine);
    EXPECT_EQ(Read("f.txt"), c.expected);
    // Both calls are needed before the next case, so that its Start builds new layers over the new
    // current folder.
    ZMB::UnmountFolders();
    QTK::FS::Done();
  }
}

// The host language is "English" from SetUp. A pack qualifies when its name begins with the
// language, which is why EnglishVoices.tpk is mounted as well.
TEST_F(DataTreeTest, OnlyTheLanguagesPacksOfLocalAreMounted) {
  Write("Local/English.tpk", "e.txt=English");
  Write("Local/EnglishVoices.tpk", "v.txt=voices");
  Write("Local/German.tpk", "g.txt=German");
  Start();
  EXPECT_EQ(Read("e.txt"), "English");
  EXPECT_EQ(Read("v.txt"), "voices");
  EXPECT_FALSE(QTK::FS::Exists("g.txt"));
  // "write" reaches the game folder's own files.
  EXPECT_TRUE(QTK::FS::Exists("write/Local/German.tpk"));
}

TEST_F(DataTreeTest, OnlyPacksNamedPreloadInLowerCaseAreHeldInMemory) {
  Write("Packs/preload_ui.tpk", "ui.txt=ui");
  Write("Packs/Preload.tpk", "big.txt=big");
  Start();
  // Both packs are mounted, but the name test is case-sensitive, so Preload.tpk is served without
  // being held in this list.
  ASSERT_EQ(ZMB::g_PreloadedPacks.size(), 1u);
  // The held block is the whole pack file, not its unpacked content: "ui.txt=ui" is 9 bytes.
  EXPECT_EQ(ZMB::g_PreloadedPacks[0]->GetSize(), std::string("ui.txt=ui").size());
  // The copy serves its files even after the pack on disk is gone.
  fs::remove(m_root + "/game/Packs/preload_ui.tpk");
  EXPECT_EQ(Read("ui.txt"), "ui");
  EXPECT_EQ(Read("big.txt"), "big");
  ZMB::ReleasePreloadedPacks();
  EXPECT_TRUE(ZMB::g_PreloadedPacks.empty());
}

// The two damaged packs fail in different ways: "BAD" raises a file-system exception and "WORSE" a
// plain engine exception. They alternate with good packs, so a loop that stopped at either failure
// would lose c.txt or e.txt.
TEST_F(DataTreeTest, DamagedPacksAndMissingFoldersAreLoggedAndSkipped) {
  Write("Packs/a.tpk", "a.txt=a");
  Write("Packs/bad.tpk", "BAD");
  Write("Packs/c.tpk", "c.txt=c");
  Write("Packs/d.tpk", "WORSE");
  Write("Packs/e.tpk", "e.txt=e");
  ::testing::internal::CaptureStderr();
  Start();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("could not mount pack file: Packs/bad.tpk"), std::string::npos) << log;
  EXPECT_NE(log.find("could not mount pack file: Packs/d.tpk"), std::string::npos) << log;
  EXPECT_EQ(Read("e.txt"), "e");
  // No Patches folder was written. Its listing error is logged, and the packs found elsewhere stay
  // usable.
  EXPECT_NE(log.find("error enumerating packfiles in Patches/"), std::string::npos) << log;
  EXPECT_EQ(Read("a.txt"), "a");
  EXPECT_EQ(Read("c.txt"), "c");
}

TEST_F(DataTreeTest, DecodersAreRegisteredOverTheMountPointFileSystem) {
  // The real decompressing layer registers "LZSS", "LZIS", "ZLIB"; here the
  // double shows that the global file system wraps the mount-point one.
  Start();
  RCPtr<QTK::IFileSystem> global;
  QTK::FS::GetFileSystem(global);
  // The global pointer must be the outermost layer, the decompressing double, with the mount-point
  // file system found further inside it.
  ASSERT_TRUE(dynamic_cast<TestFS::CDecompressFS*>(global.Get()));
  EXPECT_TRUE(QTK::FS::FindInnerFS<QTK::IDispatchFS>(global));
}

TEST_F(DataTreeTest, PlayerLayoutPutsAppDataBelowTheTitleFolder) {
  Write("config.ini", "[System]\nDeveloper=0\n");
  EXPECT_TRUE(Start());
  EXPECT_FALSE(ZMB::g_Developer);
  EXPECT_TRUE(m_messages.empty());
  // Writing through the mount point and reading back from the disk checks the mapping itself:
  // AppData/options.ini must land in <root>/appdata/Title/options.ini.
  ASSERT_TRUE(QTK::FS::WriteStringToFile("AppData/options.ini", "[Video]\nW=800\n"));
  EXPECT_EQ(ReadDisk(m_root + "/appdata/Title/options.ini"), "[Video]\nW=800\n");
  ASSERT_TRUE(QTK::FS::WriteStringToFile("MyDocuments/shot.txt", "pic"));
  EXPECT_EQ(ReadDisk(m_root + "/pictures/Title/shot.txt"), "pic");
  EXPECT_EQ(&ZMB::g_WatchedFolders, &QTK::g_WatchFolders);  // what the change monitor reads
  // Indexing adds an empty entry when the folder is not registered, so a missing watch shows up as
  // a mismatch with "". The keys are disk folders without a trailing slash, the values mount-point
  // names.
  EXPECT_EQ(ZMB::g_WatchedFolders[m_root + "/appdata/Title"], "AppData");
  EXPECT_EQ(ZMB::g_WatchedFolders[m_root + "/pictures/Title"], "MyDocuments");

  // The second build of the chain sees the player's options.
  ZMB::LoadConfigChain();
  // config.ini has no Video section, so 800 can only come from the options.ini written above
  // through AppData.
  EXPECT_EQ(ZMB::g_Config->GetInt("Video", "W"), 800);
}

TEST_F(DataTreeTest, PlayerLayoutFallsBackToDocumentsWithoutPictures) {
  // An empty answer from the host means there is no pictures folder. The documents folder then
  // takes its place, again with the title below it.
  m_pictures.clear();
  EXPECT_TRUE(Start());
  ASSERT_TRUE(QTK::FS::WriteStringToFile("MyDocuments/shot.txt", "pic"));
  EXPECT_EQ(ReadDisk(m_root + "/docs/Title/shot.txt"), "pic");
}

TEST_F(DataTreeTest, AppDataBesideTheExecutableWhenConfigured) {
  // Both values of Developer must give the same folder, since AppDataToExeFolder takes precedence
  // over the player and developer layouts. The title is not appended: the file lands directly
  // beside the executable, in <root>/build/bin/x.
  for (const char* developer : {"0", "1"}) {
    SCOPED_TRACE(developer);
    Write("config.ini", std::string("[System]\nAppDataToExeFolder=1\nDeveloper=") + developer + "\n");
    EXPECT_TRUE(Start());
    ASSERT_TRUE(QTK::FS::WriteStringToFile("AppData/options.ini", developer));
    EXPECT_EQ(ReadDisk(m_root + "/build/bin/x/options.ini"), developer);
    // The second round rewrites config.ini and starts again, so the first round's mounts have to
    // be gone.
    ZMB::UnmountFolders();
    QTK::FS::Done();
  }
}

TEST_F(DataTreeTest, DeveloperLayoutUsesTheDataFolderItself) {
  // "Yes" counts as true here, as 1 would. In this layout neither AppData nor MyDocuments gets a
  // title folder.
  Write("config.ini", "[System]\nDeveloper=Yes\n");
  EXPECT_TRUE(Start());
  EXPECT_TRUE(ZMB::g_Developer);
  ASSERT_TRUE(QTK::FS::WriteStringToFile("AppData/options.ini", "x"));
  EXPECT_EQ(ReadDisk(m_root + "/appdata/options.ini"), "x");
  // The start-up creates this folder itself; nothing has been written to MyDocuments yet.
  EXPECT_TRUE(fs::is_directory(m_root + "/appdata/Pictures"));
  ASSERT_TRUE(QTK::FS::WriteStringToFile("MyDocuments/shot.txt", "pic"));
  EXPECT_EQ(ReadDisk(m_root + "/appdata/Pictures/shot.txt"), "pic");
}

TEST_F(DataTreeTest, BuildTreeFoldersOnlyWhenTheDataTreeLacksThem) {
  // The names are turned round by the mounts: build/VNX/Shaders appears as Shaders/VNX, and
  // build/ZMB/Scripts appears as Data/ZMB.
  Write(m_root + "/build/VNX/Shaders/a.fx", "build");
  Write(m_root + "/build/ZMB/Scripts/s.lua", "script");
  EXPECT_TRUE(Start());
  EXPECT_EQ(Read("Shaders/VNX/a.fx"), "build");
  // Scripts have a mount step of their own, called here after the start-up.
  ZMB::MountScriptFolder();
  EXPECT_EQ(Read("Data/ZMB/s.lua"), "script");
  ZMB::UnmountFolders();
  QTK::FS::Done();

  Write("Shaders/VNX/b.fx", "data");
  Write("Data/ZMB/t.lua", "data");
  EXPECT_TRUE(Start());
  ZMB::MountScriptFolder();
  // The fallback is decided per folder, not per file. Once the game folder has its own
  // Shaders/VNX, a.fx stays hidden although the build tree still holds it and no other file has
  // that name.
  EXPECT_FALSE(QTK::FS::Exists("Shaders/VNX/a.fx"));
  EXPECT_EQ(Read("Shaders/VNX/b.fx"), "data");
  EXPECT_FALSE(QTK::FS::Exists("Data/ZMB/s.lua"));
}

TEST_F(DataTreeTest, UnmountGoesOnPastMissingMountPoints) {
  EXPECT_TRUE(Start());
  // m_root begins with a slash, so this asks for "write//tmp/...": the write mount also reaches
  // absolute disk paths. The same question after the unmount must fail.
  EXPECT_TRUE(QTK::FS::Exists(("write/" + m_root).c_str()));
  ::testing::internal::CaptureStderr();
  ZMB::UnmountFolders();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Neither of these two points was mounted in this test. Each is logged, and the run goes on to
  // the points that do exist.
  EXPECT_NE(log.find("Can't unregister TransFS: Data/ZMB (not mounted?)"), std::string::npos) << log;
  EXPECT_NE(log.find("Can't unregister TransFS: AppData/CurrentUser (not mounted?)"), std::string::npos);
  EXPECT_EQ(log.find("Can't unregister TransFS: write"), std::string::npos);
  // The game folder has no Shaders/VNX, so the start-up mounted the fallback under that name and
  // its removal logs nothing.
  EXPECT_EQ(log.find("Can't unregister TransFS: Shaders/VNX"), std::string::npos);
  EXPECT_FALSE(QTK::FS::Exists(("write/" + m_root).c_str()));
  EXPECT_FALSE(QTK::FS::Exists("AppData"));
}

TEST_F(DataTreeTest, WrongFolderIsReportedOnceAndStartupGoesOn) {
  // No config.ini was written, yet the start-up still succeeds, with a configuration object, the
  // player layout and a writable AppData.
  EXPECT_TRUE(Start());
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], "config.ini not found, are you running in the wrong folder?");
  ASSERT_TRUE(ZMB::g_Config);
  EXPECT_FALSE(ZMB::g_Developer);
  EXPECT_TRUE(QTK::FS::WriteStringToFile("AppData/options.ini", "x"));
  // A repeated check still answers false but stays silent, so the message count remains 1.
  EXPECT_FALSE(ZMB::CheckConfigFilePresent());
  EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(DataTreeTest, WrongFolderWithoutDisplayGoesToStandardError) {
  // Brings back the default showMessage, which writes to standard error when neither display
  // variable is set. Only the queries needed here are redirected again, to keep the user's real
  // folders out of the test.
  ZMB::ResetHostQueries();
  ZMB::GetHostQueries().appDataFolder = [this] { return m_root + "/appdata"; };
  ZMB::GetHostQueries().language = [] { return std::string("English"); };
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::testing::internal::CaptureStderr();
  // Builds just the layers, without the rest of the start-up, so that the check has a file system
  // in which to look for config.ini.
  ZMB::CreateFileSystemLayers({});
  EXPECT_FALSE(ZMB::CheckConfigFilePresent());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("config.ini not found, are you running in the wrong folder?"), std::string::npos) << log;
}

TEST_F(DataTreeTest, MountFolderFailureIsLogged) {
  Start();
  Write(m_root + "/blocker", "a file where a folder should be");
  ::testing::internal::CaptureStderr();
  // "blocker" is a regular file, so no folder can be created below it. MountFolder reports this by
  // returning false and logging the path, not by letting an exception out.
  EXPECT_FALSE(ZMB::MountFolder("write/" + m_root + "/blocker/sub/", "Blocked"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Can't create path: write/" + m_root + "/blocker/sub/"), std::string::npos) << log;
}

}  // namespace

namespace {

// With this build's own decompressing and path-translating file systems, the
// player's LZSS-packed options file reads back as plain text through the chain.
TEST_F(DataTreeTest, PackedOptionsFileIsReadTransparently) {
  // Undoes the doubles from SetUp. Only the layered and pack file systems are replaced again
  // below, which leaves the decompressing and path-translating ones real.
  ZMB::ResetFileSystemParts();
  ZMB::FileSystemParts& parts = ZMB::GetFileSystemParts();
  ASSERT_TRUE(parts.createDecompressFS);
  ASSERT_TRUE(parts.createTransFS);
  parts.createMultiFS = [] { return RCPtr<QTK::IMultiFS>(new TestFS::CMultiFS); };
  parts.openPackFS = TestFS::OpenTextPack;

  const std::string options = "[Video]\nWidth=1280\n";
  RCPtr<QTK::IBlock> stored = QTK::CreateMemBlock();
  {
    // The inner scope releases the LZSS block before stored is read, so the copy is taken only
    // after compression has finished.
    RCPtr<QTK::IBlock> packed = QTK::CreateLZSSBlock(stored);
    packed->SetSize(static_cast<QTK::u32>(options.size()));
    packed->Write(0, options.data(), static_cast<QTK::u32>(options.size()));
  }
  std::string bytes(stored->GetSize(), '\0');
  stored->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  // Makes sure the file really is packed. With plain text on disk the rest of the test would pass
  // without any decompression.
  ASSERT_EQ(bytes.compare(0, 4, "LZSS"), 0);
  // Placed straight on the disk where the player layout will mount AppData, so the file exists
  // before the start-up runs.
  Write(m_root + "/appdata/Title/options.ini", bytes);
  Write("config.ini", "[Video]\nWidth=640\nDepth=32\n");

  EXPECT_TRUE(Start());
  EXPECT_EQ(ZMB::g_Config->GetInt("Video", "Width"), 640);  // AppData is not mounted yet
  ZMB::LoadConfigChain();
  EXPECT_EQ(ZMB::g_Config->GetInt("Video", "Width"), 1280);
  // options.ini does not mention Depth, so the value from config.ini shows through: the chain
  // overrides key by key, not file by file.
  EXPECT_EQ(ZMB::g_Config->GetInt("Video", "Depth"), 32);
}

}  // namespace
