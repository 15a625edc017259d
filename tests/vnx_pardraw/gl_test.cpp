// Particles drawn on the GL back-end (headless EGL on llvmpipe) through the
// render queue and the data tree's particle effects, read back from the frame.
#include <memory>

#include "pardraw_support.h"
#include "zmb/map/mpSceneParams.h"

using namespace ParDrawTest;

namespace {

constexpr int kSize = 32;

class GlParticles : public Fixture {
 protected:
  void SetUp() override {
    if (!Open(true, 10000, kSize)) GTEST_SKIP() << "no GL";
    // A camera at the origin looking along +z, 90 degrees wide, no fog.
    const QTK::Matrix4F view = QTK::Matrix4F::Identity();
    params->SetMatrix(VNX::RenderParams::kView, view);
    params->SetMatrix(VNX::RenderParams::kProjection,
                      QTK::MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f));
    params->SetVector(VNX::RenderParams::kFogCoef, {0, 1, 0, 0});
    renderer->SetBuildView(QTK::Plane4F{0, 0, 1, -1}, view);
    Load("spark", Emitter(Value("shader", "add") + Value("texture", "Common/ui/system/white.dds")));
  }
  // The particle moves from x0 to x1 at depth 5 between the steps at 1000 and
  // 1200 ms; the frame is drawn at the clock time.
  std::vector<uint32_t> Draw(float x0, float x1, i32 clockMs, const char* name = "spark", u32 faceFlags = 0) {
    VNX::ParRenderObj& o = Make(name);
    o.GetSystem()->Simulate(0, 1000);
    o.GetSystem()->Simulate(1, 1200);
    const int k = o.GetSystem()->GetBufferIndex();
    Particle p = MakeParticle({x1, 0, 5}, 1.0f, 0xFFFFFFFFu);
    p.state[1 - k].pos = {x0, 0, 5};
    p.faceFlags = faceFlags;
    o.GetSystem()->GetParticles() = {p};
    clock.anim = clockMs;
    Frame({&o});
    EXPECT_EQ(queue->GetOpCount(), 1u);
    device->SetClearColor(0xFF000000);
    device->BeginScene();
    device->Clear(3);
    queue->DrawSorted();
    device->EndScene();
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    Gfx::Surface* back = nullptr;
    std::vector<uint32_t> pixels;
    EXPECT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    if (back) {
      EXPECT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
      back->Release();
    }
    objects.clear();
    return pixels;
  }
  static int Red(const std::vector<uint32_t>& px, int x, int y) { return int((px[size_t(y * kSize + x)] >> 16) & 0xFF); }
};

}  // namespace

TEST_F(GlParticles, AdditiveParticleFillsItsProjectedQuad) {
  // Size 1 at depth 5: the quad spans x and y in -0.1..0.1 of the screen's
  // half width, pixels 14.4 to 17.6.
  std::vector<uint32_t> px = Draw(0, 0, 1200);
  ASSERT_EQ(px.size(), size_t(kSize * kSize));
  EXPECT_GT(Red(px, 15, 15), 200);
  EXPECT_GT(Red(px, 16, 16), 200);
  EXPECT_EQ(Red(px, 12, 16), 0);
  EXPECT_EQ(Red(px, 16, 12), 0);
  EXPECT_EQ(Red(px, 2, 2), 0);
  EXPECT_EQ(Red(px, 30, 30), 0);
}

TEST_F(GlParticles, HalfwayBetweenTwoStepsItIsDrawnHalfway) {
  // From x -2 to +2 at depth 5: screen x -0.4 to +0.4 (pixels 9.6 and 22.4).
  std::vector<uint32_t> start = Draw(-2, 2, 1000);
  std::vector<uint32_t> half = Draw(-2, 2, 1100);
  std::vector<uint32_t> end = Draw(-2, 2, 1200);
  ASSERT_EQ(half.size(), size_t(kSize * kSize));
  ASSERT_EQ(start.size(), half.size());
  ASSERT_EQ(end.size(), half.size());
  EXPECT_GT(Red(start, 9, 16), 200);
  EXPECT_EQ(Red(start, 16, 16), 0);
  EXPECT_GT(Red(half, 15, 16), 200);
  EXPECT_GT(Red(half, 16, 16), 200);
  EXPECT_EQ(Red(half, 9, 16), 0);
  EXPECT_EQ(Red(half, 22, 16), 0);
  EXPECT_GT(Red(end, 22, 16), 200);
  EXPECT_EQ(Red(end, 16, 16), 0);
}

TEST_F(GlParticles, EveryShaderVariantDraws) {
  const std::string white = Value("texture", "Common/ui/system/white.dds");
  const std::string map = Value("normalmap", "Common/ui/system/white.dds");
  const std::string vdo = Value("view-dependent-opacity", "1");
  Load("mapped", Emitter(Value("shader", "add") + white + map));
  Load("vdo", Emitter(Value("shader", "add") + white + vdo));
  Load("both", Emitter(Value("shader", "add") + white + map + vdo));
  // The normal-mapped variants light with the realm's sun and sky.
  std::unique_ptr<ZMB::SceneParams> scene(ZMB::SceneParams::CreateForRealm());
  renderer->SetScene(scene.get(), 0);
  for (const char* name : {"spark", "mapped", "vdo", "both"}) {
    for (u32 flags : {0u, 1u}) {
      std::vector<uint32_t> px = Draw(0, 0, 1200, name, flags);
      ASSERT_EQ(px.size(), size_t(kSize * kSize)) << name;
      EXPECT_GT(Red(px, 16, 16), 40) << name << " oriented " << flags;
      EXPECT_EQ(Red(px, 2, 2), 0) << name << " oriented " << flags;
    }
  }
  renderer->SetScene(nullptr, 0);
}
