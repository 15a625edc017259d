// Shared set-up of the navigation-mesh tests: an empty mesh and pool before
// each test, and polygons made from points through the pool's find-or-add.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

#include "zmb/pf/nav/pfCompact.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfNavMesh.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace QTK {
inline void PrintTo(const Vector3F& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
}  // namespace QTK

namespace navtest {

inline void ResetNavState() {
  ZMB::g_NavVertices.clear();
  ZMB::pfVertexPool::Clear();
  for (ZMB::pfNavMesh& mesh : ZMB::g_NavMeshes) mesh = ZMB::pfNavMesh{};
  ZMB::g_NavVertexRemap.clear();
  ZMB::g_NavTerrainTiles.clear();
  ZMB::g_NavRealmBoundary = ZMB::pfPolygon{};
  ZMB::g_NavWalkableVolumes.clear();
  ZMB::g_NavWalkablePolygons.clear();
  ZMB::g_NavNeighbourhoodDirty = false;
  ZMB::g_NavDebugMesh = nullptr;
  ZMB::ResetCompactionBaseline();
}

class NavTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetNavState(); }
  void TearDown() override { ResetNavState(); }
};

inline std::uint32_t Id(float x, float y, float z = 0.0f) {
  return static_cast<std::uint32_t>(ZMB::pfVertexPool::FindOrAdd(x, y, z));
}

inline ZMB::pfPolygon MakePolygon(std::initializer_list<ZMB::pfVertex> points, int type = 0) {
  ZMB::pfPolygon polygon;
  polygon.m_Type = type;
  for (const ZMB::pfVertex& p : points) polygon.m_Vertices.push_back(Id(p.x, p.y, p.z));
  return polygon;
}

// A polygon whose points are appended to the pool as they are, without welding.
inline ZMB::pfPolygon RawPolygon(std::initializer_list<ZMB::pfVertex> points, int type = 0) {
  ZMB::pfPolygon polygon;
  polygon.m_Type = type;
  for (const ZMB::pfVertex& p : points) {
    polygon.m_Vertices.push_back(static_cast<std::uint32_t>(ZMB::g_NavVertices.size()));
    ZMB::g_NavVertices.push_back(p);
  }
  return polygon;
}

inline const ZMB::pfVertex& V(std::uint32_t id) { return ZMB::g_NavVertices[id]; }

// The pool points of a polygon, in order.
inline std::vector<ZMB::pfVertex> Points(const ZMB::pfPolygon& polygon) {
  std::vector<ZMB::pfVertex> points;
  for (std::uint32_t id : polygon.m_Vertices) points.push_back(V(id));
  return points;
}

}  // namespace navtest
