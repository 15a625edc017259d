// The light projection's fitting: a trapezoid in the light's view space around
// the visible points, whose sides meet at an apex behind the camera and whose
// far-to-near width ratio comes closest to that of the ground it covers; then
// the matrix that moves and turns it, and the projective warp that spreads it
// over the whole shadow map.
#include <cmath>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/math/vnxView.h"
#include "vnx/shadow/reShadowmap.h"

namespace VNX {

namespace {

inline float Dot2(const Vector2F& a, const Vector2F& b) { return a.x * b.x + a.y * b.y; }
inline Vector2F Sub2(const Vector2F& a, const Vector2F& b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2F Scale2(const Vector2F& a, float s) { return {a.x * s, a.y * s}; }
inline Vector2F Mid2(const Vector2F& a, const Vector2F& b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// The line through the point along the direction.
Line2D LineThrough(const Vector2F& q, const Vector2F& d) { return {d.y, -d.x, -(q.x * d.y - q.y * d.x)}; }

// Drops z and w without a divide, which suits a view matrix because it leaves w at 1.
Vector2F LightXY(const Vector3F& p, const Matrix4F& light) {
  const QTK::Vector4F v = QTK::Transform(p, light);
  return {v.x, v.y};
}

// The 3 x 3 projective map (row vectors (x, y, 1)) that takes the unit
// square's corners (0, 0), (1, 0), (1, 1), (0, 1) to p0, p1, p2, p3.
void SquareToQuad(const double p[4][2], double m[3][3]) {
  // The sums measure how far the quad is from a parallelogram. When both are 0 the map is affine
  // and g and h vanish: (0, 0), (2, 0), (3, 1), (1, 1) gives 0 - 2 + 3 - 1 = 0 in x.
  const double sx = p[0][0] - p[1][0] + p[2][0] - p[3][0];
  const double sy = p[0][1] - p[1][1] + p[2][1] - p[3][1];
  double a, b, c, d, e, f, g, h;
  if (sx == 0.0 && sy == 0.0) {
    a = p[1][0] - p[0][0];
    b = p[2][0] - p[1][0];
    c = p[0][0];
    d = p[1][1] - p[0][1];
    e = p[2][1] - p[1][1];
    f = p[0][1];
    g = h = 0.0;
  } else {
    const double dx1 = p[1][0] - p[2][0], dx2 = p[3][0] - p[2][0];
    const double dy1 = p[1][1] - p[2][1], dy2 = p[3][1] - p[2][1];
    // Cross product of the two edges that meet at p2. It is a divisor, so those edges must not be
    // parallel.
    const double den = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
    a = p[1][0] - p[0][0] + g * p[1][0];
    b = p[3][0] - p[0][0] + h * p[3][0];
    c = p[0][0];
    d = p[1][1] - p[0][1] + g * p[1][1];
    e = p[3][1] - p[0][1] + h * p[3][1];
    f = p[0][1];
  }
  // Column form x' = (a u + b v + c) / (g u + h v + 1); transposed for rows.
  m[0][0] = a; m[0][1] = d; m[0][2] = g;
  m[1][0] = b; m[1][1] = e; m[1][2] = h;
  m[2][0] = c; m[2][1] = f; m[2][2] = 1.0;
}

// The adjugate: the inverse up to a scale, which the caller fixes.
void Adjugate3(const double m[3][3], double out[3][3]) {
  out[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  out[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  out[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  out[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  out[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  out[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  out[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  out[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  out[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

}  // namespace

float Length2D(const Vector2F& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A line holds a x + b y + c = 0, and the meeting point is the cross product of the two triples
// divided by its third component. That component is 0 for parallel lines, so callers must rule
// them out.
void IntersectLineEquations2D(const Line2D& l1, const Line2D& l2, Vector2F& out) {
  const float inv = 1.0f / (l1.a * l2.b - l2.a * l1.b);
  out.x = (l1.b * l2.c - l1.c * l2.b) * inv;
  out.y = (l1.c * l2.a - l2.c * l1.a) * inv;
}

// With row vectors the first row is the image of +x, so the matrix turns +x onto the normalised
// (x, y). The direction must not be (0, 0), because its length is a divisor.
void RotationFromDirection(float x, float y, Matrix4F& out) {
  const float len = std::sqrt(x * x + y * y);
  const float c = x / len, s = y / len;
  out = Matrix4F::Identity();
  out.m[0][0] = c;
  out.m[0][1] = s;
  out.m[1][0] = -s;
  out.m[1][1] = c;
}

void Shadowmap::SetDefaultQuad(Vector3F quad[4]) {
  quad[0] = {0.0f, 0.0f, 0.0f};
  quad[1] = {100.0f, 0.0f, 0.0f};
  quad[2] = {100.0f, 100.0f, 0.0f};
  quad[3] = {0.0f, 100.0f, 0.0f};
}

// The first four points must come as left near, left far, right near, right far, since the axis
// and both edge widths are read from them by index; later points just extend what must be covered.
// Each candidate apex gets the two rays that enclose the points, and the one whose width ratio
// lies closest to the target supplies the quad.
void Shadowmap::FitTrapezoid(const Matrix4F& lightView, const std::vector<Vector3F>& points, const View& view,
                             Vector3F quad[4]) {
  // 1.
  const size_t n = points.size();
  if (n < 4) {
    SetDefaultQuad(quad);
    return;
  }
  // 2.
  std::vector<Vector2F> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = LightXY(points[i], lightView);
  // 3. The axis runs from the near edge's middle to the far edge's.
  Vector2F axis = Sub2(Mid2(p[1], p[3]), Mid2(p[0], p[2]));
  axis = QTK::Normalize2(axis);
  const float farLength = Length2D(Sub2(p[3], p[1]));
  // 4.
  const Vector2F half = Scale2(axis, 0.5f);
  // The near points and the apex origin move back half a unit along the axis, so the near line
  // keeps a margin before the near edge.
  p[0] = Sub2(p[0], half);
  p[2] = Sub2(p[2], half);
  const Vector2F apexOrigin = Sub2(LightXY(view.frame.position, lightView), half);
  // 5.
  float minD = Dot2(axis, p[0]), maxD = minD;
  for (const Vector2F& q : p) {
    const float d = Dot2(axis, q);
    if (d < minD) minD = d;
    if (d > maxD) maxD = d;
  }
  const Line2D nearLine{axis.x, axis.y, -minD};
  const Line2D farLine{axis.x, axis.y, -maxD};
  // 6. The world widths of the near and the far edge.
  const float wNear = QTK::Length3(points[0] - points[2]);
  const float wFar = QTK::Length3(points[1] - points[3]);
  // Taken from the untransformed points and arranged to be at least 1: widths 10 and 40 give 4
  // whichever of them is near.
  const float target = wNear > wFar ? wNear / wFar : wFar / wNear;
  // 7.
  if (Var::ShowShadowmap.Get() != 0) {
    Matrix4F inverse;
    if (QTK::Inverse(lightView, inverse)) {
      DelayedRenderer& debug = DelayedRenderer::Instance();
      auto add = [&](const Vector2F& q, u32 color) {
        const Vector3F w = QTK::TransformCoord({q.x, q.y, 0.0f}, inverse);
        debug.AddPoint(w.x, w.y, w.z, color);
      };
      add(apexOrigin, 0xFFFF00FFu);
      add(Sub2(apexOrigin, Scale2(axis, farLength)), 0xFFFF0080u);
      for (size_t i = 0; i < 4; ++i)
        debug.AddPoint(points[i].x, points[i].y, points[i].z, (i & 1) ? 0xFF00FFFFu : 0xFF00FF00u);
    }
  }
  // 8. The candidate apexes step back along the axis.
  float best = 1e9f;
  // Thirty steps of a thirtieth of the far width: with farLength 60 the apex moves back 2 units at
  // a time, from 0 to 60.
  for (i32 k = 0; k < 31; ++k) {
    const float t = static_cast<float>(k) * 0.033333335f * farLength;
    const Vector2F q = Sub2(apexOrigin, Scale2(axis, t));
    // An apex past the near line would have points behind it. From on or behind the line they all
    // lie within a half turn, which the left and right comparisons below rely on.
    if (Dot2(axis, q) - minD > 0.0f) continue;
    Vector2F left{}, right{};
    bool any = false;
    for (const Vector2F& pt : p) {
      const Vector2F w = Sub2(pt, q);
      if (Dot2(w, w) < 0.01f) continue;
      if (!any) {
        left = right = w;
        any = true;
        continue;
      }
      if (left.x * w.y - left.y * w.x > 0.0f) left = w;
      if (right.y * w.x - right.x * w.y > 0.0f) right = w;
    }
    if (!any) continue;
    left = QTK::Normalize2(left);
    right = QTK::Normalize2(right);
    const float al = Dot2(axis, left), ar = Dot2(axis, right);
    // Up to sign, these dot products are the divisors in IntersectLineEquations2D. Near 0 the ray
    // runs almost parallel to the near and far lines, and the corners would fly off.
    if ((al > -0.01f && al < 0.01f) || (ar > -0.01f && ar < 0.01f)) continue;
    const Line2D leftLine = LineThrough(q, left), rightLine = LineThrough(q, right);
    Vector2F nl, nr, fl, fr;
    IntersectLineEquations2D(nearLine, leftLine, nl);
    IntersectLineEquations2D(nearLine, rightLine, nr);
    IntersectLineEquations2D(farLine, leftLine, fl);
    IntersectLineEquations2D(farLine, rightLine, fr);
    const float wn = Length2D(Sub2(nr, nl));
    const float wf = Length2D(Sub2(fr, fl));
    if (wn < 1e-5f) continue;
    // By similar triangles this is the apex's distance to the far line over that to the near line.
    // An apex 10 behind the near line with 30 between the lines gives 40 / 10 = 4; at 30 behind it
    // gives 60 / 30 = 2.
    const float r = wf / wn;
    if (std::fabs(r - target) < std::fabs(best - target)) {
      // Stored around the outline, because ChooseWarpCorner takes neighbouring indices as the ends
      // of an edge.
      quad[0] = {nl.x, nl.y, 0.0f};
      quad[1] = {nr.x, nr.y, 0.0f};
      quad[2] = {fr.x, fr.y, 0.0f};
      quad[3] = {fl.x, fl.y, 0.0f};
      best = r;
    }
  }
  // 9.
  if (best == 1e9f) SetDefaultQuad(quad);
}

// The transpose of g turns (x, y) back onto +x. Applied to (sx, sy) it leaves the angle between
// the two directions, so out turns (x, y) onto (sx, sy). For (0, 1) and (1, 0), v is (0, -1), a
// quarter turn clockwise.
void Shadowmap::AlignRotation(float x, float y, float sx, float sy, Matrix4F& out) {
  Matrix4F g;
  RotationFromDirection(x, y, g);
  const Vector3F v = QTK::TransformNormal({sx, sy, 0.0f}, QTK::Transpose(g));
  RotationFromDirection(v.x, v.y, out);
}

// Moves quad[0] to the origin, then turns the bisector of its two edges towards (snx, sny). The
// quad is changed in place too, because the warp must be built from the aligned corners for align
// * warp to fit together.
void Shadowmap::BuildAlignMatrix(Vector3F quad[4], Matrix4F& out) {
  const Matrix4F t = QTK::MatrixTranslation(-quad[0].x, -quad[0].y, 0.0f);
  const Vector3F u = QTK::Normalize3(quad[1] - quad[0]);
  const Vector3F w = QTK::Normalize3(quad[3] - quad[0]);
  const Vector3F s = u + w;
  Matrix4F r;
  AlignRotation(s.x, s.y, Var::snx.Get(), Var::sny.Get(), r);
  out = t * r;
  for (int i = 0; i < 4; ++i) quad[i] = QTK::TransformCoord(quad[i], out);
}

// Finds the corner to place at the square's (0, 0): the one whose edges point best along +x and
// +y. A component over the squared length is cosine over length, so short edges weigh more: (1, 0)
// scores 1, (2, 0) scores 2 / 4 = 0.5.
void Shadowmap::ChooseWarpCorner(const Vector3F quad[4], i32& corner, i32& xNeighbour, i32& yNeighbour) {
  float best = -999.0f;
  corner = 0;
  xNeighbour = 1;
  yNeighbour = 3;
  for (i32 k = 0; k < 4; ++k) {
    const i32 prev = (k + 3) % 4, next = (k + 1) % 4;
    const Vector2F ep{quad[prev].x - quad[k].x, quad[prev].y - quad[k].y};
    const Vector2F en{quad[next].x - quad[k].x, quad[next].y - quad[k].y};
    const float lp = Dot2(ep, ep), ln = Dot2(en, en);
    const float scoreA = ep.x / lp + en.y / ln;
    const float scoreB = en.x / ln + ep.y / lp;
    float score = scoreA;
    i32 xn = prev, yn = next;
    // Taking next along x keeps the quad's winding; taking prev along x reverses it and mirrors
    // the map.
    if (scoreB > scoreA) {
      score = scoreB;
      xn = next;
      yn = prev;
    }
    if (score > best) {
      best = score;
      corner = k;
      xNeighbour = xn;
      yNeighbour = yn;
    }
  }
}

void Shadowmap::BuildWarpMatrix(const Vector3F quad[4], Matrix4F& out) {
  i32 corner = 0, xn = 1, yn = 3;
  ChooseWarpCorner(quad, corner, xn, yn);
  const i32 opposite = (corner + 2) % 4;
  // The square's corners (0, 0), (1, 0), (1, 1), (0, 1) come from these.
  const i32 order[4] = {corner, xn, opposite, yn};
  double p[4][2];
  for (int i = 0; i < 4; ++i) {
    p[i][0] = quad[order[i]].x;
    p[i][1] = quad[order[i]].y;
  }
  double toQuad[3][3], toSquare[3][3];
  SquareToQuad(p, toQuad);
  Adjugate3(toQuad, toSquare);
  // w = 1 at the chosen corner.
  const double w = p[0][0] * toSquare[0][2] + p[0][1] * toSquare[1][2] + toSquare[2][2];
  // This settles the scale and the sign that the adjugate left open.
  for (auto& row : toSquare)
    for (double& v : row) v /= w;
  // Rows and columns x, y, w of the 3 x 3 become 0, 1, 3; z passes through.
  Matrix4F h = Matrix4F::Zero();
  const int at[3] = {0, 1, 3};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) h.m[at[r]][at[c]] = static_cast<float>(toSquare[r][c]);
  h.m[2][2] = 1.0f;
  // Applied before the divide, this turns x into 2 x - w, so x / w from 0..1 becomes -1..1. The -1
  // sits in row 3 so that it is multiplied by w.
  Matrix4F k = Matrix4F::Identity();
  k.m[0][0] = 2.0f;
  k.m[1][1] = 2.0f;
  k.m[3][0] = -1.0f;
  k.m[3][1] = -1.0f;
  out = h * k;
}

}  // namespace VNX
