// The game run headless on a copy of the demo data tree prints the demo
// mission's route line: the walk past the first house, found by the mission
// script through the script library "pf". The start-up has registered all of
// "pf": the eleven path and placement functions and the five of the
// navigation-mesh view, with every view switch off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoRoute, TheHeadlessGamePrintsTheMissionsRoute) {
  char dir[] = "/tmp/vostrel-route-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path root = dir;
  fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", root / "data", fs::copy_options::recursive);
  // The run ends by itself after a few frames.
  std::ofstream(root / "data/Data/ZMB/Global/autorun.lua", std::ios::app)
      << "\nlocal functions = 0\n"
         "for _, f in pairs(pf) do if type(f) == 'function' then functions = functions + 1 end end\n"
         "print('pf functions ' .. functions .. ' path ' .. tostring(pf.GetDebugDrawMode('Path')))\n"
         "local frames = 0\n"
         "function terminal.OnRender()\n"
         "  frames = frames + 1\n"
         "  if frames >= 30 and not UI.ending then quit() end\n"
         "end\n";
  const fs::path before = fs::current_path();
  fs::current_path(root / "data");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  const ProgramOutcome run = RunProgram(std::string(VOSTREL_BINARY_DIR) + "/vostrel2", {});
  unsetenv("SDL_VIDEODRIVER");
  fs::current_path(before);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("demo route: 4 points, partial false"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("pf functions 16 path false"), std::string::npos) << run.output;
}

}  // namespace
