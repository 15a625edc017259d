#include <gtest/gtest.h>

#include <cmath>

#include "zmb_map_terrain/TerrainHelpers.h"

using namespace TerrainTest;
using ZMB::Terrain;

TEST(TerrainSizes, AcceptsTwoTo2048AndDerivesTheGrids) {
  struct Case {
    i32 w, h;
    i32 types, passCells, grass, extent;
  };
  const Case cases[] = {
      {513, 513, 512, 2048, 32, 102400},
      {2, 2, 1, 4, 0, 200},
      {2048, 2048, 2047, 8188, 127, 409400},
      {33, 17, 32, 128, 2, 6400},
  };
  for (const Case& c : cases) {
    Terrain t;
    t.Allocate(c.w, c.h);
    EXPECT_EQ(t.width, c.w);
    EXPECT_EQ(t.typesX, c.types);
    EXPECT_EQ(t.passX, c.passCells);
    EXPECT_EQ(t.grassX, c.grass);
    EXPECT_EQ(t.mapWidth, c.extent);
    EXPECT_EQ(t.height, c.h);
    EXPECT_EQ(t.typesY, c.h - 1);
    EXPECT_EQ(t.passY, 4 * (c.h - 1));
    EXPECT_EQ(t.grassY, (c.h - 1) / 16);
    EXPECT_EQ(t.mapHeight, 200 * (c.h - 1));
    EXPECT_EQ(t.grass.size(), static_cast<size_t>(t.grassX) * t.grassY);
    EXPECT_EQ(t.PassLayerBytes(), static_cast<size_t>(2 * (c.w - 1)) * 4 * (c.h - 1));
  }
}

TEST(TerrainSizes, RefusesSidesOutsideTheRangeAndKeepsTheTerrain) {
  Terrain t;
  t.Allocate(17, 17);
  t.ground[0] = 1234;
  const std::pair<i32, i32> refused[] = {{1, 17}, {17, 1}, {2049, 17}, {17, 2049}, {0, 0}, {-5, 513}};
  for (const auto& [w, h] : refused) {
    EXPECT_THROW(t.Allocate(w, h), ZMB::ExTerrain) << w << " x " << h;
    EXPECT_EQ(t.width, 17);
    EXPECT_EQ(t.height, 17);
    ASSERT_NE(t.ground, nullptr);
    EXPECT_EQ(t.ground[0], 1234);
  }
}

TEST(TerrainSampling, InterpolatesOverTheCellsTwoTriangles) {
  // Vertex (i, j) at 200 i: a = c = 0 and b = d = 200 on the first cell.
  auto t = MakeTerrain(3, 3);
  SetHeights(*t, [](i32 i, i32) { return static_cast<u16>(200 * i); });
  struct Case {
    i32 x, y;
    u16 want;
  };
  const Case cases[] = {
      {150, 50, 150}, {50, 150, 50}, {0, 0, 0}, {199, 199, 199}, {100, 100, 100}, {399, 0, 399},
  };
  for (const Case& c : cases) EXPECT_EQ(t->GetHeight(Point(c.x, c.y), t->ground), c.want) << c.x << "," << c.y;

  // Different corners: the diagonal from a to d splits the cell.
  auto u = MakeTerrain(2, 2);
  Vertex(u->ground, *u, 0, 0) = 100;  // a
  Vertex(u->ground, *u, 1, 0) = 300;  // b
  Vertex(u->ground, *u, 0, 1) = 700;  // c
  Vertex(u->ground, *u, 1, 1) = 900;  // d
  // fx > fy: ((fx - fy) b + fy d + (200 - fx) a) / 200; else ((fy - fx) c + (200 - fy) a + fx d) / 200.
  EXPECT_EQ(u->GetGroundHeight(Point(150, 50)), (100 * 300 + 50 * 900 + 50 * 100) / 200);
  EXPECT_EQ(u->GetGroundHeight(Point(50, 150)), (100 * 700 + 50 * 100 + 50 * 900) / 200);
  EXPECT_EQ(u->GetGroundHeight(Point(77, 77)), (123 * 100 + 77 * 900) / 200);
}

