// The wire shapes of the debug views, each one Gr primitive or two.
#include <cmath>

#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxView.h"

namespace VNX {
namespace Gr {

using QTK::u32;
using QTK::Vector3F;

namespace {

constexpr float kDegree = 3.14159265358979f / 180.0f;

void V(const Vector3F& p) { Vertex(p.x, p.y, p.z); }

// Adds two vertices, so it only makes separate segments inside an open kLineList; in a strip the
// second point would also join the next call's first.
void Line(const Vector3F& a, const Vector3F& b) {
  V(a);
  V(b);
}

}  // namespace

// Draws with whatever world, depth and blend state the caller has set, as there is no Reset here.
// Corners 0 to 3 go round at the minimum z and 4 to 7 repeat that order at the maximum z, so
// corner i stands under corner i + 4.
void DrawBox(const Vector3F& n, const Vector3F& x, u32 color) {
  Begin(kColor, kLineList, true);
  Color(color);
  // Bottom, top, then the four vertical edges.
  const Vector3F c[8] = {{n.x, n.y, n.z}, {x.x, n.y, n.z}, {x.x, x.y, n.z}, {n.x, x.y, n.z},
                         {n.x, n.y, x.z}, {x.x, n.y, x.z}, {x.x, x.y, x.z}, {n.x, x.y, x.z}};
  // The modulo closes the ring: at i = 3 the edge runs from corner 3 back to corner 0.
  for (int i = 0; i < 4; ++i) Line(c[i], c[(i + 1) % 4]);
  for (int i = 0; i < 4; ++i) Line(c[4 + i], c[4 + (i + 1) % 4]);
  for (int i = 0; i < 4; ++i) Line(c[i], c[4 + i]);
  End();
}

// One strip of ten vertices covers nine edges: the loop at a.z, the upright at (a.x, a.y) and the
// loop at b.z. The list then adds the other three uprights, making twelve.
void DrawOrientedBox(const Vector3F& a, const Vector3F& b, const QTK::Matrix4F& matrix, u32 color) {
  SetWorld(matrix);
  Begin(kColor, kLineStrip, true);
  Color(color);
  Vertex(a.x, a.y, a.z);
  Vertex(b.x, a.y, a.z);
  Vertex(b.x, b.y, a.z);
  Vertex(a.x, b.y, a.z);
  Vertex(a.x, a.y, a.z);
  Vertex(a.x, a.y, b.z);
  Vertex(b.x, a.y, b.z);
  Vertex(b.x, b.y, b.z);
  Vertex(a.x, b.y, b.z);
  Vertex(a.x, a.y, b.z);
  End();
  Begin(kColor, kLineList, true);
  Color(color);
  Line({b.x, a.y, a.z}, {b.x, a.y, b.z});
  Line({b.x, b.y, a.z}, {b.x, b.y, b.z});
  Line({a.x, b.y, a.z}, {a.x, b.y, b.z});
  End();
}

void DrawSphere(float cx, float cy, float cz, float r, u32 color) {
  // Reset must come first, since it turns depth test and write off; it also makes the world
  // identity, so the centre is taken as given.
  Reset();
  SetZWrite(true);
  SetZTest(true);
  Begin(kColor, kLineList, true);
  Color(color);
  // Latitude is measured from the equator, and side (1 or -1) mirrors the point below it. At
  // latitude 90 the ring radius is r * cos(90) = 0, which gives the pole.
  auto at = [&](float latitude, float longitude, float side) {
    const float a = latitude * kDegree, b = longitude * kDegree;
    return Vector3F{cx + r * std::cos(b) * std::cos(a), cy + r * std::sin(b) * std::cos(a), cz + side * r * std::sin(a)};
  };
  // Each step draws a ring segment at the band's upper latitude and the meridian piece leading up
  // to it. For i = 0 that is the ring at 15 degrees and the meridian from 0 to 15; for i = 5 the
  // ring shrinks to the pole.
  for (int i = 0; i < 6; ++i) {
    for (int j = 1; j <= 8; ++j) {
      for (float side : {1.0f, -1.0f}) {
        const float latitude = 15.0f * static_cast<float>(i + 1);
        Line(at(latitude, 45.0f * static_cast<float>(j - 1), side), at(latitude, 45.0f * static_cast<float>(j), side));
        Line(at(15.0f * static_cast<float>(i), 45.0f * static_cast<float>(j), side),
             at(latitude, 45.0f * static_cast<float>(j), side));
      }
    }
  }
  End();
}

void DrawSphereDefault(const QTK::Point& p) {
  // Integer world points are a hundredth of a renderer unit: x = 250 becomes 2.5.
  DrawSphere(static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f, 0.15f,
             0xFFFFFFFF);
}

void DrawCylinder(const Vector3F& centre, float radius, float height, u32 color, const QTK::Matrix4F* matrix) {
  Reset();
  Begin(kColor, kLineList, true);
  Color(color);
  Vector3F previousTop, previousBottom;
  for (int k = 0; k <= 10; ++k) {
    const float angle = 36.0f * static_cast<float>(k) * kDegree;
    Vector3F top{radius * std::cos(angle), radius * std::sin(angle), height};
    Vector3F bottom{top.x, top.y, 0.0f};
    // The matrix is applied before the centre is added, so it turns the cylinder about its base
    // centre, not about the world origin.
    if (matrix) {
      top = QTK::TransformCoord(top, *matrix);
      bottom = QTK::TransformCoord(bottom, *matrix);
    }
    top += centre;
    bottom += centre;
    // Step 10 is at 360 degrees and exists only to close the rings; its upright would repeat that
    // of step 0.
    if (k < 10) Line(top, bottom);
    if (k > 0) {
      Line(previousTop, top);
      Line(previousBottom, bottom);
    }
    previousTop = top;
    previousBottom = bottom;
  }
  End();
}

// The size is the reach to each side, so every arm is twice that long.
void DrawCross(float x, float y, float z, float size, u32 color) {
  Begin(kColor, kLineList, true);
  Color(color);
  Line({x - size, y, z}, {x + size, y, z});
  Line({x, y - size, z}, {x, y + size, z});
  Line({x, y, z - size}, {x, y, z + size});
  End();
}

// Row 3 is the origin and rows 0 to 2 are the axes in red, green and blue. The rows are not
// normalised, so a scale in the matrix lengthens the arms.
void DrawAxes(const QTK::Matrix4F& m, float length) {
  const Vector3F origin = m.Row3(3);
  Begin(kColor, kLineList, true);
  const u32 colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int row = 0; row < 3; ++row) {
    Color(colors[row]);
    Line(origin, origin + m.Row3(row) * length);
  }
  End();
}

void DrawFrustum(const View& view) {
  const Frame& f = view.frame;
  // The fields of view are full angles in radians; half of each gives the sideways reach per unit
  // of depth. With fovX at 90 degrees tx is 1, so at depth 100 the corners lie 100 to each side.
  const float tx = std::tan(0.5f * view.fovX), ty = std::tan(0.5f * view.fovY);
  auto corners = [&](float depth, Vector3F* out) {
    const Vector3F centre = f.position + f.forward * depth;
    const Vector3F rx = f.right * (depth * tx), uy = f.up * (depth * ty);
    out[0] = centre - rx + uy;
    out[1] = centre + rx + uy;
    out[2] = centre + rx - uy;
    out[3] = centre - rx - uy;
  };
  Vector3F n[4], x[4];
  corners(view.zNear, n);
  corners(view.zFar, x);
  Begin(kColor, kLineList, true);
  Color(0xFFFFFFFF);
  for (int i = 0; i < 4; ++i) Line(n[i], n[(i + 1) % 4]);
  for (int i = 0; i < 4; ++i) Line(x[i], x[(i + 1) % 4]);
  for (int i = 0; i < 4; ++i) Line(n[i], x[i]);
  End();
}

}  // namespace Gr
}  // namespace VNX
