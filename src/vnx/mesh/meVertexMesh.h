// Vertex-animated meshes: the mesh ("vmsh") holds texture coordinates and the
// triangle list, each animation ("vanm") every vertex's position and normal
// per frame. An animation is built for one mesh: its vertex buffer holds one
// segment per pair of neighbouring frames, each vertex carrying the frame, the
// next frame and the mesh's texture coordinates, so that the effect needs only
// the tween factor. The factory holds the pools, the declaration and the two
// caches; animation loads run one at a time (the mesh being built for is
// module state while LoadVertexMeshAnim runs).
#pragma once
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reBuffers.h"
#include "vnx/mesh/meMeshCache.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

inline constexpr QTK::u32 kVertexMeshMagic = 0x56AB2007;
inline constexpr QTK::u32 kVertexAnimMagic = 0x667349A0;
inline constexpr QTK::u32 kVertexMeshRenderObjType = 4369;
inline constexpr QTK::u32 kVertexAnimLooped = 0x1;

class VertexMesh : public IMesh {
 public:
  QTK::i32 GetKind() override { return kMeshVertexAnimated; }
  IRenderObj* CreateRenderObj() override;
  QTK::i32 GetVertexCount() override { return QTK::i32(m_vertexCount); }
  QTK::i32 GetTriangleCount() override { return QTK::i32(m_indexCount / 3); }
  bool IsRigid() override { return false; }
  // The file read from the stream; a bad magic is fatal, damage (cut data,
  // counts past the end, an index past the vertices) or an exhausted pool
  // gives false. CPU geometry is not offered (`geometry` is ignored).
  bool Load(QTK::IReadStream& stream, const char* name, MeshGeometry* geometry) override;
  bool Load(QTK::IReadStream& stream, QTK::u64 bytesLeft, const char* name);

  const std::vector<float>& GetTexCoords() const { return m_texCoords; }
  IndexBuffer& GetIndexBuffer() { return m_indices; }
  QTK::u32 GetIndexCount() const { return m_indexCount; }

 private:
  std::vector<float> m_texCoords;  // u, v per vertex
  QTK::u32 m_vertexCount = 0;
  QTK::u32 m_indexCount = 0;
  IndexBuffer m_indices;
};

class VertexMeshAnim : public IRenderAnim {
 public:
  QTK::i32 GetKind() override { return kMeshVertexAnimated; }
  bool IsCompatible(IMesh*) override { return true; }
  // Builds the segments for `mesh` (its texture coordinates); a bad magic is
  // fatal; damage, a frame count below 2, a duration of 0, a vertex count other
  // than the mesh's or an exhausted pool gives false.
  bool Load(QTK::IReadStream& stream, QTK::u64 bytesLeft, const char* name, VertexMesh& mesh);

  QTK::u32 GetFrameCount() const { return m_frameCount; }
  QTK::u32 GetVertexCount() const { return m_vertexCount; }
  bool IsLooped() const { return m_looped; }
  const float* GetSphere() const { return m_sphere; }
  VertexBuffer& GetVertexBuffer() { return m_vertices; }

 private:
  bool m_looped = false;
  QTK::u32 m_vertexCount = 0;
  QTK::u32 m_frameCount = 0;
  float m_sphere[4] = {};
  VertexBuffer m_vertices;
};

class VertexMeshCache : public MeshCache {
 public:
  bool Load(const char* path, Handle& out, int option) override;
};
class VertexAnimCache : public RenderAnimCache {
 public:
  // Fails without the mesh LoadVertexMeshAnim builds for.
  bool Load(const char* path, Handle& out, int option) override;
};

// A second initialisation is fatal ("[Load error] VertexMeshFactory is
// singleton"); a declaration that cannot be made is logged.
void InitVertexMeshFactory(Platform::Gfx::Device* device, VertexBufferList* vertexPool, IndexBufferList* indexPool);
void DoneVertexMeshFactory();
VertexMeshCache* GetVertexMeshCache();
VertexAnimCache* GetVertexAnimCache();
Platform::Gfx::VertexDeclaration* GetVertexMeshDeclaration();

// The mesh through its cache; null when it does not load.
QTK::RCPtr<IMesh> LoadVertexMesh(const char* name);
// The animation through its cache, built for `mesh` when not cached yet (a
// cached one keeps the mesh it was first built for); null for a mesh of
// another kind or when it does not load.
QTK::RCPtr<IRenderAnim> LoadVertexMeshAnim(IMesh* mesh, const char* name);
// Drops both handles and unloads each resource only its cache still holds.
void ReleaseVertexMeshResources(QTK::RCPtr<IMesh>& mesh, QTK::RCPtr<IRenderAnim>& anim);

}  // namespace VNX
