/*
 * Gathers the inputs of one overlay frame and draws from them the layers that are switched on. The
 * entry point copies the switches, probe settings and picked terrain points into a frame record
 * and passes it to pfDrawDebugNavMesh, which reads the mesh itself directly. With the overlay on,
 * the entry point holds g_LuaLock across the whole draw and the draw takes it again, so the lock
 * has to allow re-entry by its own thread.
 */
#include "zmb/pf/navdebug/pfDebugView.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/math/vnxView.h"
#include "vnx/picking/vnxPicking.h"
#include "zmb/app/game/appGame.h"
#include "zmb/lua/luaBase.h"
#include "zmb/pf/nav/pfGeometricPath.h"
#include "zmb/pf/pfDebug.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/navdebug/pfDebugDraw.h"

namespace ZMB {

GeometricPFStatsSender* g_NavDebugStats = nullptr;

namespace {

void FillWith(pfPolygonList& list, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a) {
  pfDebugBeginFill(r, g, b, a);
  pfDebugFillPolygons(list, r, g, b, a, 0, 0, 0, 0);
  pfDebugEndPrimitive();
}

void OutlineWith(const pfPolygonList& list, QTK::u8 r, QTK::u8 g, QTK::u8 b, QTK::u8 a, bool labels = false) {
  pfDebugBeginLines(r, g, b, a);
  pfDebugOutlinePolygons(list, 0, 0, 0, labels);
  pfDebugEndPrimitive();
}

// The polygon that holds the point, from the first tile (in index order) that
// has one, and copies of its neighbours in ascending id order.
void PolygonUnder(pfNavMesh& mesh, const pfVertex& point, pfPolygonList& cursor, pfPolygonList& neighbours) {
  // The first hit ends the search. A point that no tile has a polygon for leaves both lists empty,
  // and the neighbours layer then has nothing to draw.
  for (pfPolygonList& tile : mesh.m_Tiles) {
    const pfPolygon* found = FindPolygonInTile(tile, point.x, point.y, point.z);
    if (!found) continue;
    cursor.push_back(*found);
    // An id that FindPolygon cannot resolve is skipped, so the list can be shorter than
    // m_Neighbours.
    for (const auto& [id, edge] : found->m_Neighbours)
      if (const pfPolygon* neighbour = mesh.FindPolygon(id)) neighbours.push_back(*neighbour);
    return;
  }
}

}  // namespace

void pfDrawDebugNavMesh(const pfNavDebugFrame& frame) {
  const pfNavDebugSwitches& on = frame.switches;
  if (!on.enabled) {
    // Further disabled frames change nothing more: delete ignores null, and the cleared pointer
    // makes the next enabled frame create a new provider.
    delete g_NavDebugStats;
    g_NavDebugStats = nullptr;
    return;
  }
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  // If the allocation fails the pointer stays null: this frame draws without statistics and the
  // next one tries again.
  if (!g_NavDebugStats) g_NavDebugStats = new (std::nothrow) GeometricPFStatsSender();
  pfNavMesh& mesh = pfDebugMesh();

  if (on.impassableVolumes) {
    pfDebugBeginFill(255, 128, 128, 255);
    for (pfVolume& volume : mesh.m_ImpassableVolumes)
      pfDebugFillPolygons(volume.m_Polygons, 255, 128, 128, 255, kDebugFillSlope, 0, 0, 0);
    pfDebugEndPrimitive();
    pfDebugBeginLines(255, 0, 0, 255);
    for (const pfVolume& volume : mesh.m_ImpassableVolumes) pfDebugOutlinePolygons(volume.m_Polygons, 0, 0, 0, false);
    pfDebugEndPrimitive();
  }

  pfPolygonList cursor, neighbours;
  PolygonUnder(mesh, frame.cursor, cursor, neighbours);

  if (on.impassable) {
    FillWith(mesh.m_ImpassablePolygons, 0, 255, 255, 255);
    OutlineWith(mesh.m_ImpassablePolygons, 0, 128, 255, 255);
  }
  if (on.walkable) {
    for (pfVolume& volume : g_NavWalkableVolumes) {
      FillWith(volume.m_Polygons, 255, 255, 0, 64);
      OutlineWith(volume.m_Polygons, 128, 64, 32, 64);
    }
  }
  if (on.neighbours) {
    FillWith(cursor, 0, 255, 0, 128);
    FillWith(neighbours, 0, 255, 255, 128);
    OutlineWith(cursor, 0, 128, 0, 255, true);
  }
  if (on.normals)
    for (pfPolygonList& tile : mesh.m_Tiles) pfDebugDrawNormals(tile);
  if (on.path) pfDebugDrawProbe(frame.probe);
  if (on.wingsTest) pfDebugWingsTest(frame.cursor);
  if (on.subtractionTests) pfDebugSubtractionTests();
  if (on.intersectionTest) pfDebug3DIntersectionTest();
  if (on.passable) {
    pfDebugBeginLines(128, 255, 128, 255);
    for (const pfPolygonList& tile : mesh.m_Tiles) pfDebugOutlinePolygons(tile, 0, 0, 0, false);
    pfDebugEndPrimitive();
    // One fill for all tiles: the thinnest polygon of the mesh gets the full alpha.
    float scale = 0.0f;
    // The largest tile scale serves all tiles, so it must be known before the first fill: tile
    // scales of 0.5, 2 and 1.25 give 2. With a scale per tile, the same alpha would stand for
    // different sliverness in different tiles.
    for (const pfPolygonList& tile : mesh.m_Tiles) scale = std::max(scale, pfDebugSliverScale(tile));
    pfDebugBeginFill(100, 200, 100, 255);
    for (pfPolygonList& tile : mesh.m_Tiles)
      pfDebugFillPolygons(tile, 100, 200, 100, 255, kDebugFillSliverness, 0, 0, 0, scale);
    pfDebugEndPrimitive();
  }
}

namespace {

bool On(const std::atomic<bool>& flag) { return flag.load(std::memory_order_relaxed); }

// Loads each flag once, so a switch that a script flips during the frame takes effect in the next
// one. The loads are separate: two switches changed together may show up one frame apart.
pfNavDebugSwitches ReadSwitches() {
  pfNavDebugSwitches s;
  s.enabled = On(g_NavDebugEnabled);
  s.passable = On(g_NavDebugPassable);
  s.impassable = On(g_NavDebugImpassable);
  s.walkable = On(g_NavDebugWalkable);
  s.cameraRay = On(g_NavDebugCameraRay);
  s.neighbours = On(g_NavDebugNeighbours);
  s.normals = On(g_NavDebugNormals);
  s.path = On(g_NavDebugPath);
  s.impassableVolumes = On(g_NavDebugImpassableVolumes);
  s.wingsTest = On(g_NavDebugWingsTest);
  s.subtractionTests = On(g_NavDebugSubstractionAutotests);
  s.intersectionTest = On(g_NavDebug3DPolygonIntersectionTest);
  s.collide3DVis = On(g_NavDebugCollide3DVis);
  return s;
}

// The terrain point under the screen pixel through the game's view, on a copy
// of the game's cursor record (picking stores its ray in the record, which the
// game's own picking reads).
pfVertex PickTerrain(QTK::i32 x, QTK::i32 y) {
  const GameContext* context = g_GameContext;
  // Without a context, view or terrain cursor the result is a default vertex, and the frame is
  // still drawn with it.
  if (!context || !context->view || !context->terrainCursor) return {};
  VNX::Picking::CursorRecord record = *context->terrainCursor;
  const QTK::Point p = VNX::Picking::ScreenToTerrain(record, context->view->frame, *context->view, x, y);
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

}  // namespace

void GeometricPathfinder::DrawDebugNavMesh() {
  pfNavDebugFrame frame;
  frame.switches = ReadSwitches();
  // The call is still needed when the overlay is off, since it removes the statistics provider;
  // the lock, probe copy and picking are skipped.
  if (!frame.switches.enabled) {
    pfDrawDebugNavMesh(frame);
    return;
  }
  // The probe settings change in script calls, under the lock.
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  pfDebugProbeParams& probe = frame.probe;
  probe.start = g_NavDebugProbeStart;
  probe.motion = g_NavDebugProbeMotion;
  // The words hold float bits, so they are copied and not converted: 0x3F800000 becomes 1.0, where
  // a cast would give 1065353216.0.
  std::memcpy(&probe.snap.x, &g_NavDebugSnapPoint[0], 4);
  std::memcpy(&probe.snap.y, &g_NavDebugSnapPoint[1], 4);
  std::memcpy(&probe.snap.z, &g_NavDebugSnapPoint[2], 4);
  probe.step = g_NavDebugStep;
  probe.polygon = g_NavDebugPolygon;
  probe.kind = g_NavDebugProbeKind;
  const QTK::Terminal::MousePos mouse = QTK::Terminal::GetLastMousePos();
  frame.cursor = PickTerrain(mouse.x, mouse.y);
  frame.centre = PickTerrain(QTK::Terminal::GetWidth() / 2, QTK::Terminal::GetHeight() / 2);
  pfDrawDebugNavMesh(frame);
}

}  // namespace ZMB
