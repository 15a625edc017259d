/*
 * Simulates a bouncing object step by step and exposes the simulation to Lua. Each step moves the
 * position along the current velocity, shortens the move at the first ground or surface contact,
 * reflects the velocity there and then applies drag and gravity for the time used. The contact
 * flag and normal carry over to the next step, where they help to ignore the surface just left.
 * The ground and the surfaces are read from the current realm at every step, so the controller
 * holds no map data. On the Lua side a userdata owns the controller and deletes it when collected,
 * and a saved controller is rebuilt from its byte string and its object.
 */
#include "zmb/obj/obBounce.h"

#include <cmath>
#include <cstring>

#include "qtk/sys/math/crIntersect.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/map/mpCollide.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"

namespace ZMB {

using QTK::Point;
using QTK::Vector3F;

namespace {

const Realm* CurrentRealm() { return g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr; }

const Terrain* CurrentTerrain() {
  const Realm* realm = CurrentRealm();
  return realm ? realm->GetTerrain() : nullptr;
}

// The coordinates are truncated to whole units, so the ground is sampled on the integer grid.
float GroundAt(const Terrain& t, float x, float y) {
  return static_cast<float>(t.GetGroundHeight(Point(QTK::SaturatingTrunc(x), QTK::SaturatingTrunc(y))));
}

Point Truncated(const Vector3F& v) {
  return Point(QTK::SaturatingTrunc(v.x), QTK::SaturatingTrunc(v.y), QTK::SaturatingTrunc(v.z));
}

// Little-endian fields of the persisted form.
void PutFloat(char* at, float v) {
  QTK::u32 bits = 0;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

float GetFloat(const char* at) {
  QTK::u32 bits = 0;
  // The cast to unsigned char keeps a byte such as 0x80 from being sign-extended into the higher
  // bits.
  for (int i = 0; i < 4; ++i) bits |= static_cast<QTK::u32>(static_cast<unsigned char>(at[i])) << (8 * i);
  float v = 0;
  std::memcpy(&v, &bits, 4);
  return v;
}

void PutVector(char* at, const Vector3F& v) {
  PutFloat(at, v.x);
  PutFloat(at + 4, v.y);
  PutFloat(at + 8, v.z);
}

Vector3F GetVector(const char* at) { return Vector3F{GetFloat(at), GetFloat(at + 4), GetFloat(at + 8)}; }

// The false-position search gives up after this many rounds on terrain where
// it cannot close in (the last point tried stands).
constexpr int kMaxGroundRounds = 64;

}  // namespace

// ---------------------------------------------------------------------------
// The controller.

BounceController* BounceController::Create(GameObject* object, const Point& v, float gravity, float drag, float loss,
                                           float step) {
  // The caller owns the result. Without an object the position keeps its default and the handle
  // stays 0.
  auto* c = new BounceController();
  if (object) {
    const Point p = object->GetVisualPos(object->GetClockTime());
    c->position = Vector3F{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    c->handle = object->GetHandle();
  }
  c->velocity = Vector3F{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
  c->gravity = gravity;
  c->drag = drag;
  c->loss = loss;
  c->step = step;
  c->object = object;
  return c;
}

// Reads up to byte 55 without a length check, so the caller must check the length first. The
// object and its handle come from the argument, not from the bytes.
BounceController* BounceController::Restore(const char* bytes, GameObject* object) {
  auto* c = new BounceController();
  c->gravity = GetFloat(bytes);
  c->drag = GetFloat(bytes + 4);
  c->loss = GetFloat(bytes + 8);
  c->step = GetFloat(bytes + 12);
  c->hit = bytes[16] != 0;
  c->position = GetVector(bytes + 20);
  c->velocity = GetVector(bytes + 32);
  c->normal = GetVector(bytes + 44);
  c->object = object;
  c->handle = object ? object->GetHandle() : 0;
  return c;
}

// Four floats at 0 to 15, the contact flag at 16, three zero bytes, then the vectors at 20, 32 and
// 44; 44 + 12 gives the 56 bytes. Restore reads the same offsets, so both must change together.
std::string BounceController::Persist() const {
  std::string out(kPersistBytes, '\0');
  PutFloat(&out[0], gravity);
  PutFloat(&out[4], drag);
  PutFloat(&out[8], loss);
  PutFloat(&out[12], step);
  out[16] = hit ? 1 : 0;
  PutVector(&out[20], position);
  PutVector(&out[32], velocity);
  PutVector(&out[44], normal);
  return out;
}

// The stored pointer is only compared, not followed, until the handle still resolves to that same
// object.
GameObject* BounceController::GetObject() const {
  Handle h = handle;
  if (!object || !g_pHandleManager) return nullptr;
  return g_pHandleManager->Resolve(h) == object ? object : nullptr;
}

Point BounceController::GetVelocity() const { return Truncated(velocity); }

bool BounceController::Simulate(Point& out, float& time) {
  const float dt = step;
  const float g = gravity;
  time = dt;
  const Vector3F D = velocity * dt;
  Vector3F Q = position + D;
  bool contact = false;
  // The new normal stays local until the triangles are tested, because
  // IntersectSegmentBounceTriangle reads the flag and normal of the previous step from the
  // controller.
  Vector3F N = normal;
  Vector3F at, n;
  if (IntersectSegmentTerrainWithNormal(position, Q, at, n)) {
    Q = at;
    N = n;
    contact = true;
  }
  std::vector<BounceTriangle> triangles;
  // Collected after the ground test, so only the part of the move above the ground is searched.
  CollectBounceTriangles(position, Q, triangles);
  for (const BounceTriangle& tri : triangles) {
    float t = 0;
    if (!IntersectSegmentBounceTriangle(*this, tri, position, Q, t, at, n)) continue;
    // Each hit shortens the segment, so a later triangle counts only if it is hit nearer to the
    // start. The last hit accepted is the nearest.
    Q = at;
    N = n;
    contact = true;
  }
  if (contact) {
    // The part of the move made before the contact: a hit 25 units along a move of 100 in a step
    // of 0.1 seconds uses 0.025 seconds. The rest of the step is not simulated; the caller learns
    // the time used.
    const float f = QTK::Length3(position - Q) / QTK::Length3(D);
    time = dt * f;
    const Vector3F W{velocity.x, velocity.y, velocity.z + g * (dt - dt * f)};
    // Mirrors the move at the surface: (10, 0, -10) on the normal (0, 0, 1) becomes (10, 0, 10).
    // Dividing by the squared length of N lets the normal have any length. Only the direction of R
    // is used; the speed comes from W and the loss.
    const Vector3F R = D - N * (2.0f * QTK::Dot3(D, N) / QTK::Dot3(N, N));
    velocity = QTK::Normalize3(R) * ((1.0f - loss) * QTK::Length3(W));
    normal = N;
  }
  position = Q;
  // Drag and gravity act for the time used, after the move, so they first show in the position of
  // the next step.
  velocity = velocity * (1.0f - drag * time);
  velocity.z -= g * time;
  // Gravity can turn the velocity back into the surface after a weak bounce. That part is removed
  // and the object slides: (30, 0, -5) on level ground becomes (30, 0, 0).
  if (contact && QTK::Dot3(velocity, N) < 0.0f) {
    const Vector3F m = QTK::Normalize3(N);
    velocity = velocity - m * QTK::Dot3(velocity, m);
  }
  hit = contact;
  out = Truncated(position);
  return QTK::Length3(velocity) < 50.0f;
}

// ---------------------------------------------------------------------------
// Ground and surfaces.

bool IntersectSegmentTerrain(const Vector3F& from, const Vector3F& to, Vector3F& hit) {
  const Terrain* terrain = CurrentTerrain();
  if (!terrain) return false;
  Vector3F a = from, b = to;
  float ha = GroundAt(*terrain, a.x, a.y);
  float hb = GroundAt(*terrain, b.x, b.y);
  // A start exactly on the ground is lifted by 2, or an object resting there would not count as
  // above it.
  if (a.z == ha) a.z += 2.0f;
  if (!(a.z > ha && hb > b.z)) return false;
  float hx = ha;
  for (int round = 0; round < kMaxGroundRounds; ++round) {
    const float denominator = (b.z - a.z) - (hb - ha);
    // Where the height over the ground would reach 0 if it changed evenly along the segment: 30
    // above at a and 10 below at b gives t = 30 / 40 = 0.75. The midpoint avoids a division by 0.
    const float t = denominator == 0.0f ? 0.5f : (ha - a.z) / denominator;
    const Vector3F x = a + (b - a) * t;
    hit = x;
    hx = GroundAt(*terrain, x.x, x.y);
    // Close enough when the point is within 1 unit of the ground or the ends are less than 1 unit
    // apart.
    if (std::fabs(hx - x.z) < 1.0f || QTK::LengthSq3(a - b) < 1.0f) break;
    if (hx > x.z) {
      b = x;
      hb = hx;
    } else {
      a = x;
      ha = hx;
    }
  }
  // Puts the hit on the sampled ground height, not on the line.
  hit.z = hx;
  return true;
}

// Straight up without a terrain. Ground rising 100 units over the 100 sampled in x gives (-100, 0,
// 100) before normalizing, which leans away from the rise.
Vector3F GetTerrainNormal(i32 x, i32 y) {
  const Terrain* terrain = CurrentTerrain();
  if (!terrain) return Vector3F{0, 0, 1};
  auto h = [&](i32 px, i32 py) { return static_cast<float>(terrain->GetGroundHeight(Point(px, py))); };
  return QTK::Normalize3(Vector3F{h(x - 50, y) - h(x + 50, y), h(x, y - 50) - h(x, y + 50), 100.0f});
}

bool IntersectSegmentTerrainWithNormal(const Vector3F& p, const Vector3F& q, Vector3F& hit, Vector3F& normal) {
  if (!IntersectSegmentTerrain(p, q, hit)) return false;
  normal = GetTerrainNormal(QTK::SaturatingTrunc(hit.x), QTK::SaturatingTrunc(hit.y));
  return true;
}

void CollectBounceTriangles(const Vector3F& p, const Vector3F& q, std::vector<BounceTriangle>& out) {
  const Realm* realm = CurrentRealm();
  // Without a realm or a main map nothing is collected, so only the ground can stop the move.
  IMap* map = realm ? realm->GetMainMap() : nullptr;
  if (!map) return;
  const CMapAreaLine area(Truncated(p), Truncated(q), 1100);
  EnumCollectBounceSurfaces visitor(area, out);
  map->EnumArea(area, visitor);
}

bool IntersectSegmentBounceTriangle(const BounceController& c, const BounceTriangle& tri, const Vector3F& p,
                                    const Vector3F& q, float& t, Vector3F& hit, Vector3F& normal) {
  const QTK::PlaneF plane = QTK::TrianglePlane(tri.v[0], tri.v[1], tri.v[2]);
  const Vector3F& n = plane.normal;
  const Vector3F d = q - p;
  t = QTK::Dot3(n, plane.point - p) / QTK::Dot3(n, d);
  // Written as a negated range so that the NaN of a segment lying in the plane is rejected too; a
  // parallel segment beside the plane gives an infinite t and fails as well.
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  const Vector3F at = p + d * t;
  // A crossing this near the start is taken as the surface just left. On a move of 1000 units the
  // limits are 0.15 units for the plane of the last contact and 0.03 for others.
  const float threshold = c.hit && c.normal == n ? 0.00015f : 0.00003f;
  if (!(t > threshold)) return false;
  if (!QTK::PointInTriangle(at, tri.v[0], tri.v[1], tri.v[2])) return false;
  hit = at;
  normal = QTK::Dot3(n, d) < 0.0f ? n : -n;
  return true;
}

// ---------------------------------------------------------------------------
// Script side: a full userdata holding one controller pointer.

namespace {

// Null for anything that is not a full userdata of this metatable large enough to hold a pointer.
BounceController** ToSlot(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(BounceController*)) return nullptr;
  return static_cast<BounceController**>(LuaToUserdataOfMeta(L, index, BounceController::kMetaName));
}

BounceController& CheckController(lua_State* L) {
  BounceController** slot = ToSlot(L, 1);
  // luaL_argerror does not return, so the dereference below is reached only with a live
  // controller. The pointer is null once LuaCollect has run.
  if (!slot || !*slot) luaL_argerror(L, 1, "'BounceController' expected");
  return **slot;
}

int PushController(lua_State* L, BounceController* c) {
  // The userdata takes over the controller. Its slot is filled before the metatable is set, so the
  // collector does not meet an unset pointer.
  auto** slot = static_cast<BounceController**>(lua_newuserdata(L, sizeof(BounceController*)));
  *slot = c;
  luaL_getmetatable(L, BounceController::kMetaName);
  lua_setmetatable(L, -2);
  return 1;
}

int LuaSimulate(lua_State* L) {
  BounceController& c = CheckController(L);
  Point p;
  float time = 0;
  const bool stopped = c.Simulate(p, time);
  lua_pushboolean(L, stopped);
  LuaPushPoint(L, p);
  // The time used goes back in whole milliseconds, the unit in which the script gave the step.
  lua_pushinteger(L, QTK::SaturatingTrunc(static_cast<double>(time) * 1000.0));
  return 3;
}

int LuaGetVelocity(lua_State* L) { return LuaPushPoint(L, CheckController(L).GetVelocity()); }

int LuaGetPersistInfo(lua_State* L) {
  const BounceController& c = CheckController(L);
  // The object comes first and the bytes second, the order UnpersistBounceController takes them
  // in. A dead object is pushed as nil.
  if (GameObject* o = c.GetObject())
    LuaPushClassInstance(L, o);
  else
    lua_pushnil(L);
  const std::string bytes = c.Persist();
  // Pushed with its length, since the bytes contain zeros.
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 2;
}

int LuaCollect(lua_State* L) {
  // A wrong argument is ignored here instead of raising an error. Clearing the slot makes a second
  // call harmless, which matters because scripts can also reach __gc as a method.
  if (BounceController** slot = ToSlot(L, 1)) {
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

int LuaCreateBounceController(lua_State* L) {
  GameObject* object = nullptr;
  Point* velocity = nullptr;
  int gravity = 0, drag = 0, loss = 0, step = 0;
  const LuaCheckResult r =
      LuaCheckArgTypes<LuaArg::object, LuaArg::point, LuaArg::number, LuaArg::number, LuaArg::number, LuaArg::number>(
          L, &object, &velocity, &gravity, &drag, &loss, &step);
  // The pointers are used only after the check passes; on a mismatch the error is reported and the
  // script gets no value.
  if (!r.message.empty()) {
    LuaReportError(L, r.message);
    return 0;
  }
  // Scripts pass drag, loss and step in thousandths: a loss of 300 becomes 0.3 and a step of 50
  // becomes 0.05 seconds.
  return PushController(L, BounceController::Create(object, *velocity, static_cast<float>(gravity),
                                                    static_cast<float>(drag) * 0.001f,
                                                    static_cast<float>(loss) * 0.001f,
                                                    static_cast<float>(step) * 0.001f));
}

int LuaUnpersistBounceController(lua_State* L) {
  GameObject* object = nullptr;
  if (!LuaCheckGameObject(L, 1, object).empty()) return 0;
  // Tested by type because lua_tolstring would accept a number and convert it in place.
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 2, &length);
  // Restore relies on this check. Longer strings are accepted and the extra bytes ignored.
  if (length < BounceController::kPersistBytes) return 0;
  return PushController(L, BounceController::Restore(bytes, object));
}

int LuaGetBounceControllerMeta(lua_State* L) {
  luaL_getmetatable(L, BounceController::kMetaName);
  return 1;
}

}  // namespace

void RegisterLuaBounceController(lua_State* L) {
  luaL_newmetatable(L, BounceController::kMetaName);
  lua_pushvalue(L, -1);
  // The metatable is its own __index, so the methods are found directly on the userdata.
  lua_setfield(L, -2, "__index");
  static const luaL_Reg methods[] = {{"Simulate", LuaSimulate},
                                     {"GetVelocity", LuaGetVelocity},
                                     {"GetPersistInfo", LuaGetPersistInfo},
                                     {"__gc", LuaCollect},
                                     {nullptr, nullptr}};
  luaL_register(L, nullptr, methods);
  lua_pop(L, 1);
  static const luaL_Reg functions[] = {{"CreateBounceController", LuaCreateBounceController},
                                       {"UnpersistBounceController", LuaUnpersistBounceController},
                                       {"GetBounceControllerMeta", LuaGetBounceControllerMeta},
                                       {nullptr, nullptr}};
  // With a name, luaL_register extends the global table "game" or creates it, and leaves it on the
  // stack, hence the pop.
  luaL_register(L, "game", functions);
  lua_pop(L, 1);
}

}  // namespace ZMB
