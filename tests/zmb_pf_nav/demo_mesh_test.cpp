// The demo realms' meshes, loaded from the data tree with its pathfinding
// settings: Meadow's river is cut out as water, Ridge's steep hills by the
// slope pass that the settings switch on.
#include "navReference.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/lua/luaBase.h"
#include "zmb/pf/nav/pfGenerate.h"

using namespace ZMB;
using namespace navtest;

namespace {

class DemoMeshTest : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateTransFS(std::string(VOSTREL_SOURCE_DIR) + "/data/", QTK::CreateOSFileSystem()), "");
    QTK::FS::Init(dispatch.Get());
    LuaInit();
  }
  void TearDown() override {
    m_realm.reset();
    LuaDone();
    QTK::FS::Done();
    NavTest::TearDown();
  }
  // Generates the demo realm's mesh as the script function does.
  void Generate(const char* folder) {
    m_realm = std::make_unique<TestRealm>(folder);
    const PathfindSettings* settings = m_realm->Realm().GetPathfindSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->subtractTerrainSlope);
    GenerateRealmMeshes(&m_realm->Realm(), settings->subtractTerrainSlope);
  }
  static double BaseArea() {
    double area = 0;
    for (const pfPolygonList& tile : g_NavMeshes[0].m_BaseTiles)
      for (const pfPolygon& p : tile) area += Area(p);
    return area;
  }
  std::unique_ptr<TestRealm> m_realm;
};

TEST_F(DemoMeshTest, MeadowsRiverIsCutOut) {
  Generate("missions/demo/Meadow/");
  const Terrain& t = m_realm->Terrain();
  int underwater = 0;
  for (int x = 0; x < t.width - 1; ++x)
    for (int y = 0; y < t.height - 1; ++y) underwater += PassPicture::IsUnderwaterCell(t, x, y) ? 1 : 0;
  ASSERT_GT(underwater, 0);
  EXPECT_FALSE(GetLastWaterBatches().empty());
  EXPECT_LE(BaseArea(), 12800.0 * 12800.0 - 40000.0 * underwater + 1.0);
}

TEST_F(DemoMeshTest, RidgesSteepSlopesAreCutOut) {
  Generate("missions/demo/Ridge/");
  EXPECT_FALSE(g_NavMeshes[0].m_ImpassablePolygons.empty());
  EXPECT_LT(BaseArea(), 12800.0 * 12800.0 - 1.0);
}

}  // namespace