TEST(TerrainSampling, PointsOutsideTakeTheNearestBorder) {
  auto t = MakeTerrain(5, 5);
  SetHeights(*t, [](i32 i, i32 j) { return static_cast<u16>(1000 + 10 * i + 100 * j); });
  EXPECT_EQ(t->GetGroundHeight(Point(-500, -500)), 1000);
  EXPECT_EQ(t->GetGroundHeight(Point(-500, 300)), t->GetGroundHeight(Point(0, 300)));
  const Point corner(t->mapWidth - 1, t->mapHeight - 1);
  EXPECT_EQ(t->GetGroundHeight(Point(t->mapWidth + 5000, t->mapHeight + 5000)), t->GetGroundHeight(corner));
  EXPECT_EQ(t->GetGroundHeight(Point(INT32_MAX, INT32_MIN)), t->GetGroundHeight(Point(t->mapWidth - 1, 0)));
}

TEST(TerrainSampling, TopHeightNormalsAndPass) {
  auto t = MakeTerrain(9, 9, 500);
  Vertex(t->water, *t, 4, 4) = 900;
  EXPECT_EQ(t->GetTopHeight(Point(800, 800)), 900);
  EXPECT_EQ(t->GetTopHeight(Point(0, 0)), 500);

  const Vector3F flat = t->GetNormal(Point(600, 600));
  EXPECT_EQ(flat.x, 0.0f);
  EXPECT_EQ(flat.y, 0.0f);
  EXPECT_EQ(flat.z, 1.0f);
  // Rising along x by 200 per vertex: each 100-unit difference is 100, normal (-1, 0, 1) / sqrt 2.
  SetHeights(*t, [](i32 i, i32) { return static_cast<u16>(1000 + 200 * i); });
  const Vector3F n = t->GetNormal(Point(600, 600));
  EXPECT_FLOAT_EQ(n.x, -std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(n.z, std::sqrt(0.5f));
  EXPECT_EQ(n.y, 0.0f);
  // The top normal follows the water where it lies above the ground.
  std::fill(t->water, t->water + 81, u16(60000));
  EXPECT_EQ(t->GetTopNormal(Point(600, 600)).z, 1.0f);

  t->SetPassCell(5, 3, 9);
  t->SetPassCell(6, 3, 4);
  EXPECT_EQ(t->pass[3 * t->PassRowBytes() + 2], 0x90);  // odd cell: high nibble
  EXPECT_EQ(t->pass[3 * t->PassRowBytes() + 3], 0x04);
  EXPECT_EQ(t->GetPassAt(Point(5 * 50 + 49, 3 * 50)), 9);
  EXPECT_EQ(t->GetPassAt(Point(6 * 50, 3 * 50 + 10)), 4);
  t->SetPassCell(t->passX - 1, t->passY - 1, 11);
  EXPECT_EQ(t->GetPassAt(Point(1 << 30, 1 << 30)), 11);
}

TEST(TerrainRays, StraightDownHitsBelowTheOriginAtTheTopHeight) {
  auto t = MakeTerrain(9, 9, 500);
  for (i32 i = 0; i < 81; ++i) t->water[i] = 800;
  Vector3F hit;
  ASSERT_TRUE(t->IntersectRay({733.5f, 611.25f, 30000.0f}, {0, 0, -1}, hit));
  EXPECT_EQ(hit.x, 733.5f);
  EXPECT_EQ(hit.y, 611.25f);
  EXPECT_EQ(hit.z, 800.0f);
  ASSERT_TRUE(t->IntersectRayLayer({733.5f, 611.25f, 30000.0f}, {0, 0, -5}, hit));
  EXPECT_EQ(hit.x, 733.5f);
  EXPECT_EQ(hit.z, 500.0f);
}

TEST(TerrainRays, NearlyVerticalRayIsBisectedToAFewUnits) {
  auto t = MakeTerrain(33, 33, 1000);
  // Horizontal part 0.05 after normalising: steps of 100 units, halved to below 5.
  const float hz = -std::sqrt(1.0f - 0.05f * 0.05f);
  const Vector3F origin{1000.0f, 2000.0f, 21000.0f};
  Vector3F hit;
  ASSERT_TRUE(t->IntersectRayLayer(origin, {0.05f, 0.0f, hz}, hit));
  const float trueX = origin.x + (origin.z - 1000.0f) * 0.05f / -hz;
  EXPECT_NEAR(hit.x, trueX, 2.0f);
  EXPECT_EQ(hit.y, 2000.0f);
  EXPECT_EQ(hit.z, 1000.0f);
  // A slanted ray walks 200 horizontal units a step and is bisected as well.
  ASSERT_TRUE(t->IntersectRayLayer({1000.0f, 1000.0f, 3000.0f}, {1.0f, 0.0f, -1.0f}, hit));
  EXPECT_NEAR(hit.x, 3000.0f, 3.0f);
}

TEST(TerrainRays, MissesAndLayers) {
  auto t = MakeTerrain(17, 17, 1000);
  for (i32 v = 0; v < 17 * 17; ++v) t->water[v] = 1500;
  Vector3F hit;
  // Between ground and water: under the top surface, but above the ground.
  EXPECT_FALSE(t->IntersectRay({1600, 1600, 1200}, {0.3f, 0.1f, -1}, hit));
  ASSERT_TRUE(t->IntersectRayLayer({1600, 1600, 1200}, {0.3f, 0.1f, -1}, hit));
  EXPECT_EQ(hit.z, 1000.0f);
  // Under the ground, a null direction, a ray that leaves the map or climbs away.
  EXPECT_FALSE(t->IntersectRayLayer({1600, 1600, 900}, {0, 0, -1}, hit));
  EXPECT_FALSE(t->IntersectRay({1600, 1600, 5000}, {0.1f, 0.1f, 0.1f}, hit));
  EXPECT_FALSE(t->IntersectRay({1600, 1600, 5000}, {1, 0, 0}, hit));
  EXPECT_FALSE(t->IntersectRay({1600, 1600, 5000}, {0, -1, 0.01f}, hit));
  EXPECT_FALSE(t->IntersectRay({1600, 1600, 5000}, {0, 0, 1}, hit));
  // A far-off origin whose steps no longer move it ends instead of looping.
  EXPECT_FALSE(t->IntersectRay({-1e30f, -1e30f, 5000}, {1, 1, 0}, hit));

  // The flags choose the test: 3 ground and water, 1 or 2 ground alone, 4 the coarse test.
  struct Case {
    u32 flags;
    float z;
  };
  for (const Case& c : {Case{3, 1500}, Case{7, 1000}, Case{1, 1000}, Case{2, 1000}, Case{0, 1000}}) {
    ASSERT_TRUE(t->IntersectRayByFlags(c.flags, {1600, 1600, 8000}, {0, 0, -1}, hit)) << c.flags;
    EXPECT_EQ(hit.z, c.z) << c.flags;
  }
}

TEST(TerrainRays, CoarseTestUsesTheNearestVertex) {
  auto t = MakeTerrain(9, 9, 100);
  Vertex(t->ground, *t, 3, 2) = 4000;  // vertex at (600, 400)
  Vector3F hit;
  // (520, 330) rounds to vertex (3, 2); the interpolated surface there is lower.
  ASSERT_TRUE(t->IntersectRayCoarse({520, 330, 9000}, {0, 0, -1}, hit));
  EXPECT_EQ(hit.z, 4000.0f);
  ASSERT_TRUE(t->IntersectRayLayer({520, 330, 9000}, {0, 0, -1}, hit));
  EXPECT_LT(hit.z, 4000.0f);
  ASSERT_TRUE(t->IntersectRayCoarse({499, 330, 9000}, {0, 0, -1}, hit));
  EXPECT_EQ(hit.z, 100.0f);
}

TEST(TerrainWater, WaterBodyHeightIsAMajorityVoteAndCached) {
  auto t = MakeTerrain(9, 9, 500);
  EXPECT_EQ(t->GetWaterBodyHeight(), 0);
  EXPECT_EQ(t->waterBodyHeight, 0);
  // Water below the ground does not count; a lake at 700 outvotes a pond at 900.
  for (i32 v = 0; v < 20; ++v) t->water[v] = 400;
  for (i32 v = 20; v < 40; ++v) t->water[v] = 700;
  for (i32 v = 40; v < 45; ++v) t->water[v] = 900;
  EXPECT_EQ(t->GetWaterBodyHeight(), 0);  // still the cached value
  t->SetWaterCircle(Point(7000, 7000), 10, 10, 0);
  EXPECT_EQ(t->waterBodyHeight, Terrain::kNoWaterBodyHeight);
  EXPECT_EQ(t->GetWaterBodyHeight(), 700);
}

TEST(TerrainWater, WaterInRange) {
  auto t = MakeTerrain(513, 513, 500);
  Vertex(t->water, *t, 400, 100) = 900;  // at (80000, 20000)
  EXPECT_TRUE(t->IsWaterInRange(Point(80000, 20000), 300));
  EXPECT_FALSE(t->IsWaterInRange(Point(80000, 21000), 500));
  // A radius whose square needs more than 32 bits.
  EXPECT_TRUE(t->IsWaterInRange(Point(10000, 20000), 70200));
  EXPECT_FALSE(t->IsWaterInRange(Point(10000, 20000), 69000));
  EXPECT_FALSE(t->IsWaterInRange(Point(80000, 20000), 0));
}

TEST(TerrainStats, AreaStatisticsTakeTheMaximumFromWaterNeverTheMinimum) {
  auto t = MakeTerrain(17, 17, 500);
  for (i32 i = 0; i < 17; ++i) Vertex(t->water, *t, i, 8) = 3000;
  Vertex(t->ground, *t, 7, 7) = 100;
  u16 lo = 1, hi = 1, avg = 1;
  const Point centre(1600, 1600);
  t->GetAreaHeightStats(centre, 400, true, &lo, &hi, &avg);
  EXPECT_EQ(hi, 3000);
  EXPECT_LT(lo, 500);
  EXPECT_GT(avg, 500);
  u16 lo2 = 1, hi2 = 1, avg2 = 1;
  t->GetAreaHeightStats(centre, 400, false, &lo2, &hi2, &avg2);
  EXPECT_EQ(lo2, lo);
  EXPECT_EQ(hi2, 500);
  EXPECT_LT(avg2, 500);
  EXPECT_EQ(t->GetAreaMaxHeight(centre, 400, true), 3000);
  u16 mn = 0, mx = 0;
  t->GetAreaHeightMinMax(centre, 400, mn, mx);
  EXPECT_EQ(mn, lo);
  EXPECT_EQ(mx, 500);

  // A flat area averages to its height; no sample reports 0 everywhere.
  auto flat = MakeTerrain(9, 9, 1234);
  flat->GetAreaHeightStats(Point(800, 800), 300, true, &lo, &hi, &avg);
  EXPECT_EQ(lo, 1234);
  EXPECT_EQ(hi, 1234);
  EXPECT_EQ(avg, 1234);
  for (i32 half : {0, -100}) {
    lo = hi = avg = 7;
    flat->GetAreaHeightStats(Point(800, 800), half, true, &lo, &hi, &avg);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(avg, 0);
  }
}

TEST(TerrainBoxes, ClipAndMark) {
  auto t = MakeTerrain(9, 9);
  Box outside(Point(2000, 100), Point(3000, 200));
  EXPECT_FALSE(t->ClipBox(outside));
  Box partial(Point(-100, 700, 5), Point(9999, 900, 6));
  EXPECT_TRUE(t->ClipBox(partial));
  ExpectBox(partial, 0, 700, 1600, 900);  // the far limit is the map width itself

  t->waterBodyHeight = 3;
  t->MarkHeightsChanged(Box(Point(100, 100), Point(300, 300)));
  t->MarkHeightsChanged(Box(Point(1000, -50), Point(1100, 150)));
  ExpectBox(t->GetChangedHeightsBox(), 100, 0, 1100, 300);
  EXPECT_EQ(t->waterBodyHeight, Terrain::kNoWaterBodyHeight);
  t->MarkTypesChanged(Box(Point(5, 6), Point(7, 8)));
  ExpectBox(t->GetChangedTypesBox(), 5, 6, 7, 8);
  t->MarkPassChanged(Box(Point(-9, -9), Point(99999, 99999)));
  ExpectBox(t->GetChangedPassBox(), 0, 0, 1600, 1600);
  t->ClearChangedHeightsBox();
  t->ClearChangedTypesBox();
  t->ClearChangedPassBox();
  for (const Box& b : {t->GetChangedHeightsBox(), t->GetChangedTypesBox(), t->GetChangedPassBox()})
    EXPECT_TRUE(b.IsEmpty());
}
