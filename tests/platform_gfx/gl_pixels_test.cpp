// Pixel tests of the GL back-end on a headless EGL context: what reaches the
// target, read back with glReadPixels through the layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gfx/GfxDevice.h"

using namespace Platform::Gfx;

namespace {

// Draws small shapes through the device interface and compares the 8 by 8 back buffer with exact
// colour values. For the GlPixels tests, SetUp creates the system, the device and one program, and
// leaves the program and vertex declaration set. A test then adds states, textures or buffers,
// draws with Quad or with its own vertices, and reads the result through Pixels. Those tests run
// twice, once for each value of the parameter, with the same expectations. The shader below passes
// positions on unchanged, so vertices are given in clip space.
const char* kVertex = R"(
layout(location = VNX_POSITION0) in vec4 pos;
layout(location = VNX_COLOR0) in vec4 col;
layout(location = VNX_TEXCOORD0) in vec2 uv;
out vec4 vCol;
out vec2 vUv;
void main() {
  gl_Position = pos;
  vCol = col;
  vUv = uv;
}
)";
// One program serves coloured and textured draws. A GLSL uniform starts at 0, so the vertex colour
// shows until a test sets useTexture. vnx_Color is not declared here, so the layer has to supply
// it, as it does the VNX_ locations above.
const char* kPixel = R"(
in vec4 vCol;
in vec2 vUv;
uniform sampler2D tex;
uniform int useTexture;
void main() { vnx_Color = useTexture != 0 ? texture(tex, vUv) : vCol; }
)";

// 28 bytes: position at 0, packed colour at 16, texture coordinates at 20. kElements lists the
// same offsets and must change together with the fields.
struct Vertex {
  float x, y, z, w;
  uint32_t color;
  float u, v;
};

// kDeclColor reads the packed colour as alpha, red, green, blue from the highest byte down, so
// 0xFFFF0000 reaches the shader as red (1, 0, 0, 1).
const VertexElement kElements[] = {
    {0, 0, kDeclFloat4, 0, kUsagePosition, 0},
    {0, 16, kDeclColor, 0, kUsageColor, 0},
    {0, 20, kDeclFloat2, 0, kUsageTexCoord, 0},
    kDeclEnd,
};

// Run with the driver's clip control and S3TC, and with the layer's fallbacks
// (the vertex epilogue and libsquish).
class GlPixels : public ::testing::TestWithParam<bool> {
 protected:
  // When an ASSERT fails here, gtest skips the test body but still calls TearDown, which is why
  // that checks each pointer.
  void SetUp() override {
    setenv("LP_NUM_THREADS", "2", 0);
    std::string error;
    GLOptions options;
    // One parameter switches both options together, so a mix of one driver feature and one
    // fallback is not run.
    options.clipControl = options.s3tc = GetParam();
    ASSERT_EQ(CreateGLSystem(nullptr, &system, &error, options), kOk) << error;
    PresentParameters pp;
    pp.backBufferWidth = 8;
    pp.backBufferHeight = 8;
    pp.backBufferFormat = kFmtA8R8G8B8;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = kFmtD24S8;
    ASSERT_EQ(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing, &pp, &device), kOk);
    std::string log;
    ASSERT_EQ(device->CreateProgram(kVertex, kPixel, &program, &log), kOk) << log;
    ASSERT_EQ(device->CreateVertexDeclaration(kElements, &declaration), kOk);
    device->SetProgram(program);
    device->SetVertexDeclaration(declaration);
    useTexture = program->GetUniform("useTexture");
    // GL gives -1 for a uniform that is missing or unused, and setting that location would have no
    // effect.
    ASSERT_GE(useTexture, 0);
    // Ties the sampler to stage 0, the stage on which the tests set their textures.
    ASSERT_TRUE(program->SetSampler("tex", 0));
  }
  // Releases in reverse order of creation: what the device made, then the device, then the system.
  void TearDown() override {
    if (declaration) declaration->Release();
    if (program) program->Release();
    if (device) device->Release();
    if (system) system->Release();
  }

  // Pixel (x, y) is at y * 8 + x, counted from the top-left. EXPECT is used because ASSERT needs a
  // function that returns void.
  std::vector<uint32_t> Pixels() {
    Surface* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, 0, &back), kOk);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(device->ReadPixels(back, pixels), kOk);
    back->Release();
    return pixels;
  }

  // Screen-space corners (x right, y down, 0..1) to clip space.
  static Vertex At(float sx, float sy, float z, uint32_t color, float u = 0, float v = 0) {
    // Screen y runs down and clip y runs up, so y is flipped: (0, 0) becomes (-1, 1) and (1, 1)
    // becomes (1, -1). With w at 1, z stays as given.
    return Vertex{sx * 2 - 1, 1 - sy * 2, z, 1, color, u, v};
  }

  // The strip covers the whole viewport and starts with a clockwise triangle, which kCullCCW
  // keeps. A failed ASSERT in here leaves only Quad; the test itself goes on.
  void Quad(float z, uint32_t color) {
    const Vertex v[4] = {At(0, 0, z, color, 0, 0), At(1, 0, z, color, 1, 0), At(0, 1, z, color, 0, 1),
                         At(1, 1, z, color, 1, 1)};
    ASSERT_EQ(device->DrawPrimitiveUP(kTriangleStrip, 2, v, sizeof(Vertex)), kOk);
  }

  System* system = nullptr;
  Device* device = nullptr;
  Program* program = nullptr;
  VertexDeclaration* declaration = nullptr;
  int useTexture = -1;
};

