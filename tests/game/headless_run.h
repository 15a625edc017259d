// Runs vostrel2 headless (SDL offscreen) on a copy of the demo data tree whose
// global autorun script gets `autorun` appended, and collects what it prints.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunProgram.h"

inline ProgramOutcome RunDemoHeadless(const std::string& autorun) {
  namespace fs = std::filesystem;
  char dir[] = "/tmp/vostrel-run-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const fs::path root = dir;
  fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", root / "data", fs::copy_options::recursive);
  std::ofstream(root / "data/Data/ZMB/Global/autorun.lua", std::ios::app) << autorun;
  const fs::path before = fs::current_path();
  fs::current_path(root / "data");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  ProgramOutcome run = RunProgram(std::string(VOSTREL_BINARY_DIR) + "/vostrel2", {});
  unsetenv("SDL_VIDEODRIVER");
  fs::current_path(before);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return run;
}

// Autorun lines that end the run after `frames` frames.
inline std::string QuitAfterFrames(int frames) {
  return "\nlocal frames = 0\n"
         "function terminal.OnRender()\n"
         "  frames = frames + 1\n"
         "  if frames >= " +
         std::to_string(frames) +
         " and not UI.ending then quit() end\n"
         "end\n";
}
