/*
 * Saves and restores the cameras' state and makes blank cameras for the persistence factory.
 * RegisterCameraClasses ties each class id to a CreateInstance; the object made there is then
 * filled by Persist. Persist runs the same field calls for reading and writing, so the order of
 * those calls is the saved layout. Steps that matter only after loading, such as dropping the
 * view, reloading the keys or joining the input targets, are guarded by IsWriting.
 */
#include "vnx/camera/vnxCamera.h"

#include <new>
#include <string>

#include "zmb/lua/call/luaCall.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obStartupGlobals.h"

namespace VNX {

namespace {

void PersistVector(QTK::IPersistStream* stream, QTK::Vector3F& v) {
  stream->Float(&v.x);
  stream->Float(&v.y);
  stream->Float(&v.z);
}

// Both ends and both times are stored, not the value of the moment, so a change under way can
// carry on after loading.
void PersistTimed(QTK::IPersistStream* stream, TimedFloat& value) {
  stream->Float(&value.from);
  stream->Float(&value.to);
  stream->Int32(&value.startTime);
  stream->Int32(&value.endTime);
}

void PersistTimed(QTK::IPersistStream* stream, TimedPoint& value) {
  stream->Int32(&value.from.x);
  stream->Int32(&value.from.y);
  stream->Int32(&value.from.z);
  stream->Int32(&value.to.x);
  stream->Int32(&value.to.y);
  stream->Int32(&value.to.z);
  stream->Int32(&value.startTime);
  stream->Int32(&value.endTime);
}

// Listed once: a camera read twice is not offered each event twice.
void ListAgain(QTK::Terminal::Target* target) {
  // A factory-made camera is not listed yet, a default-constructed one is; removing first leaves
  // one entry in both cases.
  QTK::Terminal::RemoveTarget(target);
  QTK::Terminal::AddTarget(target);
}

QTK::i32 BoundKey(const char* binding, QTK::i32 arrow) {
  // With "CameraLeft" the script reads userconfig.GameKeyBinds.CameraLeft. The arrow stands in for
  // an empty name only, not for a name the terminal doesn't know.
  const std::string name = ZMB::LuaEval<std::string>(std::string(), "return userconfig.GameKeyBinds.%s", binding);
  return name.empty() ? arrow : QTK::Terminal::GetKeyCode(name.c_str());
}

template <class T>
QTK::IPersistent* MakeForFactory() {
  // A failed allocation gives null instead of an exception. The FactoryMade constructor keeps an
  // input camera off the terminal's target list until Persist has read its state.
  return new (std::nothrow) T(FactoryMade{});
}

}  // namespace

// --- FrameController -------------------------------------------------------------

void FrameController::Persist(QTK::IPersistStream* stream) {
  stream->Bool(&m_locked);
  // The view is a pointer and is not stored. It is cleared directly, without Deactivate, so
  // GetView gives null until a frame is handed over again.
  if (!stream->IsWriting()) viewRecord = nullptr;
}

// --- FlyingCam ---------------------------------------------------------------------

QTK::IPersistent* FlyingCam::CreateInstance() { return new (std::nothrow) FlyingCam(); }

// Yaw and pitch are not stored, because Activate derives them from the view.
void FlyingCam::Persist(QTK::IPersistStream* stream) {
  FrameController::Persist(stream);
  stream->Float(&moveSpeed);
  stream->Float(&scrollSpeed);
}

// --- MaxCam --------------------------------------------------------------------------

MaxCam::MaxCam() { QTK::Terminal::AddTarget(this); }

MaxCam::~MaxCam() { QTK::Terminal::RemoveTarget(this); }

QTK::IPersistent* MaxCam::CreateInstance() { return MakeForFactory<MaxCam>(); }

void MaxCam::Persist(QTK::IPersistStream* stream) {
  FrameController::Persist(stream);
  if (!stream->IsWriting()) ListAgain(this);
}

// --- RtsCam ----------------------------------------------------------------------------

RtsCam::RtsCam() {
  ReloadKeys();
  QTK::Terminal::AddTarget(this);
}

RtsCam::~RtsCam() { QTK::Terminal::RemoveTarget(this); }

QTK::IPersistent* RtsCam::CreateInstance() { return MakeForFactory<RtsCam>(); }

void RtsCam::ReloadKeys() {
  keyForward = BoundKey("CameraForward", kVkUp);
  keyBack = BoundKey("CameraBack", kVkDown);
  keyLeft = BoundKey("CameraLeft", kVkLeft);
  keyRight = BoundKey("CameraRight", kVkRight);
}

void RtsCam::Persist(QTK::IPersistStream* stream) {
  FrameController::Persist(stream);
  PersistVector(stream, eye);
  PersistVector(stream, lookAt);
  // These lists fix the saved order, which differs from the declaration order: zoom, for one, is
  // stored after moveTime. Reordering them breaks existing saves.
  for (float* value : {&lookAtDist, &height, &maxHeight, &minHeight, &heightInertia, &pendingHeight,
                       &moveSpeedNormal, &moveSpeedFast, &dragSpeed, &rotateSpeed, &lowRotationRadius,
                       &highRotationRadius})
    stream->Float(value);
  for (bool* flag : {&yawRestore, &invertX, &invertY, &mouseCaptured}) stream->Bool(flag);
  for (QTK::i32* value : {&lastCursor[0], &lastCursor[1], &restoreCursor[0], &restoreCursor[1], &upDownSpeed})
    stream->Int32(value);
  // The end points and the seconds left are stored together, so a scripted move resumes where it
  // stopped.
  PersistVector(stream, targetEye);
  PersistVector(stream, targetLookAt);
  stream->Float(&moveTime);
  stream->Float(&zoom);
  // A version 3 save lacks these two floats, and reading them would take data that belongs to
  // something else. The limits are then set to 0.7 and 1.5, replacing whatever the object held.
  if (ZMB::g_LoadedSaveVersion >= kZoomLimitsVersion) {
    stream->Float(&minZoom);
    stream->Float(&maxZoom);
  } else if (!stream->IsWriting()) {
    minZoom = kDefaultMinZoom;
    maxZoom = kDefaultMaxZoom;
  }
  if (stream->IsWriting()) return;
  // The key codes are not in the stream, since they follow the current bindings; a factory-made
  // camera holds the arrow codes up to here. Joining the input targets comes last, when the state
  // is complete.
  ReloadKeys();
  ListAgain(this);
}

// --- ThirdPersonCam ------------------------------------------------------------------

ThirdPersonCam::ThirdPersonCam(FactoryMade) {
  for (TimedPoint* point : {&lookAt, &eye, &lookAtOffset, &eyeOffset}) point->from = point->to = QTK::Point(0, 0);
}

QTK::IPersistent* ThirdPersonCam::CreateInstance() { return MakeForFactory<ThirdPersonCam>(); }

void ThirdPersonCam::Persist(QTK::IPersistStream* stream) {
  FrameController::Persist(stream);
  PersistTimed(stream, roll);
  PersistTimed(stream, rollOffset);
  for (TimedPoint* point : {&lookAt, &eye, &lookAtOffset, &eyeOffset}) PersistTimed(stream, *point);
}

QTK::i32 ThirdPersonCam::GameNow() {
  // The game-time getters, setters and Update share this clock, so without a session a value is
  // both stamped and read at time 0.
  return ZMB::g_pGameSession ? static_cast<QTK::i32>(ZMB::g_pGameSession->GetGameTime()) : 0;
}

QTK::i32 ThirdPersonCam::AdvancedNow() {
  return ZMB::g_pGameSession ? static_cast<QTK::i32>(ZMB::g_pGameSession->GetAdvancedTime()) : 0;
}

// --- Registration ----------------------------------------------------------------------

void RegisterCameraClasses() {
  // FrameController has no entry: its Update is pure virtual, so it cannot be created.
  QTK::IPersistFactory* factory = QTK::GetPersistFactory();
  factory->Register(FlyingCam::kClassId, &FlyingCam::CreateInstance);
  factory->Register(MaxCam::kClassId, &MaxCam::CreateInstance);
  factory->Register(RtsCam::kClassId, &RtsCam::CreateInstance);
  factory->Register(ThirdPersonCam::kClassId, &ThirdPersonCam::CreateInstance);
}

}  // namespace VNX
