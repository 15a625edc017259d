// Runs the crash child in a temporary folder and checks what the crash guard left:
// the exit code, the renamed log, the copies below the failing function's name,
// "autotest.crash", the report's lines and the dump.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "crash_support.h"
#include "qtk/fs/blkMem.h"
#include "qtk/sys/crash/crCrash.h"
#include "qtk/sys/system/crSystem.h"

using namespace QTK;

namespace {

// What one run of the child leaves behind. Run fills output from the child's error stream, not its
// standard output, so a failed exit code check can print what the child complained about.
struct ChildRun {
  u32 exitCode = 0;
  std::string output;
};

// Each test gets its own fixture object and so its own folder, which the child receives both as
// working directory and as second argument. Logs of one test therefore can't be counted by
// another.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty path the child would
    // build its folders as "/logs" and "/crashes", outside the temporary folder.
    ASSERT_FALSE(m_temp.Path().empty());
    // Everything the child writes stays below the temporary folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      ::setenv(name, m_temp.Path().c_str(), 1);
    m_user = GetUserName();
  }

  ChildRun Run(const std::string& mode) {
    RCPtr<IBlock> input = CreateMemBlock(), output = CreateMemBlock(), error = CreateMemBlock();
    ChildRun run;
    run.exitCode = RunProcess(m_temp.Path().c_str(), {CRASH_CHILD_PATH, mode, m_temp.Path()}, input, output, error);
    // The string is sized first because Read copies straight into its storage. An empty stream
    // skips the read.
    run.output.resize(error->GetSize());
    if (!run.output.empty()) error->Read(0, run.output.data(), error->GetSize());
    return run;
  }

  // The one crash log in the log folder, named "<user>-<date>.crash".
  std::string CrashLogName() {
    // ASSERT macros can't be used in a function that returns a value, so a wrong number of files
    // is recorded with EXPECT and answered with an empty string. Callers assert on that before
    // they cut the name.
    std::vector<std::string> files = FilesIn(m_temp.Sub("logs"));
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return std::string();
    const std::string& name = files[0];
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(name.rfind(m_user + "-", 0), 0u) << name;
    EXPECT_GT(name.size(), 6u);
    EXPECT_EQ(name.substr(name.size() - 6), ".crash") << name;
    return name;
  }

  TempFolder m_temp;
  std::string m_user;
};

