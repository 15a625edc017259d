#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "zmb/obj/obStartupGlobals.h"
#include "zmb_map_terrain/TerrainHelpers.h"

using namespace TerrainTest;
using ZMB::RowSpanTable;
using ZMB::Terrain;
using ZMB::TerrainTriangle;

namespace {

u32 CountDiffering(const u16* a, const u16* b, size_t n) {
  u32 count = 0;
  for (size_t k = 0; k < n; ++k) count += a[k] != b[k];
  return count;
}

std::vector<u8> PassCopy(const Terrain& t) { return std::vector<u8>(t.pass, t.pass + t.PassLayerBytes()); }

}  // namespace

TEST(TerrainHeightEdits, CircleWithInnerEqualOuterSetsTheDiscOnly) {
  auto t = MakeTerrain(33, 33, 1000);
  const Point c(3000, 3100);
  t->ModifyCircle(c, 650, 650, 400);
  for (i32 j = 0; j < 33; ++j)
    for (i32 i = 0; i < 33; ++i) {
      const i64 d2 = i64(200 * i - c.x) * (200 * i - c.x) + i64(200 * j - c.y) * (200 * j - c.y);
      const u16 want = d2 <= 650 * 650 ? 400 : 1000;
      EXPECT_EQ(Vertex(t->ground, *t, i, j), want) << i << "," << j;
      EXPECT_EQ(Vertex(t->visible, *t, i, j), want) << i << "," << j;
    }
  EXPECT_EQ(CountDiffering(t->water, MakeTerrain(33, 33)->water, 33 * 33), 0u);
  ExpectBox(t->GetChangedHeightsBox(), 3000 - 650, 3100 - 650, 3000 + 650, 3100 + 650);
}

TEST(TerrainHeightEdits, CircleWithoutInnerRadiusBlendsOut) {
  auto t = MakeTerrain(33, 33, 1000);
  t->ModifyCircle(Point(3000, 3000), 1000, 0, 2000);
  EXPECT_EQ(Vertex(t->ground, *t, 15, 15), 2000);
  // d = 600: 600 / 1000 of the way from the target back to the old height; the
  // float 1 / 1000 lies a little above 0.001, so the truncated result is 1399.
  EXPECT_EQ(Vertex(t->ground, *t, 18, 15), 1399);
  for (i32 i = 16; i <= 19; ++i) {
    const u16 h = Vertex(t->ground, *t, i, 15);
    EXPECT_GT(h, 1000);
    EXPECT_LT(h, 2000);
  }
  EXPECT_EQ(Vertex(t->ground, *t, 20, 15), 999);  // d = R: the old height, less the rounding
  EXPECT_EQ(Vertex(t->ground, *t, 21, 15), 1000);
  // Lowering works the same way.
  t->ModifyCircle(Point(3000, 3000), 1000, 0, 0);
  EXPECT_EQ(Vertex(t->ground, *t, 15, 15), 0);
  EXPECT_EQ(Vertex(t->ground, *t, 17, 15), 639);  // 400 / 1000 of 1599
}

TEST(TerrainHeightEdits, EditsNeverReachTheLastRowAndColumn) {
  auto t = MakeTerrain(17, 17, 1000);
  t->ModifyCircle(Point(t->mapWidth, t->mapHeight), 5000, 5000, 7);
  t->SetWaterCircle(Point(t->mapWidth, t->mapHeight), 5000, 5000, 9);
  for (i32 k = 0; k < 17; ++k) {
    EXPECT_EQ(Vertex(t->ground, *t, 16, k), 1000);
    EXPECT_EQ(Vertex(t->ground, *t, k, 16), 1000);
    EXPECT_EQ(Vertex(t->water, *t, 16, k), 0);
  }
  EXPECT_EQ(Vertex(t->ground, *t, 15, 15), 7);
  EXPECT_EQ(Vertex(t->water, *t, 15, 15), 9);
}

