// The headless game on a copy of the demo data tree: the demo's F9 binding
// generates the current realm's navigation mesh and switches the overlay on
// (the view draws at the end of each scene pass), and off again.
#include <gtest/gtest.h>

#include <string>

#include "support/DemoRun.h"

namespace {

TEST(NavMeshOverlay, TheDemoBindingShowsAndHidesTheMeshInTheRunningGame) {
  // Presses the binding at frame 5 and 20 and ends the run after frame 30.
  const ProgramOutcome run = RunDemoHeadless(
      "\nlocal frames = 0\n"
      "function terminal.OnRender()\n"
      "  frames = frames + 1\n"
      "  if frames == 5 or frames == 20 then\n"
      "    keybindings['+F9']()\n"
      "    print('overlay ' .. tostring(pf.GetDebugDrawMode('Enabled')) .. ' passable '\n"
      "          .. tostring(pf.GetDebugDrawMode('Passable')) .. ' polygon '\n"
      "          .. tostring(nav.GetContainingPolygon(point(1000, 1000, 0)) ~= nil))\n"
      "  end\n"
      "  if frames >= 30 and not UI.ending then quit() end\n"
      "end\n");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("overlay true passable true polygon true"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("overlay false passable false"), std::string::npos) << run.output;
}

}  // namespace
