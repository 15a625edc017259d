// Realm mesh generation over the shared test terrains: the tile rectangles,
// the water cut in batches, the slope pass with the terrain-triangle collector
// and the polygon growing, and the state generation leaves behind.
#include <algorithm>
#include <cmath>
#include <set>

#include "navReference.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfSubtract.h"

using namespace ZMB;
using namespace navtest;
using PassPicture::Landscape;

namespace {

class GenerateTest : public NavTest {
 protected:
  void Start(std::unique_ptr<Terrain> terrain) { m_realm = std::make_unique<TestRealm>(std::move(terrain)); }
  void TearDown() override {
    m_realm.reset();
    NavTest::TearDown();
  }
  Realm& R() { return m_realm->Realm(); }
  Terrain& T() { return m_realm->Terrain(); }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }

  static double BaseArea() {
    double area = 0;
    for (const pfPolygonList& tile : Mesh().m_BaseTiles)
      for (const pfPolygon& p : tile) area += Area(p);
    return area;
  }
  static std::size_t BaseCount() {
    std::size_t count = 0;
    for (const pfPolygonList& tile : Mesh().m_BaseTiles) count += tile.size();
    return count;
  }

  std::unique_ptr<TestRealm> m_realm;
};

std::unique_ptr<Terrain> Flat(int cells) { return PassPicture::MakeLandscape(Landscape::Flat, cells, cells); }

TEST_F(GenerateTest, FlatRealmGivesTheTileRectangles) {
  Start(Flat(64));
  GenerateRealmMeshes(&R(), true);
  pfNavMesh& mesh = Mesh();
  ASSERT_EQ(g_NavTerrainTiles.size(), 256u);
  for (int tx = 0; tx < 16; ++tx)
    for (int ty = 0; ty < 16; ++ty) {
      const int t = tx * 16 + ty;
      ASSERT_EQ(mesh.m_BaseTiles[t].size(), 1u) << t;
      const pfPolygon& p = mesh.m_BaseTiles[t][0];
      EXPECT_EQ(p.m_Type, t);
      EXPECT_EQ(g_NavTerrainTiles[t].m_Type, t);
      const std::vector<pfVertex> expected = {{tx * 800.0f, ty * 800.0f, 0},
                                              {(tx + 1) * 800.0f, ty * 800.0f, 0},
                                              {(tx + 1) * 800.0f, (ty + 1) * 800.0f, 0},
                                              {tx * 800.0f, (ty + 1) * 800.0f, 0}};
      EXPECT_EQ(Points(p), expected) << t;
      EXPECT_TRUE(mesh.m_Tiles[t].empty());
    }
  EXPECT_EQ(g_NavRealmBoundary.m_Type, 0);
  EXPECT_EQ(Points(g_NavRealmBoundary),
            (std::vector<pfVertex>{{0, 0, 0}, {12800, 0, 0}, {12800, 12800, 0}, {0, 12800, 0}}));
  // The slope pass ran over flat ground and found nothing steep.
  EXPECT_TRUE(mesh.m_ImpassablePolygons.empty());
  EXPECT_TRUE(GetLastWaterBatches().empty());
  EXPECT_FLOAT_EQ(mesh.m_AgentRadius, 70.0f);
  // The closing rebuild found no current polygons.
  EXPECT_FALSE(g_NavNeighbourhoodDirty);
  EXPECT_TRUE(mesh.m_PolygonIndex.empty());
}

