/*
 * Runs child programs on three given descriptors, waits for them, and turns a command line into an
 * argument vector. The vector from SplitCommandLine suits SpawnProcess, and the id that one
 * returns goes to WaitProcess, which also reaps the child. The functions share no state of their
 * own.
 */
#include "platform/system/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace Platform {

int CreateAnonymousTempFile(const std::string& folder) {
  std::string pattern = folder;
  if (pattern.empty()) pattern = "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "~qtk-temp-XXXXXX";
  // mkostemp writes the chosen name over the X characters, so it needs a writable copy with a
  // terminator.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name.data());
  return fd;
}

int SpawnProcess(const char* folder, const std::vector<std::string>& argv, int in, int out, int err, int& pid) {
  pid = -1;
  if (argv.empty() || argv[0].empty()) return ENOENT;
  // The pointers borrow the strings of argv, which must stay unchanged until posix_spawnp returns;
  // the null entry marks the end of the list.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A missing working folder fails here rather than in the child.
  if (folder && *folder) {
    struct stat st {};
    if (::stat(folder, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
  int rc = 0;
  // dup2 onto the standard numbers clears close-on-exec on the copies.
  if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (!rc && folder && *folder) rc = posix_spawn_file_actions_addchdir_np(&actions, folder);
  if (!rc) {
    pid_t child = -1;
    rc = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    if (!rc) pid = child;
  }
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

unsigned WaitProcess(int pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return 0xFFFFFFFFu;
  }
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  // A child ended by signal 9 gives 137, the value a shell would report.
  if (WIFSIGNALED(status)) return 128u + static_cast<unsigned>(WTERMSIG(status));
  return 0xFFFFFFFFu;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        size_t run = 0;
        while (i < n && line[i] == '\\') {
          ++run;
          ++i;
        }
        // Three backslashes before a quote give one backslash and a literal quote. Two give one
        // backslash and leave the quote for the next pass, where it opens or closes a group.
        if (i < n && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        // The quote itself adds no character, so a bare pair of quotes yields an empty argument. A
        // group left open runs to the end of the line.
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace Platform
