// Movement probes over the collision soup and the navigation mesh, for the
// debug view to draw: the slide throws a point along a displacement and lets it
// slide along the faces it hits until it lands on ground; the walk moves a point
// over the mesh surface along the vertical plane of a displacement, polygon by
// polygon. Both work on the debug mesh (pfDebugMesh) and leave it unchanged;
// they only add vertices to the pool. Outputs are the caller's lists.
#pragma once
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// Slides from a by b. final is where the point rests; terrain becomes the
// terrain triangles around the whole motion; trace becomes the start, every
// contact and the final point; slides gets the contact point and the contact
// point + slide vector per slide, contacts the contact polygons in order. A
// displacement shorter than 0.0001 only sets final to a.
void pfProbeSlide(pfVertex a, QTK::Vector3F b, pfVertex& final, pfPolygonList& terrain,
                  std::vector<pfVertex>& trace, std::vector<pfVertex>& slides, pfPolygonList& contacts);

// Walks from a along b for at most six steps. soup becomes the collision soup
// around the start; arrows gets the step start and step start + walking
// direction of each step on a terrain polygon, segments the start and end of
// every step, contacts the contact polygon of every step (an empty record for a
// step without one). While const.FallFromEdges is nonzero the walk stops at an
// open edge of the mesh and then backs up until the point lies over the mesh;
// while it is 0 the walk turns along the edge.
void pfProbeWalk(pfVertex a, QTK::Vector3F b, pfVertex& final, pfPolygonList& soup, std::vector<pfVertex>& arrows,
                 std::vector<pfVertex>& segments, pfPolygonList& contacts);

}  // namespace ZMB
