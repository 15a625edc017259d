/*
 * Works out the bounding boxes of circle and line areas, with coordinates held to the 32-bit
 * range. A circle's box is computed once in Set and kept, while a line's is derived from its end
 * points on each GetBBox call.
 */
#include "zmb/map/mpMapArea.h"

#include <algorithm>
#include <cstdint>

namespace ZMB {

using QTK::i32;
using QTK::Point;

namespace {
Point Flat(const Point& p) { return Point(p.x, p.y); }
// a + d held to the 32-bit range: a centre or radius read from a damaged save
// must not overflow.
i32 Offset(i32 a, QTK::i64 d) {
  // An a of 2147483000 with a d of 1000 stops at 2147483647 instead of wrapping to a negative
  // coordinate.
  return static_cast<i32>(std::clamp<QTK::i64>(static_cast<QTK::i64>(a) + d, INT32_MIN, INT32_MAX));
}
}  // namespace

void CMapAreaCircle::Set(const Point& centre, i32 radius) {
  m_circle = QTK::Circle(centre, radius);
  // The radius is widened before it is negated, since -INT32_MIN does not fit 32 bits.
  m_bbox = QTK::Box(Point(Offset(centre.x, -QTK::i64{radius}), Offset(centre.y, -QTK::i64{radius})),
                    Point(Offset(centre.x, radius), Offset(centre.y, radius)));
}

CMapAreaLine::CMapAreaLine(const Point& p1, const Point& p2, i32 width) { Set(Flat(p1), Flat(p2), width); }

void CMapAreaLine::Set(const Point& p1, const Point& p2, i32 width) {
  m_line.end1 = p1;
  m_line.end2 = p2;
  m_line.radius = width;
}

QTK::Box CMapAreaLine::GetBBox() const {
  const Point& a = m_line.end1;
  const Point& b = m_line.end2;
  const i32 w = m_line.radius;
  return QTK::Box(Point(Offset(std::min(a.x, b.x), -QTK::i64{w}), Offset(std::min(a.y, b.y), -QTK::i64{w})),
                  Point(Offset(std::max(a.x, b.x), w), Offset(std::max(a.y, b.y), w)));
}

IMapArea* CreateMapAreaLine(const Point& p1, const Point& p2, i32 width) { return new CMapAreaLine(p1, p2, width); }

IMapArea* CreateMapAreaCircle(const Point& centre, i32 radius) { return new CMapAreaCircle(Flat(centre), radius); }

}  // namespace ZMB
