// The render queue on the recording back-end: effect Begin/End per shader and
// bucket, bindings only when they change, primitive counts, the opaque render
// states, the orders of each pass, the depth pre-pass selection, instanced
// batches and the per-list limit.
#include "queue_support.h"

using namespace QueueTest;

namespace {

class RenderQueueTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
  }
  std::vector<std::string> Draws() { return Only({"DrawIndexedPrimitive"}); }
  std::vector<std::string> Setups() { return Only({"Setup "}); }
};

std::string DrawLine(u32 type, u32 vertices, u32 start, u32 primitives) {
  return "DrawIndexedPrimitive " + std::to_string(type) + " 0 0 " + std::to_string(vertices) + " " +
         std::to_string(start) + " " + std::to_string(primitives);
}

std::string State(u32 state, u32 value) { return "SetRenderState " + std::to_string(state) + " " + std::to_string(value); }

}  // namespace

TEST_F(RenderQueueTest, ShadersBindingsAndPrimitiveCountsOverTwoShaders) {
  VNX::Shader* a = Shader("A.fx");
  VNX::Shader* b = Shader("B.fx");
  ASSERT_LT(a->GetSortIndex(), b->GetSortIndex());
  VNX::RenderQueue& q = MakeQueue(0);
  // Submitted mixed; two ops of each shader share their geometry.
  Op& b1 = MakeOp("b1", b);
  Op& a1 = MakeOp("a1", a);
  Op& a2 = MakeOp("a2", a);
  Op& b2 = MakeOp("b2", b);
  Op& a3 = MakeOp("a3", a);
  a3.startVertex = 100;
  a3.primitiveType = Gfx::kTriangleStrip;
  a3.indexCount = 10;
  b2.vb = &vb2;
  for (Op* op : {&b1, &a1, &a2, &b2, &a3}) q.Add(op);
  EXPECT_EQ(q.GetOpCount(), 5u);
  Calls().clear();
  q.DrawOpaque(false);

  EXPECT_EQ(Only({"Fx.Begin", "Fx.End"}), (std::vector<std::string>{"Fx.Begin", "Fx.End", "Fx.Begin", "Fx.End"}));
  // Bucket of A first (a1, a2 share everything; a3 starts 100 vertices on),
  // then B (b1 and b2 on different buffers).
  const std::vector<std::string> setups = Setups();
  ASSERT_EQ(setups.size(), 5u);
  EXPECT_EQ(setups[4].substr(0, 7), "Setup b");
  const u32 first = ib.m_start / 2;
  EXPECT_EQ(Draws(), (std::vector<std::string>{DrawLine(4, 4, first, 2), DrawLine(4, 4, first, 2),
                                               DrawLine(5, 4, first, 8), DrawLine(4, 4, first, 2),
                                               DrawLine(4, 4, first, 2)}));
  // a1+a2 one stream binding, a3 one, b1 one, b2 one; one index binding and
  // one declaration binding per list.
  EXPECT_EQ(Recorder()->CountCalls("SetStreamSource"), 4u);
  EXPECT_EQ(Recorder()->CountCalls("SetIndices"), 2u);
  EXPECT_EQ(Recorder()->CountCalls("SetVertexDeclaration"), 2u);
  const std::vector<std::string> streams = Only({"SetStreamSource"});
  EXPECT_EQ(streams[1], "SetStreamSource 0 buffer " + std::to_string(vb.m_start + 100 * 16) + " 16");

  // Drawn again without new operations: the same calls.
  const auto bindingsAndDraws = [&] {
    return Only({"Fx.Begin", "Fx.End", "SetStreamSource", "SetIndices", "SetVertexDeclaration", "Setup",
                 "DrawIndexedPrimitive", "SetRenderState"});
  };
  const std::vector<std::string> once = bindingsAndDraws();
  Calls().clear();
  q.DrawOpaque(false);
  EXPECT_EQ(bindingsAndDraws(), once);
}

TEST_F(RenderQueueTest, OpaqueRenderStatesWithAndWithoutObjectBlending) {
  VNX::Shader* plain = Shader("A.fx");
  VNX::Shader* instanced = Shader("I.fx");
  ASSERT_EQ(instanced->GetInstancesSupported(), 4);
  const std::vector<std::string> closing = {State(52, 0), State(56, 8), State(55, 1),
                                            State(14, 1), State(27, 0), State(15, 0)};
  const std::vector<std::string> listEnd = {State(195, 0), State(175, 0)};
  auto states = [&](bool blending, VNX::Shader* s) {
    VNX::RenderQueue& q = MakeQueue(0);
    q.Add(&MakeOp("x", s));
    Calls().clear();
    q.DrawOpaque(blending);
    return Only({"SetRenderState"});
  };
  std::vector<std::string> off = {State(25, 7), State(52, 0), State(56, 8), State(55, 1),
                                  State(14, 1), State(27, 0), State(24, 128)};
  off.insert(off.end(), listEnd.begin(), listEnd.end());
  off.insert(off.end(), closing.begin(), closing.end());
  EXPECT_EQ(states(false, plain), off);
  std::vector<std::string> on = {State(25, 7), State(52, 1), State(56, 8), State(55, 3), State(57, 0),
                                 State(14, 0), State(27, 1), State(19, 14), State(20, 15), State(24, 128)};
  on.insert(on.end(), listEnd.begin(), listEnd.end());
  on.insert(on.end(), closing.begin(), closing.end());
  EXPECT_EQ(states(true, plain), on);
  on[7] = State(19, 5);
  on[8] = State(20, 6);
  on[9] = State(24, 8);
  EXPECT_EQ(states(true, instanced), on);
}