TEST_F(CrashTest, NullWriteReportsWithSymbolsCopiesAndDump) {
  ChildRun run = Run("null");
  // The child's main returns only 0 or 2, so 255 shows that the guard ended the process and main
  // didn't finish normally.
  EXPECT_EQ(run.exitCode, 255u) << run.output;

  std::string name = CrashLogName();
  ASSERT_FALSE(name.empty());
  // Removing the six characters of ".crash" gives the stem that the log copy and the dump share.
  std::string base = name.substr(0, name.size() - 6);
  std::string log = ReadWhole(m_temp.Sub("logs/" + name));

  // The copies below the failing function's bare name.
  std::string folder = m_temp.Sub("crashes/WriteThroughNull");
  // FilesIn sorts, so ".crash" stands before ".dmp". Comparing the whole vector also fails when an
  // extra file turns up.
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{base + ".crash", base + ".dmp"}));
  EXPECT_EQ(ReadWhole(folder + "/" + base + ".crash"), log);
  EXPECT_EQ(ReadWhole(m_temp.Sub("autotest.crash")), log);

  // Pieces of the report in the order they must appear. The function line is split in two because
  // the text between the label and the name isn't checked, and offsets after "+0x" are left open
  // for the same reason.
  const char* expected[] = {
      "[Debug] *** executable info",
      "[Debug] -- Exception Information\r\n",
      "[Debug] Module:        \tcrash_child\r\n",
      "[Debug] Function:      \t",
      " CrashChild::WriteThroughNull+0x",
      "[Debug] Error:         \tAccess violation\r\n",
      "[Debug] Remarks:       \tWrite to location 0000000000000000\r\n",
      "[Debug] CS:RIP:",
      "[Debug] Registers:",
      "[Debug] Stack:",
      " --> exception fired here.",
      "[Debug] Modules:",
      "crash_child, loaded at 0x",
      "[Debug] Last lua lines:",
      "[Debug] Data/start.lua (3): local x = 1\r\n",
      "[Debug] Data/start.lua (4): Crash()\r\n[Debug] \r\n",
      "Crash callback ran\n",
      "[Debug] *** Debug::Done()",
  };
  // The next search starts where the last match began, so order is checked without requiring the
  // lines to be adjacent. A missing piece leaves the position alone, so the pieces after it are
  // still checked and each gap is reported by itself.
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  // The call chain names the guard that ran the function.
  EXPECT_NE(log.find("QTK::Debug::GuardedCall+0x"), std::string::npos);

  // The dump: magic, version, signal, code, then the access's parameters.
  std::string dump = ReadWhole(folder + "/" + base + ".dmp");
  // The reads below go up to byte 48 (32 plus two 8-byte parameters), so a shorter dump has to
  // stop the test here.
  ASSERT_GE(dump.size(), 64u);
  EXPECT_EQ(dump.substr(0, 8), "QTKDUMP1");
  u32 version, signal, code, count;
  u64 parameters[2];
  // Copying bytes avoids reading integers through a cast pointer, which would break alignment and
  // aliasing rules. The fields lie at 8, 12, 16 and 28, and the bytes from 20 to 27 aren't
  // examined.
  std::memcpy(&version, &dump[8], 4);
  std::memcpy(&signal, &dump[12], 4);
  std::memcpy(&code, &dump[16], 4);
  std::memcpy(&count, &dump[28], 4);
  std::memcpy(parameters, &dump[32], 16);
  EXPECT_EQ(version, 1u);
  // Signal 11 is SIGSEGV on Linux.
  EXPECT_EQ(signal, 11u);
  EXPECT_EQ(code, Debug::kExAccessViolation);
  EXPECT_EQ(count, 2u);
  // A first parameter of 1 goes with the word "Write" in the report, and the second is the
  // address, here 0, which the report prints as sixteen zeros.
  EXPECT_EQ(parameters[0], 1u);
  EXPECT_EQ(parameters[1], 0u);
  EXPECT_NE(dump.find("crash_child"), std::string::npos);  // the module list
}

