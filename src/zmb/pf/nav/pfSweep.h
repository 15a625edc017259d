// The sweep contact query of the movement probes: a point moves along a
// straight segment through a collision soup and stops at its first contact.
// Ground polygons (collision kinds 3 and 4) stop a bare point that crosses
// their front face over a polygon of the navigation mesh; slide polygons
// (kinds 1 and 2) stop a body of contact radius 600 that comes within 600 units
// of the face, of the ends of the face's cross-section, of its top or bottom
// rim, or of one of its sloped edges.
#pragma once
#include <cstdint>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

inline constexpr float kSweepContactRadius = 600.0f;

// Moves from p by v through the polygons (tested in list order) and returns the
// index of the contact polygon, or -1. contact is where the motion stops (p + v
// without a contact); plane, written only on a contact, is the plane to slide
// along. afterSlide suppresses the immediate contacts with the ends of a face
// that the motion does not approach; slideOnly skips the ground polygons. The
// mesh only answers whether a ground crossing lies over one of its polygons.
// Planes and bounds of the soup's polygons are computed as needed.
std::int32_t pfSweepContact(pfNavMesh& mesh, const pfVertex& p, const QTK::Vector3F& v, bool afterSlide,
                            pfVertex& contact, pfPlane& plane, pfPolygonList& polygons, bool slideOnly);

}  // namespace ZMB
