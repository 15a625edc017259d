// The sweep contact query: a bare point against one-sided ground faces over
// the mesh, a body of radius 600 against upright and level slide faces, their
// section ends and rims, ties and the strict acceptance at the end point.
#include <cmath>

#include "navTestSupport.h"
#include "zmb/pf/nav/pfCollision.h"
#include "zmb/pf/nav/pfSweep.h"

using namespace ZMB;
using namespace navtest;

namespace {

class SweepTest : public NavTest {
 protected:
  // One tile outline over 0..4000 and, when asked, one mesh polygon in it.
  void MeshTile(bool withPolygon) {
    g_NavTerrainTiles.push_back(MakePolygon({{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}}, 0));
    if (withPolygon) Mesh().m_Tiles[0].push_back(MakePolygon({{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}}, 0));
  }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }
  // A flat ground square (counter-clockwise, facing up) at height z.
  static pfPolygon Ground(float z, int kind = kCollideFlat) {
    return MakePolygon({{0, 0, z}, {4000, 0, z}, {4000, 4000, z}, {0, 4000, z}}, kind);
  }
  // An upright wall in the plane x = 1000 over y 0..1000 and z 0..1000.
  static pfPolygon Wall(int kind = kCollideImpassable) {
    return MakePolygon({{1000, 0, 0}, {1000, 1000, 0}, {1000, 1000, 1000}, {1000, 0, 1000}}, kind);
  }

  std::int32_t Sweep(pfPolygonList soup, const pfVertex& p, const QTK::Vector3F& v, bool afterSlide = false,
                     bool slideOnly = false) {
    m_plane = pfPlane{};
    return pfSweepContact(Mesh(), p, v, afterSlide, m_contact, m_plane, soup, slideOnly);
  }

  pfVertex m_contact;
  pfPlane m_plane;
};

TEST_F(SweepTest, AZeroDisplacementHitsNothing) {
  MeshTile(true);
  const pfVertex p{500, 500, 500};
  EXPECT_EQ(Sweep({Ground(500), Wall()}, p, {0, 0, 0}), -1);
  EXPECT_EQ(m_contact, p);
  EXPECT_FALSE(m_plane.IsComputed());
}

TEST_F(SweepTest, AFallStopsOnGroundOnlyOverTheMesh) {
  MeshTile(true);
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, 1000}, {0, 0, -2000}), 0);
  EXPECT_EQ(m_contact, (pfVertex{500, 700, 0}));
  EXPECT_EQ(m_plane.Normal(), (QTK::Vector3F{0, 0, 1}));
  // slideOnly skips the ground.
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, 1000}, {0, 0, -2000}, false, true), -1);

  // The same fall where the tile holds no mesh polygon passes through.
  ResetNavState();
  MeshTile(false);
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, 1000}, {0, 0, -2000}), -1);
  EXPECT_EQ(m_contact, (pfVertex{500, 700, -1000}));
}

TEST_F(SweepTest, GroundFacesAreOneSided) {
  MeshTile(true);
  // Upwards through the face, and along it: no contact.
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, -1000}, {0, 0, 2000}), -1);
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, 0}, {1000, 0, 0}), -1);
  // A walkable volume's polygon (kind 3) stops a fall like the terrain.
  EXPECT_EQ(Sweep({Ground(100, kCollideWalkable)}, {500, 700, 1000}, {0, 0, -2000}), 0);
  EXPECT_EQ(m_contact, (pfVertex{500, 700, 100}));
}

TEST_F(SweepTest, CrossingExactlyAtTheEndIsNoContact) {
  MeshTile(true);
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, 1000}, {0, 0, -1000}), -1);
  EXPECT_EQ(m_contact, (pfVertex{500, 700, 0}));
  EXPECT_EQ(Sweep({Ground(0)}, {500, 700, 1000}, {0, 0, -1000.5f}), 0);
}

TEST_F(SweepTest, AStartWithinReachOfAnUprightFace) {
  const pfVertex p{500, 500, 500};
  // Toward the face: an immediate stop at p against the face.
  EXPECT_EQ(Sweep({Wall()}, p, {1000, 0, 0}), 0);
  EXPECT_EQ(m_contact, p);
  EXPECT_EQ(std::fabs(m_plane.nx), 1.0f);
  // Away from it and along it: the face is ignored.
  EXPECT_EQ(Sweep({Wall()}, p, {-1000, 0, 0}), -1);
  EXPECT_EQ(m_contact, (pfVertex{-500, 500, 500}));
  EXPECT_EQ(Sweep({Wall()}, p, {0, 300, 0}), -1);
}

