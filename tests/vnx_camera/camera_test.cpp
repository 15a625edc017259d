// The cameras as persistent objects: their saved state, the factory, the camera
// file, the lock hand-over, the input-target registration, the key bindings and
// the timed values of the follow camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk_persist/persist_test_util.h"
#include "vnx/camera/vnxCamera.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/save/appSaveGame.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obStartupGlobals.h"

namespace {

using QTK::i32;
using QTK::Point;
using QTK::Vector3F;
using VNX::FlyingCam;
using VNX::MaxCam;
using VNX::RtsCam;
using VNX::ThirdPersonCam;
namespace Terminal = QTK::Terminal;

// A count of exactly 1 rejects a camera that is missing from the target list and also one that was
// entered twice, which would get each event twice.
bool Listed(Terminal::Target* target) {
  const auto& targets = Terminal::GetTargets();
  return std::count(targets.begin(), targets.end(), target) == 1;
}

// Compares bit patterns, so a NaN coordinate equals an identical NaN, while 0.0 and -0.0 differ.
// With == a vector holding NaN would not equal even its own copy.
bool Same(const Vector3F& a, const Vector3F& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const VNX::TimedFloat& a, const VNX::TimedFloat& b) {
  return a.from == b.from && a.to == b.to && a.startTime == b.startTime && a.endTime == b.endTime;
}
bool Same(const VNX::TimedPoint& a, const VNX::TimedPoint& b) {
  return a.from == b.from && a.to == b.to && a.startTime == b.startTime && a.endTime == b.endTime;
}

// Base of the camera tests. The loaded save version is a global that decides which fields a camera
// writes and reads, so the fixture pins it to 4 for each test and puts the previous value back
// afterwards.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory needs the camera classes registered before RoundTrip can turn a class id back
    // into an object.
    VNX::RegisterCameraClasses();
    savedVersion = ZMB::g_LoadedSaveVersion;
    ZMB::g_LoadedSaveVersion = 4;
  }
  void TearDown() override {
    ZMB::g_LoadedSaveVersion = savedVersion;
    // Cameras local to a test body are destroyed before TearDown runs, so a target still listed
    // here belongs to a camera that was leaked or did not remove itself.
    EXPECT_TRUE(Terminal::GetTargets().empty()) << "a camera stayed an input target";
  }

  // Writes the camera as an object record, reads it back through the factory.
  // The bytes after the object must be the sentinel the writer put there.
  template <class T>
  T* RoundTrip(T& camera, size_t fieldBytes, i32 readVersion = 4) {
    // Without a value after the object, a reader that took too few bytes would go unnoticed. With
    // it, any difference in length shifts the read and 0x5EED no longer comes out.
    i32 sentinel = 0x5EED;
    const PersistTest::ByteVec bytes = PersistTest::WriteAll([&](QTK::IPersistStream* s) {
      s->ObjectRef(&camera);
      s->Int32(&sentinel);
    });
    // ObjectRef puts 4 bytes ahead of the fields and the sentinel adds 4 behind them. A FlyingCam
    // with 9 field bytes therefore makes 4 + 9 + 4 = 17.
    EXPECT_EQ(bytes.size(), 4 + fieldBytes + 4);
    // Set only after writing, so the record is written under whatever version the caller left in
    // the global and read under readVersion. A test of an old format has to set the global itself
    // before the call.
    ZMB::g_LoadedSaveVersion = readVersion;
    auto reader = PersistTest::MakeReader(bytes);
    QTK::IPersistent* object = reader->ObjectRef(nullptr);
    i32 after = 0;
    reader->Int32(&after);
    EXPECT_EQ(after, 0x5EED) << "the reader took a different number of bytes";
    ZMB::g_LoadedSaveVersion = 4;
    T* read = dynamic_cast<T*>(object);
    EXPECT_NE(read, nullptr);
    // The caller owns the returned camera and deletes it. An object of another class can't be
    // returned as T, so it is deleted here and the caller gets null.
    if (!read) delete object;
    return read;
  }

  i32 savedVersion = 4;
  // Gives viewRecord a non-null value before a save, so that finding null after the read proves
  // the pointer is not part of the record.
  float view[ZMB::kViewRecordFloats] = {};
};

