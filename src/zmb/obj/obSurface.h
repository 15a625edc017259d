// Object surfaces in the realm's terrain: the triangles one apply or remove
// call collects, the process-wide cache of objects' world polygons, and the
// ray tests against an entity state's collision shapes and surfaces.
#pragma once
#include <array>
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"

namespace ZMB {

class GameObject;

// Surface kinds as mask bits (bit k for kind k).
constexpr QTK::u32 asTerrain = 0x1;
constexpr QTK::u32 asBridgeArc = 0x2;
constexpr QTK::u32 asBridgeColumn = 0x4;
constexpr QTK::u32 asCollision = 0x8;
constexpr QTK::u32 asHeight = 0x20;
constexpr QTK::u32 asGate = 0x40;
constexpr QTK::u32 asBlockPass = 0x200;
constexpr QTK::u32 asWalk = 0x400;
// The kinds that stamp pass bits: bridge arc, bridge column, gate, blockpass.
constexpr QTK::u32 kPassSurfaceKinds = 0x246;

using SurfacePolygon = std::vector<Entity::Surface>;

// The working set of one apply or remove call: per kind its triangles in
// world units, the terrain type of each terrain triangle, and the box of the
// surface bounds of every object that contributed.
struct SurfaceTriangles {
  std::array<std::vector<TerrainTriangle>, Entity::kSurfaceKinds> triangles;
  std::vector<QTK::u8> types;
  QTK::Box box{QTK::Point(0, 0), QTK::Point(0, 0)};
};

// Whether a world triangle lies in the obstacles' height band around the ground
// at its centroid: lowest vertex below ground + const.IgnoreHeightHackMax,
// highest vertex above ground + const.IgnoreHeightHackMin.
bool InSurfaceHeightBand(const Terrain& terrain, const Entity::Surface& triangle);

// The polygon cache, used while "const.ObjSurfaceCache" is not 0. Find copies
// the entry into the list; Store keeps a copy unless the kind has one; Forget
// drops every kind of the object and answers how many there were.
bool FindCachedSurfacePolygon(const GameObject* object, QTK::i32 kind, SurfacePolygon& polygon);
void StoreCachedSurfacePolygon(const GameObject* object, QTK::i32 kind, const SurfacePolygon& polygon);
QTK::i32 ForgetCachedSurfaces(const GameObject* object);

// Ray tests in the entity's local float coordinates over a state's visual
// record. Each answers whether anything was hit and writes the hit nearest to
// the origin while it lies within 1e6 units; the point is left alone otherwise.
bool IntersectRayCollisionSpheres(const Entity& entity, QTK::i32 state, const QTK::Vector3F& origin,
                                  const QTK::Vector3F& direction, QTK::Vector3F& hit);
bool IntersectRayCollisionBoxes(const Entity& entity, QTK::i32 state, const QTK::Vector3F& origin,
                                const QTK::Vector3F& direction, QTK::Vector3F& hit);
// Kind 3 without surfaces of its own tests the blockpass surfaces instead.
bool IntersectRaySurfaces(const Entity& entity, QTK::i32 state, const QTK::Vector3F& origin,
                          const QTK::Vector3F& direction, QTK::Vector3F& hit, QTK::i32 kind);

}  // namespace ZMB
