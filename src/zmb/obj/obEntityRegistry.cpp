/*
 * Keeps three process-wide tables: state names, spot types and the loaded entities. Names receive
 * dense indices in order of first registration, and the two finish functions turn the hash maps
 * into lists so that an index leads back to its name. The order matters: register, then finish,
 * then look up by index. Entities are owned by their map, while a separate name list preserves
 * load order. The Detail functions gather size statistics that grow until ResetEntityRegistry
 * clears them.
 */
#include "zmb/obj/obEntityRegistry.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityReader.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::i32;
using QTK::StringId;

namespace {

struct StateNames {
  std::unordered_map<StringId, i32> map;
  std::vector<std::string> list;
  i32 count = 0;
  i32 defaultState = -1;
  i32 walkState = -1;
};

struct SpotTypes {
  std::unordered_map<StringId, i32> map;
  std::vector<StringId> list;
  i32 count = 0;
  i32 origin = -1;
};

// Built on first use, so a caller running during static initialisation still finds a constructed
// table.
StateNames& States() {
  static StateNames names;
  return names;
}

SpotTypes& Spots() {
  static SpotTypes types;
  return types;
}

}  // namespace

// Must run before FinishStateNames: that call empties the map but keeps the count, so even a known
// name registered later would get a fresh index, one the list does not cover.
i32 RegisterStateName(StringId name) {
  StateNames& s = States();
  auto found = s.map.find(name);
  if (found != s.map.end()) return found->second;
  const i32 index = s.count++;
  s.map.emplace(name, index);
  if (strcasecmp(name.c_str(), "idle") == 0) {
    s.defaultState = index;
  } else if (strcasecmp(name.c_str(), "walk") == 0) {
    s.walkState = index;
  }
  return index;
}

i32 GetStateCount() { return States().count; }
i32 GetDefaultState() { return States().defaultState; }
i32 GetWalkState() { return States().walkState; }

i32 FindStateNameIndex(StringId name) {
  const StateNames& s = States();
  auto found = s.map.find(name);
  return found == s.map.end() ? -1 : found->second;
}

// Map order is unspecified, so each name is placed by its stored index. A second call without new
// registrations would blank every name, because the map is empty by then while the count remains.
void FinishStateNames() {
  StateNames& s = States();
  s.list.assign(static_cast<size_t>(s.count), std::string());
  for (const auto& [name, index] : s.map) {
    if (index >= 0 && index < s.count) s.list[static_cast<size_t>(index)] = name.c_str();
  }
  s.map.clear();
}

// The pointer refers to the list's own string and holds until the list is rebuilt or reset.
const char* GetStateName(i32 state) {
  const StateNames& s = States();
  if (state < 0 || static_cast<size_t>(state) >= s.list.size()) return "--invalid state--";
  return s.list[static_cast<size_t>(state)].c_str();
}

// A linear, case-sensitive search: with "Idle" registered, "idle" gives -1 here although "Idle"
// became the default state.
i32 GetStateIndex(const char* name) {
  if (!name) return -1;
  const StateNames& s = States();
  for (size_t i = 0; i < s.list.size(); ++i) {
    if (s.list[i] == name) return static_cast<i32>(i);
  }
  return -1;
}

void ResetStateNames() {
  StateNames& s = States();
  s.map.clear();
  s.list.clear();
  s.count = 0;
  s.defaultState = -1;
  s.walkState = -1;
}

i32 RegisterSpotType(StringId name) {
  SpotTypes& t = Spots();
  auto found = t.map.find(name);
  if (found != t.map.end()) return found->second;
  // The size before insertion is the next free index, as names are never removed singly. This bare
  // index is returned, whereas GetSpotTypeId adds kSpotTypeBase.
  const i32 index = static_cast<i32>(t.map.size());
  t.map.emplace(name, index);
  return index;
}

i32 GetSpotTypeMapSize() { return static_cast<i32>(Spots().map.size()); }

i32 GetSpotTypeId(StringId name) {
  const SpotTypes& t = Spots();
  auto found = t.map.find(name);
  return found == t.map.end() ? -1 : kSpotTypeBase + found->second;
}

void FinishSpotTypes() {
  SpotTypes& t = Spots();
  t.count = static_cast<i32>(t.map.size());
  t.list.assign(static_cast<size_t>(t.count), StringId());
  for (const auto& [name, index] : t.map) {
    if (index >= 0 && index < t.count) t.list[static_cast<size_t>(index)] = name;
    if (strcasecmp(name.c_str(), "origin") == 0) t.origin = kSpotTypeBase + index;
  }
}

i32 GetSpotTypeCount() { return Spots().count; }

