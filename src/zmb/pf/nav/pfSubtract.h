// Polygon subtraction: the convex decomposition of an outline (ear clipping,
// then dropping the diagonals that convexity does not need), the general
// clipper for outlines that touch or cross (entry and exit flags, on-edge and
// shared vertices), the subtraction of one polygon from another with its
// classification and keyhole outlines, and the tile cutter over the base tiles.
// Scratch state is process-wide: nothing here is reentrant.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// Splits the outline into convex pieces appended to out in the order the
// diagonals give them; each takes the outline's m_Type and, as a provisional
// id, the size of out before it was appended.
void DecomposeConvex(const pfPolygon& outline, pfPolygonList& out);
// The three steps of DecomposeConvex.
void LoadEarRing(const pfPolygon& outline);
void ClipEars();
void MergeDiagonals(const pfPolygon& outline, pfPolygonList& out);

// A diagonal made by the ear clipping: the vertex before and after the ear.
struct pfEarDiagonal {
  bool used = false;
  std::int32_t from = 0;
  bool fromConvex = false;
  std::int32_t to = 0;
  bool toConvex = false;
};
// The diagonals of the last decomposition, in the order made.
const std::vector<pfEarDiagonal>& GetEarDiagonals();

// One record of a clip list of the general clipper.
struct pfClipVertex {
  std::int32_t id = 0;
  // On the other polygon's outline: crossing, shared vertex, or on its edge.
  bool onOther = false;
  // Position along the edge the record was inserted into; 0 for own vertices.
  float alpha = 0.0f;
  // 0 "undef", 1 "exit", 2 "enter", 3 "exit-enter", 4 "enter-exit".
  std::int32_t flag = 0;
  // The record of the same vertex in the other list (with onOther).
  std::int32_t twin = -1;
  // The paired record of the same flag in this list, -1 when unpaired.
  std::int32_t partner = -1;
  bool partnerFirst = false;
  // The polygon edge (its start vertex's index) the record belongs to.
  std::int32_t edge = 0;
};

// Observations of the last ClipPolygons call, for tests: the two clip lists as
// flagged and paired (before the walks resolved them), each closed walk in
// walking order, and the outlines kept for the decomposition.
struct pfClipReport {
  std::vector<pfClipVertex> subject;
  std::vector<pfClipVertex> clipper;
  std::vector<std::vector<std::uint32_t>> walks;
  pfPolygonList outlines;
};
const pfClipReport& GetLastClipReport();

// A closed walk of the clipper as an outline of the subject's type, turned
// counter-clockwise; false (dropped) for fewer than three ids and for a walk
// that runs back along itself (a, b, c, b).
bool AcceptClipOutline(const std::vector<std::uint32_t>& walk, const pfPolygon& subject, pfPolygon& outline);
// Appends the convex pieces of subject minus clipper (convex, counter-clockwise
// polygons whose outlines touch or cross).
void ClipPolygons(const pfPolygon& subject, const pfPolygon& clipper, pfPolygonList& out);
// 0 disjoint, 1 outlines in contact, 2 clipper strictly inside the subject,
// 3 subject inside the clipper.
int ClassifyOverlap(pfPolygon& subject, pfPolygon& clipper);
// The outline of a subject with the clipper as a hole: around the subject from
// its leftmost vertex back to it, across to the clipper's leftmost vertex,
// around the clipper the other way back to it, and across again.
void BuildKeyhole(const pfPolygon& subject, const pfPolygon& clipper, pfPolygon& outline);
// Appends the convex pieces of subject minus clipper.
void SubtractPolygon(pfPolygon& subject, pfPolygon& clipper, pfPolygonList& out);

// Appends the polygon, or its pieces along the sides of the box grown by 20.0
// when their bounds overlap; empties the polygon's neighbour tables first.
void SplitPolygonByBox(const pfBox& box, pfPolygon& polygon, pfPolygonList& out);
// Cuts the polygons out of the base tiles they overlap and merges each changed
// tile; subtract selects the subtraction instead of the prism cut.
void CutTilePolygons(pfNavMesh& mesh, pfPolygonList& cutPolygons, bool subtract);

}  // namespace ZMB
