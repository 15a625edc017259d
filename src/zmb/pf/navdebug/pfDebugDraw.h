// Drawing routines of the navigation-mesh debug view: lists of mesh polygons
// as translucent fills (in one colour, shaded by slope or faded by
// sliverness), outlines draped over the ground and water with vertex squares
// and vertex-id labels, wires, segments, strips and polygon normals. They take
// world units and hand renderer units (world units x 0.01) to the immediate
// mode (VNX::Gr) and the 3D labels; the render states go to the render
// device. The routines only read the
// mesh, except that slope shading and normals fill a polygon's plane when it is
// not computed yet. Render thread only; no state is kept between calls.
#pragma once
#include <vector>

#include "qtk/sys/qtkTypes.h"
#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// Colour modes of pfDebugFillPolygons (bit 0 is tested first).
inline constexpr int kDebugFillSliverness = 1;
inline constexpr int kDebugFillSlope = 2;

// 0xAARRGGBB of the four bytes.
constexpr QTK::u32 pfDebugColor(QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a) {
  return static_cast<QTK::u32>(a) << 24 | static_cast<QTK::u32>(r) << 16 | static_cast<QTK::u32>(g) << 8 | b;
}

// Opens a translucent triangle list (source alpha over inverse source alpha,
// depth bias 1e-5, depth test on) in the colour.
void pfDebugBeginFill(QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a);
// Opens a line list with the depth comparison less-or-equal in the colour.
void pfDebugBeginLines(QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a);
void pfDebugEndPrimitive();

// Into the open primitive, at the vertices' own positions: the fan triangles
// (vertex 0, i - 1, i) of each polygon of three or more vertices, and the
// edge pairs of each polygon.
void pfDebugFanPolygons(const pfPolygonList& polygons);
void pfDebugLoopPolygons(const pfPolygonList& polygons);
// Into the open primitive: the fan triangles of each polygon, offset and
// draped (a polygon with m_Type >= 0 lies on the ground or water surface),
// coloured per polygon by the mode. With the sliverness bit the alpha runs from
// 96 (the roundest) up to a (the thinnest of the list).
void pfDebugFillPolygons(pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, int mode, float ox,
                         float oy, float oz);
// The same with the sliverness scale given, for a fill that spans several
// lists: the sliverness that gets alpha a.
void pfDebugFillPolygons(pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, int mode, float ox,
                         float oy, float oz, float sliverScale);
// The highest sliverness among the list's polygons of three or more vertices
// (0 for none): the scale of a fill of the list.
float pfDebugSliverScale(const pfPolygonList& polygons);
// Into the open primitive: each polygon's closed outline, offset and draped;
// with labels a square around each vertex and its id in the vertex pool.
void pfDebugOutlinePolygons(const pfPolygonList& polygons, float ox, float oy, float oz, bool labels);

// Complete drawings: open, emit, close.
void pfDebugFillList(pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, float ox, float oy,
                     float oz);
void pfDebugOutlineList(const pfPolygonList& polygons, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, float ox,
                        float oy, float oz, bool labels);
void pfDebugWireList(const pfPolygonList& polygons, QTK::u8 g, QTK::u8 b);
// The points in pairs as segments, each raised by 100, in (r, 0, b, a).
void pfDebugDrawSegments(const std::vector<pfVertex>& points, QTK::u8 r, QTK::u8 b, QTK::u8 a);
// The points as one line strip; with lift raised by 100, and those at height 0
// by a further 2000.
void pfDebugDrawStrip(const std::vector<pfVertex>& points, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, bool lift);
// A segment of 1000 units along each polygon's normal from its centroid.
void pfDebugDrawNormals(pfPolygonList& polygons);

}  // namespace ZMB
