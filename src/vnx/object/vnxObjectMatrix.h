// Placement helpers of game render objects: the world matrix of a game object,
// the comparison of two placements and the camera distance of an object.
#pragma once
#include "qtk/sys/math/crMatrix.h"
#include "vnx/math/vnxFrame.h"

namespace ZMB {
class GameObject;
}

namespace VNX {

// The world matrix of a game object in renderer units, for the renderables
// that place themselves on their object (markers, debug shapes). An object
// hanging on a bone of its parent's mesh: spot matrix x bone matrix x the
// parent's world matrix. Otherwise the rotation about the object's own axis
// (components / 4096) by its angle in whole degrees, then the translation to
// its visual position at its clock time x 0.01.
void GetObjectWorldMatrix(const ZMB::GameObject* object, QTK::Matrix4F& out);

// All 13 floats of the placements equal, compared exactly: a zero's sign does
// not count, a NaN never equals.
bool Transform3x4Equals(const Frame& a, const Frame& b);

// The distance in renderer units from the eye to the object's visual position
// at its clock time (the animation clock with gofRealTimeAnim).
float GetCameraDistance(const QTK::Vector3F& eye, const ZMB::GameObject* object);

}  // namespace VNX
