// Terrain decals: the trapezoid scan's rows and spans, the packed vertex with
// its height and tangent frame, and the visitor that drops decal render objects
// where the terrain changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qtk/sys/math/crAngle.h"
#include "vnx/decal/dcDecalMesh.h"
#include "vnx/decal/dcTerrainDecal.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"

namespace {

using QTK::i32;
using QTK::u16;
using QTK::u8;
using VNX::DecalEdge;
using VNX::DecalMeshBuild;
using VNX::DecalVertex;

// Heights are stored row by row, and Context hands out a raw pointer into this vector. The Grid
// must therefore outlive each context made from it, and the vector must not be resized in between.
struct Grid {
  i32 columns, rows;
  std::vector<u16> heights;
  Grid(i32 c, i32 r, u16 fill = 0) : columns(c), rows(r), heights(size_t(c) * r, fill) {}
  // The column comes first here, although storage runs along the rows: in a grid of 4 columns,
  // at(2, 1) is element 1 * 4 + 2 = 6. There is no range check.
  u16& at(i32 c, i32 r) { return heights[size_t(r) * columns + c]; }
  DecalMeshBuild Context(float angleDeg = 0.0f) {
    DecalMeshBuild ctx;
    ctx.heights = heights.data();
    ctx.columns = columns;
    ctx.rows = rows;
    // The angle is turned into radians in float, so at 90 degrees the cosine is a tiny non-zero
    // value. The frame tests hand these same two numbers to ExpectedFrame, which keeps the
    // rounding equal on both sides.
    ctx.cosA = std::cos(angleDeg * 3.14159265f / 180.0f);
    ctx.sinA = std::sin(angleDeg * 3.14159265f / 180.0f);
    return ctx;
  }
};

// The bytes of the tangent frame as the vertex stores them for height
// differences ex (along columns) and ey (along rows), by the same estimate.
struct Frame {
  u8 tx, ty, tz, bx, by, bz;
};
// On flat ground ex and ey are 0, so k is about 1/2, t is (c/2, s/2, 0) and b is (-s/2, c/2, 0);
// the second scaling brings both to nearly unit length. The fast estimate is used on purpose: an
// exact square root would give 255 where the vertex holds 254.
Frame ExpectedFrame(float ex, float ey, float c, float s) {
  const float dx = ex * 0.005f, dy = ey * 0.005f;
  const float k = QTK::FastInvSqrt(dx * dx + dy * dy + 4.0f);
  const float nx = dx * k, ny = dy * k;
  float t[3] = {c * k, s * k, -(c * nx + s * ny)}, b[3] = {-s * k, c * k, s * nx - c * ny};
  // On a slope t and b have different lengths, so each needs a factor of its own.
  const float kt = QTK::FastInvSqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  const float kb = QTK::FastInvSqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  // Maps -1..1 onto a byte by truncation: 0 gives 127.5 and so 127, while 0.9983 gives 254.78 and
  // so 254. A component noticeably above 1 would wrap round to a small byte.
  auto byte = [](float v) { return static_cast<u8>(static_cast<i32>((v + 1.0f) * 127.5f)); };
  return {byte(t[0] * kt), byte(t[1] * kt), byte(t[2] * kt), byte(b[0] * kb), byte(b[1] * kb), byte(b[2] * kb)};
}
// Copies field by field because the vertex keeps the bitangent before the tangent, so its bytes
// can't be compared with a Frame as one block.
Frame StoredFrame(const DecalVertex& v) {
  return {v.tangentX, v.tangentY, v.tangentZ, v.bitangentX, v.bitangentY, v.bitangentZ};
}
// Comparing raw memory is exact here because six u8 members leave no padding between them.
bool operator==(const Frame& a, const Frame& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DecalVertex, HeightDifferencesAreOneSidedAndDoubledAtTheBorders) {
  // A 4 x 3 grid of unequal heights: each border vertex takes the doubled
  // difference to its one inner neighbour, inner ones the central difference.
  Grid g(4, 3);
  // The table is indexed row first, the reverse of the order that at() takes.
  const u16 h[3][4] = {{100, 180, 400, 410}, {0, 90, 300, 700}, {50, 500, 20, 800}};
  for (i32 r = 0; r < 3; ++r)
    for (i32 c = 0; c < 4; ++c) g.at(c, r) = h[r][c];
  struct Case {
    i32 c, r;
    float ex, ey;
  };
  // Each difference is the neighbour with the lower index minus the one with the higher, so rising
  // ground is negative: vertex (2, 1) has ex = 90 - 700 = -610. A border difference spans one cell
  // instead of two, and doubling it keeps the same scale: (0, 0) has ex = 2 * (100 - 180) = -160.
  const Case cases[] = {
      {0, 0, 2.0f * (100 - 180), 2.0f * (100 - 0)},  {1, 0, 100 - 400, 2.0f * (180 - 90)},
      {3, 0, 2.0f * (400 - 410), 2.0f * (410 - 700)}, {0, 1, 2.0f * (0 - 90), 100 - 50},
      {2, 1, 90 - 700, 400 - 20},                    {3, 1, 2.0f * (300 - 700), 410 - 800},
      {0, 2, 2.0f * (50 - 500), 2.0f * (0 - 50)},    {2, 2, 500 - 800, 2.0f * (300 - 20)},
      {3, 2, 2.0f * (20 - 800), 2.0f * (700 - 800)},
  };
  for (float angle : {0.0f, 30.0f, 90.0f}) {
    DecalMeshBuild ctx = g.Context(angle);
    // The cases all go into one context, so vertex i belongs to case i. The size check that
    // follows must be fatal, since the loop after it indexes by that pairing.
    for (const Case& k : cases) DecalMeshBuild::EmitVertex(ctx, k.c, k.r, 0, 0);
    ASSERT_EQ(ctx.vertices.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_TRUE(StoredFrame(ctx.vertices[i]) == ExpectedFrame(cases[i].ex, cases[i].ey, ctx.cosA, ctx.sinA))
          << "vertex " << cases[i].c << "," << cases[i].r << " at " << angle;
    }
  }
}

TEST(DecalVertex, BytesOfFlatGroundHeightsPositionsAndTextureCoordinates) {
  struct Case {
    float angle;
    Frame frame;
  };
  // The estimate leaves unit vectors about 0.9983 long: 254, not 255.
  const Case cases[] = {{0.0f, {254, 127, 127, 127, 254, 127}}, {90.0f, {127, 254, 127, 0, 127, 127}}};
  // At 90 degrees the tangent points along the rows, giving {127, 254, 127}. The bitangent points
  // backwards along the columns, and its -0.9983 becomes (1 - 0.9983) * 127.5 = 0.2, hence byte 0.
  for (const Case& k : cases) {
    Grid g(3, 3, 1000);
    DecalMeshBuild ctx = g.Context(k.angle);
    ctx.originColumn = 1;
    ctx.originRow = 2;
    // Vertex (2, 1) lies one column after the origin (1, 2) and one row before it. At 200 units
    // per cell that makes x = 200 and y = -200.
    DecalMeshBuild::EmitVertex(ctx, 2, 1, 0.5f, -0.25f);
    ASSERT_EQ(ctx.vertices.size(), 1u);
    const DecalVertex& v = ctx.vertices[0];
    EXPECT_TRUE(StoredFrame(v) == k.frame) << k.angle;
    // 1000 is stored as 1003 = 3 x 256 + 235.
    EXPECT_EQ(v.heightHigh, 3);
    EXPECT_EQ(v.heightLow, 235);
    // The height bounds follow the stored value 1003, not the 1000 of the height field, so they
    // agree with what the vertex bytes decode to.
    EXPECT_EQ(ctx.minHeight, 1003);
    EXPECT_EQ(ctx.maxHeight, 1003);
    EXPECT_EQ(v.x, 200);
    EXPECT_EQ(v.y, -200);
    // Texture coordinates are fixed point with 8192 for 1.0: 0.5 becomes 4096 and -0.25 becomes
    // -2048.
    EXPECT_EQ(v.u, 4096);
    EXPECT_EQ(v.v, -2048);
    // Byte order of the stored record.
    const u8* bytes = reinterpret_cast<const u8*>(&v);
    // The high height byte comes before the low one, and bitangent x at byte 12 comes before
    // tangent x at byte 14. Reordering the members of DecalVertex would break these offsets even
    // where the named checks still pass.
    EXPECT_EQ(bytes[9], 3);
    EXPECT_EQ(bytes[10], 235);
    EXPECT_EQ(bytes[14], k.frame.tx);
    EXPECT_EQ(bytes[12], k.frame.bx);
  }
  // Far positions and huge coordinates wrap in 16 bits without overflow traps,
  // and a coordinate of no number becomes 0.
  Grid g(2, 2);
  DecalMeshBuild ctx = g.Context();
  // Column 0 is 200 cells from this origin, so x is 200 * 200 = 40000, which reads as -25536 in a
  // signed 16-bit field. The u of 4.0 gives 32768 and reads as -32768.
  ctx.originColumn = -200;
  DecalMeshBuild::EmitVertex(ctx, 0, 0, 4.0f, std::nanf(""));
  EXPECT_EQ(ctx.vertices[0].x, static_cast<QTK::i16>(static_cast<u16>(40000)));
  EXPECT_EQ(ctx.vertices[0].u, static_cast<QTK::i16>(static_cast<u16>(32768)));
  EXPECT_EQ(ctx.vertices[0].v, 0);
}

// The value -99 marks slots the scan has not written. The 16 slots are enough for the grids of 10
// rows used here.
struct Scan {
  i32 rows = 7, vertices = 11;  // counters start non-zero: the scan only adds
  std::vector<i32> first = std::vector<i32>(16, -99), count = std::vector<i32>(16, -99);
  DecalMeshBuild ctx;
};

// The limits passed are the last valid row and column, not the counts. Slots are filled from index
// 0 for each scan, although the row counter starts at 7, so that counter doesn't serve as an
// index.
Scan RunScan(Grid& g, float y0, float y1, const DecalEdge& l, const DecalEdge& r) {
  Scan s;
  s.ctx = g.Context();
  DecalMeshBuild::ScanTrapezoid(s.ctx, g.rows - 1, s.rows, g.columns - 1, s.vertices, s.first.data(),
                                s.count.data(), y0, y1, l, r);
  return s;
}

// An edge holds column, u and v at y0, then the same three at y1. Column and u stay constant here
// while v runs from 0 to 1.
DecalEdge Vertical(float column, float u) { return {column, u, 0, column, u, 1}; }

TEST(DecalScan, RowsSpansAndCounters) {
  Grid g(10, 10);
  struct Case {
    const char* what;
    float y0, y1;
    DecalEdge left, right;
    std::vector<i32> first, count;  // per scanned row
  };
  // Rows run from the integer part of y0 plus one to the integer part of y1, so 2.0 to 5.0 gives
  // rows 3, 4 and 5. Columns follow the same pattern: 1.5 to 4.5 gives 2, 3 and 4. In "at the
  // column limit" the left edge is at 9.2 on row 1, so the first column would be 10, past the last
  // column 9, and the count is 0. On row 2 it is at 6.2, which leaves columns 7 to 9.
  const Case cases[] = {
      {"rows 3 to 5", 2.0f, 5.0f, Vertical(1.5f, 0), Vertical(4.5f, 1), {2, 2, 2}, {3, 3, 3}},
      {"the integer part of -0.5 is 0", -0.5f, 1.5f, Vertical(1.5f, 0), Vertical(2.5f, 1), {2}, {1}},
      {"rows beyond the last are cut", 7.5f, 20.0f, Vertical(1.5f, 0), Vertical(2.5f, 1), {2, 2}, {1, 1}},
      {"columns clamp to the grid", 0.0f, 1.0f, Vertical(-3.0f, 0), Vertical(40.0f, 1), {0}, {10}},
      // Row 1 spans 3.2..3.5 and holds no column; rows 2 and 3 go on.
      {"an empty row continues", 0.0f, 3.0f, {5.2f, 0, 0, -0.8f, 0, 1}, {1.5f, 1, 0, 7.5f, 1, 1},
       {4, 2, 1}, {0, 4, 7}},
      {"left of column 1", 0.0f, 2.0f, Vertical(-3.0f, 0), {-1.5f, 1, 0, 2.5f, 1, 1}, {-2, 0}, {0, 3}},
      {"at the column limit", 0.0f, 2.0f, {12.2f, 0, 0, 6.2f, 0, 1}, Vertical(12.0f, 1), {10, 7}, {0, 3}},
  };
  for (const Case& k : cases) {
    Scan s = RunScan(g, k.y0, k.y1, k.left, k.right);
    const i32 n = static_cast<i32>(k.first.size());
    EXPECT_EQ(s.rows, 7 + n) << k.what;
    EXPECT_EQ(std::vector<i32>(s.first.begin(), s.first.begin() + n), k.first) << k.what;
    EXPECT_EQ(std::vector<i32>(s.count.begin(), s.count.begin() + n), k.count) << k.what;
    // The slot after the last expected row must still hold its marker, which proves that no extra
    // row was written.
    EXPECT_EQ(s.first[size_t(n)], -99) << k.what << ": one slot per scanned row";
    i32 total = 0;
    for (i32 c : k.count) total += c;
    EXPECT_EQ(s.vertices, 11 + total) << k.what;
    EXPECT_EQ(static_cast<i32>(s.ctx.vertices.size()), total) << k.what;
  }
}

TEST(DecalScan, NothingOutsideTheRowLimits) {
  Grid g(10, 10);
  struct Case {
    float y0, y1;
  };
  // A range such as 3.2 to 3.5 would start at row 4 and end at row 3, so it holds no row. One from
  // 9.0 starts at row 10, past the last row 9.
  const Case cases[] = {{-3.0f, 0.9f}, {-1.0f, 0.0f}, {9.0f, 12.0f}, {8.5f, 12.0f}, {3.2f, 3.5f}};
  for (const Case& k : cases) {
    Scan s = RunScan(g, k.y0, k.y1, Vertical(0.5f, 0), Vertical(5.5f, 1));
    EXPECT_EQ(s.rows, 7) << k.y0 << ".." << k.y1;
    EXPECT_EQ(s.vertices, 11);
    EXPECT_EQ(s.first[0], -99);
    EXPECT_TRUE(s.ctx.vertices.empty());
  }
}

TEST(DecalScan, TextureCoordinatesFollowTheEdgesAndTheRows) {
  Grid g(10, 10);
  // u from 0 at column 0.5 to 1 at column 4.5; v from 0 on row 1 to 1 on row 5.
  Scan s = RunScan(g, 1.0f, 5.0f, Vertical(0.5f, 0), Vertical(4.5f, 1));
  ASSERT_EQ(s.ctx.vertices.size(), 16u);
  // The first column is 1, at (1 - 0.5) / 4 = 0.125 of the span, or 1024 in fixed point; each
  // further column adds a quarter, or 2048.
  const QTK::i16 us[4] = {1024, 3072, 5120, 7168};
  // Vertices come out row by row and from left to right, so i % 4 picks the column and i / 4 the
  // row.
  for (size_t i = 0; i < 16; ++i) {
    const DecalVertex& v = s.ctx.vertices[i];
    EXPECT_EQ(v.u, us[i % 4]) << i;
    EXPECT_EQ(v.v, static_cast<QTK::i16>(2048 * (i / 4 + 1))) << i;
    EXPECT_EQ(v.x, static_cast<QTK::i16>(200 * (i % 4 + 1))) << i;
    EXPECT_EQ(v.y, static_cast<QTK::i16>(200 * (i / 4 + 2))) << i;
  }
}

TEST(DecalRenderObj, AnswersTheSceneQueries) {
  VNX::TerrainDecalRenderObj obj;
  EXPECT_EQ(obj.GetTypeId(), 699u);
  const float sphere[4] = {1, 2, 3, 4}, box[6] = {-1, -2, -3, 1, 2, 3};
  std::memcpy(obj.m_localSphere, sphere, sizeof sphere);
  std::memcpy(obj.m_localBox, box, sizeof box);
  EXPECT_EQ(std::memcmp(obj.GetLocalSphere(), sphere, sizeof sphere), 0);
  EXPECT_EQ(std::memcmp(obj.GetLocalBox(), box, sizeof box), 0);
  obj.SetFade(0.25f);
  EXPECT_FLOAT_EQ(obj.GetOpacity(), 0.25f);
  obj.SetFade(1.0f);
  EXPECT_FLOAT_EQ(obj.GetOpacity(), 1.0f);
  EXPECT_FALSE(obj.IsTransparent());
  // Deleting through the interface pointer is only defined if IRenderOp has a virtual destructor,
  // which this exercises.
  VNX::IRenderOp* op = new VNX::TerrainDecalRenderObj();
  delete op;
}

// A render object that reports its destruction.
struct Probe : VNX::TerrainDecalRenderObj {
  explicit Probe(int* deaths) : m_deaths(deaths) {}
  // The counter belongs to the fixture and has to outlive the object, since probes that a test
  // leaves in place can die as late as TearDown.
  ~Probe() override { ++*m_deaths; }
  int* m_deaths;
};

// Builds a small world with one realm and three classes, then places objects that carry probes.
// Most of this state is global (handles, state names, class map, session pointer), so SetUp and
// TearDown have to stay paired.
class DecalRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMB::HandleManager::Create(1 << 18, 1 << 17);
    // Names left by an earlier test would shift the indices, and the test depends on "idle" being
    // state 0.
    ZMB::ResetStateNames();
    idle = ZMB::RegisterStateName(QTK::StringId("idle"));
    ZMB::RegisterStateName(QTK::StringId("built"));
    ZMB::FinishStateNames();
    // State 0 draws a decal in "Decal" and not in "Plain"; state 1 of "Decal"
    // has no decal; "Bare" has no entity at all.
    decal.m_states.resize(2);
    decal.m_states[0].m_bTerrainDecal = true;
    decal.AllocStateTable(2);
    // Table values are one past the index into m_states: 1 means m_states[0] and 2 means
    // m_states[1].
    decal.SetStateTableEntry(0, 1);
    decal.SetStateTableEntry(1, 2);
    plain.m_states.resize(1);
    plain.AllocStateTable(2);
    plain.SetStateTableEntry(0, 1);
    // The class info keeps a plain pointer to an entity that is a member of the fixture, so
    // FreeClassInfos runs in TearDown, while the entities still exist.
    AddClass("Decal", &decal);
    AddClass("Plain", &plain);
    AddClass("Bare", nullptr);
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    auto* terrain = new ZMB::Terrain();
    terrain->Allocate(33, 33);
    realm = new ZMB::Realm("test/", terrain);
    session->Start(realm);
  }
  // The session stops while the global pointer to it is still set, and the handle manager, created
  // first, goes last.
  void TearDown() override {
    session->Stop();
    ZMB::g_pGameSession = nullptr;
    delete session;
    ZMB::FreeClassInfos();
    ZMB::ResetStateNames();
    ZMB::HandleManager::Destroy();
  }
  static void AddClass(const char* name, ZMB::Entity* entity) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->enumFlags = 0xFFFFFFFFu;
    info->gameFlags = 0xFFFFFFFFu;
    info->entity = entity;
    // Assigning replaces an earlier entry without freeing it, so each name should be added once
    // per SetUp.
    ZMB::GetClassInfoMap()[QTK::StringId(name)] = info;
  }
  // Gives each object a Probe of its own, so `deaths` counts exactly the render objects that were
  // destroyed. State 0 is not set explicitly.
  ZMB::GameObject* Place(const char* cls, QTK::Point p, int state = 0, QTK::u32 flags = ZMB::efVisible) {
    ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId(cls));
    o->SetPosInstant(p);
    static_cast<ZMB::CMap*>(realm->GetMainMap())->ReplaceEnumFlags(o, flags);
    if (state) o->SetState(state);
    o->SetRenderObj(new Probe(&deaths));
    return o;
  }

  int idle = -1;
  int deaths = 0;
  ZMB::Entity decal, plain;
  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
};