// --- Persistence -------------------------------------------------------------------

TEST_F(CameraTest, ClassIdsAndFactoryCreators) {
  // Pairs a class id with a check of the dynamic type, since the factory hands back just the
  // IPersistent base. The ids are spelled out as numbers because they are stored in saved files:
  // changing one would make existing files unreadable.
  struct Case {
    QTK::u32 id;
    std::function<bool(QTK::IPersistent*)> isClass;
  };
  const Case cases[] = {
      {0x63666C79, [](QTK::IPersistent* o) { return dynamic_cast<FlyingCam*>(o) != nullptr; }},
      {0x636D6178, [](QTK::IPersistent* o) { return dynamic_cast<MaxCam*>(o) != nullptr; }},
      {0x63727473, [](QTK::IPersistent* o) { return dynamic_cast<RtsCam*>(o) != nullptr; }},
      {0x63337264, [](QTK::IPersistent* o) { return dynamic_cast<ThirdPersonCam*>(o) != nullptr; }},
  };
  for (const Case& c : cases) {
    QTK::IPersistent* object = QTK::GetPersistFactory()->Create(c.id);
    ASSERT_NE(object, nullptr) << std::hex << c.id;
    EXPECT_TRUE(c.isClass(object)) << std::hex << c.id;
    EXPECT_EQ(object->GetClassId(), c.id);
    auto* controller = dynamic_cast<VNX::FrameController*>(object);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->viewRecord, nullptr);
    EXPECT_FALSE(controller->IsLocked());
    // Not an input target before its state is read.
    EXPECT_TRUE(Terminal::GetTargets().empty()) << std::hex << c.id;
    delete object;
  }
  // The shared base has an id but no creator, and the factory answers an id it can't create with
  // null.
  EXPECT_EQ(QTK::GetPersistFactory()->Create(VNX::FrameController::kClassId), nullptr);
  EXPECT_EQ(VNX::FrameController::kClassId, 0x6663746Cu);
}

TEST_F(CameraTest, FlyingCamRoundTrip) {
  FlyingCam camera;
  camera.Lock();
  camera.moveSpeed = 12.5f;
  camera.scrollSpeed = -3.0f;
  camera.pitch = 0.25f;  // not saved
  camera.viewRecord = view;
  // One byte for the locked flag and 4 each for moveSpeed and scrollSpeed. Saving another field
  // such as pitch would break this count.
  FlyingCam* read = RoundTrip(camera, 1 + 2 * 4);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->IsLocked());
  EXPECT_EQ(read->moveSpeed, 12.5f);
  EXPECT_EQ(read->scrollSpeed, -3.0f);
  EXPECT_EQ(read->pitch, 0.0f);
  EXPECT_EQ(read->viewRecord, nullptr);
  EXPECT_FALSE(read->TracksTerrainCursor());
  delete read;
}

TEST_F(CameraTest, MaxCamRoundTripListsItAgainOnce) {
  auto* camera = new MaxCam();
  EXPECT_TRUE(Listed(camera));
  camera->Lock();
  // The record is a single byte, the locked flag, so the cursor position set here is left out of
  // it.
  camera->cursorX = 0.5f;
  MaxCam* read = RoundTrip(*camera, 1);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->IsLocked());
  EXPECT_EQ(read->viewRecord, nullptr);
  EXPECT_TRUE(Listed(read));
  EXPECT_TRUE(read->TracksTerrainCursor());
  // Reading into a camera that is already listed keeps it listed once.
  read->Persist(PersistTest::MakeReader({1}).Get());
  EXPECT_TRUE(Listed(read));
  delete read;
  delete camera;
}

