// Independent reference geometry of the navigation-mesh tests, in double
// precision: outlines, their areas and the intersection of convex outlines.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "navTestSupport.h"

namespace navtest {

struct P2 {
  double x, y;
};
using Outline = std::vector<P2>;

inline Outline ToOutline(const ZMB::pfPolygon& p) {
  Outline o;
  for (std::uint32_t id : p.m_Vertices) o.push_back({V(id).x, V(id).y});
  return o;
}

inline double Area(const Outline& o) {
  double sum = 0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    const P2 &a = o[i], &b = o[(i + 1) % o.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

inline double Area(const ZMB::pfPolygon& p) { return Area(ToOutline(p)); }

// How far the outline's vertices lie inside its convex hull (0 for a convex
// outline), in units; infinity when it does not run counter-clockwise.
inline double ConcavityDepth(const ZMB::pfPolygon& p) {
  Outline o = ToOutline(p);
  if (o.size() < 3 || Area(o) <= 0) return INFINITY;
  Outline points = o;
  std::sort(points.begin(), points.end(), [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto cross = [](const P2& o, const P2& a, const P2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  Outline hull(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  double depth = 0;
  for (const P2& v : o) {
    double nearest = INFINITY;
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const P2 &a = hull[i], &b = hull[(i + 1) % hull.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(((v.x - a.x) * dx + (v.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
      nearest = std::min(nearest, std::hypot(a.x + dx * t - v.x, a.y + dy * t - v.y));
    }
    depth = std::max(depth, nearest);
  }
  return depth;
}

// Sutherland-Hodgman: the part of the subject inside the convex,
// counter-clockwise clip outline.
inline Outline Intersection(Outline subject, const Outline& clip) {
  for (std::size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
    const P2 a = clip[i], b = clip[(i + 1) % clip.size()];
    auto side = [&](const P2& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    Outline next;
    for (std::size_t j = 0; j < subject.size(); ++j) {
      const P2 p = subject[j], q = subject[(j + 1) % subject.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) next.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        next.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
      }
    }
    subject = next;
  }
  return subject;
}

// A regular polygon of n corners about (cx, cy), counter-clockwise, turned by
// the angle, its points through the pool.
inline ZMB::pfPolygon Regular(float cx, float cy, float radius, int n, float turn, int type = 0) {
  ZMB::pfPolygon p;
  p.m_Type = type;
  for (int i = 0; i < n; ++i) {
    const double a = turn + 2 * 3.14159265358979 * i / n;
    p.m_Vertices.push_back(Id(cx + radius * float(std::cos(a)), cy + radius * float(std::sin(a))));
  }
  return p;
}

// An axis-aligned rectangle, counter-clockwise from (x0, y0).
inline ZMB::pfPolygon Rect(float x0, float y0, float x1, float y1, float z = 0, int type = 0) {
  return MakePolygon({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, type);
}

// Convex cutters against the subject hexagon of radius 300 about (1000, 1000),
// turned 0.25: apart, nested, crossing and covering.
struct ConvexPair {
  const char* name;
  float cx, cy, radius, turn;
  int corners;
};

inline const std::vector<ConvexPair> kConvexPairs = {
    {"disjoint", 2000, 1000, 100, 0.1f, 4},         {"beside", 1390, 1000, 100, 0.0f, 4},
    {"nested", 1020, 980, 120, 0.7f, 5},            {"nested octagon", 900, 1100, 60, 0.0f, 8},
    {"across an edge", 1260, 1000, 120, 0.2f, 4},   {"across a corner", 1000, 1300, 90, 0.4f, 3},
    {"two sides", 1000, 1250, 200, 0.15f, 6},       {"half over", 1000, 700, 330, 0.785f, 4},
    {"wide strip", 1000, 700, 400, 0.785f, 4},      {"covering", 1000, 1000, 700, 0.0f, 6},
};

inline ZMB::pfPolygon PairSubject() { return Regular(1000, 1000, 300, 6, 0.25f, 2); }

// The pieces are convex and counter-clockwise, keep the subject's type, reach
// into the cutter by no more than the tolerance, and cover the subject less
// the overlap (computed here) within the tolerance.
inline void ExpectRestOfSubject(const ZMB::pfPolygonList& pieces, const ZMB::pfPolygon& subject,
                                const ZMB::pfPolygon& cutter, double tolerance) {
  const Outline so = ToOutline(subject), co = ToOutline(cutter);
  double sum = 0;
  for (const ZMB::pfPolygon& piece : pieces) {
    EXPECT_TRUE(ZMB::pfIsConvex(piece));
    EXPECT_GT(ZMB::pfPolygonArea2(piece), 0.0f);
    EXPECT_EQ(piece.m_Type, subject.m_Type);
    const Outline o = ToOutline(piece);
    sum += Area(o);
    EXPECT_LT(Area(Intersection(o, co)), tolerance);
  }
  EXPECT_NEAR(sum, Area(so) - Area(Intersection(so, co)), tolerance);
}

}  // namespace navtest
