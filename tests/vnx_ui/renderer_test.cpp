// The renderer's life cycle: the text area's clamp, layer slots and their
// order, the build cycle's early return and single rebuild, and device loss.
#include <atomic>
#include <thread>

#include "ui_support.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/vars/luaVars.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

// Records its calls into a shared log; may register a further layer once.
struct LoggingLayer : VNX::IUILRenderer {
  LoggingLayer(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  void Render() override {
    log.push_back(name);
    // The flag is cleared after registering, so a layer adds its partner once however often it is
    // rendered. Register runs here while the renderer is still walking its slots, which is the
    // case the ordering test needs.
    if (registerLater) {
      UIL::Register(later.first, later.second);
      registerLater = false;
    }
    if (rect) UIL::DrawSolidRect(B(10, 10, 20, 20), 0xFF00FF00);
  }
  // A reference to the test's own vector, which is gone by the time TearDown runs, so Render must
  // not be called after the test body ends.
  std::vector<std::string>& log;
  std::string name;
  bool registerLater = false;
  std::pair<int, VNX::IUILRenderer*> later{0, nullptr};
  bool rect = false;
};

class Renderer : public Interface {};

}  // namespace

TEST_F(Renderer, InitClampsTheTextAreaAndScriptsSeeTheValue) {
  ZMB::LuaInit();
  ZMB::RegisterLuaVarFunctions();
  struct Case {
    int given, kept;
    bool changed;
  };
  for (const Case& c : {Case{1024, 1024, false}, Case{100, 256, true}, Case{2000, 1792, true}}) {
    UIL::Done();
    VNX::Var::uiTextCacheWidth.Set(c.given);
    // Set comes before this line so that a flag seen afterwards was raised by Init's clamp alone.
    VNX::Var::uiTextCacheWidth.changed = false;
    UIL::Init();
    EXPECT_EQ(VNX::Var::uiTextCacheWidth.Get(), c.kept) << c.given;
    EXPECT_EQ(VNX::Var::uiTextCacheWidth.changed.load(), c.changed) << c.given;
    ASSERT_EQ(luaL_dostring(ZMB::g_LuaState, "return (GetVar('vnx.uiTextCacheWidth'))"), 0);
    EXPECT_EQ(lua_tointeger(ZMB::g_LuaState, -1), c.kept);
    lua_settop(ZMB::g_LuaState, 0);
    // The packers split the atlas at the clamped width.
    EXPECT_EQ(S().textPacker->GetRegion().max.x, c.kept);
    EXPECT_EQ(S().imagePacker->GetRegion().min.x, c.kept);
    // Half of what the 2048 wide atlas has left for images: 512 for a kept width of 1024, 896 for
    // 256 and 128 for 1792.
    EXPECT_EQ(S().halfW, (2048 - c.kept) / 2);
  }
  VNX::Var::uiTextCacheWidth.Set(1024);
  ZMB::LuaDone();
}

TEST_F(Renderer, LayersRunFromTheLowestInRegistrationOrder) {
  std::vector<std::string> log;
  auto* late = new LoggingLayer(log, "late -1");
  auto* three = new LoggingLayer(log, "3");
  UIL::Register(3, three);
  // A layer's index is its number plus one: 3 lands at index 4, and the four slots before it,
  // layers -1 to 2, exist but stay empty.
  ASSERT_EQ(S().layers.size(), 5u) << "slots for layers -1 to 3";
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(S().layers[size_t(i)].empty());
  auto* first = new LoggingLayer(log, "-1 a");
  first->registerLater = true;
  // Number 5 needs index 6, so the slot list grows while it is being walked; the new slot lies
  // ahead and is still reached in the same build.
  first->later = {5, new LoggingLayer(log, "5 registered during the walk")};
  UIL::Register(-1, first);
  UIL::Register(-1, new LoggingLayer(log, "-1 b"));
  UIL::Register(1, new LoggingLayer(log, "1"));
  three->registerLater = true;
  three->later = {-1, late};  // its slot was passed: not called in this walk
  UIL::Invalidate();
  UIL::BuildFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"-1 a", "-1 b", "1", "3", "5 registered during the walk"}));
  log.clear();
  UIL::Invalidate();
  UIL::BuildFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"-1 a", "-1 b", "late -1", "1", "3", "5 registered during the walk"}));
}

