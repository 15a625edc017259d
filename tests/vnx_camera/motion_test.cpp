// The free-flight and follow cameras in motion, the frame hand-over and the
// keyboard-focus test. Held keys and the cursor come through the cameras' seams.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "qtk/sys/terminal/crTerminal.h"
#include "qtk_persist/persist_test_util.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obGameSession.h"
#include "edit/edEditor.h"
#include "qtk/sys/input/xInput.h"
#include "zmb/map/mpTerrain.h"

namespace {

using QTK::Point;
using QTK::Vector3F;
using VNX::FlyingCam;
using VNX::Frame;
using VNX::ThirdPersonCam;

constexpr float kPi = 3.14159265358979323846f;

// The cameras ask for keys and cursor through plain function pointers, so the simulated input has
// to live in globals. Keys are Windows virtual key codes, where letters equal their capital
// characters. SetUp resets everything, because the values outlast a test.
std::set<QTK::u32> g_held;
// Normalised window coordinates: 0 is the centre, -1 and 1 are the edges.
float g_cursorX = 0, g_cursorY = 0;
int g_centred = 0;

bool Held(QTK::u32 key) { return g_held.count(key) != 0; }
void Cursor(float& x, float& y) {
  x = g_cursorX;
  y = g_cursorY;
}
// Putting the cursor back to the centre is how a camera uses up a mouse movement: the next frame
// then reads an offset of 0.
void Centre() {
  g_cursorX = g_cursorY = 0;
  ++g_centred;
}
// Pixel positions belong to a window of 800 x 600, so a normalised 0.5 is x = 1.5 x 400 = 600.
// Place is the inverse and turns 600 back into 0.5, which lets a camera save a position and
// restore it.
void Pos(QTK::i32& x, QTK::i32& y) {
  x = static_cast<QTK::i32>((g_cursorX + 1) * 400);
  y = static_cast<QTK::i32>((g_cursorY + 1) * 300);
}
void Place(QTK::i32 x, QTK::i32 y) {
  g_cursorX = static_cast<float>(x) / 400 - 1;
  g_cursorY = static_cast<float>(y) / 300 - 1;
}
void PlaceNormalized(float x, float y) {
  g_cursorX = x;
  g_cursorY = y;
}
// The members are filled by position, so the order here has to follow the declaration of
// CursorAccess.
const VNX::CursorAccess kCursor = {&Cursor, &Centre, &Pos, &Place, &PlaceNormalized};

class MotionTest : public ::testing::Test {
 protected:
  // Installs the simulated input and makes the window count as active. Without the activation the
  // flying camera would ignore its updates, as the last check of
  // FlyingCamPitchStopsAtTheVerticalAndYawWraps shows.
  void SetUp() override {
    g_held.clear();
    g_cursorX = g_cursorY = 0;
    g_centred = 0;
    VNX::SetKeyHeldQuery(&Held);
    VNX::SetCursorAccess(&kCursor);
    QTK::Terminal::SetActive(true);
  }
  void TearDown() override {
    VNX::SetKeyHeldQuery(nullptr);
    VNX::SetCursorAccess(nullptr);
    QTK::Terminal::SetActive(false);
    // A camera that takes a frame may hide the cursor, and that state belongs to the whole
    // process. Showing it here keeps a test that ended without handing the frame back from
    // affecting the next one.
    QTK::Terminal::ShowCursor();
  }
  // Stands in for the view that a camera writes. As a fixture member it outlives the cameras,
  // which are locals of the test bodies.
  Frame frame;
};

// The default tolerance suits directions and small positions. Callers widen it for longer
// distances, for sums over several steps and for results of the fast inverse square root.
void ExpectNear(const Vector3F& a, const Vector3F& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(MotionTest, FlyingCamTurnsWithTheMouseAndMovesWithTheKeys) {
  frame.LookAt({1, 1, 3}, {1, 2, 3}, {0, 0, 1});
  FlyingCam camera;
  camera.SetFrame(&frame);
  EXPECT_TRUE(QTK::Terminal::IsCursorHidden());
  // Pitch and yaw 0: looking along -y with z up.
  camera.Update(0.5f);
  ExpectNear(frame.forward, {0, -1, 0});
  ExpectNear(frame.up, {0, 0, 1});
  // Half the window to the right is half a radian of yaw.
  g_cursorX = 0.5f;
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.yaw, 0.5f);
  // The cursor has been centred again, so the same offset is not added a second time in the next
  // frame.
  EXPECT_EQ(g_cursorX, 0.0f);

  struct Case {
    const char* name;
    std::set<QTK::u32> keys;
    float seconds;
    Vector3F move;  // in the frame's axes: right, forward, up
  };
  // The distances are speed times time: 80 units a second without Ctrl (0.5 s gives 40, 0.25 s
  // gives 20) and 150 with it (0.5 s gives 75). Opposite keys cancel, and Shift suppresses the
  // movement altogether.
  const Case cases[] = {
      {"W", {'W'}, 0.5f, {0, 40, 0}},
      {"Down arrow", {0x28}, 0.5f, {0, -40, 0}},
      {"A and D cancel", {'A', 'D'}, 1.0f, {0, 0, 0}},
      {"Space", {0x20}, 0.25f, {0, 0, 20}},
      {"Ctrl + Q is fast", {0x11, 'Q'}, 0.5f, {0, 0, -75}},
      {"Shift turns only", {0x10, 'W'}, 1.0f, {0, 0, 0}},
      {"nothing in zero time", {'W'}, 0.0f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    g_held = c.keys;
    const Vector3F start = frame.position;
    camera.Update(c.seconds);
    // The axes are read after the update. That makes no difference here, since the cursor is
    // centred and the view does not turn, and it lets the table ignore the yaw of 0.5 left from
    // the step above.
    const Vector3F expected = start + frame.right * c.move.x + frame.forward * c.move.y + frame.up * c.move.z;
    ExpectNear(frame.position, expected, 1e-4f);
    SCOPED_TRACE(c.name);
  }
  camera.SetFrame(nullptr);
  EXPECT_FALSE(QTK::Terminal::IsCursorHidden());
}

// Five offsets of 0.9 add up to 4.5, far past the vertical at 1.571, so the pitch has to be held
// at pi / 2. Five offsets the other way end at -pi / 2 in the same manner, which shows that the
// stop does not store the excess.
TEST_F(MotionTest, FlyingCamPitchStopsAtTheVerticalAndYawWraps) {
  FlyingCam camera;
  frame.position = {0, 0, 0};
  camera.SetFrame(&frame);
  for (int i = 0; i < 5; ++i) {
    g_cursorY = 0.9f;
    camera.Update(0.1f);
  }
  EXPECT_FLOAT_EQ(camera.pitch, kPi / 2);
  for (int i = 0; i < 5; ++i) {
    g_cursorY = -0.9f;
    camera.Update(0.1f);
  }
  EXPECT_FLOAT_EQ(camera.pitch, -kPi / 2);
  // 3.0 + 0.5 = 3.5 is beyond pi, so a full turn is taken off and the yaw becomes 3.5 - 6.283 =
  // -2.783.
  camera.yaw = 3.0f;
  g_cursorX = 0.5f;
  camera.Update(0.1f);
  EXPECT_NEAR(camera.yaw, 3.5f - 2 * kPi, 1e-5f);
  // Locked or with the window inactive nothing changes.
  const float yaw = camera.yaw;
  camera.Lock();
  // Without the lock this offset would add half a radian to the yaw.
  g_cursorX = 0.5f;
  camera.Update(0.1f);
  EXPECT_EQ(camera.yaw, yaw);
  camera.Unlock();
  QTK::Terminal::SetActive(false);
  camera.Update(0.1f);
  EXPECT_EQ(camera.yaw, yaw);
}

TEST_F(MotionTest, FlyingCamSpeedsAndAnglesFromARestoredFrame) {
  FlyingCam camera;
  camera.SetFastSpeed(-5);
  camera.SetSpeed(0);
  // SetFastSpeed writes moveSpeed and SetSpeed writes scrollSpeed. After -5 and 0 both fields read
  // 1, but a fast speed of 0 is kept as 0, so the two setters do not treat zero alike.
  EXPECT_EQ(camera.moveSpeed, 1.0f);
  EXPECT_EQ(camera.scrollSpeed, 1.0f);
  camera.SetFastSpeed(0);
  EXPECT_EQ(camera.moveSpeed, 0.0f);
  camera.SetSpeed(8);
  EXPECT_EQ(camera.scrollSpeed, 8.0f);

  // Looking from (0, 0, 10) towards +x and down 45 degrees.
  FlyingCam placed;
  placed.SetCamera(Point(0, 0, 1000), Point(1000, 0, 0));  // no view: nothing
  frame.position = {0, 0, 0};
  // The record is assigned directly instead of through SetFrame, so SetCamera can write to the
  // frame without an activation having taken place.
  placed.viewRecord = reinterpret_cast<float*>(&frame);
  placed.SetCamera(Point(0, 0, 1000), Point(1000, 0, 0));
  ExpectNear(frame.position, {0, 0, 10});
  // Yaw 0 looks along -y, so +x is a quarter turn away. Pitch is positive downwards: 10 units
  // ahead and 10 down make pi / 4.
  EXPECT_NEAR(placed.yaw, kPi / 2, 1e-5f);
  EXPECT_NEAR(placed.pitch, kPi / 4, 1e-5f);

  const PersistTest::ByteVec bytes = PersistTest::WriteAll([&](QTK::IPersistStream* s) { placed.Persist(s); });
  FlyingCam read;
  // The temporary reader lives until the end of this statement, which covers the whole of the
  // reading. The frame handed over next is the one that placed has just written.
  read.Persist(PersistTest::MakeReader(bytes).Get());
  read.SetFrame(&frame);
  EXPECT_NEAR(read.yaw, kPi / 2, 1e-5f);
  EXPECT_NEAR(read.pitch, kPi / 4, 1e-5f);
  EXPECT_EQ(read.moveSpeed, 150.0f);
  read.SetFrame(nullptr);
}

// A capital letter means that the record was set at the time of the call. Null on a camera without
// a frame calls nothing. The same frame given twice activates twice with no deactivation between.
// Taking the frame away calls Deactivate while the record is still there and clears it afterwards.
// Together that makes "AAD".
TEST_F(MotionTest, SetFrameOrder) {
  struct Recorder : FlyingCam {
    void Activate() override { calls += viewRecord ? "A" : "a"; }
    void Deactivate() override { calls += viewRecord ? "D" : "d"; }
    std::string calls;
  } camera;
  camera.SetFrame(nullptr);
  camera.SetFrame(&frame);
  camera.SetFrame(&frame);
  camera.SetFrame(nullptr);
  EXPECT_EQ(camera.calls, "AAD");
  EXPECT_EQ(camera.viewRecord, nullptr);
}

// --- Follow camera ----------------------------------------------------------------

class FollowTest : public MotionTest {
 protected:
  // The follow camera takes its time from the global session. The fixture owns the session and
  // clears the global before deleting it, so that the pointer never refers to a deleted object.
  void SetUp() override {
    MotionTest::SetUp();
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
  }
  void TearDown() override {
    ZMB::g_pGameSession = nullptr;
    delete session;
    MotionTest::TearDown();
  }
  // Sets both clocks in milliseconds. The game time is written through a const_cast because
  // GetClock hands the clock out as const; the advanced time has a setter.
  void SetClocks(QTK::i32 game, QTK::i32 advanced) {
    const_cast<ZMB::SessionClock&>(session->GetClock()).gameTime = game;
    session->SetAdvancedTime(static_cast<QTK::u32>(advanced));
  }
  ZMB::GameSession* session = nullptr;
};

// The eye runs on the game time and its offset on the advanced time. At game time 5500, half of
// the 1000 ms are over and the eye is at 500, while the offset stays at 0 until its own clock
// moves. At 150 it is halfway through its 100 ms, at 250. Past the end a ramp holds its target, as
// the offset does at 1000.
TEST_F(FollowTest, RampsRunOnTheirClocks) {
  ThirdPersonCam camera;
  SetClocks(5000, 100);
  camera.SetEye(Point(1000, 0, 0), 1000);
  camera.SetEyeOffset(Point(0, 500, 0), 100);
  SetClocks(5500, 100);
  EXPECT_EQ(camera.GetEye(), Point(500, 0, 0));
  EXPECT_EQ(camera.GetEyeOffset(), Point(0, 0, 0));
  SetClocks(5500, 150);
  EXPECT_EQ(camera.GetEyeOffset(), Point(0, 250, 0));
  SetClocks(6000, 1000);
  EXPECT_EQ(camera.GetEye(), Point(1000, 0, 0));
  EXPECT_EQ(camera.GetEyeOffset(), Point(0, 500, 0));
  camera.SetRoll(90, 0);
  EXPECT_EQ(camera.GetRoll(), 90.0f);
  camera.SetRollOffset(10, 0);
  EXPECT_EQ(camera.GetRollOffset(), 10.0f);
}

TEST_F(FollowTest, UpdateWritesTheFrame) {
  ThirdPersonCam camera;
  camera.SetFrame(&frame);
  SetClocks(0, 0);
  camera.SetEye(Point(0, -1000, 1000), 0);
  camera.SetLookAt(Point(0, 0, 0), 0);
  camera.Update(0);
  ExpectNear(frame.position, {0, -10, 10});
  const float h = std::sqrt(0.5f);
  ExpectNear(frame.forward, {0, h, -h});
  // Roll 0: up is the world up made perpendicular to the view.
  ExpectNear(frame.up, {0, h, h});
  ExpectNear(frame.right, {-1, 0, 0});  // up hint x forward, as Frame::LookAt
  // The pitch is positive for looking down, and the yaw counts from +x towards +y, so a view along
  // +y reads 90. These angles are in degrees, unlike the radians of the flying camera.
  EXPECT_NEAR(camera.GetPitch(), 45.0f, 1e-4f);
  EXPECT_NEAR(camera.GetYaw(), 90.0f, 1e-4f);
  // The offsets add to the points.
  camera.SetLookAtOffset(Point(0, 0, 1000), 0);
  // Eye and look-at are both raised by 10 units, so the position changes and the direction does
  // not.
  camera.SetEyeOffset(Point(0, 0, 1000), 0);
  camera.Update(0);
  ExpectNear(frame.position, {0, -10, 20});
  ExpectNear(frame.forward, {0, h, -h});
  // A look-at without height gives a target without height.
  camera.SetLookAtOffset(Point(0, 0), 0);
  EXPECT_FALSE((camera.GetLookAt() + camera.GetLookAtOffset()).HasZ());
}

TEST_F(FollowTest, RollNinetyUsesTheYAxisAsUpHint) {
  ThirdPersonCam camera;
  camera.SetFrame(&frame);
  camera.SetEye(Point(0, 0, 1000), 0);
  camera.SetLookAt(Point(1000, 0, 1000), 0);
  camera.SetRoll(90, 0);
  // The view is horizontal along +x, so the hint (0, 1, 0) is already perpendicular to it and
  // comes back unchanged as the up row.
  camera.Update(0);
  ExpectNear(frame.forward, {1, 0, 0});
  // up0 = (0, 1, 0): right = up0 x forward = (0, 0, -1).
  ExpectNear(frame.right, {0, 0, -1});
  ExpectNear(frame.up, {0, 1, 0});
}

// --- Keyboard focus -----------------------------------------------------------------

TEST(KeyboardFocus, ReadsTheDesktopsFocus) {
  EXPECT_FALSE(VNX::IsKeyboardFocusTaken());  // no Lua state
  ZMB::LuaInit();
  struct Case {
    const char* script;
    bool taken;
  };
  // The test is Lua's own notion of truth: nil and false mean no focus, while an empty table and
  // even 0 count as taken. An error raised while the field is looked up must be caught and
  // answered with false.
  const Case cases[] = {
      {"terminal = nil", false},
      {"terminal = {}", false},
      {"terminal = {desktop = {}}", false},
      {"terminal = {desktop = {keyboard_focus = false}}", false},
      {"terminal = {desktop = {keyboard_focus = {}}}", true},
      {"terminal = {desktop = {keyboard_focus = 0}}", true},
      {"terminal = {desktop = setmetatable({}, {__index = function() error('no') end})}", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ZMB::LuaRunString(c.script, nullptr, ZMB::g_LuaState));
    // The level is compared for the case that raises an error too, since a leftover message would
    // make the stack grow with every query.
    const int top = lua_gettop(ZMB::g_LuaState);
    EXPECT_EQ(VNX::IsKeyboardFocusTaken(), c.taken) << c.script;
    EXPECT_EQ(lua_gettop(ZMB::g_LuaState), top);
  }
  ZMB::LuaDone();
}

}  // namespace

// --- Strategy camera -------------------------------------------------------------------

namespace {

// Null until a test calls MakeTerrain, so the cameras also have to work with a source that returns
// no terrain.
ZMB::Terrain* g_terrain = nullptr;
ZMB::Terrain* TestTerrain() { return g_terrain; }

class RtsTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    // The wheel accumulator is static, shared by all strategy cameras, so notches left over from
    // another test would change the height in this one.
    VNX::RtsCam::ClearWheelAccumulator();
    VNX::SetTerrainSource(&TestTerrain);
    // Looking north from (100, 90, 40) at the ground.
    frame.LookAt({100, 130, 0}, {100, 90, 40}, {0, 0, 1});
  }
  void TearDown() override {
    VNX::SetTerrainSource(nullptr);
    VNX::CameraVar::ZoomingMode.Set(0);
    if (EDIT::g_Editor) EDIT::g_Editor->active = false;
    MotionTest::TearDown();
  }
  // A flat map of size x size world units (a multiple of 200), ground and water 0.
  void MakeTerrain(QTK::i32 size) {
    // Samples lie on both ends of the map, hence one more than the number of cells: 100000 / 200 +
    // 1 = 501.
    terrain.Allocate(size / 200 + 1, size / 200 + 1);
    const size_t count = static_cast<size_t>(terrain.width) * terrain.height;
    std::fill(terrain.ground, terrain.ground + count, 0);
    std::fill(terrain.water, terrain.water + count, 0);
    std::fill(terrain.visible, terrain.visible + count, 0);
    g_terrain = &terrain;
  }
  ZMB::Terrain terrain;
};

}  // namespace