TEST_F(RenderQueueTest, EdgeCases) {
  VNX::Shader* a = Shader("A.fx");
  VNX::Shader* inst = Shader("I.fx");

  // The z-pass at its default of 0 operations draws nothing.
  {
    VNX::RenderQueue& q = MakeQueue(3);
    q.Add(&MakeOp("z", a));
    EXPECT_EQ(q.GetOpCount(), 1u);
    Calls().clear();
    q.DrawZPass();
    EXPECT_TRUE(Calls().empty());
  }
  // A size ratio equal to the threshold is accepted, a smaller one dropped,
  // and so is a blended operation.
  {
    VNX::Var::ZPassThreshold.Set(2.0f);
    VNX::RenderQueue& q = MakeQueue(3);
    Op& equal = MakeOp("equal", a, 0.5f);
    Op& small = MakeOp("small", a, 0.6f);
    Op& blended = MakeOp("blended", a, 0.5f);
    blended.blended = true;
    for (Op* op : {&equal, &small, &blended}) q.Add(op);
    EXPECT_EQ(q.GetOpCount(), 1u);
    VNX::Var::ZPassThreshold.Set(0.0f);
  }
  // Blended operations at equal depth keep their order; farther ones first.
  {
    VNX::RenderQueue& q = MakeQueue(0);
    for (auto [name, depth] : {std::pair{"n1", 5.0f}, {"n2", 5.0f}, {"far", 9.0f}, {"n3", 5.0f}, {"near", 1.0f}}) {
      Op& op = MakeOp(name, a, depth);
      op.blended = true;
      q.Add(&op);
    }
    Calls().clear();
    q.DrawSorted();
    EXPECT_EQ(Setups(), (std::vector<std::string>{"Setup far", "Setup n1", "Setup n2", "Setup n3", "Setup near"}));
    EXPECT_EQ(Only({"SetRenderState 27"}).front(), State(27, 1));
  }
  // Pass 1 draws in submission order; pass 0 sorts the same by key and depth.
  for (int pass : {1, 0}) {
    VNX::RenderQueue& q = MakeQueue(pass);
    Op& deep = MakeOp("deep", a, 9.0f);
    Op& later = MakeOp("later", a, 1.0f);
    later.startIndex = 0;
    deep.startIndex = 12;
    q.Add(&deep);
    q.Add(&later);
    Calls().clear();
    q.DrawOpaque(false);
    const std::vector<std::string> expected =
        pass == 1 ? std::vector<std::string>{"Setup deep", "Setup later"} : std::vector<std::string>{"Setup later", "Setup deep"};
    EXPECT_EQ(Setups(), expected) << pass;
  }
  // With the instance cap at 1 every entry draws on its own: batches of one.
  {
    VNX::RenderQueue& q = MakeQueue(0);
    for (int i = 0; i < 3; ++i) {
      Op& op = MakeOp("i" + std::to_string(i), inst);
      op.maxInstances = 4;
      q.Add(&op);
    }
    Calls().clear();
    q.DrawOpaque(false);
    const std::string single = DrawLine(4, 4, ib.m_start / 2, 2);
    EXPECT_EQ(Draws(), (std::vector<std::string>{single, single, single}));
    EXPECT_EQ(Only({"AddInstance"}).size(), 3u);
  }
  // Differing render flags break a batch of identical geometry.
  {
    SetInstanceCap(4);
    ASSERT_EQ(VNX::GetInstanceCap(), 4);
    VNX::RenderQueue& q = MakeQueue(0);
    for (int i = 0; i < 4; ++i) {
      Op& op = MakeOp("f" + std::to_string(i), inst);
      op.maxInstances = 4;
      op.m_nFlags = i == 2 ? 0x10 : 0;
      q.Add(&op);
    }
    Calls().clear();
    q.DrawOpaque(false);
    const std::vector<std::string> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    SetInstanceCap(1);
  }
  // An empty queue sets no render state.
  {
    VNX::RenderQueue& q = MakeQueue(0);
    Calls().clear();
    q.DrawOpaque(false);
    q.DrawOpaque(true);
    q.DrawSorted();
    EXPECT_TRUE(Calls().empty());
  }
  // A queue whose pass was never set accepts nothing; nor does an inactive
  // operation or one without a shader for the pass.
  {
    queue.reset(VNX::RenderQueue::Create(nullptr));
    EXPECT_EQ(queue->GetPass(), -1);
    queue->Add(&MakeOp("never", a));
    EXPECT_EQ(queue->GetOpCount(), 0u);
    queue->SetPass(0);
    Op& inactive = MakeOp("inactive", a);
    inactive.m_nActive = 0;
    Op& none = MakeOp("none", nullptr);
    queue->Add(&inactive);
    queue->Add(&none);
    EXPECT_EQ(queue->GetOpCount(), 0u);
  }
}

