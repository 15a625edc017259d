// Trails: the module's lazy set-up and its switches, the spot series a trail
// samples, the ring of samples and the one index range it draws.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/object/vnxObjectUtil.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/trail/vnxTrail.h"
#include "vnx_object/object_support.h"
#include "vnx_render/harness.h"

using namespace ObjectTest;
namespace Gfx = Platform::Gfx;

namespace {

// "cart": spots Blade1..Blade3 in a column, a Tip, and Ray1..Ray9 (more than
// a trail takes); "gap": Edge1, Edge2 and Edge4.
const char* kCartEntity =
    "<entity><state id='idle'>"
    "<attach name='blade1' spot_pos='0,0,100'/>"
    "<attach name='blade2' spot_pos='0,0,200'/>"
    "<attach name='blade3' spot_pos='0,0,300'/>"
    "<attach name='tip' spot_pos='100,0,0'/>"
    "<attach name='ray1' spot_pos='1,0,0'/><attach name='ray2' spot_pos='2,0,0'/>"
    "<attach name='ray3' spot_pos='3,0,0'/><attach name='ray4' spot_pos='4,0,0'/>"
    "<attach name='ray5' spot_pos='5,0,0'/><attach name='ray6' spot_pos='6,0,0'/>"
    "<attach name='ray7' spot_pos='7,0,0'/><attach name='ray8' spot_pos='8,0,0'/>"
    "<attach name='ray9' spot_pos='9,0,0'/>"
    "<attach name='edge1' spot_pos='0,10,0'/><attach name='edge2' spot_pos='0,20,0'/>"
    "<attach name='edge4' spot_pos='0,40,0'/>"
    "<bsphere value='0,0,150,200'/>"
    "</state></entity>";

// Script properties and the class record of a trail object.
// A missing integer answers as a script's absent one.
class TrailProps : public ClassInstanceDouble {
 public:
  TrailProps() : ClassInstanceDouble("CartTrail", nullptr, ZMB::kLuaAbsentInt) { info.isTrailObject = true; }
  ZMB::ClassInfo* GetClass() const override { return const_cast<ZMB::ClassInfo*>(&info); }
  ZMB::ClassInfo info;
};

// A queue double that keeps what it is given.
class Queue : public VNX::IRenderQueue {
 public:
  i32 SetPass(i32 pass) override { return pass; }
  void Clear() override { ops.clear(); }
  void Add(VNX::IRenderOp* op) override { ops.push_back(op); }
  void DrawOpaque(bool) override {}
  void DrawZPass() override {}
  void DrawSorted() override {}
  u32 GetOpCount() override { return u32(ops.size()); }
  void SetOption(VNX::IRenderQueueHook*) override {}
  std::vector<VNX::IRenderOp*> ops;
};

class Trails : public Fixture {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"base", MotionTest::kBaseEntity},
                                     {"originonly", MotionTest::kOriginOnlyEntity},
                                     {"decal", MotionTest::kDecalEntity},
                                     {"tower", kTowerEntity},
                                     {"flag", kFlagEntity},
                                     {"cart", kCartEntity}});
  }
  void SetUp() override {
    Fixture::SetUp();
    AddClass("Cart", "cart");
    SetData("cart", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
    Gfx::SetSystemFactory(gl ? nullptr : &RenderTest::RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    opened = device->Init(kSize, kSize, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    if (gl && !opened) return;
    ASSERT_TRUE(opened);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    VNX::Trails::Reset();
    VNX::Var::MaxTrails.Set(3);
    VNX::Var::MaxTrailLength.Set(5);
    VNX::Var::TrailSamplingTime.Set(10);
    VNX::Var::HideTrails.Set(0);
  }
  void TearDown() override {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Destroy(1);
    objects.clear();
    VNX::Trails::Reset();
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::Shader::SetRenderParams(nullptr);
    VNX::Shader::InitStateCache(nullptr);
    VNX::TextureManager::Destroy();
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    for (ZMB::LuaInt* v : {&VNX::Var::MaxTrails, &VNX::Var::MaxTrailLength, &VNX::Var::TrailSamplingTime,
                           &VNX::Var::HideTrails})
      v->Set(0);
    SetData("cart", idle, {});
    Fixture::TearDown();
  }
  // A drawn cart and a trail attached at its spot of the type; the trail's
  // endpoint and length properties as given (none when negative).
  GameObject* MakeCart() {
    GameObject* cart = Make("Cart");
    Render(cart);
    return cart;
  }
  VNX::TrailRenderObj* MakeTrail(GameObject* cart, const char* spotType, i32 endpoint = -1000, i32 length = 4) {
    auto* props = new TrailProps();
    props->info.trail_length = length;
    if (endpoint != -1000) props->ints["endpoint"] = endpoint;
    props->strings["texture"] = "Textures/trail.dds";
    auto* trail = new GameObject(props, false);
    objects.push_back(trail);
    EXPECT_EQ(trail->GetVisualClass(), 2);
    cart->Attach(trail, Spot(cart, spotType));
    auto* inner = dynamic_cast<VNX::TrailRenderObj*>(Render(trail)->GetInner());
    EXPECT_NE(inner, nullptr);
    trails.push_back(trail);
    return inner;
  }
  static i32 SpotOf(GameObject* o, const char* type) { return Spot(o, type); }
  void Advance(GameObject* cart, i32 t) { VNX::UpdateAttachedTrails(cart, t); }

  static constexpr int kSize = 64;
  bool gl = false, opened = false;
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::vector<GameObject*> trails;
};

TEST_F(Trails, OffByDefaultNothingIsSetUpOrCreated) {
  VNX::Var::MaxTrails.Set(0);
  const u32 buffers = VNX::g_BufferCounters.vertexBuffers.load();
  GameObject* cart = MakeCart();
  VNX::TrailRenderObj* t = MakeTrail(cart, "Blade1");
  for (i32 time : {100, 200, 300}) Advance(cart, time);
  EXPECT_EQ(t->GetSlot(), -1);
  EXPECT_EQ(t->GetCount(), 0u);
  EXPECT_EQ(VNX::Trails::Get().marker, 0);
  EXPECT_EQ(VNX::g_BufferCounters.vertexBuffers.load(), buffers);
  // Read once: switching them on later changes nothing.
  VNX::Var::MaxTrails.Set(3);
  Advance(cart, 400);
  EXPECT_EQ(t->GetSlot(), -1);
}

TEST_F(Trails, TheSettingsAreReadOnceAndKeptInRange) {
  VNX::Var::MaxTrailLength.Set(1);
  VNX::Var::TrailSamplingTime.Set(0);
  GameObject* cart = MakeCart();
  VNX::TrailRenderObj* t = MakeTrail(cart, "Blade1", -1000, 9);
  Advance(cart, 1000);
  EXPECT_EQ(VNX::Trails::Get().length, 2);
  EXPECT_EQ(t->GetLength(), 2u);  // trail_length 9 above L
  EXPECT_EQ(t->GetLastTime(), 1000);
  Advance(cart, 1012);  // a step of 5 ms: two samples
  EXPECT_EQ(t->GetLastTime(), 1010);
  EXPECT_EQ(t->GetCount(), 2u);
  VNX::Var::MaxTrailLength.Set(50);
  MakeTrail(cart, "Blade1", -1000, 1);
  Advance(cart, 1020);
  EXPECT_EQ(VNX::Trails::Get().length, 2);
  EXPECT_EQ(dynamic_cast<VNX::TrailRenderObj*>(static_cast<VNX::GameRenderObj*>(trails[1]->GetRenderObj())->GetInner())
                ->GetLength(),
            2u);  // trail_length 1 keeps 2
}

TEST_F(Trails, SamplingFillsTheRingAndDrawsFromTwoSamplesOn) {
  GameObject* cart = MakeCart();
  VNX::TrailRenderObj* t = MakeTrail(cart, "Blade1");
  ASSERT_EQ(t->GetOpCount(), 1u);
  Queue queue;
  Advance(cart, 500);  // the first call records the time only
  EXPECT_EQ(t->GetSlot(), 0);
  EXPECT_EQ(t->GetSpotCount(), 3u);
  EXPECT_EQ(t->GetCount(), 0u);
  Advance(cart, 509);
  EXPECT_EQ(t->GetCount(), 0u);
  Advance(cart, 510);
  EXPECT_EQ(t->GetCount(), 1u);
  t->Submit(&queue);
  EXPECT_TRUE(queue.ops.empty());
  Advance(cart, 520);
  t->Submit(&queue);
  ASSERT_EQ(queue.ops.size(), 1u);
  u32 vertices = 0, start = 9, count = 0, type = 0;
  VNX::IndexBuffer* indices = nullptr;
  t->GetIndexData(&vertices, &indices, &start, &count, &type);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(vertices, 3u * 5u);
  EXPECT_NE(indices, nullptr);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(count, 6u * 2u);  // one row of two quads
  EXPECT_FLOAT_EQ(t->GetLengthScale(), 4.0f);
  EXPECT_FLOAT_EQ(t->GetPhase(), 0.25f);
  // Hidden trails are not submitted; sampling goes on.
  VNX::Var::HideTrails.Set(1);
  queue.Clear();
  Advance(cart, 550);  // every missed step is sampled
  t->Submit(&queue);
  EXPECT_TRUE(queue.ops.empty());
  EXPECT_EQ(t->GetCount(), 4u);  // trail_length 4
  EXPECT_EQ(t->GetHead(), 1u);
  EXPECT_EQ(t->GetLastTime(), 550);
  VNX::Var::HideTrails.Set(0);
  t->Submit(&queue);
  EXPECT_EQ(queue.ops.size(), 1u);
  // The local bounds are the cart's, twice as large.
  auto* owner = static_cast<VNX::GameRenderObj*>(cart->GetRenderObj());
  const float radius = owner->GetLocalSphere()[3];
  float box[6];
  std::copy_n(owner->GetLocalBox(), 6, box);
  EXPECT_FLOAT_EQ(t->GetLocalSphere()[3], 2.0f * radius);
  const float centre = (box[0] + box[3]) * 0.5f;
  EXPECT_FLOAT_EQ(t->GetLocalBox()[0], 2.0f * box[0] - centre);
  EXPECT_FLOAT_EQ(t->GetLocalBox()[3], 2.0f * box[3] - centre);
  EXPECT_TRUE(t->IsTransparent());
  EXPECT_TRUE(t->CastsNoShadow());
  EXPECT_EQ(t->GetTypeId(), 698u);
}

TEST_F(Trails, TheSpotSeries) {
  GameObject* cart = MakeCart();
  struct Case {
    const char* spot;
    i32 endpoint;
    std::vector<const char*> expected;
  };
  const i32 spots = cart->GetEntity()->GetSpotCount();
  const std::vector<Case> cases = {
      // An endpoint inside the spot range pairs the attach spot with it.
      {"Blade2", SpotOf(cart, "Tip"), {"Blade2", "Tip"}},
      // Outside the range (or missing): the numbered series of the attach
      // spot's name without its digits.
      {"Blade2", spots, {"Blade1", "Blade2", "Blade3"}},
      {"Blade3", -1, {"Blade1", "Blade2", "Blade3"}},
      {"Blade1", -1000, {"Blade1", "Blade2", "Blade3"}},
      // Numbering stops at 8, and at the first missing spot type.
      {"Ray5", -1, {"Ray1", "Ray2", "Ray3", "Ray4", "Ray5", "Ray6", "Ray7", "Ray8"}},
      {"Edge2", -1, {"Edge1", "Edge2"}},
  };
  VNX::Var::MaxTrails.Set(i32(cases.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spot) + " " + std::to_string(c.endpoint));
    VNX::TrailRenderObj* t = MakeTrail(cart, c.spot, c.endpoint);
    Advance(cart, 100);
    ASSERT_GE(t->GetSlot(), 0);
    ASSERT_EQ(t->GetSpotCount(), c.expected.size());
    for (size_t j = 0; j < c.expected.size(); ++j) EXPECT_EQ(t->GetSpots()[j], SpotOf(cart, c.expected[j])) << j;
  }
  // A single spot of the series, or an endpoint that is the attach spot: no trail.
  VNX::Var::MaxTrails.Set(10);
  VNX::TrailRenderObj* single = MakeTrail(cart, "Tip", -1);
  VNX::TrailRenderObj* same = MakeTrail(cart, "Tip", SpotOf(cart, "Tip"));
  Advance(cart, 200);
  EXPECT_EQ(single->GetSlot(), -1);
  EXPECT_EQ(same->GetSlot(), -1);
}

TEST_F(Trails, ExtraTrailsWaitForAFreeSlot) {
  VNX::Var::MaxTrails.Set(2);
  GameObject* cart = MakeCart();
  VNX::TrailRenderObj* a = MakeTrail(cart, "Blade1");
  VNX::TrailRenderObj* b = MakeTrail(cart, "Blade1");
  VNX::TrailRenderObj* c = MakeTrail(cart, "Blade1");
  Advance(cart, 100);
  EXPECT_EQ(a->GetSlot(), 0);
  EXPECT_EQ(b->GetSlot(), 1);
  EXPECT_EQ(c->GetSlot(), -1);
  // The first trail goes: the waiting one takes its slot at the next advance.
  GameObject* first = trails[0];
  cart->Detach(first);
  first->Destroy(1);
  objects.erase(std::find(objects.begin(), objects.end(), first));
  EXPECT_EQ(VNX::Trails::Get().slots[0], 0);
  Advance(cart, 200);
  EXPECT_EQ(c->GetSlot(), 0);
}

// On EGL/llvmpipe with the data tree's effect.
class GlTrails : public Trails {
 protected:
  void SetUp() override {
    gl = true;
    Trails::SetUp();
    if (!opened) GTEST_SKIP() << "no GL";
    for (const char* f : {"shaders/VNX/trail.fx", "shaders/VNX/common.fh", "shaders/VNX/ErrorShader.fx"}) {
      std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/" + f);
      mem->WriteFile(f, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).c_str());
    }
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::UseShaderCache.Set(0);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
  }
};

