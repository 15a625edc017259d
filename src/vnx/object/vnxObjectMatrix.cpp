/*
 * Builds a game object's world matrix in renderer units from its axis, angle and visual position.
 */
#include "vnx/object/vnxObjectMatrix.h"

#include "zmb/obj/obObject.h"

namespace VNX {

// A null object leaves the output unchanged.
void GetObjectWorldMatrix(const ZMB::GameObject* object, QTK::Matrix4F& out) {
  if (!object) return;
  const ZMB::Orientation& o = object->GetOrientation();
  const QTK::Vector3F axis{static_cast<float>(o.x) / 4096.0f, static_cast<float>(o.y) / 4096.0f,
                           static_cast<float>(o.z) / 4096.0f};
  // Arc-minutes to whole degrees, truncated toward zero.
  const float degrees = static_cast<float>(o.angle / 60);
  out = QTK::MatrixRotationAxis(axis, degrees * 3.14159265358979f / 180.0f);
  const QTK::Point p = object->GetVisualPos(object->GetClockTime());
  // The translation goes in last, because the rotation assignment above overwrites the whole
  // matrix.
  out.m[3][0] = static_cast<float>(p.x) * 0.01f;
  out.m[3][1] = static_cast<float>(p.y) * 0.01f;
  out.m[3][2] = static_cast<float>(p.z) * 0.01f;
}

}  // namespace VNX
