// The scripts' collision functions: Collide moves a circle along a path until
// it meets a building's blockpass triangle or another object's circle (and
// slides along it on request); GetTeleportPoint finds the farthest free place
// along a path. A mover keeps its position's fractions in a real position
// container, a userdata of three floats.
#include <cmath>
#include <cstring>
#include <vector>

#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpCollide.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::Point;

namespace {

constexpr size_t kContainerBytes = 3 * sizeof(float);

// A container is a full userdata of at least three floats; a light userdata
// or a smaller block (such as a bounce controller) would be read out of bounds.
float* ToContainer(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < kContainerBytes) return nullptr;
  return static_cast<float*>(lua_touserdata(L, index));
}

float* NewContainer(lua_State* L) {
  auto* data = static_cast<float*>(lua_newuserdata(L, kContainerBytes));
  std::memset(data, 0, kContainerBytes);
  return data;
}

// The shared argument forms: (point, number, point, boolean, boolean), else
// (point, number, point, string, boolean); `checked` of them are tested.
struct MoveArgs {
  Point* pos = nullptr;
  int radius = 0;
  Point* move = nullptr;
  QTK::StringId classFilter;
};

bool CheckMoveArgs(lua_State* L, MoveArgs& out, bool withSlide, bool& slide) {
  bool units = false;
  LuaCheckResult r = withSlide
                         ? LuaCheckArgTypes<LuaArg::point, LuaArg::number, LuaArg::point, LuaArg::boolean,
                                            LuaArg::boolean>(L, &out.pos, &out.radius, &out.move, &units, &slide)
                         : LuaCheckArgTypes<LuaArg::point, LuaArg::number, LuaArg::point, LuaArg::boolean>(
                               L, &out.pos, &out.radius, &out.move, &units);
  if (r.message.empty()) {
    out.classFilter = units ? g_sidUnit : QTK::StringId();
    return true;
  }
  const char* name = nullptr;
  r = withSlide ? LuaCheckArgTypes<LuaArg::point, LuaArg::number, LuaArg::point, LuaArg::string, LuaArg::boolean>(
                      L, &out.pos, &out.radius, &out.move, &name, &slide)
                : LuaCheckArgTypes<LuaArg::point, LuaArg::number, LuaArg::point, LuaArg::string>(
                      L, &out.pos, &out.radius, &out.move, &name);
  if (!r.message.empty()) {
    LuaReportError(L, r.message);
    return false;
  }
  out.classFilter = QTK::StringId(name);
  return true;
}

Realm* CurrentRealm() { return g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr; }

// Fills the lists from the current realm's main map along the path; the
// filter function, when the argument is one, is copied to the top for the
// visitor and popped afterwards.
void CollectObstacles(lua_State* L, const MoveArgs& a, i32 width, int filterArg,
                      std::vector<ObstacleTriangle>& triangles, std::vector<ObstacleCircle>& circles) {
  const bool filter = lua_type(L, filterArg) == LUA_TFUNCTION;
  if (filter) lua_pushvalue(L, filterArg);
  const int filterIndex = lua_gettop(L);
  Realm* realm = CurrentRealm();
  if (realm && realm->GetMainMap()) {
    const CMapAreaLine area(*a.pos, *a.pos + *a.move, width);
    EnumCollectObstacles visitor(area, triangles, circles, *a.pos, a.classFilter, filter ? L : nullptr,
                                 filterIndex, realm->GetTerrain());
    realm->GetMainMap()->EnumArea(area, visitor);
  }
  if (filter) lua_pop(L, 1);
}

Vector2F Float2(i32 x, i32 y) { return {static_cast<float>(x), static_cast<float>(y)}; }

// The object of an obstacle as the scripts see it: nil for a class without
// script object.
void PushObstacleObject(lua_State* L, GameObject* object) {
  const ClassInfo* cls = object ? object->GetClass() : nullptr;
  if (!cls || cls->no_luaobject)
    lua_pushnil(L);
  else
    LuaPushClassInstance(L, object);
}

