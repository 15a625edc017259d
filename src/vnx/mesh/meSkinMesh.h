// Skinned meshes: a triangle list whose vertices follow up to four bones each.
// The mesh ("skmsh", or the shared container) carries vertices, indices and the
// bones with their offset matrices; a skeletal animation ("skanm") carries the
// model-space matrix of every bone per frame. The factory holds the pools, the
// two declarations (layout 1 with a packed normal, layout 2 with a tangent
// frame) and the two caches.
#pragma once
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reBuffers.h"
#include "vnx/math/vnxGeometry.h"
#include "vnx/mesh/meMeshCache.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

struct MeshContainer;

inline constexpr QTK::u32 kSkinMeshMagic = 0x76ABD22D;
inline constexpr QTK::u32 kSkinAnimMagic = 0x54AA321F;
inline constexpr QTK::u32 kSkinMeshRenderObjType = 2497;
inline constexpr QTK::u32 kSkinAnimLooped = 0x1;
// The render object's bone map and palette hold this many bones; larger
// meshes are refused.
inline constexpr QTK::u32 kSkinMaxBones = 70;

// 32 bytes: positions x 1000, texture coordinates x 5000, weights x 10000.
struct SkinVertexA {
  QTK::u16 position[4];  // x, y, z, 1
  QTK::u16 texCoords[2];
  QTK::u32 normal;  // PackNormal
  QTK::u32 bones;   // bone indices x 3: 0 in bits 16-23, 1 in 8-15, 2 in 0-7, 3 in 24-31
  QTK::u16 weights[4];
  QTK::u16 sway[2];  // sine and cosine terms x z x 2048
};
static_assert(sizeof(SkinVertexA) == 32);

// 40 bytes, for normal-mapped materials.
struct SkinVertexB {
  QTK::u16 position[4];  // x, y, z, sway sine term
  QTK::u16 texCoords[2];
  QTK::u32 bones;
  QTK::u16 weights[4];
  QTK::u16 tangent[4];   // x, y, z, handedness x 1000
  QTK::u16 binormal[4];  // x, y, z x 1000, sway cosine term
};
static_assert(sizeof(SkinVertexB) == 40);

inline constexpr Platform::Gfx::VertexElement kSkinElementsA[] = {
    {0, 0, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 8, Platform::Gfx::kDeclShort2, 0, Platform::Gfx::kUsageTexCoord, 0},
    {0, 12, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 0},
    {0, 16, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 1},
    {0, 20, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 1},
    {0, 28, Platform::Gfx::kDeclShort2, 0, Platform::Gfx::kUsageTexCoord, 2},
    Platform::Gfx::kDeclEnd,
};
inline constexpr Platform::Gfx::VertexElement kSkinElementsB[] = {
    {0, 0, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 8, Platform::Gfx::kDeclShort2, 0, Platform::Gfx::kUsageTexCoord, 0},
    {0, 12, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 0},
    {0, 16, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 1},
    {0, 24, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 2},
    {0, 32, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 3},
    Platform::Gfx::kDeclEnd,
};

struct SkinBone {
  QTK::StringId name;  // lower-cased, at most 63 characters
  QTK::i32 parent = -1;
  Matrix3x4 offset;  // model space to bone space
  Matrix3x4 bind;    // the inverse of the offset
  float extra = 0.0f;
};

class SkinMesh : public IMesh {
 public:
  QTK::i32 GetKind() override { return kMeshSkinned; }
  IRenderObj* CreateRenderObj() override;
  QTK::i32 GetVertexCount() override { return QTK::i32(m_vertexCount); }
  QTK::i32 GetTriangleCount() override { return QTK::i32(m_indexCount / 3); }
  bool IsRigid() override { return false; }
  // A bad magic is fatal; damage (cut data, counts past the end, an index past
  // the vertices, a weighted bone index past the bones), more than 70 bones, a
  // layout-2 file outside the container or an exhausted pool gives false.
  bool Load(QTK::IReadStream& stream, const char* name, MeshGeometry* geometry) override;
  bool Load(QTK::IReadStream& stream, QTK::u64 bytesLeft, const char* name);

