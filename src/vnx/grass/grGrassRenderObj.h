// The grass renderer's pieces that stand on their own: the render object of one
// grass batch (its type id, opacity and transparency answers and use counter),
// the binder of the grass effect's own parameters, and the process-wide cache
// that records which vertices of each grass mesh point straight up.
#pragma once
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShader.h"

namespace VNX {

// One grass batch: the instances of one grass type in one grass cell, drawn as
// the object's own single operation with its own copy of the type's material.
class GrassRenderObj : public IRenderObj, public IRenderOp, public IRenderObjCallback {
 public:
  static constexpr u32 kTypeId = 16266;

  GrassRenderObj() = default;
  ~GrassRenderObj() override = default;

  u32 GetTypeId() override { return kTypeId; }
  // The fade x the material's opacity percent x 0.01.
  float GetOpacity() override;
  // The material's blended flag; the scene pass queues a grass batch with the
  // opaque objects only at opacity 1 with this false.
  bool IsTransparent() override;
  void AddOwnerRef() override { ++m_nUseCount; }
  void ReleaseOwnerRef() override { --m_nUseCount; }

  // The material copy the batch draws with (copied from the grass type).
  Material& GetGrassMaterial() { return m_material; }

  // Slots the grass drawing fills in; until then the batch draws nothing.
  void SetMesh(QTK::RCPtr<IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<Material>& material) override;
  using IRenderOp::SetMaterial;
  void Submit(IRenderQueue*) override {}
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_localSphere; }
  const float* GetLocalBox() override { return m_localBox; }
  u32 GetOpCount() override { return 1; }
  IRenderOp* GetOp(u32) override { return this; }
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override { return nullptr; }
  void GetSortKey(u64* key) override { *key = m_sortKey; }
  bool IsBlended() override { return IsTransparent() || GetOpacity() < 1.0f; }
  void OnRenderCallback(Shader*) override {}

  using IRenderObj::GetFlags;
  using IRenderObj::SetFlags;

 protected:
  Material m_material;
  float m_localSphere[4] = {};
  float m_localBox[6] = {};
};

// The grass effect's own parameters, looked up by name at the effect's top
// level in this order.
class GrassShaderData : public IShaderData {
 public:
  enum Index { kGrassCoef, kShadowRangeSq, kCount };
  static const char* const kNames[kCount];
  void Bind(Shader* shader) override;
  FxHandle handles[kCount] = {};
};

// Per grass mesh, one byte per vertex: 1 when the vertex normal points straight
// up, else 0. The key is the mesh's identity (its address); the grass renderer
// empties the map when it is made, because the meshes it keyed belong to the
// realm that renderer drew and a new mesh may reuse an old address.
class GrassHashMap {
 public:
  using Flags = std::vector<QTK::u8>;

  static GrassHashMap& Get();

  // The entry of the mesh, or null.
  const Flags* Find(const void* mesh);
  // Adds the entry, or answers the one the mesh already has.
  const Flags* Insert(const void* mesh, Flags flags);
  // The mesh's entry, made empty first when absent.
  Flags& GetOrInsert(const void* mesh);
  void Clear();
  std::size_t Size();

  // 1 for each normal whose x and y are below 0.001 and whose z is above
  // 0.999, else 0; `normals` holds x, y, z per vertex.
  static void ComputeFlags(const float* normals, std::size_t count, Flags& out);

 private:
  std::mutex m_lock;
  std::unordered_map<const void*, Flags> m_entries;
};

}  // namespace VNX
