// The minimap: its changed region and markers over a realm's object map, the
// objects-layer update and the view footprint on the recording back-end, and
// the pure steps (pixel rectangle, back-buffer scaling, frustum edges, the far
// edge limit, the footprint mesh).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "support/TestRealm.h"
#include "vnx_minimap/minimap_support.h"
#include "vnx_terrain_draw/DrawFixture.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/math/vnxView.h"
#include "vnx/shader/reShader.h"
#include "vnx/ui/uiMinimap.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obObject.h"

namespace {

namespace fs = std::filesystem;
namespace Gfx = Platform::Gfx;
namespace Minimap = VNX::Minimap;
using QTK::Box;
using QTK::i32;
using QTK::Point;
using QTK::u32;
using QTK::Vector3F;

Box B(i32 x0, i32 y0, i32 x1, i32 y1) { return Box(Point(x0, y0), Point(x1, y1)); }

// A realm of w by h grid points in a started session, classes "Hut" (shown
// with minimap_size 7) and "Stone" (not shown), the recording device with the
// data tree's minimap and immediate-mode effects, and the minimap made.
class MinimapTest : public TerrainDrawTest::DrawFixture {
 protected:
  void Open(i32 w, i32 h) {
    ASSERT_TRUE(DrawFixture::Open(false));
    for (const char* f : {"shaders/VNX/minimap.fx", "shaders/VNX/gr.fx"})
      fs::copy_file(fs::path(VOSTREL_SOURCE_DIR) / "data" / f, f, fs::copy_options::overwrite_existing);
    VNX::Gr::Init();
    world = std::make_unique<TestRealm>(MakeFlatTerrain(w, h, 100));
    realm = &world->Realm();
    AddMinimapClass("Hut", 7, 0xFF20C040u);
    AddMinimapClass("Stone", 0, 0);
    Minimap::Init();
    m_minimap = true;
  }
  void TearDown() override {
    if (m_minimap) {
      Minimap::SetViewSource(nullptr);
      Minimap::Done();
      world.reset();
      ZMB::FreeClassInfos();
      VNX::Gr::Done();
    }
    m_minimap = false;
    DrawFixture::TearDown();
  }
  ZMB::GameObject* Place(const char* cls, Point p) {
    ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId(cls));
    o->SetPosInstant(p);
    return o;
  }
  // The recorded calls that begin with the text.
  size_t Count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& c : Calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  bool m_minimap = false;
  std::unique_ptr<TestRealm> world;
  ZMB::Realm* realm = nullptr;
};

TEST_F(MinimapTest, ChangedRegionGrowsCollectsAndScissors) {
  // 257 x 257 grid points: a map of 51200 x 51200.
  Open(257, 257);
  ASSERT_EQ(realm->GetMapBox().max.x, 51200);
  // Markers just inside and just outside the collected box 6300..13700.
  Place("Hut", Point(6350, 10000));
  Place("Hut", Point(13650, 10000));
  Place("Hut", Point(6250, 10000));
  Place("Hut", Point(13750, 10000));
  Place("Stone", Point(10000, 10000));
  // The first frame with a realm: the whole map, the map's changes dropped.
  Box region;
  ASSERT_TRUE(Minimap::TakeDirtyRegion(region));
  EXPECT_EQ(region.min, Point(0, 0));
  EXPECT_EQ(region.max, Point(51200, 51200));
  EXPECT_FALSE(Minimap::TakeDirtyRegion(region)) << "nothing changed since";
  // Two huts make the map's box {9800, 9800, none, 10200, 10200, none}.
  Place("Hut", Point(9800, 9800));
  Place("Hut", Point(10199, 10199));
  ASSERT_TRUE(Minimap::TakeDirtyRegion(region));
  EXPECT_EQ(region.min, Point(9800, 9800));
  EXPECT_EQ(region.max, Point(10200, 10200));
  Minimap::CollectObjects(region);
  const Minimap::Detail::State& s = Minimap::Detail::GetState();
  EXPECT_EQ(s.dirty.min, Point(7800, 7800));
  EXPECT_EQ(s.dirty.max, Point(12200, 12200));
  // The two huts inside and the two just inside 6300..13700; no stone.
  ASSERT_EQ(s.markers.size(), 4u);
  for (const Minimap::Marker& m : s.markers) {
    EXPECT_GE(m.x, 6300);
    EXPECT_LT(m.x, 13700);
    EXPECT_EQ(m.halfSize, 3u) << "minimap_size 7 gives a square of side 6";
    EXPECT_EQ(m.colour, 0xFF20C040u);
  }
  const Gfx::Rect r = Minimap::GetDirtyPixelRect(realm->GetMapBox());
  EXPECT_EQ(r.left, 39);
  EXPECT_EQ(r.top, 39);
  EXPECT_EQ(r.right, 61);
  EXPECT_EQ(r.bottom, 61);
  // Regions add up until the layer is drawn.
  Minimap::CollectObjects(B(30000, 30000, 30100, 30100));
  EXPECT_EQ(s.dirty.min, Point(7800, 7800));
  EXPECT_EQ(s.dirty.max, Point(32100, 32100));
}

