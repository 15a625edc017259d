// The headless game on a copy of the demo data tree with texture streaming
// switched on by the start-up script: the renderer starts with its slots and
// fallback atlas, every frame runs the streaming step, the scripts reach the
// "DTM" table, and a rebuild asked for by a script happens in the main loop.
#include <gtest/gtest.h>

#include <string>

#include "support/DemoRun.h"

namespace {

TEST(StreamingRun, TheGameStreamsWhenTheStartupScriptSwitchesItOn) {
  const ProgramOutcome run = RunDemoHeadless(
      "\nSetVar('vnx.UseDtm', 1)\n"
      "local frames = 0\n"
      "function terminal.OnRender()\n"
      "  frames = frames + 1\n"
      "  if frames == 3 then\n"
      "    print('levels ' .. DTM.GetSlotLevels() .. ' boost ' .. DTM.GetPriorityBoost())\n"
      "    DTM.SetReloadDelay(100)\n"
      "    DTM.Reset()\n"
      "  end\n"
      "  if frames == 6 then DTM.TexName(0) end\n"
      "  if frames >= 20 and not UI.ending then quit() end\n"
      "end\n");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("levels 5 boost 170"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("texid 0: Common/ui/system/error.dds"), std::string::npos) << run.output;
}

}  // namespace