TEST_F(RtsTest, ActivationTakesTheViewAndAFrameWithoutPlaceStaysFinite) {
  VNX::RtsCam camera;
  camera.SetFrame(&frame);
  // The eye is the frame's position. The look-at is where the line of sight comes down to height
  // 0, here 40 ahead and 40 below, and the height is the eye's distance above it.
  ExpectNear(camera.eye, {100, 90, 40});
  ExpectNear(camera.lookAt, {100, 130, 0}, 0.05f);  // the fast inverse square root
  EXPECT_FLOAT_EQ(camera.height, 40);
  camera.SetFrame(nullptr);

  // A default frame was never given a view. The update must not divide by a zero length and spread
  // infinities or NaN into the rows, so the values are tested for being finite and not for a
  // particular result.
  Frame unplaced;
  VNX::RtsCam fresh;
  fresh.SetFrame(&unplaced);
  fresh.Update(0.02f);
  for (float v : {unplaced.right.x, unplaced.right.y, unplaced.up.z, unplaced.forward.y, unplaced.position.x,
                  unplaced.position.y, unplaced.position.z})
    EXPECT_TRUE(std::isfinite(v));
  fresh.SetFrame(nullptr);
}

TEST_F(RtsTest, WheelNotches) {
  struct Case {
    const char* name;
    bool inverted;
    bool zooming;
    float pending;
    float zoom;
  };
  // One notch of 120 lowers the camera by 3.6 units, or raises it when options.invwheel is set. In
  // zooming mode the height request stays at 0 and the zoom drops by a hundredth of that step,
  // 0.036.
  const Case cases[] = {
      {"plain", false, false, -3.6f, 1.0f},
      {"inverted", true, false, 3.6f, 1.0f},
      {"zooming", false, true, 0.0f, 1.0f - 0.036f},
  };
  ZMB::LuaInit();
  for (const Case& c : cases) {
    ASSERT_TRUE(ZMB::LuaRunString(c.inverted ? "options = {invwheel = 1}" : "options = nil", nullptr,
                                  ZMB::g_LuaState));
    VNX::CameraVar::ZoomingMode.Set(c.zooming ? 1 : 0);
    VNX::RtsCam camera;
    camera.SetFrame(&frame);
    // 50 lies far enough inside the default height interval, 20 to 75 as the scripts read it, that
    // a step of 3.6 either way meets no bound.
    camera.height = 50;
    camera.eye.z = 50;
    EXPECT_EQ(QTK::Terminal::DispatchMouseEvent(QTK::Terminal::kMouseWheel, 0, 0, 120), QTK::Terminal::kConsumed);
    camera.Update(0);  // no easing in zero time: the request stays pending
    EXPECT_NEAR(camera.pendingHeight, c.pending, 1e-5f) << c.name;
    EXPECT_NEAR(camera.zoom, c.zoom, 1e-6f) << c.name;
    camera.SetFrame(nullptr);
  }
  // Two events in one frame add up; Page Up and Down count UpDownSpeed.
  ASSERT_TRUE(ZMB::LuaRunString("options = nil", nullptr, ZMB::g_LuaState));
  VNX::RtsCam camera;
  QTK::Terminal::DispatchMouseEvent(QTK::Terminal::kMouseWheel, 0, 0, 120);
  QTK::Terminal::DispatchMouseEvent(QTK::Terminal::kMouseWheel, 0, 0, 120);
  // No Update runs between the two events, so both are still in the accumulator. A positive wheel
  // delta is counted negatively, which gives -240.
  EXPECT_EQ(VNX::RtsCam::GetWheelAccumulator(), -240);
  VNX::RtsCam::ClearWheelAccumulator();
  QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyDown, 0x21, 0, 0);
  QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyUp, 0x21, 0, 0);
  QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyDown, 0x22, 0, 0);
  // The three key events together come to 25, a single UpDownSpeed at its default value.
  EXPECT_EQ(VNX::RtsCam::GetWheelAccumulator(), 25);
  ZMB::LuaDone();
}

