// A private Xvfb server for one test, on a display number the server picks
// itself, so that test programs may run in parallel. Start() gives false (with
// the reason) when Xvfb is not installed or does not come up; tests then skip.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

class PrivateXServer {
 public:
  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer() { Stop(); }

  // Starts the server and points DISPLAY, SDL_VIDEODRIVER and XDG_RUNTIME_DIR at it.
  bool Start(std::string& why) {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) return Fail(why, "Xvfb is not installed");
    char dir[] = "/tmp/vostrel-x-XXXXXX";
    if (!mkdtemp(dir)) return Fail(why, "no temporary folder");
    m_dir = dir;
    int fds[2];
    if (pipe(fds) != 0) return Fail(why, "no pipe");
    // The server writes its display number to the pipe once it accepts clients.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {xvfb, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&m_server, xvfb, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      m_server = 0;
      return Fail(why, "Xvfb could not be started");
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return Fail(why, "Xvfb gave no display");
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    return true;
  }

  void Stop() {
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      int status = 0;
      waitpid(m_server, &status, 0);
      m_server = 0;
      unsetenv("DISPLAY");
    }
    if (!m_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_dir, ignored);
      m_dir.clear();
    }
  }

 private:
  static bool Fail(std::string& why, const char* text) {
    why = text;
    return false;
  }
  pid_t m_server = 0;
  std::string m_dir;
};
