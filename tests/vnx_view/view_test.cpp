// Render views: the pair's queues and their passes, ClearFrame emptying the
// queues and freeing every terrain record's light list (AddressSanitizer sees a
// leak otherwise), and a single view's own defaults.
#include <gtest/gtest.h>

#include "support/NullRenderOp.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShader.h"
#include "vnx/view/reRenderView.h"

using VNX::RenderView;

namespace {

// An operation the queue takes in pass 0: it only needs a shader for the pass.
using NullOp = NullRenderOp;

}  // namespace

TEST(RenderViews, APairHasFourQueuesAtTheirPassesAndClearFrameEmptiesThem) {
  RenderView* pair[2] = {};
  int owner = 0;
  RenderView::Create(&owner, pair);
  ASSERT_TRUE(pair[0] && pair[1]);
  EXPECT_NE(pair[0], pair[1]);
  for (RenderView* v : pair) {
    ASSERT_TRUE(v->params);
    for (VNX::IRenderQueue* q : v->queues) ASSERT_TRUE(q);
    auto* q2 = static_cast<VNX::RenderQueue*>(v->queues[2]);
    auto* q3 = static_cast<VNX::RenderQueue*>(v->queues[3]);
    EXPECT_EQ(q2->GetPass(), 3);
    EXPECT_EQ(q3->GetPass(), 2);
    EXPECT_EQ(static_cast<VNX::RenderQueue*>(v->queues[0])->GetPass(), -1);
    EXPECT_EQ(q2->GetOwner(), &owner);
    EXPECT_EQ(v->flags[0], 0);
    EXPECT_EQ(v->flags[1], 1);
  }
  // Fill the first view's queues and terrain list, then clear the frame.
  RenderView& v = *pair[0];
  v.queues[0]->SetPass(0);
  v.queues[1]->SetPass(0);
  // A shader without an effect: the queue only stores it; nothing is drawn.
  QTK::RCPtr<VNX::Shader> shader(new VNX::Shader());
  NullOp ops[4];
  for (NullOp& op : ops)
    for (VNX::Shader*& s : op.m_shaders) s = shader.Get();
  ops[1].blended = true;
  for (int i = 0; i < 4; ++i) v.queues[i]->Add(&ops[i]);
  for (int i = 0; i < 3; ++i) {
    VNX::TerrainPatchRecord r;
    r.lights.assign(16 + i, i);
    v.terrain.push_back(r);
  }
  v.ClearFrame();
  EXPECT_TRUE(v.terrain.empty());
  for (VNX::IRenderQueue* q : v.queues) EXPECT_EQ(q->GetOpCount(), 0u);
  // The destructor frees what the list holds at the end.
  VNX::TerrainPatchRecord last;
  last.lights.assign(8, 1);
  pair[1]->terrain.push_back(last);
  RenderView::DestroyPair(pair);
  EXPECT_EQ(pair[0], nullptr);
  EXPECT_EQ(pair[1], nullptr);
}

TEST(RenderViews, ASingleViewHasTheViewDefaultsAndNoQueues) {
  RenderView v;
  VNX::View defaults;
  defaults.InitDefaults();
  EXPECT_FLOAT_EQ(v.view.fovY, defaults.fovY);
  EXPECT_FLOAT_EQ(v.view.zFar, defaults.zFar);
  for (VNX::IRenderQueue* q : v.queues) EXPECT_EQ(q, nullptr);
  EXPECT_TRUE(v.params);
  v.ClearFrame();
}
