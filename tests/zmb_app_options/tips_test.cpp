// The tips: their order over runs, the random choice afterwards, the developer
// tips, and the progress written back into the options file.
#include <set>

#include "qtk/fs/wrap/fsForward.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crRandom.h"
#include "zmb/app/tips/appTips.h"
#include "zmb_app_options/fixture.h"

namespace ZMB::Test {
namespace {

// Checks which tip comes next, from a fresh start, from stored progress and after the list has
// been shown once, and how DoneTips writes that progress to the options file. TipsTest collects
// log text in g_errors through a console hook, and FullDiskFS makes writes fail on demand. The
// tests write a tips file, call InitTips, draw with Next and end with DoneTips. That last call
// matters between rounds, because InitTips keeps a list that is already loaded.
std::vector<std::string> g_errors;

// A block whose writes fail as on a full disk.
class FullBlock : public QTK::IBlock, public QTK::CRefCounted {
 public:
  explicit FullBlock(RCPtr<QTK::IBlock> inner) : m_inner(inner) {}
  void Read(u32 offset, void* buffer, u32 size) override { m_inner->Read(offset, buffer, size); }
  void Write(u32, const void*, u32) override { QTK_THROW(QTK::FS::ExDiskFull()); }
  u32 GetSize() override { return m_inner->GetSize(); }
  // Shrinking still works, as it does on a full disk; only growth is refused.
  void SetSize(u32 size) override {
    if (size > m_inner->GetSize()) QTK_THROW(QTK::FS::ExDiskFull());
    m_inner->SetSize(size);
  }
  void Flush() override { m_inner->Flush(); }

 private:
  RCPtr<QTK::IBlock> m_inner;
};

// Forwards to another file system; while `full` is set, files opened for
// writing are opened (created, truncated) but refuse every byte written.
class FullDiskFS : public QTK::TForwardingFS<QTK::IFileSystem>, public QTK::CRefCounted {
 public:
  using TForwardingFS::TForwardingFS;
  void Open(RCPtr<QTK::IBlock>& block, const char* path, u32 flags) override {
    m_inner->Open(block, path, flags);
    // The wrapping is decided when a file is opened, so a block opened before `full` was set keeps
    // accepting writes.
    if (full && (flags & QTK::FS::fWrite)) block = RCPtr<QTK::IBlock>(new FullBlock(block));
  }

  bool full = false;
};

// A and B share one tip and its link, and C stands outside a tip and has none. Without the
// developer tip D the list is A, B, C with indexes 0 to 2.
constexpr const char* kThreeTips =
    "<tips><tip link='first'><text>A</text><text>B</text></tip>"
    "<tip developer='1' link='dev'><text>D</text></tip>"
    "<text>C</text></tips>";

class TipsTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    QTK::FS::CreatePath("Data");
    RegisterLuaTips(L);
    g_errors.clear();
    // The debug settings belong to the whole process, so they are saved here and put back in
    // TearDown.
    m_flags = QTK::g_dcDebug.flags;
    m_enabled = QTK::g_dcDebug.enabled;
    QTK::g_dcDebug.flags |= 1;
    QTK::g_dcDebug.enabled = 1;
    QTK::Debug::SetConsoleEchoLog([](const char* text) { g_errors.push_back(text); });
  }
  void TearDown() override {
    // DoneTips may write the options file, so it runs before the base fixture is taken down.
    DoneTips();
    QTK::Debug::SetConsoleEchoLog(nullptr);
    QTK::g_dcDebug.flags = m_flags;
    QTK::g_dcDebug.enabled = m_enabled;
    OptionsTest::TearDown();
  }
  // A null argument leaves its key out of the file, which is a different case from storing 0.
  void StoreProgress(const char* allShown, const char* lastTip) {
    std::string text = "[Game]\nAutoSave=1\n[Tips]\n";
    if (allShown) text += std::string("AllShown=") + allShown + "\n";
    if (lastTip) text += std::string("LastTip=") + lastTip + "\n";
    WriteFile(kOptionsPath, text);
  }
  std::string Next() {
    std::string text, link;
    NextTip(text, link);
    return text;
  }
  // The tip the random choice gives after `previous` with the generator seeded.
  static std::string Drawn(u32 seed, const std::vector<std::string>& tips, i32 previous) {
    QTK::CrtRandState state{seed};
    u32 index = static_cast<u32>(state.Next()) % tips.size();
    // A draw equal to the previous tip moves on by one and wraps: with three tips, previous 2 and
    // drawn 2 give (2 + 1) % 3 = 0, tip A. A previous of -1 matches no index.
    if (static_cast<i32>(index) == previous) index = (index + 1) % tips.size();
    return tips[index];
  }

  u32 m_flags = 0;
  QTK::u8 m_enabled = 0;
};

