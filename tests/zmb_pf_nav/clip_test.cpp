// The general clipper: flags, the walk, contacts and the dropped outlines.
#include "navTestSupport.h"
#include "zmb/pf/nav/pfSubtract.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;
using navtest::Points;

namespace {

class ClipTest : public navtest::NavTest {};

std::vector<pfVertex> ToPoints(const std::vector<std::uint32_t>& ids) {
  std::vector<pfVertex> points;
  for (std::uint32_t id : ids) points.push_back(navtest::V(id));
  return points;
}

// The flag of the record of a point in a clip list.
int FlagAt(const std::vector<pfClipVertex>& list, const pfVertex& p) {
  for (const pfClipVertex& r : list)
    if (navtest::V(r.id) == p) return r.flag;
  return -1;
}

TEST_F(ClipTest, WorkedExample) {
  const pfPolygon subject = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 7);
  const pfPolygon clipper = MakePolygon({{50, -50, 0}, {150, -50, 0}, {150, 50, 0}, {50, 50, 0}});
  pfPolygonList out;
  ClipPolygons(subject, clipper, out);
  const pfClipReport& report = GetLastClipReport();
  // The lists sorted along the edges, with the crossings inserted.
  const std::vector<pfVertex> subjectPoints = {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {100, 50, 0}, {100, 100, 0}, {0, 100, 0}};
  const std::vector<pfVertex> clipperPoints = {{50, -50, 0}, {150, -50, 0}, {150, 50, 0}, {100, 50, 0}, {50, 50, 0}, {50, 0, 0}};
  std::vector<std::uint32_t> ids;
  for (const pfClipVertex& r : report.subject) ids.push_back(std::uint32_t(r.id));
  EXPECT_EQ(ToPoints(ids), subjectPoints);
  ids.clear();
  for (const pfClipVertex& r : report.clipper) ids.push_back(std::uint32_t(r.id));
  EXPECT_EQ(ToPoints(ids), clipperPoints);
  EXPECT_EQ(FlagAt(report.subject, {50, 0, 0}), 1);   // "exit"
  EXPECT_EQ(FlagAt(report.subject, {100, 50, 0}), 2);  // "enter"
  EXPECT_EQ(FlagAt(report.clipper, {100, 50, 0}), 2);  // "enter"
  EXPECT_EQ(FlagAt(report.clipper, {50, 0, 0}), 1);    // "exit"
  EXPECT_EQ(report.subject[3].twin, 3);
  EXPECT_EQ(report.clipper[5].twin, 1);
  for (const pfClipVertex& r : report.subject) EXPECT_EQ(r.partner, -1);

