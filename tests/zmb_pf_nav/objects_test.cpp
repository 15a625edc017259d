// New surfaces and volumes in the tiles: the merge of polygon lists (raised
// decks, decks in a raised polygon's plane or crossing it, slabs that reach
// into the terrain), impassable volumes with their ground contact and
// footprint, and the wing pass. The realm is flat ground at 1000.
#include <algorithm>
#include <cmath>

#include "navReference.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/pf/nav/pfConstruct.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfLuaNav.h"

using namespace ZMB;
using namespace navtest;
using PassPicture::Landscape;

namespace {

class ObjectsTest : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    m_realm = std::make_unique<TestRealm>(PassPicture::MakeLandscape(Landscape::Flat, 64, 64));
    GenerateRealmMeshes(&m_realm->Realm(), false);
    RestoreRealmBaseMeshes(Mesh());
    RebuildGlobalNeighbourhoodInformation(Mesh());
  }
  void TearDown() override {
    m_realm.reset();
    NavTest::TearDown();
  }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }
  static pfPolygonList& Tile(int t) { return Mesh().m_Tiles[t]; }
  static double TileArea(int t, bool raised) {
    double area = 0;
    for (const pfPolygon& p : Tile(t))
      if ((p.m_Type < 0) == raised) area += Area(p);
    return area;
  }
  static pfPolygon Quad(float x0, float y0, float x1, float y1, float z0, float z1, int type) {
    // z runs from z0 at x0 to z1 at x1.
    return MakePolygon({{x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}}, type);
  }

  std::unique_ptr<TestRealm> m_realm;
};

TEST_F(ObjectsTest, AnEmptyTileListChangesNothingButTheDirtyFlag) {
  const auto tiles = Mesh().m_Tiles;
  ASSERT_FALSE(g_NavNeighbourhoodDirty);
  MergePolygonsIntoTiles(Mesh(), {Quad(100, 100, 300, 300, 2000, 2000, -5)}, {}, true, false);
  EXPECT_TRUE(g_NavNeighbourhoodDirty);
  for (int t = 0; t < 256; ++t) {
    ASSERT_EQ(Tile(t).size(), tiles[t].size());
    for (std::size_t k = 0; k < tiles[t].size(); ++k) EXPECT_EQ(Tile(t)[k].m_Vertices, tiles[t][k].m_Vertices);
  }
}

TEST_F(ObjectsTest, ADeckAboveTheGroundIsClippedToItsTiles) {
  MergePolygonsIntoTiles(Mesh(), {Quad(600, 100, 1000, 300, 2000, 2000, -5)}, {}, false, false);
  EXPECT_TRUE(Mesh().m_ImpassablePolygons.empty());
  for (int t : {0, 16}) {
    ASSERT_EQ(Tile(t).size(), 2u) << t;
    const pfPolygon& deck = Tile(t)[1];
    EXPECT_EQ(deck.m_Type, -5);
    EXPECT_NEAR(Area(deck), 200.0 * 200.0, 1e-3);
    for (const pfVertex& v : Points(deck)) EXPECT_EQ(v.z, 2000.0f);
    // The terrain polygon is untouched.
    EXPECT_NEAR(Area(Tile(t)[0]), 800.0 * 800.0, 1e-3);
  }
  EXPECT_EQ(Tile(1).size(), 1u);
}

TEST_F(ObjectsTest, ADeckInTheRaisedPolygonsPlaneIsCutOutOfItAndRecorded) {
  Tile(0).push_back(Quad(100, 100, 500, 500, 2000, 2000, -2));
  MergePolygonsIntoTiles(Mesh(), {Quad(300, 100, 700, 300, 2000, 2000, -5)}, {}, false, false);
  ASSERT_EQ(Mesh().m_ImpassablePolygons.size(), 1u);
  EXPECT_NEAR(Area(Mesh().m_ImpassablePolygons[0]), 400.0 * 200.0, 1e-3);
  double raised = 0, deck = 0;
  for (const pfPolygon& p : Tile(0)) {
    if (p.m_Type == -2) raised += Area(p);
    if (p.m_Type == -5) deck += Area(p);
  }
  EXPECT_NEAR(raised, 400.0 * 400.0 - 200.0 * 200.0, 1.0);
  EXPECT_NEAR(deck, 400.0 * 200.0, 1e-3);
  EXPECT_NEAR(TileArea(0, false), 800.0 * 800.0, 1e-3);
}

