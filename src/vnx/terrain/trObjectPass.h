// What the terrain's object pass hands its objects to: the renderer's culling
// (the engine installs itself; tests install doubles). The pass walks a view's
// patch records, asks the realm's object maps for the objects standing on
// each, and gives them to CullObject with the planes their patch straddles.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace ZMB {
class GameObject;
class IRenderObj;
}  // namespace ZMB

namespace VNX {

class IRenderObj;
struct Frustum;

class IObjectCuller {
 public:
  virtual ~IObjectCuller() = default;
  // The view's frustum becomes the culling's, with every plane tested.
  virtual void SetCullFrustum(const Frustum& frustum) = 0;
  // The planes the objects handed next are tested against.
  virtual void SetCullPlaneMask(QTK::u32 mask) = 0;
  virtual bool CullObject(ZMB::GameObject* object, float scale, float minDist) = 0;
  // A render object for an object that lacks one; null when none is made.
  virtual IRenderObj* CreateRenderObj(ZMB::GameObject* object) = 0;
  // A render object filed in the patch tree, submitted on its own.
  virtual void SubmitRenderObj(IRenderObj* renderObj, QTK::u32 objectFlags, QTK::u32 submitFlags) = 0;
  // Brings the point lights up to date with the game session's clocks.
  virtual void UpdatePointLights() {}
  // The game camera's distance factor, which scales the small-object and
  // fade-cull radii.
  virtual float GetCameraFactor() = 0;
};

// Prepares the grass of one cell (x, y) for the view at the eye distance d and
// the record's squared distance; installed by the grass renderer.
using GrassCellPreparer = void (*)(QTK::i32 x, QTK::i32 y, float d, float distanceSq);

// Null: the pass hands no objects anywhere (and does not run).
void SetObjectCuller(IObjectCuller* culler);
IObjectCuller* GetObjectCuller();
void SetGrassCellPreparer(GrassCellPreparer preparer);

// Whether the squared horizontal distance from the point to the box (0 inside
// its x and y range) is at most radius squared, in 64-bit integers.
bool BoxWithinRadius(const QTK::Box& box, const QTK::Point& point, QTK::i32 radius);

}  // namespace VNX
