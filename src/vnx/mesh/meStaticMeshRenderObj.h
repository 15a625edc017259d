// The render object of a static mesh: its own single render operation over the
// mesh's vertex and index ranges, drawn with the declaration that matches the
// mesh's vertices, instanced up to the mesh's copy count, with a texture
// offset that scrolls over the material's texture-animation period.
#pragma once
#include "vnx/mesh/meMeshRenderObj.h"

namespace VNX {

class StaticMesh;

class StaticMeshRenderObj : public MeshRenderObj {
 public:
  // Binds the texture offset to the operation's "TexOffset" parameter.
  StaticMeshRenderObj();

  // Takes a static mesh (kind 1) and computes the sort key from its buffers; a
  // null mesh or another kind is ignored.
  void SetMesh(QTK::RCPtr<IMesh>& mesh) override;
  // With a texture-animation period P (ms) on the material: the offset becomes
  // (t mod P) / P, t the session's animation clock (negative counts as 0).
  void UpdateAnimation(u32 time) override;
  void Submit(IRenderQueue* queue) override;
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override;
  const float* GetLocalBox() override;
  u32 GetVertexCount() override;
  u32 GetTriangleCount() override;

  // The operation.
  void Setup(Shader* shader, u32 pass) override;
  void BeginInstances(Shader* shader, u32 pass) override;
  void AddInstance(Shader* shader, u32 pass) override;
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  // B for meshes with a tangent frame, else A; a material whose normal map
  // does not match the mesh's vertices is reported once.
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
  void GetSortKey(u64* key) override { *key = m_sortKey; }
  u32 GetMaxInstances() override;

  float GetTexOffset() const { return m_texOffset; }
  StaticMesh* GetStaticMesh() const { return m_static; }

 private:
  StaticMesh* m_static = nullptr;
  float m_texOffset = 0.0f;
};

}  // namespace VNX