  const std::vector<SkinBone>& GetBones() const { return m_bones; }
  QTK::u32 GetReservedCount() const { return m_reserved; }
  QTK::u32 GetLayout() const { return m_layout; }
  QTK::u32 GetIndexCount() const { return m_indexCount; }
  VertexBuffer& GetVertexBuffer() { return m_vertices; }
  IndexBuffer& GetIndexBuffer() { return m_indices; }

 private:
  bool LoadContainer(QTK::IReadStream& stream, QTK::u64 bytesLeft);

  QTK::u32 m_vertexCount = 0;
  QTK::u32 m_indexCount = 0;
  QTK::u32 m_reserved = 0;
  QTK::u32 m_layout = 1;
  std::vector<SkinBone> m_bones;
  VertexBuffer m_vertices;
  IndexBuffer m_indices;
};

struct SkinAnimBone {
  QTK::StringId name;
  QTK::i32 parent = -1;
  QTK::Matrix4F matrix;
};

class SkinMeshAnim : public IRenderAnim {
 public:
  QTK::i32 GetKind() override { return kMeshSkinned; }
  // False for no mesh, another kind or a mesh with more bones; otherwise
  // whether every mesh bone's name is among the animation's (any mesh matches
  // an animation without names).
  bool IsCompatible(IMesh* mesh) override;
  // A bad magic is fatal; damage, no frames or a duration of 0 gives false.
  bool Load(QTK::IReadStream& stream, QTK::u64 bytesLeft, const char* name);

  QTK::u32 GetFrameCount() const { return m_frameCount; }
  QTK::u32 GetBoneCount() const { return m_boneCount; }
  const float* GetSphere() const { return m_sphere; }
  bool HasBoneNames() const { return !m_bones.empty(); }
  const std::vector<SkinAnimBone>& GetBones() const { return m_bones; }
  // The key of frame f and bone b.
  const Matrix3x4& GetKey(QTK::u32 frame, QTK::u32 bone) const {
    return m_keys[size_t(frame) * m_boneCount + bone];
  }
  // The animation bone of that name, or -1.
  QTK::i32 FindBone(QTK::StringId name) const;

 private:
  QTK::u32 m_frameCount = 0;
  QTK::u32 m_boneCount = 0;
  float m_sphere[4] = {};
  std::vector<Matrix3x4> m_keys;
  std::vector<SkinAnimBone> m_bones;
};

class SkinMeshCache : public MeshCache {
 public:
  bool Load(const char* path, Handle& out, int option) override;
};
class SkinAnimCache : public RenderAnimCache {
 public:
  bool Load(const char* path, Handle& out, int option) override;
};

// The bone name as meshes and animations keep it: cut to 63 characters,
// lower-cased, interned.
QTK::StringId SkinBoneName(const char* text, size_t length);

// A second initialisation is fatal ("SkinMeshFactory is singleton"); a
// declaration that cannot be made is a fatal device error.
void InitSkinMeshFactory(Platform::Gfx::Device* device, VertexBufferList* vertexPool,
                         IndexBufferList* indexPool);
void DoneSkinMeshFactory();
SkinMeshCache* GetSkinMeshCache();
SkinAnimCache* GetSkinAnimCache();
// Layout 1 (false) or layout 2 (true).
Platform::Gfx::VertexDeclaration* GetSkinMeshDeclaration(bool tangentFrame);

QTK::RCPtr<IMesh> LoadSkinMesh(const char* name);
QTK::RCPtr<IRenderAnim> LoadSkinMeshAnim(const char* name);
void ReleaseSkinMeshResources(QTK::RCPtr<IMesh>& mesh, QTK::RCPtr<IRenderAnim>& anim);

}  // namespace VNX
