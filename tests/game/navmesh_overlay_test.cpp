// The headless game on a copy of the demo data tree: the demo's F9 binding
// generates the current realm's navigation mesh and switches the overlay on
// (the view draws at the end of each scene pass), and off again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

TEST(NavMeshOverlay, TheDemoBindingShowsAndHidesTheMeshInTheRunningGame) {
  char dir[] = "/tmp/vostrel-navmesh-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path root = dir;
  fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", root / "data", fs::copy_options::recursive);
  // Presses the binding at frame 5 and 20 and ends the run after frame 30.
  std::ofstream(root / "data/Data/ZMB/Global/autorun.lua", std::ios::app)
      << "\nlocal frames = 0\n"
         "function terminal.OnRender()\n"
         "  frames = frames + 1\n"
         "  if frames == 5 or frames == 20 then\n"
         "    keybindings['+F9']()\n"
         "    print('overlay ' .. tostring(pf.GetDebugDrawMode('Enabled')) .. ' passable '\n"
         "          .. tostring(pf.GetDebugDrawMode('Passable')) .. ' polygon '\n"
         "          .. tostring(nav.GetContainingPolygon(point(1000, 1000, 0)) ~= nil))\n"
         "  end\n"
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
  EXPECT_NE(run.output.find("overlay true passable true polygon true"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("overlay false passable false"), std::string::npos) << run.output;
}

}  // namespace
