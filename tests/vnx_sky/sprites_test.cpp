// Sky sprites: interpolation between the two boxes, the list's order and ids,
// and changes from one thread while another copies the list for drawing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vnx/sky/skSkySprites.h"

namespace {

using QTK::Point;
using VNX::InterpolatePoint;
using VNX::SkySprite;
using VNX::SkySpriteList;

TEST(InterpolatePoint, TruncatesTowardZeroAndKeepsAbsentHeights) {
  struct Case {
    Point a, b;
    QTK::i32 num, den;
    Point expected;
  };
  const Point none(0, 0);  // no z
  const Case cases[] = {
      {Point(0, 0, 0), Point(100, 200, 50), 1, 4, Point(25, 50, 12)},
      {Point(0, 0, 0), Point(100, 200, 50), -1, 4, Point(-25, -50, -12)},
      {Point(10, 20, 30), Point(100, 200, 50), 5, 0, Point(10, 20)},  // den 0: a without z
      {Point(10, 20), Point(110, 220, 50), 1, 2, Point(60, 120)},
      {Point(10, 20, 5), Point(110, 220), 1, 2, Point(60, 120)},
      {Point(-7, 7, 7), Point(7, -7, -7), 1, 1, Point(7, -7, -7)},
      {Point(5, 5, 5), Point(5, 5, 5), 1000, 3, Point(5, 5, 5)},
  };
  for (const Case& c : cases) {
    const Point p = InterpolatePoint(c.a, c.b, c.num, c.den);
    EXPECT_EQ(p, c.expected) << c.num << "/" << c.den << " gave " << p.x << "," << p.y << "," << p.z;
  }
  EXPECT_FALSE(InterpolatePoint(none, Point(1, 1, 1), 1, 1).HasZ());
}

TEST(InterpolatePoint, StaysExactOverLongSpansAndWideMoves) {
  // A sprite crossing 4096 units over 20 minutes, sampled by the millisecond
  // clock: 32-bit products would overflow after about nine minutes.
  const Point a(-2048, 0, 1000), b(2048, 4096, -3096);
  const QTK::i32 span = 20 * 60 * 1000;
  for (QTK::i32 t = 0; t <= span; t += 7919) {
    const Point p = InterpolatePoint(a, b, t, span);
    EXPECT_EQ(p.x, -2048 + static_cast<QTK::i32>(4096LL * t / span)) << t;
    EXPECT_EQ(p.y, static_cast<QTK::i32>(4096LL * t / span)) << t;
    EXPECT_EQ(p.z, 1000 + static_cast<QTK::i32>(-4096LL * t / span)) << t;
  }
  EXPECT_EQ(InterpolatePoint(a, b, span, span), b);
}

SkySprite Sprite(QTK::i32 texture) {
  SkySprite s;
  s.texture = texture;
  s.startMin = Point(texture, 0, 0);
  return s;
}

TEST(SkySpriteList, RemovalKeepsOrderAndIds) {
  SkySpriteList list;
  EXPECT_EQ(list.Add(Sprite(10)), 0);
  EXPECT_EQ(list.Add(Sprite(11)), 1);
  EXPECT_EQ(list.Add(Sprite(12)), 2);
  EXPECT_FALSE(list.Remove(7));  // an unknown id changes nothing
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Remove(0));
  std::vector<SkySprite> copy;
  list.CopyTo(copy);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].texture, 11);
  EXPECT_EQ(copy[0].id, 1);
  EXPECT_EQ(copy[1].texture, 12);
  EXPECT_EQ(copy[1].id, 2);
  // Ids are never given twice; Append keeps the record as it is.
  EXPECT_EQ(list.Add(Sprite(13)), 3);
  SkySprite raw = Sprite(14);
  raw.id = 99;
  list.Append(raw);
  list.Shrink(2);
  list.CopyTo(copy);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1].id, 2);
  list.Shrink(5);
  EXPECT_EQ(list.Count(), 2);
}

TEST(SkySpriteList, ScriptChangesWhileTheDrawingCopies) {
  SkySpriteList list;
  std::atomic<bool> done{false};
  std::thread scripts([&] {
    for (int i = 0; i < 2000; ++i) {
      const QTK::i32 id = list.Add(Sprite(i));
      if (i % 3 != 0) list.Remove(id);
    }
    done = true;
  });
  std::vector<SkySprite> copy;
  while (!done) {
    list.CopyTo(copy);
    // Every third sprite stays; only the newest may be one about to go.
    for (size_t i = 1; i < copy.size(); ++i) ASSERT_LT(copy[i - 1].id, copy[i].id);
    for (size_t i = 0; i + 1 < copy.size(); ++i) ASSERT_EQ(copy[i].texture % 3, 0);
  }
  scripts.join();
  EXPECT_EQ(list.Count(), 667);
}

}  // namespace