TEST_F(RtsTest, TheLeftEdgeScrollsLikeTheLeftKey) {
  // Every run starts from its own copy of the same frame, so the results can be compared with one
  // another. The yaw restore is switched off because it would turn the view during the move. The
  // look-at begins at x = 100, so the result is the distance moved.
  auto moved = [this](std::set<QTK::u32> keys, float cursorX) {
    Frame f = frame;
    VNX::RtsCam camera;
    camera.yawRestore = false;
    camera.SetFrame(&f);
    g_held = keys;
    g_cursorX = cursorX;
    camera.Update(0.1f);
    camera.SetFrame(nullptr);
    return camera.lookAt.x - 100;
  };
  // Left is against the frame's right row (which points to -x looking north).
  const float key = moved({0x25}, 0);
  EXPECT_GT(key, 0.5f);
  EXPECT_FLOAT_EQ(moved({}, -0.995f), key);
  // Key and edge together move no further than either alone: they are one request, not two that
  // add up. The last check puts the start of the edge zone somewhere between -0.98 and -0.995.
  EXPECT_FLOAT_EQ(moved({0x25}, -0.995f), key);
  EXPECT_FLOAT_EQ(moved({}, -0.98f), 0.0f);
}

TEST_F(RtsTest, TheLookAtStaysInsideTheMapBorder) {
  MakeTerrain(100000);  // 1000 render units a side
  struct Case {
    bool editor;
    float border;
  };
  // The global may be null here, in which case a local editor takes its place for the loop. The
  // old pointer is put back before the local one goes out of scope.
  EDIT::Editor* editor = EDIT::g_Editor;
  EDIT::Editor local;
  if (!editor) EDIT::g_Editor = &local;
  for (const Case& c : {Case{false, 150}, Case{true, 10}}) {
    EDIT::g_Editor->active = c.editor;
    VNX::RtsCam camera;
    camera.SetFrame(&frame);
    // The look-at (-50, -50) is moved to the border on both axes, to 150 in the game and to 10 in
    // the editor. The eye is shifted by the same amount, so the offset of -40 in y, and with it
    // the direction, is kept.
    camera.SetCamera(Point(-5000, -9000, 4000), Point(-5000, -5000, 0), 0);
    EXPECT_FLOAT_EQ(camera.lookAt.x, c.border);
    EXPECT_FLOAT_EQ(camera.lookAt.y, c.border);
    EXPECT_FLOAT_EQ(camera.eye.y - camera.lookAt.y, -40);  // the eye moves with it
    // The fields are set past the far edge without SetCamera, so the clamping has to come from
    // Update: 1000 - 150 = 850 in the game and 990 in the editor.
    camera.lookAt = {2000, 2000, 0};
    camera.eye = {2000, 1960, 40};
    camera.Update(0.02f);
    EXPECT_FLOAT_EQ(camera.lookAt.x, 1000 - c.border);
    EXPECT_FLOAT_EQ(camera.lookAt.y, 1000 - c.border);
    camera.SetFrame(nullptr);
  }
  EDIT::g_Editor->active = false;
  EDIT::g_Editor = editor;
  // A small map: a quarter of the smaller side.
  MakeTerrain(20000);
  VNX::RtsCam camera;
  // The map is 200 units a side, and a quarter of that, 50, is less than the usual 150.
  EXPECT_FLOAT_EQ(camera.GetMapBorder(), 50);
  // The global would otherwise keep pointing at a terrain that is destroyed with this fixture.
  g_terrain = nullptr;
}

