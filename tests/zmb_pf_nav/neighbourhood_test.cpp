// The global neighbourhood: numbering, links across edges and tile borders,
// shared runs of border vertices joined into one edge, the height test between
// raised and terrain polygons, and the mesh of the lake terrain as a graph.
#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

#include "navReference.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfPolygon.h"

using namespace ZMB;
using namespace navtest;
using PassPicture::Landscape;

namespace {

// Works on mesh 0 with hand-made or generated tiles. A test fills the tiles through Generate or
// EmptyTiles, runs the rebuild, then reads ids, links and neighbours back from the same polygons.
class NeighbourhoodTest : public NavTest {
 protected:
  // The realm is destroyed first, while the navigation globals still hold their contents; the base
  // class clears those afterwards.
  void TearDown() override {
    m_realm.reset();
    NavTest::TearDown();
  }
  // A current realm of the landscape, its mesh generated and its base tiles
  // copied over the tiles, not yet rebuilt.
  void Generate(Landscape kind, bool slope = false) {
    m_realm = std::make_unique<TestRealm>(PassPicture::MakeLandscape(kind, 64, 64));
    GenerateRealmMeshes(&m_realm->Realm(), slope);
    // A copy, so a test can clear or replace tiles while the generated polygons stay in the base
    // tiles.
    Mesh().m_Tiles = Mesh().m_BaseTiles;
    g_NavNeighbourhoodDirty = true;
  }
  // The flat realm's tile outlines with every tile emptied.
  void EmptyTiles() {
    Generate(Landscape::Flat);
    for (pfPolygonList& tile : Mesh().m_Tiles) tile.clear();
  }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }
  // Tiles are stored column by column: (1, 0) is entry 16 and (15, 15) is entry 255. The reference
  // points into the tile's list, so it must be fetched again after that list is assigned.
  static pfPolygon& Tile(int tx, int ty, int k = 0) { return Mesh().m_Tiles[tx * 16 + ty][k]; }
  static void Rebuild() {
    // Tests write to the tiles directly, so the flag is raised here by hand.
    g_NavNeighbourhoodDirty = true;
    RebuildGlobalNeighbourhoodInformation(Mesh());
  }

  std::unique_ptr<TestRealm> m_realm;
};

using Links = std::map<std::int32_t, std::vector<std::int32_t>>;

TEST_F(NeighbourhoodTest, RepeatedRebuildChangesNothing) {
  Generate(Landscape::Lake);
  RebuildGlobalNeighbourhoodInformation(Mesh());
  EXPECT_FALSE(g_NavNeighbourhoodDirty);
  const auto tiles = Mesh().m_Tiles;
  const auto vertices = g_NavVertices;
  const auto index = Mesh().m_PolygonIndex.size();
  // Called directly rather than through Rebuild(), so this second run starts with the dirty flag
  // already cleared.
  RebuildGlobalNeighbourhoodInformation(Mesh());
  EXPECT_EQ(g_NavVertices.size(), vertices.size());
  EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), g_NavVertices.begin()));
  EXPECT_EQ(Mesh().m_PolygonIndex.size(), index);
  for (int t = 0; t < 256; ++t) {
    // Fatal on a mismatch, because the loop below indexes the live list with the old count.
    ASSERT_EQ(Mesh().m_Tiles[t].size(), tiles[t].size());
    for (std::size_t k = 0; k < tiles[t].size(); ++k) {
      const pfPolygon &now = Mesh().m_Tiles[t][k], &before = tiles[t][k];
      EXPECT_EQ(now.m_Vertices, before.m_Vertices);
      EXPECT_EQ(now.m_Links, before.m_Links);
      EXPECT_EQ(now.m_Neighbours, before.m_Neighbours);
      EXPECT_EQ(now.m_Id, before.m_Id);
    }
  }
}