TEST_P(GlPixels, ClearColourReachesEveryPixel) {
  ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF336699, 1.0f, 0), kOk);
  for (uint32_t p : Pixels()) ASSERT_EQ(p, 0xFF336699u);
  // A rectangle clears only its part; rows count from the top.
  const Rect r{0, 0, 8, 1};
  // The right and bottom edges are exclusive, so pixels 0 to 7 turn red and pixel 8, the first of
  // row 1, keeps the old colour. GL counts rows from the bottom, so without a flip the last row
  // would be cleared instead.
  ASSERT_EQ(device->Clear(1, &r, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
  const auto px = Pixels();
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[8], 0xFF336699u);
}

TEST_P(GlPixels, TexturedQuadShowsItsTexelsRowZeroAtTheTop) {
  Texture* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
  // A texel's colour tells its place: y * 30 in red, x * 30 in green. For x = 2, y = 3 that is
  // 0xFF5A3C07, so a flip or a swap of the axes gives wrong values. The largest, 7 * 30 = 210,
  // still fits in a byte.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] =
          0xFF000000u | (y * 30) << 16 | (x * 30) << 8 | 7;
  ASSERT_EQ(texture->UnlockRect(0), kOk);
  device->SetTexture(0, texture);
  const int32_t one = 1;
  program->SetInts(useTexture, &one, 1);
  // Nothing has been cleared yet in this test, so the draw must not depend on what the depth
  // buffer holds.
  device->SetRenderState(kRsZEnable, 0);
  // The vertex colour is 0, so the expected pixels can come only from the texture. Texture and
  // target are both 8 by 8, so one pixel shows one texel.
  Quad(0.5f, 0);
  const auto px = Pixels();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(px[y * 8 + x], 0xFF000000u | (y * 30) << 16 | (x * 30) << 8 | 7) << x << "," << y;
  // Evicting drops the GPU copy; the next draw uploads the CPU copy again.
  ASSERT_EQ(device->EvictManagedResources(), kOk);
  // Wipes the first picture, so that pixels equal to px can come only from the second draw.
  device->Clear(0, nullptr, kClearTarget, 0, 1, 0);
  Quad(0.5f, 0);
  EXPECT_EQ(Pixels(), px);
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_P(GlPixels, UpdateTextureCopiesOnlyTheDirtyRectangle) {
  Texture* staging = nullptr;
  Texture* shown = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolSystemMem, &staging), kOk);
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolDefault, &shown), kOk);
  // Fills the texels without marking them dirty, which leaves the dirty region to AddDirtyRect.
  // The plain index up to 63 counts on rows lying 32 bytes apart with no padding.
  auto fill = [&](uint32_t colour) {
    LockedRect locked;
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, kLockNoDirtyUpdate), kOk);
    for (uint32_t i = 0; i < 64; ++i) static_cast<uint32_t*>(locked.bits)[i] = colour;
    staging->UnlockRect(0);
  };
  fill(0xFF112233);
  // Null marks the whole texture, so the first update gives the target a known colour everywhere.
  staging->AddDirtyRect(nullptr);
  ASSERT_EQ(device->UpdateTexture(staging, shown), kOk);
  fill(0xFFAABBCC);
  // The edges are left 2, top 3, right 4, bottom 5, with right and bottom exclusive: 2 by 2
  // texels. The rest of staging has the new colour too, so copying too much would show.
  const Rect dirty{2, 3, 4, 5};
  staging->AddDirtyRect(&dirty);
  ASSERT_EQ(device->UpdateTexture(staging, shown), kOk);
  device->SetTexture(0, shown);
  const int32_t one = 1;
  program->SetInts(useTexture, &one, 1);
  device->SetRenderState(kRsZEnable, 0);
  Quad(0.5f, 0);
  const auto px = Pixels();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 4 && y >= 3 && y < 5;
      ASSERT_EQ(px[y * 8 + x], inside ? 0xFFAABBCCu : 0xFF112233u) << x << "," << y;
    }
  device->SetTexture(0, nullptr);
  staging->Release();
  shown->Release();
}

