// The render object of a terrain decal and the map visitor that throws decal
// meshes away where the terrain changed, so that the next draw builds them
// again over the new heights.
//
// A decal builds its own mesh on the terrain's height grid (one vertex per
// grid point under its rectangle, one triangle strip per pair of rows) and
// keeps a copy of it. All decals draw from one shared vertex buffer and one
// shared 16-bit index buffer, handed out range by range. The buffers are
// packed lazily: a failed range allocation, a device loss or the first draw
// of the run sets a rebuild flag, and the next draw places every decal back to
// back. The buffers only grow.
//
// Threads: the process-wide decal state (the list of decals, the buffers, the
// range lists and the rebuild flags) is guarded by a lock of its own, since the
// mesh of a decal may be rebuilt on the thread that builds the frame while the
// presenting thread draws. Off the device thread a rebuilt mesh writes no
// buffer: it takes no range and leaves its placing to the next packing.
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "vnx/decal/dcDecalMesh.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "zmb/lua/class/luaObjectIface.h"

namespace VNX {

class BWList;
class IndexBuffer;
class VertexBuffer;

// A decal is its own single render operation. Its bounds are filled by the mesh
// builder; its opacity is its fade alone.
class TerrainDecalRenderObj : public IRenderObj, public IRenderOp {
 public:
  static constexpr u32 kTypeId = 699;
  // The second word of every decal's sort key: decals sort together.
  static constexpr u32 kSortKeyTag = 0x31415925u;
  // The margin around the rectangle, in grid cells.
  static constexpr float kMargin = 1.4142f;

  // Links the decal in at the head of the decal list; the first decal of the
  // run registers the device-lost callback.
  TerrainDecalRenderObj();
  // Unlinks the decal, gives its ranges back and drops its material.
  ~TerrainDecalRenderObj() override;

  u32 GetTypeId() override { return kTypeId; }
  const float* GetLocalSphere() override { return m_localSphere; }
  const float* GetLocalBox() override { return m_localBox; }
  float GetOpacity() override { return GetFade(); }
  // A decal at full opacity goes with the opaque objects.
  bool IsTransparent() override { return false; }
  // The bounding box in world units (each coordinate x 100 + 0.1, truncated).
  bool GetGameBox(i32 (&min)[3], i32 (&max)[3]) override;

  void SetMesh(QTK::RCPtr<IMesh>&) override {}
  // Keeps a reference to the material and hands it to the operation.
  void SetMaterial(QTK::RCPtr<Material>& material) override;
  using IRenderOp::SetMaterial;
  // Adds the operation while "vnx.HideDecals" is 0 and the decal has a mesh
  // with at least one strip and a material.
  void Submit(IRenderQueue* queue) override;
  bool CastsNoShadow() override { return true; }
  u32 GetOpCount() override { return 1; }
  IRenderOp* GetOp(u32) override { return this; }

  // Packs the shared buffers first; a decal without range or buffer reports a
  // triangle list of no index, which draws nothing.
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  // The decal vertex declaration, made on the first call that finds none.
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
  // The decal's own key in the low word, the decal tag in the high word.
  void GetSortKey(u64* key) override;
  void AddOwnerRef() override { ++m_nUseCount; }
  void ReleaseOwnerRef() override { --m_nUseCount; }
  bool IsBlended() override { return false; }
  // Draw-time parameters: BindParameters.
  void Setup(Shader* shader, u32 pass) override { BindParameters(shader, pass); }

  using IRenderObj::GetFlags;
  using IRenderObj::SetFlags;

  // Rebuilds the mesh, its buffer ranges and the bounds: width and height in
  // world units (the state's decal size), the position in world units, the
  // angle in whole degrees and the scale in percent. A size or scale of 0 or
  // less, a decal off the map and a mesh that does not fit the vertex format
  // leave no mesh, so the decal is not drawn.
  void BuildMesh(i32 width, i32 height, const QTK::Point& position, i32 angle, i32 scale);
  // The world matrix (origin grid point, world units to renderer units), the
  // clip texture and the shader's world parameters.
  void BindParameters(Shader* shader, u32 pass);