TEST_F(RtsTest, ScriptedMovesArriveAfterTheirTime) {
  VNX::RtsCam camera;
  camera.SetFrame(&frame);
  camera.SetCamera(Point(1000, 1000, 3000), Point(1000, 5000, 0), 0);
  EXPECT_FALSE(camera.IsMoving());
  ExpectNear(camera.eye, {10, 10, 30});
  // The lock does not hold up a scripted move: the updates below still bring the camera to its
  // target.
  camera.Lock();
  camera.SetCamera(Point(3000, 1000, 3000), Point(3000, 5000, 0), 1.5f);
  EXPECT_TRUE(camera.IsMoving());
  // Fifteen steps of 0.1 just use up the 1.5 seconds, so the move has to end on the step that
  // reaches its time, without needing a further frame. The C++ call counts in seconds where the
  // script function takes milliseconds.
  for (int i = 0; i < 15; ++i) camera.Update(0.1f);
  EXPECT_FALSE(camera.IsMoving());
  ExpectNear(camera.eye, {30, 10, 30}, 1e-4f);
  ExpectNear(frame.position, {30, 10, 30}, 1e-4f);
  camera.SetFrame(nullptr);
}

TEST_F(RtsTest, LookatDistAndRotateCentre) {
  VNX::RtsCam camera;
  camera.lookAt = {10, 20, 5};
  camera.eye = {10, 20, 35};  // straight above
  // Straight above the look-at there is no horizontal direction to keep, so the eye is placed to
  // the south: y = 20 - 12 = 8, with the height unchanged.
  camera.SetLookatDist(12);
  ExpectNear(camera.eye, {10, 8, 35});
  EXPECT_EQ(camera.GetLookatDist(), 12);
  // Direction and height ratio kept (within the fast inverse square root).
  camera.eye = {13, 24, 15};  // 5 away horizontally, 10 up
  camera.SetLookatDist(20);
  // The offset (3, 4) is 5 long and becomes 20, a factor of 4 for all three parts: (12, 16) across
  // and 10 x 4 = 40 up.
  ExpectNear(camera.eye, {10 + 12, 20 + 16, 5 + 40}, 0.1f);
  // Same x and y: the centre is the eye.
  camera.eye = {10, 20, 30};
  ExpectNear(camera.GetRotateCenter(), camera.eye);
  camera.SetYawRestore(true);
  // The eye is above the look-at again, so the offset itself has no length to use. It goes to the
  // south by the distance of 20 set before and keeps its height.
  ExpectNear(camera.eye, {10, 0, 30});
}