TEST_F(MinimapTest, FirstFrameAndDeviceResetRedrawTheWholeLayer) {
  Open(65, 65);
  for (i32 i = 0; i < 5; ++i) Place("Hut", Point(1000 + i * 2000, 3000));
  Place("Stone", Point(6000, 6000));
  Box region;
  ASSERT_TRUE(Minimap::TakeDirtyRegion(region));
  Minimap::CollectObjects(region);
  EXPECT_EQ(Minimap::Detail::GetState().markers.size(), 5u);
  const Gfx::Rect whole = Minimap::GetDirtyPixelRect(realm->GetMapBox());
  EXPECT_EQ(whole.left, 0);
  EXPECT_EQ(whole.top, 0);
  EXPECT_EQ(whole.right, 256);
  EXPECT_EQ(whole.bottom, 256);
  Calls().clear();
  Minimap::UpdateObjectLayer();
  // One clear of the target (the scissor keeps it to the dirty pixels) and one
  // primitive with every marker: five squares of two triangles.
  EXPECT_EQ(Count("Clear 1 00000000"), 1u);
  EXPECT_EQ(Count("DrawPrimitiveUP 4 10 "), 1u);
  EXPECT_TRUE(Minimap::Detail::GetState().dirty.IsEmpty());
  EXPECT_TRUE(Minimap::Detail::GetState().markers.empty());
  // Nothing changed: no region, and an update draws nothing.
  EXPECT_FALSE(Minimap::TakeDirtyRegion(region));
  Calls().clear();
  Minimap::UpdateObjectLayer();
  EXPECT_EQ(Count("Clear"), 0u);
  // A device reset loses the layer's pixels: the whole map again.
  ASSERT_TRUE(device->Reset());
  ASSERT_TRUE(Minimap::TakeDirtyRegion(region));
  EXPECT_EQ(region.max, Point(12800, 12800));
  Minimap::CollectObjects(region);
  EXPECT_EQ(Minimap::Detail::GetState().markers.size(), 5u);
}

TEST(MinimapSteps, ScreenRectScalesToTheBackBuffer) {
  const Box b = Minimap::ScaleToBackBuffer(B(100, 50, 300, 250), 1024, 768, 2048, 1536);
  EXPECT_EQ(b.min, Point(200, 100));
  EXPECT_EQ(b.max, Point(600, 500));
  // A render size that is not positive leaves its axis alone.
  const Box c = Minimap::ScaleToBackBuffer(B(100, 50, 300, 250), 0, 768, 2048, 1536);
  EXPECT_EQ(c.min, Point(100, 100));
  EXPECT_EQ(c.max, Point(300, 500));
}

TEST(MinimapSteps, FrustumEdgesMeetTheGroundInMinimapClipSpace) {
  // Planes x = 10 and y = 20 (renderer units) meet in a vertical line over the
  // world point (1000, 2000); on a map 12800 wide it lies at x = 1 - 2000/12800
  // and y = 4000/12800 - 1 whatever the height.
  const QTK::Plane4F a{1, 0, 0, -10}, b{0, 1, 0, -20};
  Vector3F out;
  for (float h : {0.0f, 3.0f}) {
    ASSERT_TRUE(Minimap::ProjectFrustumEdge(a, b, h, 12800, out));
    EXPECT_NEAR(out.x, 1.0f - 2000.0f / 12800.0f, 1e-5f);
    EXPECT_NEAR(out.y, 4000.0f / 12800.0f - 1.0f, 1e-5f);
    EXPECT_EQ(out.z, 0.0f);
  }
  // Two planes whose common line runs parallel to the ground.
  const QTK::Plane4F c{0, 1, 1, -5}, d{0, -1, 1, -5};
  EXPECT_FALSE(Minimap::ProjectFrustumEdge(c, d, 1.0f, 12800, out));
}

