// What stands in the way of a moving circle: the blockpass triangles of
// buildings and the circles of other objects gathered from the main object map
// around a path, the 2D float sweep of a circle against them with sliding, the
// search for the farthest free place along a path, and the bounce surfaces that
// thrown objects meet. All geometry is single precision in x and y.
#pragma once
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMapArea.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

class Terrain;

using QTK::Vector2F;

struct ObstacleTriangle {
  Vector2F v[3];
  GameObject* object = nullptr;
};

struct ObstacleCircle {
  float x = 0, y = 0, r = 0;
  GameObject* object = nullptr;
};

struct BounceTriangle {
  QTK::Vector3F v[3];
};

// Gathers the blockpass triangles in the height band of every object whose
// world surface box meets the area and, with a class filter, the circles of
// the filter class's descendants (and, with a filter function at the Lua stack
// index, only those it accepts). The mover itself is never a circle.
class EnumCollectObstacles : public IMapEnum {
 public:
  EnumCollectObstacles(const IMapArea& area, std::vector<ObstacleTriangle>& triangles,
                       std::vector<ObstacleCircle>& circles, const QTK::Point& mover, const QTK::StringId& classFilter,
                       lua_State* filterState, int filterIndex, const Terrain* terrain);
  int Visit(GameObject* object) override;

 private:
  bool Accepts(GameObject* object);

  const IMapArea& m_area;
  std::vector<ObstacleTriangle>& m_triangles;
  std::vector<ObstacleCircle>& m_circles;
  QTK::Point m_mover;
  QTK::StringId m_classFilter;
  lua_State* m_filterState;
  int m_filterIndex;
  const Terrain* m_terrain;
  std::vector<Entity::Surface> m_polygon;
};

// Gathers the blockpass triangles that lie wholly inside the area.
class EnumCollectBounceSurfaces : public IMapEnum {
 public:
  EnumCollectBounceSurfaces(const IMapArea& area, std::vector<BounceTriangle>& triangles)
      : m_area(area), m_triangles(triangles) {}
  int Visit(GameObject* object) override;

 private:
  const IMapArea& m_area;
  std::vector<BounceTriangle>& m_triangles;
  std::vector<Entity::Surface> m_polygon;
};

// Lines P1P2 and P3P4: t along the first, u along the second; false when
// parallel. The clipped form counts only t and u in [-0.001, 1.001].
bool IntersectSegments(const Vector2F& p1, const Vector2F& p2, const Vector2F& p3, const Vector2F& p4, float& t,
                       float& u, Vector2F& point);
bool ClipSegmentIntersection(const Vector2F& p1, const Vector2F& p2, const Vector2F& p3, const Vector2F& p4,
                             Vector2F& point);
// Both points where the line through p1 and p2 meets the circle; a tangent misses.
bool IntersectLineCircle(const Vector2F& p1, const Vector2F& p2, const Vector2F& centre, float radius, Vector2F& a,
                         Vector2F& b);
float DistPointSegment(const Vector2F& p, const Vector2F& a, const Vector2F& b);
QTK::Box ObstacleTriangleBox(const ObstacleTriangle& triangle);
bool PointInObstacleTriangle(const Vector2F& p, const ObstacleTriangle& triangle);
bool IsPlaceFree(const Vector2F& p, float r, const std::vector<ObstacleTriangle>& triangles,
                 const std::vector<ObstacleCircle>& circles);
// Circles that already overlap a circle of radius r at s shrink to touch it no more.
void ShrinkOverlappingCircles(const Vector2F& s, float r, std::vector<ObstacleCircle>& circles);

// Sweeps of a circle of radius r from s towards t: t is cut back where the
// circle meets the obstacle, dir receives the tangent there.
bool SweepCircleVertex(const Vector2F& s, float r, Vector2F& t, const Vector2F& vertex, Vector2F& dir);
bool SweepCircleEdge(const Vector2F& s, float r, Vector2F& t, const Vector2F& a, const Vector2F& b, Vector2F& dir);
bool SweepCircleCircle(const Vector2F& s, float r, Vector2F& t, const Vector2F& centre, float radius,
                       Vector2F& dir);
// Every triangle, then every circle near the sweep; the indices name the last
// obstacle hit (-1 for none).
bool SweepCircle(const Vector2F& s, float r, Vector2F& t, Vector2F& dir, int& triangle, int& circle,
                 const std::vector<ObstacleTriangle>& triangles, const std::vector<ObstacleCircle>& circles);
// The farthest free place from s towards t in steps of 500 that lies inside
// the map of width x height; t stays at the last one tried when none is free.
void FindTeleportPoint(const Vector2F& s, Vector2F& t, float r, const std::vector<ObstacleTriangle>& triangles,
                       const std::vector<ObstacleCircle>& circles, QTK::i32 mapWidth, QTK::i32 mapHeight);

// Collide, CollideRealPosContainer, CloneRealPosContainer and GetTeleportPoint
// in the global table.
void RegisterLuaCollide(lua_State* L);

}  // namespace ZMB