TEST(TerrainHeightEdits, ScaleHeightsAllThreeLayers) {
  auto t = MakeTerrain(9, 9, 1001);
  for (i32 v = 0; v < 81; ++v) {
    t->visible[v] = 3000;
    t->water[v] = static_cast<u16>(v < 60 ? 2000 : 0);
  }
  EXPECT_EQ(t->GetWaterBodyHeight(), 2000);
  t->ScaleHeights(1, 2);
  EXPECT_EQ(t->ground[5], 500);
  EXPECT_EQ(t->visible[5], 1500);
  EXPECT_EQ(t->water[5], 1000);
  EXPECT_EQ(t->waterBodyHeight, Terrain::kNoWaterBodyHeight);
  EXPECT_EQ(t->GetWaterBodyHeight(), 1000);
  ExpectBox(t->GetChangedHeightsBox(), 0, 0, 1600, 1600);

  // A denominator of 0 changes nothing, not even the box.
  t->ClearChangedHeightsBox();
  t->ScaleHeights(3, 0);
  EXPECT_EQ(t->ground[5], 500);
  EXPECT_TRUE(t->GetChangedHeightsBox().IsEmpty());
  // 32-bit wrapping arithmetic, low 16 bits kept.
  t->ScaleHeights(3, 1);
  EXPECT_EQ(t->ground[5], 1500);
  t->ScaleHeights(-1, -1);
  EXPECT_EQ(t->ground[5], 1500);
  t->ScaleHeights(1, -1);
  EXPECT_EQ(t->ground[5], static_cast<u16>(-1500));
}

TEST(TerrainTypeEdits, CircleOfRadiusZero) {
  auto t = MakeTerrain(9, 9);
  t->SetTypeCircle(Point(100, 100), 0, 5);
  for (i32 c = 0; c < 64; ++c) {
    EXPECT_EQ(t->baseTypes[c], c == 9 ? 5 : 0) << c;
    EXPECT_EQ(t->types[c], c == 9 ? 5 : 0) << c;
  }
  ExpectBox(t->GetChangedTypesBox(), 0, 0, 400, 400);
  auto u = MakeTerrain(9, 9);
  u->SetTypeCircle(Point(0, 0), 0, 5);
  for (i32 c = 0; c < 64; ++c) EXPECT_EQ(u->types[c], 0);
  ExpectBox(u->GetChangedTypesBox(), 0, 0, 200, 200);
  // A wide circle paints whole cells, clamped to the grid.
  u->ClearChangedTypesBox();
  u->SetTypeCircle(Point(800, 800), 100000, 3);
  for (i32 c = 0; c < 64; ++c) EXPECT_EQ(u->types[c], 3);
  ExpectBox(u->GetChangedTypesBox(), 0, 0, 1400, 1400);
}

TEST(TerrainTypeEdits, SlopedPaintOnFlatGroundAndOnTheLimitSlope) {
  auto flat = MakeTerrain(9, 9, 300);
  flat->SetTypeCircleSloped(Point(800, 800), 10000, 1, 2);
  for (i32 c = 0; c < 64; ++c) EXPECT_EQ(flat->types[c], 1);

  // No whole-unit height differences give a normal z of exactly 0.3535f; the
  // nearest ones on either side show where the limit lies: z = 0.3535 and below
  // is steep.
  struct Slope {
    i32 dx = 0, dy = 0;
    float z = 0;
  };
  Slope below{0, 0, 0.0f}, above{0, 0, 1.0f};
  for (i32 x = 0; x <= 600; ++x)
    for (i32 y = 0; y <= x; ++y) {
      const float z = QTK::Normalize3(Vector3F{x * 0.01f, y * 0.01f, 1.0f}).z;
      if (z <= 0.3535f && z > below.z) below = {x, y, z};
      if (z > 0.3535f && z < above.z) above = {x, y, z};
    }
  ASSERT_LT(above.z - below.z, 1e-5f);
  for (const Slope& s : {below, above}) {
    // Raising the vertices left of and below vertex (4, 4) by 4 dx and 4 dy makes
    // the 100-unit differences there exactly dx and dy.
    auto t = MakeTerrain(9, 9, 1000);
    Vertex(t->ground, *t, 3, 4) = static_cast<u16>(1000 + 4 * s.dx);
    Vertex(t->ground, *t, 4, 3) = static_cast<u16>(1000 + 4 * s.dy);
    ASSERT_EQ(t->GetTopNormal(Point(800, 800)).z, s.z);
    t->SetTypeCircleSloped(Point(800, 800), 0, 1, 2);
    const u8 want = s.z <= 0.3535f ? 2 : 1;
    EXPECT_EQ(t->types[4 * 8 + 4], want) << s.z;
    EXPECT_EQ(t->baseTypes[4 * 8 + 4], want) << s.z;
    EXPECT_EQ(t->types[4 * 8 + 3], 0);
  }
}

