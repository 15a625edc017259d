// Stamping object surfaces into a realm's pass, type and visible-height
// layers, their removal with the neighbours' re-stamping, and the polygons.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "qtk/sys/math/crAngle.h"

namespace {

using namespace SurfaceTest;
using QTK::Box;
using ZMB::Terrain;

constexpr QTK::u8 kOpen = Terrain::kPassGround;
// A blocked cell keeps its ground bit, which is why both are expected together.
constexpr QTK::u8 kBlocked = Terrain::kPassBlocked | Terrain::kPassGround;

class Stamping : public SurfaceFixture {};

TEST_F(Stamping, EachKindStampsItsValue) {
  Terrain& t = Start();
  // The house nests its squares, so the distance from the centre picks the surface: 10 is inside
  // the gate's half width of 50, 120 is in the blockpass of 200 but past the gate, and 260 is
  // beyond the blockpass.
  GameObject* h = Place("House", Point(1000, 1000));
  EXPECT_EQ(PassAt(t, 1000 + 120, 1000 + 120), kBlocked) << "blockpass";
  EXPECT_EQ(PassAt(t, 1000 + 10, 1000 + 10), kOpen | 1) << "the gate wins over the blockpass";
  EXPECT_EQ(PassAt(t, 1000 + 260, 1000), kOpen) << "outside the blockpass";
  EXPECT_EQ(TypeAt(t, 1000, 1000), kRoad);
  EXPECT_EQ(VisibleAt(t, 1000, 1000), kGround + 50) << "flattened to the height surface";
  // The flattening goes to the visible heights alone. The ground layer keeps 100, which is also
  // the visible height expected again after the removal.
  EXPECT_EQ(t.ground[(1000 / 200) * t.width + 1000 / 200], kGround);
  EXPECT_NE(t.GetChangedPassBox().max.x, 0) << "the pass box grew";
  h->Destroy(1);
  EXPECT_EQ(PassAt(t, 1120, 1120), kOpen);
  EXPECT_EQ(TypeAt(t, 1000, 1000), 0);
  EXPECT_EQ(VisibleAt(t, 1000, 1000), kGround);
}

TEST_F(Stamping, AnEmptySurfaceBoxStampsNothingNotEvenForAttachedObjects) {
  Terrain& t = Start();
  const Layers before = Snapshot(t);
  GameObject* s = Place("Switcher", Point(1600, 1600));
  GameObject* child = Make("House");
  s->Attach(child, FirstSpot(s, "Worker"));
  // Even an explicit request for the surfaces stops at the parent's empty box, before the attached
  // house is reached.
  s->ApplySurfaces(-1);
  EXPECT_TRUE(Snapshot(t) == before) << "idle has no surfaces: the house on it stamps nothing";
  s->SetState(ZMB::GetStateIndex("work"));
  EXPECT_EQ(PassAt(t, 1600 + 120, 1600 + 120), kBlocked) << "the attached house stamps with its parent";
  // Idle and work differ in blockpass, so that kind is stamped for the parent and the house on it.
  // The house's road is of a kind neither state has and stays out.
  EXPECT_EQ(TypeAt(t, 1600, 1600), 0) << "only the kinds that differ between the states";
  s->SetState(ZMB::GetStateIndex("idle"));
  EXPECT_EQ(PassAt(t, 1600 + 120, 1600 + 120), kOpen) << "and they go with the parent's state";
  s->Destroy(1);
  EXPECT_TRUE(Snapshot(t) == before);
}

TEST_F(Stamping, BridgeArcsBringTheBlockpass) {
  Terrain& t = Start();
  GameObject* b = Place("Bridge", Point(1600, 1600));
  // Wipes what placing the bridge stamped, so the cells below show just what the two explicit
  // calls bring.
  t.RefreshPass(t.GetMapBox());
  b->ApplySurfaces(ZMB::asBridgeArc);
  EXPECT_EQ(PassAt(t, 1600, 1600), kOpen | 2) << "bridge arc";
  EXPECT_EQ(PassAt(t, 1600 + 280, 1600 + 20), kBlocked) << "blockpass came with it";
  EXPECT_EQ(PassAt(t, 1600 - 200, 1600 - 80), kOpen) << "no bridge column";
  EXPECT_EQ(PassAt(t, 1600 + 80, 1600 + 200), kOpen) << "no gate";
  b->ApplySurfaces(ZMB::asBridgeColumn);
  EXPECT_EQ(PassAt(t, 1600 - 200, 1600 - 80), kOpen | 6) << "bridge column";
  b->Destroy(1);
}

TEST_F(Stamping, RemovingAGateRestampsTheNeighboursGatesAndBlockpassOnly) {
  Terrain& t = Start();
  GameObject* n = Place("Bridge", Point(1600, 1600));
  ASSERT_EQ(PassAt(t, 1600, 1600), kOpen | 2);
  // The gate covers 1400 to 1800 by 1450 to 1850 and so overlaps every surface of the bridge.
  // Removing it clears that area, and what comes back shows which of the neighbour's kinds are
  // stamped again.
  GameObject* g = Place("Gatehouse", Point(1600, 1650));
  ASSERT_EQ(PassAt(t, 1600, 1600), kOpen | 3) << "the gate over the bridge arc";
  g->Destroy(1);
  EXPECT_EQ(PassAt(t, 1600 + 10, 1600 + 160), kOpen | 1) << "the neighbour's gate again";
  EXPECT_EQ(PassAt(t, 1600 + 220, 1600 - 40), kBlocked) << "its blockpass again";
  EXPECT_EQ(PassAt(t, 1600, 1600), kOpen) << "its bridge arc is not stamped again";
  EXPECT_EQ(PassAt(t, 1600 - 200, 1600 - 80), kOpen) << "nor its bridge column";
  n->Destroy(1);
}

// The ledges reach 300 to each side, so they cover x from 700 to 1300 and from 1000 to 1600. The
// point at 1200 lies under both, the one at 1400 under the second alone.
TEST_F(Stamping, RemovingAHeightSurfaceRestoresTheGroundAndStampsNoNeighbour) {
  Terrain& t = Start();
  GameObject* a = Place("Ledge", Point(1000, 1000));
  GameObject* b = Place("Ledge", Point(1300, 1000));
  ASSERT_EQ(VisibleAt(t, 1200, 1000), kGround + 100);
  a->Destroy(1);
  EXPECT_EQ(VisibleAt(t, 1000, 1000), kGround);
  EXPECT_EQ(VisibleAt(t, 1200, 1000), kGround) << "the overlap is ground, the neighbour is not re-stamped";
  EXPECT_EQ(VisibleAt(t, 1400, 1000), kGround + 100) << "the neighbour's own part stays";
  b->Destroy(1);
}

TEST_F(Stamping, SuspendedPassEditsKeepOldStampsUntilReapplied) {
  Terrain& t = Start();
  const Layers before = Snapshot(t);
  GameObject* h = Place("House", Point(800, 800));
  realm->SuspendPassEdits();
  h->SetPos(Point(2200, 2200), 0, 0);
  EXPECT_EQ(PassAt(t, 920, 920), kBlocked) << "the old stamp stays";
  EXPECT_EQ(PassAt(t, 2320, 2320), kOpen) << "nothing new is stamped";
  realm->ReapplyAllSurfaces(realm->GetMapBox());
  EXPECT_FALSE(realm->IsPassEditSuspended());
  EXPECT_EQ(PassAt(t, 920, 920), kOpen);
  EXPECT_EQ(PassAt(t, 2320, 2320), kBlocked);
  EXPECT_EQ(TypeAt(t, 2200, 2200), kRoad);
  // The type and height stamps at the old place are not taken back by the
  // pass rebuild: removal restores them only where the object stands now.
  EXPECT_EQ(TypeAt(t, 800, 800), kRoad);
  // Moving back makes the house stand on its leftover stamps again. Destroying it there takes them
  // away too, which is what lets the final snapshot match.
  h->SetPos(Point(800, 800), 0, 0);
  h->Destroy(1);
  EXPECT_TRUE(Snapshot(t) == before);
}

TEST_F(Stamping, ReapplyingTypesLeavesThePassLayerAlone) {
  Terrain& t = Start();
  GameObject* h = Place("House", Point(1600, 1600));
  // A value that no stamp in this test produces, so it survives just as long as the pass layer is
  // not rebuilt.
  t.SetPassCell(1600 / 50, 1600 / 50, 0xF);
  t.ClearChangedPassBox();
  // The type layer is emptied by hand, so the road found afterwards must come from the reapply
  // call and not from placing the house.
  std::fill(t.types, t.types + t.TypeLayerBytes(), QTK::u8{0});
  realm->ReapplySurfaces(ZMB::asTerrain, Box(Point(1400, 1400), Point(1800, 1800)));
  EXPECT_EQ(t.GetPassCell(1600 / 50, 1600 / 50), 0xF);
  EXPECT_TRUE(t.GetChangedPassBox().IsEmpty()) << "no pass change is announced";
  EXPECT_EQ(TypeAt(t, 1600, 1600), kRoad) << "the types are stamped again";
  realm->ReapplySurfaces(ZMB::asGate, Box(Point(1400, 1400), Point(1800, 1800)));
  EXPECT_EQ(t.GetPassCell(1600 / 50, 1600 / 50), kOpen | 1) << "a pass kind rebuilds the box first";
  EXPECT_FALSE(t.GetChangedPassBox().IsEmpty());
  h->Destroy(1);
}

TEST_F(Stamping, FlatBlockpassFollowsTheHeightBand) {
  Terrain& t = Start();
  GameObject* f = Place("Flat", Point(1600, 1600));
  EXPECT_EQ(PassAt(t, 1600 + 40, 1600 - 40), kOpen) << "a flat triangle at ground level is not stamped";
  f->Destroy(1);
  // A negative upper limit switches the height test off, so the same flat square now blocks. The
  // object is placed anew because the setting is read when surfaces are stamped.
  ZMB::g_IgnoreHeightHackMax.Set(-1);
  f = Place("Flat", Point(1600, 1600));
  EXPECT_EQ(PassAt(t, 1600 + 40, 1600 - 40), kBlocked) << "with the band off every triangle is";
  // ... that lies inside the map: these have a vertex at x = -50.
  GameObject* edge = Place("Flat", Point(50, 1000));
  EXPECT_EQ(PassAt(t, 100, 1000 - 40), kOpen);
  ZMB::g_IgnoreHeightHackMax.Set(10);
  f->Destroy(1);
  edge->Destroy(1);
}

// The sheds stand 800 apart, sixteen in all, and the house overlaps them as it passes, so their
// stamps are cleared and restored many times. They have no height surface, because a neighbour's
// heights would not be stamped again after the house leaves.
TEST_F(Stamping, AFieldCrossedAndLeftIsAsBefore) {
  Terrain& t = Start();
  std::vector<GameObject*> field;
  for (i32 y = 400; y < 3200; y += 800)
    for (i32 x = 400; x < 3200; x += 800) field.push_back(Place("Shed", Point(x, y)));
  const Layers before = Snapshot(t);
  GameObject* mover = Place("House", Point(400, 800));
  // x / 150 % 3 shifts the path between y = 800, 900 and 1000, so the house meets the rows of
  // sheds with different overlaps.
  for (i32 x = 400; x <= 2800; x += 150) mover->SetPos(Point(x, 800 + (x / 150 % 3) * 100), 0, 0);
  // A turned house covers other cells than an upright one, so the way back also checks that
  // removal follows the angle used for stamping.
  mover->SetAngleDeg(30, 0, 0);
  for (i32 x = 2800; x >= 400; x -= 250) mover->SetPos(Point(x, 800), 0, 0);
  mover->SetAngleDeg(0, 0, 0);
  mover->Destroy(1);
  EXPECT_TRUE(Snapshot(t) == before);
  for (GameObject* s : field) s->Destroy(1);
}

class Polygons : public SurfaceFixture {};

TEST_F(Polygons, MirroredScaledAndTurnedByWholeDegrees) {
  Start();
  GameObject* b = Place("Bridge", Point(1600, 1600));
  b->SetScale(200);
  b->SetMirrored(true);
  // Angles are in minutes, sixty to a degree: 90 * 60 + 45 = 5445. The expected polygon is turned
  // by 90 degrees, so the 45 minutes must be dropped.
  b->SetAngle(90 * 60 + 45, 0, 0);  // 90.75 degrees: whole degrees only
  std::vector<ZMB::Entity::Surface> polygon;
  b->GetSurfacePolygon(9, polygon);
  ASSERT_EQ(polygon.size(), 1u);
  const Point local[3] = {Point(150, -100, 0), Point(300, -100, 0), Point(300, 100, 100)};
  const Point origin = b->GetVisualPosNow();
  const float rad = 90 * 0.017453292f;
  for (int i = 0; i < 3; ++i) {
    // Mirroring negates x and the scale of 200 doubles everything: (150, -100, 0) becomes (-300,
    // -200, 0). Both come before the turn, and the position is added last.
    const Point scaled(-local[i].x * 2, local[i].y * 2, local[i].z * 2);
    const Point expected =
        QTK::RotateAroundAxis(Point(0, 0, 4096), scaled, std::sin(rad), std::cos(rad)) + origin;
    EXPECT_EQ(polygon[0].points[i], expected) << i;
  }
  b->Destroy(1);
}

TEST_F(Polygons, TheCacheKeepsTheStampedPlaceUntilRemoval) {
  Start();
  GameObject* h = Place("House", Point(1000, 1000));
  // The move takes 1000 ms, so at time 500 the house is drawn halfway, at x = 1500, while its
  // surfaces were stamped at the target 2000. The cached and the fresh polygon thus differ by 500.
  h->SetPos(Point(2000, 1000), 0, 1000);  // drawn at 1000 at time 0
  SetTime(500);
  std::vector<ZMB::Entity::Surface> cached, fresh;
  h->GetSurfacePolygon(9, cached);
  ZMB::g_ObjSurfaceCache.Set(0);
  h->GetSurfacePolygon(9, fresh);
  ASSERT_EQ(cached.size(), 2u);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(cached[0].points[0].x, 2000 - 200) << "where it was stamped: at its target";
  EXPECT_EQ(fresh[0].points[0].x, 1500 - 200) << "recomputed from the drawn position";
  ZMB::g_ObjSurfaceCache.Set(1);
  EXPECT_EQ(ZMB::ForgetCachedSurfaces(h), 4) << "blockpass, gate, terrain and height";
  EXPECT_EQ(ZMB::ForgetCachedSurfaces(h), 0);
  // Asking again with the cache on fills it once more, so the destructor has an entry to drop.
  h->GetSurfacePolygon(9, fresh);
  h->Destroy(1);
  EXPECT_EQ(ZMB::ForgetCachedSurfaces(h), 0) << "the destructor dropped the entry";
}

class Rays : public SurfaceFixture {};

TEST_F(Rays, BoxesWalkSurfacesAndPrecision) {
  Start();
  GameObject* crate = Place("Crate", Point(1000, 1000));
  GameObject* walker = Place("Walker", Point(2000, 1000));
  // The ray runs 1000 units down from z = 1000 and so ends at 0, below the ground at 100 and the
  // objects standing on it.
  const Point down(0, 0, -1000);
  Point hit;
  EXPECT_TRUE(crate->IntersectRay(Point(1010, 1000, 1000), down, hit, false));
  EXPECT_EQ(hit, Point(1010, 1000, kGround + 100)) << "no collision geometry: the box";
  EXPECT_FALSE(crate->IntersectRay(Point(1010, 1000, 1000), down, hit, true)) << "no walk surfaces";
  EXPECT_FALSE(crate->IntersectRay(Point(1200, 1000, 1000), down, hit, false)) << "beside the box";

  // With the last argument true, walk surfaces count and the box does not: the hit is at 40 above
  // ground and not at the box top of 100.
  EXPECT_TRUE(walker->IntersectRay(Point(2010, 990, 1000), down, hit, true));
  EXPECT_EQ(hit, Point(2010, 990, kGround + 40)) << "on the walk surface";
  // The point is 40 from the centre, past the walk square's half width of 30 but within the box's
  // 50, so the two modes must give different answers.
  EXPECT_FALSE(walker->IntersectRay(Point(2040, 1000, 1000), down, hit, true)) << "in the box, off the surface";
  EXPECT_TRUE(walker->IntersectRay(Point(2040, 1000, 1000), down, hit, false)) << "its box without collision shapes";

  // Doubling the scale widens the box to 100 on each side, so a point 90 from the centre now hits,
  // and its top rises to 200 above ground.
  crate->SetScale(200);
  EXPECT_TRUE(crate->IntersectRay(Point(1090, 1000, 1000), down, hit, false));
  EXPECT_NEAR(hit.z, kGround + 200, 1) << "truncated from single precision";
  crate->SetScale(0);
  EXPECT_FALSE(crate->IntersectRay(Point(1000, 1000, 1000), down, hit, false)) << "a transform without inverse";
  crate->Destroy(1);
  walker->Destroy(1);
}

}  // namespace