TEST_F(Renderer, AnUnchangedFrameRunsNoLayerTakesNoLockAndReplays) {
  std::vector<std::string> log;
  auto* layer = new LoggingLayer(log, "ui");
  layer->rect = true;
  UIL::Register(-1, layer);
  // Two invalidations before one build rebuild once.
  UIL::Invalidate();
  UIL::Invalidate();
  Frame();
  EXPECT_EQ(log.size(), 1u);
  ASSERT_EQ(Kinds(), std::vector<int>{UIL::kBatchTriangles});
  const std::vector<UIL::Vertex> built = BufferVertices();
  // The call record and the lock size are both cleared so that what is checked below comes from
  // the second frame alone.
  Rec().calls.clear();
  S().vertexBuffer->lockSize = 0;

  // Another thread holds the global Lua lock: the unchanged frame does not wait for it.
  std::atomic<bool> held{false}, release{false};
  // The main thread waits for `held`, so the lock is certainly taken when the frame runs. A frame
  // that needed it would hang here, since `release` is set only after Frame returns.
  std::thread holder([&] {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  Frame();
  release = true;
  holder.join();
  EXPECT_EQ(log.size(), 1u) << "no layer ran";
  EXPECT_EQ(S().vertexBuffer->lockSize, 0u) << "nothing uploaded";
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4 0 2"), 1u) << "the last batch drawn again";
  EXPECT_EQ(BufferVertices().size(), built.size());
}

TEST_F(Renderer, AfterADeviceLossTheSameInterfaceIsDrawn) {
  std::vector<std::string> log;
  auto* layer = new LoggingLayer(log, "ui");
  layer->rect = true;
  UIL::Register(-1, layer);
  // A command queued outside the build is dropped by the next invalidation;
  // one queued after it stays.
  UIL::DrawLine(Point(0, 0), Point(100, 50), 0xFFFFFFFF);
  UIL::Invalidate();
  Frame();
  UIL::DrawLine(Point(0, 0), Point(100, 50), 0xFFFFFFFF);
  // Nothing is invalidated here, so the layer does not run again: the line is added behind its
  // rectangle and gets a batch of its own.
  Frame();
  const std::vector<UIL::Vertex> before = BufferVertices();
  const std::vector<UIL::Batch> batchesBefore = S().batches;
  ASSERT_EQ(Kinds(), (std::vector<int>{UIL::kBatchTriangles, UIL::kBatchLines}));

  Rec().SimulateLoss(1, 0);
  EXPECT_FALSE(renderDevice->CheckDevice());
  EXPECT_TRUE(renderDevice->CheckDevice()) << "reset";
  EXPECT_EQ(S().vertexBuffer, nullptr);
  EXPECT_TRUE(S().rebuild);
  Rec().calls.clear();
  Frame();
  // The reset asks for a rebuild of the buffers, not of the commands: the layer's single run is
  // still that of the first frame.
  EXPECT_EQ(log.size(), 1u);
  const std::vector<UIL::Vertex> after = BufferVertices();
  // Eight vertices: six for the rectangle's two triangles, then two for the line, which is why the
  // line's draw starts at vertex 6.
  ASSERT_GE(after.size(), 8u);
  EXPECT_EQ(std::memcmp(after.data(), before.data(), 8 * sizeof(UIL::Vertex)), 0) << "the rectangle and the line";
  ASSERT_EQ(S().batches.size(), batchesBefore.size());
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4 0 2"), 1u);
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 2 6 1"), 1u);
}