TEST(TerrainTypeEdits, RemapBothLayersAndTheBaseLayer) {
  auto t = MakeTerrain(3, 3);
  const u8 base[4] = {1, 2, 3, 4}, eff[4] = {2, 2, 9, 1};
  std::memcpy(t->baseTypes, base, 4);
  std::memcpy(t->types, eff, 4);
  t->baseLayer = 0x102;
  t->RemapType({{1, 2}, {2, 7}, {9, 0}});
  const u8 wantBase[4] = {2, 7, 3, 4}, wantEff[4] = {7, 7, 0, 2};
  EXPECT_EQ(std::memcmp(t->baseTypes, wantBase, 4), 0);
  EXPECT_EQ(std::memcmp(t->types, wantEff, 4), 0);
  EXPECT_EQ(t->baseLayer, 0x107);
  ExpectBox(t->GetChangedTypesBox(), 0, 0, 400, 400);
}

TEST(TerrainPass, RefreshBlocksTheRingSteepGroundAndDeepWater) {
  Terrain::ResetPassLimits();
  auto t = MakeTerrain(9, 9, 500);
  Vertex(t->ground, *t, 3, 3) = 520;  // steeper than the limit of 0
  for (i32 i = 5; i < 9; ++i)
    for (i32 j = 5; j < 9; ++j) Vertex(t->water, *t, i, j) = 900;
  std::memset(t->pass, 0xFF, t->PassLayerBytes());
  t->RefreshPass(t->GetMapBox());
  EXPECT_EQ(Terrain::GetPassSlopeLimit(), 0);
  for (i32 j = 0; j < t->passY; ++j)
    for (i32 i = 0; i < t->passX; ++i) {
      const u8 got = t->GetPassCell(i, j);
      const bool ring = i == 0 || j == 0 || i == t->passX - 1 || j == t->passY - 1;
      if (ring) {
        EXPECT_TRUE(got & 8) << i << "," << j;
        continue;
      }
      // The corner vertex of the cell's square against its right and upper neighbours.
      const i32 vi = i / 4, vj = j / 4;
      const i32 h = Vertex(t->ground, *t, vi, vj);
      const bool steep = Vertex(t->ground, *t, vi + 1, vj) != h || Vertex(t->ground, *t, vi, vj + 1) != h;
      const Point p(50 * i, 50 * j);
      const bool deep = t->GetWaterHeight(p) > t->GetGroundHeight(p);
      const u8 want = static_cast<u8>((deep ? 8 : 4) | (steep ? 8 : 0));
      EXPECT_EQ(got, want) << i << "," << j;
    }
  // Squares (2, 3) and (3, 2) meet the raised vertex on their right or upper side.
  EXPECT_EQ(t->GetPassCell(2 * 4 + 1, 3 * 4 + 1), 12);
  EXPECT_EQ(t->GetPassCell(3 * 4 + 1, 2 * 4 + 1), 12);
  EXPECT_EQ(t->GetPassCell(1 * 4 + 1, 1 * 4 + 1), 4);
  EXPECT_TRUE(t->GetChangedPassBox().IsEmpty());  // the callers mark the pass box

  // The limits stay as first read, until they are reset.
  ZMB::g_MaxPassableTerrainSlope.Set(45);
  ZMB::g_MaxPassableWaterDepth.Set(1000);
  t->RefreshPass(t->GetMapBox());
  EXPECT_EQ(t->GetPassCell(2 * 4 + 1, 3 * 4 + 1), 12);
  Terrain::ResetPassLimits();
  t->RefreshPass(t->GetMapBox());
  EXPECT_EQ(Terrain::GetPassSlopeLimit(), 200);
  EXPECT_EQ(Terrain::GetPassDepthLimit(), 1000);
  EXPECT_EQ(t->GetPassCell(2 * 4 + 1, 3 * 4 + 1), 4);
  EXPECT_EQ(t->GetPassCell(7 * 4, 7 * 4), 4);
  // Slopes beyond 80 degrees count as 80.
  ZMB::g_MaxPassableTerrainSlope.Set(89);
  Terrain::ResetPassLimits();
  EXPECT_EQ(Terrain::GetPassSlopeLimit(), 200 * 4034 / 709);  // the table's sine and cosine of 80
  ZMB::g_MaxPassableTerrainSlope.Set(0);
  ZMB::g_MaxPassableWaterDepth.Set(0);
  Terrain::ResetPassLimits();
}

