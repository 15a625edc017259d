/*
 * Keeps the point lights of game objects in one static registry and picks the strongest ones for a
 * sphere or box. Class properties flow through Refresh into a record, UpdateColour turns its two
 * colours and clock into the current colour, and GetParams hands that out packed in two vectors.
 * The queries score records by distance and brightness and return ids, which two maps tie to
 * owners. Init has to run before a flicker shows, since it draws the curve UpdateColour reads.
 * Refresh takes no lock itself; Add and Update hold the Lua lock around it.
 */
#include "vnx/object/vnxPointLights.h"

#include <algorithm>
#include <cmath>

#include "qtk/sys/math/crRandom.h"
#include "vnx/object/vnxGameRenderObj.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obObject.h"

namespace VNX {

using QTK::i32;
using QTK::i64;

namespace {

// The two maps mirror each other and change together in Add and Remove. The records are unordered,
// and a pointer into them holds only until the next Add or Remove, so scratch is refilled at the
// start of a query.
struct Registry {
  std::vector<PointLight> records;
  std::map<i32, GameRenderObj*> owners;
  std::map<const GameRenderObj*, i32> ids;
  i32 nextId = 0;
  float values[PointLights::kCurveSize] = {};
  float slopes[PointLights::kCurveSize] = {};
  i32 curveSize = 0;
  std::vector<PointLights::Scored> scratch;
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

PointLight* FindRecord(const GameRenderObj* owner) {
  for (PointLight& l : Reg().records)
    if (l.owner == owner) return &l;
  return nullptr;
}

float Luminance(const float c[3]) { return std::fabs(0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]); }

// An intensity of 100 scales a byte by 1/256, so 0xFF8000 at 100 gives about (0.996, 0.5, 0).
// Nothing is clamped, so larger intensities can go beyond 1.
void ColourFrom(i32 rgb, i32 intensity, float out[3]) {
  const u32 v = static_cast<u32>(rgb);
  const float scale = static_cast<float>(intensity) / 25600.0f;
  out[0] = static_cast<float>((v >> 16) & 0xFF) * scale;
  out[1] = static_cast<float>((v >> 8) & 0xFF) * scale;
  out[2] = static_cast<float>(v & 0xFF) * scale;
}

}  // namespace

void PointLight::Refresh(PointLight& light) {
  ZMB::GameObject* g = light.owner ? light.owner->GetGameObject() : nullptr;
  if (!g) return;
  light.position = g->GetVisualPos(g->GetClockTime());
  light.positionF[0] = static_cast<float>(light.position.x) * 0.01f;
  light.positionF[1] = static_cast<float>(light.position.y) * 0.01f;
  light.positionF[2] = static_cast<float>(light.position.z) * 0.01f;
  light.usesGameClock = (g->GetFlags() & ZMB::gofRealTimeAnim) == 0;
  ZMB::IClassInstance* props = g->GetClassInstance();
  if (!props) return;
  static const QTK::StringId kRadiusInner("radiusInner"), kRadiusOuter("radiusOuter"), kIntensity0("intensity0"),
      kColor0("color0"), kIntensity1("intensity1"), kColor1("color1"), kTime0("time0"), kTime1("time1"),
      kBehavior("behavior");
  light.radiusInner = static_cast<float>(props->GetInt(kRadiusInner)) * 0.01f;
  light.radiusOuter = static_cast<float>(props->GetInt(kRadiusOuter)) * 0.01f;
  // Equal radii would divide by zero in the next step. Two radii of 300 become 3.0 and 3.05, an
  // invRange of about 20.
  if (light.radiusInner == light.radiusOuter) light.radiusOuter += 0.05f;
  light.invRange = 1.0f / (light.radiusOuter - light.radiusInner);
  ColourFrom(props->GetInt(kColor0), props->GetInt(kIntensity0), light.colour0);
  ColourFrom(props->GetInt(kColor1), props->GetInt(kIntensity1), light.colour1);
  // Has to be taken before colour1 is turned into a difference below.
  light.brightness = std::max(Luminance(light.colour0), Luminance(light.colour1));
  light.time0 = props->GetInt(kTime0);
  light.time1 = props->GetInt(kTime1);
  light.behavior = props->GetInt(kBehavior);
  if (light.IsAnimated()) {
    // The 64-bit subtraction keeps far-apart times from overflowing. colour1 was read afresh
    // above, so turning it into a difference does not pile up over the frames.
    light.invDuration = 1.0f / static_cast<float>(static_cast<i64>(light.time1) - light.time0);
    for (int c = 0; c < 3; ++c) light.colour1[c] -= light.colour0[c];
  }
}

void PointLight::UpdateColour(PointLight& light, i32 gameTime, i32 animTime) {
  const i64 t = light.usesGameClock ? gameTime : animTime;
  float f = 0.0f;
  if (light.IsAnimated()) {
    if (light.behavior == 1) {
      // std::clamp needs its lower bound first, hence min and max. With time0 1000 and time1 3000,
      // a clock of 2500 gives f = 0.75; with the ends swapped, difference and invDuration are both
      // negative and f still runs from 0 to 1.
      const i64 clamped = std::clamp<i64>(t, std::min(light.time0, light.time1), std::max(light.time0, light.time1));
      f = static_cast<float>(clamped - light.time0) * light.invDuration;
    } else if (light.behavior == 2 && Reg().curveSize > 0) {
      const Registry& r = Reg();
      const i64 duration = static_cast<i64>(light.time1) - light.time0;
      const i64 phase = std::llabs((t - light.time0) % duration);
      // The interval's magnitude keeps x from going negative when time1 lies
      // before time0; rounding in single precision can carry x up to the
      // curve's end, which wraps to its start.
      const float x = static_cast<float>(r.curveSize) * std::fabs(light.invDuration) * static_cast<float>(phase);
      const float whole = std::floor(x);
      // For an interval of 1280 ms and 128 curve values, a phase of 325 gives x = 32.5: index 32,
      // with half of its slope added.
      const i32 i = static_cast<i32>(static_cast<i64>(whole) % r.curveSize);
      f = r.values[i] + (x - whole) * r.slopes[i];
    }
  }
  for (int c = 0; c < 3; ++c) light.colour[c] = light.colour0[c] + f * (light.IsAnimated() ? light.colour1[c] : 0.0f);
}

void PointLights::Init() {
  Registry& r = Reg();
  r.records.clear();
  r.owners.clear();
  r.ids.clear();
  r.nextId = 0;
  for (int i = 0; i < kCurveSize; ++i) r.values[i] = static_cast<float>(QTK::CrtRand() & 1023) / 1024.0f;
  // Runs after the values are complete, because the last slope leads back to value 0 and closes
  // the loop.
  for (int i = 0; i < kCurveSize; ++i) r.slopes[i] = r.values[(i + 1) % kCurveSize] - r.values[i];
  r.curveSize = kCurveSize;
}

void PointLights::Done() {
  Registry& r = Reg();
  r.records.clear();
  r.records.shrink_to_fit();
  r.owners.clear();
  r.ids.clear();
  r.scratch.clear();
  // Switches off the flicker branch of UpdateColour; such lights then show colour0.
  r.curveSize = 0;
}

i32 PointLights::Add(GameRenderObj* owner) {
  Registry& r = Reg();
  Remove(owner);
  const i32 id = r.nextId++;
  r.owners[id] = owner;
  r.ids[owner] = id;
  PointLight light;
  light.owner = owner;
  {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    PointLight::Refresh(light);
  }
  for (int c = 0; c < 3; ++c) light.colour[c] = light.colour0[c];
  r.records.push_back(light);
  return id;
}

void PointLights::Remove(GameRenderObj* owner) {
  Registry& r = Reg();
  auto it = r.ids.find(owner);
  if (it == r.ids.end()) return;
  r.owners.erase(it->second);
  r.ids.erase(it);
  for (size_t i = 0; i < r.records.size(); ++i) {
    if (r.records[i].owner != owner) continue;
    // The order of the records carries no meaning, so the hole is filled from the end. An index
    // passed to GetRecord may name another light afterwards.
    r.records[i] = r.records.back();
    r.records.pop_back();
    break;
  }
}

bool PointLights::Contains(i32 id) { return Reg().owners.count(id) != 0; }

void PointLights::GetParams(i32 id, QTK::Vector4F& a, QTK::Vector4F& b) {
  const Registry& r = Reg();
  auto it = r.owners.find(id);
  const PointLight* light = it == r.owners.end() ? nullptr : FindRecord(it->second);
  if (!light) {
    a = {0, 0, 0, 1.0f};
    b = {0, 0, 0, 2.0f};
    return;
  }
  // The position comes from the render object's matrix, whose fourth row holds the translation,
  // not from the record's position that the queries use.
  const QTK::Matrix4F& world = light->owner->m_world;
  a = {world.m[3][0], world.m[3][1], world.m[3][2], light->radiusInner};
  b = {light->colour[0], light->colour[1], light->colour[2], light->invRange};
}

void PointLights::CollectForSphere(const QTK::Point& centre, i32 maximum, i32 radius, std::vector<i32>& out) {
  Registry& r = Reg();
  r.scratch.clear();
  const float c[3] = {static_cast<float>(centre.x) * 0.01f, static_cast<float>(centre.y) * 0.01f,
                      static_cast<float>(centre.z) * 0.01f};
  const float rr = static_cast<float>(radius) * 0.01f;
  for (const PointLight& l : r.records) {
    const float dx = c[0] - l.positionF[0], dy = c[1] - l.positionF[1], dz = c[2] - l.positionF[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    float score = 0.0f;
    if (d > l.radiusOuter + rr) {
      score = 0.0f;
    } else if (l.radiusInner >= d) {
      score = l.brightness;
    } else {
      // With radii 2 and 6, brightness 1, a sphere of radius 1 and d = 5, the score is (6 + 1 - 5)
      // * 1 * 0.25 = 0.5.
      score = (l.radiusOuter + rr - d) * l.brightness * l.invRange;
    }
    r.scratch.push_back({score, &l});
  }
  std::sort(r.scratch.begin(), r.scratch.end(), &HigherScore);
  out.clear();
  // A negative maximum is raised to 0 first, as it would become a huge count in size_t.
  const size_t k = std::min(r.scratch.size(), static_cast<size_t>(std::max(maximum, 0)));
  for (size_t i = 0; i < k; ++i) {
    if (!(r.scratch[i].score > 0.01f)) continue;
    auto it = r.ids.find(r.scratch[i].light->owner);
    if (it != r.ids.end()) out.push_back(it->second);
  }
}

void PointLights::CollectForBox(const QTK::Box& box, i32 maximum, std::vector<i32>& out) {
  const QTK::Point centre = ZMB::BoxCenter(box);
  const i32 radius = static_cast<i32>(QTK::Sqrt64(ZMB::PointDistSquared(box.min, box.max)) / 2);
  CollectForSphere(centre, maximum, radius, out);
}

void PointLights::Update(i32 gameTime, i32 animTime) {
  // The records read their objects and properties, which the logic thread
  // writes under the global Lua lock.
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  for (PointLight& l : Reg().records) {
    PointLight::Refresh(l);
    PointLight::UpdateColour(l, gameTime, animTime);
  }
}

size_t PointLights::GetCount() { return Reg().records.size(); }
const PointLight* PointLights::GetRecord(size_t index) {
  return index < Reg().records.size() ? &Reg().records[index] : nullptr;
}
i32 PointLights::GetId(const GameRenderObj* owner) {
  auto it = Reg().ids.find(owner);
  return it == Reg().ids.end() ? -1 : it->second;
}
const float* PointLights::GetCurveValues() { return Reg().values; }
const float* PointLights::GetCurveSlopes() { return Reg().slopes; }

}  // namespace VNX
