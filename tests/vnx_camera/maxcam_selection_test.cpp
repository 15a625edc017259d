// The editor viewport camera over real objects: game objects placed in a small
// realm and put in the editor's selection are what releasing Z frames and what
// the camera turns about.
#include <gtest/gtest.h>

#include "edit/edSelection.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "zmb/obj/obServices.h"
#include "zmb_obj_motion/harness.h"

namespace {

using MotionTest::MotionFixture;
using ZMB::GameObject;
using QTK::Point;
using QTK::Vector3F;

bool NothingHeld(QTK::u32) { return false; }
void NoCursor(float& x, float& y) { x = y = 0; }
void NoCentre() {}
void NoPos(QTK::i32& x, QTK::i32& y) { x = y = 0; }
void NoPlace(QTK::i32, QTK::i32) {}
void NoPlaceNormalized(float, float) {}
const VNX::CursorAccess kCursor = {&NoCursor, &NoCentre, &NoPos, &NoPlace, &NoPlaceNormalized};

class MaxCamSelection : public MotionFixture {
 protected:
  void SetUp() override {
    MotionFixture::SetUp();
    ZMB::InstallEngineObjectServices();
    StartRealm(0);
    VNX::SetKeyHeldQuery(&NothingHeld);
    VNX::SetCursorAccess(&kCursor);
    QTK::Terminal::SetActive(true);
    VNX::MaxCam::ClearInputState();
  }
  void TearDown() override {
    EDIT::EditorSelection.clear();
    VNX::SetKeyHeldQuery(nullptr);
    VNX::SetCursorAccess(nullptr);
    QTK::Terminal::SetActive(false);
    QTK::Terminal::ShowCursor();
    ZMB::SetObjectServices(nullptr);
    MotionFixture::TearDown();
  }
  // A plain object placed at the world position and selected in the editor.
  GameObject* Selected(const Point& at) {
    GameObject* o = Make("Plain");
    o->SetPosInstant(at);
    EDIT::EditorSelection.Append(o->GetHandle());
    return o;
  }
};

void ExpectNear(const Vector3F& a, const Vector3F& b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(MaxCamSelection, ReleasingZFramesTheSelectedObjectsFromThirtyBehindTheirCentre) {
  GameObject* a = Selected(Point(0, 0, 0));
  GameObject* b = Selected(Point(2000, 0, 0));
  VNX::Frame frame;
  frame.LookAt({0, 10, 5}, {-40, -20, 30}, {0, 0, 1});
  VNX::MaxCam camera;
  camera.SetFrame(&frame);
  // World units are centimetres: the centre (1000, 0, 0) is (10, 0, 0).
  ExpectNear(camera.GetCentre(), {10, 0, 0}, 1e-4f);
  const Vector3F forward = frame.forward;
  EXPECT_EQ(QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyUp, 'Z', 0, 0), QTK::Terminal::kConsumed);
  ExpectNear(frame.position, Vector3F{10, 0, 0} - forward * 30.0f, 1e-3f);
  ExpectNear(frame.forward, forward, 1e-6f);

  // An object that has gone leaves the selection's centre to the others.
  b->Destroy(1);
  ExpectNear(camera.GetCentre(), {0, 0, 0}, 1e-4f);
  camera.SetFrame(nullptr);
  a->Destroy(1);
}

}  // namespace
