/*
 * Starts a child process from an argument vector, drains both of its output streams until they
 * close, then reaps it and turns its wait status into one number. Two helpers build the
 * environment and the pointer arrays, whose strings Run keeps alive until the spawn has returned.
 * The order is fixed: the parent closes its write ends before it reads, and it waits only after
 * reading, so a child with much output cannot block forever on a full pipe.
 */
#include "qtk/fs/svn/svnRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace QTK {
namespace SvnRun {

std::string ExStartFailed::What() const {
  return "ExRunProcessFailed: cannot start " + m_program + ": " + std::strerror(m_error);
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The process's environment with the messages in English; LC_ALL would override
// LC_MESSAGES, so its value moves to LC_CTYPE, which keeps file names decoding.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  std::string all;
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, "LC_ALL=", 7) == 0) {
      all = entry + 7;
      continue;
    }
    if (std::strncmp(entry, "LC_MESSAGES=", 12) == 0 || std::strncmp(entry, "LANGUAGE=", 9) == 0) continue;
    if (!all.empty() && std::strncmp(entry, "LC_CTYPE=", 9) == 0) continue;
    env.emplace_back(entry);
  }
  if (!all.empty()) {
    // LC_CTYPE can stand before LC_ALL in the environment and then has been copied already, so it
    // is dropped here. With LC_ALL=de_DE.UTF-8 the child gets LC_CTYPE=de_DE.UTF-8 and
    // LC_MESSAGES=C.
    for (auto it = env.begin(); it != env.end();) {
      it = it->compare(0, 9, "LC_CTYPE=") == 0 ? env.erase(it) : it + 1;
    }
    env.push_back("LC_CTYPE=" + all);
  }
  env.emplace_back("LC_MESSAGES=C");
  return env;
}

// The pointers borrow the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The final null ends the array for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result Run(const std::vector<std::string>& argvIn, const char* workFolder) {
  if (argvIn.empty()) throw ExStartFailed("", EINVAL);
  std::vector<std::string> args = argvIn;
  std::vector<std::string> envStrings = ChildEnvironment();
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(envStrings);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw ExStartFailed(args[0], errno);
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw ExStartFailed(args[0], errno);
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  if (workFolder) posix_spawn_file_actions_addchdir_np(&actions, workFolder);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw ExStartFailed(args[0], rc);
  // While the parent holds a write end, read never reports end of file and the loop below would
  // not finish.
  outWrite.Close();
  errWrite.Close();

  Result result;
  pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, which fetches what is left in the pipe before it returns
      // 0. A finished stream has fd -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit keeps its own code; a child ended by signal 9 gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace SvnRun
}  // namespace QTK
