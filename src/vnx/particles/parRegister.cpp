/*
 * Pairs the name of each behaviour class listed here with a function that makes a new object of
 * that class. RegisterBehaviors calls Register per class, and Register passes the class's GetName
 * and the address of its Make to RegisterBehaviorCreator.
 */
#include "vnx/particles/parBehavior.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parFacing.h"
#include "vnx/particles/parForces.h"
#include "vnx/particles/parLooks.h"
#include "vnx/particles/parPlacement.h"

namespace VNX {
namespace Particles {

namespace {
template <class T>
Behavior* Make() {
  // Comes from plain new, to match the delete in RenderObj::DeleteBehaviors.
  return new T();
}

template <class T>
void Register() {
  // The name comes from a behaviour of the class itself.
  T sample;
  RegisterBehaviorCreator(sample.GetName(), &Make<T>);
}
}  // namespace

void RegisterBehaviors() {
  Register<TerrainGradient>();
  Register<PlainEmitter>();
  Register<Gravity>();
  Register<RandomSpeed>();
  Register<GravityWell>();
  Register<Friction>();
  Register<Tornado>();
  Register<RandomSpeedSpray>();
  Register<Wind>();
  Register<Resize>();
  Register<Colorize>();
  Register<FadeInOut>();
  Register<Rotate>();
  Register<TexturePickFrame>();
  Register<TextureAnimate>();
  Register<ColorizeHsb>();
  Register<DisplacerCircle>();
  Register<DisplacerCircleRegular>();
  Register<DisplacerSphere>();
  Register<DisplacerLine>();
  // These six are one template; the name is looked up by policy and height source, so
  // DisplacerWater reads kDisplacerNames[1][1], "displacer-water".
  Register<DisplacerTerrainBirth>();
  Register<DisplacerWaterBirth>();
  Register<DisplacerSurfaceBirth>();
  Register<DisplacerTerrain>();
  Register<DisplacerWater>();
  Register<DisplacerSurface>();
  Register<Emanate>();
  Register<Rename>();
  Register<FaceMovement>();
  Register<FacePoint>();
  Register<FaceTerrain>();
  Register<FaceDirection>();
  Register<FaceAlongConstDir>();
  Register<FaceAlongMovement>();
}

}  // namespace Particles
}  // namespace VNX
