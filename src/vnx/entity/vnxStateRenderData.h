// The render data of one entity state: per level of detail the mesh and the
// materials of its parts, and the state's animation. Built once per state and
// shared by every object that shows the state; the entity's state record owns
// it. Also the class visitor that marks the entities of "CDTObject" classes.
#pragma once
#include <memory>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reMeshBase.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntity.h"

namespace VNX {

// One mesh part's material: the part's interned name and the material, null
// until its load step has run (or when it did not load).
struct StateMaterial {
  QTK::StringId partId;
  QTK::RCPtr<Material> material;
};

// One level of detail of a state.
struct StateMeshRecord {
  // The mesh entry's quality value, compared with the object LOD caps.
  QTK::i32 lodLevel = 0;
  // Null until the mesh load step has run.
  QTK::RCPtr<IMesh> mesh;
  // One per part of the mesh entry.
  std::vector<StateMaterial> materials;
  // From this camera distance on the record may be used.
  QTK::i32 lodDistance = 0;
};

class StateRenderData : public ZMB::Entity::StateRenderData {
 public:
  // `records` mesh records, each with a null mesh and no materials.
  explicit StateRenderData(QTK::i32 records = 0);
  // Drops the load steps still queued for this data, then the mesh records
  // (their materials and meshes), then the animation.
  ~StateRenderData() override;
  StateRenderData(const StateRenderData&) = delete;
  StateRenderData& operator=(const StateRenderData&) = delete;

  StateMeshRecord* GetRecord(QTK::i32 index) {
    return index >= 0 && index < meshRecordCount ? &meshRecords[size_t(index)] : nullptr;
  }

  std::unique_ptr<StateMeshRecord[]> meshRecords;
  QTK::i32 meshRecordCount = 0;
  QTK::RCPtr<IRenderAnim> animation;
  // Set on the error placeholder's data.
  bool fallback = false;
};

// Marks, per class, the entity of every class of the kind "CDTObject" (the
// entity's render flag: its objects take per-object textures). Classes without
// a class-info record are skipped; other entities keep their flag.
// Asks the global class manager; without one nothing is marked.
class CEntityPropertyCollector : public ZMB::IClassEnum {
 public:
  void Visit(const QTK::StringId& className) override;
};

}  // namespace VNX
