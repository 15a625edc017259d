// Vertex compaction: its thresholds and the renumbering of every list.
#include <random>
#include <set>

#include "navTestSupport.h"

using namespace ZMB;
using navtest::Id;

namespace {

// Fills the global vertex pool with known numbers of vertices, lets polygons refer to some of them
// and checks what CompactVertices keeps. A vertex survives when a polygon in the navigation
// globals uses its id, so a baseline is made by giving one tile outline the ids to hold. Pool,
// lists, remap table and baseline are shared state, so ResetNavState has to run before each
// further scenario within a test, or its counts would include the previous one.
class CompactTest : public navtest::NavTest {};

// Enters count new vertices on a line far from everything else.
void AddVertices(int count, float y) {
  const std::size_t start = g_NavVertices.size();
  for (int i = 0; i < count; ++i) Id(float(i) * 4.0f, y, 0);
  // The points lie 4 units apart so that each Id call makes a new vertex. One merged into an
  // existing vertex would put the exact trigger counts of the callers off.
  ASSERT_EQ(g_NavVertices.size(), start + count);
}

// A baseline of `used` vertices that one terrain tile outline keeps.
void MakeBaseline(int used) {
  AddVertices(used, 0);
  pfPolygon keep;
  // The ids 0 to used - 1 are the new vertices only if the pool was empty on entry.
  for (int i = 0; i < used; ++i) keep.m_Vertices.push_back(i);
  g_NavTerrainTiles.push_back(keep);
  // Forced, because a baseline of 1000 lies below the 2000 vertices at which an unforced first run
  // starts.
  CompactVertices(true);
  ASSERT_EQ(GetCompactionBaseline(), std::size_t(used));
}

TEST_F(CompactTest, UnforcedRunsWaitForGrowth) {
  struct Case {
    int baseline, trigger;
  };
  // The triggers fit a growth by half the baseline, but at least 2000: 10000 + 5000, 1000 + 2000
  // and 0 + 2000.
  for (const Case& c : {Case{10000, 15000}, Case{1000, 3000}, Case{0, 2000}}) {
    SCOPED_TRACE(c.baseline);
    navtest::ResetNavState();
    if (c.baseline > 0) MakeBaseline(c.baseline);
    // One short of the trigger: 15000 - 10000 - 1 = 4999 new vertices give 14999, and nothing is
    // dropped. The single vertex added next reaches 15000, and the 5000 that no polygon uses go.
    AddVertices(c.trigger - c.baseline - 1, 1000);
    CompactVertices(false);
    EXPECT_EQ(g_NavVertices.size(), std::size_t(c.trigger - 1));
    AddVertices(1, 2000);
    CompactVertices(false);
    EXPECT_EQ(g_NavVertices.size(), std::size_t(c.baseline));
    EXPECT_EQ(GetCompactionBaseline(), std::size_t(c.baseline));
  }
}

TEST_F(CompactTest, ForcedRunWithoutNewVerticesDoesNothing) {
  MakeBaseline(50);
  // A marker that a run building a new remap table would overwrite.
  g_NavVertexRemap.assign(3, 77);
  CompactVertices(true);
  EXPECT_EQ(g_NavVertexRemap, (std::vector<std::int32_t>{77, 77, 77}));
  // An empty pool is left alone too.
  navtest::ResetNavState();
  CompactVertices(true);
  EXPECT_TRUE(g_NavVertexRemap.empty());
}

TEST_F(CompactTest, RandomListsKeepTheirPositions) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 5; ++round) {
    navtest::ResetNavState();
    // A shared cloud with unused vertices in between.
    std::vector<std::uint32_t> cloud;
    for (int i = 0; i < 3000; ++i) {
      const std::uint32_t id = Id(float(rng() % 4000) * 3.5f, float(rng() % 4000) * 3.5f, float(rng() % 50));
      if (rng() % 3 != 0) cloud.push_back(id);
    }
    std::vector<pfPolygonList*> lists = {&g_NavTerrainTiles, &g_NavMeshes[0].m_ImpassablePolygons,
                                         &g_NavWalkablePolygons};
    // Resized before pointers to the inner lists are taken, since a later resize could move the
    // volumes and leave those pointers dangling.
    g_NavMeshes[0].m_ImpassableVolumes.resize(2);
    g_NavWalkableVolumes.resize(1);
    lists.push_back(&g_NavMeshes[0].m_ImpassableVolumes[1].m_Polygons);
    lists.push_back(&g_NavWalkableVolumes[0].m_Polygons);
    for (int t : {0, 17, 255}) {
      lists.push_back(&g_NavMeshes[0].m_Tiles[t]);
      lists.push_back(&g_NavMeshes[0].m_BaseTiles[t]);
    }
    lists.push_back(&g_NavMeshes[6].m_Tiles[3]);
    for (pfPolygonList* list : lists)
      for (int k = 0; k < 20; ++k) {
        pfPolygon p;
        for (int n = 3 + rng() % 6; n > 0; --n) p.m_Vertices.push_back(cloud[rng() % cloud.size()]);
        list->push_back(p);
      }
    for (int n = 0; n < 4; ++n) g_NavRealmBoundary.m_Vertices.push_back(cloud[rng() % cloud.size()]);

    // Reads the positions through the current ids, so two snapshots agree only if the ids and the
    // pool were renumbered together.
    auto snapshot = [&] {
      std::vector<std::vector<pfVertex>> points;
      std::set<std::uint32_t> ids;
      for (pfPolygonList* list : lists)
        for (const pfPolygon& p : *list) {
          points.push_back(navtest::Points(p));
          ids.insert(p.m_Vertices.begin(), p.m_Vertices.end());
        }
      points.push_back(navtest::Points(g_NavRealmBoundary));
      ids.insert(g_NavRealmBoundary.m_Vertices.begin(), g_NavRealmBoundary.m_Vertices.end());
      return std::make_pair(points, ids);
    };
    const auto before = snapshot();
    ASSERT_LT(before.second.size(), g_NavVertices.size());
    CompactVertices(true);
    const auto after = snapshot();
    EXPECT_EQ(after.first, before.first);
    EXPECT_EQ(g_NavVertices.size(), before.second.size());
    EXPECT_EQ(after.second.size(), before.second.size());
    EXPECT_EQ(*after.second.rbegin(), g_NavVertices.size() - 1);  // 0 ... n - 1 without gaps
    EXPECT_EQ(GetCompactionBaseline(), g_NavVertices.size());
    // Every kept vertex is found again by the rebuilt hash.
    for (std::uint32_t id = 0; id < g_NavVertices.size(); ++id)
      EXPECT_EQ(pfVertexPool::FindOrAdd(g_NavVertices[id]), std::int32_t(id));
  }
}

}  // namespace
