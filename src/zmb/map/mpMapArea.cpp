#include "zmb/map/mpMapArea.h"

#include <algorithm>

namespace ZMB {

using QTK::i32;
using QTK::Point;

namespace {
Point Flat(const Point& p) { return Point(p.x, p.y); }
}  // namespace

void CMapAreaCircle::Set(const Point& centre, i32 radius) {
  m_circle = QTK::Circle(centre, radius);
  m_bbox = QTK::Box(Point(centre.x - radius, centre.y - radius), Point(centre.x + radius, centre.y + radius));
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
  return QTK::Box(Point(std::min(a.x, b.x) - w, std::min(a.y, b.y) - w),
                  Point(std::max(a.x, b.x) + w, std::max(a.y, b.y) + w));
}

IMapArea* CreateMapAreaLine(const Point& p1, const Point& p2, i32 width) { return new CMapAreaLine(p1, p2, width); }

IMapArea* CreateMapAreaCircle(const Point& centre, i32 radius) { return new CMapAreaCircle(Flat(centre), radius); }

}  // namespace ZMB
