#include "zmb/obj/obEntityRegistry.h"

#include <strings.h>

#include <string>
#include <unordered_map>
#include <vector>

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

StateNames& States() {
  static StateNames names;
  return names;
}

SpotTypes& Spots() {
  static SpotTypes types;
  return types;
}

}  // namespace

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

void FinishStateNames() {
  StateNames& s = States();
  s.list.assign(static_cast<size_t>(s.count), std::string());
  for (const auto& [name, index] : s.map) {
    if (index >= 0 && index < s.count) s.list[static_cast<size_t>(index)] = name.c_str();
  }
  s.map.clear();
}

const char* GetStateName(i32 state) {
  const StateNames& s = States();
  if (state < 0 || static_cast<size_t>(state) >= s.list.size()) return "--invalid state--";
  return s.list[static_cast<size_t>(state)].c_str();
}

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

}  // namespace ZMB