TEST_F(DecalRefresh, DropsOnlyTheDecalsInsideTheBox) {
  ASSERT_EQ(idle, 0);
  ZMB::GameObject* inside = Place("Decal", QTK::Point(500, 500));
  ZMB::GameObject* outside = Place("Decal", QTK::Point(5000, 5000));
  ZMB::GameObject* plainInside = Place("Plain", QTK::Point(600, 500));
  ZMB::GameObject* bareInside = Place("Bare", QTK::Point(700, 500));
  ZMB::GameObject* otherState = Place("Decal", QTK::Point(800, 500), 1);
  // The flag 0x100 does not contain bit 8, which the visitor demands through GetAllFlags, so this
  // object is passed over although it stands inside the box.
  ZMB::GameObject* hidden = Place("Decal", QTK::Point(900, 500), 0, 0x100);
  ASSERT_EQ(otherState->GetState(), 1);

  VNX::TerrainDecalEnum visitor;
  EXPECT_EQ(visitor.GetAllFlags(), 8u);
  EXPECT_EQ(visitor.GetAnyFlags(), 0xFFFFFFFFu);
  realm->GetMainMap()->EnumBox(QTK::Box(QTK::Point(0, 0), QTK::Point(3200, 3200)), visitor);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(inside->GetRenderObj(), nullptr);
  EXPECT_NE(outside->GetRenderObj(), nullptr);
  EXPECT_NE(plainInside->GetRenderObj(), nullptr);
  EXPECT_NE(bareInside->GetRenderObj(), nullptr);
  EXPECT_NE(otherState->GetRenderObj(), nullptr);
  EXPECT_NE(hidden->GetRenderObj(), nullptr) << "only visible objects are offered";
  // Visiting again, or an object without a render object, changes nothing.
  EXPECT_EQ(visitor.Visit(inside), 1);
  // Calling Visit directly bypasses the box and flag filters, so the visitor itself must spare an
  // object whose state has no decal.
  EXPECT_EQ(visitor.Visit(plainInside), 1);
  EXPECT_EQ(deaths, 1);
}

}  // namespace
