// A DXT1 file read into a streaming destination on the GL back-end (headless EGL
// on llvmpipe), then sampled: the quad shows the file's colours.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/image/ImageFile.h"
#include "textures_support.h"
#include "vnx/device/tex/txDDSReader.h"
#include "support/TexturedQuad.h"

using namespace TexTest;
using namespace Platform::Gfx;
using namespace TexturedQuad;

namespace {

// Builds an 8 by 8 picture of four coloured quadrants, stores it as a compressed file and has the
// DDS reader fill a GL texture from it. That texture is drawn over a back buffer of the same size,
// and the pixels read back must equal the colours the picture was built from. The read has to
// finish before the draw, and the run is skipped where no GL system can be created.
class GlDds : public MemFiles {};

}  // namespace

TEST_F(GlDds, Dxt1LevelsReadIntoADestinationSampleToTheFileColours) {
  // The last argument, 0, keeps a value already set in the environment. llvmpipe takes its thread
  // count from this variable, so it is set before the GL system exists.
  setenv("LP_NUM_THREADS", "2", 0);
  System* system = nullptr;
  std::string error;
  if (CreateGLSystem(nullptr, &system, &error) != kOk) GTEST_SKIP() << "no GL: " << error;
  PresentParameters pp;
  pp.backBufferWidth = 8;
  pp.backBufferHeight = 8;
  pp.backBufferFormat = kFmtA8R8G8B8;
  pp.windowed = true;
  Device* device = nullptr;
  ASSERT_EQ(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing, &pp, &device), kOk);

  // Quadrants of pure colours, which DXT1 keeps exactly.
  const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // TL, TR, BL, BR
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Each quadrant fills one 4 by 4 DXT1 block, so no block mixes colours. Pixel (5, 2) gives 0
      // * 2 + 1 = 1, green.
      const uint32_t c = colours[(y / 4) * 2 + x / 4];
      uint8_t* p = &rgba[(y * 8 + x) * 4];
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 255;
    }
  Image image;
  image.format = kPixA8R8G8B8;
  image.width = image.height = 8;
  image.levels = 1;
  image.data.resize(1);
  ASSERT_TRUE(FromRgba(kPixA8R8G8B8, rgba.data(), 8, 8, image.data[0]));
  ASSERT_TRUE(PrepareImage(image, 8, 8, 0, kPixDXT1));
  WriteFile("textures/quadrants.dds", DdsFile(image));

  Texture* destination = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, kFmtDXT1, kPoolDefault, &destination), kOk);
  {
    // The inner scope ends the reader before the texture it was given is drawn or released.
    VNX::CAsyncDDSReader reader(true);
    const int32_t id = reader.BeginRead("textures/quadrants.dds", destination);
    ASSERT_GE(id, 0);
    int32_t r = 1;
    // Poll answers 1 while the read is pending, so r starts at 1 and any other value ends the
    // loop.
    for (int i = 0; i < 5000 && r == 1; ++i) {
      r = reader.Poll(id);
      if (r == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(r, 2);
  }

  Program* program = nullptr;
  std::string log;
  ASSERT_EQ(device->CreateProgram(kVertex, kPixel, &program, &log), kOk) << log;
  VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(kElements, &declaration), kOk);
  device->SetProgram(program);
  device->SetVertexDeclaration(declaration);
  ASSERT_TRUE(program->SetSampler("tex", 0));
  device->SetTexture(0, destination);
  device->SetSamplerState(0, kSampMinFilter, kFilterPoint);
  device->SetSamplerState(0, kSampMagFilter, kFilterPoint);
  device->SetSamplerState(0, kSampMipFilter, kFilterNone);
  device->SetRenderState(kRsZEnable, 0);
  device->SetRenderState(kRsCullMode, kCullNone);
  // v is 0 at the top edge, so picture row 0 lands on pixel row 0; with equal sizes each pixel
  // centre meets one texel centre.
  const Vertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(kTriangleStrip, 2, quad, sizeof(Vertex)), kOk);
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &back), kOk);
  std::vector<uint32_t> pixels;
  ASSERT_EQ(device->ReadPixels(back, pixels), kOk);
  back->Release();
  ASSERT_EQ(pixels.size(), 64u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixels[y * 8 + x], colours[(y / 4) * 2 + x / 4]) << x << "," << y;

  device->SetTexture(0, nullptr);
  declaration->Release();
  program->Release();
  destination->Release();
  device->Release();
  system->Release();
}
