// Billboard quads on EGL/llvmpipe: a block of the demo pine's quads, drawn
// from the data tree's atlases, shows an upright tree where the quad lies
// beyond its fade distance and nothing where it is nearer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "vnx/billboard/vnxBillboardObjects.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/shader/reShader.h"
#include "vnx/view/reRenderView.h"
#include "vnx_mesh/static_support.h"

namespace {

namespace fs = std::filesystem;
namespace BB = VNX::BillboardObjects;
namespace Gfx = Platform::Gfx;
using QTK::i16;
using QTK::u16;
using QTK::u32;

constexpr int kSize = 64;
constexpr QTK::u32 kClear = 0xFF0000FF;

class GlQuads : public MeshTest::Fixture {
 protected:
  void SetUp() override {
    Open(true, kSize);
    if (!opened) GTEST_SKIP() << "no GL";
    const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data";
    fs::copy_file(data / "shaders/VNX/bbobject.fx", "shaders/VNX/bbobject.fx");
    fs::create_directories("textures");
    for (const char* f : {"billboards.tga", "billboards_nmap.tga"})
      fs::copy_file(data / "Textures" / f, fs::path("textures") / f);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    VNX::Var::ObjectBillboards.Set(1);
    VNX::Var::FadeDistanceModifier.Set(100.0f);
  }
  void TearDown() override {
    if (opened) {
      BB::Done();
      VNX::Var::ObjectBillboards.Set(0);
      VNX::Shader::SetRenderParams(nullptr);
      VNX::TextureManager::Destroy();
    }
    Fixture::TearDown();
  }

 public:
  using MeshTest::Fixture::OrthoScene;
};

// The quad of a pine (slot 0, radius 2.4 m, centre 2.1 m up) at x, y (world
// units) with a fade distance of 60 m, facing north.
void AddPine(std::vector<BB::Vertex>& out, i16 x, i16 y) {
  const i16 d = i16(60 * 60 / 1024);
  const i16 u[4] = {0, 256, 0, 256}, v[4] = {512, 512, 8, 8}, z[4] = {-240, -240, 232, 232};
  const i16 side[4] = {240, -240, -240, 240};
  const i16 c = i16(std::cos(0.3927f) * 8192), s = i16(std::sin(0.3927f) * 8192);
  for (int k = 0; k < 4; ++k) out.push_back(BB::Vertex{{x, y, 210, d}, {u[k], v[k], c, s}, 0xFF808080u, {0, 0, z[k], side[k]}});
}

// Draws one block holding the pine at x, y and reads the frame back.
std::vector<uint32_t> DrawPine(VNX::RenderDevice& device, void* owner, i16 x, i16 y) {
  std::vector<BB::Vertex> quad;
  AddPine(quad, x, y);
  BB::State& m = BB::Get();
  m.vertices.Release();
  m.indices.Release();
  EXPECT_TRUE(m.vertices.Create(4, sizeof(BB::Vertex), VNX::kVBStatic));
  std::memcpy(m.vertices.Lock(0, 4, 0), quad.data(), 4 * sizeof(BB::Vertex));
  m.vertices.Unlock();
  EXPECT_TRUE(m.indices.Create(6));
  const u16 indices[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(m.indices.Lock(0, 6, 0), indices, sizeof indices);
  m.indices.Unlock();
  // Looking north from (20, -100, 2) m through an orthographic view 10 m wide.
  VNX::RenderView* pair[2] = {};
  VNX::RenderView::Create(owner, pair);
  VNX::FrameView view;
  view.rv = pair[0];
  const QTK::Vector3F eye{20, -100, 2}, target{20, 0, 2};
  view.rv->view.frame.LookAt(target, eye, {0, 0, 1});
  view.patches = {{0, 0, 1, 1, 0}};
  VNX::RenderParams& block = *view.rv->params;
  GlQuads::OrthoScene(block, eye, target, {0, 0, -1, 0});
  QTK::Matrix4F ortho;
  ortho.m[0][0] = ortho.m[1][1] = 0.2f;
  ortho.m[2][2] = 0.001f;
  block.SetMatrix(VNX::RenderParams::kProjection, ortho);
  VNX::Shader::SetRenderParams(&block);
  device.SetClearColor(kClear);
  device.BeginScene();
  device.Clear(3);
  BB::Draw(view);
  device.EndScene();
  Gfx::Surface* back = nullptr;
  std::vector<uint32_t> pixels;
  if (VNX::RenderDevice::GetDevice()->GetBackBuffer(0, 0, 0, &back) == Gfx::kOk) {
    VNX::RenderDevice::GetDevice()->ReadPixels(back, pixels);
    back->Release();
  }
  VNX::Shader::SetRenderParams(nullptr);
  VNX::RenderView::DestroyPair(pair);
  return pixels;
}

TEST_F(GlQuads, FarPinesShowFromTheAtlasNearOnesDoNot) {
  BB::State& m = BB::Get();
  m.initialised = true;
  m.n = 1;
  m.grid = BB::ComputeGrid(16, 16, 1, 3200);
  m.blocks.assign(1, BB::Block{0, 1});
  m.drawn.assign(1, false);
  BB::CreateDeclaration();
  // At full resolution at once (no streaming).
  VNX::TextureManager::EnableDTM(false);
  m.atlas = VNX::TextureManager::GetTextureId("textures/billboards.tga");
  m.normalAtlas = VNX::TextureManager::GetTextureId("textures/billboards_nmap.tga");
  // 100 m from the eye: past the fade distance of 60 m, a tree.
  const std::vector<uint32_t> far = DrawPine(*device, this, 2000, 0);
  ASSERT_EQ(far.size(), size_t(kSize * kSize));
  int covered = 0, top = kSize, bottom = -1;
  std::vector<int> width(kSize, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (far[size_t(y * kSize + x)] == kClear) continue;
      ++covered;
      ++width[size_t(y)];
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_GT(covered, 100);
  ASSERT_LT(top, bottom);
  // Upright: the cone's tip on top, its wide base in the lower half.
  const int widest = int(std::max_element(width.begin(), width.end()) - width.begin());
  EXPECT_LE(width[size_t(top)], 4);
  EXPECT_GT(widest, (top + bottom) / 2);
  // 20 m from the eye, nearer than the fade distance: nothing.
  const std::vector<uint32_t> near = DrawPine(*device, this, 2000, -8000);
  ASSERT_EQ(near.size(), size_t(kSize * kSize));
  EXPECT_EQ(std::count(near.begin(), near.end(), kClear), kSize * kSize);
}

}  // namespace