TEST_P(GlPixels, CullModesCullAsDirect3DSeesTheScreen) {
  // Clockwise on screen: top-left, top-right, bottom-left (the upper-left half).
  const Vertex cw[3] = {At(0, 0, 0.5f, 0xFFFF0000), At(1, 0, 0.5f, 0xFFFF0000), At(0, 1, 0.5f, 0xFFFF0000)};
  // Counter-clockwise: the lower-right half.
  const Vertex ccw[3] = {At(1, 0, 0.5f, 0xFF00FF00), At(0, 1, 0.5f, 0xFF00FF00), At(1, 1, 0.5f, 0xFF00FF00)};
  // cull names the winding that is dropped, so kCullCW hides the red clockwise triangle and leaves
  // the green one.
  struct Case {
    uint32_t cull;
    bool cwShows, ccwShows;
  } cases[] = {{kCullNone, true, true}, {kCullCW, false, true}, {kCullCCW, true, false}};
  // The loop clears colour but not depth, so depth testing must be off for later cases to draw.
  device->SetRenderState(kRsZEnable, 0);
  for (const Case& c : cases) {
    device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    device->SetRenderState(kRsCullMode, c.cull);
    ASSERT_EQ(device->DrawPrimitiveUP(kTriangleList, 1, cw, sizeof(Vertex)), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(kTriangleList, 1, ccw, sizeof(Vertex)), kOk);
    const auto px = Pixels();
    // Pixels (1, 1) and (6, 6) lie well inside their triangles, away from the diagonal where the
    // two meet.
    EXPECT_EQ(px[1 * 8 + 1], c.cwShows ? 0xFFFF0000u : 0xFF000000u) << "cull " << c.cull;
    EXPECT_EQ(px[6 * 8 + 6], c.ccwShows ? 0xFF00FF00u : 0xFF000000u) << "cull " << c.cull;
  }
}

