// The engine's view of a game object's render object. The renderer derives its
// render objects from this class (VNX::IRenderObj); the object code only asks
// these few things of it and deletes it through the virtual destructor. The
// bodies here are the neutral answers of an object that draws nothing.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class IRenderObj {
 public:
  // The entity state the render object was built for; -1 when none.
  virtual QTK::i32 GetStateIndex() { return -1; }
  // The position of the spot in game units (world units x 100); a time of
  // 0xffffffff asks without advancing the animation first. Leaves the output as
  // it was when the object cannot answer.
  virtual void GetSpotPos(QTK::i32 spot, QTK::i32 (&position)[3], QTK::u32 time) {
    (void)spot;
    (void)position;
    (void)time;
  }
  // The object's own box in game units, when it has one.
  virtual bool GetGameBox(QTK::i32 (&min)[3], QTK::i32 (&max)[3]) {
    (void)min;
    (void)max;
    return false;
  }
  // Vertices and triangles of the current mesh.
  virtual QTK::u32 GetVertexCount() { return 0; }
  virtual QTK::u32 GetTriangleCount() { return 0; }
  virtual ~IRenderObj() = default;
};

}  // namespace ZMB
