/*
 * Creates, changes and saves a realm's scene record. A new realm's record gets the constructor's
 * values, then fixed defaults, then whatever an installed filler overwrites; the persistence
 * factory creates a plain record instead, for Persist to fill. Persist runs the same sequence of
 * calls for writing and reading, so the order of those calls is the save format. The setters and
 * Persist hold the record's lock, while CreateForRealm needs none because no one else has the
 * record yet.
 */
#include "zmb/map/mpSceneParams.h"

#include <atomic>

#include "qtk/sys/memAlloc.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::i32;
using QTK::u32;
using VNX::ColorRamp;
using VNX::IntRamp;

namespace {

constexpr ColorRamp kWhite = ColorRamp::Constant(255, 255, 255, 255);

void PersistRamp(QTK::IPersistStream* stream, IntRamp& ramp) {
  stream->Int32(&ramp.from);
  stream->Int32(&ramp.to);
  stream->Int32(&ramp.x0);
  stream->Int32(&ramp.x1);
}

// A 32-bit length, then the characters without a terminator (the counted
// string of the persistence streams).
void PersistText(QTK::IPersistStream* stream, std::string& text) {
  if (stream->IsWriting()) {
    char* chars = text.data();
    QTK::PersistCString(stream, &chars);
    return;
  }
  char* read = nullptr;
  QTK::PersistCString(stream, &read);
  // The buffer handed back by the read belongs to this function: its characters are copied up to
  // the first zero, then it is freed.
  text.assign(read);
  QTK::Free(read);
}

}  // namespace

SceneParams::SceneParams()
    : fogColor(kWhite), sunColor(kWhite), sunBackColor(kWhite), skyColor(kWhite), heightFogColor(kWhite) {}

SceneParams::~SceneParams() = default;

namespace {
// Atomic, so installing and reading the filler need no lock. CreateForRealm loads it once, so its
// null test and its call use the same pointer.
std::atomic<SceneParams::NewRealmFiller> g_newRealmFiller{nullptr};
}  // namespace

void SceneParams::SetNewRealmFiller(NewRealmFiller filler) { g_newRealmFiller.store(filler); }

SceneParams* SceneParams::CreateForRealm() {
  SceneParams* p = new SceneParams();
  p->fogStart = IntRamp::Constant(50);
  p->fogEnd = IntRamp::Constant(200);
  p->farZ = IntRamp::Constant(500);
  p->shadowDarkness = IntRamp::Constant(50);
  p->sunWidthAngle = IntRamp::Constant(0);
  p->sunHeightAngle = IntRamp::Constant(70000);
  p->heightFogStart = IntRamp::Constant(1);
  // The renderer's own values (its engine variables) replace these while the
  // renderer's engine object exists.
  if (NewRealmFiller filler = g_newRealmFiller.load()) filler(*p);
  return p;
}

void SceneParams::RegisterClass() {
  // The plain constructor matters here: the colours that the save does not carry stay white in a
  // newly read record.
  QTK::GetPersistFactory()->Register(kClassId, []() -> QTK::IPersistent* { return new SceneParams(); });
}

// Every program that links the scene parameters can read them from a save.
static const bool s_registered = (SceneParams::RegisterClass(), true);

void SceneParams::SetSkybox(const std::string& name, i32 fadeTime) {
  QTK::CriticalSection::Scoped lock(m_lock);
  skybox = name;
  skyboxFadeTime = fadeTime;
  // Set under the same lock as the name and fade time, so a reader holding the lock sees all three
  // change together.
  skyboxChanged = true;
}

void SceneParams::SetCubeMap(const std::string& name, i32 duration, i32 now) {
  QTK::CriticalSection::Scoped lock(m_lock);
  cubeMap = name;
  // Halfway through the duration: with now 10000 and duration 3000 the time is 11500.
  cubeMapSwitchTime = now + duration / 2;
}

void SceneParams::Persist(QTK::IPersistStream* stream) {
  QTK::CriticalSection::Scoped lock(m_lock);
  for (IntRamp* r : {&fogStart, &fogEnd, &farZ, &shadowDarkness, &sunWidthAngle, &sunHeightAngle})
    PersistRamp(stream, *r);
  for (IntRamp& r : postParams) PersistRamp(stream, r);
  for (IntRamp& r : shaderDebug) PersistRamp(stream, r);
  for (IntRamp* r : {&heightFogStart, &heightFogEnd, &heightFogDensity}) PersistRamp(stream, *r);
  for (IntRamp* r : {&heightFogColor.r, &heightFogColor.g, &heightFogColor.b, &heightFogColor.a})
    PersistRamp(stream, *r);
  PersistText(stream, skybox);
  // Older saves have no such text at this place; reading one would take the bytes that follow as
  // its length.
  if (g_LoadedSaveVersion >= 2) PersistText(stream, cubeMap);
  if (!stream->IsWriting()) {
    // The renderer applies the restored skybox at once.
    skyboxFadeTime = 0;
    cubeMapSwitchTime = 0;
    skyboxChanged = true;
  }
}

}  // namespace ZMB
