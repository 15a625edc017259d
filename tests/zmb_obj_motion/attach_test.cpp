// Attachments: the lists on both sides, placement on the parent's spots (also
// mirrored), children following a moving parent at every time, scale and
// opacity down the chain, enum flags without a map, and the spot queries.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "zmb_obj_session/harness.h"
#include "qtk/sys/math/crAngle.h"
#include "zmb/obj/obMotionWorld.h"

namespace {

using namespace MotionTest;

using AttachTest = MotionFixture;

TEST_F(AttachTest, AttachingElsewhereDetachesFirst) {
  GameObject* p1 = Make("Base");
  GameObject* p2 = Make("Base");
  GameObject* a = Make("Plain");
  GameObject* b = Make("Plain");
  GameObject* c = Make("Plain");
  // Both parents are of class Base, so the spot index found on p1 is also a Worker spot on p2.
  const i32 spot = FirstSpot(p1, "Worker");
  for (GameObject* child : {a, b, c}) p1->Attach(child, spot);
  ASSERT_EQ(p1->GetAttachCount(), 3);
  // Attaching to p2 takes `a` out of p1's list [a, b, c]. The last entry moves into the freed slot
  // 0, which leaves [c, b], so an index into the list can't be relied on across a detach.
  p2->Attach(a, spot);
  EXPECT_EQ(a->GetParent(), p2);
  ASSERT_EQ(p1->GetAttachCount(), 2);
  EXPECT_EQ(p1->GetAttach(0), c) << "the old list's last child takes the freed place";
  EXPECT_EQ(p1->GetAttach(1), b);
  EXPECT_EQ(p1->Detach(a), nullptr) << "not attached there";
  EXPECT_EQ(a->DetachFromParent(), a);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(a->GetAttachSpot(), -1);

  GameObject* plain = Make("Plain");
  plain->Attach(b, 0);
  EXPECT_EQ(b->GetParent(), p1) << "a parent without an entity is ignored";
  // b and c are still attached to p1 and go with it. Listing them here as well would destroy them
  // twice.
  for (GameObject* o : {p1, p2, a, plain}) o->Destroy(1);
}

TEST_F(AttachTest, ParentAtTheInvalidPositionLeavesTheChild) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  child->SetPosInstant(Point(7, 8, 9));
  ASSERT_EQ(p->GetPos(), Point::Invalid());
  // A new object stays at Point::Invalid() until it is given a position. Attaching to such a
  // parent makes the link but skips the placement, so the child keeps (7, 8, 9) and isn't moved to
  // an offset from an invalid point.
  p->Attach(child, FirstSpot(p, "Worker"));
  EXPECT_EQ(child->GetParent(), p);
  EXPECT_EQ(child->GetPos(), Point(7, 8, 9));
  p->Destroy(1);
}

TEST_F(AttachTest, PlacementOnPlainAndMirroredParents) {
  for (bool mirrored : {false, true}) {
    GameObject* p = Make("Base");
    p->SetPosInstant(Point(1000, 1000, 0));
    p->SetMirrored(mirrored);
    GameObject* child = Make("Plain");
    const i32 spot = FirstSpot(p, "Worker");  // (50, 0) turned 30 degrees
    p->Attach(child, spot);
    // Mirroring flips the spot's x offset, giving 1000 + 50 or 1000 - 50. The spot's own 30
    // degrees turn the child and not the offset, which is why y stays at 1000 in both cases.
    EXPECT_EQ(child->GetPos(), Point(mirrored ? 950 : 1050, 1000, 0)) << mirrored;
    EXPECT_EQ(child->GetVisualPosNow(), child->GetPos());
    const i32 deg = child->GetVisualAngleDeg(0);
    EXPECT_EQ(deg, mirrored ? 150 : 30) << "180 minus the spot angle for a mirrored parent";
    p->Destroy(1);
  }
}

