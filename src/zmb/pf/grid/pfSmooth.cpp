#include "zmb/pf/grid/pfSmooth.h"

#include <cstdlib>

#include "zmb/pf/grid/pfSettings.h"

namespace ZMB {
namespace PathGrid {

namespace {

QTK::i32 Cheb(const PathCell& a, const PathCell& b) {
  const QTK::i32 dx = std::abs(a.x - b.x);
  const QTK::i32 dy = std::abs(a.y - b.y);
  return dx > dy ? dx : dy;
}

QTK::i32 Sign(QTK::i32 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Walks the line from a toward b, calling visit(cell) for a and every step
// until visit answers false or b has been visited.
template <class Visit>
void Walk(const PathCell& a, const PathCell& b, Visit visit) {
  const QTK::i32 dx = b.x - a.x;
  const QTK::i32 dy = b.y - a.y;
  const bool majorX = std::abs(dx) > std::abs(dy);
  const QTK::i32 major = majorX ? std::abs(dx) : std::abs(dy);
  const QTK::i32 minor = majorX ? std::abs(dy) : std::abs(dx);
  const QTK::i32 majorStep = Sign(majorX ? dx : dy);
  const QTK::i32 minorStep = Sign(majorX ? dy : dx);
  PathCell c = a;
  if (!visit(c)) return;
  QTK::i32 e = major - 2 * minor;
  for (QTK::i32 i = 0; i < major; ++i) {
    (majorX ? c.x : c.y) += majorStep;
    if (e <= 0) {
      (majorX ? c.y : c.x) += minorStep;
      e += 2 * major - 2 * minor;
    } else {
      e -= 2 * minor;
    }
    if (!visit(c)) return;
  }
}

// Whether the line from p to t stays on cells no dearer than p; a blocker
// equal to t still counts as clear.
bool IsClear(const PathCell& p, const PathCell& t, const PathfindSettings& settings, PathCell& blocker) {
  const QTK::u32 base = settings.CellCost(p.x, p.y);
  bool found = false;
  Walk(p, t, [&](const PathCell& c) {
    if (settings.CellCost(c.x, c.y) > base) {
      blocker = c;
      found = true;
      return false;
    }
    return true;
  });
  return !found || blocker == t;
}

}  // namespace

void WalkLine(const PathCell& a, const PathCell& b, std::vector<PathCell>& out) {
  out.clear();
  Walk(a, b, [&](const PathCell& c) {
    out.push_back(c);
    return true;
  });
}

PathCell WalkSteps(const PathCell& a, const PathCell& b, QTK::i32 steps) {
  PathCell reached = a;
  QTK::i32 taken = -1;
  Walk(a, b, [&](const PathCell& c) {
    reached = c;
    return ++taken < steps;
  });
  return reached;
}

void SmoothChain(std::vector<PathCell>& c, const PathfindSettings& settings) {
  const QTK::i64 n = static_cast<QTK::i64>(c.size());
  if (n <= 1) return;
  const PathCell start = c[n - 1];
  QTK::i64 w = 0;
  QTK::i64 m = 1;
  PathCell p = c[0];
  PathCell q = start;
  QTK::i64 r = n;

  // Takes c[m] as the next output cell when the anchor can move that far,
  // else moves the anchor that far toward it.
  auto advance = [&](QTK::u32 length) {
    const QTK::u32 t = static_cast<QTK::u32>(Cheb(c[w], c[m]));
    if (length >= t) {
      ++w;
      c[w] = c[m];
      ++m;
      p = c[w];
    } else {
      p = WalkSteps(c[w], c[m], static_cast<QTK::i32>(length));
    }
  };

  for (;;) {
    if (c[w] == start) break;
    const QTK::u32 d = static_cast<QTK::u32>(Cheb(p, q));
    if (d == 0) {
      // The anchor landed on the start cell without taking it: end with it.
      ++w;
      c[w] = start;
      break;
    }
    const QTK::u32 e = static_cast<QTK::u32>(Cheb(p, c[r - 1]));
    const QTK::i64 k = r - 1 - static_cast<QTK::i64>(e / (2 * d));
    if (k > m) {
      PathCell blocker;
      if (!IsClear(p, c[k], settings, blocker)) {
        q = blocker;
        r = k;
        continue;
      }
      if (!(p == c[w])) {
        ++w;
        c[w] = p;
      }
      m = k;
      advance(d);
    } else {
      advance(d + static_cast<QTK::u32>(Cheb(c[w], p)));
    }
    q = start;
    r = n;
  }
  c.resize(static_cast<size_t>(w + 1));
}

}  // namespace PathGrid
}  // namespace ZMB