int LuaCollide(lua_State* L) {
  MoveArgs a;
  bool slide = false;
  if (!CheckMoveArgs(L, a, true, slide)) return LuaPushPoint(L, Point(0, 0, 0));
  float scratch[3] = {-1000.0f, -1000.0f, 0.0f};
  float* container = lua_gettop(L) >= 6 ? ToContainer(L, 6) : nullptr;
  if (!container) {
    LuaReportError(L, "No real position container found at argument #6");
    container = scratch;
  }
  const i32 len = a.move->Len();
  std::vector<ObstacleTriangle> triangles;
  std::vector<ObstacleCircle> circles;
  CollectObstacles(L, a, a.radius + len + 1500, 7, triangles, circles);

  const float r = static_cast<float>(a.radius);
  Vector2F s = Float2(a.pos->x, a.pos->y);
  const Vector2F kept{container[0], container[1]};
  if (std::hypot(kept.x - s.x, kept.y - s.y) < 3.0f) s = kept;
  const Vector2F move = Float2(a.move->x, a.move->y);
  ShrinkOverlappingCircles(s, r, circles);
  Vector2F t{s.x + move.x, s.y + move.y};
  Vector2F dir;
  int triangle = -1, circle = -1;
  const bool hit = SweepCircle(s, r, t, dir, triangle, circle, triangles, circles);
  Vector2F result = t;
  if (hit && slide) {
    const float L0 = std::hypot(move.x, move.y);
    const float d = std::hypot(t.x - s.x, t.y - s.y);
    const float c = (dir.x * move.x + dir.y * move.y) / (L0 * std::hypot(dir.x, dir.y));
    const float disc = 4.0f * c * c * d * d - 4.0f * (d * d - L0 * L0);
    // No movement or no tangent gives no number here: the circle stays at t.
    if (disc >= 0.0f) {
      const float root = std::sqrt(disc);
      const float step = std::max((root - 2.0f * c * d) / 2.0f, (-2.0f * c * d - root) / 2.0f);
      if (c < 0.0f) dir = {-dir.x, -dir.y};
      const float dl = std::hypot(dir.x, dir.y);
      Vector2F t2{t.x + step * dir.x / dl, t.y + step * dir.y / dl};
      Vector2F dir2 = dir;
      int ti = -1, ci = -1;
      SweepCircle(t, r, t2, dir2, ti, ci, triangles, circles);
      if (!IsPlaceFree(t2, r, triangles, circles)) {
        const float d2 = std::hypot(dir2.x, dir2.y);
        t2 = {t.x + step * dir2.x / d2, t.y + step * dir2.y / d2};
        Vector2F dir3 = dir2;
        SweepCircle(t, r, t2, dir3, ti, ci, triangles, circles);
      }
      result = t2;
    }
  }
  container[0] = result.x;
  container[1] = result.y;
  container[2] = 0.0f;
  LuaPushPoint(L, QTK::SaturatingTrunc(result.x), QTK::SaturatingTrunc(result.y), QTK::kNoHeight);
  if (triangle >= 0) {
    lua_pushboolean(L, 1);
    PushObstacleObject(L, triangles[static_cast<size_t>(triangle)].object);
    return 3;
  }
  if (circle >= 0) {
    lua_pushboolean(L, 0);
    PushObstacleObject(L, circles[static_cast<size_t>(circle)].object);
    return 3;
  }
  return 1;
}

int LuaGetTeleportPoint(lua_State* L) {
  MoveArgs a;
  bool unused = false;
  if (!CheckMoveArgs(L, a, false, unused)) return LuaPushPoint(L, Point(0, 0, 0));
  const i32 len = a.move->Len();
  std::vector<ObstacleTriangle> triangles;
  std::vector<ObstacleCircle> circles;
  CollectObstacles(L, a, len + a.radius + 1000, 6, triangles, circles);
  const float r = static_cast<float>(a.radius);
  const Vector2F s = Float2(a.pos->x, a.pos->y);
  Vector2F t{s.x + static_cast<float>(a.move->x), s.y + static_cast<float>(a.move->y)};
  ShrinkOverlappingCircles(s, r, circles);
  const Realm* realm = CurrentRealm();
  const QTK::Box map = realm ? realm->GetMapBox() : QTK::Box();
  FindTeleportPoint(s, t, r, triangles, circles, map.max.x, map.max.y);
  return LuaPushPoint(L, Point(QTK::SaturatingTrunc(t.x - s.x), QTK::SaturatingTrunc(t.y - s.y)));
}

int LuaCollideRealPosContainer(lua_State* L) {
  NewContainer(L);
  return 1;
}

int LuaCloneRealPosContainer(lua_State* L) {
  if (lua_gettop(L) != 1) return 0;
  const float* from = ToContainer(L, 1);
  if (!from) return 0;
  std::memcpy(NewContainer(L), from, kContainerBytes);
  return 1;
}

}  // namespace

void RegisterLuaCollide(lua_State* L) {
  lua_register(L, "Collide", LuaCollide);
  lua_register(L, "CollideRealPosContainer", LuaCollideRealPosContainer);
  lua_register(L, "CloneRealPosContainer", LuaCloneRealPosContainer);
  lua_register(L, "GetTeleportPoint", LuaGetTeleportPoint);
}

}  // namespace ZMB