TEST_F(RtsTest, YawRestoreTurnsBackToNorth) {
  VNX::RtsCam camera;
  camera.SetFrame(&frame);
  camera.lookAt = {100, 100, 0};
  // The offset (30, -40) is 50 long. The restore turns the eye about the look-at without changing
  // that distance, so it settles at y = 100 - 50 = 50.
  camera.eye = {130, 60, 40};  // larger x, smaller y: a = atan2(30, 40)
  for (int i = 0; i < 200; ++i) camera.Update(0.01f);
  EXPECT_NEAR(camera.eye.x, 100, 1e-3f);
  EXPECT_NEAR(camera.eye.y, 50, 1e-3f);
  camera.SetFrame(nullptr);
}

// --- Editor viewport camera ------------------------------------------------------------

TEST_F(MotionTest, MaxCamWheelAndPan) {
  VNX::MaxCam::ClearInputState();
  frame.LookAt({10, 10, 0}, {0, 0, 10}, {0, 0, 1});
  struct Case {
    const char* name;
    bool ctrl;
    float along;  // along the view for a notch
    float pan;    // against the right row for a 0.1 middle drag
  };
  // Ctrl multiplies both movements by five: 3.6 becomes 18 and 3.2 becomes 16. The pan is 32 units
  // per unit of cursor travel, so a drag of 0.1 gives 3.2.
  for (const Case& c : {Case{"plain", false, 3.6f, 3.2f}, Case{"Ctrl", true, 18.0f, 16.0f}}) {
    Frame f = frame;
    VNX::MaxCam camera;
    camera.SetFrame(&f);
    g_held = c.ctrl ? std::set<QTK::u32>{0x11} : std::set<QTK::u32>{};
    EXPECT_EQ(QTK::Terminal::DispatchMouseEvent(QTK::Terminal::kMouseWheel, 0, 0, 120), QTK::Terminal::kConsumed);
    camera.Update(0.02f);
    ExpectNear(f.position, frame.position + frame.forward * c.along, 1e-4f);
    // The cursor moving without the middle button only updates the previous cursor.
    const Vector3F before = f.position;
    g_cursorX = 0.1f;
    camera.Update(0.02f);
    ExpectNear(f.position, before);
    g_cursorX = 0.2f;
    // 0x04 is the middle button. The drag is measured from the cursor of the previous frame, which
    // the step above left at 0.1, so it is 0.1 long and not 0.2.
    g_held.insert(0x04);
    camera.Update(0.02f);
    ExpectNear(f.position, before - frame.right * c.pan, 1e-4f);
    camera.SetFrame(nullptr);
    g_cursorX = 0;
    SCOPED_TRACE(c.name);
  }
}