TEST_F(NeighbourhoodTest, BorderWithAMiddleVertexBecomesOneEdge) {
  EmptyTiles();
  Mesh().m_Tiles[0] = {MakePolygon({{0, 0, 0}, {800, 0, 0}, {800, 800, 0}, {0, 800, 0}})};
  // Tile (1, 0) begins at x = 800. Its corners there weld to the ids of the first square's
  // corners, while (800, 400) belongs to this polygon alone and splits the border into edges 3 and
  // 4.
  Mesh().m_Tiles[16] = {MakePolygon({{800, 0, 0}, {1600, 0, 0}, {1600, 800, 0}, {800, 800, 0}, {800, 400, 0}})};
  Rebuild();
  const pfPolygon &p = Tile(0, 0), &q = Tile(1, 0);
  EXPECT_EQ(p.m_Id, 0);
  EXPECT_EQ(q.m_Id, 1);
  EXPECT_EQ(Points(p), (std::vector<pfVertex>{{0, 0, 0}, {800, 0, 0}, {800, 800, 0}, {0, 800, 0}}));
  EXPECT_EQ(Points(q), (std::vector<pfVertex>{{800, 0, 0}, {1600, 0, 0}, {1600, 800, 0}, {800, 800, 0}}));
  EXPECT_EQ(p.m_Links.at(1), std::vector<std::int32_t>{1});
  // The two maps run in opposite directions: links go from an edge to polygon ids, neighbours from
  // a polygon id to the edge. Here polygon 1 lies across edge 1.
  EXPECT_EQ(p.m_Neighbours, (std::map<std::int32_t, std::int32_t>{{1, 1}}));
  EXPECT_EQ(q.m_Links.at(3), std::vector<std::int32_t>{0});
  // Without the middle vertex, edge 3 runs from (800, 800) straight to (800, 0), the reverse of
  // the first square's edge 1.
  EXPECT_EQ(q.m_Neighbours, (std::map<std::int32_t, std::int32_t>{{0, 3}}));
  for (const pfPolygon* polygon : {&p, &q})
    for (const auto& [edge, ids] : polygon->m_Links) EXPECT_LT(edge, 4);
  ASSERT_EQ(Mesh().m_PolygonIndex.size(), 2u);
  EXPECT_EQ(Mesh().m_PolygonIndex[1].m_TileX, 1);
  EXPECT_EQ(Mesh().m_PolygonIndex[1].m_TileY, 0);
  // Compares addresses: the lookup has to reach the polygon stored in the tile, not a copy of it.
  EXPECT_EQ(&Mesh().GetPolygon(1), &q);
}

