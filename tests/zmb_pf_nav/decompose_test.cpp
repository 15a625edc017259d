// Convex decomposition: ear clipping and the merge of the diagonals.
#include <cmath>
#include <random>

#include "navReference.h"
#include "zmb/pf/nav/pfSubtract.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;
using navtest::Area;

namespace {

// Decomposes outlines with known corners, then random ones, and checks the pieces and the
// diagonals behind them. Ear clipping cuts n vertices into triangles with n - 3 diagonals; those
// with convex corners of the outline at both ends are dropped again, which merges the pieces on
// their two sides. The kept diagonals therefore number one less than the pieces. GetEarDiagonals
// shows the most recent run, so it is read right after DecomposeConvex. Equal area sums and convex
// pieces together show that nothing was lost or covered twice.
class DecomposeTest : public navtest::NavTest {};

// Outline positions of each piece's vertices.
std::vector<std::vector<int>> Positions(const pfPolygon& outline, const pfPolygonList& pieces) {
  std::vector<std::vector<int>> result;
  for (const pfPolygon& piece : pieces) {
    std::vector<int> positions;
    // Finds the first match, so the outline must not repeat an id. An id that is not in it gives
    // the outline's size.
    for (std::uint32_t id : piece.m_Vertices)
      positions.push_back(int(std::find(outline.m_Vertices.begin(), outline.m_Vertices.end(), id) -
                              outline.m_Vertices.begin()));
    result.push_back(positions);
  }
  return result;
}

TEST_F(DecomposeTest, ConvexOutlineComesBackWhole) {
  pfPolygon hexagon;
  hexagon.m_Type = 6;
  for (int i = 0; i < 6; ++i) hexagon.m_Vertices.push_back(Id(std::cos(i * 1.0471976f) * 500, std::sin(i * 1.0471976f) * 500));
  // Two entries are already there, to show that pieces are appended and that m_Id is the index in
  // the whole list: the new one gets 2.
  pfPolygonList out(2);
  DecomposeConvex(hexagon, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].m_Vertices, hexagon.m_Vertices);
  EXPECT_EQ(out[2].m_Type, 6);
  EXPECT_EQ(out[2].m_Id, 2);
  ASSERT_EQ(GetEarDiagonals().size(), 3u);
  for (const pfEarDiagonal& d : GetEarDiagonals()) {
    // A hexagon has no reflex corner, so its 6 - 3 = 3 diagonals are all dropped and the triangles
    // merge back into one piece.
    EXPECT_TRUE(d.fromConvex && d.toConvex);
    EXPECT_FALSE(d.used);
  }
}

TEST_F(DecomposeTest, LShape) {
  // Position 0, at (50, 50), is the only reflex corner.
  const pfPolygon l = MakePolygon({{50, 50, 0}, {100, 50, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}, {50, 0, 0}}, 3);
  pfPolygonList out;
  DecomposeConvex(l, out);
  // Ears at positions 1, 2 and 0, in this order.
  const auto& d = GetEarDiagonals();
  ASSERT_EQ(d.size(), 3u);
  // Clipping an ear joins its two neighbours: ear 1 gives 0-2, ear 2 then gives 0-3, and ear 0
  // gives 5-3.
  EXPECT_EQ(std::make_pair(d[0].from, d[0].to), std::make_pair(0, 2));
  EXPECT_EQ(std::make_pair(d[1].from, d[1].to), std::make_pair(0, 3));
  EXPECT_EQ(std::make_pair(d[2].from, d[2].to), std::make_pair(5, 3));
  EXPECT_TRUE(d[0].used);
  EXPECT_TRUE(d[1].used);
  EXPECT_FALSE(d[2].used);  // both ends convex: dropped
  // The outer piece comes first and skips what the kept diagonals cut off. The pieces are not the
  // fewest possible: 0-3 alone would leave two convex ones, but 0-2 also ends at the reflex corner
  // and stays.
  EXPECT_EQ(Positions(l, out), (std::vector<std::vector<int>>{{0, 3, 4, 5}, {0, 2, 3}, {0, 1, 2}}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].m_Id, i);
    EXPECT_EQ(out[i].m_Type, 3);
  }
}

TEST_F(DecomposeTest, FanFromOneVertex) {
  // Position 0 at the centre, the others on a circle at 0, 40, 80, 180 and 270
  // degrees: every diagonal from 0 has a reflex end there.
  const double r = 3.14159265358979 / 180;
  pfPolygon fan = MakePolygon({{0, 0, 0}, {100, 0, 0}, {float(100 * std::cos(40 * r)), float(100 * std::sin(40 * r)), 0},
                               {float(100 * std::cos(80 * r)), float(100 * std::sin(80 * r)), 0}, {-100, 0, 0}, {0, -100, 0}});
  pfPolygonList out;
  DecomposeConvex(fan, out);
  // The corner at the centre spans 270 degrees, so the 6 - 3 = 3 diagonals are all kept and give
  // four pieces.
  EXPECT_EQ(Positions(fan, out), (std::vector<std::vector<int>>{{0, 4, 5}, {0, 3, 4}, {0, 2, 3}, {0, 1, 2}}));
}

