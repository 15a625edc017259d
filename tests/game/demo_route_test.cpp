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

#include "support/DemoRun.h"

namespace {

TEST(DemoRoute, TheHeadlessGamePrintsTheMissionsRoute) {
  // The run ends by itself after a few frames.
  const ProgramOutcome run = RunDemoHeadless(
      "\nlocal functions = 0\n"
      "for _, f in pairs(pf) do if type(f) == 'function' then functions = functions + 1 end end\n"
      "print('pf functions ' .. functions .. ' path ' .. tostring(pf.GetDebugDrawMode('Path')))\n"
      "local frames = 0\n"
      "function terminal.OnRender()\n"
      "  frames = frames + 1\n"
      "  if frames >= 30 and not UI.ending then quit() end\n"
      "end\n");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("demo route: 4 points, partial false"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("pf functions 16 path false"), std::string::npos) << run.output;
}

}  // namespace
