/*
 * Runs real child programs and compares their output blocks and exit codes, then tests temporary
 * files and command line splitting directly. The process tests share a fixture that gives each
 * test its own folder and points TMPDIR into it, so a leftover file is noticed at teardown. A
 * program that runs and fails reports through its exit code, whereas one that cannot be started
 * throws.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system/Spawn.h"
#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/system/crSystem.h"
#include "system_support.h"

using namespace QTK;

namespace {

// Sizes the string from the block first; an empty block is not read at all.
std::string Text(const RCPtr<IBlock>& block) {
  std::string text(block->GetSize(), '\0');
  if (!text.empty()) block->Read(0, text.data(), block->GetSize());
  return text;
}

RCPtr<IBlock> Block(const std::string& text) {
  RCPtr<IBlock> block = CreateMemBlock();
  block->SetSize(static_cast<u32>(text.size()));
  if (!text.empty()) block->Write(0, text.data(), static_cast<u32>(text.size()));
  return block;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.Path().empty());
    ASSERT_EQ(::mkdir(m_temp.Sub("tmp").c_str(), 0700), 0);
    // Redirected before any child runs, so temporary files land in the folder that TearDown
    // counts.
    m_env.Set("TMPDIR", m_temp.Sub("tmp"));
  }
  // No temporary file outlives a run.
  void TearDown() override { EXPECT_EQ(CountEntries(m_temp.Sub("tmp")), 0u); }

  TempFolder m_temp;
  ScopedEnv m_env;
  // The output blocks start with old text on purpose: a run that only overwrote the beginning
  // would leave part of it behind.
  RCPtr<IBlock> m_in = CreateMemBlock(), m_out = Block("stale content"), m_err = Block("stale");
};

TEST_F(ProcessTest, EchoReturnsItsOutputAndExitCode) {
  // The three blanks separate two arguments, which echo joins with a single one.
  EXPECT_EQ(RunProcess(nullptr, "echo hello   world", m_in, m_out, m_err), 0u);
  EXPECT_EQ(Text(m_out), "hello world\n");
  EXPECT_EQ(Text(m_err), "");  // resized to what the child wrote
  // An unsuccessful program is an ordinary result: its code is returned and nothing is thrown.
  EXPECT_EQ(RunProcess(nullptr, "false", m_in, m_out, m_err), 1u);
  EXPECT_EQ(Text(m_out), "");
}

TEST_F(ProcessTest, InputFolderAndErrorStreams) {
  RCPtr<IBlock> input = Block("line one\nline two\n");
  EXPECT_EQ(RunProcess(nullptr, "cat", input, m_out, m_err), 0u);
  EXPECT_EQ(Text(m_out), "line one\nline two\n");

  // The first argument becomes the child's working folder, which pwd prints.
  EXPECT_EQ(RunProcess(m_temp.Path().c_str(), "pwd", m_in, m_out, m_err), 0u);
  EXPECT_EQ(Text(m_out), m_temp.Path() + "\n");

  EXPECT_NE(RunProcess(nullptr, "ls /nonexistent-folder-of-the-test", m_in, m_out, m_err), 0u);
  EXPECT_EQ(Text(m_out), "");
  EXPECT_NE(Text(m_err), "");
}

// Shell characters are plain text in arguments: nothing but the program runs.
TEST_F(ProcessTest, ArgumentsAreNeverInterpretedByAShell) {
  std::string marker = m_temp.Sub("pwned");
  std::string nasty = "a \"b\" & touch " + marker + "; rm -rf x | $(id) `id` > " + marker;
  // The backslash and n reach printf as two characters, and printf itself turns them into a line
  // break.
  EXPECT_EQ(RunProcess(nullptr, std::vector<std::string>{"printf", "[%s]\\n", nasty}, m_in, m_out, m_err), 0u);
  EXPECT_EQ(Text(m_out), "[" + nasty + "]\n");
  EXPECT_FALSE(std::filesystem::exists(marker));

  // In a command line, quotes group and \" stands for a quote.
  std::string line = "printf [%s]\\n \"/x/my \\\"dir\\\" & more; touch " + marker + "\" two";
  // The quoted part arrives as one argument and "two" as another. printf repeats its format for
  // each, hence two bracketed lines.
  EXPECT_EQ(RunProcess(nullptr, line.c_str(), m_in, m_out, m_err), 0u);
  EXPECT_EQ(Text(m_out), "[/x/my \"dir\" & more; touch " + marker + "]\n[two]\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, AProgramThatCannotStartThrows) {
  EXPECT_THROW(RunProcess(nullptr, "/nonexistent/program arg", m_in, m_out, m_err), ExRunProcessFailed);
  EXPECT_THROW(RunProcess(nullptr, "", m_in, m_out, m_err), ExRunProcessFailed);
  EXPECT_THROW(RunProcess(m_temp.Sub("missing").c_str(), "echo", m_in, m_out, m_err), ExRunProcessFailed);
  // A missing output block is refused in the same way as a missing program or folder.
  EXPECT_THROW(RunProcess(nullptr, "echo", m_in, RCPtr<IBlock>(), m_err), ExRunProcessFailed);
  try {
    RunProcess(nullptr, "/nonexistent/program", m_in, m_out, m_err);
  } catch (const ExRunProcessFailed& e) {
    // The throw site carries this fixed name instead of a source path.
    EXPECT_STREQ(e.GetFile(), "crSystem");
  }
}

TEST_F(ProcessTest, TempFilesAreUnlinkedAtOnce) {
  int fd = CreateTempFile();
  ASSERT_GE(fd, 0);
  // The name is already gone while the descriptor stays open, so the file remains writable and
  // disappears when it is closed.
  EXPECT_EQ(CountEntries(m_temp.Sub("tmp")), 0u);
  EXPECT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  m_env.Set("TMPDIR", m_temp.Sub("no/such/folder"));
  EXPECT_THROW(CreateTempFile(), ExCantCreateTempFile);
}

// This splitter honours quotes and tabs, unlike the QTK function of the same name, which splits at
// blanks only. A pair of quotes yields one empty argument, while an empty line yields none; inside
// quotes, a doubled quote stands for one literal quote.
TEST(CommandLineSplit, WindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a\\\\b", {"a\\\\b"}},            // backslashes not before a quote stay
      {"a\\\"b", {"a\"b"}},              // \" is a quote
      {"\"a\\\\\" b", {"a\\", "b"}},     // \\" is a backslash, then the quote ends
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a;b&c|d", {"a;b&c|d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