TEST_F(GlTrails, AMovingCartLeavesARibbon) {
  GameObject* cart = MakeCart();
  VNX::TrailRenderObj* t = MakeTrail(cart, "Blade1", -1000, 5);
  Advance(cart, 100);
  ASSERT_GE(t->GetSlot(), 0);
  ASSERT_NE(t->GetShader(0), nullptr);
  // Eastwards 2 m a step: the ribbon keeps the last five samples, 20 to 28 m
  // east, 4 to 6 m up (the cart stands 3 m up, its blades 1 to 3 m above).
  for (i32 k = 1; k <= 9; ++k) {
    cart->SetPosInstant(Point(1000 + 200 * k, 2000, 300));
    Advance(cart, 100 + 10 * k);
  }
  ASSERT_EQ(t->GetCount(), 5u);
  // Seen from the south through an orthographic view 20 m wide around (24, 2, 5) m.
  VNX::RenderParams block;
  VNX::Frame frame;
  const QTK::Vector3F eye{24, -18, 5}, target{24, 20, 5};
  frame.LookAt(target, eye, {0, 0, 1});
  block.SetMatrix(VNX::RenderParams::kView, frame.GetViewMatrix(true));
  QTK::Matrix4F ortho;
  ortho.m[0][0] = ortho.m[1][1] = 0.1f;
  ortho.m[2][2] = 0.01f;
  block.SetMatrix(VNX::RenderParams::kProjection, ortho);
  block.SetVector3(VNX::RenderParams::kEyePosWorld, eye);
  VNX::Shader::SetRenderParams(&block);
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(this));
  queue->SetPass(0);
  static_cast<VNX::GameRenderObj*>(trails[0]->GetRenderObj())->Submit(queue.get());
  ASSERT_EQ(queue->GetOpCount(), 1u);
  constexpr u32 kClear = 0xFF0000FF;
  device->SetClearColor(kClear);
  device->BeginScene();
  device->Clear(3);
  queue->DrawSorted();
  device->EndScene();
  Gfx::Surface* back = nullptr;
  std::vector<uint32_t> pixels;
  ASSERT_EQ(VNX::RenderDevice::GetDevice()->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
  VNX::RenderDevice::GetDevice()->ReadPixels(back, pixels);
  back->Release();
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
  // The ribbon spans view x -4..+4 m and y -1..+1 m: columns 19 to 44, rows
  // 29 to 35; nothing is drawn far outside it.
  int inside = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (pixels[size_t(y * kSize + x)] == kClear) continue;
      const bool band = x >= 17 && x <= 46 && y >= 27 && y <= 37;
      (band ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 60);
  EXPECT_EQ(outside, 0);
}

