// The behaviour of the free-flight and follow cameras, and the frame hand-over
// of every controller.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"

namespace VNX {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A world point counts hundredths of a render unit: 250 becomes 2.5.
Vector3F RenderUnits(const QTK::Point& p) {
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

}  // namespace

// --- FrameController ---------------------------------------------------------------

void FrameController::SetFrame(Frame* frame) {
  // Deactivate runs while the old view is still set and Activate once the new one is, so both can
  // use GetView. Swapping one frame for another calls Activate again with no Deactivate between.
  if (viewRecord && !frame) Deactivate();
  viewRecord = reinterpret_cast<float*>(frame);
  if (frame) Activate();
}

// --- FlyingCam ---------------------------------------------------------------------

void FlyingCam::SetFastSpeed(float speed) { moveSpeed = speed < 0 ? 1.0f : speed; }

// A speed of 0 becomes 1 here, while SetFastSpeed keeps it.
void FlyingCam::SetSpeed(float speed) { scrollSpeed = speed <= 0 ? 1.0f : speed; }

void FlyingCam::TakeAnglesFromView() {
  const Frame* frame = GetView();
  if (!frame) return;
  const Vector3F& f = frame->forward;
  // Yaw is measured from the -y axis: forward (0, -1, 0) gives 0 and (1, 0, 0) gives pi/2.
  yaw = std::atan2(f.x, -f.y);
  // Pitch is positive when looking down: forward (0, -1, -1) gives pi/4.
  pitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
}

void FlyingCam::Activate() {
  // Without this the first Update would turn the view to stale angles. Centring the cursor next
  // keeps its old position from counting as a turn.
  TakeAnglesFromView();
  CenterCursor();
  QTK::Terminal::HideCursor();
}

void FlyingCam::Deactivate() { QTK::Terminal::ShowCursor(); }

void FlyingCam::Update(float seconds) {
  Frame* frame = GetView();
  // Leaving before the cursor is read or centred keeps a locked camera or an inactive window from
  // seizing it.
  if (!frame || seconds == 0 || m_locked || !QTK::Terminal::IsActive()) return;
  float nx = 0, ny = 0;
  GetCursorNormalized(nx, ny);
  // Centring after each read makes the next reading the movement since this update. A reading of
  // 0.1 turns by 0.1 radians whatever the frame time, so the angles are not scaled by seconds.
  CenterCursor();
  pitch += ny;
  yaw += nx;
  pitch = std::min(std::max(pitch, -kPi / 2), kPi / 2);
  // One full turn is enough, since yaw starts in range and a reading adds about 1 at most: 3.0 +
  // 0.5 = 3.5 wraps to about -2.78.
  if (yaw > kPi) yaw -= 2 * kPi;
  if (yaw < -kPi) yaw += 2 * kPi;
  // The extra quarter turn lays the forward axis, z, level at pitch 0.
  frame->SetRotationFromMatrix(QTK::MatrixRotationX(pitch + kPi / 2) * QTK::MatrixRotationZ(yaw));
  // Tested after the rotation: an interface holding the focus stops the movement keys but not the
  // mouse.
  if (IsKeyboardFocusTaken()) return;
  const float v = IsKeyHeld(kVkControl) ? moveSpeed : scrollSpeed;
  if (IsKeyHeld(kVkShift)) return;
  const float step = v * seconds;
  // The steps follow the axes just rotated and add up: opposite keys cancel, and W with D covers
  // about 1.41 steps.
  Vector3F p = frame->position;
  if (IsKeyHeld('A') || IsKeyHeld(kVkLeftArrow)) p -= frame->right * step;
  if (IsKeyHeld('D') || IsKeyHeld(kVkRightArrow)) p += frame->right * step;
  if (IsKeyHeld('W') || IsKeyHeld(kVkUpArrow)) p += frame->forward * step;
  if (IsKeyHeld('S') || IsKeyHeld(kVkDownArrow)) p -= frame->forward * step;
  if (IsKeyHeld(kVkSpace)) p += frame->up * step;
  if (IsKeyHeld('Q')) p -= frame->up * step;
  frame->position = p;
}

void FlyingCam::SetCamera(const QTK::Point& eyePoint, const QTK::Point& target) {
  Frame* frame = GetView();
  if (!frame) return;
  frame->LookAt(RenderUnits(target), RenderUnits(eyePoint), {0, 0, 1});
  // The next Update rebuilds the rotation from yaw and pitch, so without this it would undo the
  // new direction.
  TakeAnglesFromView();
}

// --- ThirdPersonCam ------------------------------------------------------------------

void ThirdPersonCam::Update(float) {
  Frame* frame = GetView();
  if (!frame) return;
  const QTK::i32 game = GameNow();
  const QTK::i32 advanced = AdvancedNow();
  const float r = roll.ValueAt(game) * kPi / 180.0f;
  const float s = std::sin(r), c = std::cos(r);
  const QTK::Point target = lookAt.ValueAt(game) + lookAtOffset.ValueAt(advanced);
  const QTK::Point from = eye.ValueAt(game) + eyeOffset.ValueAt(advanced);
  const Vector3F eyePos = RenderUnits(from);
  const Vector3F forward = QTK::Normalize3(RenderUnits(target) - eyePos);
  // The up hint is (0, 0, 1) at roll 0 and (0, 1, 0) at 90 degrees. It need not be perpendicular
  // to forward, so the real up is computed afterwards from forward and right.
  const Vector3F right = QTK::Normalize3(QTK::Cross3({0, s, c}, forward));
  const Vector3F up = QTK::Cross3(forward, right);
  QTK::Matrix4F m;
  m.SetRow3(0, right);
  m.SetRow3(1, up);
  m.SetRow3(2, forward);
  m.SetRow3(3, eyePos);
  *frame = MatrixTo3x4(m);
}

QTK::Point ThirdPersonCam::GetLookAt() const { return lookAt.ValueAt(GameNow()); }
QTK::Point ThirdPersonCam::GetEye() const { return eye.ValueAt(GameNow()); }
QTK::Point ThirdPersonCam::GetLookAtOffset() const { return lookAtOffset.ValueAt(AdvancedNow()); }
QTK::Point ThirdPersonCam::GetEyeOffset() const { return eyeOffset.ValueAt(AdvancedNow()); }
float ThirdPersonCam::GetRoll() const { return roll.ValueAt(GameNow()); }
float ThirdPersonCam::GetRollOffset() const { return rollOffset.ValueAt(AdvancedNow()); }
// Each setter stamps its change with the clock its getter reads: game time for the values,
// advanced time for the offsets. Mixing the two would misplace the start and end.
void ThirdPersonCam::SetLookAt(const QTK::Point& p, QTK::i32 ms) { lookAt.Set(p, ms, GameNow()); }
void ThirdPersonCam::SetEye(const QTK::Point& p, QTK::i32 ms) { eye.Set(p, ms, GameNow()); }
void ThirdPersonCam::SetLookAtOffset(const QTK::Point& p, QTK::i32 ms) { lookAtOffset.Set(p, ms, AdvancedNow()); }
void ThirdPersonCam::SetEyeOffset(const QTK::Point& p, QTK::i32 ms) { eyeOffset.Set(p, ms, AdvancedNow()); }
void ThirdPersonCam::SetRoll(float degrees, QTK::i32 ms) { roll.Set(degrees, ms, GameNow()); }
void ThirdPersonCam::SetRollOffset(float degrees, QTK::i32 ms) { rollOffset.Set(degrees, ms, AdvancedNow()); }

float ThirdPersonCam::GetYaw() const {
  const QTK::Point a = GetLookAt(), b = GetEye();
  // Widened before subtracting, so distant points cannot overflow. Yaw here is 0 along +x and 90
  // along +y, unlike FlyingCam's, which is in radians from -y.
  const double dy = static_cast<double>(a.y) - b.y, dx = static_cast<double>(a.x) - b.x;
  return static_cast<float>(QTK::Atan2(dy, dx) / kDegree);
}

float ThirdPersonCam::GetPitch() const {
  const QTK::Point e = GetEye(), a = GetLookAt();
  const QTK::u64 ex = static_cast<QTK::u64>(std::llabs(static_cast<QTK::i64>(e.x) - a.x));
  const QTK::u64 ey = static_cast<QTK::u64>(std::llabs(static_cast<QTK::i64>(e.y) - a.y));
  const QTK::i64 ez = static_cast<QTK::i64>(e.z) - a.z;
  // The horizontal distance comes out as a whole number. Offsets of 300 and 400 give 500, and an
  // eye 500 higher then has a pitch of 45 degrees.
  const QTK::u32 h = QTK::Sqrt64(ex * ex + ey * ey);
  return static_cast<float>(QTK::Atan2(static_cast<double>(ez), static_cast<double>(h)) / kDegree);
}

}  // namespace VNX
