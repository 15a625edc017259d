// The game run headless on the demo data tree, outside developer mode, builds
// every entity state's render data and the precache list's entity behind the
// loading screen.
#include <gtest/gtest.h>

#include <string>

#include "support/DemoRun.h"

namespace {

TEST(PrecacheRun, TheLoadingScreenPrecachesTheListedEntity) {
  const ProgramOutcome run = RunDemoHeadless(
      "\nlocal frames = 0\n"
      "function terminal.OnRender()\n"
      "  frames = frames + 1\n"
      "  if frames >= 5 and not UI.ending then quit() end\n"
      "end\n");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("Precaching entity house..."), std::string::npos) << run.output;
  // A state inherited without records of its own shares its parent's data and
  // never turns the parent into the placeholder.
  EXPECT_EQ(run.output.find("Entity 'farmhouse': mesh file 'Common/ui/system/error"), std::string::npos) << run.output;
}

}  // namespace
