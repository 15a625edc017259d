/*
 * Turns polygon lists, segments and strips into vertices of the immediate mode. Opening a
 * primitive also sets its states and colour, the emitting routines then add vertices, and
 * pfDebugEndPrimitive closes it, so an emitter needs a primitive of the matching kind open:
 * triangles for fans and fills, a line list for loops and outlines. Vertices take one of two
 * paths: Emit scales a world point as it stands, while Place adds an offset, drapes terrain
 * polygons and scales, and EmitPlaced passes that result on without scaling it again.
 */
#include "zmb/pf/navdebug/pfDebugDraw.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crPoint.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/gr/vnxDebugText3D.h"
#include "vnx/gr/vnxGr.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace Gfx = Platform::Gfx;

namespace {

constexpr float kRendererScale = 0.01f;
constexpr float kDepthBias = 1e-5f;
constexpr float kSegmentLift = 100.0f;
// World units, added on top of kSegmentLift.
constexpr float kGroundStripLift = 2000.0f;
constexpr float kNormalLength = 1000.0f;
constexpr float kLabelRise = 0.2f;  // renderer units
constexpr float kHalfSquare = 0.5f;  // renderer units
constexpr int kLowestAlpha = 96;

void SetDeviceState(Gfx::RenderState state, QTK::u32 value) {
  // Without a device the state is dropped and the caller carries on.
  if (Gfx::Device* device = VNX::RenderDevice::GetDevice()) device->SetRenderState(state, value);
}

// Begin with per-vertex colour through the immediate mode's effect, then its
// default state.
void Open(QTK::i32 primitive) {
  VNX::Gr::Begin(VNX::Gr::kColor, primitive, true);
  // Reset runs before the callers set their own states, so that these go on top of the defaults.
  VNX::Gr::Reset();
}

// A line primitive with the depth comparison less-or-equal. The immediate
// mode's own depth switch goes on too: after a Reset its End would otherwise
// draw without the depth test.
void OpenLines(QTK::i32 primitive, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a) {
  Open(primitive);
  SetDeviceState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
  VNX::Gr::SetZTest(true);
  VNX::Gr::Color(pfDebugColor(r, g, b, a));
}

void Emit(const pfVertex& p) { VNX::Gr::Vertex(p.x * kRendererScale, p.y * kRendererScale, p.z * kRendererScale); }

// A polygon vertex with the offset, draped onto the ground or water surface
// when the polygon lies on the terrain, in renderer units.
pfVertex Place(const pfPolygon& polygon, std::size_t i, float ox, float oy, float oz) {
  const pfVertex& v = g_NavVertices[polygon.m_Vertices[i]];
  const float x = v.x + ox, y = v.y + oy;
  // The surface is sampled at the shifted position, so an offset terrain polygon follows the
  // ground under its new place and its stored z is not used. The scaling comes last: x 5000 with
  // ox 100 ends as 51.
  const float z = polygon.m_Type >= 0 ? pfTopHeightAt(QTK::SaturatingTrunc(x), QTK::SaturatingTrunc(y)) : v.z;
  return pfVertex{x, y, z + oz} * kRendererScale;
}

void EmitPlaced(const pfVertex& p) { VNX::Gr::Vertex(p.x, p.y, p.z); }

QTK::u8 Shade(QTK::u8 channel, float k) { return static_cast<QTK::u8>(static_cast<float>(channel) * k); }

// The sliverness alpha: 96 plus the polygon's share of the range up to a, by
// its sliverness against the thinnest of the list (scale). A scale of 0 or
// below, or a value that is not a number, gives 96.
QTK::u8 SliverAlpha(float sliverness, float scale, QTK::u8 a) {
  // With a = 255 the range is 159, so a polygon at half the scale gets 96 + 79 = 175. An a below
  // 96 leaves a range of 0, and the result is 96.
  const int range = std::max(static_cast<int>(a) - kLowestAlpha, 0);
  float t = 0.0f;
  if (scale > 0.0f) t = static_cast<float>(range) * sliverness / scale;
  // Written as a negation because a comparison with NaN is false: t <= 0 would let NaN through to
  // the cast.
  if (!(t > 0.0f)) t = 0.0f;
  // A scale passed in by the caller can be smaller than this polygon's sliverness; the cap keeps
  // the sum within a byte.
  t = std::min(t, static_cast<float>(range));
  return static_cast<QTK::u8>(kLowestAlpha + static_cast<int>(t));
}

}  // namespace

