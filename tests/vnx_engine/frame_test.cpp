// The engine's frame on the recording back-end: the fixed order of its passes
// (plain, with post-processing inside the main pass, with a water reflection),
// the pause of the render queue, the clock and the object stamp.
#include <gtest/gtest.h>

#include "vnx_engine/engine_support.h"

using namespace EngineTest;

namespace {

// The frame's steps in the device's record: scene begin and end, clears by
// flag, hooks, queue draws, post-processing (the copy of the scene and the
// quads of its stages), screenshots (reading the back buffer) and present.
std::vector<std::string> Steps() {
  std::vector<std::string> out;
  for (const std::string& c : Rec().calls) {
    if (c == "BeginScene" || c == "EndScene" || c == "Present" || c.rfind("hook ", 0) == 0 ||
        c.find(" opaque ") != std::string::npos || c.find(" additive") != std::string::npos)
      out.push_back(c);
    else if (c.rfind("Clear ", 0) == 0) {
      // A clear of depth (and stencil where the target has it) without colour.
      const int flags = std::atoi(c.c_str() + 6);
      out.push_back((flags & 3) == 2 ? "depth clear" : "clear " + std::to_string(flags));
    }
    else if (c.rfind("StretchRect", 0) == 0)
      out.push_back("copy");
    else if (c.rfind("DrawPrimitiveUP 5 2 20", 0) == 0)
      out.push_back("quad");
    else if (c == "GetRenderTargetData")
      out.push_back("shot");
  }
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

// A chain of two stages over the demo effect.
const char* kTwoStages = R"lua(
pp_effect = {
  { renderpath = "", fxfile = "VNX/PostFrame.fx",
    registers = { half = { size = "0.5" }, frame = { texture = "Common/ui/system/ppframe.dds" } },
    stages = { { output = "half", inputs = { "#scene" } }, { output = "#screen", inputs = { "half", "frame" } } } },
}
)lua";

class Frame : public Fixture {
 protected:
  void SetUpChain() {
    WriteText("pp/chain.lua", kTwoStages);
    VNX::Var::EnablePostprocess.Set(1);
    VNX::Var::Postprocess.Set("pp/chain.lua");
  }
};

}  // namespace

TEST_F(Frame, OneFrameRunsThePassesInTheirFixedOrder) {
  struct Case {
    const char* name;
    int beforeTransparents;
    float water;
    const char* steps;
  };
  const Case cases[] = {
      {"plain", 0, 0.0f,
       "BeginScene, hook 0, depth clear, hook 5, main opaque 0, hook 6, blended opaque 1, main additive, hook 7, "
       "copy, quad, quad, "},
      {"post-processing before the transparent objects", 1, 0.0f,
       "BeginScene, hook 0, depth clear, hook 5, main opaque 0, hook 6, copy, quad, quad, blended opaque 1, "
       "main additive, hook 7, "},
      {"with a water reflection", 0, 2.0f,
       "BeginScene, hook 0, hook 1, depth clear, hook 5, reflection main opaque 0, hook 6, reflection blended opaque 1, "
       "reflection main additive, hook 7, hook 2, depth clear, hook 5, main opaque 0, hook 6, blended opaque 1, "
       "main additive, hook 7, copy, quad, quad, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpChain();
    VNX::Var::ObjectBlending.Set(1);
    VNX::Var::PostprocessBeforeTransparents.Set(c.beforeTransparents);
    VNX::Var::WaterReflection.Set(c.water != 0.0f ? 1 : 0);
    TerrainDouble::s_level = c.water;
    ApplyVars();
    ASSERT_TRUE(Start());
    UseQueueDoubles();
    HookDouble hook;
    VNX::RegisterRenderHook(&hook);
    // The first frame sets the chain and the water target up.
    engine->Render(0);
    Rec().calls.clear();
    VNX::Engine::RequestScreenshot("before.png", false);
    engine->Render(0);
    const std::string first = Join(Steps());
    VNX::Engine::RequestScreenshot("after.png", true);
    Rec().calls.clear();
    engine->Render(0);
    const std::string second = Join(Steps());
    // Each frame takes the screenshot at its own point of the frame.
    EXPECT_EQ(first, std::string(c.steps) + "hook 8, shot, hook 9, EndScene, Present");
    EXPECT_EQ(second, std::string(c.steps) + "hook 8, hook 9, shot, EndScene, Present");
    VNX::UnregisterRenderHook(&hook);
    delete engine;
    engine = nullptr;
    ResetVars();
  }
}