TEST_F(TipsTest, FirstRunGivesTheFileOrderThenARandomOtherTip) {
  WriteFile(kTipsPath, kThreeTips);
  InitTips();
  Run("t1, l1 = tips.GetNextTip() t2, l2 = tips.GetNextTip() t3, l3 = tips.GetNextTip()");
  EXPECT_EQ(GlobalString("t1") + GlobalString("t2") + GlobalString("t3"), "ABC");
  EXPECT_EQ(GlobalString("l1") + "|" + GlobalString("l2") + "|" + GlobalString("l3"), "first|first|");
  // Showing the last tip does not set the flag; the next request, which finds no further tip,
  // does.
  EXPECT_FALSE(g_TipsAllShown);
  for (u32 seed : {1u, 7u, 12345u}) {
    QTK::CrtSrand(seed);
    // Puts back the state after the third tip, so that each seed tests the same step into the
    // random choice.
    g_LastTip = 2;
    g_TipsAllShown = false;
    const std::string fourth = Next();
    EXPECT_NE(fourth, "C") << seed;
    EXPECT_EQ(fourth, Drawn(seed, {"A", "B", "C"}, 2)) << seed;
    EXPECT_TRUE(g_TipsAllShown);
  }
}

TEST_F(TipsTest, StoredProgressDecidesTheNextTip) {
  WriteFile(kTipsPath, kThreeTips);
  struct Case {
    const char* allShown;
    const char* lastTip;
    bool random;
    i32 expectedIndex;  // when not random
  };
  // Without AllShown the next tip is LastTip + 1: 1 gives 2, and a missing or negative value gives
  // 0. A LastTip past the list or any non-zero AllShown means a random tip. 2147483647 is the
  // largest i32, where adding 1 would overflow.
  const Case cases[] = {
      {"0", "1", false, 2},       {nullptr, "0", false, 1}, {"0", nullptr, false, 0},
      {"0", "-7", false, 0},      {"0", "3", true, 0},      {"0", "2147483647", true, 0},
      {"1", "1", true, 0},        {"5", nullptr, true, 0},
  };
  const std::vector<std::string> names = {"A", "B", "C"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.allShown ? c.allShown : "-") + "/" + (c.lastTip ? c.lastTip : "-"));
    // Must come before StoreProgress: DoneTips writes the old progress into the same file, and
    // InitTips would otherwise keep the loaded list.
    DoneTips();
    StoreProgress(c.allShown, c.lastTip);
    InitTips();
    // Taken before Next, which changes g_LastTip. Anything below -1 counts as -1, no tip shown
    // yet.
    const i32 previous = g_LastTip < -1 ? -1 : g_LastTip;
    QTK::CrtSrand(99);
    const std::string first = Next();
    if (c.random) {
      EXPECT_EQ(first, Drawn(99, names, previous));
      EXPECT_TRUE(g_TipsAllShown);
    } else {
      EXPECT_EQ(first, names[static_cast<size_t>(c.expectedIndex)]);
    }
  }
}

TEST_F(TipsTest, RandomChoiceNeverRepeatsAndASingleTipAlwaysComes) {
  WriteFile(kTipsPath, kThreeTips);
  StoreProgress("1", "0");
  InitTips();
  QTK::CrtSrand(3);
  // LastTip=0 means A was shown last, so even the first draw must differ from it.
  std::string previous = "A";
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    const std::string tip = Next();
    EXPECT_NE(tip, previous) << i;
    seen.insert(tip);
    previous = tip;
  }
  EXPECT_EQ(seen.size(), 3u);

  DoneTips();
  WriteFile(kTipsPath, "<tips><text>only</text></tips>");
  InitTips();
  // With one tip the step to the next index gives (0 + 1) % 1 = 0, so the same tip returns.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Next(), "only");
}

TEST_F(TipsTest, DeveloperTipsComeOnlyInDeveloperStarts) {
  WriteFile(kTipsPath, kThreeTips);
  // The choice between the two kinds of tips is made while the list is loaded, so the flag must be
  // set before InitTips.
  developer = true;
  InitTips();
  std::string text, link;
  NextTip(text, link);
  EXPECT_EQ(text + "|" + link, "D|dev");
  ASSERT_NE(GetTipReader(), nullptr);
  EXPECT_EQ(GetTipReader()->Tips().size(), 1u);
  DoneTips();

  developer = false;
  InitTips();
  ASSERT_NE(GetTipReader(), nullptr);
  for (const Tip& tip : GetTipReader()->Tips()) EXPECT_NE(tip.text, "D");
  EXPECT_EQ(GetTipReader()->Tips().size(), 3u);
}

