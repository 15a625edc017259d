// The grass renderer's pieces that stand on their own: the render object of one
// grass batch (its type id, opacity and transparency answers and use counter),
// the binder of the grass effect's own parameters, and the process-wide cache
// that records which vertices of each grass mesh point straight up.
#pragma once
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShader.h"

namespace VNX {

class GrassSlot;

// One grass batch: a contiguous range of one grass slot's vertices and
// indices, all with one material, drawn as the object's own single operation
// with its own copy of that material. The terrain patch tree files it at its
// cell's centre; the grass renderer enables it while its cell is shown.
class GrassRenderObj : public IRenderObj, public IRenderOp, public IRenderObjCallback {
 public:
  static constexpr u32 kTypeId = 16266;
  static constexpr u32 kMaxLights = 3;
  // Base keys of the grass effect: the two-pass form for blended materials,
  // the single-pass one for the rest (or for all while "vnx.SinglePassGrass").
  static constexpr const char* kEffect = "VNX/Grass.fx";
  static constexpr const char* kSinglePassEffect = "VNX/Grass.fx|SINGLE_PASS";

  GrassRenderObj() = default;
  ~GrassRenderObj() override = default;

  // A batch over [startVertex, endVertexCount) and [startIndex, endIndexCount)
  // of the slot, drawn with a copy of the material; the frame inverse (moved to
  // the slot's cell) becomes its transform. The radius vector is
  // (0, 0, 0, largest bounding radius of the cell's grass classes).
  static GrassRenderObj* Create(GrassSlot* slot, u32 startVertex, u32 endVertexCount, u32 startIndex,
                                u32 endIndexCount, const Material& material, const QTK::Matrix4F& frameInverse,
                                const float radius[4]);

  // The cell's bounds (frame units): local box and sphere, the squared radius
  // the depth pre-pass compares in renderer units, and the world box (world
  // units) the point lights are looked up in.
  void SetBounds(const float box[6], const float sphere[4]);
  // Once per frame while the cell is shown (3D camera distance, renderer
  // units): texture priority, the operation's distance and the point lights.
  void UpdateForDistance(float distance);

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

  void SetMesh(QTK::RCPtr<IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<Material>& material) override;
  using IRenderOp::SetMaterial;
  // Queues the operation, except in the water-reflection view (queue pass 1)
  // and while "vnx.RenderGrass" is 0.
  void Submit(IRenderQueue* queue) override;
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_localSphere; }
  const float* GetLocalBox() override { return m_localBox; }
  u32 GetOpCount() override { return 1; }
  IRenderOp* GetOp(u32) override { return this; }
  // The world, the grass coefficients and the shadow range for the draw.
  void Setup(Shader* shader, u32 pass) override;
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
  void GetSortKey(u64* key) override { *key = m_sortKey; }
  bool IsBlended() override { return IsTransparent() || GetOpacity() < 1.0f; }
  // Culling off for two-sided materials, else counter-clockwise.
  void OnRenderCallback(Shader*) override;

  using IRenderObj::GetFlags;
  using IRenderObj::SetFlags;

  // The grass vertex declaration every batch draws with (the grass renderer
  // makes and releases it).
  static void SetVertexDeclaration(Platform::Gfx::VertexDeclaration* declaration);
  static Platform::Gfx::VertexDeclaration* GetGrassDeclaration();

  GrassSlot* GetSlot() const { return m_slot; }
  const QTK::Box& GetWorldBox() const { return m_worldBox; }
  u32 GetLightCount() const { return m_lightCount; }
  const QTK::Vector4F* GetLightPos() const { return m_lightPos; }
  const QTK::Vector4F* GetLightParams() const { return m_lightParams; }
  const float* GetUnpackCoef() const { return m_unpackCoef; }
  u32 GetStartVertex() const { return m_startVertex; }
  u32 GetStartIndex() const { return m_startIndex; }
  u32 GetEndVertexCount() const { return m_endVertexCount; }
  u32 GetEndIndexCount() const { return m_endIndexCount; }
  // "GrassCoef" as the draw sets it: (-a Min^2, a, deviation / world[0][0], 0)
  // with a = 1 / (Max^2 - Min^2), and a = 0 (no fade) for equal ranges.
  void ComputeGrassCoef(float out[4]) const;

 protected:
  IndexBuffer* m_indices = nullptr;
  VertexBuffer* m_vertices = nullptr;
  u32 m_startVertex = 0, m_startIndex = 0, m_endVertexCount = 0, m_endIndexCount = 0;
  Material m_material;
  GrassSlot* m_slot = nullptr;
  float m_localSphere[4] = {};
  float m_localBox[6] = {};
  float m_radius[4] = {};
  float m_colorModifier[4] = {1, 1, 1, 1};
  QTK::Box m_worldBox{QTK::Point(0, 0), QTK::Point(0, 0)};
  float m_unpackCoef[4] = {};
  u32 m_lightFrame = 0xFFFFFFFFu, m_lightCount = 0;
  std::vector<QTK::i32> m_lightIds;
  QTK::Vector4F m_lightPos[kMaxLights] = {};
  QTK::Vector4F m_lightParams[kMaxLights] = {};
};

// The grass effect's own parameters, looked up by name at the effect's top
// level in this order.
class GrassShaderData : public IShaderData {
 public:
  enum Index { kGrassCoef, kShadowRangeSq, kCount };
  static const char* const kNames[kCount];
  void Bind(Shader* shader) override;
  // The shader deletes its binder.
  bool OwnedByShader() override { return true; }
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
