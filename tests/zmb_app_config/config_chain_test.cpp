// The configuration chain over an in-memory data tree: precedence, the developer
// gate, the "-ini=" argument and files that are missing or unreadable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/crMain.h"
#include "zmb/app/config/appConfig.h"

namespace {

using QTK::RCPtr;

class ConfigChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fs = QTK::CreateMemFS();
    QTK::FS::Init(RCPtr<QTK::IFileSystem>(m_fs.Get()));
  }
  void TearDown() override {
    QTK::FS::Done();
    ZMB::g_Config = nullptr;
    SetArgs("");
  }
  static void SetArgs(const char* commandLine) {
    QTK::FreeArgs();
    QTK::SetCommandLine(commandLine);
    QTK::SplitCommandLine();
  }
  // A file whose [T] K is its own name, with a key only it has.
  void WriteLayer(const char* path, const char* name) {
    m_fs->WriteFile(path, std::string("[T]\nK=") + name + "\nOnly_" + name + "=1\n");
  }
  static std::string Value(const char* section, const char* key) {
    const char* value = ZMB::g_Config->GetString(section, key);
    return value ? value : "<none>";
  }
  RCPtr<QTK::CMemFS> m_fs;
};

TEST_F(ConfigChainTest, LaterFilesOverrideEarlierOnesAndEarlierKeysSurvive) {
  struct Layer {
    const char* path;
    const char* name;
  };
  const std::vector<Layer> layers = {{"config.ini", "config"},
                                     {"AppData/options.ini", "options"},
                                     {"developer.ini", "developer"},
                                     {"user.ini", "user"},
                                     {"extra.ini", "extra"}};
  SetArgs("-ini=extra");
  // Adding the files one by one, each new one wins and every older key stays.
  for (size_t count = 1; count <= layers.size(); ++count) {
    SCOPED_TRACE(layers[count - 1].path);
    WriteLayer(layers[count - 1].path, layers[count - 1].name);
    ZMB::LoadConfigChain();
    ASSERT_TRUE(ZMB::g_Config);
    EXPECT_EQ(Value("T", "K"), layers[count - 1].name);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(Value("T", (std::string("Only_") + layers[i].name).c_str()), "1");
    }
  }
}

TEST_F(ConfigChainTest, UserDeveloperSwitchGatesDeveloperIni) {
  struct Case {
    const char* userIni;  // null: no user.ini
    bool developerMerged;
  };
  const Case cases[] = {
      {nullptr, true},
      {"[System]\nOther=1\n", true},
      {"[Other]\nDeveloper=0\n", true},
      {"[System]\nDeveloper=0\n", false},
      {"[System]\nDeveloper=no\n", false},
      {"[System]\nDeveloper=\n", false},
      {"[System]\nDeveloper=2\n", false},
      {"[System]\nDeveloper=Yes\n", true},
      {"[System]\nDeveloper=TRUE\n", true},
      {"[System]\nDeveloper=1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userIni ? c.userIni : "(no user.ini)");
    SetUp();
    m_fs->WriteFile("config.ini", "[System]\nBase=1\n");
    m_fs->WriteFile("developer.ini", "[DevOnly]\nA=1\nB=2\n");
    if (c.userIni) m_fs->WriteFile("user.ini", c.userIni);
    ZMB::LoadConfigChain();
    // A section only developer.ini has arrives with all its keys.
    EXPECT_EQ(ZMB::g_Config->HasSection("DevOnly"), c.developerMerged);
    if (c.developerMerged) {
      EXPECT_EQ(Value("DevOnly", "A"), "1");
      EXPECT_EQ(Value("DevOnly", "B"), "2");
    }
    EXPECT_EQ(Value("System", "Base"), "1");
    QTK::FS::Done();
  }
}

TEST_F(ConfigChainTest, OnlyTheFirstIniArgumentCounts) {
  struct Case {
    const char* commandLine;
    const char* expected;
  };
  const Case cases[] = {
      {"-ini=test", "test"},
      {"-ini=test.ini", "test"},
      {"-INI=Test", "test"},
      {"-ini=test.INI", "test"},
      {"-ini=test -ini=other", "test"},
      {"-ini=other -ini=test", "other"},
      {"-x -ini=missing -ini=test", "config"},
      {"-ini=sub/deep", "deep"},
      {"ini=test", "config"},
      {"", "config"},
  };
  m_fs->WriteFile("config.ini", "[T]\nK=config\n");
  m_fs->WriteFile("test.ini", "[T]\nK=test\n");
  m_fs->WriteFile("other.ini", "[T]\nK=other\n");
  m_fs->WriteFile("sub/deep.ini", "[T]\nK=deep\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    SetArgs(c.commandLine);
    ZMB::LoadConfigChain();
    EXPECT_EQ(Value("T", "K"), c.expected);
  }
}

TEST_F(ConfigChainTest, MissingOrUnreadableFilesAreSkipped) {
  // Without config.ini the chain still gives an object; its getters answer defaults.
  ZMB::LoadConfigChain();
  ASSERT_TRUE(ZMB::g_Config);
  EXPECT_EQ(ZMB::g_Config->GetString("System", "Developer"), nullptr);
  EXPECT_EQ(ZMB::g_Config->GetInt("System", "Developer"), 0);

  // The rest of the chain is still merged over the empty base.
  m_fs->WriteFile("user.ini", "[T]\nK=user\n");
  ZMB::LoadConfigChain();
  EXPECT_EQ(Value("T", "K"), "user");

  // A name that exists but cannot be loaded (here a folder) is skipped.
  m_fs->WriteFile("config.ini", "[T]\nK=config\nC=1\n");
  m_fs->CreatePath("developer.ini");
  m_fs->CreatePath("AppData/options.ini");
  ZMB::LoadConfigChain();
  EXPECT_EQ(Value("T", "K"), "user");
  EXPECT_EQ(Value("T", "C"), "1");
}

TEST_F(ConfigChainTest, RebuildReplacesTheObjectWithTheSameContent) {
  m_fs->WriteFile("config.ini", "[A]\nx=1\n[B]\ny=2\n");
  m_fs->WriteFile("user.ini", "[A]\nx=3\nz=4\n");
  ZMB::LoadConfigChain();
  RCPtr<QTK::IIni> first = ZMB::g_Config;
  std::string firstText;
  first->SaveToText(firstText);
  ZMB::LoadConfigChain();
  EXPECT_NE(ZMB::g_Config.Get(), first.Get());
  EXPECT_EQ(first->GetRefCount(), 1u);  // the global let go of it
  std::string secondText;
  ZMB::g_Config->SaveToText(secondText);
  EXPECT_EQ(firstText, secondText);
  EXPECT_EQ(Value("A", "x"), "3");
  EXPECT_EQ(Value("A", "z"), "4");
}

TEST(TruthWords, OnlyYesOneAndTrueCount) {
  for (const char* yes : {"yes", "YES", "Yes", "1", "true", "TRUE", "tRuE"}) {
    EXPECT_TRUE(ZMB::IsTruthWord(yes)) << yes;
  }
  for (const char* no : {"", "0", "no", "2", "01", " yes", "yes ", "y", "on", "truth"}) {
    EXPECT_FALSE(ZMB::IsTruthWord(no)) << no;
  }
  EXPECT_FALSE(ZMB::IsTruthWord(nullptr));
}

}  // namespace
