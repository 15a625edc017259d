/*
 * Exercises the registry keys, whose values are kept in an ini file under the configuration
 * folder, and the application name and language that are looked up there. The fixture points
 * XDG_CONFIG_HOME at a temporary folder and sets the application name, and both together decide
 * which file a key lives in. Values written through one key object are read back through another
 * or searched for in the file's text, which shows that the file is the store. The last two tests
 * work as a pair: the parent writes values, runs this same executable as a child, then checks the
 * child's output and the value it left behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/reg/crReg.h"
#include "qtk/sys/system/crSystem.h"
#include "system_support.h"

using namespace QTK;

namespace {

// Members are destroyed in reverse order, so m_env puts the old variable back while the m_temp
// object still exists.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.Path().empty());
    m_env.Set("XDG_CONFIG_HOME", m_temp.Path());
    // The name is process-wide. Setting it also drops the cached name and language, so answers
    // from an earlier test do not leak into this one.
    SetAppName("RegTest");
  }
  void TearDown() override { SetAppName(""); }

  // Walks down one level at a time, starting from a default-constructed key, which stands for the
  // root. Opening creates the levels that are missing and throws RegKey::Exception if that fails.
  RegKey AppKey() {
    RegKey software = RegKey::Open(RegKey(), "Software");
    RegKey maker = RegKey::Open(software, "Quenlor Games");
    return RegKey::Open(maker, "RegTest");
  }

  TempFolder m_temp;
  ScopedEnv m_env;
};

TEST_F(RegistryTest, KeysAndValuesLiveInTheApplicationsFile) {
  RegKey app = AppKey();
  EXPECT_EQ(app.GetPath(), "Software\\Quenlor Games\\RegTest");
  // The file path is built from the maker and application names. The "Software" level appears in
  // the section name but not in the path.
  std::string file = m_temp.Sub("Quenlor Games/RegTest/registry.ini");
  EXPECT_EQ(app.GetFilePath(), file);
  // Creating the key wrote it, before any value.
  EXPECT_NE(ReadWhole(file).find("[Software\\Quenlor Games\\RegTest]"), std::string::npos);

  ASSERT_TRUE(app.WriteString("Language", "Deutsch"));
  ASSERT_TRUE(app.WriteString("Path", "/opt/game/data/"));
  ASSERT_TRUE(app.WriteString("Language", "Cesky"));  // replaces
  app.Close();

  // A fresh key object reads what the file holds: values outlive the objects
  // and the process, since nothing is kept in memory.
  RegKey again = AppKey();
  EXPECT_EQ(again.ReadString("Language"), "Cesky");
  EXPECT_EQ(again.ReadString("Path"), "/opt/game/data/");
  EXPECT_EQ(again.ReadString("Missing"), "");
  // A missing value and an empty name both read as an empty string, so a caller cannot tell them
  // from a stored "".
  EXPECT_EQ(again.ReadString(""), "");
  std::string text = ReadWhole(file);
  EXPECT_NE(text.find("Language=Cesky"), std::string::npos) << text;

  // The maker's own key (where LastRun goes) lives in the running application's file.
  RegKey maker = RegKey::Open(RegKey::Open(RegKey(), "SOFTWARE"), "Quenlor Games");
  EXPECT_TRUE(maker.WriteString("LastRun", "/opt/game/vostrel2"));
  // The maker's key has no application level of its own, yet it shares the application's file.
  EXPECT_EQ(maker.GetFilePath(), file);
  EXPECT_EQ(RegKey::Open(RegKey(), "software\\quenlor games").ReadString("LastRun"), "/opt/game/vostrel2");
}

TEST_F(RegistryTest, ValueNamesAreCaseSensitiveAndSizesLimited) {
  RegKey app = AppKey();
  ASSERT_TRUE(app.WriteString("language", "lower"));
  EXPECT_EQ(app.ReadString("Language"), "");
  EXPECT_EQ(app.ReadString("language"), "lower");

  RegKey other = RegKey::Open(app, "Sizes");
  // 1023 characters is the longest value that can be read back. A value of 1024 is still written
  // successfully, but reads as an empty string.
  ASSERT_TRUE(other.WriteString("Fits", std::string(1023, 'a')));
  EXPECT_EQ(other.ReadString("Fits"), std::string(1023, 'a'));
  ASSERT_TRUE(other.WriteString("Long", std::string(1024, 'b')));
  EXPECT_EQ(other.ReadString("Long"), "");
  // The listing stops at the value that does not fit.
  ASSERT_TRUE(other.WriteString("After", "x"));
  EXPECT_EQ(other.ReadString("After"), "");
}

TEST_F(RegistryTest, AwkwardValuesComeBackUnchanged) {
  RegKey app = AppKey();
  // These are texts an ini reader could change: a semicolon can start a comment, outer blanks and
  // quotes can be stripped, and a line break would end the value. "%3B" must not come back as ";",
  // so a percent sign in the value itself has to survive too.
  const std::string values[] = {"a;b ; c", "  padded  ", "\"quoted\"", "line\nbreak\r\nend", "100%", "%3B", "\"",
                                "C:\\Games\\Vostrel\\", ""};
  int i = 0;
  for (const std::string& value : values) {
    std::string name = "V" + std::to_string(i++);
    ASSERT_TRUE(app.WriteString(name, value)) << value;
    EXPECT_EQ(app.ReadString(name), value);
  }
  // Names the ini format cannot hold are refused.
  for (const char* name : {"", "a=b", "a;b", " lead", "line\nx"}) EXPECT_FALSE(app.WriteString(name, "v")) << name;
  // The root has no section to hold a value, so writing there is refused with false, not with an
  // exception.
  EXPECT_FALSE(RegKey().WriteString("AtRoot", "v"));
}

TEST_F(RegistryTest, OpeningFailsWithoutAWritableFolder) {
  // A regular file where the configuration folder should be: nothing can be created.
  { std::ofstream(m_temp.Sub("file")) << "x"; }
  // The path runs through a regular file, so no folder can be created below it.
  m_env.Set("XDG_CONFIG_HOME", m_temp.Sub("file/below"));
  EXPECT_THROW(AppKey(), RegKey::Exception);
  for (const char* bad : {"", "a]b", "x;y", "\\\\"}) EXPECT_THROW(RegKey::Open(RegKey(), bad), RegKey::Exception) << bad;
  try {
    // A missing throw is already reported by the loop above, whose first name is the empty one.
    // This block looks only at what the exception carries.
    RegKey::Open(RegKey(), "");
  } catch (const RegKey::Exception& e) {
    EXPECT_STREQ(e.GetFile(), "crReg");
  }
}

TEST_F(RegistryTest, SeveralLevelsAtOnceAndKeyNamesWithoutRegardToCase) {
  // A single path can hold several levels separated by backslashes, and the missing ones are
  // created on the way.
  RegKey deep = RegKey::Open(RegKey(), "Software\\Quenlor Games\\RegTest\\Tools\\Svn");
  ASSERT_TRUE(deep.WriteString("Exe", "/usr/bin/svn"));
  RegKey same = RegKey::Open(AppKey(), "TOOLS\\svn");
  EXPECT_EQ(same.ReadString("Exe"), "/usr/bin/svn");
}

TEST_F(RegistryTest, AppNameAndLanguageComeFromTheRegistry) {
  // These queries must come before any key is opened, because Open would create the file and the
  // folder would no longer be empty.
  EXPECT_EQ(GetLanguage(), "English");
  EXPECT_EQ(CountEntries(m_temp.Path()), 0u);  // the query wrote nothing
  // Unlike Open, OpenExisting throws for a missing key and creates nothing.
  EXPECT_THROW(RegKey::OpenExisting(RegKey(), "Software\\Quenlor Games"), RegKey::Exception);
  // With true only a stored or cached name is returned. With false the name given to SetAppName
  // steps in and is cached, so the same query with true then finds it.
  EXPECT_EQ(GetAppName(true), "");
  EXPECT_EQ(GetAppName(false), "RegTest");
  EXPECT_EQ(GetAppName(true), "RegTest");  // the default is cached now

  RegKey app = AppKey();
  ASSERT_TRUE(app.WriteString("Language", "Deutsch"));
  ASSERT_TRUE(app.WriteString("AppName", "Vostrel Deluxe"));
  EXPECT_EQ(GetLanguage(), "English");  // cached until the name is set again
  SetAppName("RegTest");
  EXPECT_EQ(GetLanguage(), "Deutsch");
  EXPECT_EQ(GetAppName(), "Vostrel Deluxe");
  // The raw name is the one passed to SetAppName, whatever AppName the registry holds.
  EXPECT_EQ(GetAppNameRaw(), "RegTest");
}

TEST_F(RegistryTest, NoDefaultNameReadsAgainNextTime) {
  // An empty answer is not cached, so the name stored afterwards is found without another
  // SetAppName.
  EXPECT_EQ(GetAppName(true), "");
  ASSERT_TRUE(AppKey().WriteString("AppName", "Later"));
  EXPECT_EQ(GetAppName(true), "Later");
}

}  // namespace

namespace {

// The other half of RegistryRestart.ValuesOutliveTheProcess, run as a new process.
TEST(RegistryRestart, ChildSide) {
  if (!std::getenv("QTK_REGISTRY_CHILD")) GTEST_SKIP() << "runs only as the child of ValuesOutliveTheProcess";
  // The configuration folder arrives through the inherited environment, but the application name
  // is state of the process and has to be set again.
  SetAppName("RegTest");
  RegKey app = RegKey::Open(RegKey::Open(RegKey::Open(RegKey(), "Software"), "Quenlor Games"), "RegTest");
  std::printf("VALUE=%s\n", app.ReadString("Version").c_str());
  std::printf("LANGUAGE=%s\n", GetLanguage().c_str());
  // Goes the other way: the parent looks for this value after the child has ended.
  ASSERT_TRUE(app.WriteString("FromChild", "child was here"));
}

TEST(RegistryRestart, ValuesOutliveTheProcess) {
  TempFolder temp;
  ScopedEnv env;
  env.Set("XDG_CONFIG_HOME", temp.Path());
  SetAppName("RegTest");
  RegKey app = RegKey::Open(RegKey(), "Software\\Quenlor Games\\RegTest");
  ASSERT_TRUE(app.WriteString("Version", "2.0.1 (build 7)"));
  ASSERT_TRUE(app.WriteString("Language", "Polski"));

  env.Set("QTK_REGISTRY_CHILD", "1");
  RCPtr<IBlock> input = CreateMemBlock(), output = CreateMemBlock(), error = CreateMemBlock();
  // The two parts are joined without a separator, so the directory has to end in one.
  std::string self = std::string(GetExecDirectory()) + GetExecFilename();
  u32 code = RunProcess(nullptr, {self, "--gtest_filter=RegistryRestart.ChildSide"}, input, output, error);
  std::string text(output->GetSize(), '\0');
  if (!text.empty()) output->Read(0, text.data(), output->GetSize());
  EXPECT_EQ(code, 0u) << text;
  EXPECT_NE(text.find("VALUE=2.0.1 (build 7)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("LANGUAGE=Polski\n"), std::string::npos) << text;
  // This key was opened before the child ran and still sees the child's value, because reading
  // goes back to the file.
  EXPECT_EQ(app.ReadString("FromChild"), "child was here");
  // There is no fixture here to reset the shared name.
  SetAppName("");
}

}  // namespace
