// Drawn results on EGL/llvmpipe: the stand-in's quad with the demo material
// shows the demo texture texel for texel, and a two-instance batch puts each
// copy where its world matrix says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/render/reMaterialQuad.h"
#include "vnx/shader/reShaderCache.h"

namespace fs = std::filesystem;
namespace Gfx = Platform::Gfx;
using QTK::RCPtr;
using QTK::u32;
using RP = VNX::RenderParams;

namespace {

// Also the size of the back buffer. The pixel positions in the batch test are worked out for 64
// and move if this changes.
constexpr u32 kSize = 64;  // the demo texture's size: the quad maps it 1:1

// Fixture with a real device, texture manager and shader cache on a temporary copy of the data
// folders, so a test may write its own shader without touching the source tree. Several globals
// point into the fixture, and they have to be cleared before its members go.
class GlFrameTest : public ::testing::Test {
 protected:
  // The order matters: the data is copied and made the current folder before the file system
  // starts, the device exists before the texture manager and the state cache receive it, and the
  // scene values are in the block before the shaders get it. A failed ASSERT here skips the test
  // body, but TearDown still runs.
  void SetUp() override {
    // The last argument 0 keeps a thread count that the environment already sets.
    setenv("LP_NUM_THREADS", "2", 0);
    // Remembered before the change below, so that TearDown can return to it.
    m_cwd = fs::current_path();
    const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data";
    for (const char* folder : {"shaders", "Models/Demo", "Common/ui/system"}) {
      fs::create_directories(fs::path(m_tmp.Path()) / folder);
      fs::copy(data / folder, fs::path(m_tmp.Path()) / folder, fs::copy_options::recursive);
    }
    fs::current_path(m_tmp.Path());
    QTK::FS::Init(QTK::CreateOSFileSystem());
    Gfx::SetSystemFactory(nullptr);
    m_device = std::make_unique<VNX::RenderDevice>();
    ASSERT_TRUE(m_device->Init(kSize, kSize, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
    VNX::Var::UseShaderCache.Set(0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    m_shaders = std::make_unique<VNX::ShaderCache>();
    m_shaders->SetFolder("shaders/");
    // A plain global pointer to the cache that m_shaders owns; TearDown clears it before the cache
    // is destroyed.
    VNX::g_ShaderCache = m_shaders.get();
    VNX::MaterialQuad::SetPlainScene(m_block);
    VNX::Shader::SetRenderParams(&m_block);
  }
  // Takes things down against the order of SetUp: global pointers first, then what they pointed
  // to, and the device only after the shaders, the state cache and the textures have let go of it.
  void TearDown() override {
    VNX::Shader::SetRenderParams(nullptr);
    VNX::g_ShaderCache = nullptr;
    m_shaders.reset();
    VNX::Shader::InitStateCache(nullptr);
    VNX::TextureManager::Destroy();
    m_device.reset();
    QTK::FS::Done();
    // Leaves the temporary folder before m_tmp is destroyed; otherwise the next test would start
    // in a folder that may be gone.
    fs::current_path(m_cwd);
  }
  // The back buffer as 0xAARRGGBB, top row first.
  std::vector<u32> BackBuffer() {
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    Gfx::Surface* back = nullptr;
    std::vector<u32> pixels;
    EXPECT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    if (back) {
      EXPECT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
      // GetBackBuffer hands out a reference, given back once the pixels are copied.
      back->Release();
    }
    // Empty when the surface could not be fetched. The callers assert the size before indexing.
    return pixels;
  }

  // Declared first and therefore destroyed last, after the device and the shader cache.
  TempFolder m_tmp;
  fs::path m_cwd;
  std::unique_ptr<VNX::RenderDevice> m_device;
  std::unique_ptr<VNX::ShaderCache> m_shaders;
  VNX::RenderParams m_block;
};

// Takes one byte out of 0xAARRGGBB: shift 16 is red, 8 green, 0 blue. 0x00FF8040 with shift 8
// gives 0x80, or 128. The result is signed so that a difference of two channels may go below zero.
int Channel(u32 argb, int shift) { return int((argb >> shift) & 0xFF); }

}  // namespace

// Draws the quad once and compares each pixel with the texel at the same position, decoded
// separately from the file on the CPU. This works only because screen and texture have the same
// size and the same top row.
TEST_F(GlFrameTest, TheQuadShowsTheDemoTextureTexelForTexel) {
  VNX::MaterialCache materials;
  RCPtr<VNX::Material> demo = materials.GetMaterial("Models/Demo/demo.mtl.xml");
  ASSERT_TRUE(demo);
  VNX::MaterialQuad::PrepareMaterial(*demo);
  VNX::MaterialQuad quad;
  ASSERT_TRUE(quad.Create());
  // A strong green, so that a pixel the quad misses differs from its texel by far more than the
  // allowed step.
  m_device->SetClearColor(0xFF00FF00u);
  m_device->BeginScene();
  m_device->Clear(3);
  quad.Draw(*m_device, demo.Get());
  m_device->EndScene();
  const std::vector<u32> pixels = BackBuffer();
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize));