void pfDebugBeginFill(QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a) {
  Open(VNX::Gr::kTriangleList);
  SetDeviceState(Gfx::kRsAlphaBlendEnable, 1);
  SetDeviceState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
  SetDeviceState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
  // The state takes a 32-bit integer, so the float travels as its bit pattern; converting the
  // value would give 0.
  SetDeviceState(Gfx::kRsDepthBias, std::bit_cast<QTK::u32>(kDepthBias));
  // After a Reset the immediate mode's End would draw opaque and over
  // everything: its own blend and depth switches go on as well.
  VNX::Gr::SetAlphaBlend(true);
  VNX::Gr::SetZTest(true);
  VNX::Gr::Color(pfDebugColor(r, g, b, a));
}

void pfDebugBeginLines(QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a) { OpenLines(VNX::Gr::kLineList, r, g, b, a); }

void pfDebugEndPrimitive() { VNX::Gr::End(); }

void pfDebugFanPolygons(const pfPolygonList& polygons) {
  for (const pfPolygon& polygon : polygons) {
    const std::size_t n = polygon.m_Vertices.size();
    // Five vertices give the triangles 0 1 2, 0 2 3 and 0 3 4. The fan fills the outline properly
    // when the polygon is convex.
    for (std::size_t i = 2; i < n; ++i) {
      Emit(g_NavVertices[polygon.m_Vertices[0]]);
      Emit(g_NavVertices[polygon.m_Vertices[i - 1]]);
      Emit(g_NavVertices[polygon.m_Vertices[i]]);
    }
  }
}

void pfDebugLoopPolygons(const pfPolygonList& polygons) {
  for (const pfPolygon& polygon : polygons) {
    const std::size_t n = polygon.m_Vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
      Emit(g_NavVertices[polygon.m_Vertices[i]]);
      // The modulo closes the loop: the last vertex is paired with vertex 0.
      Emit(g_NavVertices[polygon.m_Vertices[(i + 1) % n]]);
    }
  }
}

float pfDebugSliverScale(const pfPolygonList& polygons) {
  // A list without a usable polygon leaves 0, which SliverAlpha answers with 96 instead of
  // dividing by it.
  float scale = 0.0f;
  for (const pfPolygon& polygon : polygons)
    if (polygon.m_Vertices.size() >= 3) scale = std::max(scale, pfSliverness(polygon));
  return scale;
}

void pfDebugFillPolygons(pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, int mode, float ox,
                         float oy, float oz) {
  // The thinnest polygon of the list gets alpha a.
  const float scale = (mode & kDebugFillSliverness) ? pfDebugSliverScale(polygons) : 0.0f;
  // The scale is read under the sliverness bit alone, so other modes skip the extra pass over the
  // list and hand on 0.
  pfDebugFillPolygons(polygons, r, g, b, a, mode, ox, oy, oz, scale);
}

void pfDebugFillPolygons(pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, int mode, float ox,
                         float oy, float oz, float scale) {
  for (pfPolygon& polygon : polygons) {
    const std::size_t n = polygon.m_Vertices.size();
    // Vertices 0 and 1 are placed unconditionally below, so shorter lists must leave here.
    if (n < 3) continue;
    // With neither bit set no colour is sent, and the fill keeps the one given when the primitive
    // was opened.
    if (mode & kDebugFillSliverness) {
      VNX::Gr::Color(pfDebugColor(r, g, b, SliverAlpha(pfSliverness(polygon), scale, a)));
    } else if (mode & kDebugFillSlope) {
      // Lit from the direction (1, 0, -1): faces turned towards +x darken.
      const pfPlane& plane = polygon.GetPlane(g_NavVertices);
      // A level floor with normal (0, 0, 1) gives -1, clamped to 0, and keeps its full colour; a
      // wall facing +x gives 1 and is halved. For a unit normal the difference peaks at about
      // 1.41, so k stays above 0.29.
      const float k = 1.0f - 0.5f * std::max(0.0f, plane.nx - plane.nz);
      VNX::Gr::Color(pfDebugColor(Shade(r, k), Shade(g, k), Shade(b, k), a));
    }
    const pfVertex first = Place(polygon, 0, ox, oy, oz);
    // The last placed vertex is carried along, so each vertex is placed, and on terrain its height
    // sampled, once rather than once per triangle.
    pfVertex previous = Place(polygon, 1, ox, oy, oz);
    for (std::size_t i = 2; i < n; ++i) {
      const pfVertex current = Place(polygon, i, ox, oy, oz);
      EmitPlaced(first);
      EmitPlaced(previous);
      EmitPlaced(current);
      previous = current;
    }
  }
}

