/*
 * Runs the mesh-building geometry on fixed scenes and on a movable probe, and draws input and
 * output together. In the fixed scenes points enter the shared vertex pool through Scene or Flat,
 * the polygons go through the routine being shown, and its result is drawn by the pfDebugDraw
 * routines, mostly by way of the small colour wrappers. Since the points go through find-or-add,
 * drawing a scene again finds its vertices as long as the hash has not been cleared. Results are
 * computed anew on each call and held in local lists.
 */
#include "zmb/pf/navdebug/pfDebugScenes.h"

#include <initializer_list>
#include <vector>

#include "zmb/pf/nav/pfCollision.h"
#include "zmb/pf/nav/pfConstruct.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfProbe.h"
#include "zmb/pf/nav/pfTransform.h"
#include "zmb/pf/nav/pfVertexPool.h"
#include "zmb/pf/navdebug/pfDebugDraw.h"

namespace ZMB {

namespace {

struct Rgba {
  QTK::u8 r, g, b, a;
};

constexpr float kSnapDistance = 3.0f;

// A scene polygon; its points enter the pool through the find-or-add, in order.
pfPolygon Scene(std::initializer_list<pfVertex> points) {
  pfPolygon polygon;
  // Points less than 3 units apart come back as one id, so corners meant to be distinct need wider
  // spacing.
  polygon.m_Type = kDebugSceneType;
  for (const pfVertex& p : points) polygon.m_Vertices.push_back(static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(p)));
  return polygon;
}

// The same at one height.
pfPolygon Flat(std::initializer_list<pfVertex> points, float z) {
  // The z of the listed points is ignored, which lets the scenes give x and y alone.
  pfPolygon polygon;
  polygon.m_Type = kDebugSceneType;
  for (const pfVertex& p : points)
    polygon.m_Vertices.push_back(static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(p.x, p.y, z)));
  return polygon;
}

// The offset moves the drawing and not the pooled vertices, so scenes built on the same
// coordinates can be spread out side by side.
void Fill(pfPolygonList& list, Rgba c, float ox = 0, float oy = 0, float oz = 0) {
  pfDebugFillList(list, c.r, c.g, c.b, c.a, ox, oy, oz);
}
void Outline(const pfPolygonList& list, Rgba c, float ox = 0, float oy = 0, float oz = 0, bool labels = false) {
  pfDebugOutlineList(list, c.r, c.g, c.b, c.a, ox, oy, oz, labels);
}

// Fills and outlines of the probe display, at the vertices' own heights.
void FanAt(const pfPolygonList& list, Rgba c) {
  pfDebugBeginFill(c.r, c.g, c.b, c.a);
  pfDebugFanPolygons(list);
  pfDebugEndPrimitive();
}
void LoopAt(const pfPolygonList& list, Rgba c) {
  pfDebugBeginLines(c.r, c.g, c.b, c.a);
  pfDebugLoopPolygons(list);
  pfDebugEndPrimitive();
}
void Strip(const pfVertex& from, const pfVertex& to, Rgba c) { pfDebugDrawStrip({from, to}, c.r, c.g, c.b, c.a, false); }

// Lets a step or polygon index of -1, or one past the end, select nothing.
bool InList(std::int32_t i, std::size_t size) { return i >= 0 && static_cast<std::size_t>(i) < size; }

// The soup polygon m: light green for ground, light red for a face.
void HighlightSoupPolygon(const pfPolygonList& soup, std::int32_t m) {
  if (!InList(m, soup.size())) return;
  const pfPolygon& polygon = soup[static_cast<std::size_t>(m)];
  const bool ground = polygon.m_Type == kCollideWalkable || polygon.m_Type == kCollideFlat;
  FanAt({polygon}, ground ? Rgba{192, 255, 192, 192} : Rgba{255, 192, 192, 192});
}

}  // namespace