TEST_F(MotionTest, MaxCamFramesTheCentreOnReleasingZ) {
  VNX::MaxCam::ClearInputState();
  frame.LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  VNX::MaxCam camera;
  camera.SetFrame(&frame);
  // Nothing selected: the centre is CameraMAXCenterDist ahead, and framing it
  // keeps the camera where it is.
  ExpectNear(camera.GetCentre(), frame.position + frame.forward * 30.0f, 1e-4f);
  frame.position = {1, 2, 3};
  // The key going down passes on untouched; the framing happens on its release.
  EXPECT_EQ(QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyDown, 'Z', 0, 0), QTK::Terminal::kContinue);
  g_held = {0x11};  // with Ctrl nothing happens and the event passes on
  EXPECT_EQ(QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyUp, 'Z', 0, 0), QTK::Terminal::kContinue);
  ExpectNear(frame.position, {1, 2, 3});
  g_held.clear();
  // Framing places the eye 30 behind the centre, and with nothing selected the centre is itself 30
  // ahead of the eye, so the position comes out unchanged. The consumed event shows that the
  // command did run.
  EXPECT_EQ(QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyUp, 'Z', 0, 0), QTK::Terminal::kConsumed);
  ExpectNear(frame.position, {1, 2, 3}, 1e-4f);
  camera.SetFrame(nullptr);
}

