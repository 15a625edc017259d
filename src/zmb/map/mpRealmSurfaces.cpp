// Re-stamping the objects' surfaces of a realm after its layers changed: the
// removal of one object's surfaces wipes what its neighbours stamped in the
// same box, and the editor rewrites layers under objects.
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obSurface.h"
#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

namespace {

// Stamps the visited objects' surfaces of the kinds it holds.
class ReapplySurfacesEnum : public IMapEnum {
 public:
  explicit ReapplySurfacesEnum(QTK::i32 flags) : m_flags(flags) {}
  int Visit(GameObject* object) override {
    if ((object->GetEnumFlags() & (efNoSurfaces | efNoGeometricSurf)) != (efNoSurfaces | efNoGeometricSurf))
      object->ApplySurfaces(m_flags);
    return 1;
  }

 private:
  QTK::i32 m_flags;
};

// One bound of the box moved by the collision box's; no height stays none.
QTK::i32 GrowZ(QTK::i32 z, QTK::i32 by) {
  return z == QTK::kNoHeight || by == QTK::kNoHeight ? QTK::kNoHeight : QTK::Detail::WrapAdd(z, by);
}

// The box grown by the offsets that enclose every loaded entity's surfaces and
// collision shapes.
QTK::Box GrowByEntities(const QTK::Box& box) {
  const QTK::Box& c = GetEntitiesCollisionBox();
  QTK::Box out = box;
  out.min.x = QTK::Detail::WrapAdd(box.min.x, c.min.x);
  out.min.y = QTK::Detail::WrapAdd(box.min.y, c.min.y);
  out.max.x = QTK::Detail::WrapAdd(box.max.x, c.max.x);
  out.max.y = QTK::Detail::WrapAdd(box.max.y, c.max.y);
  out.min.z = GrowZ(box.min.z, c.min.z);
  out.max.z = GrowZ(box.max.z, c.max.z);
  return out;
}

}  // namespace

void Realm::ReapplySurfaces(QTK::i32 flags, const QTK::Box& box) {
  const bool pass = (static_cast<QTK::u32>(flags) & kPassSurfaceKinds) != 0;
  if (pass && m_terrain) m_terrain->RefreshPass(box);
  const QTK::Box grown = GrowByEntities(box);
  ReapplySurfacesEnum visitor(flags);
  if (m_mainMap) m_mainMap->EnumBox(grown, visitor);
  if (m_smallMap) m_smallMap->EnumBox(grown, visitor);
  // Readers of the pass layer refresh what the pass box covers.
  if (pass && m_terrain) m_terrain->MarkPassChanged(grown);
  // Paths that cross the box re-plan.
  if (m_destlockPF) m_destlockPF->InvalidateArea(box);
  if (m_straightPF) m_straightPF->InvalidateArea(box);
}

void Realm::ReapplyAllSurfaces(const QTK::Box& box) {
  m_passEditsSuspended = false;
  ReapplySurfaces(-1, GrowByEntities(box));
}

}  // namespace ZMB