// Gives the saved fields recognisable values, so that two fields read in the wrong order show up
// as a mismatch. The loop hands out 7 to 18: lookAtDist gets 7, height 8 and highRotationRadius
// 18.
void FillRts(RtsCam& c) {
  c.Lock();
  c.eye = {1, 2, 3};
  c.lookAt = {4, 5, 6};
  float next = 7;
  for (float* f : {&c.lookAtDist, &c.height, &c.maxHeight, &c.minHeight, &c.heightInertia, &c.pendingHeight,
                   &c.moveSpeedNormal, &c.moveSpeedFast, &c.dragSpeed, &c.rotateSpeed, &c.lowRotationRadius,
                   &c.highRotationRadius})
    *f = next++;
  c.yawRestore = false;
  c.invertX = true;
  c.invertY = true;
  c.mouseCaptured = true;
  c.lastCursor[0] = 11;
  c.lastCursor[1] = -12;
  c.restoreCursor[0] = 13;
  c.restoreCursor[1] = 14;
  c.upDownSpeed = 99;
  c.targetEye = {-1, -2, -3};
  c.targetLookAt = {-4, -5, -6};
  c.moveTime = 0.75f;
  c.zoom = 1.25f;
  c.minZoom = 0.2f;
  c.maxZoom = 3.0f;
}

// Leaves out the locked flag, the view pointer and the zoom limits. The limits depend on the save
// version, so each caller checks them with its own expected values.
void ExpectSameRts(const RtsCam& a, const RtsCam& b) {
  EXPECT_TRUE(Same(a.eye, b.eye));
  EXPECT_TRUE(Same(a.lookAt, b.lookAt));
  const float RtsCam::*floats[] = {&RtsCam::lookAtDist,      &RtsCam::height,
                                   &RtsCam::maxHeight,       &RtsCam::minHeight,
                                   &RtsCam::heightInertia,   &RtsCam::pendingHeight,
                                   &RtsCam::moveSpeedNormal, &RtsCam::moveSpeedFast,
                                   &RtsCam::dragSpeed,       &RtsCam::rotateSpeed,
                                   &RtsCam::lowRotationRadius, &RtsCam::highRotationRadius,
                                   &RtsCam::moveTime,        &RtsCam::zoom};
  for (auto member : floats) EXPECT_EQ(a.*member, b.*member);
  EXPECT_EQ(a.yawRestore, b.yawRestore);
  EXPECT_EQ(a.invertX, b.invertX);
  EXPECT_EQ(a.invertY, b.invertY);
  EXPECT_EQ(a.mouseCaptured, b.mouseCaptured);
  EXPECT_EQ(a.lastCursor[0], b.lastCursor[0]);
  EXPECT_EQ(a.lastCursor[1], b.lastCursor[1]);
  EXPECT_EQ(a.restoreCursor[0], b.restoreCursor[0]);
  EXPECT_EQ(a.restoreCursor[1], b.restoreCursor[1]);
  EXPECT_EQ(a.upDownSpeed, b.upDownSpeed);
  EXPECT_TRUE(Same(a.targetEye, b.targetEye));
  EXPECT_TRUE(Same(a.targetLookAt, b.targetLookAt));
}

// Floats: 6 + 12 + 6 + 2, bools 4, integers 5, the locked flag 1.
constexpr size_t kRtsBytes = 1 + 4 * 26 + 4 + 4 * 5;

TEST_F(CameraTest, RtsCamRoundTrip) {
  RtsCam camera;
  FillRts(camera);
  camera.viewRecord = view;
  // kRtsBytes comes to 1 + 104 + 4 + 20 = 129, and version 4 adds the two zoom limits of 4 bytes
  // each, which makes 137.
  RtsCam* read = RoundTrip(camera, kRtsBytes + 8);
  ASSERT_NE(read, nullptr);
  ExpectSameRts(camera, *read);
  EXPECT_TRUE(read->IsLocked());
  EXPECT_EQ(read->minZoom, 0.2f);
  EXPECT_EQ(read->maxZoom, 3.0f);
  EXPECT_EQ(read->viewRecord, nullptr);
  EXPECT_TRUE(Listed(read));
  // Without bindings the keys are the arrows again.
  EXPECT_EQ(read->keyForward, 0x26);
  EXPECT_EQ(read->keyBack, 0x28);
  EXPECT_EQ(read->keyLeft, 0x25);
  EXPECT_EQ(read->keyRight, 0x27);
  delete read;
}