// Runs the child once per mode. In the thread case 255 also proves that the guard ends the whole
// process from a worker thread, because the child would return 0 after joining it.
TEST_F(CrashTest, FaultsAndExceptionsAreNamed) {
  struct Case {
    const char* mode;
    const char* line;       // a line the report must hold
    const char* subfolder;  // where the copies go ("" for the crash folder itself)
  } cases[] = {
      {"read-null", "Remarks:       \tRead from location 0000000000000000", "ReadThroughNull"},
      {"divide", "Error:         \tInteger divide by zero", "DivideByZero"},
      {"qtk", "thing.cpp(42): [Debug] : QTK Exception fired", ""},
      {"std", "Error:         \tUnknown exception", ""},
      {"overflow", "Error:         \tStack overflow", "Recurse"},
      {"thread", "Error:         \tAccess violation", "WriteThroughNull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh folder for each case keeps the check for exactly one log valid. Run works on the
    // fixture's folder, so the process is started directly here.
    TempFolder temp;
    ::setenv("XDG_STATE_HOME", temp.Path().c_str(), 1);
    RCPtr<IBlock> input = CreateMemBlock(), output = CreateMemBlock(), error = CreateMemBlock();
    u32 exitCode = RunProcess(temp.Path().c_str(), {CRASH_CHILD_PATH, c.mode, temp.Path()}, input, output, error);
    EXPECT_EQ(exitCode, 255u);
    std::vector<std::string> logs = FilesIn(temp.Sub("logs"));
    ASSERT_EQ(logs.size(), 1u);
    std::string log = ReadWhole(temp.Sub("logs/" + logs[0]));
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Only the first character is tested: an empty subfolder means the copies lie in the crash
    // folder itself, as they do for the two thrown exceptions.
    std::string copies = *c.subfolder ? temp.Sub(std::string("crashes/") + c.subfolder) : temp.Sub("crashes");
    std::string base = logs[0].substr(0, logs[0].size() - 6);
    EXPECT_EQ(FilesIn(copies), (std::vector<std::string>{base + ".crash", base + ".dmp"}));
    // The thrown library exception has to leave two traces, its throw site reduced from a full
    // path to "thing.cpp(42)" and the general exception name. The table holds just one of them.
    if (std::strcmp(c.mode, "qtk") == 0) {
      EXPECT_NE(log.find("Error:         \tUnknown exception"), std::string::npos);
    }
  }
}

// The child switches the Debug category off after Init. The report's lines then vanish, while the
// callback's WriteLog text, the copies and the dump remain.
TEST_F(CrashTest, DebugCategoryOffStillDumpsAndCopies) {
  ChildRun run = Run("debug-off");
  EXPECT_EQ(run.exitCode, 255u);
  std::string name = CrashLogName();
  ASSERT_FALSE(name.empty());
  std::string log = ReadWhole(m_temp.Sub("logs/" + name));
  EXPECT_EQ(log.find("Exception Information"), std::string::npos);
  EXPECT_NE(log.find("Crash callback ran"), std::string::npos);
  std::string base = name.substr(0, name.size() - 6);
  EXPECT_EQ(FilesIn(m_temp.Sub("crashes/WriteThroughNull")),
            (std::vector<std::string>{base + ".crash", base + ".dmp"}));
}

TEST_F(CrashTest, WithoutCrashFolderOnlyTheLogIsRenamed) {
  ChildRun run = Run("no-crash-folder");
  EXPECT_EQ(run.exitCode, 255u);
  EXPECT_FALSE(CrashLogName().empty());
  // FoldersIn also returns an empty list when the folder doesn't exist, because the iterator takes
  // an error code. The exists check after it tells a missing folder from an empty one.
  EXPECT_TRUE(FoldersIn(m_temp.Sub("crashes")).empty());
  EXPECT_FALSE(std::filesystem::exists(m_temp.Sub("crashes")));
  EXPECT_FALSE(std::filesystem::exists(m_temp.Sub("autotest.crash")));
}

TEST_F(CrashTest, NormalReturnLeavesTheLog) {
  ChildRun run = Run("ok");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::vector<std::string> files = FilesIn(m_temp.Sub("logs"));
  ASSERT_EQ(files.size(), 1u);
  // Without a crash the log keeps its four-character ".log" ending, since no rename takes place.
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".log");
  EXPECT_FALSE(std::filesystem::exists(m_temp.Sub("crashes")));
}

// The language exception code and the unlisted code 0 both end in the same fallback name.
TEST(CrashNames, ExceptionNames) {
  struct Case {
    u32 code;
    const char* name;
  } cases[] = {
      {Debug::kExAccessViolation, "Access violation"},    {Debug::kExDatatypeMisalignment, "Datatype misalignment"},
      {Debug::kExInPageError, "In page error"},           {Debug::kExIllegalInstruction, "Illegal instruction"},
      {Debug::kExFltDivideByZero, "Float divide by zero"}, {Debug::kExIntDivideByZero, "Integer divide by zero"},
      {Debug::kExIntOverflow, "Integer overflow"},        {Debug::kExPrivInstruction, "Privilege instruction"},
      {Debug::kExStackOverflow, "Stack overflow"},        {Debug::kExArrayBoundsExceeded, "Array bounds exceeded"},
      {Debug::kExLanguage, "Unknown exception"},          {0, "Unknown exception"},
  };
  for (const Case& c : cases) {
    Debug::ExceptionRecord record;
    record.code = c.code;
    EXPECT_STREQ(Debug::GetExceptionName(record), c.name);
  }
}

