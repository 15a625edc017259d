// The navigation-mesh debug view: one frame of the overlay over the rendered
// scene, drawn as the scene pass's last step. What it shows follows the debug
// switches; while the master switch is on, the mesh statistics block is in the
// statistics report.
#pragma once
#include "zmb/pf/nav/pfNavMesh.h"
#include "zmb/pf/navdebug/pfDebugScenes.h"
#include "zmb/pf/navdebug/pfNavStats.h"

namespace ZMB {

// The switches as one frame reads them.
struct pfNavDebugSwitches {
  bool enabled = false;            // "Enabled"
  bool passable = false;           // "Passable"
  bool impassable = false;         // "Impassable"
  bool walkable = false;           // "Walkable"
  bool cameraRay = false;          // "CameraRay"
  bool neighbours = false;         // "Neighbours"
  bool normals = false;            // "Normals"
  bool path = false;               // "Path"
  bool impassableVolumes = false;  // "ImpassableVolumes"
  bool wingsTest = false;          // "WingsTest"
  bool subtractionTests = false;   // "SubstractionAutotests"
  bool intersectionTest = false;   // "3DPolygonIntersectionTest"
  bool collide3DVis = false;       // "Collide3DVis"
};

// One frame's inputs: the switches, the probe parameters and the terrain
// points picked under the mouse cursor and at the screen centre.
struct pfNavDebugFrame {
  pfNavDebugSwitches switches;
  pfDebugProbeParams probe;
  pfVertex cursor;
  pfVertex centre;
};

// The statistics provider while the overlay is on, else null.
extern GeometricPFStatsSender* g_NavDebugStats;

// Draws one frame of the overlay. With "Enabled" off it only removes the
// statistics provider. Otherwise it registers the provider when there is none
// and draws under the global Lua lock, which the scripts that rebuild the mesh
// and grow the vertex pool hold: the frame reads those lists and adds to them.
void pfDrawDebugNavMesh(const pfNavDebugFrame& frame);

}  // namespace ZMB