// Kind 0 runs the sliding probe and returns; any other kind runs the walking probe. Both draw
// their whole lists first and then the items chosen by params.step and params.polygon, so the
// highlights come last.
void pfDebugDrawProbe(const pfDebugProbeParams& params) {
  // A start less than 3 units from the snap point is replaced by that point; at exactly 3 it is
  // kept.
  const pfVertex start = pfDistance(params.start, params.snap) < kSnapDistance ? params.snap : params.start;
  const std::int32_t k = params.step;
  pfVertex final;
  pfPolygonList soup, contacts;
  if (params.kind == 0) {
    std::vector<pfVertex> trace, slides;
    pfProbeSlide(start, params.motion, final, soup, trace, slides, contacts);
    FanAt(contacts, {128, 128, 0, 64});
    LoopAt(soup, {0, 0, 128, 255});
    pfDebugDrawStrip(trace, 255, 255, 255, 128, false);
    if (InList(k, contacts.size())) {
      const auto i = static_cast<std::size_t>(k);
      FanAt({contacts[i]}, {128, 0, 64, 192});
      // Slides hold two points per step, so step 3 is drawn from points 6 and 7. The list has a
      // length of its own and is checked apart from the contacts.
      if (2 * i + 1 < slides.size()) Strip(slides[2 * i], slides[2 * i + 1], {0, 64, 128, 255});
      // The trace is a chain, not pairs: step 3 runs from point 3 to point 4, and four points make
      // three steps.
      if (i + 1 < trace.size()) Strip(trace[i], trace[i + 1], {0, 255, 0, 255});
    }
    HighlightSoupPolygon(soup, params.polygon);
    return;
  }
  std::vector<pfVertex> arrows, segments;
  pfProbeWalk(start, params.motion, final, soup, arrows, segments, contacts);
  FanAt(contacts, {128, 128, 0, 64});
  LoopAt(soup, {0, 128, 0, 255});
  Strip(start, start + params.motion, {255, 255, 255, 128});
  Strip(start, final, {0, 255, 0, 255});
  FanAt(contacts, {128, 0, 0, 64});
  // Arrows come in pairs, so half their number is the count of steps. Rounding down keeps 2 * i +
  // 1 inside the list even for an odd size.
  if (InList(k, arrows.size() / 2)) {
    const auto i = static_cast<std::size_t>(k);
    // The step was checked against the arrows; contacts and segments may be shorter and need their
    // own checks.
    if (i < contacts.size()) FanAt({contacts[i]}, {0, 0, 255, 128});
    Strip(arrows[2 * i], arrows[2 * i + 1], {0, 64, 128, 255});
    if (segments.size() > 2 * i + 1) Strip(segments[2 * i], segments[2 * i + 1], {255, 255, 0, 255});
  }
  HighlightSoupPolygon(soup, params.polygon);
}

void pfDebugWingsTest(const pfVertex& cursor) {
  // The ground contact of the impassable volumes in the tile under the cursor.
  pfBox around;
  // A square of 10 by 10 units around the cursor, with no extent in z.
  around.minX = cursor.x - 5.0f, around.maxX = cursor.x + 5.0f;
  around.minY = cursor.y - 5.0f, around.maxY = cursor.y + 5.0f;
  around.minZ = around.maxZ = cursor.z;
  std::vector<std::int32_t> tiles;
  pfTilesOverlappingBox(around, tiles);
  // With no tile under the cursor this part is skipped and the fixed scenes below are still drawn.
  // When the square touches several tiles, the first one listed is used.
  if (!tiles.empty()) {
    pfPolygonList triangles, contacts;
    CollectTerrainTriangles(g_NavTerrainTiles[static_cast<std::size_t>(tiles[0])].GetBounds(g_NavVertices), triangles,
                            nullptr, nullptr, 1);
    for (pfVolume& volume : pfDebugMesh().m_ImpassableVolumes) {
      pfPolygon contact;
      // A type of 0 or above is what makes Place drape an outline over the ground or water.
      contact.m_Type = 0;
      // The contact is declared inside the loop, so each volume starts from an empty polygon, and
      // a failed trace adds nothing.
      if (TraceGroundContact(triangles, volume, contact, true)) contacts.push_back(std::move(contact));
    }
    Outline(contacts, {0, 0, 0, 255});
  }

  // A seven-sided polygon split in two.
  pfPolygonList halves;
  pfSplitPolygon(Flat({{50000, 50000}, {45000, 60000}, {40000, 62000}, {30000, 60000}, {30000, 50000},
                       {40000, 48000}, {48000, 49000}},
                      3000),
                 halves);
  Outline(halves, {100, 50, 255, 255});

  // Fifteen squares merged, and the wings of the result.
  pfPolygonList squares, merged, wings;
  // Each entry is the low corner of a square with side 1000. Neighbours share their corner ids
  // through the pool: the squares at x 40000 and 41000 both contain (41000, 40000) and (41000,
  // 41000), so their common edge has the same two ids.
  const float corners[15][2] = {{40000, 40000}, {41000, 40000}, {42000, 40000}, {43000, 40000}, {43000, 41000},
                                {43000, 42000}, {42000, 42000}, {41000, 42000}, {41000, 41000}, {41000, 43000},
                                {42000, 43000}, {43000, 43000}, {41000, 44000}, {42000, 44000}, {43000, 44000}};
  for (const auto& c : corners)
    squares.push_back(Flat({{c[0], c[1]}, {c[0] + 1000, c[1]}, {c[0] + 1000, c[1] + 1000}, {c[0], c[1] + 1000}}, 3000));
  MergeConvexPolygons(squares, merged);
  Fill(merged, {200, 200, 0, 255}, 0, 0, 4000);
  Outline(merged, {0, 0, 255, 255}, 0, 0, 4000);
  // The wings are built from the merged polygons at their own height; the 4000 is added in drawing
  // alone, to both lists, so they still line up.
  pfBuildWings(merged, 300.0f, wings);
  Fill(wings, {255, 128, 0, 55}, 0, 0, 4000);
  Outline(wings, {255, 0, 0, 55}, 0, 0, 4000);
}