TEST_F(AttachTest, ChildrenFollowAMovingParentAtEveryTime) {
  GameObject* p = Make("Base");
  p->SetPosInstant(Point(1000, 1000, 0));
  GameObject* child = Make("Base");
  GameObject* grandchild = Make("Plain");
  const i32 spot = FirstSpot(p, "Worker");
  p->Attach(child, spot);
  // The spot index found on p serves for child too, since both are of class Base. This builds a
  // chain of three, each link adding an offset of (50, 0) and a turn of 30 degrees.
  child->Attach(grandchild, spot);
  p->SetPos(Point(3000, 1000, 0), 0, 1000);
  p->SetAngleDeg(90, 0, 1000);
  // The children have no windows of their own here. Their end times come from the parent at the
  // top of the chain, so a move of the root needs no window set on the objects below it.
  EXPECT_EQ(child->GetTimeToPosInterpolationEnd(), p->GetTimeToPosInterpolationEnd());
  EXPECT_EQ(grandchild->GetInterpolationEndTime(), 1000) << "the root's windows";
  EXPECT_TRUE(grandchild->IsPositionAnimated());
  // From the start of the windows on (the cache answers earlier times with
  // what it holds).
  for (i32 t : {0, 250, 500, 999, 1000, 4000}) {
    const Point pp = p->GetVisualPos(t);
    // Angles are kept in arc-minutes while TransformOffset is given whole degrees, so the division
    // drops the fraction. At t = 250 the parent has turned 1350 of 5400 arc-minutes, and the
    // offset is turned by 22 degrees, not 22.5. The exact comparisons below depend on this same
    // truncation.
    const i32 pdeg = p->GetVisualAngle(t) / 60;
    const Point expect = ZMB::TransformOffset(Point(50, 0, 0), 100, pp, pdeg, p->GetVisualAxis(t));
    EXPECT_EQ(child->GetVisualPos(t), expect) << t;
    // Orientation: the spot's turn on top of the parent's.
    Point axis;
    i32 angle = 0;
    QTK::ComposeRotations(Point(0, 0, 4096), 30 * 60, p->GetVisualAxis(t), p->GetVisualAngle(t), axis, angle);
    EXPECT_EQ(child->GetVisualAngle(t), angle) << t;
    EXPECT_EQ(child->GetVisualAxis(t), axis) << t;
    // The grandchild's place is worked out from the child's drawn transform at the same time t,
    // not from the root, so the chain is resolved one level at a time.
    const Point gexpect = ZMB::TransformOffset(Point(50, 0, 0), 100, child->GetVisualPos(t),
                                               child->GetVisualAngle(t) / 60, child->GetVisualAxis(t));
    EXPECT_EQ(grandchild->GetVisualPos(t), gexpect) << t;
  }
  // The stored transform of the subtree was re-placed at the targets.
  EXPECT_NEAR(child->GetPos().x, 3000, 1);
  // At the target the parent stands at (3000, 1000) turned 90 degrees, so the offset (50, 0)
  // becomes (0, 50) and the child ends at (3000, 1050).
  EXPECT_NEAR(child->GetPos().y, 1050, 1);
  // The child is turned 90 + 30 = 120 degrees, so the grandchild's offset has x = 50 * cos 120 =
  // -25. The tolerance is wider because rounding adds up over two levels.
  EXPECT_NEAR(grandchild->GetPos().x, 3000 - 25, 2);
  // The cache: what the refresh gives equals what the placement stored.
  EXPECT_EQ(child->GetVisualAngle(5000), child->GetOrientation().angle);
  p->Destroy(1);
}

TEST_F(AttachTest, ScaleAndOpacityDownTheChain) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Base");
  p->SetPosInstant(Point(0, 0, 0));
  p->SetScale(200);
  child->SetScale(50);
  i32 first = -1, end = -1;
  // The range is half open: `first` is the spot at (50, 0), first + 1 the one scaled to 50%, and
  // `end` lies one past it.
  p->GetSpotRange(Idle(), SpotType("Worker"), first, end);
  ASSERT_EQ(end - first, 2);
  p->Attach(child, first + 1);  // the 50% spot
  // The scales multiply down the chain: the parent's 200 times the spot's 50% is 100, and the
  // child's own 50% of that is 50.
  EXPECT_EQ(child->GetWorldScale(), 50 * (200 * 50 / 100) / 100);
  // The child is a Base too, so its own second Worker spot halves its world scale again, from 50
  // to 25. Index -1 adds no spot factor.
  EXPECT_EQ(child->GetSpotWorldScale(first + 1), child->GetWorldScale() / 2);
  EXPECT_EQ(child->GetSpotWorldScale(-1), child->GetWorldScale());
  p->SetOpacity(50);
  child->SetOpacity(50);
  // Opacities multiply as percentages: 50 * 50 / 100 = 25.
  EXPECT_EQ(child->GetWorldOpacity(), 25);
  p->Destroy(1);
}

