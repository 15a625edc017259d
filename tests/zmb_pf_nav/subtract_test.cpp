// Polygon subtraction: classification, the keyhole, the clipper cases, and the
// tile cutter's subtract mode against its prism mode.
#include <cmath>
#include <algorithm>
#include <random>

#include "navReference.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfSubtract.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;
using navtest::Points;
using namespace navtest;

namespace {

class SubtractTest : public navtest::NavTest {};

TEST_F(SubtractTest, Classification) {
  struct Case {
    const char* name;
    std::vector<pfVertex> clipper;
    int expected;
  };
  const std::vector<Case> cases = {
      {"boxes apart", {{200, 0, 0}, {300, 0, 0}, {300, 100, 0}}, 0},
      {"boxes overlap, shapes apart", {{90, 110, 0}, {200, 110, 0}, {200, 200, 0}}, 0},
      {"crossing", {{50, -50, 0}, {150, -50, 0}, {150, 50, 0}, {50, 50, 0}}, 1},
      {"touching from outside", {{50, -100, 0}, {100, -50, 0}, {50, 0, 0}, {0, -50, 0}}, 1},
      // Within the on-edge tolerance, but the boxes are apart.
      {"vertex 2.5 below the edge", {{50, -102.5f, 0}, {100, -52.5f, 0}, {50, -2.5f, 0}, {0, -52.5f, 0}}, 0},
      {"strictly inside", {{40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}}, 2},
      {"covering", {{-10, -10, 0}, {110, -10, 0}, {110, 110, 0}, {-10, 110, 0}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    navtest::ResetNavState();
    pfPolygon subject = Rect(0, 0, 100, 100);
    pfPolygon clipper;
    for (const pfVertex& v : c.clipper) clipper.m_Vertices.push_back(Id(v.x, v.y, v.z));
    EXPECT_EQ(ClassifyOverlap(subject, clipper), c.expected);
  }
}

TEST_F(SubtractTest, SimpleClasses) {
  pfPolygon subject = Rect(0, 0, 100, 100, 0, 5);
  subject.m_Neighbours[2] = 1;
  subject.m_Links[1] = {2};
  pfPolygon far = Rect(500, 500, 600, 600);
  pfPolygonList out;
  SubtractPolygon(subject, far, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_Vertices, subject.m_Vertices);
  EXPECT_TRUE(out[0].m_Neighbours.empty());
  EXPECT_TRUE(out[0].m_Links.empty());
  EXPECT_EQ(out[0].m_Type, 5);
  pfPolygon cover = Rect(-10, -10, 110, 110);
  out.clear();
  SubtractPolygon(subject, cover, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(SubtractTest, HoleBecomesAKeyhole) {
  pfPolygon subject = Rect(0, 0, 1000, 1000, 0, 3);
  pfPolygon hole = Regular(500, 450, 150, 5, 0.3f);
  pfPolygonList out;
  SubtractPolygon(subject, hole, out);
  pfPolygon keyhole;
  BuildKeyhole(subject, hole, keyhole);
  pfPolygonList direct;
  DecomposeConvex(keyhole, direct);
  ASSERT_EQ(out.size(), direct.size());
  double area = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    EXPECT_EQ(out[k].m_Vertices, direct[k].m_Vertices);
    EXPECT_EQ(out[k].m_Type, 3);
    EXPECT_TRUE(pfIsConvex(out[k]));
    area += Area(ToOutline(out[k]));
  }
  EXPECT_NEAR(area, 1000.0 * 1000.0 - Area(ToOutline(hole)), 1e-2);
}

TEST_F(SubtractTest, ConvexPairsLoseExactlyTheOverlap) {
  for (const ConvexPair& c : kConvexPairs) {
    SCOPED_TRACE(c.name);
    navtest::ResetNavState();
    pfPolygon subject = PairSubject();
    pfPolygon clipper = Regular(c.cx, c.cy, c.radius, c.corners, c.turn);
    pfPolygonList out;
    SubtractPolygon(subject, clipper, out);
    // Crossing points weld onto vertices within 3 units, which moves the
    // outline a little.
    ExpectRestOfSubject(out, subject, clipper, 50.0);
  }
}

TEST_F(SubtractTest, TouchingPairs) {
  // Touching from outside at a vertex on the edge: the subject comes back with
  // that vertex in its outline.
  pfPolygon subject = Rect(0, 0, 100, 100);
  pfPolygon diamond = MakePolygon({{50, -100, 0}, {100, -50, 0}, {50, 0, 0}, {0, -50, 0}});
  pfPolygonList out;
  SubtractPolygon(subject, diamond, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_Vertices.size(), 5u);
  EXPECT_NEAR(Area(ToOutline(out[0])), 10000.0, 1e-6);
  // An inscribed diamond: the four corners.
  navtest::ResetNavState();
  subject = Rect(0, 0, 100, 100);
  pfPolygon inscribed = MakePolygon({{50, 0, 0}, {100, 50, 0}, {50, 100, 0}, {0, 50, 0}});
  out.clear();
  SubtractPolygon(subject, inscribed, out);
  ASSERT_EQ(out.size(), 4u);
  for (const pfPolygon& p : out) EXPECT_NEAR(Area(ToOutline(p)), 1250.0, 1e-6);
  // In contact, but nothing lies on the other outline: no start, nothing.
  navtest::ResetNavState();
  subject = Rect(0, 0, 100, 100);
  pfPolygon poke = MakePolygon({{50, -99, 0}, {100, -49, 0}, {50, 1, 0}, {0, -49, 0}});
  EXPECT_EQ(ClassifyOverlap(subject, poke), 1);
  out.clear();
  SubtractPolygon(subject, poke, out);
  EXPECT_TRUE(out.empty());
}

// 16 x 16 tiles of 800 units, each base tile its own rectangle.
void MakeTiles() {
  for (int tx = 0; tx < 16; ++tx)
    for (int ty = 0; ty < 16; ++ty) {
      pfPolygon tile = Rect(tx * 800.0f, ty * 800.0f, (tx + 1) * 800.0f, (ty + 1) * 800.0f, 0, tx * 16 + ty);
      g_NavTerrainTiles.push_back(tile);
      g_NavMeshes[0].m_BaseTiles[tx * 16 + ty] = {tile};
    }
}

double TileArea(bool& convex) {
  double area = 0;
  convex = true;
  for (const pfPolygonList& tile : g_NavMeshes[0].m_BaseTiles)
    for (const pfPolygon& p : tile) {
      area += Area(ToOutline(p));
      convex = convex && pfIsConvex(p);
    }
  return area;
}

TEST_F(SubtractTest, TileCutterModesKeepTheSameArea) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Rotated convex cutters about tile corners and borders, far apart, so
    // that each crosses the polygons of two or four tiles. They must cross
    // properly: a cutter that passes a tile corner within a few units without
    // crossing counts as touching it, and the clipper then finds no start and
    // drops the piece (as specified), so such cutters are drawn again.
    std::vector<std::tuple<float, float, float, int, float>> cutters;
    while (cutters.size() < 5) {
      const int k = int(cutters.size());
      const float cx = 800.0f * float(2 + 3 * k) + float(rng() % 200) - 100.0f;
      const float cy = 800.0f * float(2 + 2 * k + rng() % 2) + float(rng() % 600) - 300.0f;
      const float r = 150.0f + float(rng() % 100), turn = float(rng() % 628) / 100.0f;
      const int n = 3 + int(rng() % 5);
      bool proper = true;
      for (int i = 0; i < n && proper; ++i) {
        const double a0 = turn + 2 * 3.14159265358979 * i / n, a1 = turn + 2 * 3.14159265358979 * (i + 1) / n;
        const P2 p{cx + r * std::cos(a0), cy + r * std::sin(a0)}, q{cx + r * std::cos(a1), cy + r * std::sin(a1)};
        // Vertices away from the tile lines, edges away from the tile corners.
        proper = std::fabs(std::remainder(p.x, 800.0)) > 10 && std::fabs(std::remainder(p.y, 800.0)) > 10;
        for (double gx = std::floor(cx / 800 - 1) * 800; gx <= cx + 800 && proper; gx += 800)
          for (double gy = std::floor(cy / 800 - 1) * 800; gy <= cy + 800 && proper; gy += 800) {
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double t = std::clamp(((gx - p.x) * dx + (gy - p.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            proper = std::hypot(p.x + dx * t - gx, p.y + dy * t - gy) > 10;
          }
      }
      if (proper) cutters.emplace_back(cx, cy, r, n, turn);
    }
    double areas[2], perimeter = 0;
    std::size_t counts[2];
    for (int mode = 0; mode < 2; ++mode) {
      navtest::ResetNavState();
      MakeTiles();
      pfPolygonList cuts;
      for (const auto& [cx, cy, r, n, turn] : cutters) cuts.push_back(Regular(cx, cy, r, n, turn));
      double cutArea = 0;
      perimeter = 0;
      for (pfPolygon& c : cuts) {
        cutArea += Area(ToOutline(c));
        perimeter += pfPolygonPerimeter(c);
      }
      CutTilePolygons(g_NavMeshes[0], cuts, mode == 1);
      EXPECT_TRUE(g_NavNeighbourhoodDirty);
      bool convex;
      areas[mode] = TileArea(convex);
      EXPECT_TRUE(convex);
      // Points within 1.0 of a cutting plane count as on it, and points weld
      // within 3 units: the outlines may move by about a unit.
      EXPECT_NEAR(areas[mode], 12800.0 * 12800.0 - cutArea, perimeter);
      counts[mode] = 0;
      for (const pfPolygonList& tile : g_NavMeshes[0].m_BaseTiles) counts[mode] += tile.size();
    }
    EXPECT_NEAR(areas[0], areas[1], perimeter);
    EXPECT_GT(counts[1], 256u);
  }
}

TEST_F(SubtractTest, SplitByBox) {
  pfPolygon p = Rect(0, 0, 1000, 1000, 0, 9);
  p.m_Neighbours[1] = 0;
  pfPolygonList out;
  SplitPolygonByBox({2000, 2000, 0, 3000, 3000, 0}, p, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_Vertices, p.m_Vertices);
  EXPECT_TRUE(p.m_Neighbours.empty());
  out.clear();
  SplitPolygonByBox({400, 400, 0, 600, 600, 0}, p, out);
  ASSERT_EQ(out.size(), 9u);
  // The middle piece is the box grown by 20.
  bool found = false;
  for (const pfPolygon& piece : out)
    found = found || std::abs(Area(ToOutline(piece)) - 240.0 * 240.0) < 1e-6;
  EXPECT_TRUE(found);
}

}  // namespace
