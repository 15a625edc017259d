// The game run headless on the demo data tree, outside developer mode, builds
// every entity state's render data and the precache list's entity behind the
// loading screen.
#include "headless_run.h"

namespace {

TEST(PrecacheRun, TheLoadingScreenPrecachesTheListedEntity) {
  const ProgramOutcome run = RunDemoHeadless(QuitAfterFrames(5));
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("Precaching entity house..."), std::string::npos) << run.output;
  // A state inherited without records of its own shares its parent's data and
  // never turns the parent into the placeholder.
  EXPECT_EQ(run.output.find("Entity 'farmhouse': mesh file 'Common/ui/system/error"), std::string::npos) << run.output;
}

}  // namespace
