// The demo world's realms, loaded from the data tree of the source folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpRealmsBrowser.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfSettings.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Point;

// The source tree's data folder as the root of the file system.
QTK::RCPtr<QTK::IFileSystem> DataTree() {
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
  dispatch->Mount(QTK::CreateTransFS(std::string(VOSTREL_SOURCE_DIR) + "/data/", QTK::CreateOSFileSystem()), "");
  return QTK::RCPtr<QTK::IFileSystem>(dispatch.Get());
}

class DemoRealmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<EntloadTest::World>(DataTree());
    ZMB::HandleManager::Create(64, 8);
    // The demo's scripts let land units up slopes of 30 degrees and through
    // water 50 deep.
    ZMB::g_MaxPassableTerrainSlope.Set(30);
    ZMB::g_MaxPassableWaterDepth.Set(50);
    ZMB::Terrain::ResetPassLimits();
  }
  void TearDown() override {
    ZMB::g_MaxPassableTerrainSlope.Set(0);
    ZMB::g_MaxPassableWaterDepth.Set(0);
    ZMB::Terrain::ResetPassLimits();
    ZMB::ClearRealmsList();
    ZMB::HandleManager::Destroy();
    world.reset();
  }
  std::unique_ptr<EntloadTest::World> world;
};

TEST_F(DemoRealmsTest, TheDemoWorldListsBothRealms) {
  ZMB::MarkRealmsListLoaded();
  ASSERT_TRUE(ZMB::LoadRealmsXml("missions/demo/realms.xml", ZMB::GetRealmsList(), ZMB::GetSelectedRealmIndex()));
  ASSERT_EQ(ZMB::GetRealmsList().size(), 2u);
  EXPECT_EQ(ZMB::GetRealmsList()[0].folder, "missions/demo/Meadow/");
  EXPECT_EQ(ZMB::GetRealmsList()[1].folder, "missions/demo/Ridge/");
  ASSERT_NE(ZMB::GetCurrentRealmInfo(), nullptr);
  EXPECT_EQ(ZMB::GetCurrentRealmInfo()->name, QTK::StringId("meadow"));
}

TEST_F(DemoRealmsTest, MeadowHasItsSizesRiverSiteAndBlockedRim) {
  ZMB::Realm realm("missions/demo/Meadow");
  ZMB::Terrain& t = *realm.GetTerrain();
  EXPECT_EQ(t.width, 65);
  EXPECT_EQ(t.height, 65);
  EXPECT_EQ(t.mapWidth, 12800);
  EXPECT_EQ(t.mapHeight, 12800);
  EXPECT_EQ(t.HeightLayerBytes(), 8450u);
  EXPECT_EQ(t.TypeLayerBytes(), 4096u);
  EXPECT_EQ(t.PassLayerBytes(), 32768u);
  EXPECT_EQ(t.passX, 256);
  EXPECT_EQ(t.grassX, 4);
  EXPECT_EQ(static_cast<ZMB::CMap*>(realm.GetMainMap())->GetCellsX(), 8u);
  EXPECT_EQ(realm.GetFileStem(), "meadow");
  // The river: its bed at 700 under water at 900, which is the water body.
  EXPECT_EQ(t.GetGroundHeight(Point(6400, 6500)), 700);
  EXPECT_EQ(t.GetWaterHeight(Point(6400, 6500)), 900);
  EXPECT_EQ(t.GetWaterBodyHeight(), 900);
  // Dry rolling ground away from it, flattened in the drawn heights on the site.
  const QTK::u16 far = t.GetGroundHeight(Point(10000, 11000));
  EXPECT_GE(far, 840);
  EXPECT_LE(far, 1160);
  EXPECT_EQ(t.GetWaterHeight(Point(10000, 11000)), 0);
  EXPECT_EQ(t.visible[16 * 65 + 16], 1050);
  EXPECT_NE(t.ground[16 * 65 + 16], 1050);
  // The pass layer: the outer ring blocked, dry flat ground passable, the river not.
  for (QTK::i32 k = 0; k < t.passX; ++k) {
    EXPECT_TRUE(t.GetPassCell(k, 0) & ZMB::Terrain::kPassBlocked) << k;
    EXPECT_TRUE(t.GetPassCell(k, t.passY - 1) & ZMB::Terrain::kPassBlocked) << k;
    EXPECT_TRUE(t.GetPassCell(0, k) & ZMB::Terrain::kPassBlocked) << k;
    EXPECT_TRUE(t.GetPassCell(t.passX - 1, k) & ZMB::Terrain::kPassBlocked) << k;
  }
  EXPECT_FALSE(t.GetPassAt(Point(3200, 3200)) & ZMB::Terrain::kPassBlocked);
  EXPECT_TRUE(t.GetPassAt(Point(6400, 6500)) & ZMB::Terrain::kPassBlocked);
  // The base layer names a demo terrain type.
  EXPECT_EQ(t.baseTypes[0], 4);
}

TEST_F(DemoRealmsTest, RidgeLoadsWithoutDrawnHeightsAndHasSteepSlopes) {
  LogCollector log({&ZMB::g_dcRealm});
  ZMB::Realm realm("missions/demo/Ridge/");
  EXPECT_EQ(LogCollector::Count("(0) : Missing realm-visible-heightmap file."), 1) << LogCollector::All();
  ZMB::Terrain& t = *realm.GetTerrain();
  EXPECT_EQ(t.width, 65);
  EXPECT_EQ(std::memcmp(t.ground, t.visible, t.HeightLayerBytes()), 0);
  // Some rise is steeper than 300 over 400 units.
  int steep = 0;
  for (QTK::i32 j = 0; j < t.height; ++j)
    for (QTK::i32 i = 0; i + 2 < t.width; ++i)
      steep += std::abs(t.ground[j * 65 + i + 2] - t.ground[j * 65 + i]) > 300 ? 1 : 0;
  EXPECT_GT(steep, 0);
  EXPECT_EQ(t.GetWaterBodyHeight(), 0);
}

TEST_F(DemoRealmsTest, TheRealmHasTheDataTreesPathfindingSettings) {
  ZMB::Realm realm("missions/demo/Meadow/");
  const ZMB::PathfindSettings* s = realm.GetPathfindSettings();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->hor, 10);
  EXPECT_EQ(s->diag, 14);
  EXPECT_EQ(s->classes[0].mask, 9);
  EXPECT_EQ(s->classes[1].mask, 8);
  EXPECT_EQ(s->classes[2].mask, 4);
  EXPECT_EQ(s->terrain, realm.GetTerrain());
  // A land unit passes the meadow and not the river.
  EXPECT_TRUE(realm.GetTerrain()->IsPassable(Point(3200, 3200), 0));
  EXPECT_FALSE(realm.GetTerrain()->IsPassable(Point(6400, 6500), 0));
}

}  // namespace