TEST_F(GenerateTest, UnderwaterCellsAreCutInBatches) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // (x, y) cells with water 800 over ground 600
    int level;                               // water level of those cells
    std::vector<std::size_t> batches;
  };
  std::vector<std::pair<int, int>> many;
  // Cells are visited column by column: four whole columns and 44 cells of the fifth.
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 64 && many.size() < 300; ++y) many.emplace_back(x, y);
  const std::vector<Case> cases = {
      {"one cell inside a tile", {{5, 1}}, 800, {1}},
      {"one cell at a tile corner", {{3, 3}}, 800, {1}},
      {"water level equal to the ground", {{5, 1}}, 600, {}},
      {"300 cells", many, 800, {256, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetNavState();
    auto terrain = Flat(64);
    for (auto [x, y] : c.cells) {
      terrain->ground[y * terrain->width + x] = 600;
      terrain->water[y * terrain->width + x] = static_cast<QTK::u16>(c.level);
    }
    Start(std::move(terrain));
    GenerateRealmMeshes(&R(), false);
    EXPECT_EQ(GetLastWaterBatches(), c.batches);
    const std::size_t cut = c.level > 600 ? c.cells.size() : 0;
    EXPECT_NEAR(BaseArea(), 12800.0 * 12800.0 - 40000.0 * cut, 1.0);
    for (int t = 0; t < 256; ++t)
      for (const pfPolygon& p : Mesh().m_BaseTiles[t]) {
        EXPECT_EQ(p.m_Type, t);
        EXPECT_TRUE(pfIsConvex(p));
      }
    if (cut == 1) {
      // The square's lower corner lies on the outline of what is left of its tile.
      const auto [x, y] = c.cells[0];
      const pfVertex corner{200.0f * x, 200.0f * y, 0};
      bool found = false;
      for (const pfPolygon& p : Mesh().m_BaseTiles[(x / 4) * 16 + y / 4])
        for (const pfVertex& v : Points(p)) found = found || v == corner;
      EXPECT_TRUE(found);
    }
    EXPECT_TRUE(Mesh().m_ImpassablePolygons.empty());
    m_realm.reset();
  }
}

TEST_F(GenerateTest, SlopePassOnlyWhenAsked) {
  Start(PassPicture::MakeLandscape(Landscape::Hills, 64, 64));
  GenerateRealmMeshes(&R(), false);
  EXPECT_TRUE(Mesh().m_ImpassablePolygons.empty());
  EXPECT_EQ(BaseCount(), 256u);
  GenerateRealmMeshes(&R(), true);
  EXPECT_FALSE(Mesh().m_ImpassablePolygons.empty());
  EXPECT_GT(BaseCount(), 256u);
  EXPECT_LT(BaseArea(), 12800.0 * 12800.0 * 0.9);
  for (const pfPolygonList& tile : Mesh().m_BaseTiles)
    for (const pfPolygon& p : tile) EXPECT_LT(ConcavityDepth(p), 0.01);
  for (const pfPolygonList& tile : Mesh().m_Tiles) EXPECT_TRUE(tile.empty());
}

TEST_F(GenerateTest, WithoutARealmNothingChanges) {
  Start(Flat(64));
  GenerateRealmMeshes(&R(), false);
  const std::size_t vertices = g_NavVertices.size();
  GenerateRealmMeshes(nullptr, true);
  EXPECT_EQ(BaseCount(), 256u);
  EXPECT_EQ(g_NavVertices.size(), vertices);
  EXPECT_EQ(g_NavTerrainTiles.size(), 256u);
  // No current realm: the collector finds nothing and heights read 0.
  m_realm.reset();
  pfPolygonList out = {MakePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})};
  CollectTerrainTriangles({0, 0, 0, 1000, 1000, 0}, out, nullptr, nullptr, 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(GenerateTest, SteepnessFilter) {
  pfPolygon steep = MakePolygon({{0, 0, 0}, {400, 0, 0}, {400, 400, 301}});
  pfPolygon gentle = MakePolygon({{1000, 0, 0}, {1400, 0, 150}, {1400, 400, 300}});
  EXPECT_TRUE(pfIsSteepTriangle(steep, 2));
  EXPECT_FALSE(pfIsSteepTriangle(gentle, 2));
}

TEST_F(GenerateTest, CollectorCellsAndEdges) {
  // 5 x 3 cells: vertex (col, row) has the height 10 col + 100 row.
  auto terrain = PassPicture::MakeTerrain(20, 12);
  PassPicture::FillLayer(*terrain, terrain->ground, [](int c, int r) { return 10 * c + 100 * r; });
  Start(std::move(terrain));
  pfPolygonList out;
  CollectTerrainTriangles({0, 0, 0, 100, 100, 0}, out, nullptr, nullptr, 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Points(out[0]), (std::vector<pfVertex>{{0, 0, 0}, {400, 400, 220}, {0, 400, 200}}));
  EXPECT_EQ(Points(out[1]), (std::vector<pfVertex>{{0, 0, 0}, {400, 0, 20}, {400, 400, 220}}));
  for (const pfPolygon& p : out) {
    EXPECT_EQ(p.m_Type, -3);
    EXPECT_GT(Area(p), 0.0);
  }
  // The whole map: the ranges end at the cell counts, beyond the map, where
  // the samples repeat the last column and row.
  CollectTerrainTriangles({0, 0, 0, 1000, 600, 0}, out, &R(), nullptr, 0);
  EXPECT_EQ(out.size(), 2u * 3u * 2u);
  const pfPolygon& last = out.back();  // cell (2, 1): columns 4 and 6 -> 5, rows 2 and 4 -> 3
  EXPECT_EQ(Points(last), (std::vector<pfVertex>{{800, 400, 240}, {1200, 400, 250}, {1200, 800, 350}}));
  // A margin widens the range, clamped at 0.
  CollectTerrainTriangles({450, 450, 0, 500, 500, 0}, out, nullptr, nullptr, 1);
  EXPECT_EQ(out.size(), 2u * 3u * 3u);
  // The filter sees each triangle with the factor 2.
  CollectTerrainTriangles({0, 0, 0, 1000, 600, 0}, out, nullptr, [](pfPolygon& t, int f) { return f == 2 && V(t.m_Vertices[1]).x > 1000; }, 0);
  EXPECT_EQ(out.size(), 4u);
}

TEST_F(GenerateTest, GrowingATriangle) {
  pfPolygon triangle = MakePolygon({{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, -3);
  pfPolygon grown;
  OffsetPolygon(grown, triangle, 70.0f);
  ASSERT_EQ(grown.m_Vertices.size(), 9u);
  EXPECT_EQ(grown.m_Type, -3);
  const std::vector<pfVertex> first = {{-49.497f, 49.497f, 0}, {-64.672f, -26.788f, 0}, {0, -70, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(V(grown.m_Vertices[i]).x, first[i].x, 0.01) << i;
    EXPECT_NEAR(V(grown.m_Vertices[i]).y, first[i].y, 0.01) << i;
  }
  EXPECT_TRUE(pfIsConvex(grown));
  // Every grown point lies 70 units outside the triangle's corner it came from.
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(pfDistance(V(grown.m_Vertices[i]), V(triangle.m_Vertices[i / 3])), 70.0f, 0.01f) << i;

  g_NavSlopeTriangles = {triangle, triangle};
  g_NavSlopeCuts.clear();
  OffsetTriangles(70.0f);
  ASSERT_EQ(g_NavSlopeCuts.size(), 2u);
  EXPECT_EQ(g_NavSlopeCuts[1].m_Vertices, grown.m_Vertices);
}

// One steep 400-unit cell at the map's corner: vertex (0, 0) raised, so that
// both triangles of the collection cell (0, 0), and only they, rise by more
// than 300.
std::unique_ptr<Terrain> OneSteepCell() {
  auto terrain = Flat(64);
  terrain->ground[0] = 1400;
  return terrain;
}

TEST_F(GenerateTest, SlopePassWithoutRadiusCutsTheTrianglesThemselves) {
  Start(OneSteepCell());
  GenerateRealmMeshes(&R(), false);
  Mesh().m_AgentRadius = 0.0f;
  SubtractTerrainSlope(Mesh(), R());
  // The two triangles of cell (0, 0) are cut out of tile 0 and listed.
  ASSERT_FALSE(Mesh().m_ImpassablePolygons.empty());
  double cutArea = 0;
  for (const pfPolygon& cut : Mesh().m_ImpassablePolygons) {
    cutArea += Area(cut);
    for (const pfVertex& v : Points(cut)) {
      EXPECT_TRUE(v.x == 0 || v.x == 400) << v.x;
      EXPECT_TRUE(v.y == 0 || v.y == 400) << v.y;
    }
  }
  EXPECT_NEAR(cutArea, 160000.0, 1e-6);
  EXPECT_NEAR(BaseArea(), 12800.0 * 12800.0 - 160000.0, 1.0);
  for (int t = 1; t < 256; ++t) EXPECT_EQ(Mesh().m_BaseTiles[t].size(), 1u) << t;

  // Grown by the radius the cut reaches 70 units further over flat ground;
  // along the edges that fall from the raised corner the offset is taken
  // from the sloped edge, 70 / sqrt(2) here.
  ResetNavState();
  GenerateRealmMeshes(&R(), true);
  ASSERT_FALSE(Mesh().m_ImpassablePolygons.empty());
  pfBox box = pfBoundsOfPolygons(Mesh().m_ImpassablePolygons);
  EXPECT_NEAR(box.minX, -49.497f, 0.01f);
  EXPECT_NEAR(box.minY, -49.497f, 0.01f);
  EXPECT_NEAR(box.maxX, 470.0f, 0.01f);
  EXPECT_NEAR(box.maxY, 470.0f, 0.01f);
  // Inside the map the cut covers the square grown by 70 towards the east and
  // the north, its far corner bevelled.
  for (int t = 1; t < 256; ++t) EXPECT_EQ(Mesh().m_BaseTiles[t].size(), 1u) << t;
  EXPECT_LT(BaseArea(), 12800.0 * 12800.0 - 400.0 * 400.0 - 2 * 400.0 * 70.0);
  EXPECT_GT(BaseArea(), 12800.0 * 12800.0 - 470.0 * 470.0);
}

TEST_F(GenerateTest, CutOutsideEveryTileOnlySetsTheDirtyFlag) {
  Start(Flat(64));
  GenerateRealmMeshes(&R(), false);
  ASSERT_FALSE(g_NavNeighbourhoodDirty);
  pfPolygonList cuts = {MakePolygon({{20000, 20000, 0}, {21000, 20000, 0}, {21000, 21000, 0}})};
  CutTilePolygons(Mesh(), cuts, false);
  EXPECT_TRUE(g_NavNeighbourhoodDirty);
  EXPECT_EQ(BaseCount(), 256u);
}

}  // namespace
