// The vertex pool: welding within 3 units, the cells and buckets of the hash,
// first-match ties, and growth beyond the chain array's initial room.
#include <climits>

#include "navTestSupport.h"

using namespace ZMB;
using navtest::Id;

namespace {

class VertexPoolTest : public navtest::NavTest {};

struct Entry {
  pfVertex point;
  std::int32_t id;  // the id the pool must return
};

struct Sequence {
  const char* name;
  std::vector<Entry> entries;
};

TEST_F(VertexPoolTest, WeldsPointsCloserThanThreeUnits) {
  const std::vector<Sequence> cases = {
      {"repeat and x", {{{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {{2.9f, 0, 0}, 0}, {{3.0f, 0, 0}, 1}}},
      {"z counts", {{{0, 0, 0}, 0}, {{0, 0, 2.99f}, 0}, {{0, 0, 3.0f}, 1}}},
      {"across cells", {{{11.0f, 0, 0}, 0}, {{9.0f, 0, 0}, 0}}},
      {"negative cells", {{{-11.0f, -0.5f, 0}, 0}, {{-8.5f, 0.5f, 0}, 0}, {{-14.5f, 0, 0}, 1}}},
      {"diagonal 3D", {{{0, 0, 0}, 0}, {{1.7f, 1.7f, 1.7f}, 0}, {{1.74f, 1.74f, 1.74f}, 1}}},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.name);
    navtest::ResetNavState();
    for (const Entry& e : c.entries) EXPECT_EQ(pfVertexPool::FindOrAdd(e.point), e.id);
  }
}

TEST_F(VertexPoolTest, BucketsWrapIntoRange) {
  EXPECT_EQ(pfVertexPool::Bucket(0, 0), 0);
  EXPECT_EQ(pfVertexPool::Bucket(1, 1), (13123 + 14401) & 0x7fff);
  EXPECT_EQ(pfVertexPool::Bucket(-1, 0), 32768 - 13123);
  EXPECT_EQ(pfVertexPool::Bucket(0, -1), 32768 - 14401);
  for (std::int32_t c : {INT_MIN, -100000, -4097, -1, INT_MAX}) {
    EXPECT_GE(pfVertexPool::Bucket(c, c), 0);
    EXPECT_LT(pfVertexPool::Bucket(c, c), 32768);
  }
  // Cells truncate toward zero, so cell 0 reaches from -10 to +10.
  EXPECT_EQ(pfVertexPool::Cell(-9.9f), 0);
  EXPECT_EQ(pfVertexPool::Cell(9.9f), 0);
  EXPECT_EQ(pfVertexPool::Cell(-10.5f), -1);
  EXPECT_EQ(pfVertexPool::Cell(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(pfVertexPool::Cell(1e30f), INT_MAX);

  // Points far out in negative space are found again.
  const std::int32_t a = pfVertexPool::FindOrAdd(-123456.0f, -98765.0f, 5.0f);
  const std::int32_t b = pfVertexPool::FindOrAdd(-300000.0f, 250.0f, 0.0f);
  EXPECT_EQ(pfVertexPool::FindOrAdd(-123457.5f, -98764.0f, 5.0f), a);
  EXPECT_EQ(pfVertexPool::FindOrAdd(-300000.0f, 252.0f, 0.0f), b);
  EXPECT_EQ(g_NavVertices.size(), 2u);
}

TEST_F(VertexPoolTest, FirstMatchWins) {
  // Two stored vertices of one bucket (cell 0) within 3 units: the most
  // recently entered one is found first.
  EXPECT_EQ(Id(0, 0), 0u);
  EXPECT_EQ(Id(4, 0), 1u);
  EXPECT_EQ(Id(2, 0), 1u);
  // Two vertices in cells 0 and 1: the earlier cell in the visiting order wins
  // although the other vertex was entered later.
  navtest::ResetNavState();
  EXPECT_EQ(Id(11.7f, 5), 0u);
  EXPECT_EQ(Id(8.6f, 5), 1u);
  EXPECT_EQ(Id(10.1f, 5), 1u);
  EXPECT_EQ(Id(10.2f, 5), 1u);
}

TEST_F(VertexPoolTest, ClearAndReenterGivesTheSameIds) {
  std::vector<pfVertex> points;
  for (int i = 0; i < 400; ++i) points.push_back({float((i * 37) % 200) * 3.5f, float(i / 20) * 3.1f, float(i % 7)});
  std::vector<std::int32_t> ids;
  for (const pfVertex& p : points) ids.push_back(pfVertexPool::FindOrAdd(p));
  ASSERT_EQ(g_NavVertices.size(), points.size());
  g_NavVertices.clear();
  pfVertexPool::Clear();
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(pfVertexPool::FindOrAdd(points[i]), ids[i]);
}

TEST_F(VertexPoolTest, GrowsBeyondAMillionVertices) {
  const int count = 1000100;
  for (int i = 0; i < count; ++i) ASSERT_EQ(pfVertexPool::FindOrAdd(float(i % 1000) * 4.0f, float(i / 1000) * 4.0f, 0), i);
  EXPECT_GE(g_NavVertexHash.chain.size(), std::size_t(count));
  EXPECT_EQ(pfVertexPool::FindOrAdd(397.0f, 4000.0f, 0), count - 1);
  EXPECT_EQ(pfVertexPool::FindOrAdd(1.0f, 1.0f, 1.0f), 0);
}

}  // namespace