  // The texture's own texels, decoded from the file.
  std::ifstream in("Models/Demo/demo_diffuse.dds", std::ios::binary);
  // The stream buffer iterators read raw bytes and skip no whitespace, which >> would do. The
  // extra parentheses keep the line from being parsed as a function declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Platform::Image::Image image;
  ASSERT_TRUE(Platform::Image::DecodeDds(bytes.data(), bytes.size(), image));
  // The comparison uses one index for both images, so any other size would read the wrong texels
  // or run past the end.
  ASSERT_EQ(image.width, kSize);
  ASSERT_EQ(image.height, kSize);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(Platform::Image::ToRgba(image.format, image.Level(0, 0).data(), image.Level(0, 0).size(), kSize, kSize,
                                      rgba));
  int worst = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x) {
      const u32 p = pixels[y * kSize + x];
      // Four bytes per texel in the order red, green, blue, alpha. Texel (1, 2) starts at 4 * (2 *
      // 64 + 1) = 516.
      const uint8_t* t = &rgba[4 * (y * kSize + x)];
      // Keeps the largest difference over the three colour channels of the whole picture; alpha is
      // not compared.
      worst = std::max({worst, std::abs(Channel(p, 16) - t[0]), std::abs(Channel(p, 8) - t[1]),
                        std::abs(Channel(p, 0) - t[2])});
    }
  // Hardware and library DXT1 decoders may round the interpolated colours
  // differently by a step or two.
  EXPECT_LE(worst, 3) << std::hex << pixels[0] << " " << pixels[33 * kSize + 33] << " texel " << int(rgba[0]) << ","
                      << int(rgba[1]) << "," << int(rgba[2]) << " "
                      << demo->GetShader(VNX::Material::GetShaderVariant(0))->GetName();
  // The cross is lighter than the rest: the texture, not a flat colour.
  EXPECT_GT(Channel(pixels[32 * kSize + 32], 16), Channel(pixels[4 * kSize + 4], 16) + 30);
}

