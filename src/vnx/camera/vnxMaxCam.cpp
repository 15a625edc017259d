// The editor viewport camera's behaviour: the wheel moves along the view, a
// middle drag pans, Alt with a middle drag orbits the selection (or a point
// ahead), and releasing Z frames it.
#include <cmath>

#include "edit/edSelection.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace CameraVar {
// Used in two places that have to agree: how far ahead the orbit centre lies without a selection,
// and how far back the camera stands after Z. In render units.
ZMB::LuaFloat MaxCenterDist("CameraMAXCenterDist", nullptr, 30.0f);
}  // namespace CameraVar

namespace {

constexpr QTK::u32 kVkAlt = 0x12;
constexpr QTK::u32 kVkZ = 'Z';

// Shared by every editor camera; the event handlers write them.
QTK::i32 g_wheel = 0;
// The two held flags only decide when the cursor is hidden. Update asks for the real key state
// instead, so a missed event cannot leave it dragging.
bool g_middleHeld = false;
bool g_altHeld = false;

// World units to render units: 250 becomes 2.5.
Vector3F RenderUnits(const QTK::Point& p) {
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

}  // namespace

QTK::i32 MaxCam::GetWheelAccumulator() { return g_wheel; }

void MaxCam::ClearInputState() {
  g_wheel = 0;
  g_middleHeld = g_altHeld = false;
}

// Starts from the present cursor, so the first Update does not take the distance from an old
// position for a drag.
void MaxCam::Activate() { GetCursorNormalized(cursorX, cursorY); }

void MaxCam::SetCamera(const QTK::Point& eye, const QTK::Point& target) {
  Frame* frame = GetView();
  if (frame) frame->LookAt(RenderUnits(target), RenderUnits(eye), {0, 0, 1});
}

// The mean position of the selected objects. It is summed in double and scaled at the end. With
// nothing selected it returns false and leaves centre alone.
bool MaxCam::GetSelectionCentre(Vector3F& centre) {
  double x = 0, y = 0, z = 0;
  int count = 0;
  for (ZMB::ObjList::Iterator it(EDIT::EditorSelection); it.IsValid(); it.Next()) {
    const ZMB::GameObject* object = it.Get();
    if (!object) continue;
    const QTK::Point& p = object->GetPos();
    x += p.x;
    y += p.y;
    // A position without a height holds a marker in z, which would throw the mean far off.
    if (p.HasZ()) z += p.z;
    ++count;
  }
  if (count == 0) return false;
  centre = {static_cast<float>(x * 0.01 / count), static_cast<float>(y * 0.01 / count),
            static_cast<float>(z * 0.01 / count)};
  return true;
}

Vector3F MaxCam::GetCentre() const {
  Vector3F centre;
  if (GetSelectionCentre(centre)) return centre;
  const Frame* frame = GetView();
  return frame ? frame->position + frame->forward * CameraVar::MaxCenterDist.Get() : Vector3F{0, 0, 0};
}

void MaxCam::Update(float seconds) {
  Frame* frame = GetView();
  // On these early returns the wheel total is kept, and the stored cursor is not brought up to
  // date.
  if (!frame || seconds == 0 || m_locked || !QTK::Terminal::IsActive()) return;
  const bool ctrl = IsKeyHeld(kVkControl);
  if (g_wheel != 0) {
    // A wheel notch of 120 moves 3.6 render units along the view, or 18 with Control.
    const float d = static_cast<float>(g_wheel) * 0.03f * (ctrl ? 5.0f : 1.0f);
    frame->position += frame->forward * d;
    g_wheel = 0;
  }
  float nx = 0, ny = 0;
  GetCursorNormalized(nx, ny);
  const float dx = nx - cursorX, dy = ny - cursorY;
  const float oldX = cursorX, oldY = cursorY;
  // Stored before the test for the middle button, so a drag begins from where the cursor is when
  // the button goes down.
  cursorX = nx;
  cursorY = ny;
  if ((dx == 0 && dy == 0) || !IsKeyHeld(kVkMButton)) return;

  if (IsKeyHeld(kVkAlt)) {
    // The cursor goes back to where it was, so an orbit can go on without meeting the window's
    // edge. The stored position has to follow, or the jump back would count as movement.
    SetCursorNormalized(oldX, oldY);
    cursorX = oldX;
    cursorY = oldY;
    Vector3F f = frame->forward;
    Vector3F p = frame->position;
    const Vector3F c = GetCentre();
    if (dx != 0) {
      // Direction and position turn by the same angle around the vertical through the centre,
      // which keeps the centre at the same place in the view. A dx of 0.1 turns 0.2 radians.
      const float a = 2 * dx, s = std::sin(a), co = std::cos(a);
      f = {f.x * co - f.y * s, f.x * s + f.y * co, f.z};
      const Vector3F o = p - c;
      p = c + Vector3F{o.x * co - o.y * s, o.x * s + o.y * co, o.z};
    }
    if (dy != 0) {
      const QTK::Matrix4F m = QTK::MatrixRotationAxis(frame->right, dy * 1.5f);
      const Vector3F f2 = QTK::TransformCoord(f, m);
      // Refuses a tilt that comes too near the vertical. For (0.2, 0.2, -0.96) the ground part
      // squared is 0.08, below 0.092, a tenth of z squared, so the old direction and position
      // stay.
      if (f2.x * f.x > 0 && f2.y * f.y > 0 && f2.x * f2.x + f2.y * f2.y > f2.z * f2.z * 0.1f) {
        f = f2;
        p = c - QTK::TransformCoord(c - p, m);
      }
    }
    // Only the direction to the target matters, not the distance of 10. The fixed up vector keeps
    // the horizon level.
    frame->LookAt(p + f * 10.0f, p, {0, 0, 1});
    return;
  }
  const float speed = ctrl ? 160.0f : 32.0f;
  // Moves against a sideways drag, so the scene follows the cursor: a dx of 0.1 shifts 3.2 units
  // to the left, or 16 with Control.
  frame->position += frame->up * (speed * dy) - frame->right * (speed * dx);
}

QTK::i32 MaxCam::OnMouse(const QTK::Terminal::MouseEvent& event) {
  switch (event.kind) {
    case QTK::Terminal::kMouseWheel:
      g_wheel += event.delta;
      return QTK::Terminal::kConsumed;
    case QTK::Terminal::kMouseMDown:
      g_middleHeld = true;
      if (g_altHeld) QTK::Terminal::HideCursor();
      return QTK::Terminal::kConsumed;
    case QTK::Terminal::kMouseMUp:
      g_middleHeld = false;
      QTK::Terminal::ShowCursor();
      return QTK::Terminal::kConsumed;
    default:
      return QTK::Terminal::kContinue;
  }
}

QTK::i32 MaxCam::OnKeyboard(const QTK::Terminal::KeyboardEvent& event) {
  if (event.virtualKey == kVkZ && event.kind == QTK::Terminal::kKeyUp && !IsKeyHeld(kVkControl)) {
    // Keeps the direction and only steps back from the centre. Without a selection the centre is
    // the point at this same distance ahead, so the camera stays where it is.
    if (Frame* frame = GetView()) frame->position = GetCentre() - frame->forward * CameraVar::MaxCenterDist.Get();
    return QTK::Terminal::kConsumed;
  }
  if (event.virtualKey == kVkAlt) {
    g_altHeld = event.kind == QTK::Terminal::kKeyDown;
    if (g_altHeld && g_middleHeld)
      QTK::Terminal::HideCursor();
    else
      QTK::Terminal::ShowCursor();
  }
  return QTK::Terminal::kContinue;
}

}  // namespace VNX