TEST_F(CameraTest, RtsCamFromAVersion3SaveHasTheDefaultZoomLimits) {
  RtsCam camera;
  FillRts(camera);
  ZMB::g_LoadedSaveVersion = 3;
  // Written as version 3: the zoom limits are left out, and reading version 3
  // takes nothing for them.
  RtsCam* read = RoundTrip(camera, kRtsBytes, 3);
  ASSERT_NE(read, nullptr);
  ExpectSameRts(camera, *read);
  // FillRts set the limits to 0.2 and 3.0, so 0.7 and 1.5 can only come from the defaults of the
  // camera that was read.
  EXPECT_EQ(read->minZoom, 0.7f);
  EXPECT_EQ(read->maxZoom, 1.5f);
  EXPECT_TRUE(Listed(read));
  delete read;
}

TEST_F(CameraTest, ThirdPersonCamRoundTripAndConstructions) {
  // The default constructor starts the points at height 0, while the FactoryMade one leaves the
  // height missing, which is what a Point of two arguments means. The two must stay apart, because
  // a missing height is not interpolated.
  ThirdPersonCam scripts;
  for (const VNX::TimedPoint* p : {&scripts.lookAt, &scripts.eye, &scripts.lookAtOffset, &scripts.eyeOffset}) {
    EXPECT_EQ(p->from, Point(0, 0, 0));
    EXPECT_EQ(p->to, Point(0, 0, 0));
  }
  ThirdPersonCam factory{VNX::FactoryMade{}};
  for (const VNX::TimedPoint* p : {&factory.lookAt, &factory.eye, &factory.lookAtOffset, &factory.eyeOffset}) {
    EXPECT_EQ(p->from, Point(0, 0));
    EXPECT_EQ(p->to, Point(0, 0));
  }

  ThirdPersonCam camera;
  camera.Lock();
  camera.roll = {1.5f, 2.5f, 10, 20};
  camera.rollOffset = {-1, 1, -5, 5};
  // The first point runs from (100, 101, 102) to (103, 104) with times 105 and 106, and the next
  // starts at 110. The end points have no height, so the round trip must also keep a height
  // missing.
  i32 next = 100;
  for (VNX::TimedPoint* p : {&camera.lookAt, &camera.eye, &camera.lookAtOffset, &camera.eyeOffset}) {
    p->from = Point(next, next + 1, next + 2);
    p->to = Point(next + 3, next + 4);
    p->startTime = next + 5;
    p->endTime = next + 6;
    next += 10;
  }
  // A timed float takes 16 bytes, two floats and two times. A timed point takes 32, two points of
  // 12 and two times. With the locked flag that is 1 + 32 + 128 = 161.
  ThirdPersonCam* read = RoundTrip(camera, 1 + 2 * 16 + 4 * 32);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->IsLocked());
  EXPECT_TRUE(Same(read->roll, camera.roll));
  EXPECT_TRUE(Same(read->rollOffset, camera.rollOffset));
  EXPECT_TRUE(Same(read->lookAt, camera.lookAt));
  EXPECT_TRUE(Same(read->eye, camera.eye));
  EXPECT_TRUE(Same(read->lookAtOffset, camera.lookAtOffset));
  EXPECT_TRUE(Same(read->eyeOffset, camera.eyeOffset));
  EXPECT_EQ(read->viewRecord, nullptr);
  delete read;
}

TEST_F(CameraTest, TruncatedRecordsThrowAndLeaveNoTarget) {
  RtsCam rts;
  MaxCam max;
  for (QTK::IPersistent* camera : std::vector<QTK::IPersistent*>{&rts, &max}) {
    const PersistTest::ByteVec bytes = PersistTest::WriteAll([&](QTK::IPersistStream* s) { s->ObjectRef(camera); });
    // Dropping the last byte makes the read fail as late as possible, when the camera already
    // exists and most of its state has been taken.
    auto reader = PersistTest::MakeReader(PersistTest::ByteVec(bytes.begin(), bytes.end() - 1));
    EXPECT_THROW(reader->ObjectRef(nullptr), QTK::Persist::ExTruncated);
    // The throw means ObjectRef returned no pointer, so the half-read camera can be freed only
    // through the reader.
    reader->DeleteObjectsRead();
  }
  // Only the two constructed cameras are listed.
  EXPECT_EQ(Terminal::GetTargets().size(), 2u);
}

