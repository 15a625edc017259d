// A unit walks across the demo realm Meadow, loaded from a copy of the data
// tree: sent with pf.FindPath and moved to each point that pf.GetNextPoint
// answers by a move function of the test's own.
#include <cstdio>
#include <filesystem>

#include "harness.h"
#include "zmb/obj/obStartupGlobals.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/wrap/fsWrap.h"

namespace PfLuaTest {
namespace {

namespace fs = std::filesystem;

fs::path g_root;

class DemoWalkTest : public PfLuaFixture {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/vostrel-pfwalk-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    g_root = dir;
    fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "data", g_root / "data", fs::copy_options::recursive);
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateTransFS((g_root / "data").string() + "/", QTK::CreateOSFileSystem()), "");
    world = new EntloadTest::World(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
  }
  void SetUp() override {
    PfLuaFixture::SetUp();
    // The demo's start-up script lets land units up slopes of 30 degrees and
    // through water 50 deep.
    ZMB::g_MaxPassableTerrainSlope.Set(30);
    ZMB::g_MaxPassableWaterDepth.Set(50);
    ZMB::Terrain::ResetPassLimits();
  }
  void TearDown() override {
    PfLuaFixture::TearDown();
    ZMB::g_MaxPassableTerrainSlope.Set(0);
    ZMB::g_MaxPassableWaterDepth.Set(0);
    ZMB::Terrain::ResetPassLimits();
  }
  void LoadMeadow() {
    ClearObjects();
    session->Stop();
    realm = new ZMB::Realm("missions/demo/Meadow/");
    session->Start(realm);
  }
};

struct Move {
  i32 length;
  i32 time;
};
std::vector<Move> g_moves;

// move(obj, p, t): the test's own move. Notes the move's length and time and
// puts the object at the point.
int LuaMove(lua_State* L) {
  GameObject* object = nullptr;
  Point* to = nullptr;
  int time = 0;
  const ZMB::LuaCheckResult r =
      ZMB::LuaCheckArgs<ZMB::LuaArg::object, ZMB::LuaArg::point, ZMB::LuaArg::number>(L, &object, &to, &time);
  if (!r.message.empty()) return luaL_error(L, "move: %s", r.message.c_str());
  g_moves.push_back({ZMB::PointDist2D(object->GetPos(), *to), time});
  object->SetPosInstant(*to);
  return 0;
}

const char kWalk[] = R"lua(
function walk(unit, dest)
  if not pf.FindPath(unit, dest) then return "no path" end
  for _ = 1, 10000 do
    local state, p, t = pf.GetNextPoint(unit)
    if state ~= const.pfInProgress then return state end
    move(unit, p, t)
  end
  return "too long"
end
)lua";

// The runner has no walk state: steps of 120 units in 500 ms. It walks east
// along a row of cells, then on to a point up and to the side.
TEST_F(DemoWalkTest, AUnitWalksAcrossTheMeadowStepByStep) {
  LoadMeadow();
  // Lines of the mission script, which places no objects here.
  Console();
  lua_register(L, "move", &LuaMove);
  ASSERT_TRUE(Run(kWalk));
  GameObject* unit = Put("Runner", Point(1000, 1000), "u");
  const struct {
    Point dest;
    bool straight;
  } legs[] = {{Point(9000, 1000), true}, {Point(11000, 4300), false}};
  for (const auto& leg : legs) {
    ASSERT_TRUE(realm->GetTerrain()->IsPassable(leg.dest, 0));
    g_moves.clear();
    const std::string dest = "point(" + std::to_string(leg.dest.x) + ", " + std::to_string(leg.dest.y) + ")";
    EXPECT_EQ(Eval("walk(u, " + dest + ")"), "2") << dest;
    EXPECT_EQ(unit->GetPos().x, leg.dest.x);
    EXPECT_EQ(unit->GetPos().y, leg.dest.y);
    ASSERT_GT(g_moves.size(), 20u);
    int full = 0;
    for (const Move& m : g_moves) {
      EXPECT_GT(m.length, 0);
      EXPECT_LE(m.length, 180);
      // The time goes with the distance: 500 ms for every 120 units.
      EXPECT_EQ(m.time, m.length * 500 / 120) << m.length;
      full += m.length == 120 ? 1 : 0;
    }
    if (leg.straight) EXPECT_EQ(full, static_cast<int>(g_moves.size()) - 1) << dest;
  }
  EXPECT_EQ(Report(), "");
}

}  // namespace
}  // namespace PfLuaTest
