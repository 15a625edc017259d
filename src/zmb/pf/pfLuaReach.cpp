#include "zmb/pf/pfLuaReach.h"

#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obObject.h"
#include "zmb/pf/grid/pfSettings.h"
#include "zmb/pf/pfLua.h"
#include "zmb/pf/pfReach.h"

namespace ZMB {

using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::u32;
using QTK::u64;

namespace {

constexpr i32 kCell = 50;
// The map flag that units carry.
constexpr u32 kEnumUnit = 0x200;

// A table of points read as entries 1 .. #t; an entry that is no point stands
// as (0, 0, no height).
struct PointList {
  using Out = std::vector<Point>;
  static std::string Check(lua_State* L, int i, Out& o) {
    if (!ReadPointVector(L, i, o)) return LuaArgTypeError(L, i, "vector<QTK::Point>");
    return std::string();
  }
};

const Terrain* RealmTerrain(const Realm* realm) { return realm ? realm->GetTerrain() : nullptr; }

// Finds another unit: the asking object itself does not count.
class Enumer : public IMapEnum {
 public:
  explicit Enumer(GameObject* self) : m_self(self) {}
  int Visit(GameObject* object) override {
    if (object == m_self) return 1;
    m_found = true;
    return 2;
  }
  u32 GetAllFlags() override { return kEnumUnit; }
  bool Found() const { return m_found; }