// --- Input targets -------------------------------------------------------------------

int g_events = 0;

// Counts the events that reach a camera in place of its own handling. Returning kContinue lets the
// dispatcher go on to the next target, so several cameras can count the same event.
template <class Base>
class Counting : public Base {
 public:
  i32 OnKeyboard(const Terminal::KeyboardEvent&) override {
    ++g_events;
    return Terminal::kContinue;
  }
  i32 OnMouse(const Terminal::MouseEvent&) override {
    ++g_events;
    return Terminal::kContinue;
  }
};

TEST_F(CameraTest, DestroyedCamerasGetNoFurtherInput) {
  g_events = 0;
  auto* rts = new Counting<RtsCam>();
  Terminal::Target* max = new Counting<MaxCam>();
  Terminal::DispatchKeyboardEvent(Terminal::kKeyDown, 0x26, 0, 0);
  Terminal::DispatchMouseEvent(Terminal::kMouseWheel, 10, 10, 120);
  // One key event and one wheel event each reach both cameras, 2 x 2 = 4.
  EXPECT_EQ(g_events, 4);
  delete rts;
  delete max;  // through the input-target side: the whole camera goes
  EXPECT_TRUE(Terminal::GetTargets().empty());
  Terminal::DispatchKeyboardEvent(Terminal::kKeyDown, 0x26, 0, 0);
  Terminal::DispatchMouseEvent(Terminal::kMouseWheel, 10, 10, 120);
  EXPECT_EQ(g_events, 4);
}

// Uses the cameras' real handlers, unlike the counting ones above: neither may swallow an event
// that a later target could want.
TEST_F(CameraTest, TheCamerasPassEventsOn) {
  RtsCam rts;
  MaxCam max;
  EXPECT_EQ(Terminal::DispatchKeyboardEvent(Terminal::kKeyDown, 0x26, 0, 0), Terminal::kContinue);
  EXPECT_EQ(Terminal::DispatchMouseEvent(Terminal::kMouseMove, 1, 1, 0), Terminal::kContinue);
}

// --- Current camera and the camera file -------------------------------------------------

class CameraFileTest : public CameraTest {
 protected:
  // Puts an in-memory disk behind the global file system, so camera files never touch the real
  // one. The test keeps its own reference to the disk to read and damage the files directly.
  void SetUp() override {
    CameraTest::SetUp();
    disk = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    ZMB::g_GameContext = &context;
  }
  void TearDown() override {
    // The context's camera has to be gone before the base TearDown, which expects an empty target
    // list.
    ZMB::SetCurrentCamera(nullptr);
    delete context.currentCamera;
    context.currentCamera = nullptr;
    ZMB::g_GameContext = nullptr;
    dispatch = nullptr;
    disk = nullptr;
    QTK::FS::Done();
    CameraTest::TearDown();
  }
  ZMB::GameContext context;
  QTK::RCPtr<QTK::CMemFS> disk;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
};

TEST_F(CameraFileTest, AnRtsCameraComesBackFromTheCameraFile) {
  auto* camera = new RtsCam();
  camera->lookAtDist = 33;
  ZMB::SetCurrentCamera(camera);
  EXPECT_EQ(camera->viewRecord, context.viewRecord);
  ASSERT_TRUE(ZMB::SaveCameraFile("camera.bin"));
  ZMB::SetCurrentCamera(new FlyingCam());
  // The RtsCam left the list when it was replaced, and a FlyingCam does not register for input, so
  // nothing remains.
  EXPECT_EQ(Terminal::GetTargets().size(), 0u);
  ASSERT_TRUE(ZMB::LoadCameraFile("camera.bin"));
  auto* read = dynamic_cast<RtsCam*>(context.currentCamera);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->lookAtDist, 33);
  EXPECT_EQ(read->viewRecord, context.viewRecord);
  EXPECT_TRUE(Listed(read));
  EXPECT_EQ(Terminal::GetTargets().size(), 1u);
}

