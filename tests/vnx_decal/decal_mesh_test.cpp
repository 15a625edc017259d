// Terrain decal meshes over a realm's terrain, their strips, the shared
// buffers with lazy packing and device loss, and the per-frame terrain-change
// check, on the recording back-end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "support/TestRealm.h"
#include "vnx/decal/dcTerrainDecal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/queue/reRenderQueue.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"

namespace {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u16;
using QTK::u32;
using VNX::DecalVertex;
using VNX::TerrainDecalRenderObj;

Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// A queue that only counts what is added.
struct CountingQueue : VNX::IRenderQueue {
  i32 SetPass(i32) override { return 0; }
  void Clear() override {}
  void Add(VNX::IRenderOp*) override { ++added; }
  void DrawOpaque(bool) override {}
  void DrawZPass() override {}
  void DrawSorted() override {}
  u32 GetOpCount() override { return u32(added); }
  void SetOption(VNX::IRenderQueueHook*) override {}
  int added = 0;
};

class DecalMesh : public ::testing::Test {
 protected:
  // A flat terrain of w by h grid points at height 100 in a started session,
  // and (with a device) the recording device.
  void Open(i32 w, i32 h, bool withDevice = true) {
    world = std::make_unique<TestRealm>(MakeFlatTerrain(w, h, 100));
    terrain = &world->Terrain();
    realm = &world->Realm();
    if (withDevice) {
      Gfx::SetSystemFactory(&RecordingFactory);
      device = std::make_unique<VNX::RenderDevice>();
      ASSERT_TRUE(device->Init(64, 64, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
    }
    // Every test starts as the run does: no buffer, both rebuild flags set.
    TerrainDecalRenderObj::OnDeviceLost();
  }
  void TearDown() override {
    decals.clear();
    TerrainDecalRenderObj::OnDeviceLost();
    VNX::Var::DecalsNumVertices.Set(10240);
    VNX::Var::DecalsNumIndices.Set(20480);
    VNX::Var::HideDecals.Set(0);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    world.reset();
    ZMB::FreeClassInfos();
  }
  TerrainDecalRenderObj& Make(i32 width, i32 height, QTK::Point p, i32 angle = 0, i32 scale = 100) {
    decals.push_back(std::make_unique<TerrainDecalRenderObj>());
    decals.back()->BuildMesh(width, height, p, angle, scale);
    return *decals.back();
  }
  // The grid points of a decal, decoded from its vertices.
  static std::set<std::pair<i32, i32>> Points(const TerrainDecalRenderObj& d) {
    std::set<std::pair<i32, i32>> out;
    for (const DecalVertex& v : d.GetVertices())
      out.insert({d.GetOriginColumn() + v.x / 200, d.GetOriginRow() + v.y / 200});
    return out;
  }
  // The grid points strictly inside the decal's rectangle enlarged by the
  // margin, by a plain test of every point of the grid.
  std::set<std::pair<i32, i32>> Inside(i32 width, i32 height, QTK::Point p, i32 angle, float slack) const {
    std::set<std::pair<i32, i32>> out;
    const float a = float(angle) * 0.01745329f, c = std::cos(a), s = std::sin(a);
    const float hw = float(width) * 0.0025f + TerrainDecalRenderObj::kMargin;
    const float hh = float(height) * 0.0025f + TerrainDecalRenderObj::kMargin;
    for (i32 r = 0; r < terrain->height; ++r)
      for (i32 col = 0; col < terrain->width; ++col) {
        const float dx = float(col) - float(p.x) * 0.005f, dy = float(r) - float(p.y) * 0.005f;
        const float along = dx * c + dy * s, across = dy * c - dx * s;
        if (std::fabs(along) < hw - slack && std::fabs(across) < hh - slack) out.insert({col, r});
      }
    return out;
  }
  // Bytes of the shared buffers as the device holds them.
  static std::vector<QTK::u8> Bytes(const VNX::VertexBuffer& b) { return b.m_buffer->GetBytes(); }
  static std::vector<QTK::u8> Bytes(const VNX::IndexBuffer& b) { return b.m_buffer->GetBytes(); }
  // Packs by asking for the draw range, as the queue does.
  static void Draw(TerrainDecalRenderObj& d) {
    u32 vertexCount, startIndex, indexCount, type;
    VNX::IndexBuffer* ib;
    d.GetIndexData(&vertexCount, &ib, &startIndex, &indexCount, &type);
  }

  ZMB::Entity decalEntity;  // outlives the session's objects
  int probeDeaths = 0;      // counted by render objects the session destroys
  std::unique_ptr<TestRealm> world;
  ZMB::Terrain* terrain = nullptr;  // the realm's
  ZMB::Realm* realm = nullptr;
  std::unique_ptr<VNX::RenderDevice> device;
  std::vector<std::unique_ptr<TerrainDecalRenderObj>> decals;
};

TEST(DecalStrips, StripsJoinAcrossRowsThatShareTooFewColumns) {
  // Rows (first column, points): 0 and 1 share three columns, 2 shares one
  // with each neighbour, 3 and 4 share three again; an empty row 5 adds none.
  const i32 first[] = {0, 0, 2, 2, 2, 40};
  const i32 count[] = {3, 3, 1, 3, 3, 0};
  std::vector<u16> out;
  const u32 drawn = TerrainDecalRenderObj::BuildStrips(first, count, 6, out);
  const std::vector<u16> expected = {3, 0, 4, 1, 5, 2, 2, 10, 10, 7, 11, 8, 12, 9, 9};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(drawn, out.size() - 1) << "the last repeat is written and never drawn";
  // No pair sharing two columns: no strip, no index.
  const i32 lone[] = {0, 5, 9};
  const i32 ones[] = {1, 1, 2};
  EXPECT_EQ(TerrainDecalRenderObj::BuildStrips(lone, ones, 3, out), 0u);
  EXPECT_TRUE(out.empty());
}

TEST_F(DecalMesh, UnturnedDecalCoversTheEnlargedSquareRowByRow) {
  Open(33, 33);
  // 4 by 4 cells at grid point (15, 15): 15 +- 3.4142 gives columns and rows 12 to 18.
  TerrainDecalRenderObj& d = Make(800, 800, QTK::Point(3000, 3000));
  ASSERT_TRUE(d.HasMesh());
  EXPECT_EQ(d.GetVertexCount(), 49u);
  std::set<std::pair<i32, i32>> expected;
  for (i32 r = 12; r <= 18; ++r)
    for (i32 c = 12; c <= 18; ++c) expected.insert({c, r});
  EXPECT_EQ(Points(d), expected);
  // The vertices come row by row, each row left to right: one band holds all.
  for (size_t i = 0; i < 49; ++i) {
    EXPECT_EQ(d.GetOriginColumn() + d.GetVertices()[i].x / 200, 12 + i32(i % 7));
    EXPECT_EQ(d.GetOriginRow() + d.GetVertices()[i].y / 200, 12 + i32(i / 7));
  }
  // Six strips of seven columns: 6 x 16 - 2 indices drawn, one more written.
  EXPECT_EQ(d.GetIndexCount(), 94u);
  EXPECT_EQ(d.GetIndices().size(), 95u);
  for (u16 i : d.GetIndices()) EXPECT_LT(i, 49u);
  // Texture coordinates: the rectangle spans 0 to 1, the margin lies outside.
  const DecalVertex& left = d.GetVertices()[0];   // column 12: u = -0.25
  const DecalVertex& mid = d.GetVertices()[3];    // column 15: u = 0.5
  const DecalVertex& right = d.GetVertices()[6];  // column 18: u = 1.25
  EXPECT_NEAR(left.u, -2048, 1);
  EXPECT_NEAR(mid.u, 4096, 1);
  EXPECT_NEAR(right.u, 10240, 1);
  EXPECT_NEAR(left.v, -2048, 1);
  EXPECT_LT(left.u, 0);
  EXPECT_GT(right.u, 8192);
  // Heights stored with 3 added; the bounds follow from them.
  EXPECT_EQ(left.heightLow | (left.heightHigh << 8), 103);
  EXPECT_FLOAT_EQ(d.GetLocalBox()[0], -4.0f);
  EXPECT_FLOAT_EQ(d.GetLocalBox()[4], 4.0f);
  EXPECT_NEAR(d.GetLocalBox()[2], 0.03f - 0.1f, 1e-5f);
  EXPECT_NEAR(d.GetLocalBox()[5], 0.03f + 0.1f, 1e-5f);
  i32 mn[3], mx[3];
  EXPECT_TRUE(d.GetGameBox(mn, mx));
  EXPECT_EQ(mn[0], -399);  // -400 + 0.1 truncated toward zero
  EXPECT_EQ(mx[0], 400);
}

TEST_F(DecalMesh, TurnedDecalsHoldEveryGridPointInsideTheirRectangle) {
  Open(65, 65);
  const struct {
    i32 width, height, angle, scale;
    QTK::Point p;
  } cases[] = {
      {1000, 600, 30, 100, {6310, 6170}}, {1800, 700, 45, 100, {5150, 6930}}, {900, 900, 117, 150, {7010, 5530}},
      {2400, 400, -60, 100, {6410, 6490}}, {700, 1300, 90, 100, {6530, 6290}}, {600, 600, 200, 50, {6230, 6010}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.angle);
    TerrainDecalRenderObj& d = Make(k.width, k.height, k.p, k.angle, k.scale);
    const i32 w = k.width * k.scale / 100, h = k.height * k.scale / 100;
    const auto points = Points(d);
    // Every point well inside is there, none well outside.
    for (const auto& q : Inside(w, h, k.p, k.angle, 0.01f)) EXPECT_TRUE(points.count(q)) << q.first << "," << q.second;
    const auto loose = Inside(w, h, k.p, k.angle, -0.01f);
    for (const auto& q : points) EXPECT_TRUE(loose.count(q)) << q.first << "," << q.second;
    EXPECT_EQ(points.size(), d.GetVertexCount()) << "each point once";
    EXPECT_EQ(d.GetIndexCount() + 1, d.GetIndices().size());
    for (u16 i : d.GetIndices()) EXPECT_LT(i, d.GetVertexCount());
  }
}

TEST_F(DecalMesh, DecalPastTheBorderKeepsTheGridAndSkipsEmptyRows) {
  Open(33, 33);
  // Turned by 45 degrees around a point left of the map: its top and bottom
  // rows lie wholly left of column 0 and get no point.
  const QTK::Point p(-300, 3010);
  TerrainDecalRenderObj& d = Make(800, 800, p, 45);
  ASSERT_TRUE(d.HasMesh());
  const auto points = Points(d);
  for (const auto& q : points) {
    EXPECT_GE(q.first, 0);
    EXPECT_LE(q.first, 32);
  }
  // (Column 0 is left out where the left edge lies within a cell of it: the
  // scan truncates toward zero.)
  for (const auto& q : Inside(800, 800, p, 45, 0.01f))
    if (q.first > 0) EXPECT_TRUE(points.count(q)) << q.first << "," << q.second;
  for (u16 i : d.GetIndices()) EXPECT_LT(i, d.GetVertexCount());
  // Past the top right corner: rows and columns stop at the last grid point.
  TerrainDecalRenderObj& e = Make(1200, 1200, QTK::Point(6330, 6270), 20);
  for (const auto& q : Points(e)) {
    EXPECT_LE(q.first, 32);
    EXPECT_LE(q.second, 32);
  }
  EXPECT_TRUE(e.HasMesh());
}

TEST_F(DecalMesh, DecalsThatCannotDrawBuildNothingAndAreNotSubmitted) {
  Open(201, 201);
  auto material = QTK::RCPtr<VNX::Material>(new VNX::Material());
  const struct {
    const char* what;
    i32 width, height, scale;
    QTK::Point p;
  } cases[] = {
      {"off the map", 800, 800, 100, {-5000, -5000}},
      {"no width", 0, 800, 100, {3000, 3000}},
      {"no height", 800, 0, 100, {3000, 3000}},
      {"no scale", 800, 800, 0, {3000, 3000}},
      {"wider than the 16-bit positions", 34000, 200, 100, {20000, 20000}},
      {"texture coordinates past 4", 20, 800, 100, {3000, 3000}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TerrainDecalRenderObj& d = Make(k.width, k.height, k.p, 0, k.scale);
    d.SetMaterial(material);
    EXPECT_FALSE(d.HasMesh());
    EXPECT_EQ(d.GetIndexCount(), 0u);
    CountingQueue q;
    d.Submit(&q);
    EXPECT_EQ(q.added, 0);
    Draw(d);  // the packing leaves it without range
    EXPECT_EQ(d.GetVertexStart(), -1);
    u32 vc, si, ic, type;
    VNX::IndexBuffer* ib;
    d.GetIndexData(&vc, &ib, &si, &ic, &type);
    EXPECT_EQ(ic, 0u);
    EXPECT_EQ(type, 4u) << "a list of no triangle draws nothing";
  }
  // A drawable one is submitted unless decals are hidden or it has no material.
  TerrainDecalRenderObj& d = Make(800, 800, QTK::Point(3000, 3000));
  CountingQueue q;
  d.Submit(&q);
  EXPECT_EQ(q.added, 0) << "no material";
  d.SetMaterial(material);
  d.Submit(&q);
  EXPECT_EQ(q.added, 1);
  VNX::Var::HideDecals.Set(1);
  d.Submit(&q);
  EXPECT_EQ(q.added, 1);
}

TEST_F(DecalMesh, FirstDrawPacksEveryDecalAndResetRepacksKeptMeshes) {
  Open(65, 65);
  TerrainDecalRenderObj& a = Make(800, 800, QTK::Point(3000, 3000));
  TerrainDecalRenderObj& b = Make(1000, 600, QTK::Point(6000, 5000), 30);
  TerrainDecalRenderObj& c = Make(600, 600, QTK::Point(9000, 9000), 10);
  // Before the first draw nothing is placed.
  for (auto* d : {&a, &b, &c}) EXPECT_EQ(d->GetVertexStart(), -1);
  VNX::DecalBufferInfo info = VNX::GetDecalBufferInfo();
  EXPECT_TRUE(info.vertexRebuild && info.indexRebuild);
  EXPECT_EQ(info.decals, 3u);
  Draw(b);
  info = VNX::GetDecalBufferInfo();
  EXPECT_FALSE(info.vertexRebuild || info.indexRebuild);
  EXPECT_EQ(info.vertexCapacity, 10240u);
  EXPECT_EQ(info.indexCapacity, 20480u);
  // Newest first, back to back from 0, and the buffers hold each mesh.
  EXPECT_EQ(c.GetVertexStart(), 0);
  EXPECT_EQ(b.GetVertexStart(), i32(c.GetVertexCount()));
  EXPECT_EQ(a.GetVertexStart(), i32(c.GetVertexCount() + b.GetVertexCount()));
  EXPECT_EQ(c.GetIndexStart(), 0);
  EXPECT_EQ(a.GetIndexStart(), i32(c.GetIndexCount() + b.GetIndexCount()));
  auto check = [&](TerrainDecalRenderObj& d) {
    const auto vb = Bytes(VNX::GetDecalVertexBuffer());
    const auto ib = Bytes(VNX::GetDecalIndexBuffer());
    ASSERT_GE(vb.size(), (size_t(d.GetVertexStart()) + d.GetVertexCount()) * 16);
    EXPECT_EQ(std::memcmp(vb.data() + size_t(d.GetVertexStart()) * 16, d.GetVertices().data(), d.GetVertexCount() * 16),
              0);
    EXPECT_EQ(std::memcmp(ib.data() + size_t(d.GetIndexStart()) * 2, d.GetIndices().data(), d.GetIndexCount() * 2), 0);
  };
  check(a), check(b), check(c);
  // The draw range and stream as the queue reads them.
  u32 vc, si, ic, type, sv;
  VNX::IndexBuffer* ibh;
  VNX::VertexBuffer* vbh;
  a.GetIndexData(&vc, &ibh, &si, &ic, &type);
  a.GetVertexData(&vbh, &sv);
  EXPECT_EQ(vc, a.GetVertexCount());
  EXPECT_EQ(ibh, &VNX::GetDecalIndexBuffer());
  EXPECT_EQ(si, u32(a.GetIndexStart()));
  EXPECT_EQ(ic, a.GetIndexCount());
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(vbh, &VNX::GetDecalVertexBuffer());
  EXPECT_EQ(sv, u32(a.GetVertexStart()));
  QTK::u64 key;
  a.SetDecalSortKey(0x00070123u);
  a.GetSortKey(&key);
  EXPECT_EQ(key, 0x3141592500070123ull);

  // A rebuilt decal takes a range of its own and writes only that part.
  b.BuildMesh(1000, 600, QTK::Point(6100, 5000), 30, 100);
  EXPECT_NE(b.GetVertexStart(), -1);
  EXPECT_FALSE(VNX::GetDecalBufferInfo().vertexRebuild);
  check(b);

  // The device-lost callback is registered once; a loss keeps the meshes and
  // the next draw places them all again.
  size_t registered = 0;
  for (auto cb : VNX::Detail::DeviceLostCallbacks())
    if (cb == &TerrainDecalRenderObj::OnDeviceLost) ++registered;
  EXPECT_EQ(registered, 1u);
  const std::vector<DecalVertex> kept = a.GetVertices();
  TerrainDecalRenderObj::OnDeviceLost();
  info = VNX::GetDecalBufferInfo();
  EXPECT_FALSE(info.vertexBuffer || info.indexBuffer);
  EXPECT_EQ(info.vertexCapacity, 0u);
  for (auto* d : {&a, &b, &c}) {
    EXPECT_EQ(d->GetVertexStart(), -1);
    EXPECT_EQ(d->GetIndexStart(), -1);
  }
  EXPECT_EQ(a.GetVertices().size(), kept.size());
  Draw(c);
  for (auto* d : {&a, &b, &c}) {
    EXPECT_NE(d->GetVertexStart(), -1);
    check(*d);
  }
}

TEST_F(DecalMesh, DeletingFreesRangesAndSizesGrowOnlyAtPacking) {
  Open(129, 129);
  TerrainDecalRenderObj& a = Make(800, 800, QTK::Point(3000, 3000));
  Draw(a);
  VNX::DecalBufferInfo info = VNX::GetDecalBufferInfo();
  const u32 freeBefore = info.vertexFree, indexFreeBefore = info.indexFree;
  auto extra = std::make_unique<TerrainDecalRenderObj>();
  extra->BuildMesh(1000, 1000, QTK::Point(9000, 9000), 0, 100);
  const u32 n = extra->GetVertexCount(), m = extra->GetIndexCount();
  EXPECT_EQ(VNX::GetDecalBufferInfo().vertexFree, freeBefore - n);
  extra.reset();
  info = VNX::GetDecalBufferInfo();
  EXPECT_EQ(info.vertexFree, freeBefore) << "its range is free again";
  EXPECT_EQ(info.indexFree, indexFreeBefore);
  EXPECT_FALSE(info.vertexRebuild) << "without a packing";
  (void)m;

  // A larger minimum waits for the next packing.
  VNX::Var::DecalsNumVertices.Set(12000);
  VNX::Var::DecalsNumIndices.Set(30000);
  Make(600, 600, QTK::Point(5000, 5000));
  EXPECT_EQ(VNX::GetDecalBufferInfo().vertexCapacity, 10240u);
  // A decal that does not fit the free part sets the rebuild flag; the next
  // draw packs into buffers of the new sizes.
  TerrainDecalRenderObj& big = Make(22000, 22000, QTK::Point(12800, 12800));
  ASSERT_GT(big.GetVertexCount(), 10240u - 200u);
  EXPECT_EQ(big.GetVertexStart(), -1);
  EXPECT_TRUE(VNX::GetDecalBufferInfo().vertexRebuild);
  Draw(big);
  info = VNX::GetDecalBufferInfo();
  u32 total = 0;
  for (auto& d : decals) total += d->GetVertexCount();
  EXPECT_EQ(info.vertexCapacity, std::max(total + 512, 12000u));
  EXPECT_GE(info.indexCapacity, 30000u);
  EXPECT_NE(big.GetVertexStart(), -1);
  // A smaller minimum never shrinks them.
  const u32 reached = info.vertexCapacity;
  VNX::Var::DecalsNumVertices.Set(1000);
  TerrainDecalRenderObj& big2 = Make(22000, 22000, QTK::Point(13000, 12800));
  Draw(big2);
  EXPECT_GE(VNX::GetDecalBufferInfo().vertexCapacity, reached);
}

// Decal objects in the realm's map whose render objects report their death.
struct Probe : TerrainDecalRenderObj {
  explicit Probe(int* deaths) : m_deaths(deaths) {}
  ~Probe() override { ++*m_deaths; }
  int* m_deaths;
};

TEST_F(DecalMesh, HeightsEditDropsOnlyTheDecalsBesideIt) {
  Open(129, 129, false);
  ZMB::ResetStateNames();
  ZMB::RegisterStateName(QTK::StringId("idle"));
  ZMB::FinishStateNames();
  ZMB::Entity& decal = decalEntity;
  decal.m_states.resize(1);
  decal.m_states[0].m_bTerrainDecal = true;
  decal.AllocStateTable(1);
  decal.SetStateTableEntry(0, 1);
  auto* info = new ZMB::ClassInfo();
  info->no_luaobject = true;
  info->enumFlags = info->gameFlags = 0xFFFFFFFFu;
  info->entity = &decal;
  ZMB::GetClassInfoMap()[QTK::StringId("Decal")] = info;
  int& deaths = probeDeaths;
  auto place = [&](QTK::Point p) {
    ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId("Decal"));
    o->SetPosInstant(p);
    static_cast<ZMB::CMap*>(realm->GetMainMap())->ReplaceEnumFlags(o, ZMB::efVisible);
    o->SetRenderObj(new Probe(&deaths));
    return o;
  };
  ZMB::GameObject* near = place(QTK::Point(5000, 5000));
  ZMB::GameObject* far = place(QTK::Point(20000, 20000));
  // No change: nothing happens.
  VNX::InvalidateDecalsOnTerrainChange();
  EXPECT_EQ(deaths, 0);
  // An edit far from both (more than 1000 units and a map cell away).
  terrain->MarkHeightsChanged(QTK::Box(QTK::Point(12000, 1000), QTK::Point(12400, 1400)));
  VNX::InvalidateDecalsOnTerrainChange();
  EXPECT_EQ(deaths, 0);
  EXPECT_FALSE(terrain->GetChangedHeightsBox().IsEmpty()) << "the check leaves the box to the upkeep";
  terrain->ClearChangedHeightsBox();
  // An edit 900 units beside the near one drops its render object only.
  terrain->MarkHeightsChanged(QTK::Box(QTK::Point(5900, 4800), QTK::Point(6200, 5200)));
  VNX::InvalidateDecalsOnTerrainChange();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(near->GetRenderObj(), nullptr);
  EXPECT_NE(far->GetRenderObj(), nullptr);
  ZMB::ResetStateNames();
}

TEST_F(DecalMesh, RebuildFollowsNewHeights) {
  Open(65, 65);
  TerrainDecalRenderObj& d = Make(800, 800, QTK::Point(3000, 3000));
  const DecalVertex before = d.GetVertices()[24];  // grid point (15, 15)
  // A hill under the decal: the rebuilt mesh carries the new heights and its
  // tangent tilts with the slope.
  for (i32 r = 0; r < 65; ++r)
    for (i32 c = 0; c < 65; ++c) terrain->visible[size_t(r) * 65 + c] = u16(100 + c * 50);
  d.BuildMesh(800, 800, QTK::Point(3000, 3000), 0, 100);
  const DecalVertex after = d.GetVertices()[24];
  EXPECT_EQ(before.heightLow | (before.heightHigh << 8), 103);
  EXPECT_EQ(after.heightLow | (after.heightHigh << 8), 100 + 15 * 50 + 3);
  EXPECT_GT(after.tangentZ, before.tangentZ) << "the tangent climbs the slope";
  EXPECT_GT(d.GetLocalBox()[5] - d.GetLocalBox()[2], 6 * 50 * 0.01f);
}

}  // namespace
