// The navigation-mesh block of the statistics report: its text, the average
// sliverness, the shown mesh, and the count taken under the global Lua lock.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "navDebugSupport.h"
#include "zmb/lua/luaBase.h"
#include "zmb/pf/navdebug/pfNavStats.h"

using namespace ZMB;
using namespace navtest;

namespace {

// Each case fills the global meshes, tiles and volumes by hand, asks a sender for its report and
// looks for lines in the text. Counts of polygons and impassable items and the average follow the
// mesh that g_NavDebugMesh points to, while vertices, terrain tiles and walkable polygons come
// from data shared by all meshes. The last case covers the sender's registration and its wait for
// the lock.
class StatsTest : public NavTest {
 protected:
  static pfPolygon Square(float x, float y, float side) {
    return MakePolygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
  }
  static std::string Stats() { return GeometricPFStatsSender().GetStats(1.0f, 1); }
};

TEST_F(StatsTest, TheTextOfAFixtureMesh) {
  // The first two squares share an edge and so two vertices: 6 for the pair and 4 for the square
  // in tile 17 make the 10 reported.
  g_NavMeshes[0].m_Tiles[0] = {Square(0, 0, 10), Square(10, 0, 10)};
  g_NavMeshes[0].m_Tiles[17] = {Square(0, 100, 10)};
  g_NavMeshes[0].m_ImpassablePolygons.resize(2);
  g_NavMeshes[0].m_ImpassableVolumes.resize(1);
  g_NavTerrainTiles.resize(256);
  // With no mesh chosen yet, the report picks the first one and leaves the pointer set to it.
  ASSERT_EQ(g_NavDebugMesh, nullptr);
  const std::string text = Stats();
  EXPECT_EQ(g_NavDebugMesh, &g_NavMeshes[0]);
  char average[16];
  // All three squares have the same shape, so the average equals the value of one. It is worked
  // out after the report, so this extra polygon cannot affect the counts.
  std::snprintf(average, sizeof average, "%.2f", static_cast<double>(pfSliverness(Square(0, 0, 10))));
  EXPECT_EQ(text, std::string("Polygons: 3\nVertices: 10\nAverage sliverness: ") + average +
                      "\nTerrainTiles: 256\nImpassable polygons: 2\nImpassable volumes: 1\nWalkable polygons: 0\n");
  EXPECT_NEAR(std::atof(average), 0.45, 0.011);  // 10 x 10 squares
}

TEST_F(StatsTest, DegenerateAndEmptyMeshes) {
  // Polygons without area count 50 each; an empty mesh averages 0.00.
  EXPECT_NE(Stats().find("Polygons: 0\n"), std::string::npos);
  EXPECT_NE(Stats().find("Average sliverness: 0.00\n"), std::string::npos);
  // Three points on a line, a single vertex and an empty polygon have no area: 3 x 50 over 3
  // polygons gives 50.00.
  g_NavMeshes[0].m_Tiles[3] = {MakePolygon({{0, 0}, {100, 0}, {200, 0}}), MakePolygon({{5, 5}}), pfPolygon{}};
  EXPECT_NE(Stats().find("Polygons: 3\n"), std::string::npos);
  EXPECT_NE(Stats().find("Average sliverness: 50.00\n"), std::string::npos);
}

TEST_F(StatsTest, SwitchingTheShownMeshChangesOnlyItsOwnCounts) {
  g_NavMeshes[0].m_Tiles[0] = {Square(0, 0, 10)};
  // The triangle shares the corner (0, 0) with the first mesh's square, so the pool holds 4 + 2 +
  // 4 = 10 vertices.
  g_NavMeshes[1].m_Tiles[5] = {MakePolygon({{0, 0}, {1000, 0}, {1000, 10}}), Square(500, 500, 10)};
  g_NavMeshes[1].m_ImpassablePolygons.resize(4);
  g_NavMeshes[1].m_ImpassableVolumes.resize(3);
  g_NavTerrainTiles.resize(256);
  pfVolume walkable;
  walkable.m_Polygons.resize(2);
  g_NavWalkableVolumes = {walkable, walkable};
  const std::string first = Stats();
  // The switch has to follow the first report, which needs the null pointer to settle on mesh 0.
  g_NavDebugMesh = &g_NavMeshes[1];
  const std::string second = Stats();
  EXPECT_NE(first.find("Polygons: 1\n"), std::string::npos);
  EXPECT_NE(second.find("Polygons: 2\n"), std::string::npos);
  EXPECT_NE(second.find("Impassable polygons: 4\nImpassable volumes: 3\n"), std::string::npos);
  EXPECT_NE(first.find("Impassable polygons: 0\nImpassable volumes: 0\n"), std::string::npos);
  const std::size_t at = std::string("Average sliverness: ").size();
  const double averages[2] = {std::atof(first.c_str() + first.find("Average sliverness: ") + at),
                              std::atof(second.c_str() + second.find("Average sliverness: ") + at)};
  EXPECT_NEAR(averages[0], 0.45, 0.011);
  // The square adds only about 0.45, so the thin triangle must score above 9.5 for the average of
  // the two to pass 5.
  EXPECT_GT(averages[1], 5.0);
  for (const char* same : {"Vertices: 10\n", "TerrainTiles: 256\n", "Walkable polygons: 4\n"}) {
    EXPECT_NE(first.find(same), std::string::npos) << same;
    EXPECT_NE(second.find(same), std::string::npos) << same;
  }
}

TEST_F(StatsTest, TheProviderIsListedAndCountsUnderTheLuaLock) {
  const QTK::u32 before = QTK::StatsSender::GetSenderCount();
  {
    GeometricPFStatsSender sender;
    EXPECT_EQ(QTK::StatsSender::GetSenderCount(), before + 1);
  }
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), before);

  // While another thread holds the lock (as a script rebuilding the mesh
  // does), the report waits for it.
  std::atomic<bool> locked{false}, release{false}, done{false};
  // The flag is set once the lock is held, and the reporter starts only after seeing it, so the
  // report cannot get to the lock first.
  std::thread holder([&] {
    QTK::CriticalSection::Scoped lock(g_LuaLock);
    locked = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread reporter([&] {
    Stats();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The pause gives the report time to finish wrongly; a slow start cannot fail the check, since
  // done is then false too. An ASSERT would return with both threads still joinable, which ends
  // the program.
  EXPECT_FALSE(done);
  // The holder loops until this is set, so joining it first would hang.
  release = true;
  holder.join();
  reporter.join();
  EXPECT_TRUE(done);
}

}  // namespace