TEST_F(ObjectsTest, ARampCrossingARaisedPolygonIsSplitWithStripsInBothPlanes) {
  Tile(0).push_back(Quad(100, 100, 700, 500, 2000, 2000, -2));
  // From 1500 at x = 100 to 2500 at x = 700: it crosses the raised plane at x = 400.
  const pfPolygon ramp = Quad(100, 200, 700, 400, 1500, 2500, -5);
  MergePolygonsIntoTiles(Mesh(), {ramp}, {}, false, false);

  ASSERT_EQ(Mesh().m_ImpassablePolygons.size(), 2u);
  const pfPolygon &inRaised = Mesh().m_ImpassablePolygons[0], &inRamp = Mesh().m_ImpassablePolygons[1];
  EXPECT_EQ(inRaised.m_Type, -2);
  EXPECT_EQ(inRamp.m_Type, -5);
  for (const pfPolygon* strip : {&inRaised, &inRamp}) ASSERT_EQ(strip->m_Vertices.size(), 4u);
  for (const pfVertex& v : Points(inRaised)) EXPECT_NEAR(v.z, 2000.0f, 0.01f);
  // 100 wide along the crossing (200 long) in each plane; the ramp's strip is
  // seen shortened by its slope from above.
  EXPECT_NEAR(std::fabs(Area(inRaised)), 100.0 * 200.0, 1.0);
  const double slope = std::atan2(1000.0, 600.0);
  EXPECT_NEAR(std::fabs(Area(inRamp)), 100.0 * std::cos(slope) * 200.0, 1.0);

  double raised = 0, rampArea = 0;
  std::vector<const pfPolygon*> pieces;
  for (const pfPolygon& p : Tile(0)) {
    if (p.m_Type == -2) raised += Area(p);
    if (p.m_Type == -5) {
      rampArea += Area(p);
      pieces.push_back(&p);
    }
  }
  EXPECT_NEAR(raised, 600.0 * 400.0 - 100.0 * 200.0, 1.0);
  EXPECT_NEAR(rampArea, 600.0 * 200.0 - 100.0 * std::cos(slope) * 200.0, 1.0);
  // One piece above the raised plane, one below it.
  bool above = false, below = false;
  for (const pfPolygon* piece : pieces) {
    const std::vector<pfVertex> points = Points(*piece);
    above = above || std::all_of(points.begin(), points.end(), [](const pfVertex& v) { return v.z >= 1999.0f; });
    below = below || std::all_of(points.begin(), points.end(), [](const pfVertex& v) { return v.z <= 2001.0f; });
  }
  EXPECT_TRUE(above);
  EXPECT_TRUE(below);
}

TEST_F(ObjectsTest, ASlabReachingIntoTheGroundCutsTheTerrainAlongTheGroundLine) {
  // From 1200 at x = 100 down to 800 at x = 500: it meets the ground (1000) at x = 300.
  MergePolygonsIntoTiles(Mesh(), {Quad(100, 200, 500, 400, 1200, 800, -5)}, {}, false, false);
  ASSERT_FALSE(Mesh().m_ImpassablePolygons.empty());
  for (const pfPolygon& cut : Mesh().m_ImpassablePolygons) {
    EXPECT_EQ(cut.m_Type, 0);
    for (const pfVertex& v : Points(cut)) {
      EXPECT_EQ(v.z, 0.0f);
      EXPECT_NEAR(v.y, 300.0f, 100.0f + 1.0f);
    }
  }
  // The part above the ground stays; what lies below it is dropped.
  double slab = 0;
  for (const pfPolygon& p : Tile(0))
    if (p.m_Type == -5) {
      slab += Area(p);
      for (const pfVertex& v : Points(p)) EXPECT_LE(v.x, 301.0f);
    }
  EXPECT_NEAR(slab, 200.0 * 200.0, 200.0);
  // The terrain loses the ground cuts' area.
  double cuts = 0;
  for (const pfPolygon& cut : Mesh().m_ImpassablePolygons) cuts += std::fabs(Area(cut));
  EXPECT_GT(cuts, 0.0);
  EXPECT_NEAR(TileArea(0, false), 800.0 * 800.0 - cuts, 1.0);
  for (const pfPolygon& p : Tile(0))
    if (p.m_Type >= 0) EXPECT_LT(ConcavityDepth(p), 0.01);
}

// A volume of one flat quad lying on the ground (1000) over the square.
pfVolume GroundVolume(float x0, float y0, float x1, float y1, int owner = 0) {
  pfVolume volume;
  volume.m_OwnerType = owner;
  volume.m_Polygons.push_back(MakePolygon({{x0, y0, 1000}, {x1, y0, 1000}, {x1, y1, 1000}, {x0, y1, 1000}}, -7));
  return volume;
}