TEST(TerrainPass, RefreshOfABoxTouchesItsNeighbourhoodOnly) {
  Terrain::ResetPassLimits();
  auto t = MakeTerrain(17, 17, 500);
  std::memset(t->pass, 0x11, t->PassLayerBytes());
  t->RefreshPass(Box(Point(1000, 1000), Point(1200, 1100)));
  // Cells i from (1000 - 50) / 50 = 19 below (1200 + 50) / 50 = 25, j from 19 below 23.
  for (i32 j = 0; j < t->passY; ++j)
    for (i32 i = 0; i < t->passX; ++i) {
      const bool inside = i >= 19 && i < 25 && j >= 19 && j < 23;
      EXPECT_EQ(t->GetPassCell(i, j), inside ? 4 : 1) << i << "," << j;
    }
  // A box beyond the map does nothing; a box over the corner marks only the ring there.
  t->RefreshPass(Box(Point(90000, 90000), Point(91000, 91000)));
  t->RefreshPass(Box(Point(-5000, -5000), Point(-4000, -4000)));
  EXPECT_EQ(t->GetPassCell(0, 0), 1);
  t->RefreshPass(Box(Point(-5000, -5000), Point(20, 20)));
  EXPECT_EQ(t->GetPassCell(0, 0), 9);
  EXPECT_EQ(t->GetPassCell(1, 0), 1);  // the row loop starts after the adjusted column
  EXPECT_EQ(t->GetPassCell(0, 1), 1);
  Terrain::ResetPassLimits();
}

TEST(TerrainPass, CircleAndBoxBlocking) {
  auto t = MakeTerrain(17, 17);
  t->SetPassCell(20, 20, 12);  // blocked by the terrain
  t->SetPassCircle(Point(1000, 1000), 120, true);
  for (i32 j = 0; j < t->passY; ++j)
    for (i32 i = 0; i < t->passX; ++i) {
      const i64 d2 = i64(50 * i - 1000) * (50 * i - 1000) + i64(50 * j - 1000) * (50 * j - 1000);
      const u8 want = (i == 20 && j == 20) ? 12 : (d2 < 120 * 120 ? 8 : 0);
      EXPECT_EQ(t->GetPassCell(i, j), want) << i << "," << j;
    }
  // i from (1000 - 170) / 50 = 16 (even), j from 16, both to (1000 + 170) / 50 = 23.
  ExpectBox(t->GetChangedPassBox(), 800, 800, 1150, 1150);
  const std::vector<u8> once = PassCopy(*t);
  t->SetPassCircle(Point(1000, 1000), 120, true);
  EXPECT_EQ(PassCopy(*t), once);
  // Unblocking skips every blocked cell, so nothing changes.
  t->SetPassCircle(Point(1000, 1000), 120, false);
  t->SetPassBox(Box(Point(800, 800), Point(1200, 1200)), false);
  EXPECT_EQ(PassCopy(*t), once);

  // The box grows by one cell on each side; an odd first column starts one lower.
  auto u = MakeTerrain(17, 17);
  u->SetPassBox(Box(Point(210, 300), Point(400, 420)), true);
  for (i32 j = 0; j < u->passY; ++j)
    for (i32 i = 0; i < u->passX; ++i) {
      const bool inside = i >= 2 && i <= 9 && j >= 5 && j <= 9;
      EXPECT_EQ(u->GetPassCell(i, j), inside ? 8 : 0) << i << "," << j;
    }
  ExpectBox(u->GetChangedPassBox(), 100, 250, 450, 450);
  const ZMB::PassPattern block = Terrain::MakePassPattern(true), open = Terrain::MakePassPattern(false);
  EXPECT_EQ(block.andLow, 0xFF);
  EXPECT_EQ(block.orLow, 0x08);
  EXPECT_EQ(block.andHigh, 0xFF);
  EXPECT_EQ(block.orHigh, 0x80);
  EXPECT_EQ(open.andLow, 0xF7);
  EXPECT_EQ(open.orLow, 0);
  EXPECT_EQ(open.andHigh, 0x7F);
  EXPECT_EQ(open.orHigh, 0);
}

