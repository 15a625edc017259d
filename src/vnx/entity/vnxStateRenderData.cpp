#include "vnx/entity/vnxStateRenderData.h"

#include "vnx/device/reRegistrations.h"
#include "vnx/entity/vnxPrecache.h"

namespace VNX {

StateRenderData::StateRenderData(QTK::i32 records) {
  if (records < 0) records = 0;
  meshRecords = std::make_unique<StateMeshRecord[]>(size_t(records));
  meshRecordCount = records;
}

StateRenderData::~StateRenderData() {
  // Queued units point into this data; they must never run after it is gone.
  GetPrecacheCache().Drop(this);
  meshRecords.reset();
  meshRecordCount = 0;
  animation.Release();
}

void CEntityPropertyCollector::Visit(const QTK::StringId& className) {
  ZMB::ClassInfo* info = ZMB::GetClassInfo(className);
  if (!info) return;
  ZMB::IClassManager* manager = ZMB::GetClassManager();
  if (info->entity && manager && manager->IsKindOf(className, Names::CDTObject)) info->entity->SetRenderFlag(true);
}

}  // namespace VNX