TEST_F(MotionTest, MaxCamOrbitRefusesToTipOverTheVertical) {
  VNX::MaxCam::ClearInputState();
  frame.LookAt({0, 30, 0}, {0, 0, 0}, {0, 0, 1});
  VNX::MaxCam camera;
  camera.SetFrame(&frame);
  // Alt (0x12) with the middle button (0x04) turns the camera about its centre, here (0, 30, 0).
  g_held = {0x12, 0x04};
  // A large upward drag would turn the view past the vertical: refused, and
  // the cursor stays where the drag began.
  g_cursorY = -1.2f;
  camera.Update(0.02f);
  ExpectNear(frame.forward, {0, 1, 0}, 1e-4f);
  EXPECT_EQ(g_cursorY, 0.0f);
  // A sideways drag turns about the vertical through the centre 30 ahead.
  g_cursorX = kPi / 4;  // a = pi / 2
  camera.Update(0.02f);
  ExpectNear(frame.forward, {-1, 0, 0}, 1e-4f);
  // The drag of pi / 4 turns the view by twice as much, a quarter turn. The eye moves round the
  // centre (0, 30, 0) at its distance of 30 and ends at (30, 30, 0), looking along -x back at the
  // centre.
  ExpectNear(frame.position, {30, 30, 0}, 1e-3f);
  camera.SetFrame(nullptr);
}