TEST(RowSpans, EdgesFillTheirRows) {
  RowSpanTable& table = RowSpanTable::Get();
  i32 a, b;
  // A horizontal edge adds just its two end columns.
  table.Reset(0, 3);
  table.AddEdge(Point(120, 30), Point(420, 40), 50);
  ASSERT_TRUE(table.GetSpan(0, a, b));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 8);
  EXPECT_FALSE(table.GetSpan(1, a, b));
  // One point: min set, max still -1, the span is that column.
  table.Reset(0, 3);
  table.AddPoint(2, 7);
  EXPECT_EQ(table.At(2).min, 7);
  EXPECT_EQ(table.At(2).max, -1);
  ASSERT_TRUE(table.GetSpan(2, a, b));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  table.AddPoint(2, 3);
  EXPECT_EQ(table.At(2).min, 3);
  EXPECT_EQ(table.At(2).max, 7);
  // A steep edge crosses rows: each receives its entry and leaving columns.
  table.Reset(0, 9);
  table.AddEdge(Point(0, 0), Point(100, 400), 50);
  for (i32 row = 0; row < 8; ++row) {
    ASSERT_TRUE(table.GetSpan(row, a, b)) << row;
    EXPECT_EQ(a, (row * 50 / 4) / 50) << row;
    EXPECT_EQ(b, ((row + 1) * 50 / 4) / 50) << row;
  }
  ASSERT_TRUE(table.GetSpan(8, a, b));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  // Walking downwards gives the same rows.
  table.Reset(0, 9);
  table.AddEdge(Point(100, 400), Point(0, 0), 50);
  for (i32 row = 0; row < 8; ++row) {
    ASSERT_TRUE(table.GetSpan(row, a, b)) << row;
    EXPECT_EQ(a, (row * 50 / 4) / 50) << row;
    EXPECT_EQ(b, ((row + 1) * 50 / 4) / 50) << row;
  }
}

