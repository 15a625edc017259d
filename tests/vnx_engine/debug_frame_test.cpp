// The debug drawing of the engine's frame on the recording back-end: shapes and
// labels queued during the frame are drawn at its end after the render hook of
// pass 8, and the shape queue is empty afterwards; the depth-buffer view draws
// its 256 grey quads after the hook of pass 7.
#include <gtest/gtest.h>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/gr/vnxDebugText3D.h"
#include "vnx/gr/vnxGr.h"
#include "vnx_engine/engine_support.h"

using namespace EngineTest;

namespace {

// Queues a box and a label while the frame draws.
class DebugHook : public VNX::IRenderHook {
 public:
  void Render(QTK::i32 pass) override {
    Mark("hook " + std::to_string(pass));
    if (pass != 8) return;
    VNX::DelayedRenderer::Instance().AddBox({0, 0, 0}, {1, 1, 1}, 0xFFFF0000);
    VNX::DrawText3D("x", {10, 10, 0});
  }
};

size_t IndexOf(const std::vector<std::string>& calls, const std::string& call, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i].rfind(call, 0) == 0) return i;
  return calls.size();
}

using DebugFrame = Fixture;

TEST_F(DebugFrame, QueuedShapesAndLabelsDrawAtTheFramesEnd) {
  // The data tree's immediate-mode and billboard effects and the label font.
  for (const char* f : {"shaders/VNX/gr.fx", "shaders/VNX/billboard.fx", "Common/ui/courier.tga"})
    WriteText(f, ReadSource(std::string("data/") + f));
  ASSERT_TRUE(Start());
  DebugHook hook;
  VNX::RegisterRenderHook(&hook);
  engine->Render(0);
  const std::vector<std::string>& calls = Rec().calls;
  const size_t hook8 = IndexOf(calls, "hook 8");
  ASSERT_LT(hook8, calls.size());
  const size_t label = IndexOf(calls, "DrawPrimitiveUP 4 2 20", hook8);
  const size_t box = IndexOf(calls, "DrawPrimitiveUP 2 12 16", hook8);
  EXPECT_LT(label, box) << "labels, then the queued shapes";
  EXPECT_LT(box, IndexOf(calls, "hook 9", hook8));
  EXPECT_TRUE(VNX::DelayedRenderer::Instance().Shapes().empty()) << "emptied every frame";
  EXPECT_EQ(VNX::DebugText3D::GetLabels().size(), 1u) << "kept until the next frame begins";
  // The next frame's labels start empty.
  VNX::UnregisterRenderHook(&hook);
  engine->Render(0);
  EXPECT_TRUE(VNX::DebugText3D::GetLabels().empty());
}

TEST_F(DebugFrame, DepthBufferViewDrawsItsGreyQuads) {
  ASSERT_TRUE(Start());
  HookDouble hook;
  VNX::RegisterRenderHook(&hook);
  VNX::Var::ShowDepthBuffer.Set(1);
  engine->Render(0);
  VNX::Var::ShowDepthBuffer.Set(0);
  VNX::UnregisterRenderHook(&hook);
  const std::vector<std::string>& calls = Rec().calls;
  const size_t hook7 = IndexOf(calls, "hook 7");
  size_t quads = 0;
  for (size_t i = hook7; i < IndexOf(calls, "hook 8"); ++i) quads += calls[i] == "DrawPrimitiveUP 5 2 16";
  EXPECT_EQ(quads, 256u);
}

}  // namespace