// Draws each case as a pair of fills, the polygon to cut in cyan and the cutting one in yellow,
// with the pieces from CutByConvexPrism outlined in blue and labelled with vertex ids. The cuts
// are computed near the origin, and a case's ox and oy merely place its picture.
void pfDebugSubtractionTests() {
  using Points = std::initializer_list<pfVertex>;
  // Copying an initializer_list does not copy its elements, so big has to outlive the cases that
  // refer to it.
  const Points big{{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};
  struct Case {
    float ox, oy;
    Points a, b;
  };
  // Among the pairs are a cutter inside the square and the reverse, two equal squares, polygons
  // touching along y 10000, and polygons apart, with y up to 3000 against y from 5000. New cases
  // belong before the last entry, because the loop gives that one a second cut.
  const Case cases[] = {
      {30000, 30000, {{0, 6000}, {20000, 6000}, {10000, 10000}, {0, 10000}}, big},
      {60000, 30000, {{20000, 0}, {10000, 10000}, {0, 10000}}, big},
      {60000, 10000, {{20000, 0}, {15000, 10000}, {0, 10000}}, big},
      {30000, 10000, big, {{1000, 0}, {9000, 0}, {9000, 9000}, {1000, 9000}}},
      {90000, 10000, big, {{0, 0}, {9000, 0}, {9000, 9000}, {1000, 9000}}},
      {90000, 30000, big, {{1000, 10000}, {9000, 10000}, {9000, 13000}, {1000, 13000}}},
      {0, 30000, {{20000, 0}, {10000, 10000}, {0, 10000}}, {{0, 0}, {10000, 0}, {10000, 12000}, {0, 12000}}},
      {0, 10000, big, {{1000, 1000}, {9000, 1000}, {9000, 9000}, {1000, 9000}}},
      {0, 50000, {{1000, 1000}, {9000, 1000}, {9000, 9000}, {1000, 9000}}, big},
      {30000, 50000, big, big},
      {60000, 50000, {{0, 0}, {10000, 0}, {10000, 3000}, {0, 3000}}, {{0, 5000}, {10000, 5000}, {10000, 10000}, {0, 10000}}},
      {90000, 50000, {{10000, 0}, {0, 5000}, {0, 4900}}, {{0, 0}, {3000, 0}, {3000, 10000}, {0, 10000}}},
      {90000, 70000, big, {{0, 5000}, {5000, 10000}, {0, 10000}}},
      {60000, 70000, {{0, 5000}, {5000, 10000}, {0, 10000}}, big},
      {30000, 70000, {{1000, 5000}, {500, 9000}, {1000, 0}}, {{1000, 5000}, {6000, 5000}, {6000, 10000}, {1000, 10000}}},
      {0, 70000, {{0, 5000}, {10000, 8000}, {8000, 10000}}, {{0, 0}, {3000, 0}, {3000, 7000}, {0, 7000}}},
      {0, 90000, {{5000, 0}, {10000, 5000}, {5000, 11000}, {0, 5000}}, big},
      {30000, 90000, {{2000, 2000}, {4000, 2000}, {4000, 10000}, {2000, 10000}}, {{4000, 0}, {6000, 0}, {6000, 3000}, {4000, 5000}}},
  };
  constexpr float kHeight = 2000.0f;
  const std::size_t last = std::size(cases) - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const Case& c = cases[i];
    pfPolygonList a{Flat(c.a, kHeight)}, b{Flat(c.b, kHeight)}, result;
    Fill(a, {0, 255, 255, 128}, c.ox, c.oy);
    Fill(b, {255, 255, 0, 128}, c.ox, c.oy);
    CutByConvexPrism(a[0], b[0], result);
    if (i == last) {
      // The first piece is cut once more, by a second prism.
      pfPolygonList second{Flat({{4000, 8000}, {6000, 8000}, {6000, 11000}, {4000, 13000}}, kHeight)}, twice;
      Fill(second, {255, 0, 0, 128}, c.ox, c.oy);
      // The swap below replaces the whole result, so further pieces of the first cut are not
      // drawn. If the first cut left nothing, twice stays empty and so does the outline.
      if (!result.empty()) CutByConvexPrism(result[0], second[0], twice);
      result.swap(twice);
    }
    Outline(result, {0, 0, 255, 255}, c.ox, c.oy, 0, true);
  }
}

