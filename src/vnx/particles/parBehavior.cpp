/*
 * Supplies the common base of particle behaviours: their active time window, a registry that
 * creates them by name, XML parameter readers and random number helpers. Each reader first
 * compares the element's name with the one it wants and returns false, leaving its outputs
 * untouched, when they differ. ReadXml can therefore offer one element to several readers in turn.
 * Times are turned into steps while reading, and IsActive works on those steps. A creator has to
 * be registered before CreateBehavior can find it.
 */
#include "vnx/particles/parBehavior.h"

#include <cctype>
#include <map>
#include <string>

#include "qtk/sys/math/crRandom.h"
#include "vnx/particles/parNames.h"

namespace VNX {
namespace Particles {

// --- Behavior ------------------------------------------------------------------

void Behavior::CopyFrom(const Behavior& other) {
  timeStart = other.timeStart;
  timeStop = other.timeStop;
  timePeriod = other.timePeriod;
  bins = other.bins;
  index = other.index;
  group = other.group;
}

void Behavior::ReadXml(QTK::IXmlElement* element) {
  ReadTimeParam(element, Name(kNameTimeStart), timeStart);
  ReadTimeParam(element, Name(kNameTimeStop), timeStop);
  ReadTimeParam(element, Name(kNameTimePeriod), timePeriod);
  ReadBinsParam(element, Name(kNameBins), bins);
}

// With period 100, start 20 and stop 50, step 230 becomes 30 and is active, while 250 becomes 50
// and is not, because the stop is exclusive. A stop of -1 leaves the window open, and a period of
// 0 means no repetition.
bool Behavior::IsActive(i32 t) const {
  i64 step = t;
  // In 64 bits: the remainder of the most negative count by -1 is 0, not a trap.
  if (timePeriod != 0) step %= timePeriod;
  return step >= timeStart && (timeStop == -1 || step < timeStop);
}

// --- The registry ----------------------------------------------------------------

namespace {
// Made on the first registration, so that registrations may come in any order.
std::map<std::string, BehaviorCreator>* g_behaviorFactory = nullptr;
}  // namespace

// Registering a name again replaces its creator, and a null name is stored under the empty string.
void RegisterBehaviorCreator(const char* name, BehaviorCreator creator) {
  if (!g_behaviorFactory) g_behaviorFactory = new std::map<std::string, BehaviorCreator>();
  (*g_behaviorFactory)[name ? name : ""] = creator;
}

// An unknown name, a null name and a null creator all end in the exception, so callers never get a
// null result from a failed lookup.
Behavior* CreateBehavior(const char* name) {
  if (name && g_behaviorFactory) {
    auto it = g_behaviorFactory->find(name);
    if (it != g_behaviorFactory->end() && it->second) return it->second();
  }
  QTK_THROW(ExInvalidBehavior());
}

void DestroyBehaviorFactory() {
  delete g_behaviorFactory;
  // Resetting the pointer lets a later registration start a new map and makes a second call
  // harmless.
  g_behaviorFactory = nullptr;
}

// --- Parameter readers --------------------------------------------------------------

namespace {
bool Is(QTK::IXmlElement* e, QTK::StringId name) {
  QTK::StringId id;
  e->GetNameId(id);
  return id == name;
}
}  // namespace

bool ReadFloatParam(QTK::IXmlElement* e, QTK::StringId name, float& out) {
  if (!Is(e, name)) return false;
  out = e->GetAttributeFloat(Name(kNameValue));
  return true;
}

bool ReadIntParam(QTK::IXmlElement* e, QTK::StringId name, i32& out) {
  if (!Is(e, name)) return false;
  out = e->GetAttributeInt(Name(kNameValue));
  return true;
}

bool ReadBoolParam(QTK::IXmlElement* e, QTK::StringId name, bool& out) {
  if (!Is(e, name)) return false;
  // Only the value 1 counts as true; 2 or -1 reads as false.
  out = e->GetAttributeInt(Name(kNameValue)) == 1;
  return true;
}

bool ReadStringParam(QTK::IXmlElement* e, QTK::StringId name, std::string& out) {
  if (!Is(e, name)) return false;
  out = e->GetAttributeString(Name(kNameValue));
  return true;
}

bool ReadTimeParam(QTK::IXmlElement* e, QTK::StringId name, i32& out) {
  if (!Is(e, name)) return false;
  out = SecondsToSteps(e->GetAttributeFloat(Name(kNameValue)));
  return true;
}

bool ReadBinsParam(QTK::IXmlElement* e, QTK::StringId name, u32& out) {
  if (!Is(e, name)) return false;
  out = ParseBins(e->GetAttributeString(Name(kNameValue)).c_str());
  return true;
}

bool ReadVectorParam(QTK::IXmlElement* e, QTK::StringId name, QTK::Vector3F& out) {
  if (!Is(e, name)) return false;
  out = {e->GetAttributeFloat(Name(kNameX)), e->GetAttributeFloat(Name(kNameY)), e->GetAttributeFloat(Name(kNameZ))};
  return true;
}

bool ReadRangeParam(QTK::IXmlElement* e, QTK::StringId name, float& min, float& max) {
  if (!Is(e, name)) return false;
  min = e->GetAttributeFloat(Name(kNameMin));
  max = e->GetAttributeFloat(Name(kNameMax));
  return true;
}

bool ReadAlphaRangeParam(QTK::IXmlElement* e, i32& min, i32& max) {
  if (!Is(e, Name(kNameAlpha))) return false;
  min = e->GetAttributeInt(Name(kNameMin));
  max = e->GetAttributeInt(Name(kNameMax));
  return true;
}

bool ReadLifetimeParam(QTK::IXmlElement* e, i32& min, i32& max) {
  if (!Is(e, Name(kNameLifetime))) return false;
  min = SecondsToSteps(e->GetAttributeFloat(Name(kNameMin)));
  max = SecondsToSteps(e->GetAttributeFloat(Name(kNameMax)));
  return true;
}

bool ReadColorParam(QTK::IXmlElement* e, QTK::StringId name, u32& out) {
  if (!Is(e, name)) return false;
  // The mask keeps each component inside its own byte, so 256 becomes 0 instead of spilling into
  // its neighbour. Alpha is always full: 255, 128, 0 gives 0xFFFF8000.
  const u32 r = static_cast<u32>(e->GetAttributeInt(Name(kNameR))) & 0xFF;
  const u32 g = static_cast<u32>(e->GetAttributeInt(Name(kNameG))) & 0xFF;
  const u32 b = static_cast<u32>(e->GetAttributeInt(Name(kNameB))) & 0xFF;
  out = 0xFF000000u | (r << 16) | (g << 8) | b;
  return true;
}

// Letters a to i in either case set bits 0 to 8, and other characters are skipped, so "A, c" gives
// 5. Null text gives 0.
u32 ParseBins(const char* text) {
  u32 mask = 0;
  for (const char* c = text ? text : ""; *c; ++c) {
    // The cast matters because tolower is undefined for negative char values.
    const int lower = std::tolower(static_cast<unsigned char>(*c));
    if (lower >= 'a' && lower <= 'i') mask |= 1u << (lower - 'a');
  }
  return mask;
}

// --- Random numbers -----------------------------------------------------------------

namespace {
// A power of two, so dividing by it in RandomUnit is exact in float.
constexpr i32 kUnitSteps = 1 << 20;
}

float RandomUnit() { return static_cast<float>(QTK::RandomRange(0, kUnitSteps)) * (1.0f / kUnitSteps); }

float RandomFloat(float lo, float hi) { return lo + (hi - lo) * RandomUnit(); }

i32 RandomInt(i32 lo, i32 hi) {
  // The span needs 64 bits because hi - lo can exceed an i32, and even the widest span times 2^20
  // stays below 2^52. From 10 to 20, a draw of 524288 adds 5 and gives 15.
  const i64 span = static_cast<i64>(hi) - lo;
  return static_cast<i32>(lo + (span * QTK::RandomRange(0, kUnitSteps)) / kUnitSteps);
}

}  // namespace Particles
}  // namespace VNX
