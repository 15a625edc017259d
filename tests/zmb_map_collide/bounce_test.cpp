// The bounce controller: steps in the air, bounces off the ground and off
// blockpass triangles, its saved form and its script type.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "zmb/map/mpMap.h"

namespace {

using namespace CollideTest;
using QTK::Vector3F;
using ZMB::BounceController;

class Bounce : public CollideFixture {
 protected:
  // The controller of the global `name`.
  static BounceController& Of(const char* name) {
    lua_State* L = ZMB::g_LuaState;
    lua_getglobal(L, name);
    // The userdata holds a pointer to the controller, not the controller itself, hence the double
    // pointer. The slot stays valid after the pop because the global still refers to the userdata.
    auto** slot = static_cast<BounceController**>(ZMB::LuaToUserdataOfMeta(L, -1, BounceController::kMetaName));
    lua_pop(L, 1);
    EXPECT_NE(slot, nullptr) << name;
    return **slot;
  }
  // bc:Simulate() into stopped, p, ms.
  static void Step(const char* name = "bc") {
    // The three results become Lua globals, so each step overwrites those of the one before.
    ASSERT_TRUE(Run(std::string("stopped, p, ms = ") + name + ":Simulate()"));
  }
};

TEST_F(Bounce, CreationScalesItsParameters) {
  Put("Rock", Point(1600, 1600, 500), "rock");
  ASSERT_TRUE(Run("bc = game.CreateBounceController(rock, point(0, 0, 0), 980, 100, 300, 50)"));
  const BounceController& c = Of("bc");
  EXPECT_FLOAT_EQ(c.gravity, 980.0f);
  // Drag and loss are given in thousandths and the step in milliseconds: 100 becomes 0.1, 300
  // becomes 0.3 and 50 becomes 0.05 seconds. Gravity is taken as it is.
  EXPECT_FLOAT_EQ(c.drag, 0.1f);
  EXPECT_FLOAT_EQ(c.loss, 0.3f);
  EXPECT_FLOAT_EQ(c.step, 0.05f);
  EXPECT_FALSE(c.hit);
  EXPECT_EQ(c.position, (Vector3F{1600, 1600, 500}));
  EXPECT_EQ(Int("getmetatable(bc) == game.GetBounceControllerMeta() and 1 or 0"), 1);
}

TEST_F(Bounce, AStepInTheAirMovesBeforeDragAndGravity) {
  Put("Rock", Point(1600, 1600, 500), "rock");
  ASSERT_TRUE(Run("bc = game.CreateBounceController(rock, point(1000, 0, 0), 980, 100, 300, 50)"));
  Step();
  EXPECT_EQ(Int("stopped and 1 or 0"), 0);
  // 1000 units per second for 0.05 s is 50 units along x. The height is still 500 because gravity
  // only changes the velocity after the move.
  EXPECT_EQ(P("p"), Point(1650, 1600, 500));
  EXPECT_EQ(Int("ms"), 50) << "the whole step";
  ASSERT_TRUE(Run("v = bc:GetVelocity()"));
  // Drag leaves 1000 * (1 - 0.1 * 0.05) = 995, and gravity adds -980 * 0.05 = -49.
  EXPECT_EQ(P("v"), Point(995, 0, -49));
  // Slow is stopped, also in the air.
  ASSERT_TRUE(Run("slow = game.CreateBounceController(rock, point(40, 0, 0), 0, 0, 0, 50)"));
  Step("slow");
  EXPECT_EQ(Int("stopped and 1 or 0"), 1);
  EXPECT_EQ(Int("pz(p)"), 500);
}

TEST_F(Bounce, FlatGroundMirrorsTheStepAndTakesItsLoss) {
  Put("Rock", Point(1600, 1600, 110), "rock");
  ASSERT_TRUE(Run("bc = game.CreateBounceController(rock, point(0, 0, -1000), 980, 0, 300, 50)"));
  Step();
  EXPECT_EQ(P("p"), Point(1600, 1600, 100)) << "on the ground";
  // The full step would go 50 units down, from 110 to 60, but the ground at 100 is reached after
  // 10 of them. That is a fifth of 50 ms.
  EXPECT_EQ(Int("ms"), 10) << "a fifth of the step was flown";
  // In numbers: 1000 - 39.2 = 960.8, times 0.7 is 672.56, less 9.8 is 662.76, which the integer
  // point holds as 662.
  ASSERT_TRUE(Run("v = bc:GetVelocity()"));
  // |W| = 1000 - 980 * 0.04, times 0.7, less gravity over 0.01 s.
  EXPECT_EQ(P("v"), Point(0, 0, 662));
  EXPECT_TRUE(Of("bc").hit);
  EXPECT_EQ(Of("bc").normal, (Vector3F{0, 0, 1}));
}

TEST_F(Bounce, TheGroundTestLiftsAStartOnTheGround) {
  Vector3F hit;
  // A start exactly at ground height counts as a hit, while one unit lower, as in the next check,
  // does not.
  EXPECT_TRUE(ZMB::IntersectSegmentTerrain(Vector3F{1000, 1000, 100}, Vector3F{1000, 1000, 50}, hit));
  EXPECT_FLOAT_EQ(hit.z, 100.0f);
  EXPECT_FALSE(ZMB::IntersectSegmentTerrain(Vector3F{1000, 1000, 99}, Vector3F{1000, 1000, 50}, hit))
      << "starting below the ground";
  // The segment ends at 150, still above the ground at 100.
  EXPECT_FALSE(ZMB::IntersectSegmentTerrain(Vector3F{1000, 1000, 300}, Vector3F{1200, 1000, 150}, hit));
}

TEST_F(Bounce, TrianglesNearTheSegmentAndTheirThresholds) {
  GameObject* wall = Put("Wall", Point(1600, 1600), "wall");
  std::vector<ZMB::BounceTriangle> list;
  ZMB::CollectBounceTriangles(Vector3F{1600, 1500, 300}, Vector3F{1600, 1700, 100}, list);
  EXPECT_EQ(list.size(), 2u);
  list.clear();
  ZMB::CollectBounceTriangles(Vector3F{1600, 600, 300}, Vector3F{1600, 700, 100}, list);
  EXPECT_EQ(list.size(), 0u) << "vertices beyond the line area";
  // In the small-objects map it is never found.
  wall->DetachFromMap();
  wall->SetSmallObject(true);
  wall->SetPosInstant(Point(1600, 1600));
  ZMB::CollectBounceTriangles(Vector3F{1600, 1500, 300}, Vector3F{1600, 1700, 100}, list);
  // The same segment found two triangles while the wall was an ordinary object.
  EXPECT_EQ(list.size(), 0u);

  // A horizontal triangle at z 0 and a segment that crosses it at t = 0.0001.
  ZMB::BounceTriangle tri{{Vector3F{0, 0, 0}, Vector3F{100, 0, 0}, Vector3F{0, 100, 0}}};
  // The segment is 1000 units long and starts 0.1 above the triangle, so t = 0.1 / 1000 = 0.0001.
  const Vector3F p{10, 10, 0.1f}, q{10, 10, -999.9f};
  BounceController c;
  float t = 0;
  Vector3F at, n;
  ASSERT_TRUE(ZMB::IntersectSegmentBounceTriangle(c, tri, p, q, t, at, n));
  EXPECT_EQ(n, (Vector3F{0, 0, 1})) << "facing against the motion";
  c.hit = true;
  c.normal = Vector3F{0, 0, 1};
  // A crossing this close to the start is ignored when the last bounce had the same normal;
  // otherwise the controller would hit the surface it has just left once more. With the opposite
  // normal, below, the same crossing counts again.
  EXPECT_FALSE(ZMB::IntersectSegmentBounceTriangle(c, tri, p, q, t, at, n)) << "right after a bounce off it";
  c.normal = Vector3F{0, 0, -1};
  EXPECT_TRUE(ZMB::IntersectSegmentBounceTriangle(c, tri, p, q, t, at, n));
}

TEST_F(Bounce, TheSavedFormSimulatesTheSame) {
  Put("Rock", Point(1000, 1000, 400), "rock");
  // Seven steps before saving give the controller a position and velocity with fractions. The
  // original and the copy then run 40 steps side by side, and since same is combined with "and", a
  // single difference in any result stays visible to the end.
  ASSERT_TRUE(Run("a = game.CreateBounceController(rock, point(300, 200, 500), 980, 100, 300, 50)\n"
                  "for i = 1, 7 do a:Simulate() end\n"
                  "obj, bytes = a:GetPersistInfo()\n"
                  "b = game.UnpersistBounceController(obj, bytes)\n"
                  "same = obj == rock and #bytes == 56\n"
                  "for i = 1, 40 do\n"
                  "  local s1, p1, t1 = a:Simulate()\n"
                  "  local s2, p2, t2 = b:Simulate()\n"
                  "  same = same and s1 == s2 and px(p1) == px(p2) and py(p1) == py(p2) and pz(p1) == pz(p2) and t1 == t2\n"
                  "end"));
  EXPECT_EQ(Int("same and 1 or 0"), 1);
  // Strings that are too short, no string, no object: nothing.
  ASSERT_TRUE(Run("n1 = select('#', game.UnpersistBounceController(rock, string.sub(bytes, 1, 55)))\n"
                  "n2 = select('#', game.UnpersistBounceController(rock, 5))\n"
                  "n3 = select('#', game.UnpersistBounceController(5, bytes))"));
  // The counts cannot be negative, so a sum of 0 means that each call returned no value. The first
  // string is one byte short of the 56 that are needed.
  EXPECT_EQ(Int("n1 + n2 + n3"), 0);
}

TEST_F(Bounce, MethodsWantAController) {
  Put("Rock", Point(1000, 1000, 400), "rock");
  // Both methods are called with a wrong self, a plain table and a light userdata. pcall turns the
  // argument errors into false, so the script can go on.
  ASSERT_TRUE(Run("bc = game.CreateBounceController(rock, point(0, 0, 0), 0, 0, 0, 50)\n"
                  "ok, message = pcall(bc.Simulate, {})\n"
                  "ok2 = pcall(bc.GetVelocity, lightud())\n"
                  "n = select('#', game.CreateBounceController(rock, 5, 0, 0, 0, 50))"));
  EXPECT_EQ(Int("(not ok and not ok2) and 1 or 0"), 1);
  // The last argument of string.find asks for a plain text search without patterns.
  EXPECT_EQ(Int("string.find(message, \"'BounceController' expected\", 1, true) and 1 or 0"), 1);
  EXPECT_EQ(Int("n"), 0) << "a failed check gives no controller";
}

}  // namespace