void pfDebugOutlinePolygons(const pfPolygonList& polygons, float ox, float oy, float oz, bool labels) {
  for (const pfPolygon& polygon : polygons) {
    const std::size_t n = polygon.m_Vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (i + 1) % n;
      const pfVertex s = Place(polygon, i, ox, oy, oz);
      const pfVertex e = Place(polygon, j, ox, oy, oz);
      if (labels) {
        // The first corner is repeated at the end so that the pairs k, k + 1 close the square. It
        // lies level at the vertex's height and is 1 renderer unit wide, which is 100 world units.
        const pfVertex corners[5] = {{s.x + kHalfSquare, s.y + kHalfSquare, s.z},
                                     {s.x - kHalfSquare, s.y + kHalfSquare, s.z},
                                     {s.x - kHalfSquare, s.y - kHalfSquare, s.z},
                                     {s.x + kHalfSquare, s.y - kHalfSquare, s.z},
                                     {s.x + kHalfSquare, s.y + kHalfSquare, s.z}};
        for (int k = 0; k < 4; ++k) {
          EmitPlaced(corners[k]);
          EmitPlaced(corners[k + 1]);
        }
      }
      EmitPlaced(s);
      EmitPlaced(e);
      if (labels) {
        // The closing edge's label (vertex 0) sits at the vertex itself.
        const float rise = j == 0 ? 0.0f : kLabelRise;
        // Each edge labels its end vertex j, not its start, so going round the outline labels
        // every position once.
        VNX::DrawText3D(std::to_string(polygon.m_Vertices[j]).c_str(), {e.x, e.y, e.z + rise});
      }
    }
  }
}

void pfDebugFillList(pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, float ox, float oy,
                     float oz) {
  pfDebugBeginFill(r, g, b, a);
  pfDebugFillPolygons(polygons, r, g, b, a, 0, ox, oy, oz);
  pfDebugEndPrimitive();
}

void pfDebugOutlineList(const pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, float ox,
                        float oy, float oz, bool labels) {
  pfDebugBeginLines(r, g, b, a);
  pfDebugOutlinePolygons(polygons, ox, oy, oz, labels);
  pfDebugEndPrimitive();
}

void pfDebugWireList(const pfPolygonList& polygons, QTK::u8 g, QTK::u8 b) {
  pfDebugBeginLines(0, g, b, 255);
  pfDebugLoopPolygons(polygons);
  pfDebugEndPrimitive();
}

void pfDebugDrawSegments(const std::vector<pfVertex>& points, QTK::u8 r, QTK::u8 b, QTK::u8 a) {
  OpenLines(VNX::Gr::kLineList, r, 0, b, a);
  // The bound on i + 1 leaves out an unpaired last point and also copes with an empty list.
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    Emit(points[i] + pfVertex{0.0f, 0.0f, kSegmentLift});
    Emit(points[i + 1] + pfVertex{0.0f, 0.0f, kSegmentLift});
  }
  pfDebugEndPrimitive();
}

void pfDebugDrawStrip(const std::vector<pfVertex>& points, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, bool lift) {
  OpenLines(VNX::Gr::kLineStrip, r, g, b, a);
  for (pfVertex p : points) {
    // p is a copy, so the caller's points keep their heights. A point at z 0 is drawn at 2100.
    if (lift) p.z += std::fabs(p.z) < kNavEpsilon ? kSegmentLift + kGroundStripLift : kSegmentLift;
    Emit(p);
  }
  pfDebugEndPrimitive();
}

void pfDebugDrawNormals(pfPolygonList& polygons) {
  std::vector<pfVertex> segments;
  segments.reserve(polygons.size() * 2);
  for (pfPolygon& polygon : polygons) {
    // Without vertices there is nothing to take a plane from.
    if (polygon.m_Vertices.empty()) continue;
    const pfPlane& plane = polygon.GetPlane(g_NavVertices);
    segments.push_back(plane.Origin());
    segments.push_back(plane.Origin() + plane.Normal() * kNormalLength);
  }
  // Start and end were pushed in turn, which is the pairing expected here; both ends also get the
  // segment lift, so a normal starts 100 above its centroid.
  pfDebugDrawSegments(segments, 200, 200, 255);
}

}  // namespace ZMB
