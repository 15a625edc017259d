// The game run headless on a copy of the demo data tree, outside developer
// mode, builds every entity state's render data and the precache list's entity
// behind the loading screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

TEST(PrecacheRun, TheLoadingScreenPrecachesTheListedEntity) {
  char dir[] = "/tmp/vostrel-precache-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path root = dir;
  fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", root / "data", fs::copy_options::recursive);
  std::ofstream(root / "data/Data/ZMB/Global/autorun.lua", std::ios::app)
      << "\nlocal frames = 0\n"
         "function terminal.OnRender()\n"
         "  frames = frames + 1\n"
         "  if frames >= 5 and not UI.ending then quit() end\n"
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
  EXPECT_NE(run.output.find("Precaching entity house..."), std::string::npos) << run.output;
  // A state inherited without records of its own shares its parent's data and
  // never turns the parent into the placeholder.
  EXPECT_EQ(run.output.find("Entity 'farmhouse': mesh file 'Common/ui/system/error"), std::string::npos) << run.output;
}

}  // namespace
