// Model meshes (kind 50): one model of a glTF file, one GPU vertex and index
// range per mesh of the model, each in one of the ten GPU vertex formats,
// positions packed in 16 bits relative to the model's box, optionally
// replicated into N copies for instanced drawing, with the names of the bones
// each mesh is bound to and the model's skeleton.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/model/Model.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reBuffers.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

class Material;

// Load flags: keep CPU copies of the source vertices and indices; create and
// fill the GPU buffers.
inline constexpr QTK::i32 kModelKeepCopies = 1;
inline constexpr QTK::i32 kModelCreateBuffers = 2;
inline constexpr QTK::u32 kModelMaxMeshes = 64;
// Bone indices travel x 3 in a byte: a mesh bound to more bones would wrap.
inline constexpr QTK::u32 kModelMaxMeshBones = 86;
// The render object's shared local pose and palette hold this many.
inline constexpr QTK::u32 kModelMaxSkeletonBones = 128;

struct GrannySubMesh {
  VertexBuffer vertices;
  IndexBuffer indices;
  std::vector<QTK::u8> sourceVertices;  // with kModelKeepCopies: V source vertices
  std::vector<QTK::u16> sourceIndices;  // with kModelKeepCopies: N x I, copy k adding k V
  std::vector<QTK::StringId> bones;     // lower-cased, interned
  std::string name;
  QTK::u32 vertexCount = 0;
  QTK::u32 indexCount = 0;
  int format = -1;
  Platform::Gfx::VertexDeclaration* declaration = nullptr;  // the table's, not owned
  QTK::i32 maxBonesPerVertex = 0, materialIndex = 0, wind = 0;
};

class GrannyMesh : public IMesh {
 public:
  QTK::i32 GetKind() override { return kMeshModel; }
  // A model render object (not bound yet).
  IRenderObj* CreateRenderObj() override;
  QTK::i32 GetInstanceCount() override { return QTK::i32(m_copies); }
  QTK::i32 GetVertexCount() override { return QTK::i32(m_vertexCount); }
  QTK::i32 GetTriangleCount() override { return QTK::i32(m_triangleCount); }
  bool UsesVertexFormat2() override { return false; }
  bool PrepareMaterial(Material* material) override { return BuildShaderKey(material); }
  bool IsRigid() override { return m_skeletonNames.empty(); }
  // A resource load: the GPU buffers, one copy.
  bool Load(QTK::IReadStream& stream, const char* name, MeshGeometry* geometry) override;

  // Reads the model from the file's bytes. `name` is the virtual path (its
  // folder serves external buffers). Failures are logged in "GrMesh" and give
  // false with nothing held.
  bool Load(const QTK::u8* data, size_t size, const char* name, QTK::i32 flags, QTK::u32 copies);
  // Each sub-mesh's material (or its sub-material "Material index", 1-based)
  // gets its key: "vnx/GrannyWaterObj.fx" for a water material, else
  // "vnx/MeshShader.fx|V<format>[|BONES<n>][|MAX_INST <n>]". Always true.
  bool BuildShaderKey(Material* material);
  bool CanInstance() const { return m_skeletonNames.empty(); }

  // Buffers do not move: the sub-meshes stay where they were made.
  const std::deque<GrannySubMesh>& GetSubMeshes() const { return m_meshes; }
  std::deque<GrannySubMesh>& GetSubMeshes() { return m_meshes; }
  const float* GetUnpackCoef() const { return m_unpackCoef; }
  const QTK::Matrix4F& GetUnpackMatrix() const { return m_unpack; }
  const float* GetBoxMin() const { return m_boxMin; }
  const float* GetBoxMax() const { return m_boxMax; }
  const float* GetSphere() const { return m_sphere; }
  const std::vector<QTK::StringId>& GetSkeletonNames() const { return m_skeletonNames; }
  // The model's name (its root node's), which animation files name too.
  const std::string& GetModelName() const { return m_modelName; }
  // The skeleton, kept while a mesh has bones per vertex.
  const std::vector<Platform::Model::Bone>& GetSkeleton() const { return m_skeleton; }
  // The shader key BuildShaderKey gave sub-mesh `mesh` (empty when none).
  std::string ShaderKeyOf(QTK::u32 mesh, Material* material) const;

 private:
  void Clear();

  std::deque<GrannySubMesh> m_meshes;
  QTK::u32 m_vertexCount = 0, m_triangleCount = 0, m_copies = 1;
  float m_boxMin[3] = {}, m_boxMax[3] = {}, m_sphere[4] = {};
  float m_unpackCoef[4] = {0, 0, 0, 1};
  QTK::Matrix4F m_unpack;
  std::vector<QTK::StringId> m_skeletonNames;
  std::vector<Platform::Model::Bone> m_skeleton;
  std::string m_modelName;
};

// The pools model meshes allocate from (the model module's, given at its
// start-up; null before).
void SetGrannyPools(VertexBufferList* vertexPool, IndexBufferList* indexPool);

// True for the file extensions of models ("gr2", "glb", "gltf"; any case).
bool IsModelExtension(const char* extension);

}  // namespace VNX