// Both copies come from one indexed draw. The vertices carry a copy number, the vertex shader uses
// it to pick a matrix from the uploaded array, and the pixels show whether each square landed at
// its own world position.
TEST_F(GlFrameTest, ABatchOfTwoDrawsEachCopyWhereItsWorldPutsIt) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the cache reads it. Depth test and culling are off, so neither depth nor winding can
  // hide a square.
  std::ofstream("shaders/Twin.fx") << "int InstancesSupported = 16;\n"
                                      "float4x4 WorldViewProjection[16];\n"
                                      "vertex VS { in vec4 pos : POSITION; in vec2 copy : TEXCOORD1;\n"
                                      "  void main() { gl_Position = pos * WorldViewProjection[int(copy.x)]; } }\n"
                                      "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1, 0, 0, 1); } }\n"
                                      "technique Main { pass P0 { VertexShader = VS; PixelShader = PS;\n"
                                      "  ZEnable = false; CullMode = None; } }\n";
  RCPtr<VNX::Shader> twin;
  m_shaders->GetShader(twin, "Twin.fx");
  ASSERT_TRUE(twin && twin->GetEffect());
  ASSERT_EQ(twin->GetInstancesSupported(), 16);
  // Two copies of a square 0.25 across around the origin, each vertex with
  // its copy number.
  struct Vertex {
    // Twenty bytes: the position takes 12, and the copy number shares a two-float texture
    // coordinate at offset 12 with a filler.
    float x, y, z, copy, unused;
  };
  std::vector<Vertex> vertices;
  std::vector<QTK::u16> indices;
  for (int copy = 0; copy < 2; ++copy) {
    // Indices of the second copy start after the four vertices of the first.
    const QTK::u16 base = QTK::u16(vertices.size());
    // Corners go top left, top right, bottom left, bottom right.
    for (float y : {0.125f, -0.125f})
      for (float x : {-0.125f, 0.125f}) vertices.push_back({x, y, 0.5f, float(copy), 0});
    // Two triangles per square: 0 1 2 and 1 3 2 for the first copy, 4 5 6 and 5 7 6 for the
    // second.
    for (int i : {0, 1, 2, 1, 3, 2}) indices.push_back(QTK::u16(base + i));
  }
  VNX::VertexBuffer vb;
  VNX::IndexBuffer ib;
  ASSERT_TRUE(vb.Create(u32(vertices.size()), sizeof(Vertex), VNX::kVBStatic));
  ASSERT_TRUE(ib.Create(u32(indices.size())));
  // Lock is given vertices and memcpy bytes: 8 vertices of 20 bytes make 160.
  std::memcpy(vb.Lock(0, u32(vertices.size()), 0), vertices.data(), vertices.size() * sizeof(Vertex));
  vb.Unlock();
  std::memcpy(ib.Lock(0, u32(indices.size()), 0), indices.data(), indices.size() * 2);
  ib.Unlock();
  // Usage index 1 has to match TEXCOORD1 in the shader, and offset 12 the place of the copy number
  // in Vertex.
  const Gfx::VertexElement elements[] = {{0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
                                         {0, 12, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 1},
                                         Gfx::kDeclEnd};
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  Gfx::VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(elements, &declaration), Gfx::kOk);

  m_device->SetClearColor(0xFF000000u);
  m_device->BeginScene();
  m_device->Clear(3);
  // A world left in the block by an earlier draw does not move the copies.
  twin->SetWorld(QTK::MatrixTranslation(0.3f, 0.3f, 0), nullptr, nullptr, 0, 0, 0);
  twin->BeginShader();
  twin->SetGlobalParams();
  // The order of the calls gives the array index: this world goes to vertices with copy number 0,
  // the next one to those with 1.
  twin->AddInstance(QTK::MatrixTranslation(-0.5f, 0.5f, 0), nullptr, 0, 0);
  twin->AddInstance(QTK::MatrixTranslation(0.5f, -0.5f, 0), nullptr, 0, 0);
  // The array has to be in the effect before the draw below, which indexes it by copy number.
  twin->CommitInstances();
  d->SetVertexDeclaration(declaration);
  vb.SetStreamSource(0, 0, true);
  ib.Bind();
  twin->BeginPass(0);
  twin->CommitChanges();
  // Eight vertices and four triangles: both squares in a single call.
  m_device->DrawIndexedPrimitive(Gfx::kTriangleList, 0, 8, 4);
  twin->EndPass();
  twin->EndShader();
  m_device->EndScene();
  const std::vector<u32> pixels = BackBuffer();
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
  declaration->Release();
  // Clip (-0.5, 0.5) is pixel (16, 16) from the top left, (0.5, -0.5) is (48, 48);
  // each square covers 8 x 8 pixels around its centre.
  auto red = [&](u32 x, u32 y) { return (pixels[y * kSize + x] & 0x00FFFFFFu) == 0x00FF0000u; };
  u32 count = 0;
  for (u32 i = 0; i < kSize * kSize; ++i) count += (pixels[i] & 0x00FFFFFFu) == 0x00FF0000u;
  // An exact count also rules out stray pixels elsewhere. The first square runs from clip x -0.625
  // to -0.375, which is (0.375 * 32) = 12 up to 20, so its edges fall on pixel borders and it
  // covers columns 12 to 19.
  EXPECT_EQ(count, 2u * 8u * 8u);
  EXPECT_TRUE(red(16, 16));
  // Near a corner of the first square, which ends at row 19; (51, 45) does the same for the
  // second, which covers 44 to 51.
  EXPECT_TRUE(red(13, 19));
  EXPECT_TRUE(red(48, 48));
  EXPECT_TRUE(red(51, 45));
  EXPECT_FALSE(red(32, 32));
  // The column of the first copy with the row of the second: red here would mean that the two
  // worlds had been mixed.
  EXPECT_FALSE(red(16, 48));
  EXPECT_FALSE(red(41, 41)) << "not where the block's own world would have put it";
}