TEST_F(DecomposeTest, SiblingDiagonalsEachBoundTheirOwnPiece) {
  // The kept diagonals 0-2, 5-7 and 7-9 lie side by side: the outer piece
  // jumps over each of them, and 7-9 is not walked past.
  const pfPolygon outline = MakePolygon({{1039.82f, 93.3501f, 0}, {1392.16f, 1417.76f, 0}, {481.546f, 1711.55f, 0},
                                         {-714.597f, 1503.85f, 0}, {-1618.34f, 948.867f, 0}, {-1597.05f, -354.876f, 0},
                                         {-995.482f, -1343.35f, 0}, {-233.233f, -983.729f, 0}, {688.04f, -1412.32f, 0},
                                         {1006.33f, -394.783f, 0}});
  pfPolygonList out;
  DecomposeConvex(outline, out);
  // The reflex corners are positions 0 and 7, and each kept diagonal ends at one of them. Of the
  // 10 - 3 = 7 diagonals three remain, which makes four pieces.
  EXPECT_EQ(Positions(outline, out),
            (std::vector<std::vector<int>>{{0, 2, 3, 4, 5, 7, 9}, {0, 1, 2}, {5, 6, 7}, {7, 8, 9}}));
  double area = 0;
  for (const pfPolygon& p : out) {
    EXPECT_TRUE(pfIsConvex(p));
    area += Area(p);
  }
  EXPECT_NEAR(area, Area(outline), 1e-2);
}

TEST_F(DecomposeTest, KeyholeBridgeDoesNotBlock) {
  const pfPolygon square = MakePolygon({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}}, 1);
  const pfPolygon hole = MakePolygon({{400, 300, 0}, {600, 400, 0}, {500, 600, 0}, {300, 500, 0}});
  pfPolygon keyhole;
  BuildKeyhole(square, hole, keyhole);
  // From the subject's leftmost vertex (0) round to it, to the hole's leftmost
  // (3), round the hole backwards to it.
  const auto& s = square.m_Vertices;
  const auto& h = hole.m_Vertices;
  // The bridge between s[0] and h[3] is walked in both directions, so both ids occur twice: 4 + 4
  // + 2 = 10 entries. Going round the hole backwards keeps the area to be covered on the same side
  // all along.
  EXPECT_EQ(keyhole.m_Vertices, (std::vector<std::uint32_t>{s[0], s[1], s[2], s[3], s[0], h[3], h[2], h[1], h[0], h[3]}));
  EXPECT_EQ(keyhole.m_Type, 1);
  pfPolygonList pieces;
  DecomposeConvex(keyhole, pieces);
  double area = 0;
  for (const pfPolygon& p : pieces) {
    EXPECT_TRUE(pfIsConvex(p));
    EXPECT_GT(Area(p), 0.0);
    area += Area(p);
  }
  // The hole covers 50000, so the pieces have to add up to 950000.
  EXPECT_NEAR(area, 1000.0 * 1000.0 - Area(hole), 1e-3);
}

TEST_F(DecomposeTest, RandomStarShapedOutlines) {
  std::mt19937 rng(99);
  for (int round = 0; round < 400; ++round) {
    // Rounds 0 to 389 use 5 to 14 vertices, the next eight 40, and the last two 200 and 1200 to
    // exercise long outlines.
    const int n = round < 390 ? 5 + round % 10 : (round < 398 ? 40 : (round == 398 ? 200 : 1200));
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " vertices");
    navtest::ResetNavState();
    std::uniform_real_distribution<double> radius(12000.0, 20000.0);
    pfPolygon outline;
    outline.m_Type = 2;
    for (int k = 0; k < n; ++k) {
      // The shift stays below half a step, so the angles strictly increase and the outline cannot
      // cross itself, however much the radii differ.
      const double a = 2 * 3.14159265358979 * (k + 0.5 * (rng() % 1000) / 1000.0) / n;
      const double rr = radius(rng);
      outline.m_Vertices.push_back(Id(float(30000 + rr * std::cos(a)), float(30000 + rr * std::sin(a))));
    }
    // Merged vertices would repeat an id in the outline and spoil the count of n - 3. Even with
    // 1200 vertices, neighbours are about 31 units or more apart.
    ASSERT_EQ(g_NavVertices.size(), std::size_t(n));
    pfPolygonList pieces;
    DecomposeConvex(outline, pieces);
    EXPECT_EQ(GetEarDiagonals().size(), std::size_t(n - 3));
    double area = 0;
    for (const pfPolygon& p : pieces) {
      EXPECT_TRUE(pfIsConvex(p));
      EXPECT_GT(Area(p), 0.0);
      area += Area(p);
    }
    // The tolerance is relative to the area, as these outlines are tens of thousands of units
    // wide.
    EXPECT_NEAR(area, Area(outline), Area(outline) * 1e-6);
  }
}

}  // namespace
