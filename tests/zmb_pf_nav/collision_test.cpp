// The collision soup: terrain triangles in blocks with their kinds, skirts
// under the edges where steep meets flat, the volumes' polygons and the tile
// lookup by box.
#include <algorithm>
#include <set>
#include <tuple>

#include "navTestSupport.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/pf/nav/pfCollision.h"

using namespace ZMB;
using namespace navtest;

namespace {

class CollisionTest : public NavTest {
 protected:
  // A terrain of 9 x 9 samples (1600 units, 4 x 4 blocks), ground 0 except
  // the given samples.
  void Start(std::initializer_list<std::tuple<int, int, int>> raised) {
    auto terrain = PassPicture::MakeTerrain(32, 32);
    for (const auto& [col, row, height] : raised)
      terrain->ground[static_cast<size_t>(row) * terrain->width + col] = static_cast<QTK::u16>(height);
    m_realm = std::make_unique<TestRealm>(std::move(terrain));
  }
  void TearDown() override {
    m_realm.reset();
    NavTest::TearDown();
  }
  std::unique_ptr<TestRealm> m_realm;
};

pfBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  pfBox box;
  box.minX = x0, box.minY = y0, box.minZ = z0, box.maxX = x1, box.maxY = y1, box.maxZ = z1;
  return box;
}

bool IsSkirt(const pfPolygon& p) {
  return std::any_of(p.m_Vertices.begin(), p.m_Vertices.end(), [](std::uint32_t id) { return V(id).z < -1000; });
}

// The top edges (x0, y0, x1, y1) of the skirts, from their first triangles.
std::set<std::tuple<float, float, float, float>> SkirtEdges(const pfPolygonList& soup) {
  std::set<std::tuple<float, float, float, float>> edges;
  for (const pfPolygon& p : soup) {
    if (!IsSkirt(p)) continue;
    EXPECT_EQ(p.m_Type, kCollideSteep);
    const pfVertex a = V(p.m_Vertices[0]), b = V(p.m_Vertices[1]), c = V(p.m_Vertices[2]);
    if (c.z < -1000 && a.z > -1000 && b.z > -1000) {
      EXPECT_EQ(c, (pfVertex{a.x, a.y, a.z - 2000}));
      edges.insert({a.x, a.y, b.x, b.y});
    }
  }
  return edges;
}

std::size_t CountSkirts(const pfPolygonList& soup) {
  return static_cast<std::size_t>(std::count_if(soup.begin(), soup.end(), IsSkirt));
}

TEST_F(CollisionTest, BoxesAtNegativeCoordinatesGatherNothing) {
  Start({});
  pfPolygonList out{pfPolygon{}};
  pfBuildTerrainTriangles(Box(-2000, 0, -5000, -10, 800, 5000), out, false);
  EXPECT_TRUE(out.empty());
  pfBuildTerrainTriangles(Box(0, -900, -5000, 800, -1, 5000), out, true);
  EXPECT_TRUE(out.empty());
  // A box reaching just onto the map gathers the triangles it touches.
  pfBuildTerrainTriangles(Box(-2000, -2000, -5000, 0, 0, 5000), out, false);
  EXPECT_EQ(out.size(), 2u);  // triangles 0 and 4 of the first block meet (0, 0)
}

TEST_F(CollisionTest, TrianglesOfABlockAndTheirKinds) {
  Start({{2, 0, 1000}});
  pfPolygonList out;
  pfBuildTerrainTriangles(Box(0, 0, -5000, 399, 399, 5000), out, false);
  // The first block alone: its eight triangles in order, each steep one
  // followed by its skirts.
  EXPECT_EQ(CountSkirts(out), 4u);
  out.erase(std::remove_if(out.begin(), out.end(), IsSkirt), out.end());
  ASSERT_EQ(out.size(), 8u);
  const std::vector<pfVertex> first{{0, 0, 0}, {200, 0, 0}, {200, 200, 0}};
  EXPECT_EQ(Points(out[0]), first);
  const std::vector<pfVertex> last{{200, 200, 0}, {400, 400, 0}, {200, 400, 0}};
  EXPECT_EQ(Points(out[7]), last);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(out[t].m_Type, t < 4 ? kCollideSteep : kCollideFlat) << t;
  EXPECT_FALSE(out[0].m_Bounds.IsStale());
}