// The checks share one device, so a state switched on for one is switched off before the next, and
// the viewport is set back to full size.
TEST_P(GlPixels, ViewportDepthAlphaTestAndClipPlane) {
  device->SetRenderState(kRsCullMode, kCullNone);
  // Viewport: x 2, y 1 from the top, 3 by 2 pixels.
  device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
  // The order is x, y, width, height, then the depth range. Counted from the bottom as in GL, the
  // same area starts at row 8 - 1 - 2 = 5, so a missing flip would put it in the wrong rows.
  Viewport vp{2, 1, 3, 2, 0, 1};
  ASSERT_EQ(device->SetViewport(&vp), kOk);
  device->SetRenderState(kRsZEnable, 0);
  Quad(0.5f, 0xFFFFFFFF);
  auto px = Pixels();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      ASSERT_EQ(px[y * 8 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
  // Left small, the viewport would cover rows 1 and 2 only and miss pixel 27, at row 3, column 3,
  // which the next checks read.
  vp = Viewport{0, 0, 8, 8, 0, 1};
  device->SetViewport(&vp);

  // Depth: the nearer quad drawn first stays in front of a farther one.
  device->SetRenderState(kRsZEnable, 1);
  // Depth starts at 1, the farthest value. The quad at 0.2 passes, 0.8 then fails against 0.2, and
  // 0.1 passes again.
  device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
  Quad(0.2f, 0xFFFF0000);
  Quad(0.8f, 0xFF00FF00);
  EXPECT_EQ(Pixels()[27], 0xFFFF0000u);
  Quad(0.1f, 0xFF0000FF);
  EXPECT_EQ(Pixels()[27], 0xFF0000FFu);
  device->SetRenderState(kRsZEnable, 0);

  // Alpha test: alpha 0x40 against reference 0x80.
  device->SetRenderState(kRsAlphaTestEnable, 1);
  device->SetRenderState(kRsAlphaRef, 0x80);
  // The pixel's alpha stands on the left of the comparison: 0x40 > 0x80 is false and the target
  // stays black, while with kCmpLess the pixel is written, its alpha of 0x40 included.
  device->SetRenderState(kRsAlphaFunc, kCmpGreater);
  device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
  Quad(0.5f, 0x40FFFFFF);
  EXPECT_EQ(Pixels()[27], 0xFF000000u);
  device->SetRenderState(kRsAlphaFunc, kCmpLess);
  Quad(0.5f, 0x40FFFFFF);
  EXPECT_EQ(Pixels()[27], 0x40FFFFFFu);
  device->SetRenderState(kRsAlphaTestEnable, 0);

  // Clip plane x >= 0 (clip space) keeps the right half.
  const float plane[4] = {1, 0, 0, 0};
  device->SetClipPlane(0, plane);
  // The value is a mask with one bit for each plane, so 1 turns on plane 0.
  device->SetRenderState(kRsClipPlaneEnable, 1);
  device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
  Quad(0.5f, 0xFF00FF00);
  px = Pixels();
  // The centre of column 1 is at clip x = 1.5 / 8 * 2 - 1 = -0.625 and is cut away; column 6 is at
  // 0.625 and stays.
  EXPECT_EQ(px[3 * 8 + 1], 0xFF000000u);
  EXPECT_EQ(px[3 * 8 + 6], 0xFF00FF00u);
  device->SetRenderState(kRsClipPlaneEnable, 0);
}

TEST_P(GlPixels, Dxt1TextureDecodesAsItsBlockColour) {
  Texture* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kFmtDXT1, kPoolManaged, &texture), kOk);
  LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
  // One block: colour 0 pure red (R5G6B5 0xF800) above colour 1 (black), every index 0.
  const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
  // A 4 by 4 DXT1 level is a single block of 8 bytes, so pitch plays no part. Colour 0 is stored
  // low byte first, which makes 0xF800 the bytes 00 F8.
  std::memcpy(locked.bits, block, 8);
  ASSERT_EQ(texture->UnlockRect(0), kOk);
  device->SetTexture(0, texture);
  const int32_t one = 1;
  program->SetInts(useTexture, &one, 1);
  device->SetRenderState(kRsZEnable, 0);
  device->SetRenderState(kRsCullMode, kCullNone);
  Quad(0.5f, 0);
  for (uint32_t p : Pixels()) ASSERT_EQ(p, 0xFFFF0000u);
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Two bands, rows 0 and 1 blue and the rest green, go through a copy, a textured draw and a read
// into system memory. A step that flips the picture would put green in row 0.
TEST_P(GlPixels, RenderTargetTextureCopiesAndReadsBack) {
  Texture* target = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &target), kOk);
  Surface* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &back), kOk);
  ASSERT_EQ(device->SetRenderTarget(0, level), kOk);
  ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1, 0), kOk);
  const Rect top{0, 0, 8, 2};
  ASSERT_EQ(device->Clear(1, &top, kClearTarget, 0xFF0000FF, 1, 0), kOk);
  // The texture must stop being the target before it is drawn from: in GL, sampling a texture that
  // is also being rendered to gives undefined results.
  ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
  device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
  // Null rectangles stand for the whole surfaces. Both are 8 by 8, so the copy is one to one.
  ASSERT_EQ(device->StretchRect(level, nullptr, back, nullptr, kFilterPoint), kOk);
  auto px = Pixels();
  EXPECT_EQ(px[0], 0xFF0000FFu);
  // Row 2 is the first below the blue band, so this pins the edge between the two colours.
  EXPECT_EQ(px[2 * 8], 0xFF00FF00u);
  // The texture drawn on a quad shows the same rows.
  device->SetTexture(0, target);
  const int32_t one = 1;
  program->SetInts(useTexture, &one, 1);
  device->SetRenderState(kRsZEnable, 0);
  device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
  Quad(0.5f, 0);
  px = Pixels();
  EXPECT_EQ(px[1 * 8 + 3], 0xFF0000FFu);
  EXPECT_EQ(px[5 * 8 + 3], 0xFF00FF00u);
  device->SetTexture(0, nullptr);
  // GetRenderTargetData into system memory.
  Surface* copy = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, kFmtA8R8G8B8, kPoolSystemMem, &copy), kOk);
  ASSERT_EQ(device->GetRenderTargetData(level, copy), kOk);
  uint32_t first = 0;
  std::memcpy(&first, copy->Bytes().data(), 4);
  EXPECT_EQ(first, 0xFF0000FFu);
  copy->Release();
  back->Release();
  level->Release();
  target->Release();
}

