// A streamed texture on the GL back-end (headless EGL on llvmpipe), drawn as the
// renderer draws it, with the texture and remap rectangle the texture manager
// gives: first from its rectangle of the fallback atlas, a few frames later from
// its filled slot; with the synchronous and the background reader.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "streaming_support.h"
#include "support/TexturedQuad.h"

using namespace TexTest;
using namespace Platform::Gfx;

namespace {

// The textured quad's pixel stage, sampling inside the remap rectangle.
const char* kRemapPixel = R"(
in vec2 vUv;
uniform sampler2D tex;
uniform vec4 remap;
void main() { vnx_Color = texture(tex, mix(remap.xy, remap.zw, vUv)); }
)";

using TexturedQuad::Vertex;

// Packed as alpha, red, green, blue. All three are opaque and so differ from 0, the value draw
// returns for a frame of mixed colours.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// A picture of two colours, left and right half, in the format.
std::vector<uint8_t> TwoHalves(uint32_t size, uint32_t left, uint32_t right, uint32_t format) {
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      // For size 16, columns 0 to 7 take the left colour and 8 to 15 the right one.
      const uint32_t c = x < size / 2 ? left : right;
      uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 255;
    }
  Image image;
  image.format = kPixA8R8G8B8;
  image.width = image.height = size;
  image.levels = 1;
  image.data.resize(1);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // has to return the file's bytes.
  EXPECT_TRUE(FromRgba(kPixA8R8G8B8, rgba.data(), size, size, image.data[0]));
  EXPECT_TRUE(PrepareImage(image, size, size, 0, format));
  return DdsFile(image);
}

// The bool parameter picks the reader: true for the background one, false for the synchronous one.
// Both have to show the same two pictures, in the same order.
class GlStreaming : public Streaming, public ::testing::WithParamInterface<bool> {};

}  // namespace

TEST_P(GlStreaming, AStreamedTextureShowsItsFallbackThenItsSlot) {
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

  // The atlas's left half is the texture's small copy.
  Write("Textures/Fallback/atlas.dds", TwoHalves(16, kRed, kGreen, kPixA8R8G8B8));
  // The name equals the path requested below, which ties the texture to this rectangle. It spans u
  // from 0 to 0.5: the last pixel column samples at 7.5 / 8 * 0.5 = 0.469, texel 7 of 16, still
  // red. If the remap were ignored, the right half would come out green and draw would return 0.
  WriteText("Textures/Fallback/index.xml",
            "<atlases><texture name=\"tex/wall.dds\"><normal atlas=\"atlas.dds\" remap=\"0,0;0.5,1\"/></texture>"
            "</atlases>");
  // Blue occurs nowhere in the fallback atlas, so a blue frame can come only from this file.
  Write("tex/wall.dds", TwoHalves(64, kBlue, kBlue, kPixDXT1));
  VNX::SetUseAsyncReader(GetParam());
  VNX::TextureManager::Create(true);
  VNX::TextureManager::LoadAtlases();
  VNX::TextureManager::SetDevice(device);
  const int32_t id = VNX::TextureManager::GetTextureId("tex/wall.dds", VNX::TextureKind::Dynamic);

  Program* program = nullptr;
  std::string log;
  ASSERT_EQ(device->CreateProgram(TexturedQuad::kVertex, kRemapPixel, &program, &log), kOk) << log;
  VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(TexturedQuad::kElements, &declaration), kOk);
  device->SetProgram(program);
  device->SetVertexDeclaration(declaration);
  ASSERT_TRUE(program->SetSampler("tex", 0));
  const int remap = program->GetUniform("remap");
  ASSERT_NE(remap, -1);
  device->SetSamplerState(0, kSampMinFilter, kFilterPoint);
  device->SetSamplerState(0, kSampMagFilter, kFilterPoint);
  device->SetSamplerState(0, kSampMipFilter, kFilterNone);
  device->SetRenderState(kRsZEnable, 0);
  device->SetRenderState(kRsCullMode, kCullNone);
  const Vertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
  // Every pixel of the drawn quad, or 0 when they differ.
  auto draw = [&]() -> uint32_t {
    // Texture and rectangle are asked for again at every draw and belong together, since both may
    // change once the slot is filled.
    device->SetTexture(0, VNX::TextureManager::GetD3DTexture(id));
    program->SetVectors(remap, VNX::TextureManager::GetTextureRemap(id), 1);
    EXPECT_EQ(device->DrawPrimitiveUP(kTriangleStrip, 2, quad, sizeof(Vertex)), kOk);
    Surface* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, 0, &back), kOk);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(device->ReadPixels(back, pixels), kOk);
    back->Release();
    // With no pixels the loop body never runs, so pixels[0] is not touched and the return below
    // gives 0.
    for (uint32_t p : pixels)
      if (p != pixels[0]) return 0;
    return pixels.empty() ? 0 : pixels[0];
  };

  // One frame has to pass without filling the slot, even with the synchronous reader; otherwise
  // this first draw would already be blue.
  Frame({{id, 100.0f}});
  EXPECT_EQ(draw(), kRed) << "the fallback's rectangle";
  int frames = 1;
  // A slot of -1 means the texture is not resident yet. It is requested again in each frame, and
  // the limit of 5000 turns a stuck read into a failure instead of a hang. Only the background
  // reader needs the sleep, which gives its thread time to work.
  while (VNX::CDynamicTextureManager::Get()->GetSlotOfTexture(id) == -1 && frames < 5000) {
    if (GetParam()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Frame({{id, 100.0f}});
    ++frames;
  }
  ASSERT_NE(VNX::CDynamicTextureManager::Get()->GetSlotOfTexture(id), -1);
  // The count starts at 1 for the frame before the first draw, so a value above 1 means the loop
  // ran at least once.
  EXPECT_GT(frames, 1);
  EXPECT_EQ(draw(), kBlue) << "the filled slot";

  // The texture is unbound and the manager destroyed while the device it was given still exists;
  // the device and then the system go last.
  device->SetTexture(0, nullptr);
  VNX::TextureManager::Destroy();
  declaration->Release();
  program->Release();
  device->Release();
  system->Release();
}

INSTANTIATE_TEST_SUITE_P(Readers, GlStreaming, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Background" : "Synchronous";
                         });