TEST(TerrainTriangles, PassStampCoversEveryCellCentreInside) {
  auto t = MakeTerrain(33, 33);
  std::mt19937 rng(7);
  std::uniform_int_distribution<i32> coord(0, t->mapWidth - 1);
  for (int round = 0; round < 200; ++round) {
    std::memset(t->pass, 0, t->PassLayerBytes());
    TerrainTriangle tri;
    for (Point& p : tri.p) p = Point(coord(rng) / 8 + 1000, coord(rng) / 8 + 2000, 0);
    t->SetPassTriangle(tri, 15, 1);
    Box bound(tri.p[0], tri.p[0]);
    for (const Point& p : tri.p) {
      bound.min.x = std::min(bound.min.x, p.x);
      bound.min.y = std::min(bound.min.y, p.y);
      bound.max.x = std::max(bound.max.x, p.x);
      bound.max.y = std::max(bound.max.y, p.y);
    }
    auto side = [](const Point& a, const Point& b, i64 x, i64 y) {
      return (i64(b.x) - a.x) * (y - a.y) - (i64(b.y) - a.y) * (x - a.x);
    };
    for (i32 j = 0; j < t->passY; ++j)
      for (i32 i = 0; i < t->passX; ++i) {
        const i64 x = 50 * i + 25, y = 50 * j + 25;
        const i64 s0 = side(tri.p[0], tri.p[1], x, y), s1 = side(tri.p[1], tri.p[2], x, y),
                  s2 = side(tri.p[2], tri.p[0], x, y);
        const bool inside = (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
        const u8 got = t->GetPassCell(i, j);
        if (inside) {
          EXPECT_EQ(got, 1) << "round " << round << " cell " << i << "," << j;
        }
        // Nothing outside the cells of the bounding box.
        if (i < bound.min.x / 50 || i > bound.max.x / 50 || j < bound.min.y / 50 || j > bound.max.y / 50) {
          EXPECT_EQ(got, 0) << "round " << round << " cell " << i << "," << j;
        }
      }
  }
}

TEST(TerrainTriangles, PassStampMaskAndValue) {
  auto t = MakeTerrain(9, 9);
  for (i32 j = 0; j < t->passY; ++j)
    for (i32 i = 0; i < t->passX; ++i) t->SetPassCell(i, j, 12);
  const TerrainTriangle tri{{Point(410, 410, 0), Point(790, 410, 0), Point(410, 790, 0)}};
  t->SetPassTriangle(tri, 7, 2);
  EXPECT_EQ(t->GetPassCell(9, 9), 6);  // unblocked, ground kept, bit 1 set
  EXPECT_EQ(t->GetPassCell(10, 9), 6);
  EXPECT_EQ(t->GetPassCell(7, 9), 12);
  ExpectBox(t->GetChangedPassBox(), 360, 360, 840, 840);
  t->SetPassTriangle(tri, 15, 8);
  EXPECT_EQ(t->GetPassCell(9, 9), 14);
}

TEST(TerrainTriangles, FlatVisibleTriangleAndItsRestore) {
  auto t = MakeTerrain(17, 17, 100);
  SetHeights(*t, [](i32 i, i32 j) { return static_cast<u16>(100 + i + 3 * j); });
  const TerrainTriangle tri{{Point(400, 400, 500), Point(1800, 400, 500), Point(400, 1800, 500)}};
  t->SetVisibleHeightTriangle(tri, false);
  u32 flattened = 0;
  for (i32 j = 0; j < 17; ++j)
    for (i32 i = 0; i < 17; ++i) {
      const bool inside = i >= 2 && j >= 2 && i + j <= 9;
      const u16 got = Vertex(t->visible, *t, i, j);
      if (inside) {
        EXPECT_EQ(got, 500) << i << "," << j;
      }
      if (got == 500) ++flattened;
      if (i > 9 || j > 9 || i < 2 || j < 2) {
        EXPECT_EQ(got, Vertex(t->ground, *t, i, j)) << i << "," << j;
      }
      EXPECT_EQ(Vertex(t->ground, *t, i, j), 100 + i + 3 * j);
    }
  EXPECT_EQ(flattened, 36u);  // every vertex with i, j >= 2 and i + j <= 11
  ExpectBox(t->GetChangedHeightsBox(), 200, 200, 2000, 2000);
  t->SetVisibleHeightTriangle(tri, true);
  EXPECT_EQ(CountDiffering(t->visible, t->ground, 17 * 17), 0u);

  // A sloped plane and points without a height (they stand on the ground).
  const TerrainTriangle ramp{{Point(0, 0, 1000), Point(2000, 0, 3000), Point(0, 2000, 1000)}};
  t->SetVisibleHeightTriangle(ramp, false);
  EXPECT_EQ(Vertex(t->visible, *t, 5, 0), 2000);
  EXPECT_EQ(Vertex(t->visible, *t, 2, 3), 1400);
  const TerrainTriangle grounded{{Point(2000, 2000), Point(3000, 2000), Point(2000, 3000)}};
  t->SetVisibleHeightTriangle(grounded, false);
  EXPECT_EQ(Vertex(t->visible, *t, 10, 10), Vertex(t->ground, *t, 10, 10));
}

TEST(TerrainTriangles, TypeStampShiftsSlopeTestsAndRestores) {
  auto t = MakeTerrain(9, 9, 1000);
  std::memset(t->baseTypes, 4, t->TypeLayerBytes());
  std::memset(t->types, 4, t->TypeLayerBytes());
  Vertex(t->ground, *t, 5, 2) = 1000 + 61;  // 61 * 100 / 200 = 30: not steeper than 30
  Vertex(t->ground, *t, 2, 5) = 1000 + 62;  // 31: steeper
  const TerrainTriangle tri{{Point(200, 200, 0), Point(1200, 200, 0), Point(200, 1200, 0)}};
  const u8 type = 9;
  t->SetTypeTriangles(&tri, &type, 1, false);
  // The +100 shift selects cells 1 to 6 along the edges; (1..3, 4..6) touch the steep vertex.
  EXPECT_EQ(t->types[1 * 8 + 1], 9);
  EXPECT_EQ(t->types[1 * 8 + 4], 9);
  EXPECT_EQ(t->types[4 * 8 + 1], 4);
  EXPECT_EQ(t->types[4 * 8 + 2], 4);
  EXPECT_EQ(t->types[0], 4);
  for (i32 c = 0; c < 64; ++c) EXPECT_EQ(t->baseTypes[c], 4);
  ExpectBox(t->GetChangedTypesBox(), 0, 0, 1600, 1600);  // (300..1300) grown by 300, clipped
  t->SetTypeTriangle(tri, 0, true);
  for (i32 c = 0; c < 64; ++c) EXPECT_EQ(t->types[c], 4);
  // The limit is "const.ApplyTypeMaxSlope", read at each stamp.
  ZMB::g_ApplyTypeMaxSlope.Set(31);
  t->SetTypeTriangle(tri, 9, false);
  ZMB::g_ApplyTypeMaxSlope.Set(30);
  EXPECT_EQ(t->types[4 * 8 + 1], 9);
  t->SetTypeTriangle(tri, 0, true);

  // A triangle along the far edge selects cells past the grid after the shift:
  // those are skipped, the last cell is painted.
  auto u = MakeTerrain(9, 9);
  const TerrainTriangle edge{{Point(1400, 1400, 0), Point(1599, 1400, 0), Point(1400, 1599, 0)}};
  u->SetTypeTriangle(edge, 7, false);
  for (i32 c = 0; c < 64; ++c) EXPECT_EQ(u->types[c], c == 63 ? 7 : 0) << c;
}

TEST(TerrainTriangles, FarCornerOfTheLargestTerrainStampsInsideTheTable) {
  auto t = MakeTerrain(2048, 2048);
  const i32 w = t->mapWidth - 1, h = t->mapHeight - 1;
  const TerrainTriangle tri{{Point(w - 120, h - 120, 0), Point(w, h - 120, 0), Point(w, h, 0)}};
  t->SetPassTriangles(&tri, 1, 15, 8);
  EXPECT_EQ(t->GetPassCell(t->passX - 1, t->passY - 1), 8);
  EXPECT_EQ(t->GetPassCell(t->passX - 3, t->passY - 1), 0);
  t->SetVisibleHeightTriangles(&tri, 1, false);
  t->SetTypeTriangle(tri, 3, false);
  EXPECT_EQ(t->types[t->TypeLayerBytes() - 1], 3);
  const i32 lastRow = (h + 49) / 50;
  EXPECT_LT(lastRow, RowSpanTable::kRows);
  EXPECT_EQ(RowSpanTable::Get().At(lastRow).min, RowSpanTable::kEmptyMin);
}

TEST(TerrainBoxes, WaterAndBoxEditsGrowTheirStatedBoxes) {
  auto t = MakeTerrain(33, 33);
  t->SetWaterCircle(Point(3000, 2000), 300, 100, 800);
  ExpectBox(t->GetChangedHeightsBox(), 2700, 1700, 3300, 2300);
  EXPECT_TRUE(t->GetChangedTypesBox().IsEmpty());
  EXPECT_TRUE(t->GetChangedPassBox().IsEmpty());
  t->SetTypeCircleSloped(Point(3000, 2000), 300, 1, 2);
  // i from (3000 - 500) / 200 = 12 to 3500 / 200 = 17, j from 1500 / 200 = 7 to 12.
  ExpectBox(t->GetChangedTypesBox(), 2400, 1400, 3400, 2400);
  t->ClearChangedPassBox();
  t->SetPassBox(Box(Point(-1000, -1000), Point(10, 10)), true);
  ExpectBox(t->GetChangedPassBox(), 0, 0, 50, 50);
}