  // Backwards from (50, 0) along the subject, then forwards along the clipper.
  ASSERT_EQ(report.walks.size(), 1u);
  EXPECT_EQ(ToPoints(report.walks[0]),
            (std::vector<pfVertex>{{50, 0, 0}, {0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 50, 0}, {50, 50, 0}}));
  ASSERT_EQ(report.outlines.size(), 1u);
  EXPECT_EQ(Points(report.outlines[0]),
            (std::vector<pfVertex>{{50, 50, 0}, {100, 50, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}, {50, 0, 0}}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Points(out[0]), (std::vector<pfVertex>{{50, 50, 0}, {0, 100, 0}, {0, 0, 0}, {50, 0, 0}}));
  EXPECT_EQ(Points(out[1]), (std::vector<pfVertex>{{50, 50, 0}, {100, 100, 0}, {0, 100, 0}}));
  EXPECT_EQ(Points(out[2]), (std::vector<pfVertex>{{50, 50, 0}, {100, 50, 0}, {100, 100, 0}}));
  for (const pfPolygon& p : out) EXPECT_EQ(p.m_Type, 7);
}

TEST_F(ClipTest, NeighbouringCutReusesCrossings) {
  const pfPolygon clipper = MakePolygon({{50, -50, 0}, {150, -50, 0}, {150, 50, 0}, {50, 50, 0}});
  const pfPolygon left = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  const pfPolygon right = MakePolygon({{100, 0, 0}, {200, 0, 0}, {200, 100, 0}, {100, 100, 0}});
  pfPolygonList leftPieces, rightPieces;
  ClipPolygons(left, clipper, leftPieces);
  const std::size_t before = g_NavVertices.size();
  ClipPolygons(right, clipper, rightPieces);
  // The crossing (100, 50) on the shared edge is found again; only (150, 0) is new.
  EXPECT_EQ(g_NavVertices.size(), before + 1);
  const std::uint32_t crossing = Id(100, 50);
  auto uses = [&](const pfPolygonList& pieces) {
    int count = 0;
    for (const pfPolygon& p : pieces) count += int(std::count(p.m_Vertices.begin(), p.m_Vertices.end(), crossing));
    return count;
  };
  EXPECT_GT(uses(leftPieces), 0);
  EXPECT_GT(uses(rightPieces), 0);
}

TEST_F(ClipTest, ContactsNearAnEdgeEndComeFromTheOnEdgeTests) {
  const pfPolygon subject = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 2);
  // A diamond below the subject whose top lies 0.05 above the bottom edge: its
  // edges cross that edge within 3.0 of the top, which is taken as a vertex on
  // the edge and becomes one shared vertex of the result.
  const pfPolygon diamond = MakePolygon({{50, -99.95f, 0}, {100, -49.95f, 0}, {50, 0.05f, 0}, {0, -49.95f, 0}});
  const std::uint32_t top = diamond.m_Vertices[2];
  pfPolygonList out;
  ClipPolygons(subject, diamond, out);
  const pfClipReport& report = GetLastClipReport();
  ASSERT_EQ(report.subject.size(), 5u);  // no crossing records, the top once
  EXPECT_EQ(report.subject[1].id, std::int32_t(top));
  EXPECT_EQ(report.subject[1].flag, 3);  // "exit-enter": touched from the wanted side
  EXPECT_EQ(report.clipper[2].flag, 4);  // "enter-exit"
  // The first walk only resolves the touching point; the second goes round.
  ASSERT_EQ(report.walks.size(), 2u);
  EXPECT_EQ(report.walks[0].size(), 1u);
  ASSERT_EQ(report.outlines.size(), 1u);
  EXPECT_EQ(report.outlines[0].m_Vertices, (std::vector<std::uint32_t>{top, subject.m_Vertices[1], subject.m_Vertices[2],
                                                                       subject.m_Vertices[3], subject.m_Vertices[0]}));
  // The top is a reflex corner by 0.05, so the outline comes back in two pieces.
  ASSERT_EQ(out.size(), 2u);
  for (const pfPolygon& p : out) {
    EXPECT_TRUE(pfIsConvex(p));
    EXPECT_EQ(std::count(p.m_Vertices.begin(), p.m_Vertices.end(), top), 1);
  }
}

TEST_F(ClipTest, NoStartRecordAppendsNothing) {
  const pfPolygon subject = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  // The top lies 1.0 inside: the edges cross the subject's edge 1.4 from it
  // (no crossing) and the top is too far from the edge for the on-edge test at
  // a right-angled corner (tolerance 0.1): nothing is on the other outline.
  const pfPolygon diamond = MakePolygon({{50, -99, 0}, {100, -49, 0}, {50, 1, 0}, {0, -49, 0}});
  pfPolygonList out;
  ClipPolygons(subject, diamond, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(GetLastClipReport().walks.empty());
}

TEST_F(ClipTest, ClosedWalksThatAreDropped) {
  const pfPolygon subject = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 4);
  const std::uint32_t a = Id(0, 0), b = Id(100, 0), c = Id(100, 100), d = Id(0, 100);
  struct Case {
    std::vector<std::uint32_t> walk;
    bool kept;
  };
  const Case cases[] = {{{a}, false},          {{a, b}, false},       {{a, b, c, b}, false},
                        {{a, b, c, d, c, b}, false}, {{a, b, c}, true}, {{a, b, c, d}, true}};
  for (const Case& k : cases) {
    pfPolygon outline;
    EXPECT_EQ(AcceptClipOutline(k.walk, subject, outline), k.kept) << k.walk.size();
  }
  // A clockwise walk is turned round and takes the subject's type.
  pfPolygon outline;
  ASSERT_TRUE(AcceptClipOutline({a, d, c, b}, subject, outline));
  EXPECT_EQ(outline.m_Vertices, (std::vector<std::uint32_t>{b, c, d, a}));
  EXPECT_EQ(outline.m_Type, 4);
}

}  // namespace
