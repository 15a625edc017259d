// The minimap drawn on EGL/llvmpipe over the terrain system's image: two
// terrain types on a 2 by 2 patch map and one marker, shown turned by half a
// turn (larger world x to the left, larger world y to the top). The marker
// shows its class colour at its object's place, the terrain image its types
// around it.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/image/ImageFile.h"
#include "support/TestRealm.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/ui/uiMinimap.h"
#include "vnx_minimap/minimap_support.h"
#include "vnx_terrain_draw/DrawFixture.h"
#include "zmb/obj/obObject.h"

using namespace TerrainDrawTest;

namespace {

constexpr u32 kSize = 64;
VNX::TerrainSystem* g_system = nullptr;

bool SystemOnly(VNX::Minimap::ViewInputs& in) {
  in.terrain = g_system;
  return true;
}

int Channel(u32 argb, int shift) { return int((argb >> shift) & 0xFF); }

::testing::AssertionResult Near(u32 got, u32 rgb, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(Channel(got, shift) - Channel(rgb, shift)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got " << got << " want " << rgb;
  return ::testing::AssertionSuccess();
}

class MinimapFrame : public DrawFixture {
 protected:
  void SetUp() override {
    if (!Open(true, kSize)) GTEST_SKIP() << "no GL device";
    const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data";
    for (const char* f : {"shaders/VNX/minimap.fx", "shaders/VNX/gr.fx"})
      fs::copy_file(data / f, f, fs::copy_options::overwrite_existing);
    // A white, opaque marker shape: the marker shows its colour unchanged.
    Platform::Image::Image marker;
    marker.format = Gfx::kFmtA8R8G8B8;
    marker.width = marker.height = 8, marker.levels = 1;
    marker.data.assign(1, std::vector<u8>(8 * 8 * 4, 0xFF));
    std::vector<u8> bytes;
    ASSERT_TRUE(Platform::Image::EncodeDds(marker, bytes));
    fs::create_directories("Common/UI/System");
    std::ofstream("Common/UI/System/minimapbuilding.dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The minimap's own light: the terrain image as it is.
    block.SetVector(VNX::RenderParams::kSkyColor, {0, 0, 0, 0});
    block.SetVector(VNX::RenderParams::kSunRealColor, {1, 1, 1, 1});
    // An eye above the map (the fog of the terrain image measures from it).
    block.SetVector(VNX::RenderParams::kEyePosWorld, {32, 32, 100, 1});
    VNX::Gr::Init();
    AddMinimapClass("Hut", 1600, 0xFF20C040u);
    world = std::make_unique<TestRealm>(MakeFlatTerrain(33, 33, 100));
    VNX::Minimap::Init();
    VNX::Minimap::SetViewSource(&SystemOnly);
    m_minimap = true;
  }
  void TearDown() override {
    if (m_minimap) {
      VNX::Minimap::SetViewSource(nullptr);
      VNX::Minimap::Done();
      world.reset();
      ZMB::FreeClassInfos();
      VNX::Gr::Done();
    }
    m_minimap = false;
    g_system = nullptr;
    DrawFixture::TearDown();
  }
  std::unique_ptr<TestRealm> world;
  bool m_minimap = false;
};

TEST_F(MinimapFrame, MarkerInItsClassColourOverTheTerrainImage) {
  MakeTerrain(2, 2);
  Paint(0, 0, 15, 15, 1);  // world x and y 0 to 3200: the second type
  Vars vars;
  vars.Set(VNX::Var::TerrainTexture, 1).Set(VNX::Var::RenderTerrainSplats, 1).Set(VNX::Var::TerrainIsoRender, 0);
  Build();
  g_system = system.get();
  // The first upkeep draws the whole terrain image and normal texture.
  system->UpdateDirtyRegions();
  VNX::Shader::SetRenderParams(&block);
  ZMB::GameObject::Create(QTK::StringId("Hut"))->SetPosInstant(QTK::Point(1600, 4800));

  QTK::Box region;
  ASSERT_TRUE(VNX::Minimap::TakeDirtyRegion(region));
  VNX::Minimap::CollectObjects(region);
  device->SetClearColor(0xFF000000u);
  device->BeginScene();
  device->Clear(3);
  VNX::Minimap::SetScreenRect(QTK::Box(QTK::Point(0, 0), QTK::Point(kSize, kSize)));
  VNX::Minimap::UpdateObjectLayer();
  VNX::Minimap::DrawTerrainLayer();
  VNX::Minimap::DrawObjectLayerAndView();
  device->EndScene();
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  Gfx::Surface* back = nullptr;
  std::vector<u32> p;
  ASSERT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
  ASSERT_EQ(d->ReadPixels(back, p), Gfx::kOk);
  back->Release();
  ASSERT_EQ(p.size(), size_t(kSize) * kSize);
  auto at = [&](u32 x, u32 y) { return p[size_t(y) * kSize + x]; };
  // Screen (sx, sy) shows world ((1 - sx / 64) x 6400, (1 - sy / 64) x 6400).
  // The hut at (1600, 4800): a square of 1600 around screen (48, 16), in its
  // colour through the 4-bit objects layer.
  EXPECT_TRUE(Near(at(48, 16), 0x20C040u, 20));
  EXPECT_TRUE(Near(at(44, 12), 0x20C040u, 20));
  // World (800, 800), the second type, and (5600, 5600), the first.
  EXPECT_TRUE(Near(at(56, 56), kTypeColours[1], 12));
  EXPECT_TRUE(Near(at(8, 8), kTypeColours[0], 12));
  // Beside the marker: the first type again.
  EXPECT_TRUE(Near(at(30, 16), kTypeColours[0], 12));
}

}  // namespace
