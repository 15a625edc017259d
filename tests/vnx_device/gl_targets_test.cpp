// Render targets on the GL back-end (headless EGL on llvmpipe): a texture
// target cleared and drawn into, then sampled onto the back buffer, shows its
// pixels; a multisampled surface resolved into a texture target likewise.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "support/TexturedQuad.h"

namespace Gfx = Platform::Gfx;
using VNX::RenderDevice;
using namespace TexturedQuad;

namespace {

// The shader ignores vUv and needs no texture, so a draw with it writes opaque blue that reads
// back as 0xFF0000FF.
const char* kSolidPixel = R"(
in vec2 vUv;
void main() { vnx_Color = vec4(0.0, 0.0, 1.0, 1.0); }
)";

// Colour and depth get one shared size, and depthKind stays 1, so the depth clears in the tests
// have a buffer to act on. The tests pass colorKind 0 for the target they sample and 1 for the
// multisampled one.
VNX::RenderTargetDesc Desc(uint32_t size, uint32_t colorKind, bool multisampled) {
  VNX::RenderTargetDesc d;
  d.width = d.height = d.depthWidth = d.depthHeight = size;
  d.colorKind = colorKind;
  d.depthKind = 1;
  d.multisampled = multisampled ? 1 : 0;
  return d;
}

// Each test gets a fresh 8x8 device and two programs: solid paints into a target, sample copies a
// target's texture to the back buffer. Quad issues both kinds of draw, and ShowTexture wraps the
// second one together with the read-back.
class GlTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LP_NUM_THREADS", "2", 0);
    Gfx::SetSystemFactory(nullptr);
    device = std::make_unique<RenderDevice>();
    // GTEST_SKIP leaves SetUp at once, so d, the programs and the declaration are still null when
    // TearDown runs. That is why TearDown tests each of them.
    if (!device->Init(8, 8, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) GTEST_SKIP() << "no GL";
    d = RenderDevice::GetDevice();
    std::string log;
    ASSERT_EQ(d->CreateProgram(kVertex, kPixel, &sample, &log), Gfx::kOk) << log;
    ASSERT_EQ(d->CreateProgram(kVertex, kSolidPixel, &solid, &log), Gfx::kOk) << log;
    ASSERT_EQ(d->CreateVertexDeclaration(kElements, &declaration), Gfx::kOk);
  }
  void TearDown() override {
    // The texture is unbound and the device objects are released first, because device.reset()
    // destroys the device they came from.
    if (d) d->SetTexture(0, nullptr);
    if (declaration) declaration->Release();
    if (solid) solid->Release();
    if (sample) sample->Release();
    device.reset();
  }
  // A quad over the left half (u 0..1 over it) with the program.
  void Quad(Gfx::Program* program, float right) {
    // The parameter right is the clip-space x of the right edge: 0.0 covers columns 0 to 3 of an
    // 8-pixel target, 1.0 covers all 8. Depth test and culling are off, so neither the 0.5 depth
    // nor the strip's winding can drop the quad.
    d->SetProgram(program);
    d->SetVertexDeclaration(declaration);
    d->SetRenderState(Gfx::kRsZEnable, 0);
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    const Vertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {right, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1},
                            {right, -1, 0.5f, 1, 1, 1}};
    ASSERT_EQ(d->DrawPrimitiveUP(Gfx::kTriangleStrip, 2, quad, sizeof(Vertex)), Gfx::kOk);
  }
  // Samples the target's texture over the whole back buffer and reads it back.
  std::vector<uint32_t> ShowTexture(int id) {
    // The back buffer must be bound before the target's texture is, otherwise the draw would
    // sample the surface it writes to. The opaque black clear makes a pixel the quad missed differ
    // from the colours the tests expect.
    RenderDevice::SetRenderTarget(0);
    d->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(sample->SetSampler("tex", 0));
    d->SetTexture(0, RenderDevice::GetRenderTargetTexture(id));
    // Point filtering maps the 8x8 texels one to one onto 8x8 pixels, so the edge between columns
    // 3 and 4 stays sharp and exact comparison works.
    d->SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterPoint);
    d->SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterPoint);
    d->SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterNone);
    Quad(sample, 1.0f);
    d->SetTexture(0, nullptr);
    Gfx::Surface* back = nullptr;
    EXPECT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
    back->Release();
    return pixels;
  }

  std::unique_ptr<RenderDevice> device;
  Gfx::Device* d = nullptr;
  Gfx::Program* sample = nullptr;
  Gfx::Program* solid = nullptr;
  Gfx::VertexDeclaration* declaration = nullptr;
};

}  // namespace

TEST_F(GlTargets, ATextureTargetDrawnIntoShowsItsPixelsWhenSampled) {
  const int target = RenderDevice::CreateRenderTarget(Desc(8, 0, false));
  RenderDevice::SetRenderTarget(target);
  d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, 0xFFFF0000, 1.0f, 0);
  Quad(solid, 0.0f);  // blue over the left half
  const std::vector<uint32_t> pixels = ShowTexture(target);
  ASSERT_EQ(pixels.size(), 64u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixels[y * 8 + x], x < 4 ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
}

TEST_F(GlTargets, AMultisampledSurfaceResolvedIntoATextureTarget) {
  const int texture = RenderDevice::CreateRenderTarget(Desc(8, 0, false));
  const int surface = RenderDevice::CreateRenderTarget(Desc(8, 1, true));
  // ResolveRenderTarget is given only the destination, and its source is the current target. The
  // surface therefore has to stay bound from the clear through to the resolve.
  RenderDevice::SetRenderTarget(surface);
  d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, 0xFF00FF00, 1.0f, 0);
  // The quad's edge at x = 0 lies exactly between columns 3 and 4, so no pixel is partly covered
  // and the resolve yields pure blue or pure green.
  Quad(solid, 0.0f);
  RenderDevice::ResolveRenderTarget(texture);
  EXPECT_EQ(VNX::GetRenderTarget(texture)->resolved, 1);
  const std::vector<uint32_t> pixels = ShowTexture(texture);
  ASSERT_EQ(pixels.size(), 64u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixels[y * 8 + x], x < 4 ? 0xFF0000FFu : 0xFF00FF00u) << x << "," << y;
}
