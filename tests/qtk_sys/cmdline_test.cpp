/*
 * Stores a command line, splits it at blanks into one process-wide argument list and reads it back
 * by index. Because that list is shared, each test empties it at the end, through FreeArgs or
 * through ProcessEntry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/sys/crMain.h"

using namespace QTK;

namespace {
// The line has to be set before it is split. Arguments are copied into strings, so the result
// outlives a later FreeArgs.
std::vector<std::string> Split(const char* line) {
  SetCommandLine(line);
  SplitCommandLine();
  std::vector<std::string> args;
  for (i32 i = 0; i < GetArgCount(); ++i) args.push_back(GetArg(i));
  return args;
}
}  // namespace

TEST(CommandLine, SplitsAtBlanksOnly) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  -safe   -world x ", {"-safe", "-world", "x"}},
      {"-ini=\"my file.ini\"", {"-ini=\"my", "file.ini\""}},
      {"a\tb c", {"a\tb", "c"}},
      {"-packs:a.tpk;b.tpk", {"-packs:a.tpk;b.tpk"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.line), c.args) << "command line [" << c.line << "]";
  }
  FreeArgs();
}

TEST(CommandLine, GetArgOutOfRangeIsNull) {
  Split("one two");
  EXPECT_EQ(GetArgCount(), 2);
  EXPECT_EQ(GetArg(-1), nullptr);
  EXPECT_EQ(GetArg(2), nullptr);
  EXPECT_STREQ(GetArg(1), "two");
  Split("");
  EXPECT_EQ(GetArgCount(), 0);
  EXPECT_EQ(GetArg(0), nullptr);
  FreeArgs();
  EXPECT_EQ(GetArgCount(), 0);
}

namespace {
std::vector<std::string> g_seen;
// Copies the arguments while the game runs, because the list is already empty when ProcessEntry
// returns. The 7 must come back as its result.
i32 RecordingGame() {
  for (i32 i = 0; i < GetArgCount(); ++i) g_seen.push_back(GetArg(i));
  return 7;
}
}  // namespace

TEST(CommandLine, ProcessEntryRunsTheGameWithTheArgumentsAndFreesThem) {
  EXPECT_EQ(ProcessEntry("  -safe   -world x ", &RecordingGame), 7);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"-safe", "-world", "x"}));
  EXPECT_EQ(GetArgCount(), 0);
}
