// Static meshes: rigid indexed triangle lists read from "smsh" files or from
// the shared mesh container, held on the GPU in the 16-bit static vertex forms
// with a wind-sway term, and optionally replicated N times into one vertex and
// index buffer (copy k tagged with its copy number, its indices offset by k x
// V) so that one draw call renders N placements. The same loader can hand the
// geometry to the CPU instead of making GPU buffers.
#pragma once
#include <string>

#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reBuffers.h"
#include "vnx/mesh/meMeshData.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

inline constexpr QTK::u32 kStaticMeshMagic = 0x1037DF8E;
inline constexpr QTK::u32 kStaticMeshVersion = 3;
// The render object's type id.
inline constexpr QTK::u32 kStaticMeshRenderObjType = 40365;
// Indices are 16 bits, so the copies of a mesh together hold at most this many
// vertices.
inline constexpr QTK::u32 kStaticMeshMaxVertices = 65536;

// The "smsh" vertex layouts: 1 (position, normal, uv), 2 (position, tangent
// frame, binormal, uv), 3 (1 with a second uv set), 5 (2 with a second uv set).
bool IsStaticMeshLayout(QTK::u32 layout);
// File record bytes of a layout (0 for another value).
QTK::u32 GetStaticMeshStride(QTK::u32 layout);

// The wind-sway phase index (0 to 511) of a vertex at (x, y): the distance from
// the vertical axis x 256 / 2 pi through a fast inverse square root.
QTK::u32 GetSwayPhaseIndex(float x, float y);
// sin and cos of the phase, each x z x 2048, rounded and cut to 16 bits.
void GetSwayTerms(const float p[3], QTK::u16& sine, QTK::u16& cosine);

class StaticMesh : public IMesh {
 public:
  StaticMesh() = default;
  ~StaticMesh() override = default;

  QTK::i32 GetKind() override { return kMeshStatic; }
  IRenderObj* CreateRenderObj() override;
  QTK::i32 GetInstanceCount() override { return QTK::i32(m_copies); }
  QTK::i32 GetVertexCount() override { return QTK::i32(m_vertexCount); }
  QTK::i32 GetTriangleCount() override { return QTK::i32(m_indexCount / 3); }
  bool UsesVertexFormat2() override { return m_tangentFrame; }
  bool IsRigid() override { return true; }

  // Reads the mesh from a stream over the file; the bytes left are taken from
  // the stream (see GetStreamBytesLeft).
  bool Load(QTK::IReadStream& stream, const char* name, MeshGeometry* geometry) override;
  bool Load(QTK::IReadStream& stream, const char* name) { return Load(stream, name, nullptr); }
  // The loader. `bytesLeft`: what the stream holds; every count is checked
  // against it before anything is sized. With `geometry` the CPU copy is filled
  // instead of GPU buffers. A bad magic or version is fatal (QTK::Debug::Fatal
  // throws); any other damage, an index past the vertices, a layout other than
  // 1, 2, 3 or 5, or an exhausted pool gives false.
  bool Load(QTK::IReadStream& stream, QTK::u64 bytesLeft, const char* name, MeshGeometry* geometry);

  const float* GetSphere() const { return m_sphere; }
  const float* GetBox() const { return m_box; }
  VertexBuffer& GetVertexBuffer() { return m_vertices; }
  IndexBuffer& GetIndexBuffer() { return m_indices; }
  QTK::u32 GetLayout() const { return m_layout; }
  bool HasTexCoords2() const { return m_texCoords2; }

 private:
  float m_sphere[4] = {};  // centre x, y, z, radius
  float m_box[6] = {};     // min x, y, z, max x, y, z
  VertexBuffer m_vertices;
  IndexBuffer m_indices;
  QTK::u32 m_vertexCount = 0;
  QTK::u32 m_indexCount = 0;
  QTK::u32 m_layout = 0;
  bool m_texCoords2 = false;
  QTK::u32 m_copies = 1;
  bool m_tangentFrame = false;
};

}  // namespace VNX