TEST_F(ObjectsTest, EmptyObjectListsChangeNoTileButSetTheDirtyFlag) {
  g_NavWalkablePolygons.push_back(MakePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  g_NavWalkableSegments.push_back({1, 2, 3});
  const auto tiles = Mesh().m_Tiles;
  ApplyAllObjects(Mesh());
  EXPECT_TRUE(g_NavNeighbourhoodDirty);
  EXPECT_TRUE(g_NavWalkablePolygons.empty());
  EXPECT_TRUE(g_NavWalkableSegments.empty());
  for (int t = 0; t < 256; ++t) {
    ASSERT_EQ(Tile(t).size(), tiles[t].size());
    EXPECT_EQ(Tile(t)[0].m_Vertices, tiles[t][0].m_Vertices);
  }
  pfPolygonList list = {Quad(0, 0, 100, 100, 0, 0, 3)};
  std::vector<pfVolume> none;
  SubtractVolumes(none, list);
  ASSERT_EQ(list.size(), 1u);
}

TEST_F(ObjectsTest, AVolumeOnTheGroundCutsItsContactOutOfTheTerrain) {
  Mesh().m_ImpassableVolumes.push_back(GroundVolume(900, 100, 1100, 300));
  ApplyAllObjects(Mesh());
  // The contact, at height 0, is recorded once per terrain piece it is cut from.
  ASSERT_FALSE(Mesh().m_ImpassablePolygons.empty());
  const pfPolygon& contact = Mesh().m_ImpassablePolygons[0];
  EXPECT_EQ(contact.m_Type, 0);
  EXPECT_NEAR(Area(contact), 200.0 * 200.0, 1e-3);
  for (const pfVertex& v : Points(contact)) EXPECT_EQ(v.z, 0.0f);
  EXPECT_NEAR(TileArea(16, false), 800.0 * 800.0 - 200.0 * 200.0, 1.0);
  EXPECT_NEAR(TileArea(17, false), 800.0 * 800.0, 1e-3);
  EXPECT_TRUE(g_NavNeighbourhoodDirty);
}

TEST_F(ObjectsTest, TheContactIsRecordedOncePerTerrainPolygonOfTheTile) {
  // Three terrain polygons in the upper half of tile 0, the volume in its lower half.
  Tile(0) = {Quad(0, 500, 300, 800, 0, 0, 0), Quad(300, 500, 600, 800, 0, 0, 0), Quad(600, 500, 800, 800, 0, 0, 0)};
  Mesh().m_ImpassableVolumes.push_back(GroundVolume(100, 100, 300, 300));
  ApplyAllObjects(Mesh());
  EXPECT_EQ(Mesh().m_ImpassablePolygons.size(), 3u);
  EXPECT_NEAR(TileArea(0, false), 800.0 * 300.0, 1e-3);
}

TEST_F(ObjectsTest, OwnerTypeAndDistantVolumes) {
  // A raised polygon on the ground plane's height 0 (where footprints are traced).
  Tile(0).push_back(Quad(100, 100, 500, 500, 0, 0, -2));
  const auto before = Tile(0).back().m_Vertices;
  pfVolume same = GroundVolume(200, 200, 400, 400, -2);
  same.m_Polygons[0] = MakePolygon({{200, 200, 0}, {400, 200, 0}, {400, 400, 0}, {200, 400, 0}}, -7);
  pfPolygon footprint;
  EXPECT_FALSE(TraceFootprint(Tile(0).back(), same, footprint));
  std::vector<pfVolume> volumes = {same};
  ApplyImpassableVolumes(Mesh(), volumes, pfBox{}, false);
  bool kept = false;
  for (const pfPolygon& p : Tile(0)) kept = kept || p.m_Vertices == before;
  EXPECT_TRUE(kept);
  // Another owner: the footprint in the polygon's plane is cut out of it.
  volumes[0].m_OwnerType = 0;
  footprint = pfPolygon{};
  EXPECT_TRUE(TraceFootprint(Tile(0).back(), volumes[0], footprint));
  ApplyImpassableVolumes(Mesh(), volumes, pfBox{}, false);
  double raised = 0;
  for (const pfPolygon& p : Tile(0))
    if (p.m_Type == -2) raised += Area(p);
  EXPECT_NEAR(raised, 400.0 * 400.0 - 200.0 * 200.0, 1.0);

  // A volume beyond every tile changes nothing and traces no contact.
  const auto tiles = Mesh().m_Tiles;
  const std::size_t impassable = Mesh().m_ImpassablePolygons.size();
  std::vector<pfVolume> far = {GroundVolume(20000, 20000, 20100, 20100)};
  const std::size_t withFar = g_NavVertices.size();
  ApplyImpassableVolumes(Mesh(), far, pfBox{}, false);
  EXPECT_EQ(g_NavVertices.size(), withFar);
  EXPECT_EQ(Mesh().m_ImpassablePolygons.size(), impassable);
  for (int t = 0; t < 256; ++t) EXPECT_EQ(Tile(t).size(), tiles[t].size());
}

TEST_F(ObjectsTest, WingTileLists) {
  EXPECT_EQ(pfWingTileList(0), (std::vector<std::int32_t>{0, 16, 1}));
  EXPECT_EQ(pfWingTileList(255), (std::vector<std::int32_t>{255, 239, 254}));
  EXPECT_EQ(pfWingTileList(17), (std::vector<std::int32_t>{17, 1, 16, 33, 18}));
}

TEST_F(ObjectsTest, WingsOnlyOnOpenEdges) {
  // A 3 x 3 grid of squares without its middle: 12 outer edges, 4 around the hole.
  pfPolygonList ring;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != 1 || j != 1) ring.push_back(Quad(100 * i, 100 * j, 100 * (i + 1), 100 * (j + 1), 0, 0, 0));
  pfPolygonList wings;
  pfBuildWings(ring, 140.0f, wings);
  EXPECT_EQ(wings.size(), 16u);
}

