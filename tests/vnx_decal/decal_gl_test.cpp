// A terrain decal drawn on EGL/llvmpipe with the data tree's decal effect: a
// red decal texture laid over ground that climbs along x, seen through a view
// that shifts each point up the screen by its height. The decal's pixels
// follow the slope: its lower part sits higher on the screen at the high end;
// the margin around the rectangle shows nothing.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/ImageFile.h"
#include "support/TestRealm.h"
#include "vnx/decal/dcTerrainDecal.h"
#include "vnx/device/reBuffers.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx_terrain_draw/DrawFixture.h"

namespace {

using namespace TerrainDrawTest;
using QTK::i32;

constexpr u32 kSize = 64;

// A DDS of 16 x 16 pixels, each from the function (0xAARRGGBB).
void WriteDds(const std::string& path, u32 (*argb)(u32 x, u32 y)) {
  Platform::Image::Image image;
  image.format = Gfx::kFmtA8R8G8B8;
  image.width = image.height = 16, image.levels = 1;
  image.data.assign(1, std::vector<uint8_t>());
  for (u32 y = 0; y < 16; ++y)
    for (u32 x = 0; x < 16; ++x)
      for (int shift : {0, 8, 16, 24}) image.data[0].push_back(uint8_t(argb(x, y) >> shift));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Platform::Image::EncodeDds(image, bytes));
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class DecalFrame : public DrawFixture {
 protected:
  void SetUp() override {
    if (!Open(true, kSize)) GTEST_SKIP() << "no GL device";
    fs::copy_file(fs::path(VOSTREL_SOURCE_DIR) / "data/shaders/VNX/TerrainDecal.fx", "shaders/VNX/TerrainDecal.fx");
    // The decal texture is red; the clip texture is opaque inside a
    // transparent border texel, as the demo's.
    WriteDds("decal/red.dds", [](u32, u32) { return 0xFFFF0000u; });
    WriteDds("Common/UI/System/clip.dds", [](u32 x, u32 y) {
      return x == 0 || y == 0 || x == 15 || y == 15 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    });
    std::ofstream("decal/red.mtl.xml") << "<Materials><Material><DiffuseMap Name=\"red.dds\"/>"
                                          "<Property TwoSided=\"1\" DepthWrite=\"0\" DtmDisable=\"1\"/>"
                                          "<ShaderNoShadow Name=\"VNX/TerrainDecal.fx\"/>"
                                          "<ShaderShadow Name=\"VNX/TerrainDecal.fx\"/></Material></Materials>";
    materials = std::make_unique<VNX::MaterialCache>();
    // No sun, a white sky: the texel shows as it is; no fog from an eye above.
    block.SetVector(VNX::RenderParams::kSunColor, {0, 0, 0, 1});
    block.SetVector(VNX::RenderParams::kSkyColor, {1, 1, 1, 1});
    block.SetVector(VNX::RenderParams::kFogCoef, {0, 1, 0, 0});
    block.SetVector(VNX::RenderParams::kEyePosWorld, {32, 0, 100, 1});
    // Screen x = (X - 32) / 20 and screen y = (Y + Z - 40) / 20 in clip units,
    // depth 0.5: a point shows higher on the screen the higher it lies.
    QTK::Matrix4F shear = QTK::Matrix4F::Zero();
    shear.m[0][0] = 0.05f;
    shear.m[1][1] = 0.05f;
    shear.m[2][1] = 0.05f;
    shear.m[3][0] = -1.6f;
    shear.m[3][1] = -2.0f;
    shear.m[3][2] = 0.5f;
    shear.m[3][3] = 1.0f;
    block.SetMatrix(VNX::RenderParams::kView, QTK::Matrix4F::Identity());
    block.SetMatrix(VNX::RenderParams::kProjection, shear);
    // Ground climbing half a renderer unit per cell along x.
    auto ground = MakeFlatTerrain(33, 33, 0);
    for (i32 r = 0; r < 33; ++r)
      for (i32 c = 0; c < 33; ++c)
        ground->ground[size_t(r) * 33 + c] = ground->visible[size_t(r) * 33 + c] = QTK::u16(100 + 50 * c);
    world = std::make_unique<TestRealm>(std::move(ground));
    VNX::TerrainDecalRenderObj::OnDeviceLost();
  }
  void TearDown() override {
    decal.reset();
    VNX::TerrainDecalRenderObj::OnDeviceLost();
    world.reset();
    materials.reset();
    DrawFixture::TearDown();
  }

  // Draws the decal as the render queue does: buffers, declaration, its pass
  // shader, its parameters, one indexed strip.
  std::vector<u32> Frame() {
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    device->SetClearColor(0xFF000000u);
    device->BeginScene();
    device->Clear(3);
    u32 vertexCount, startIndex, indexCount, type, startVertex;
    VNX::IndexBuffer* ib = nullptr;
    VNX::VertexBuffer* vb = nullptr;
    decal->GetIndexData(&vertexCount, &ib, &startIndex, &indexCount, &type);
    decal->GetVertexData(&vb, &startVertex);
    EXPECT_TRUE(ib && vb);
    VNX::Shader* shader = decal->GetShader(0);
    EXPECT_TRUE(shader);
    if (ib && vb && shader) {
      shader->BeginShader();
      shader->SetGlobalParams();
      shader->BeginPass(0);
      d->SetStreamSource(0, vb->m_buffer, startVertex * 16, 16);
      d->SetIndices(ib->m_buffer);
      d->SetVertexDeclaration(decal->GetVertexDeclaration());
      decal->Setup(shader, 0);
      shader->CommitChanges();
      device->DrawIndexedPrimitive(type, startIndex, vertexCount, indexCount - 2);
      shader->EndPass();
      shader->EndShader();
    }
    device->EndScene();
    Gfx::Surface* back = nullptr;
    std::vector<u32> pixels;
    EXPECT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    if (back) {
      EXPECT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
      back->Release();
    }
    return pixels;
  }
  static bool Red(const std::vector<u32>& p, u32 x, u32 y) {
    const u32 c = p[size_t(y) * kSize + x];
    return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) < 40;
  }
  static bool Dark(const std::vector<u32>& p, u32 x, u32 y) { return (p[size_t(y) * kSize + x] & 0xFFFFFF) == 0; }

