// Child processes started with posix_spawn from an argument vector, never through
// a shell, and anonymous temporary files for their standard streams.
#pragma once
#include <string>
#include <vector>

namespace Platform {

// Creates a file in the folder with mkstemp (name unpredictable, mode 0600),
// unlinks it at once so that it disappears with its last descriptor, and
// returns the read-write descriptor, or -1 with errno set.
int CreateAnonymousTempFile(const std::string& folder);

// Starts argv[0] (looked up in PATH when it holds no slash) with the arguments,
// in the working folder (the caller's when null or empty), with standard input,
// output and error on the three descriptors and the caller's environment.
// Returns 0 and the child's id, or an errno value when it cannot be started
// (a missing program or folder included).
int SpawnProcess(const char* folder, const std::vector<std::string>& argv, int in, int out, int err, int& pid);

// Waits for the child to end; its exit code, 128 + the signal number when a
// signal ended it, or 0xFFFFFFFF when it cannot be waited for.
unsigned WaitProcess(int pid);

// Splits a command line as Windows programs do: blanks and tabs separate
// arguments; double quotes group, "" inside quotes gives one quote; a backslash
// is literal unless a run of them precedes a quote, where each pair gives one
// backslash and an odd one escapes the quote. Nothing else is special.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace Platform