TEST_F(CameraFileTest, ACameraSavedBeforeItWasPlacedComesBackFinite) {
  // A fresh context's view is unplaced (x NaN) and so is a fresh camera's eye.
  const VNX::Frame unplaced;
  std::memcpy(context.viewRecord, &unplaced, sizeof unplaced);
  auto* camera = new RtsCam();
  ZMB::SetCurrentCamera(camera);
  // As saved before the camera was first placed.
  std::memcpy(context.viewRecord, &unplaced, sizeof unplaced);
  camera->eye.x = camera->lookAt.x = std::nanf("");
  ASSERT_TRUE(ZMB::SaveCameraFile("camera.bin"));
  ZMB::SetCurrentCamera(new FlyingCam());
  ASSERT_TRUE(ZMB::LoadCameraFile("camera.bin"));
  auto* read = dynamic_cast<RtsCam*>(context.currentCamera);
  ASSERT_NE(read, nullptr);
  for (int i = 0; i < ZMB::kViewRecordFloats; ++i) EXPECT_TRUE(std::isfinite(context.viewRecord[i])) << i;
  // The first loop sees just the restored view. A step of Update also brings in the camera's own
  // eye and lookAt, where a NaN from the file could still sit.
  read->Update(0.02f);
  for (int i = 0; i < ZMB::kViewRecordFloats; ++i) EXPECT_TRUE(std::isfinite(context.viewRecord[i])) << i;
}

TEST_F(CameraFileTest, ADamagedCameraFileLeavesTheCurrentCamera) {
  auto* camera = new RtsCam();
  ZMB::SetCurrentCamera(camera);
  ASSERT_TRUE(ZMB::SaveCameraFile("camera.bin"));
  const std::string bytes = disk->ReadFile("camera.bin");
  ASSERT_GT(bytes.size(), 56u);
  // The first variant loses its last byte. The second keeps 52 bytes and ends in the RtsCam id
  // 0x63727473 in little-endian order, so a camera is named but none of its fields follow.
  for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 52) + "strc"}) {
    disk->WriteFile("camera.bin", damaged);
    EXPECT_THROW(ZMB::LoadCameraFile("camera.bin"), QTK::Persist::Exception);
    EXPECT_EQ(context.currentCamera, camera);
    // A second target here would be the half-read camera left behind by the failed load.
    EXPECT_EQ(Terminal::GetTargets().size(), 1u);
  }
}

TEST_F(CameraFileTest, ReplacingALockedCameraLeavesTheNewOneLocked) {
  auto* first = new RtsCam();
  ZMB::SetCurrentCamera(first);
  first->Lock();
  auto* second = new FlyingCam();
  ZMB::SetCurrentCamera(second);
  EXPECT_TRUE(second->IsLocked());
  // The reverse case: the new camera is locked and the old one is not. The new one ends up
  // unlocked, so the old state is copied over rather than merged with the new camera's own.
  auto* third = new ThirdPersonCam();
  third->Lock();
  second->Unlock();
  ZMB::SetCurrentCamera(third);
  EXPECT_FALSE(third->IsLocked());
  EXPECT_TRUE(Terminal::GetTargets().empty());
}

// --- Key bindings -----------------------------------------------------------------------

TEST_F(CameraFileTest, KeyBindings) {
  ZMB::LuaInit();
  struct Case {
    const char* script;
    i32 forward, back, left, right;
  };
  // A missing table, a missing entry and an empty string each keep the arrow key. A name that is
  // not a key gives 0 instead, leaving that direction without the arrow.
  const Case cases[] = {
      {"userconfig = nil", 0x26, 0x28, 0x25, 0x27},
      {"userconfig = {GameKeyBinds = {CameraForward = 'W', CameraBack = 'S', CameraLeft = '', CameraRight = 'D'}}",
       'W', 'S', 0x25, 'D'},
      {"userconfig = {GameKeyBinds = {CameraForward = 'NoSuchKey', CameraBack = 'down'}}", 0, 0x28, 0x25, 0x27},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ZMB::LuaRunString(c.script, nullptr, ZMB::g_LuaState));
    // Constructed anew for each script, because the constructor is what looks up the bindings.
    RtsCam camera;
    EXPECT_EQ(camera.keyForward, c.forward) << c.script;
    EXPECT_EQ(camera.keyBack, c.back) << c.script;
    EXPECT_EQ(camera.keyLeft, c.left) << c.script;
    EXPECT_EQ(camera.keyRight, c.right) << c.script;
  }
  ZMB::LuaDone();
}