  std::unique_ptr<VNX::MaterialCache> materials;
  std::unique_ptr<TestRealm> world;
  std::unique_ptr<VNX::TerrainDecalRenderObj> decal;
};

TEST_F(DecalFrame, DecalFollowsTheSlopeAndItsMarginShowsNothing) {
  // 8 by 8 cells around grid point (16, 16): renderer x and y 24 to 40.
  decal = std::make_unique<VNX::TerrainDecalRenderObj>();
  QTK::RCPtr<VNX::Material> material = materials->GetMaterial("decal/red.mtl.xml");
  ASSERT_TRUE(material);
  decal->SetMaterial(material);
  decal->SetFlags(0);
  decal->BuildMesh(1600, 1600, QTK::Point(3200, 3200), 0, 100);
  ASSERT_TRUE(decal->HasMesh());
  const std::vector<u32> p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize) * kSize);
  // Screen column of renderer x: (1 + (x - 32) / 20) x 32; row of y + z:
  // (1 - (y + z - 40) / 20) x 32. Column 22 looks at x = 26 where the ground
  // is 7.5 high: the decal spans rows 20 to 45. Column 41 looks at x = 38,
  // 10.5 high: rows 15 to 40.
  const u32 low = 22, high = 41;
  EXPECT_TRUE(Red(p, low, 41)) << "the low end reaches down the screen";
  EXPECT_FALSE(Red(p, high, 41)) << "the high end does not";
  EXPECT_TRUE(Red(p, high, 18)) << "the high end reaches up the screen";
  EXPECT_FALSE(Red(p, low, 18)) << "the low end does not";
  EXPECT_TRUE(Red(p, 32, 30));
  // The margin left of the rectangle (x = 22.8, column 17) draws nothing.
  EXPECT_TRUE(Dark(p, 17, 32));
  EXPECT_TRUE(Dark(p, 2, 2));
}

}  // namespace