TEST(MinimapSteps, FarEdgeIsLimitedByTheFogEnd) {
  // A camera looking down the map: the near edge short, the far edge wide.
  auto trapezoid = [](Vector3F (&p)[4]) {
    p[0] = {-0.5f, 1.5f, 0}, p[1] = {0.5f, 1.5f, 0}, p[2] = {0.1f, -0.5f, 0}, p[3] = {-0.1f, -0.5f, 0};
  };
  const struct {
    float fogEnd, side;
  } cases[] = {{200.0f, 0.390625f}, {1000.0f, 0.8f}};
  for (const auto& k : cases) {
    Vector3F p[4];
    trapezoid(p);
    Minimap::LimitFarEdge(p, k.fogEnd);
    const float right = std::hypot(p[1].x - p[2].x, p[1].y - p[2].y);
    const float left = std::hypot(p[0].x - p[3].x, p[0].y - p[3].y);
    EXPECT_NEAR(right, k.side, 1e-5f);
    EXPECT_NEAR(left, k.side, 1e-5f);
    EXPECT_GT(p[1].y, p[2].y) << "still in front of the near edge";
  }
  // Short side edges stay as they are.
  Vector3F p[4] = {{-0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.05f, -0.1f, 0}, {-0.05f, -0.1f, 0}};
  Minimap::LimitFarEdge(p, 1000.0f);
  EXPECT_FLOAT_EQ(p[0].y, 0.1f);
}

TEST(MinimapSteps, FootprintRingLiesOutsideEachEdge) {
  const Vector3F p[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.2f, -0.5f, 0}, {-0.2f, -0.5f, 0}};
  Minimap::Vertex v[12];
  QTK::u16 idx[42];
  Minimap::BuildFootprint(p, v, idx);
  // The near edge P3 to P2 runs along x: its normal points up (y), so the ring
  // above P0 and P1 lies 0.04 further up and the one below P2 and P3 lower.
  EXPECT_NEAR(v[4].y - v[0].y, 0.04f, 1e-3f);
  EXPECT_NEAR(v[9].y - v[3].y, -0.04f, 1e-3f);
  EXPECT_EQ(v[0].colour, 0x0FA3A3A3u);
  EXPECT_EQ(v[3].colour, 0x1FA3A3A3u);
  EXPECT_EQ(v[7].colour, 0x007F7F7Fu);
  for (QTK::u16 i : idx) EXPECT_LT(i, 12u);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[41], 11);
}

// The camera over the map and the frustum the test sets.
VNX::Frustum g_frustum;
bool TestView(Minimap::ViewInputs& in) {
  in.eye = {64, 20, 50};
  in.frustum = &g_frustum;
  return true;
}

TEST_F(MinimapTest, FootprintIsDrawnUnlessBottomEdgesRunParallelToTheGround) {
  Open(65, 65);
  Minimap::SetViewSource(&TestView);
  Minimap::SetScreenRect(B(10, 10, 50, 50));
  block.SetFloat(VNX::RenderParams::kFogEnd, 1000.0f);
  // Frustum planes (inward normals): near, far, left, right, bottom, top.
  VNX::Frustum& f = g_frustum;
  f.planes[0] = {0, 0.5f, -0.866f, 0};
  f.planes[1] = {0, -0.5f, 0.866f, 100};
  f.planes[2] = {0.8f, 0.1f, -0.3f, -40};
  f.planes[3] = {-0.8f, 0.1f, -0.3f, 60};
  f.planes[4] = {0, 0.9f, -0.4f, 5};
  f.planes[5] = {0, -0.3f, -0.95f, 60};
  f.planeCount = 6;
  Calls().clear();
  Minimap::DrawObjectLayerAndView();
  EXPECT_EQ(Count("DrawPrimitiveUP 5 2 24"), 1u) << "the objects layer";
  EXPECT_EQ(Count("DrawIndexedPrimitiveUP 4 0 12 14"), 2u) << "passes 3 and 4 of the footprint";
  // A right plane whose normal has no x, like the bottom plane's: their
  // common line runs along x, parallel to the ground.
  g_frustum.planes[3] = {0, 0.6f, -0.8f, 10};
  Calls().clear();
  Minimap::DrawObjectLayerAndView();
  EXPECT_EQ(Count("DrawPrimitiveUP 5 2 24"), 1u) << "the layers still show";
  EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 0u) << "no footprint";
  // An empty screen box draws nothing.
  Minimap::SetScreenRect(B(0, 0, 0, 0));
  Calls().clear();
  Minimap::DrawObjectLayerAndView();
  Minimap::DrawTerrainLayer();
  EXPECT_EQ(Count("Draw"), 0u);
}

}  // namespace