TEST(TrailIndices, AWrappedHeadStillDrawsOneRange) {
  // L = 5, s = 3: 2 (L - 1) = 8 rows of two quads.
  const u32 L = 5, s = 3;
  std::vector<QTK::u16> index(12 * (L - 1) * (s - 1));
  VNX::Trails::FillIndices(index.data(), L, s);
  for (u32 head = 0; head < L; ++head)
    for (u32 count = 2; count <= L; ++count) {
      // The rows from head on join ring positions head + k and head + k + 1.
      const u32 start = 6 * (s - 1) * head, rows = count - 1;
      ASSERT_LE(start + 6 * (s - 1) * rows, index.size());
      for (u32 k = 0; k < rows; ++k) {
        const u32 a = (head + k) % L, b = (head + k + 1) % L;
        const QTK::u16* q = &index[start + 6 * (s - 1) * k];
        for (u32 j = 0; j < s - 1; ++j, q += 6) {
          const QTK::u16 want[6] = {QTK::u16(a * s + j), QTK::u16(a * s + j + 1), QTK::u16(b * s + j + 1),
                                    QTK::u16(a * s + j), QTK::u16(b * s + j + 1), QTK::u16(b * s + j)};
          for (int i = 0; i < 6; ++i) ASSERT_EQ(q[i], want[i]) << "head " << head << " row " << k << " quad " << j;
        }
      }
    }
}

}  // namespace