TEST_F(CollisionTest, SkirtsWhereSteepMeetsFlat) {
  // Sample (2, 0) raised: the first half of block 0 and both halves of block 1
  // are steep.
  Start({{2, 0, 1000}});
  pfPolygonList out;
  pfBuildTerrainTriangles(Box(0, 0, -5000, 1600, 1600, 5000), out, false);
  const std::set<std::tuple<float, float, float, float>> expected{
      {0, 0, 200, 200},      {200, 200, 400, 400},  // block 0's flat half, along the diagonal
      {800, 200, 800, 0},    {800, 400, 800, 200},  // block 2's edge towards block 1
      {400, 400, 600, 400},  {600, 400, 800, 400},  // the block row above block 1
  };
  EXPECT_EQ(SkirtEdges(out), expected);
  EXPECT_EQ(CountSkirts(out), 2 * expected.size());

  // A steep second half in the first block: its diagonal neighbour is the
  // first triangle of the grid list.
  m_realm.reset();
  ResetNavState();
  Start({{0, 2, 1000}});
  pfBuildTerrainTriangles(Box(0, 0, -5000, 1600, 1600, 5000), out, false);
  EXPECT_TRUE(SkirtEdges(out).count({200, 200, 0, 0}));
}

TEST_F(CollisionTest, GroundOnlyAndTheHeightRange) {
  Start({{2, 0, 1000}});
  pfPolygonList out;
  // High above the ground: only groundOnly gathers the triangles.
  pfBuildTerrainTriangles(Box(0, 0, 5000, 1600, 1600, 6000), out, false);
  EXPECT_TRUE(out.empty());
  pfBuildTerrainTriangles(Box(0, 0, 5000, 1599, 1599, 6000), out, true);
  EXPECT_EQ(out.size(), 4u * 4u * 8u);
  EXPECT_EQ(CountSkirts(out), 0u);
  // Skirts only where they reach into the height range.
  pfBuildTerrainTriangles(Box(0, 0, -100, 1599, 1599, -50), out, true);
  EXPECT_EQ(CountSkirts(out), 12u);
  EXPECT_EQ(out.size(), 4u * 4u * 8u + 12u);
  // Up to the far edge the blocks beyond it repeat the edge samples; those
  // touching x or y = 1600 are gathered, none reads past the grid.
  pfBuildTerrainTriangles(Box(0, 0, 5000, 1600, 1600, 6000), out, true);
  EXPECT_EQ(out.size(), 162u);
  for (const pfPolygon& p : out)
    for (const pfVertex& v : Points(p)) EXPECT_EQ(v.z, v.x == 400 && v.y == 0 ? 1000.0f : 0.0f);
}

TEST_F(CollisionTest, VolumesAreGatheredWithTheirKinds) {
  // No realm: no terrain triangles, only the volumes.
  pfVolume walkable;
  walkable.m_Polygons.push_back(RawPolygon({{703, 0, 50}, {900, 0, 50}, {900, 100, 50}}, -2));
  walkable.m_Polygons.push_back(RawPolygon({{704, 0, 50}, {900, 0, 50}, {900, 200, 50}}, -2));
  g_NavWalkableVolumes.push_back(walkable);
  pfNavMesh& mesh = g_NavMeshes[0];
  pfVolume wall;
  wall.m_Polygons.push_back(MakePolygon({{0, 600, -9000}, {100, 600, -9000}, {100, 600, -8000}}, -5));
  wall.m_Polygons.push_back(MakePolygon({{0, 2000, 0}, {100, 2000, 0}, {100, 2000, 100}}, -5));
  mesh.m_ImpassableVolumes.push_back(wall);
  pfPolygonList out;
  pfGatherCollisionPolygons({0, 0, 0}, {100, 0, 0}, mesh, out, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].m_Vertices, walkable.m_Polygons[0].m_Vertices);
  EXPECT_EQ(out[0].m_Type, kCollideWalkable);
  EXPECT_EQ(out[1].m_Vertices, wall.m_Polygons[0].m_Vertices);
  EXPECT_EQ(out[1].m_Type, kCollideImpassable);
  EXPECT_EQ(mesh.m_ImpassableVolumes[0].m_Polygons[0].m_Type, -5);
  EXPECT_FALSE(mesh.m_ImpassableVolumes[0].m_Bounds.IsStale());
}

TEST_F(CollisionTest, TilesOverlappingABoxAreAppendedOnce) {
  for (int t = 0; t < kNavTileCount; ++t) {
    const float x = static_cast<float>(t / 16) * 100, y = static_cast<float>(t % 16) * 100;
    g_NavTerrainTiles.push_back(MakePolygon({{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}}, t));
  }
  std::vector<std::int32_t> tiles{5};
  pfTilesOverlappingBox(Box(150, 50, 0, 200, 60, 0), tiles);
  EXPECT_EQ(tiles, (std::vector<std::int32_t>{5, 16, 32}));
  pfTilesOverlappingBox(Box(150, 50, 0, 200, 60, 0), tiles);
  EXPECT_EQ(tiles, (std::vector<std::int32_t>{5, 16, 32}));
}

}  // namespace