TEST_F(SweepTest, LevelMotionStopsAtTheRadiusFromTheTraceLine) {
  struct Case {
    pfVertex p;
    QTK::Vector3F v;
    pfVertex contact;
  };
  const Case cases[] = {
      {{0, 500, 500}, {1000, 0, 0}, {400, 500, 500}},
      {{0, 500, 500}, {2000, 0, 0}, {400, 500, 500}},
      {{2000, 500, 200}, {-2000, 0, 0}, {1600, 500, 200}},  // from the other side
      {{0, 500, 500}, {300, 0, 0}, {300, 500, 500}},        // too short: no contact
  };
  for (const Case& c : cases) {
    const std::int32_t hit = Sweep({Wall()}, c.p, c.v);
    EXPECT_EQ(hit, c.contact == c.p + c.v ? -1 : 0) << c.p.x << " " << c.v.x;
    EXPECT_NEAR(m_contact.x, c.contact.x, 0.01f);
    EXPECT_EQ(m_contact.y, c.contact.y);
    EXPECT_EQ(m_contact.z, c.contact.z);
  }
}

TEST_F(SweepTest, TheEndsOfTheSectionAndAfterSlide) {
  // Beside the wall's end (1000, 1000): 360 from it, moving along the wall.
  const pfVertex p{1300, 1200, 500};
  EXPECT_EQ(Sweep({Wall()}, p, {0, -500, 0}), 0);
  EXPECT_EQ(m_contact, p);
  // The cap's plane faces p, across the line from the end to p.
  EXPECT_NEAR(m_plane.nx, 300.0f / std::sqrt(130000.0f), 1e-5f);
  EXPECT_NEAR(m_plane.ny, 200.0f / std::sqrt(130000.0f), 1e-5f);
  // After a slide the end alone does not stop a motion that keeps its
  // distance from the face ...
  EXPECT_EQ(Sweep({Wall()}, p, {0, -500, 0}, true), -1);
  // ... and does when the motion also approaches the face.
  EXPECT_EQ(Sweep({Wall()}, p, {-300, -300, 0}, true), 0);
  EXPECT_EQ(m_contact, p);
  // From farther away the cap stops the motion on the circle of radius 600.
  EXPECT_EQ(Sweep({Wall()}, {1300, 2000, 500}, {0, -1000, 0}), 0);
  EXPECT_NEAR(m_contact.y, 1000.0f + std::sqrt(600.0f * 600.0f - 300.0f * 300.0f), 0.05f);
  EXPECT_EQ(m_contact.x, 1300.0f);
}

TEST_F(SweepTest, AFallOntoTheTopOfAWallStopsAboveItsRim) {
  EXPECT_EQ(Sweep({Wall()}, {1100, 500, 2000}, {0, 0, -2000}), 0);
  EXPECT_EQ(m_contact.x, 1100.0f);
  EXPECT_EQ(m_contact.y, 500.0f);
  EXPECT_NEAR(m_contact.z, 1000.1f, 1e-3f);
  EXPECT_EQ(m_plane.Normal(), (QTK::Vector3F{0, 0, 1}));
  EXPECT_NEAR(m_plane.d, 1000.1f, 1e-3f);
  // Falling past the wall far beside it: nothing.
  EXPECT_EQ(Sweep({Wall()}, {1700, 500, 2000}, {0, 0, -2000}), -1);
}

TEST_F(SweepTest, LevelSlideFaces) {
  // A level impassable slab at height 300 over 0..1000.
  const pfPolygon slab = MakePolygon({{0, 0, 300}, {1000, 0, 300}, {1000, 1000, 300}, {0, 1000, 300}}, 1);
  // Falling onto it: stops 0.01 above it, also beside it within 600.
  EXPECT_EQ(Sweep({slab}, {500, 500, 1000}, {0, 0, -1000}), 0);
  EXPECT_NEAR(m_contact.z, 300.01f, 1e-4f);
  EXPECT_EQ(Sweep({slab}, {1500, 500, 1000}, {0, 0, -1000}), 0);
  EXPECT_EQ(Sweep({slab}, {1700, 500, 1000}, {0, 0, -1000}), -1);
  // Starting on it and moving off it downwards: an immediate stop; level
  // motion over it never stops.
  EXPECT_EQ(Sweep({slab}, {500, 500, 300.005f}, {0, 0, -100}), 0);
  EXPECT_EQ(m_contact, (pfVertex{500, 500, 300.005f}));
  EXPECT_EQ(Sweep({slab}, {500, 500, 300.005f}, {100, 0, 0}), -1);
  // Rising from below stops 0.01 under it.
  EXPECT_EQ(Sweep({slab}, {500, 500, 0}, {0, 0, 1000}), 0);
  EXPECT_NEAR(m_contact.z, 299.99f, 1e-4f);
}

TEST_F(SweepTest, TheEarlierPolygonWinsATie) {
  MeshTile(true);
  EXPECT_EQ(Sweep({Wall(), Wall(kCollideSteep)}, {0, 500, 500}, {1000, 0, 0}), 0);
  EXPECT_EQ(Sweep({Ground(0), Wall(kCollideSteep), Wall()}, {0, 500, 500}, {1000, 0, 0}), 1);
  // Ground faces are tested first, but a nearer slide contact still wins.
  EXPECT_EQ(Sweep({Ground(0), Wall()}, {500, 500, 800}, {1000, 0, -1600}), 1);
  // Two ground faces at one height: the first.
  EXPECT_EQ(Sweep({Ground(0, kCollideWalkable), Ground(0)}, {500, 700, 1000}, {0, 0, -2000}), 0);
}

}  // namespace