// Bool() yields false and true. The TEST_P cases further down are included as well, because gtest
// expands the suite when the program starts.
INSTANTIATE_TEST_SUITE_P(DriverAndFallbacks, GlPixels, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Driver" : "Fallbacks"; });

// Stands outside the fixture because its device needs multisample settings. GL refuses
// glReadPixels on a multisampled framebuffer, so ReadPixels has to resolve the samples into a
// plain one first.
TEST(GlMultisample, AMultisampledBackBufferResolvesWhenRead) {
  setenv("LP_NUM_THREADS", "2", 0);
  System* system = nullptr;
  std::string error;
  ASSERT_EQ(CreateGLSystem(nullptr, &system, &error), kOk) << error;
  uint32_t levels = 0;
  if (Failed(system->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtA8R8G8B8, true, kMultiSampleNonMaskable, &levels))) {
    // GTEST_SKIP returns from the function and no fixture cleans up here, so the system is
    // released by hand.
    system->Release();
    GTEST_SKIP() << "no multisampling";
  }
  PresentParameters pp;
  pp.backBufferWidth = pp.backBufferHeight = 8;
  pp.backBufferFormat = kFmtA8R8G8B8;
  pp.multiSampleType = kMultiSampleNonMaskable;
  // Quality runs from 0 to levels - 1, so this takes the highest. It needs levels to be at least
  // 1, as the unsigned subtraction would wrap at 0.
  pp.multiSampleQuality = levels - 1;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = kFmtD24S8;
  Device* device = nullptr;
  ASSERT_EQ(system->CreateDevice(0, kDevTypeHal, nullptr, 0, &pp, &device), kOk);
  ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF204060, 1, 0), kOk);
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &back), kOk);
  std::vector<uint32_t> px;
  ASSERT_EQ(device->ReadPixels(back, px), kOk);
  // The samples of a pixel all hold the clear colour, so averaging them must give exactly that
  // colour.
  for (uint32_t p : px) ASSERT_EQ(p, 0xFF204060u);
  EXPECT_EQ(device->Present(), kOk);
  back->Release();
  device->Release();
  system->Release();
}

TEST_P(GlPixels, ResetFailsWhileADefaultResourceLives) {
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, kUsageWriteOnly, 0, kPoolDefault, &vb), kOk);
  // Reusing the current parameters leaves the live buffer as the only reason for Reset to fail.
  PresentParameters pp = device->GetPresentParameters();
  EXPECT_EQ(device->Reset(&pp), kErrInvalidCall);
  vb->Release();
  // The same call succeeds once the buffer is gone, so the refused Reset must leave the device
  // usable.
  EXPECT_EQ(device->Reset(&pp), kOk);
  EXPECT_EQ(device->TestCooperativeLevel(), kOk);
}

TEST_P(GlPixels, IndexedDrawFromAnUnalignedStreamOffset) {
  // Vertices start 4 bytes into the buffer, not a multiple of the stride.
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  // 4 spare bytes and 4 vertices of 28 bytes make 116.
  ASSERT_EQ(device->CreateVertexBuffer(4 + 4 * sizeof(Vertex), kUsageWriteOnly, 0, kPoolManaged, &vb), kOk);
  ASSERT_EQ(device->CreateIndexBuffer(12, kUsageWriteOnly, kFmtIndex16, kPoolManaged, &ib), kOk);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), kOk);
  const Vertex v[4] = {At(0, 0, 0.5f, 0xFF123456), At(1, 0, 0.5f, 0xFF123456), At(0, 1, 0.5f, 0xFF123456),
                       At(1, 1, 0.5f, 0xFF123456)};
  std::memcpy(static_cast<uint8_t*>(p) + 4, v, sizeof(v));
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
  // Two triangles share the diagonal from vertex 1 to vertex 2 and together cover the target. Six
  // 16-bit indices fill the 12 bytes of the buffer.
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(p, idx, sizeof(idx));
  ib->Unlock();
  device->SetRenderState(kRsCullMode, kCullNone);
  device->SetRenderState(kRsZEnable, 0);
  device->Clear(0, nullptr, kClearTarget, 0, 1, 0);
  // Vertex i starts at 4 + 28 * i, so at bytes 4, 32, 60 and 88. Ignoring the offset, or rounding
  // it to a multiple of the stride, would read position and colour from the wrong bytes.
  device->SetStreamSource(0, vb, 4, sizeof(Vertex));
  device->SetIndices(ib);
  ASSERT_EQ(device->DrawIndexedPrimitive(kTriangleList, 0, 0, 4, 0, 2), kOk);
  for (uint32_t px : Pixels()) ASSERT_EQ(px, 0xFF123456u);
  // Both buffers are taken off the device before the test drops its own references.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

}  // namespace
