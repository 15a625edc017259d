// The per-kind surface hash.
#include <gtest/gtest.h>

#include <vector>

#include "qtk/sys/hash/crHash.h"
#include "zmb/obj/obEntityReader.h"

using QTK::Point;
using ZMB::EntityPersist;

namespace {

// Pins down the hash computed for each surface kind: what may vary without changing it, what must
// change it, and the exact bytes it covers. Surfaces built from three points pass through one
// helper that returns the whole table of 20 hashes, one per kind. The table starts filled with -7,
// so an entry that reads 0 was written by the code under test and not left over.
EntityPersist::Surface Tri(int kind, Point a, Point b, Point c) {
  EntityPersist::Surface s;
  s.m_nKind = kind;
  s.m_points = {a, b, c};
  return s;
}

std::array<QTK::i32, 20> Hashes(const std::vector<EntityPersist::Surface>& surfaces) {
  std::array<QTK::i32, 20> h;
  h.fill(-7);
  ZMB::ComputeSurfaceHashes(surfaces, h);
  return h;
}

// The second list swaps the two kind 3 triangles and rotates the points of each, so neither order
// may reach the hash.
TEST(SurfaceHash, SameTrianglesInAnyOrderHashEqual) {
  const Point a(0, 0, 5), b(100, 0), c(0, 100, 7), d(300, 300), e(400, 300, 1), f(300, 500);
  const auto one = Hashes({Tri(3, a, b, c), Tri(3, d, e, f), Tri(0, a, b, c)});
  const auto two = Hashes({Tri(0, c, a, b), Tri(3, f, d, e), Tri(3, b, c, a)});
  EXPECT_EQ(one, two);
  EXPECT_NE(one[3], 0);
  EXPECT_NE(one[0], 0);
  EXPECT_NE(one[0], one[3]);
  for (int k : {1, 2, 4, 9, 19}) EXPECT_EQ(one[k], 0) << k;
  // Another triangle changes the hash of its kind only.
  const auto moved = Hashes({Tri(3, a, b, c), Tri(3, d, e, Point(300, 501)), Tri(0, a, b, c)});
  EXPECT_NE(moved[3], one[3]);
  EXPECT_EQ(moved[0], one[0]);
}

// A surface with fewer than three points leaves its kind at 0, and the fourth point (50, 50) adds
// nothing.
TEST(SurfaceHash, ShortSurfacesTakeNoPartAndExtraPointsAreIgnored) {
  EntityPersist::Surface twoPoints;
  twoPoints.m_nKind = 5;
  twoPoints.m_points = {Point(1, 1), Point(2, 2)};
  EXPECT_EQ(Hashes({twoPoints})[5], 0);
  EntityPersist::Surface four = Tri(5, Point(0, 0), Point(10, 0), Point(0, 10));
  four.m_points.push_back(Point(50, 50));
  EXPECT_EQ(Hashes({four, twoPoints}), Hashes({Tri(5, Point(0, 0), Point(10, 0), Point(0, 10))}));
}

TEST(SurfaceHash, LayoutIsTrianglesByDescendingFirstPointAsLittleEndianInts) {
  // Triangle points ascend by x then y; triangles descend by their first point.
  const auto h = Hashes({Tri(1, Point(5, 1, 2), Point(1, 9), Point(1, 3, -4)),
                         Tri(1, Point(20, 0), Point(30, 0), Point(25, 5))});
  // Sorting turns the first triangle into (1,3), (1,9), (5,1). The other one starts at x 20 and so
  // comes first.
  const QTK::i32 expected[] = {20, 0, QTK::kNoHeight, 25, 5, QTK::kNoHeight, 30, 0, QTK::kNoHeight,
                               1, 3, -4, 1, 9, QTK::kNoHeight, 5, 1, 2};
  unsigned char bytes[sizeof(expected)];
  for (size_t i = 0; i < sizeof(expected) / 4; ++i) {
    const QTK::u32 v = static_cast<QTK::u32>(expected[i]);
    // Shifting fixes the byte order whatever the host uses.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  EXPECT_EQ(static_cast<QTK::u32>(h[1]), QTK::SuperFastHash(bytes, sizeof(bytes)));
}

}  // namespace