 private:
  GameObject* m_self;
  bool m_found = false;
};

// Whether another unit stands in the circle around the point, on the map that
// holds the object.
bool OtherUnitNear(GameObject* object, const Point& centre, i32 radius) {
  IMap* map = object->GetMap();
  if (!map) return false;
  Enumer enumer(object);
  map->EnumCircle(centre, radius, enumer);
  return enumer.Found();
}

// The 64-bit root of the placement: the sum is divided by 4 until it fits in
// 32 bits, and the 32-bit root doubled as often.
i32 SampleRoot(i32 dx, i32 dy) {
  u64 s = static_cast<u64>(static_cast<i64>(dx) * dx) + static_cast<u64>(static_cast<i64>(dy) * dy);
  int halvings = 0;
  while (s > 0xFFFFFFFFull) {
    s /= 4;
    ++halvings;
  }
  return static_cast<i32>(static_cast<u64>(QTK::ISqrt(static_cast<u32>(s))) << halvings);
}

bool Marked(const BitGrid& grid, const Point& p) { return grid.Test(p.x / kCell, p.y / kCell) == 1; }

struct Plan {
  std::vector<Point> points;
  std::vector<i32> distances;
  // The mean distance, at least 1.
  u64 Mean() const {
    u64 sum = 0;
    for (i32 d : distances) sum += static_cast<u32>(d);
    const u64 mean = distances.empty() ? 0 : sum / distances.size();
    return mean > 1 ? mean : 1;
  }
};

Plan MakePlan(const std::vector<GameObject*>& objects, const std::vector<Point>& offsets, const Point& centre,
              const Point& target, const BitGrid& grid, bool turned) {
  Plan plan;
  plan.points.reserve(objects.size());
  plan.distances.reserve(objects.size());
  for (size_t j = 0; j < objects.size(); ++j) {
    const Point q = turned ? offsets[j].Rotate(180) : offsets[j];
    const Point p = ClampToReachable(target, centre + q, grid);
    const Point here = objects[j]->GetVisualPos(objects[j]->GetClockTime());
    plan.points.push_back(Marked(grid, p) ? p : here);
    const Point d = here - p;
    plan.distances.push_back(SampleRoot(d.x, d.y));
  }
  return plan;
}

}  // namespace

int LuaPushPointArray(lua_State* L, const std::vector<Point>& points) {
  lua_createtable(L, static_cast<int>(points.size()), 0);
  for (size_t i = 0; i < points.size(); ++i) {
    LuaPushPoint(L, points[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int LuaPushNumberArray(lua_State* L, const std::vector<i32>& numbers) {
  lua_createtable(L, static_cast<int>(numbers.size()), 0);
  for (size_t i = 0; i < numbers.size(); ++i) {
    lua_pushinteger(L, numbers[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// FilterReachable(start, points, margin): the points reachable from start over
// open cells inside the points' bounding rectangle widened by margin + 50.
int LuaFilterReachable(lua_State* L) {
  Point* start = nullptr;
  std::vector<Point> points;
  i32 margin = 0;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::point, PointList, LuaArg::number>(L, &start, &points, &margin);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    lua_newtable(L);
    return 1;
  }
  const Terrain* terrain = RealmTerrain(GetLuaPfRealm());
  if (!terrain) {
    lua_newtable(L);
    return 1;
  }
  i64 minX = start->x, maxX = start->x, minY = start->y, maxY = start->y;
  for (const Point& p : points) {
    minX = std::min<i64>(minX, p.x);
    maxX = std::max<i64>(maxX, p.x);
    minY = std::min<i64>(minY, p.y);
    maxY = std::max<i64>(maxY, p.y);
  }
  const i64 e = static_cast<i64>(margin) + kCell;
  minX -= e;
  minY -= e;
  maxX += e;
  maxY += e;
  const i64 cellX = minX / kCell, cellY = minY / kCell;
  Point origin, size;
  ClipCellsToPassGrid(*terrain, cellX, cellY, cellX + (maxX - minX) / kCell, cellY + (maxY - minY) / kCell, origin,
                      size);
  BitGrid grid(origin, size, 0);
  FloodFillReachable(*terrain, *start, grid);
  std::vector<Point> reached;
  for (const Point& p : points)
    if (Marked(grid, p)) reached.push_back(p);
  return LuaPushPointArray(L, reached);
}

// CheckCollision(obj, point): whether another unit stands within the object's
// radius of the point.
int LuaCheckCollision(lua_State* L) {
  GameObject* object = nullptr;
  Point* point = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object, LuaArg::point>(L, &object, &point);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return LuaPushBoolean(L, false);
  }
  if (!GetLuaPfRealm()) return LuaPushBoolean(L, false);
  return LuaPushBoolean(L, OtherUnitNear(object, *point, object->GetRadius()));
}

// RespondCollision(obj, point): true and the first of six side steps across the
// object's direction of travel that lies on the map, on cells of its class and
// free of other units; true and the point itself when none is.
int LuaRespondCollision(lua_State* L) {
  GameObject* object = nullptr;
  Point* given = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object, LuaArg::point>(L, &object, &given);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return LuaPushBoolean(L, false);
  }
  Realm* realm = GetLuaPfRealm();
  const Terrain* terrain = RealmTerrain(realm);
  const PathfindSettings* settings = realm ? realm->GetPathfindSettings() : nullptr;
  if (!terrain || !settings) return LuaPushBoolean(L, false);
  const Point point = *given;
  const ClassInfo* info = object->GetClass();
  const i32 pfClass = info ? info->pfclass : 0;
  const i32 radius = object->GetRadius();
  const Point d = point - object->GetPos();
  Point s(d.y, QTK::Detail::WrapSub(0, d.x), 0);
  s.SetLen(radius);
  const Point h(s.x / 2, s.y / 2, s.z / 2);
  const Point g(static_cast<i32>(3ll * s.x / 2), static_cast<i32>(3ll * s.y / 2), static_cast<i32>(3ll * s.z / 2));
  const Point candidates[] = {point + s, point - s, point + h, point - h, point + g, point - g};
  for (const Point& c : candidates) {
    if (c.x < 0 || c.y < 0 || c.x >= terrain->mapWidth || c.y >= terrain->mapHeight) continue;
    if (!settings->PassesValue(terrain->GetPassAt(c), pfClass)) continue;
    if (OtherUnitNear(object, c, radius)) continue;
    lua_pushboolean(L, 1);
    return 1 + LuaPushPoint(L, c);
  }
  lua_pushboolean(L, 1);
  return 1 + LuaPushPoint(L, point);
}

// PlaceSample(objects, number, offsets, extent, target, angle): a target point
// and a distance percentage per object for the sample turned by the angle and
// placed around the target where its slots can be reached.
int LuaPlaceSample(lua_State* L) {
  std::vector<GameObject*> objects;
  i32 unused = 0, angle = 0;
  std::vector<Point> offsets;
  Point* extent = nullptr;
  Point* targetArg = nullptr;
  const LuaCheckResult r =
      LuaCheckArgs<LuaArg::objlist, LuaArg::number, PointList, LuaArg::point, LuaArg::point, LuaArg::number>(
          L, &objects, &unused, &offsets, &extent, &targetArg, &angle);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return LuaPushBoolean(L, false);
  }
  if (objects.empty()) return 0;
  // The offsets are taken by object index, and every entry must name a live
  // object: anything else is the caller's error.
  if (offsets.size() < objects.size()) {
    LuaReportError(L, "\narg 3 - " + std::to_string(objects.size()) + " offsets expected, got " +
                          std::to_string(offsets.size()) + ".");
    return LuaPushBoolean(L, false);
  }
  for (size_t j = 0; j < objects.size(); ++j) {
    if (objects[j]) continue;
    LuaReportError(L, "\narg 1 - entry " + std::to_string(j + 1) + " is no game object.");
    return LuaPushBoolean(L, false);
  }
  const Terrain* terrain = RealmTerrain(GetLuaPfRealm());
  if (!terrain) return LuaPushBoolean(L, false);
  const Point target = *targetArg;
  for (Point& q : offsets) q = q.Rotate(angle);

  const i64 k = static_cast<u32>(SampleRoot(extent->x, extent->y)) / kCell + 1;
  const i64 cellX = target.x / kCell - k, cellY = target.y / kCell - k;
  Point origin, size;
  ClipCellsToPassGrid(*terrain, cellX, cellY, cellX + 2 * k, cellY + 2 * k, origin, size);
  BitGrid grid(origin, size, 0);
  FloodFillReachable(*terrain, target, grid);

  // Slide along the depth axis to the centre where most slots can be reached.
  const Point depth = Point(0, extent->y).Rotate(angle);
  const struct {
    Point centre;
    i32 weight;
  } candidates[] = {
      {target, 100},
      {target + depth / 4, 80},
      {target + depth / 2, 60},
      {target - depth / 4, 80},
      {target - depth / 2, 60},
  };
  Point best = target;
  i64 bestValue = 0;
  for (const auto& c : candidates) {
    i64 score = 0;
    for (const Point& q : offsets) score += Marked(grid, c.centre + q) ? 1 : -1;
    const i64 value = c.weight * score / 100;
    if (value > bestValue) {
      bestValue = value;
      best = c.centre;
    }
  }

  const Plan a = MakePlan(objects, offsets, best, target, grid, false);
  const Plan b = MakePlan(objects, offsets, best, target, grid, true);
  const u64 meanA = a.Mean(), meanB = b.Mean();
  const Plan& chosen = meanA >= meanB ? b : a;
  const u64 mean = meanA >= meanB ? meanB : meanA;
  std::vector<i32> percentages;
  percentages.reserve(objects.size());
  for (size_t j = 0; j < objects.size(); ++j) {
    const i32 d = chosen.distances[j];
    if (d == 0) {
      percentages.push_back(100);
      continue;
    }
    const u64 percent = static_cast<u64>(static_cast<u32>(d)) * 100 / mean;
    percentages.push_back(static_cast<i32>(std::clamp<u64>(percent, 50, 150)));
  }
  LuaPushPointArray(L, chosen.points);
  LuaPushNumberArray(L, percentages);
  return 2;
}

}  // namespace ZMB
