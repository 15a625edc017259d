// Local adjacency and the pass-by-pass merge of convex neighbours.
#include "navTestSupport.h"
#include "zmb/pf/nav/pfPolygon.h"

using namespace ZMB;
using navtest::MakePolygon;
using navtest::Points;

namespace {

class MergeTest : public navtest::NavTest {};

pfPolygon Square(float x, float y, int type = 0, float size = 100) {
  return MakePolygon({{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}}, type);
}

TEST_F(MergeTest, LocalAdjacencyFromSharedIds) {
  pfPolygonList list = {Square(0, 0), Square(100, 0), Square(0, 100), Square(500, 500)};
  list[3].m_Neighbours[7] = 7;  // refilled from scratch
  BuildLocalAdjacency(list);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].m_Id, i);
  EXPECT_EQ(list[0].m_Centre, (pfVertex{50, 50, 0}));
  EXPECT_EQ(list[0].m_Neighbours, (std::map<std::int32_t, std::int32_t>{{1, 1}, {2, 2}}));
  EXPECT_EQ(list[1].m_Neighbours, (std::map<std::int32_t, std::int32_t>{{0, 3}}));
  EXPECT_EQ(list[0].m_Links.at(1), (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(list[0].m_Links.at(0).empty());
  EXPECT_TRUE(list[3].m_Neighbours.empty());
  // A second call on another list after the pool grew starts clean.
  pfPolygonList other = {Square(2000, 0), Square(2100, 0)};
  BuildLocalAdjacency(other);
  EXPECT_EQ(other[0].m_Neighbours, (std::map<std::int32_t, std::int32_t>{{1, 1}}));
  BuildLocalAdjacency(list);
  EXPECT_EQ(list[0].m_Neighbours, (std::map<std::int32_t, std::int32_t>{{1, 1}, {2, 2}}));
}

TEST_F(MergeTest, OnePolygonIsStoredUnchanged) {
  pfPolygonList list = {Square(0, 0, 4)};
  list[0].m_Id = 33;
  list[0].m_Neighbours[5] = 2;
  list[0].m_Links[2] = {5};
  pfPolygonList target = {Square(700, 700), Square(900, 900)};
  MergeConvexPolygons(list, target);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].m_Id, 33);
  EXPECT_EQ(target[0].m_Neighbours.at(5), 2);
  EXPECT_EQ(target[0].m_Links.at(2), (std::vector<std::int32_t>{5}));

  pfPolygonList empty;
  MergeConvexPolygons(empty, target);
  EXPECT_TRUE(target.empty());
}

TEST_F(MergeTest, TwoSquaresBecomeOneRectangle) {
  pfPolygonList list = {Square(0, 0), Square(100, 0)};
  pfPolygonList target;
  MergeConvexPolygons(list, target);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(Points(target[0]), (std::vector<pfVertex>{{0, 0, 0}, {200, 0, 0}, {200, 100, 0}, {0, 100, 0}}));
  EXPECT_TRUE(target[0].m_Neighbours.empty());
  EXPECT_TRUE(list.empty());

  // Three in a row need two merging passes: first squares 0 and 1, then the
  // rectangle with square 2.
  list = {Square(0, 300), Square(100, 300), Square(200, 300)};
  MergeConvexPolygons(list, target);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(Points(target[0]), (std::vector<pfVertex>{{0, 300, 0}, {300, 300, 0}, {300, 400, 0}, {0, 400, 0}}));
}

TEST_F(MergeTest, PiecesThatMustStayApart) {
  struct Case {
    const char* name;
    pfPolygonList list;
  };
  std::vector<Case> cases;
  // Two triangles whose union has a reflex corner at (100, 40).
  cases.push_back({"non-convex union",
                   {MakePolygon({{0, 0, 0}, {100, 40, 0}, {0, 100, 0}}), MakePolygon({{0, 0, 0}, {200, 0, 0}, {100, 40, 0}})}});
  cases.push_back({"different types", {Square(1000, 0, 1), Square(1100, 0, 2)}});
  // A flat square beside one that rises by 10 over its width: each is planar,
  // their joined outline is not.
  cases.push_back({"fold", {MakePolygon({{2000, 0, 0}, {2100, 0, 0}, {2100, 100, 0}, {2000, 100, 0}}),
                            MakePolygon({{2100, 0, 0}, {2200, 0, 10}, {2200, 100, 10}, {2100, 100, 0}})}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<pfVertex> first = Points(c.list[0]), second = Points(c.list[1]);
    pfPolygonList target;
    MergeConvexPolygons(c.list, target);
    ASSERT_EQ(target.size(), 2u);
    EXPECT_EQ(Points(target[0]), first);
    EXPECT_EQ(Points(target[1]), second);
  }
}

TEST_F(MergeTest, FirstAcceptableNeighbourWins) {
  // Square 0 can join 1 (right) or 2 (above); the lower position wins, and 2
  // then joins nothing in this pass but the merged rectangle cannot take it.
  pfPolygonList list = {Square(0, 0), Square(100, 0), Square(0, 100)};
  pfPolygonList target;
  MergeConvexPolygons(list, target);
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(Points(target[0]), (std::vector<pfVertex>{{0, 0, 0}, {200, 0, 0}, {200, 100, 0}, {0, 100, 0}}));
  EXPECT_EQ(Points(target[1]), (std::vector<pfVertex>{{0, 100, 0}, {100, 100, 0}, {100, 200, 0}, {0, 200, 0}}));
}

TEST_F(MergeTest, AppendNumbered) {
  pfPolygonList list(2);
  pfPolygon p = Square(0, 0);
  EXPECT_EQ(AppendNumbered(list, p), 2);
  EXPECT_EQ(p.m_Id, 2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].m_Id, 2);
  EXPECT_EQ(list[2].m_Vertices, p.m_Vertices);
}

}  // namespace
