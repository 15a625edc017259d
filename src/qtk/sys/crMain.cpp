/*
 * Keeps the command line and cuts a working copy of it into arguments, so GetCommandLine still
 * returns the uncut text. The argument pointers point into that copy, which is why both blocks are
 * allocated and freed together.
 */
#include "qtk/sys/crMain.h"

#include <cstring>
#include <string>

#include "qtk/sys/memAlloc.h"

namespace QTK {

namespace {
std::string g_commandLine;
char* g_workingCopy = nullptr;
const char** g_argv = nullptr;
i32 g_argc = 0;
}  // namespace

void SetCommandLine(const char* commandLine) { g_commandLine = commandLine ? commandLine : ""; }

const char* GetCommandLine() { return g_commandLine.c_str(); }

void SplitCommandLine() {
  // Releases the result of an earlier split, so the function may be called again.
  FreeArgs();
  const size_t length = g_commandLine.size();
  g_workingCopy = static_cast<char*>(Alloc(length + 1));
  std::memcpy(g_workingCopy, g_commandLine.c_str(), length + 1);

  i32 count = 0;
  // Counts argument starts to size the vector: "a  bc" has 2, at offsets 0 and 3.
  for (size_t i = 0; i < length; ++i) {
    if (g_workingCopy[i] != ' ' && (i == 0 || g_workingCopy[i - 1] == ' ')) ++count;
  }
  g_argv = static_cast<const char**>(Alloc(sizeof(const char*) * (count ? count : 1)));
  i32 n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (g_workingCopy[i] == ' ') {
      g_workingCopy[i] = 0;
    } else if (i == 0 || g_workingCopy[i - 1] == 0) {
      g_argv[n++] = g_workingCopy + i;
    }
  }
  g_argc = count;
}

i32 GetArgCount() { return g_argc; }

const char* GetArg(i32 index) {
  if (index < 0 || index >= g_argc) return nullptr;
  return g_argv[index];
}

void FreeArgs() {
  Free(g_argv);
  Free(g_workingCopy);
  g_argv = nullptr;
  g_workingCopy = nullptr;
  g_argc = 0;
}

i32 ProcessEntry(const char* commandLine, GameEntry gameMain) {
  SetCommandLine(commandLine);
  SplitCommandLine();
  const i32 result = gameMain();
  FreeArgs();
  return result;
}

}  // namespace QTK