  // The triangle strips over the emitted rows (first column and point count of
  // each): one strip per pair of consecutive rows sharing two columns or more,
  // strips joined by repeating the last index of one and the first of the next,
  // and one repeated index at the end. Returns the index count to draw, one
  // less than the indices written; 0 (and no index) when no strip forms.
  static u32 BuildStrips(const i32* firstColumns, const i32* counts, i32 rows, std::vector<u16>& out);
  // Packs every decal into the shared buffers when a rebuild flag is set.
  static void RepackBuffers();
  // The device-lost callback: releases both buffers, empties the range lists,
  // sets both rebuild flags and forgets every decal's ranges (the meshes stay).
  static void OnDeviceLost();

  // --- the mesh, as last built (read by tests and the packing)
  const std::vector<DecalVertex>& GetVertices() const { return m_vertices; }
  const std::vector<u16>& GetIndices() const { return m_indices; }
  bool HasMesh() const { return !m_vertices.empty(); }
  u32 GetVertexCount() override { return m_vertexCount; }
  u32 GetIndexCount() const { return m_indexCount; }
  i32 GetVertexStart() const { return m_vertexStart; }
  i32 GetIndexStart() const { return m_indexStart; }
  i32 GetOriginColumn() const { return m_originColumn; }
  i32 GetOriginRow() const { return m_originRow; }
  Material* GetDecalMaterial() const { return m_material.Get(); }
  u32 GetDecalSortKey() const { return m_decalKey; }
  void SetDecalSortKey(u32 key) { m_decalKey = key; }

  float m_localSphere[4] = {};  // centre x, y, z and radius
  float m_localBox[6] = {};     // minimum, then maximum

 private:
  friend struct DecalState;
  friend struct DecalBufferInfo GetDecalBufferInfo();
  // Frees the mesh and its ranges (the decal lock is held).
  void DropMesh();
  // Gives the ranges back (the decal lock is held).
  void ReleaseRanges();
  // Takes ranges and writes the mesh into the shared buffers, or sets the
  // rebuild flags (the decal lock is held).
  void PlaceMesh();

  QTK::RCPtr<Material> m_material;
  std::vector<DecalVertex> m_vertices;
  std::vector<u16> m_indices;  // one more entry than the index count
  u32 m_vertexCount = 0;
  u32 m_indexCount = 0;
  i32 m_vertexStart = -1;
  i32 m_indexStart = -1;
  i32 m_originColumn = 0, m_originRow = 0;
  u32 m_decalKey = 0;
  TerrainDecalRenderObj* m_prev = nullptr;
  TerrainDecalRenderObj* m_next = nullptr;
};

// The sort key of the decal of a game object: the class's "sort_key" in the
// high 16 bits, a value particular to the object in the low 16 bits (from the
// low 32 bits of its address).
u32 MakeDecalSortKey(i32 classSortKey, const void* object);

// The per-frame terrain-change check: when the current realm's heights-and-
// water changed box is not empty, drops the render objects of the visible
// decal objects within that box grown by 1000 world units in x and y. Reads
// the box (without emptying it) and enumerates the map under the global Lua
// lock; runs before the terrain upkeep empties the box.
void InvalidateDecalsOnTerrainChange();

// The shared-buffer state as the tests and the statistics see it.
struct DecalBufferInfo {
  u32 vertexCapacity = 0, indexCapacity = 0;  // sizes of the range lists
  bool vertexRebuild = false, indexRebuild = false;
  bool vertexBuffer = false, indexBuffer = false;  // the device buffers exist
  u32 vertexFree = 0, indexFree = 0;              // free parts of the range lists
  u32 decals = 0;                                  // decals in the list
};
DecalBufferInfo GetDecalBufferInfo();
// The shared vertex and index buffers (tests read their contents back).
VertexBuffer& GetDecalVertexBuffer();
IndexBuffer& GetDecalIndexBuffer();

// Visits the visible objects of a box; for an object whose current state draws
// a terrain decal it deletes the render object and clears the pointer.
class TerrainDecalEnum : public ZMB::IMapEnum {
 public:
  int Visit(ZMB::GameObject* object) override;
  QTK::u32 GetAllFlags() override { return 8; }
  QTK::u32 GetAnyFlags() override { return 0xFFFFFFFFu; }
};

}  // namespace VNX