// With three names recorded, ids 0x100000 to 0x100002 are valid and 0x100003 gives the empty id.
// Testing against the base first keeps the index from being negative.
StringId GetSpotTypeName(i32 typeId) {
  const SpotTypes& t = Spots();
  if (typeId < kSpotTypeBase) return StringId();
  const i32 index = typeId - kSpotTypeBase;
  if (index >= t.count || static_cast<size_t>(index) >= t.list.size()) return StringId();
  return t.list[static_cast<size_t>(index)];
}

i32 GetOriginSpotType() { return Spots().origin; }

void ResetSpotTypes() {
  SpotTypes& t = Spots();
  t.map.clear();
  t.list.clear();
  t.count = 0;
  t.origin = -1;
}

// ---------------------------------------------------------------------------
// Entities

namespace {

struct Entities {
  std::unordered_map<StringId, std::unique_ptr<Entity>> map;
  std::vector<StringId> names;
  i32 largestRadius = 0;
  QTK::Box collisionBox{QTK::Point(0, 0), QTK::Point(0, 0)};
  i32 largestSurfacesRadius = 0;
};

Entities& Registry() {
  static Entities entities;
  return entities;
}

// Widens before taking the absolute value, since the magnitude of the lowest 32-bit integer does
// not fit in 32 bits.
QTK::i64 Magnitude(i32 v) { return std::llabs(static_cast<QTK::i64>(v)); }

}  // namespace

void LoadEntity(StringId name, const char* path) {
  Entities& r = Registry();
  if (!name.IsEmpty() && r.map.count(name)) {
    QTK_LOG_ERROR(g_dcZmbEntity, "Entity '%s' meet twice (%s)!", name.c_str(), path);
    return;
  }
  auto entity = std::make_unique<Entity>();
  // An entity whose description cannot be read stays registered, empty.
  entity->Load(path);
  // The name is entered only after Load returns, so FindEntity does not find the entity while its
  // own file is being read.
  r.names.push_back(name);
  r.map[name] = std::move(entity);
}

// The pointer is borrowed. Each entity has its own allocation, so later loads do not move it;
// FreeEntities and ResetEntityRegistry destroy it.
Entity* FindEntity(StringId name) {
  if (name.IsEmpty()) return nullptr;
  const Entities& r = Registry();
  auto found = r.map.find(name);
  return found == r.map.end() ? nullptr : found->second.get();
}

Entity* GetErrorEntity() { return FindEntity(g_sidError); }

StringId GetEntityNameByIndex(i32 index) {
  const Entities& r = Registry();
  if (index < 0 || static_cast<size_t>(index) >= r.names.size()) return StringId();
  return r.names[static_cast<size_t>(index)];
}

i32 GetEntityNameCount() { return static_cast<i32>(Registry().names.size()); }
i32 GetLargestEntityRadius() { return Registry().largestRadius; }
const QTK::Box& GetEntitiesCollisionBox() { return Registry().collisionBox; }
i32 GetLargestSurfacesRadius() { return Registry().largestSurfacesRadius; }

void ResolveEntities() {
  // Walks the name list because the map has no defined order.
  for (const StringId& name : Registry().names) {
    if (Entity* e = FindEntity(name)) e->Resolve();
  }
}

void FreeEntities() {
  Entities& r = Registry();
  r.map.clear();
  r.names.clear();
  ResetStateNames();
  ResetSpotTypes();
}

void ResetEntityRegistry() {
  Entities& r = Registry();
  r.map.clear();
  r.names.clear();
  r.largestRadius = 0;
  r.collisionBox = QTK::Box(QTK::Point(0, 0), QTK::Point(0, 0));
  r.largestSurfacesRadius = 0;
  ResetStateNames();
}

namespace Detail {

void GrowEntityRadius(i32 radius) {
  Entities& r = Registry();
  if (radius > r.largestRadius) r.largestRadius = radius;
}

// The radius reaches from the origin to the farthest corner of the united box, ignoring height.
// With x from -300 to 100 and y from 0 to 400, the larger magnitudes are 300 and 400, giving 500.
// A root beyond the signed 32-bit range is capped at its maximum.
void GrowEntitiesCollisionBox(const QTK::Box& box) {
  Entities& r = Registry();
  r.collisionBox.Union(box);
  const QTK::i64 a = std::max(Magnitude(r.collisionBox.min.x), Magnitude(r.collisionBox.max.x));
  const QTK::i64 b = std::max(Magnitude(r.collisionBox.min.y), Magnitude(r.collisionBox.max.y));
  const QTK::u32 root = QTK::Sqrt64(static_cast<QTK::u64>(a * a + b * b));
  const i32 radius = root > 0x7fffffffu ? 0x7fffffff : static_cast<i32>(root);
  if (radius > r.largestSurfacesRadius) r.largestSurfacesRadius = radius;
}

}  // namespace Detail

}  // namespace ZMB
