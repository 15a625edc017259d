// What the navigation-mesh debug view draws besides the mesh itself: the
// movement probe between two points, and three fixed test scenes of the mesh
// operations on hand-made polygons. Everything is rebuilt and drawn each frame
// and released; the only lasting effect is the vertices entered into the pool.
#pragma once
#include <cstdint>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// The probe display's inputs: the start and the displacement, the point the
// start snaps to within 3 units, the step and soup polygon to highlight (-1:
// none) and the probe (0 the slide, else the walk).
struct pfDebugProbeParams {
  pfVertex start;
  QTK::Vector3F motion;
  pfVertex snap;
  std::int32_t step = -1;
  std::int32_t polygon = 0;
  std::int32_t kind = 0;
};

// Runs the probe and draws its surroundings, contacts, trace and steps, and
// the highlighted step and soup polygon.
void pfDebugDrawProbe(const pfDebugProbeParams& params);

// Ground contact of the shown mesh's impassable volumes in the tile under the
// cursor point, the split of a seven-sided polygon, and the merge and wings of
// fifteen squares.
void pfDebugWingsTest(const pfVertex& cursor);
// Eighteen cases of cutting a polygon by the prism over another.
void pfDebugSubtractionTests();
// Tilting, intersecting, laying into a plane, splitting by a plane and
// clipping to a box.
void pfDebug3DIntersectionTest();

// The type the scenes give their polygons: raised, drawn at their own heights.
inline constexpr std::int32_t kDebugSceneType = -3;

}  // namespace ZMB