TEST_F(TipsTest, InitTwiceKeepsTheListAndEmptyWithoutAReader) {
  Run("a, b = tips.GetNextTip()");
  EXPECT_EQ(GlobalString("a") + "|" + GlobalString("b"), "|");

  WriteFile(kTipsPath, kThreeTips);
  Run("tips.InitTips() x = tips.GetNextTip()");
  // The list is already loaded, so neither this file nor the progress stored below is read by the
  // second InitTips: y is B, the next tip of the first list.
  WriteFile(kTipsPath, "<tips><text>other</text></tips>");
  StoreProgress("1", "0");
  Run("tips.InitTips() y = tips.GetNextTip() tips.DoneTips() c, d = tips.GetNextTip()");
  EXPECT_EQ(GlobalString("x") + GlobalString("y"), "AB");
  EXPECT_EQ(GlobalString("c") + "|" + GlobalString("d"), "|");
}

TEST_F(TipsTest, BrokenOrMissingTipsFile) {
  InitTips();
  EXPECT_EQ(Next(), "");
  // A missing tips file gives empty tips and is not reported as an error.
  EXPECT_TRUE(g_errors.empty());
  DoneTips();

  // The third text is never closed. A and B were complete before the parser stopped and stay in
  // the list, while C is lost.
  WriteFile(kTipsPath, "<tips><text>A</text><text>B</text><tip link='x'><text>C</tip></tips>");
  InitTips();
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("Tips xml parsing error mismatched tag, line 1, char "), std::string::npos)
      << g_errors[0];
  EXPECT_EQ(Next() + Next() + Next(), "ABA");
}

TEST_F(TipsTest, DoneStoresTheProgressBesideTheOtherOptions) {
  WriteFile(kTipsPath, kThreeTips);
  WriteFile(kOptionsPath, "[Game]\nAutoSave=1\n[Engine]\nWidth=1600\n");
  InitTips();
  Next();
  Next();
  DoneTips();
  EXPECT_EQ(ReadFile(kOptionsPath, true).substr(0, 4), "LZSS");
  RCPtr<QTK::IIni> ini = Options();
  EXPECT_EQ(ini->GetInt("Game", "AutoSave"), 1);
  EXPECT_EQ(ini->GetInt("Engine", "Width"), 1600);
  EXPECT_EQ(ini->GetInt("Tips", "LastTip"), 1);
  // A missing key could also read as 0, so its presence is checked apart from its value.
  ASSERT_TRUE(ini->HasKey("Tips", "AllShown"));
  EXPECT_EQ(ini->GetInt("Tips", "AllShown"), 0);
  EXPECT_FALSE(QTK::FS::Exists("AppData/options.ini.new"));

  // The next run goes on with the third tip.
  InitTips();
  EXPECT_EQ(Next(), "C");
  DoneTips();
  EXPECT_EQ(Options()->GetInt("Tips", "LastTip"), 2);

  // In developer mode the file is written as plain text.
  developer = true;
  InitTips();
  Next();
  DoneTips();
  EXPECT_EQ(ReadFile(kOptionsPath, true).substr(0, 6), "[Game]");
  // The developer list holds D alone, so the stored index becomes 0.
  EXPECT_EQ(Options()->GetInt("Tips", "LastTip"), 0);
}

TEST_F(TipsTest, WithoutAnOptionsFileDoneWritesNothing) {
  WriteFile(kTipsPath, kThreeTips);
  InitTips();
  EXPECT_EQ(Next(), "A");
  DoneTips();
  EXPECT_FALSE(QTK::FS::Exists(kOptionsPath));
}

TEST_F(TipsTest, AFailedWriteKeepsThePreviousOptionsFile) {
  WriteFile(kTipsPath, kThreeTips);
  WriteFile(kOptionsPath, "[Game]\nAutoSave=1\n");
  const std::string before = ReadFile(kOptionsPath, true);
  RCPtr<QTK::IFileSystem> current;
  QTK::FS::GetFileSystem(current);
  // The test keeps its own typed pointer so that it can switch `full` after the file system has
  // been installed.
  RCPtr<FullDiskFS> disk(new FullDiskFS(current));
  QTK::FS::Init(RCPtr<QTK::IFileSystem>(disk.Get()));

  InitTips();
  Next();
  // Set only around the write, so that loading the tips and the checks afterwards work on a normal
  // disk.
  disk->full = true;
  DoneTips();
  disk->full = false;
  EXPECT_EQ(ReadFile(kOptionsPath, true), before);
  // The new text goes to a side file first; after the failure that file is gone and the old
  // options are unchanged.
  EXPECT_FALSE(QTK::FS::Exists("AppData/options.ini.new"));
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("AppData/options.ini cannot be written"), std::string::npos) << g_errors[0];
  // The tips are released even though their progress could not be stored.
  EXPECT_EQ(GetTipReader(), nullptr);

  // The options screens' writer goes the same way.
  disk->full = true;
  SaveOptions();
  disk->full = false;
  EXPECT_EQ(ReadFile(kOptionsPath, true), before);
  EXPECT_EQ(g_errors.size(), 2u);
}

}  // namespace
}  // namespace ZMB::Test