TEST_F(RenderQueueTest, OneListTakesAtMost65536OperationsAFrame) {
  VNX::Shader* a = Shader("A.fx");
  std::vector<std::string> lines;
  static std::vector<std::string>* s_lines;
  s_lines = &lines;
  QTK::Debug::SetConsoleEchoError([](const char* text) { s_lines->emplace_back(text); });
  QTK::Debug::SetConsoleEchoLog([](const char* text) { s_lines->emplace_back(text); });
  const QTK::u32 saved = VNX::g_dcVNX.flags;
  VNX::g_dcVNX.flags |= 1u;
  VNX::RenderQueue& q = MakeQueue(0);
  Op& op = MakeOp("many", a);
  Op& blended = MakeOp("blended", a);
  blended.blended = true;
  for (u32 i = 0; i < 65536; ++i) q.Add(&op);
  EXPECT_EQ(q.GetOpCount(), 65536u);
  EXPECT_TRUE(lines.empty());
  q.Add(&op);
  q.Add(&op);
  EXPECT_EQ(q.GetOpCount(), 65536u);
  // Another list still takes operations.
  q.Add(&blended);
  EXPECT_EQ(q.GetOpCount(), 65537u);
  size_t refusals = 0;
  for (const std::string& l : lines) refusals += l.find("RenderQueue: more than 65536 operations") != std::string::npos;
  EXPECT_EQ(refusals, 1u);
  // The next frame logs again.
  q.Clear();
  for (u32 i = 0; i <= 65536; ++i) q.Add(&op);
  refusals = 0;
  for (const std::string& l : lines) refusals += l.find("RenderQueue: more than 65536 operations") != std::string::npos;
  EXPECT_EQ(refusals, 2u);
  QTK::Debug::SetConsoleEchoError(nullptr);
  QTK::Debug::SetConsoleEchoLog(nullptr);
  VNX::g_dcVNX.flags = saved;
}

TEST_F(RenderQueueTest, SixEqualOperationsDrawAsBatchesOfFourAndTwo) {
  SetInstanceCap(4);
  VNX::Shader* inst = Shader("I.fx");
  VNX::RenderQueue& q = MakeQueue(0);
  Hook hook;
  q.SetOption(&hook);
  for (int i = 0; i < 6; ++i) {
    Op& op = MakeOp("e" + std::to_string(i), inst);
    op.maxInstances = 4;
    q.Add(&op);
  }
  Calls().clear();
  q.DrawOpaque(false);
  const u32 first = ib.m_start / 2;
  EXPECT_EQ(Draws(), (std::vector<std::string>{DrawLine(4, 16, first, 8), DrawLine(4, 8, first, 4)}));
  EXPECT_EQ(Only({"BeginInstances", "AddInstance"}),
            (std::vector<std::string>{"BeginInstances e0", "AddInstance e0", "AddInstance e1", "AddInstance e2",
                                      "AddInstance e3", "BeginInstances e4", "AddInstance e4", "AddInstance e5"}));
  EXPECT_EQ(hook.calls, 0);
  EXPECT_TRUE(Setups().empty());

  // Single draws (a shader of one instance) call the hook once each.
  VNX::Shader* plain = Shader("A.fx");
  VNX::RenderQueue& singles = MakeQueue(0);
  singles.SetOption(&hook);
  for (int i = 0; i < 3; ++i) {
    Op& op = MakeOp("s" + std::to_string(i), plain);
    op.maxInstances = 4;
    singles.Add(&op);
  }
  singles.DrawOpaque(false);
  EXPECT_EQ(hook.calls, 3);
}

TEST_F(RenderQueueTest, DepthPrePassDrawsTheLargestByKey) {
  VNX::Shader* a = Shader("A.fx");
  VNX::Var::ZPassRenderOps.Set(2);
  VNX::RenderQueue& q = MakeQueue(3);
  // Size ratios 1, 4, 2, 3; the two largest are "r4" and "r3", drawn by key.
  const std::pair<const char*, float> sizes[] = {{"r1", 1.0f}, {"r4", 4.0f}, {"r2", 2.0f}, {"r3", 3.0f}};
  u32 start = 60;
  for (auto [name, size] : sizes) {
    Op& op = MakeOp(name, a);
    op.m_fSize = size;
    op.startIndex = start;
    start -= 12;
    q.Add(&op);
  }
  Calls().clear();
  q.DrawZPass();
  EXPECT_EQ(Setups(), (std::vector<std::string>{"Setup r3", "Setup r4"}));
  // Drawn again: the list was cut to those two.
  Calls().clear();
  q.DrawZPass();
  EXPECT_EQ(Setups(), (std::vector<std::string>{"Setup r3", "Setup r4"}));
}
