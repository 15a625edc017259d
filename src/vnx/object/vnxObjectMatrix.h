// The world matrix of a game object in renderer units, for the renderables
// that place themselves on their object (markers, debug shapes).
#pragma once
#include "qtk/sys/math/crMatrix.h"

namespace ZMB {
class GameObject;
}

namespace VNX {

// Rotation about the object's own axis (components / 4096) by its angle in
// whole degrees, then translation to its visual position at its clock time
// x 0.01. Its fourth row is the object's position.
void GetObjectWorldMatrix(const ZMB::GameObject* object, QTK::Matrix4F& out);

}  // namespace VNX
