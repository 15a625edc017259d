// Test helper: runs the game headless (SDL's offscreen driver) on a temporary
// copy of the demo data tree, with the given Lua text appended to the global
// start-up script, and returns its exit code and output. The appended text
// should end the run (quit()) after some frames. The second form hands the
// copied data folder to `inspect` after the run, before it is removed (to read
// the files the run wrote).
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/RunProgram.h"

inline ProgramOutcome RunDemoHeadless(const std::string& autorunTail,
                                      const std::function<void(const std::filesystem::path&)>& inspect) {
  namespace fs = std::filesystem;
  char dir[] = "/tmp/vostrel-demo-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const fs::path root = dir;
  fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", root / "data", fs::copy_options::recursive);
  std::ofstream(root / "data/Data/ZMB/Global/autorun.lua", std::ios::app) << autorunTail;
  const fs::path before = fs::current_path();
  fs::current_path(root / "data");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  const ProgramOutcome run = RunProgram(std::string(VOSTREL_BINARY_DIR) + "/vostrel2", {});
  unsetenv("SDL_VIDEODRIVER");
  fs::current_path(before);
  if (inspect) inspect(root / "data");
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return run;
}

inline ProgramOutcome RunDemoHeadless(const std::string& autorunTail) { return RunDemoHeadless(autorunTail, nullptr); }