// Feeds hand-made signal data to the translation, so no fault has to be raised. SIGTRAP stands for
// a signal without a mapping and yields code 0.
TEST(CrashNames, SignalsBecomeExceptionCodes) {
  struct Case {
    int signal, code;
    u32 expected;
  } cases[] = {
      {SIGBUS, BUS_ADRALN, Debug::kExDatatypeMisalignment}, {SIGBUS, BUS_ADRERR, Debug::kExInPageError},
      {SIGILL, ILL_ILLOPC, Debug::kExIllegalInstruction},   {SIGILL, ILL_PRVOPC, Debug::kExPrivInstruction},
      {SIGFPE, FPE_INTDIV, Debug::kExIntDivideByZero},      {SIGFPE, FPE_INTOVF, Debug::kExIntOverflow},
      {SIGFPE, FPE_FLTDIV, Debug::kExFltDivideByZero},      {SIGFPE, FPE_FLTOVF, Debug::kExFltOverflow},
      {SIGFPE, FPE_FLTUND, Debug::kExFltUnderflow},         {SIGFPE, FPE_FLTRES, Debug::kExFltInexactResult},
      {SIGFPE, FPE_FLTINV, Debug::kExFltInvalidOperation},  {SIGFPE, FPE_FLTSUB, Debug::kExArrayBoundsExceeded},
      {SIGSEGV, SEGV_MAPERR, Debug::kExAccessViolation},    {SIGTRAP, 0, 0},
  };
  for (const Case& c : cases) {
    siginfo_t info{};
    info.si_signo = c.signal;
    info.si_code = c.code;
    Debug::ExceptionRecord record;
    Debug::ProcessorContext context;
    // The machine context is null, so the mapping must work from the signal number and si_code
    // alone.
    Debug::RecordFromSignal(c.signal, &info, nullptr, record, context);
    EXPECT_EQ(record.code, c.expected) << c.signal << " " << c.code;
    EXPECT_EQ(record.signal, c.signal);
  }
}

// A failing function's name with characters a folder name cannot hold.
TEST(CrashFiles, FunctionNameIsMadeAFolderName) {
  TempFolder temp;
  Debug::SetDebuggerOutput(false);
  ASSERT_TRUE(Debug::Init(temp.Sub("logs").c_str(), temp.Sub("crashes").c_str(), temp.Sub("d.dmp").c_str()));
  // The name is read while it still ends in ".log", because the expected stem is built by cutting
  // four characters: x.log becomes <user>-x.
  std::string logName = FilesIn(temp.Sub("logs")).at(0);
  Debug::Done();
  { std::ofstream(temp.Sub("d.dmp")) << "dump"; }
  // Seven characters after "operator" are unsuitable, and each becomes one underscore. Were the
  // slash kept, it would split the name into nested folders.
  Debug::SetFailingFunction("operator<:?\"|*/x");
  Debug::CopyCrashFiles();
  EXPECT_EQ(FoldersIn(temp.Sub("crashes")), (std::vector<std::string>{"operator_______x"}));
  std::string base = GetUserName() + "-" + logName.substr(0, logName.size() - 4);
  EXPECT_EQ(FilesIn(temp.Sub("crashes/operator_______x")),
            (std::vector<std::string>{base + ".crash", base + ".dmp"}));
  EXPECT_EQ(Debug::GetCrashCopyPath(), temp.Sub("crashes/operator_______x/" + base + ".crash"));
  // The failing function's name outlives this test, so it is cleared for whatever runs next in the
  // process.
  Debug::SetFailingFunction("");
}

}  // namespace
