// Axis-aligned bounds of a box after a transform: the particle renderer moves
// the bounds of world-space particles into their system's local space with it.
#pragma once
#include "qtk/sys/math/crMatrix.h"

namespace VNX {

// box: min x, y, z, then max x, y, z. Replaced by the bounds of its eight
// corners through m (row vectors, translation in row 3, fourth column ignored).
void TransformBoxBounds(float box[6], const QTK::Matrix4F& m);

}  // namespace VNX