TEST_F(ObjectsTest, WingPassOverEmptyTilesStillRebuilds) {
  for (pfPolygonList& tile : Mesh().m_Tiles) tile.clear();
  Mesh().m_PolygonIndex.assign(3, pfPolygonRef{});
  g_NavNeighbourhoodDirty = false;
  TryWings(Mesh());
  for (const pfPolygonList& tile : Mesh().m_Tiles) EXPECT_TRUE(tile.empty());
  EXPECT_TRUE(Mesh().m_ImpassablePolygons.empty());
  EXPECT_TRUE(Mesh().m_PolygonIndex.empty());
  EXPECT_FALSE(g_NavNeighbourhoodDirty);
}

TEST_F(ObjectsTest, WingsAre140WideAndLeaveAValidNeighbourhood) {
  ASSERT_FLOAT_EQ(Mesh().m_AgentRadius, 70.0f);
  for (pfPolygonList& tile : Mesh().m_Tiles) tile.clear();
  Tile(0) = Mesh().m_BaseTiles[0];
  TryWings(Mesh());
  // The wing on tile 0's northern edge reaches into tile 1, 140 long and
  // turned down by 45 degrees.
  const float reach = 140.0f * std::cos(0.785398185f);
  bool found = false;
  for (const pfPolygon& p : Tile(1)) {
    pfPolygon copy = p;
    copy.ResetCache();
    const pfBox b = copy.GetBounds(g_NavVertices);
    if (std::fabs(b.minY - 800.0f) < 0.01f && std::fabs(b.maxY - (800.0f + reach)) < 0.01f &&
        std::fabs(b.minZ + reach) < 0.01f && std::fabs(b.maxZ) < 0.01f)
      found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(g_NavNeighbourhoodDirty);
  std::size_t polygons = 0;
  for (int t = 0; t < 256; ++t)
    for (std::size_t k = 0; k < Tile(t).size(); ++k) {
      ++polygons;
      const pfPolygonRef& ref = Mesh().m_PolygonIndex[Tile(t)[k].m_Id];
      EXPECT_EQ(ref.m_TileX * 16 + ref.m_TileY, t);
      EXPECT_EQ(ref.m_Index, static_cast<int>(k));
    }
  EXPECT_EQ(Mesh().m_PolygonIndex.size(), polygons);
}

TEST_F(ObjectsTest, WingsOnAGeneratedMesh) {
  TryWings(Mesh());
  EXPECT_FALSE(g_NavNeighbourhoodDirty);
  std::size_t polygons = 0;
  for (int t = 0; t < 256; ++t)
    for (std::size_t k = 0; k < Tile(t).size(); ++k) {
      ++polygons;
      EXPECT_EQ(&Mesh().GetPolygon(Tile(t)[k].m_Id), &Tile(t)[k]);
    }
  EXPECT_EQ(Mesh().m_PolygonIndex.size(), polygons);
}

}  // namespace