TEST_F(AttachTest, InvalidSpotsReadAsTheOriginWithFullScale) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  p->SetPosInstant(Point(500, 500, 0));
  p->SetAngleDeg(40, 0, 0);
  // The entity has no spot 1999. The child is attached all the same, with no offset, no extra turn
  // and a spot scale of 100, so it takes the parent's position and its 40 degrees.
  p->Attach(child, 1999);
  EXPECT_EQ(child->GetPos(), Point(500, 500, 0));
  EXPECT_EQ(child->GetVisualAngleDeg(0), 40);
  EXPECT_EQ(child->GetWorldScale(), 100);
  p->Destroy(1);
}

TEST_F(AttachTest, BoneSpotsTakeTheParentsTransform) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  p->SetPosInstant(Point(500, 500, 0));
  // The flag spot names a bone. Attach marks the child with gofBoneAttach, and from then on the
  // child's getters give the parent's own transform: at t = 50 that is (700, 500) turned by 5
  // degrees.
  p->Attach(child, FirstSpot(p, "Flag"));
  EXPECT_NE(child->GetFlags() & ZMB::gofBoneAttach, 0u);
  p->SetPos(Point(900, 500, 0), 0, 100);
  p->SetAngleDeg(10, 0, 100);
  EXPECT_EQ(child->GetVisualPos(50), p->GetVisualPos(50));
  EXPECT_EQ(child->GetVisualAngle(50), p->GetVisualAngle(50));
  // Detaching has to clear the bone mark along with the link. The child no longer goes with the
  // parent afterwards, so it needs its own Destroy.
  child->DetachFromParent();
  EXPECT_EQ(child->GetFlags() & ZMB::gofBoneAttach, 0u);
  child->Destroy(1);
  p->Destroy(1);
}

TEST_F(AttachTest, SpotQueries) {
  GameObject* o = Make("Base");
  o->SetPosInstant(Point(1000, 1000, 0));
  i32 first = -1, end = -1;
  o->GetSpotRange(Idle(), SpotType("Worker"), first, end);
  // The Worker spots lie at x = 1050 and 1200. 1190 is 10 away from the second and 140 from the
  // first, while 900 is nearer to the first.
  EXPECT_EQ(o->GetNearestSpot(Idle(), SpotType("Worker"), Point(1190, 1000)), first + 1);
  EXPECT_EQ(o->GetNearestSpot(Idle(), SpotType("Worker"), Point(900, 1000)), first);
  o->SetAngleDeg(90, 0, 0);
  // With the object turned 90 degrees the spots lie at (1000, 1050) and (1000, 1200), so the same
  // spot wins for a point along y.
  EXPECT_EQ(o->GetNearestSpot(Idle(), SpotType("Worker"), Point(1000, 1190)), first + 1)
      << "the point is taken into the object's frame";
  const i32 r = o->GetRandomSpot(Idle(), SpotType("Worker"));
  EXPECT_TRUE(r == first || r == first + 1) << r;

  GameObject* oo = Make("OriginOnly");
  oo->SetPosInstant(Point(0, 0, 0));
  i32 of = -1, oe = -1;
  oo->GetSpotRange(Idle(), SpotType("Origin"), of, oe);
  ASSERT_EQ(oe - of, 2);
  // This entity has no Worker spots. Its origin spots lie at y = 100 and y = -100, so (0, -80) is
  // nearest to the second.
  EXPECT_EQ(oo->GetNearestSpot(Idle(), SpotType("Worker"), Point(0, -80)), of + 1)
      << "falls back to the origin spots";
  EXPECT_GE(oo->GetRandomSpot(Idle(), SpotType("Worker")), of);
  // The fallback to origin spots belongs to the nearest and random queries. The plain range query
  // reports -1 for a missing type and overwrites `of`, so the checks that use the origin range
  // have to come first.
  oo->GetSpotRange(Idle(), SpotType("Worker"), of, oe);
  EXPECT_EQ(of, -1);
  EXPECT_EQ(oe, -1);

  GameObject* plain = Make("Plain");
  EXPECT_EQ(plain->GetNearestSpot(Idle(), SpotType("Worker"), Point(0, 0)), -1);
  EXPECT_EQ(plain->GetRandomSpot(Idle(), SpotType("Worker")), -1);

  i32 deg = 0;
  Point axis;
  o->GetSpotRotation(first, deg, axis);
  // The object's 90 degrees plus the spot's 30. With index -1 the object's own angle comes back
  // alone.
  EXPECT_EQ(deg, 120);
  o->GetSpotRotation(-1, deg, axis);
  EXPECT_EQ(deg, 90);
  const Point sp = o->GetSpotVisualPos(first);
  EXPECT_NEAR(sp.x, 1000, 1);
  EXPECT_NEAR(sp.y, 1050, 1);
  EXPECT_EQ(o->GetSpotRenderPos(first), o->GetVisualPosNow()) << "no render object";
  for (GameObject* x : {o, oo, plain}) x->Destroy(1);
}

