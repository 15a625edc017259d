#include "vnx/decal/dcTerrainDecal.h"

#include "zmb/obj/obEntity.h"
#include "zmb/obj/obObject.h"

namespace VNX {

void TerrainDecalRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex,
                                         u32* indexCount, u32* primitiveType) {
  *vertexCount = 0;
  *indices = nullptr;
  *startIndex = 0;
  *indexCount = 0;
  *primitiveType = 5;
}

void TerrainDecalRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = nullptr;
  *startVertex = 0;
}

int TerrainDecalEnum::Visit(ZMB::GameObject* object) {
  if (!object || !object->GetRenderObj()) return 1;
  const ZMB::Entity* entity = object->GetEntity();
  const ZMB::Entity::StateRecord* record = entity ? entity->GetState(object->GetState(), false) : nullptr;
  if (record && record->m_bTerrainDecal) object->SetRenderObj(nullptr);
  return 1;
}

}  // namespace VNX
