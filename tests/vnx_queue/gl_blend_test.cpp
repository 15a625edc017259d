// An opaque quad and a half-transparent quad over it on the GL back-end
// (headless EGL on llvmpipe), drawn by the queue in either submission order:
// the overlap shows the blend, the rest each quad's own colour.
#include <cstring>

#include "queue_support.h"

using namespace QueueTest;

namespace {

// Positions are already in clip space and the vertex shader passes them through, so no matrices
// are needed.
struct Vertex {
  float x, y, z, w;
  float r, g, b, a;
};
// The offsets follow Vertex: the colour starts after four floats, at byte 16.
const Gfx::VertexElement kElements[] = {
    {0, 0, Gfx::kDeclFloat4, 0, Gfx::kUsagePosition, 0},
    {0, 16, Gfx::kDeclFloat4, 0, Gfx::kUsageColor, 0},
    Gfx::kDeclEnd,
};

class GlQueue : public Fixture {
 protected:
  std::vector<std::pair<std::string, std::string>> Effects() override {
    return {{"shaders/Colour.fx",
             "vertex VS { in vec4 pos : POSITION; in vec4 col : COLOR0; out vec4 vCol;\n"
             "  void main() { gl_Position = pos; vCol = col; } }\n"
             "pixel PS { in vec4 vCol; out vec4 color : COLOR0; void main() { color = vCol; } }\n"
             "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }\n"}};
  }
};

// The row length of 16 is the width Fixture::Open gives the device.
uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * 16 + size_t(x)]; }
// For ARGB pixels, shift 16 yields red and shift 0 blue.
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

}  // namespace

TEST_F(GlQueue, BlendedQuadOverOpaqueQuadInEitherOrder) {
  Open(true);
  if (!opened) GTEST_SKIP() << "no GL";
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  VNX::Shader* colour = Shader("Colour.fx");
  ASSERT_TRUE(colour && colour->GetEffect());
  Gfx::VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(kElements, &declaration), Gfx::kOk);
  VNX::VertexBuffer quads;
  // Vertices 0 to 3 are the opaque quad and 4 to 7 the other; both use the same six indices, the
  // second through startVertex = 4.
  ASSERT_TRUE(quads.Create(8, sizeof(Vertex), VNX::kVBStatic));
  // Opaque red over x -1 .. 0.5 at depth 0.5; blue at half alpha over
  // x -0.5 .. 1, nearer.
  const Vertex v[8] = {
      {-1, 1, 0.5f, 1, 1, 0, 0, 1},   {0.5f, 1, 0.5f, 1, 1, 0, 0, 1},
      {-1, -1, 0.5f, 1, 1, 0, 0, 1},  {0.5f, -1, 0.5f, 1, 1, 0, 0, 1},
      {-0.5f, 1, 0.25f, 1, 0, 0, 1, 0.5f}, {1, 1, 0.25f, 1, 0, 0, 1, 0.5f},
      {-0.5f, -1, 0.25f, 1, 0, 0, 1, 0.5f}, {1, -1, 0.25f, 1, 0, 0, 1, 0.5f},
  };
  void* p = quads.Lock(0, 8, 0);
  ASSERT_TRUE(p);
  std::memcpy(p, v, sizeof(v));
  quads.Unlock();
  const QTK::u16 indices[6] = {0, 1, 2, 2, 1, 3};
  p = ib.Lock(0, 6, 0);
  ASSERT_TRUE(p);
  std::memcpy(p, indices, sizeof(indices));
  ib.Unlock();

  for (bool opaqueFirst : {true, false}) {
    ops.clear();
    Op& opaque = MakeOp("opaque", colour, 2.0f);
    Op& glass = MakeOp("glass", colour, 1.0f);
    glass.blended = true;
    glass.startVertex = 4;
    // MakeOp hands out the fixture's own 16-byte vertices, so both operations are pointed at this
    // buffer and its declaration.
    for (Op* op : {&opaque, &glass}) {
      op->vb = &quads;
      op->declaration = declaration;
    }
    VNX::RenderQueue& q = MakeQueue(0);
    q.Add(opaqueFirst ? &opaque : &glass);
    q.Add(opaqueFirst ? &glass : &opaque);
    device->SetClearColor(0xFF000000);
    device->BeginScene();
    device->Clear(3);
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    // The drawing order comes from these calls, not from Add: the blended quad waits for
    // DrawSorted and by then finds red in the target. Its result is source * 0.5 + target * 0.5,
    // so in the overlap red and blue both come to about 128.
    q.DrawOpaque(false);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    q.DrawSorted();
    device->EndScene();
    Gfx::Surface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
    back->Release();
    ASSERT_EQ(pixels.size(), 256u);
    // Pixel centres across 16 columns: column 2 is at x = -0.69, left of the blue quad; column 8
    // at 0.06, inside both; column 14 at 0.81, right of the red one, where blue blends with the
    // black clear colour.
    const uint32_t red = At(pixels, 2, 8), both = At(pixels, 8, 8), blue = At(pixels, 14, 8);
    EXPECT_EQ(Channel(red, 16), 255) << std::hex << red;
    EXPECT_EQ(Channel(red, 0), 0) << std::hex << red;
    EXPECT_NEAR(Channel(both, 16), 128, 2) << std::hex << both;
    EXPECT_NEAR(Channel(both, 0), 128, 2) << std::hex << both;
    EXPECT_EQ(Channel(blue, 16), 0) << std::hex << blue;
    EXPECT_NEAR(Channel(blue, 0), 128, 2) << std::hex << blue;
  }
  // The operations point at the buffer and the declaration, so they go first.
  ops.clear();
  quads.Release();
  declaration->Release();
}