TEST_F(AttachTest, EnumFlagsWithoutAMap) {
  GameObject* o = Make("Plain");
  GameObject* child = Make("Plain");
  o->SetPosInstant(Point(0, 0, 0));
  // The enum flags are kept by the map. An object on no map reads as 1, and neither clearing that
  // bit nor setting another changes what is read.
  EXPECT_EQ(o->GetEnumFlags(), 1u);
  o->ClearEnumFlags(1);
  EXPECT_EQ(o->GetEnumFlags(), 1u);
  o->SetHierarchyEnumFlags(0x8);
  EXPECT_EQ(o->GetEnumFlags(), 1u);
  o->Destroy(1);
  child->Destroy(1);
}

TEST_F(AttachTest, HierarchyFlagsReachTheWholeTree) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  p->SetPosInstant(Point(0, 0, 0));
  p->Attach(child, FirstSpot(p, "Worker"));
  child->ClearHierarchyFlags(0xFFFFFFFFu);
  p->SetHierarchyFlags(ZMB::gofOnGround);
  EXPECT_NE(child->GetFlags() & ZMB::gofOnGround, 0u);
  EXPECT_EQ(child->GetFlags() & ZMB::kDirtyFlags, ZMB::kDirtyFlags);
  p->ClearHierarchyFlags(ZMB::gofOnGround);
  EXPECT_EQ(child->GetFlags() & ZMB::gofOnGround, 0u);
  // An always-renderable child makes the whole tree always renderable.
  GameObject* root = Make("Base");
  root->Attach(p, FirstSpot(root, "Worker"));
  GameObject* ar = Make("Plain");
  ar->SetHierarchyFlags(ZMB::gofAlwaysRenderable);
  // The flag climbs from the new child through p to root and then comes down again to `child`,
  // which was attached before the flag arrived.
  p->Attach(ar, FirstSpot(p, "Worker"));
  EXPECT_NE(root->GetFlags() & ZMB::gofAlwaysRenderable, 0u);
  EXPECT_NE(child->GetFlags() & ZMB::gofAlwaysRenderable, 0u);
  root->Destroy(1);
}

TEST_F(AttachTest, DestroyingAParentDestroysItsChildrenFirst) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  p->SetPosInstant(Point(0, 0, 0));
  p->Attach(child, FirstSpot(p, "Worker"));
  const ZMB::Handle hc = child->GetHandle();
  const ZMB::Handle hp = p->GetHandle();
  p->Destroy(1);
  // Resolve clears a stale handle in the variable it is given, so it needs copies that can be
  // written.
  ZMB::Handle h1 = hc, h2 = hp;
  EXPECT_EQ(ZMB::g_pHandleManager->Resolve(h1), nullptr);
  EXPECT_EQ(ZMB::g_pHandleManager->Resolve(h2), nullptr);
}

}  // namespace

namespace {

using namespace MotionTest;

TEST_F(MotionFixture, AShapeshiftedChildKeepsItsSpotThroughASave) {
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  p->SetPosInstant(Point(100, 100, 0));
  child->SetEntity(StringId("originonly"), true);
  // The second Worker spot, because index `first` alone would not show whether the exact index
  // survives the save.
  const i32 spot = FirstSpot(p, "Worker") + 1;
  p->Attach(child, spot);
  const ZMBTest::Bytes bytes = ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(p); });
  // This destroys the child too, and the table is then made anew so that the objects read back can
  // claim the slots named in their records.
  p->Destroy(1);
  ZMB::HandleManager::Destroy();
  ZMB::HandleManager::Create(64, 8);
  GameObject* read = nullptr;
  ZMBTest::Read(bytes, [&](QTK::IPersistStream* s) { read = dynamic_cast<GameObject*>(s->ObjectRef(nullptr)); });
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->GetAttachCount(), 1);
  GameObject* rc = read->GetAttach(0);
  EXPECT_EQ(rc->GetParent(), read);
  // The spot index belongs to the parent's entity. The child's replaced entity has no say in it,
  // even though that entity has no Worker spot.
  EXPECT_EQ(rc->GetAttachSpot(), spot);
  EXPECT_EQ(rc->GetEntity(), ZMB::FindEntity(StringId("originonly")));
  read->Destroy(1);
}

}  // namespace