TEST_F(NeighbourhoodTest, RaisedPolygonsAgainstTheTerrain) {
  // The flat landscape's ground is 1000.
  struct Case {
    const char* name;
    float raised;       // height of the first polygon, raised (type -1)
    // Terrain polygons carry height 0 although the ground is at 1000. The expected results follow
    // the distance to the ground: 1099 and 901 are 99 away and link, 1100 is 100 away and does
    // not.
    float other;        // height of the second polygon's vertices
    int otherType;
    bool linked;
  };
  const std::vector<Case> cases = {
      {"99 above the ground", 1099.0f, 0.0f, 5, true},
      {"100 above the ground", 1100.0f, 0.0f, 5, false},
      {"99 below the ground", 901.0f, 0.0f, 5, true},
      {"two raised, different ids at the corner", 1500.0f, 1600.0f, -1, false},
      {"two raised, shared ids", 1500.0f, 1500.0f, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so the pool and meshes are emptied here to keep one
    // case's vertices from welding with the next one's.
    ResetNavState();
    // Generate constructs the new realm before the assignment would destroy the old one; releasing
    // it here keeps the two from overlapping.
    m_realm.reset();
    EmptyTiles();
    const float h = c.raised, o = c.other;
    Mesh().m_Tiles[0] = {MakePolygon({{0, 0, h}, {400, 0, h}, {400, 400, h}, {0, 400, h}}, -1),
                         MakePolygon({{400, 0, o}, {800, 0, o}, {800, 400, o}, {400, 400, o}}, c.otherType)};
    Rebuild();
    const pfPolygon &p = Tile(0, 0, 0), &q = Tile(0, 0, 1);
    if (c.linked) {
      EXPECT_EQ(p.m_Links.at(1), std::vector<std::int32_t>{1});
      EXPECT_EQ(q.m_Links.at(3), std::vector<std::int32_t>{0});
      EXPECT_EQ(p.m_Neighbours.at(1), 1);
      EXPECT_EQ(q.m_Neighbours.at(0), 3);
    } else {
      for (const pfPolygon* polygon : {&p, &q}) {
        EXPECT_TRUE(polygon->m_Neighbours.empty());
        // An edge may keep an entry with an empty list, so the lists are checked rather than the
        // map itself.
        for (const auto& [edge, ids] : polygon->m_Links) EXPECT_TRUE(ids.empty()) << edge;
      }
    }
  }
}

TEST_F(NeighbourhoodTest, LonePolygonsAndEmptyMeshes) {
  EmptyTiles();
  Rebuild();
  EXPECT_TRUE(Mesh().m_PolygonIndex.empty());
  EXPECT_FALSE(g_NavNeighbourhoodDirty);

  // Entry 17 is tile (1, 1). It comes before entry 255 in tile order, so the triangle gets id 0
  // and the square id 1.
  Mesh().m_Tiles[17] = {MakePolygon({{900, 900, 0}, {1000, 900, 0}, {1000, 1000, 0}})};
  Mesh().m_Tiles[255] = {MakePolygon({{12000, 12000, 0}, {12100, 12000, 0}, {12100, 12100, 0}, {12000, 12100, 0}})};
  Rebuild();
  ASSERT_EQ(Mesh().m_PolygonIndex.size(), 2u);
  const pfPolygon& lone = Tile(15, 15);
  EXPECT_EQ(lone.m_Id, 1);
  EXPECT_EQ(lone.m_Centre, (pfVertex{12050, 12050, 0}));
  EXPECT_TRUE(lone.m_Neighbours.empty());
  for (const auto& [edge, ids] : lone.m_Links) EXPECT_TRUE(ids.empty());
  EXPECT_EQ(Mesh().m_PolygonIndex[1].m_TileX, 15);
  EXPECT_EQ(Mesh().m_PolygonIndex[1].m_Index, 0);
}

TEST_F(NeighbourhoodTest, APolygonThatWouldLoseAllButTwoVerticesStaysWhole) {
  // A triangle and its reversed copy: each sees the other's whole outline as
  // one shared run and would drop its middle vertex, leaving two.
  EmptyTiles();
  Mesh().m_Tiles[0] = {MakePolygon({{0, 0, 0}, {400, 0, 0}, {200, 300, 0}}),
                       MakePolygon({{200, 300, 0}, {400, 0, 0}, {0, 0, 0}})};
  const auto before0 = Tile(0, 0, 0).m_Vertices, before1 = Tile(0, 0, 1).m_Vertices;
  Rebuild();
  EXPECT_EQ(Tile(0, 0, 0).m_Vertices, before0);
  EXPECT_EQ(Tile(0, 0, 1).m_Vertices, before1);
  for (int k = 0; k < 2; ++k)
    for (const auto& [id, edge] : Tile(0, 0, k).m_Neighbours) {
      // No link is demanded here, but a neighbour that is reported must name one of the triangle's
      // edges 0 to 2 and agree with that edge's links.
      EXPECT_GE(edge, 0);
      EXPECT_LT(edge, 3);
      EXPECT_EQ(Tile(0, 0, k).m_Links.at(edge).front(), id);
    }
}

// The number of 4-connected regions of dry cells.
int DryRegions(const Terrain& terrain) {
  // Cells are counted between grid points, hence one fewer per side. A cell's number is y * w + x.
  const int w = terrain.width - 1, h = terrain.height - 1;
  std::vector<int> seen(static_cast<size_t>(w) * h, 0);
  int regions = 0;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || PassPicture::IsUnderwaterCell(terrain, start % w, start / w)) continue;
    ++regions;
    std::vector<int> stack = {start};
    seen[start] = 1;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      const int x = c % w, y = c / w;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        // The coordinates are tested before they are combined: with w = 64, (-1, 1) would give 63,
        // which is cell (63, 0) at the far end of the row before.
        if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
        const int id = n[1] * w + n[0];
        if (seen[id] || PassPicture::IsUnderwaterCell(terrain, n[0], n[1])) continue;
        // Marked when pushed, not when popped, so a cell reached from two sides enters the stack
        // once.
        seen[id] = 1;
        stack.push_back(id);
      }
    }
  }
  return regions;
}