// --- Timed values ------------------------------------------------------------------------

TEST(TimedValueTest, FloatRule) {
  VNX::TimedFloat value;
  // The arguments are target, duration and start time: 2.0 over 1000 ticks from 5000, so the end
  // is 6000. At 5500 half of the way is done, which gives 1.0.
  value.Set(2.0f, 1000, 5000);
  EXPECT_EQ(value.from, 0.0f);
  struct Case {
    i32 now;
    float expected;
  };
  for (const Case& c : {Case{4000, 0.0f}, Case{5000, 0.0f}, Case{5500, 1.0f}, Case{6000, 2.0f}, Case{9000, 2.0f}})
    EXPECT_EQ(value.ValueAt(c.now), c.expected) << c.now;
  // End time equal to the start time: from before, to from then on.
  value = {3.0f, 7.0f, 100, 100};
  EXPECT_EQ(value.ValueAt(99), 3.0f);
  EXPECT_EQ(value.ValueAt(100), 7.0f);
  EXPECT_EQ(value.ValueAt(101), 7.0f);
  // Setting mid-way starts from the value at that time.
  value = {0.0f, 10.0f, 0, 100};
  // A duration of 0 at time 50 takes from as 0 + 10 x 50 / 100 = 5. Start and end are then both
  // 50, so the value jumps to 0 at once.
  value.Set(0.0f, 0, 50);
  EXPECT_EQ(value.from, 5.0f);
  EXPECT_EQ(value.ValueAt(50), 0.0f);
}

TEST(TimedValueTest, PointRule) {
  VNX::TimedPoint same{Point(1, 2, 3), Point(10, 20, 30), 100, 100};
  EXPECT_EQ(same.ValueAt(99), Point(1, 2, 3));
  EXPECT_EQ(same.ValueAt(100), Point(10, 20, 30));

  // 40,000 world units over 60,000 ticks: the product passes 2^31.
  VNX::TimedPoint far{Point(0, 0, 0), Point(40000, -40000, 40000), 1000, 61000};
  struct Case {
    i32 now;
    Point expected;
  };
  // At 60999 the product is 40000 x 59999 = 2,399,960,000, too large for a signed 32-bit integer.
  // The quotient 39999.33 is cut towards zero, so the negative axis gives -39999 and not -40000.
  const Case cases[] = {
      {1000, Point(0, 0, 0)},
      {31000, Point(20000, -20000, 20000)},
      {60999, Point(39999, -39999, 39999)},  // 40000 x 59999 / 60000, truncated
      {61000, Point(40000, -40000, 40000)},
  };
  for (const Case& c : cases) EXPECT_EQ(far.ValueAt(c.now), c.expected) << c.now;

  // A missing height is not interpolated.
  VNX::TimedPoint flat{Point(0, 0), Point(100, 100, 50), 0, 100};
  // Half-way the result has no height, although the end point has one. Only from the end time on
  // is the end point returned whole, with its height of 50.
  EXPECT_EQ(flat.ValueAt(50), Point(50, 50));
  EXPECT_EQ(flat.ValueAt(100), Point(100, 100, 50));

  VNX::TimedPoint moving;
  moving.Set(Point(100, 200, 300), 1000, 5000);
  // Half of 300 is 150, so a default timed point starts from height 0 and not from a missing one,
  // which would have left the result without a height.
  EXPECT_EQ(moving.ValueAt(5500), Point(50, 100, 150));
  EXPECT_EQ(moving.endTime, 6000);
}

}  // namespace
