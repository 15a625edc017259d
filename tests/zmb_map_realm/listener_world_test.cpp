// The sound listener's world over the running game: the session, the current
// realm's terrain and main map, and the objects with their sound states.
#include <gtest/gtest.h>

#include "zmb/app/listener/appListenerWorld.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Point;

class ListenerWorldTest : public RealmFixture {};

TEST_F(ListenerWorldTest, TheWorldIsTheSessionsRealmAndItsObjects) {
  ZMB::CSessionListenerWorld world;
  // Without a realm there is no ground and nothing to find.
  EXPECT_EQ(world.GetGroundHeight(Point(100, 100)), 0);
  std::vector<ZMB::GameObject*> found;
  world.EnumCircle(Point(100, 100), 1000, 0, 0xFFFFFFFFu, found);
  EXPECT_TRUE(found.empty());

  session->Start(new ZMB::Realm(WriteSmallRealm("Coast")));
  session->SetAdvancedTime(4321);
  EXPECT_EQ(world.GetAdvancedTime(), 4321);
  EXPECT_EQ(world.GetGameSpeed(), 1000);
  EXPECT_FALSE(world.IsPaused());
  ZMB::Terrain& terrain = *session->GetCurrentRealm()->GetTerrain();
  EXPECT_EQ(world.GetGroundHeight(Point(2000, 600)), terrain.GetTopHeight(Point(2000, 600)));

  ZMB::GameObject* house = ZMB::GameObject::Create(QTK::StringId("Big"));
  house->SetPosInstant(Point(1000, 1000, 1000));
  ZMB::GameObject* bush = ZMB::GameObject::Create(QTK::StringId("Small"));
  bush->SetPosInstant(Point(1100, 1000, 1000));
  world.EnumCircle(Point(1000, 1000), 300, 0, 0xFFFFFFFFu, found);
  // Only the main map is heard; the small objects' map is not.
  EXPECT_EQ(found, std::vector<ZMB::GameObject*>{house});
  EXPECT_EQ(world.GetPosition(house), Point(1000, 1000, 1000));
  QTK::u32 flags = 0;
  ASSERT_TRUE(world.GetEnumFlags(house, flags));
  EXPECT_EQ(flags, session->GetCurrentRealm()->GetMainMap()->GetEnumFlags(house));
  EXPECT_TRUE(world.GetAttaches(house).empty());

  // Flags change on the object alone, bit by bit.
  const QTK::u32 before = world.GetFlags(house);
  world.SetFlags(house, before | ZMB::kGofListenerSound);
  EXPECT_EQ(world.GetFlags(house), before | ZMB::kGofListenerSound);
  world.SetFlags(house, before & ~ZMB::kGofListenerSound);
  EXPECT_EQ(world.GetFlags(house), before & ~ZMB::kGofListenerSound);

  // Sound states.
  EXPECT_EQ(world.GetSoundState(house), nullptr);
  world.PlaySound(house, QTK::StringId("hammer"), 250);
  const ZMB::ObjectSoundState* state = world.GetSoundState(house);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->id, QTK::StringId("hammer"));
  EXPECT_EQ(state->startTime, 250);
  EXPECT_EQ(state->loopStart, -1);
  world.FreeSoundState(house);
  EXPECT_EQ(world.GetSoundState(house), nullptr);
}

}  // namespace