void pfDebug3DIntersectionTest() {
  // Overwrites whatever type a routine left on its output, so that results are drawn in the same
  // way as the scene polygons.
  auto raise = [](pfPolygonList& list) {
    for (pfPolygon& p : list) p.m_Type = kDebugSceneType;
  };
  // A square tilted by the slope of a segment.
  {
    const float ox = 60000, oy = 60000;
    pfPolygon q = Scene({{0, 0, 2200}, {15000, 0, 2200}, {15000, 15000, 2200}, {0, 15000, 2200}});
    Outline({q}, {0, 0, 255, 255}, ox, oy);
    // The segment climbs 2400 over a horizontal distance of about 11700, a slope of roughly 0.2.
    const pfVertex a{5000, 12000, 3700}, b{1000, 1000, 1300};
    // Segments take no offset of their own, so it is added to the points here; the tilt below
    // works with the unshifted a and b, as q is unshifted too.
    pfDebugDrawSegments({a + pfVertex{ox, oy, 0}, b + pfVertex{ox, oy, 0}}, 255, 0, 0);
    // One empty polygon is made beforehand to receive the output, so the result is already a list
    // for raise and Outline.
    pfPolygonList tilted(1);
    TiltPolygonToSegment(a, b, tilted[0], q);
    raise(tilted);
    Outline(tilted, {0, 255, 0, 255}, ox, oy);
  }
  // Two polygons meeting in space, and the first laid into the second's plane.
  {
    pfPolygonList pair{Scene({{10000, 10000, -1000}, {20000, 10000, -1000}, {25000, 15000, 5000}, {10000, 15000, 5000}}),
                       Scene({{0, 0, 2200}, {15000, 0, 2200}, {15000, 15000, 2300}, {0, 15000, 2300}})};
    pfVertex end1, end2;
    // The first polygon rises 1.2 per unit of y, the second 100 over 15000, so their planes meet
    // near y 12737 and z 2285; the stretch inside both runs from x 10000 to 15000. The ends are
    // used just when the call reports a meeting.
    if (IntersectPolygons(pair[0], pair[1], end1, end2)) pfDebugDrawStrip({end1, end2}, 100, 100, 100, 255, true);
    Outline(pair, {10, 10, 10, 255});
    pfDebugDrawNormals(pair);
    pfPolygonList laid(1);
    pfLayIntoPlane(pair[0], pair[1], laid[0]);
    raise(laid);
    Outline(laid, {50, 100, 150, 255});
    pfDebugDrawNormals(laid);
  }
  // A square split by the plane of a wall, and the parts clipped to a box.
  {
    const float ox = 20000, oy = 20000;
    pfPolygonList pair{Scene({{10000, 10000, 2000}, {20000, 20000, 2000}, {20000, 20000, 5000}, {10000, 10000, 5000}}),
                       Scene({{0, 0, 2200}, {15000, 0, 2200}, {15000, 15000, 2200}, {0, 15000, 2200}})};
    // The wall stands on the line x = y. Its plane reaches beyond the wall's own corners, so the
    // square is split along its whole diagonal from (0, 0) to (15000, 15000).
    const pfPlane wall = pair[0].GetPlane(g_NavVertices);
    pfPolygon front, back;
    SplitPolygonByPlane(front, back, pair[1], wall);
    Outline(pair, {10, 10, 200, 255}, ox, oy);
    pfPolygonList parts;
    // A side that received nothing is left out, so the steps below get no empty polygon. The parts
    // are moved, so front and back are not to be read after this.
    for (pfPolygon* part : {&front, &back})
      if (!part->m_Vertices.empty()) parts.push_back(std::move(*part));
    raise(parts);
    Outline(parts, {0, 255, 0, 255}, ox, oy);
    pfBox box;
    // The square ends at 15000, so in x and y just the low sides of the box, x 6000 and y 5000,
    // cut into the parts.
    box.minX = 6000, box.maxX = 17000, box.minY = 5000, box.maxY = 17000, box.minZ = 0, box.maxZ = 0;
    pfPolygonList clipped;
    ClipPolygonsToBox(clipped, box, parts, true);
    raise(clipped);
    Outline(clipped, {100, 255, 255, 255}, ox, oy);
  }
}

}  // namespace ZMB