TEST_F(NeighbourhoodTest, LakeMeshIsConvexAndConnectedLikeTheDryCells) {
  Generate(Landscape::Lake);
  RebuildGlobalNeighbourhoodInformation(Mesh());
  const Terrain& terrain = m_realm->Terrain();
  int underwater = 0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) underwater += PassPicture::IsUnderwaterCell(terrain, x, y) ? 1 : 0;
  // Guards against a landscape with hardly any water, on which the area and region checks would
  // prove little.
  ASSERT_GT(underwater, 100);

  double area = 0;
  const std::size_t count = Mesh().m_PolygonIndex.size();
  std::vector<std::size_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  // Union-find root with path compression; a std::function because the lambda calls itself by
  // name.
  std::function<std::size_t(std::size_t)> root = [&](std::size_t i) {
    return parent[i] == i ? i : parent[i] = root(parent[i]);
  };
  for (int t = 0; t < 256; ++t)
    for (std::size_t k = 0; k < Mesh().m_Tiles[t].size(); ++k) {
      const pfPolygon& p = Mesh().m_Tiles[t][k];
      EXPECT_TRUE(pfIsConvex(p)) << t << "/" << k;
      EXPECT_GT(Area(p), 0.0);
      area += Area(p);
      // Fatal, since the id is used as an index on the next line.
      ASSERT_GE(p.m_Id, 0);
      const pfPolygonRef& ref = Mesh().m_PolygonIndex[p.m_Id];
      EXPECT_EQ(ref.m_TileX * 16 + ref.m_TileY, t);
      EXPECT_EQ(ref.m_Index, static_cast<int>(k));
      for (const auto& [edge, ids] : p.m_Links) {
        EXPECT_LT(edge, static_cast<int>(p.m_Vertices.size()));
        // Each link joins two sets. A missing link can leave too many parts at the end, and a link
        // across the water too few.
        for (std::int32_t q : ids) parent[root(q)] = root(p.m_Id);
      }
    }
  // 64 cells of 200 units make a side of 12800, and each underwater cell takes away 200 * 200 =
  // 40000.
  EXPECT_NEAR(area, 12800.0 * 12800.0 - 40000.0 * underwater, 1.0);
  std::set<std::size_t> parts;
  for (std::size_t i = 0; i < count; ++i) parts.insert(root(i));
  EXPECT_EQ(static_cast<int>(parts.size()), DryRegions(terrain));
  EXPECT_EQ(DryRegions(terrain), 2);
}

// Uses the concavity depth instead of the strict convexity test of the lake mesh. That depth is
// infinite for a clockwise or degenerate outline, so the limit rejects those too.
TEST_F(NeighbourhoodTest, HillsWithTheSlopePassStayConvex) {
  Generate(Landscape::Hills, true);
  RebuildGlobalNeighbourhoodInformation(Mesh());
  std::size_t polygons = 0;
  for (const pfPolygonList& tile : Mesh().m_Tiles)
    for (const pfPolygon& p : tile) {
      ++polygons;
      // Border vertices are taken in within 4 units of an edge's line and
      // weld onto points within 3: outlines may bend by that much.
      EXPECT_LT(ConcavityDepth(p), 4.0);
      EXPECT_GE(p.m_Vertices.size(), 3u);
    }
  // Equal counts mean that the index has one entry for each polygon in the tiles, with no stale
  // ones left over.
  EXPECT_EQ(Mesh().m_PolygonIndex.size(), polygons);
}

}  // namespace
