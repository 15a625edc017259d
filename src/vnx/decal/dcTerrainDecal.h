// The render object of a terrain decal and the map visitor that throws decal
// meshes away where the terrain changed, so that the next draw builds them
// again over the new heights.
#pragma once
#include "vnx/render/reRenderObj.h"
#include "zmb/lua/class/luaObjectIface.h"

namespace VNX {

// A decal is its own single render operation. Its bounds are filled by the mesh
// builder; its opacity is its fade alone.
class TerrainDecalRenderObj : public IRenderObj, public IRenderOp {
 public:
  static constexpr u32 kTypeId = 699;

  TerrainDecalRenderObj() = default;
  ~TerrainDecalRenderObj() override = default;

  u32 GetTypeId() override { return kTypeId; }
  const float* GetLocalSphere() override { return m_localSphere; }
  const float* GetLocalBox() override { return m_localBox; }
  float GetOpacity() override { return GetFade(); }
  // A decal at full opacity goes with the opaque objects.
  bool IsTransparent() override { return false; }

  // Slots the decal drawing fills in; until then the decal draws nothing.
  void SetMesh(QTK::RCPtr<IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<Material>&) override {}
  using IRenderOp::SetMaterial;
  void Submit(IRenderQueue*) override {}
  bool CastsNoShadow() override { return true; }
  u32 GetOpCount() override { return 1; }
  IRenderOp* GetOp(u32) override { return this; }
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override { return nullptr; }
  void GetSortKey(u64* key) override { *key = m_sortKey; }
  void AddOwnerRef() override { ++m_nUseCount; }
  void ReleaseOwnerRef() override { --m_nUseCount; }
  bool IsBlended() override { return GetOpacity() < 1.0f; }

  using IRenderObj::GetFlags;
  using IRenderObj::SetFlags;

  float m_localSphere[4] = {};  // centre x, y, z and radius
  float m_localBox[6] = {};     // minimum, then maximum
};

// Visits the visible objects of a box; for an object whose current state draws
// a terrain decal it deletes the render object and clears the pointer.
class TerrainDecalEnum : public ZMB::IMapEnum {
 public:
  int Visit(ZMB::GameObject* object) override;
  QTK::u32 GetAllFlags() override { return 8; }
  QTK::u32 GetAnyFlags() override { return 0xFFFFFFFFu; }
};

}  // namespace VNX