// --- Game controllers --------------------------------------------------------------------

namespace {

// One connected pad whose sticks the test sets.
class FakePads : public QTK::IXInput, public QTK::CRefCounted {
 public:
  void Init() override {}
  void Done() override {}
  QTK::u32 GetMaxControllers() override { return 4; }
  // Four pads are offered and just number 1 is connected, so a camera has to ask for each index
  // instead of assuming that the first pad is there.
  bool IsControllerConnected(QTK::u32 c) override { return c == 1; }
  void SetRumble(QTK::u32, QTK::u16, QTK::u16) override {}
  void UpdateState(QTK::u32) override {}
  bool IsLiveButtonDown(QTK::u32, QTK::u16) override { return false; }
  bool IsButtonDown(QTK::u32, QTK::u16) override { return false; }
  QTK::u8 GetLiveLeftTrigger(QTK::u32) override { return 0; }
  QTK::u8 GetLeftTrigger(QTK::u32) override { return 0; }
  QTK::u8 GetLiveRightTrigger(QTK::u32) override { return 0; }
  QTK::u8 GetRightTrigger(QTK::u32) override { return 0; }
  // The live and the buffered sticks return the same values, so the test does not depend on which
  // of them the camera reads.
  QTK::XInputStick GetLiveLeftStick(QTK::u32) override { return left; }
  QTK::XInputStick GetLeftStick(QTK::u32) override { return left; }
  QTK::XInputStick GetLiveRightStick(QTK::u32) override { return right; }
  QTK::XInputStick GetRightStick(QTK::u32) override { return right; }
  const QTK::XInputState* GetState(QTK::u32) override { return nullptr; }
  const QTK::XInputState* GetLiveState(QTK::u32) override { return nullptr; }
  QTK::Point left{0, 0}, right{0, 0};
};

FakePads* g_pads = nullptr;
QTK::IXInput* TestPads() { return g_pads; }

}  // namespace

TEST_F(RtsTest, PadsThatSteerTheViewMoveAndLiftIt) {
  FakePads pads;
  // The object lives on the stack, so the test keeps a reference of its own and the count does not
  // drop to zero while others take and release theirs.
  pads.AddRef();
  g_pads = &pads;
  VNX::SetGamepadSource(&TestPads);
  ZMB::LuaInit();
  ASSERT_TRUE(ZMB::LuaRunString("changed = 0\n"
                                "XInput = {IsViewController = function(pad) return pad == 1 end,\n"
                                "          ViewChanged = function() changed = changed + 1 end}",
                                nullptr, ZMB::g_LuaState));
  VNX::RtsCam camera;
  camera.yawRestore = false;
  camera.SetFrame(&frame);
  camera.height = camera.eye.z = 40;
  // The right stick up raises the pending height by UpDownSpeed x s(y).
  pads.right = Point(0, 16384);
  camera.Update(0);
  // 16384 is half of the full deflection of 32767 and counts as a quarter, so 25 x 0.25 = 6.25.
  // The request is not scaled by the frame time, which is why it appears even with an update of 0
  // seconds.
  EXPECT_NEAR(camera.pendingHeight, 25 * 0.25f, 1e-4f);
  // The left stick moves like the keys, scaled by the stick.
  pads.right = Point(0, 0);
  pads.left = Point(0, 32767);
  const float y = camera.lookAt.y;
  camera.Update(0.1f);
  EXPECT_GT(camera.lookAt.y, y + 0.5f);
  auto changed = [] { return ZMB::LuaEval<int>(-1, "return changed"); };
  // One ViewChanged call for each of the two updates with a deflected stick.
  EXPECT_EQ(changed(), 2);
  // A pad that does not steer the view (the function errs) is left out.
  ASSERT_TRUE(ZMB::LuaRunString("XInput.IsViewController = function() error('no') end", nullptr, ZMB::g_LuaState));
  // The left stick is still fully deflected, so the count would rise to 3 if the pad were still
  // used. The script error is taken as a no and does not reach the caller.
  camera.Update(0.1f);
  EXPECT_EQ(changed(), 2);
  camera.SetFrame(nullptr);
  ZMB::LuaDone();
  // The source is removed before the pads go out of scope, since both it and the global pointer
  // would otherwise outlive them.
  VNX::SetGamepadSource(nullptr);
  g_pads = nullptr;
}
