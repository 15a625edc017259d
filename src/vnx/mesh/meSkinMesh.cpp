/*
 * Decodes skinned meshes and skeletal animations from streams, packs the vertices into GPU buffers
 * and keeps the bones and keys in memory. Both mesh formats, the mesh's own and the shared
 * container, are first turned into SkinSource records; Upload then checks, packs and writes them,
 * and after that the loader sets the bones and counts. Animations need no pools and end as one
 * flat array of keys, frame after frame. Pools, vertex declarations and caches sit in g_factory,
 * so InitSkinMeshFactory has to run before a mesh with vertices can load.
 */
#include "vnx/mesh/meSkinMesh.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/mesh/meMeshContainer.h"
#include "vnx/mesh/meMeshFile.h"
#include "vnx/mesh/meSkinMeshRenderObj.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/render/reVertexPack.h"

namespace VNX {

using QTK::u16;
using QTK::u32;
using QTK::u64;
using QTK::u8;

namespace Gfx = Platform::Gfx;

namespace {

// A 64-byte name, a 4-byte parent and a 64-byte matrix: 64 + 4 + 64 = 132.
constexpr u64 kBoneRecordV1 = 132;
// Position 12, normal 12, texture coordinates 8, bone indices 4 and weights 16 make 52 bytes;
// there is no tangent or binormal.
constexpr u64 kVertexRecord = 52;
// Weights below these are dropped with their index before packing.
constexpr float kMinWeightA = 0.01f;
constexpr float kMinWeightB = 0.0038f;

// Process-wide state, filled by InitSkinMeshFactory and emptied by DoneSkinMeshFactory. The pools
// are borrowed from the caller, while the declarations are released and the caches destroyed on
// shutdown.
struct Factory {
  bool ready = false;
  VertexBufferList* vertexPool = nullptr;
  IndexBufferList* indexPool = nullptr;
  Gfx::VertexDeclaration* declarationA = nullptr;
  Gfx::VertexDeclaration* declarationB = nullptr;
  std::unique_ptr<SkinMeshCache> meshes;
  std::unique_ptr<SkinAnimCache> anims;
};
Factory g_factory;

// The result is false in every case, so a loader can log the reason and leave in one return
// statement.
bool Fail(const char* kind, const char* name, const char* why) {
  QTK_LOG_ERROR(g_dcVNX, "%s '%s' not loaded: %s", kind, name, why);
  return false;
}

// One vertex before packing, from a file record or the container's arrays.
struct SkinSource {
  // The zero defaults matter: an optional array that the container lacks leaves its fields at 0.
  float position[3] = {};
  float normal[3] = {};
  float uv[2] = {};
  u8 bones[4] = {};
  float weights[4] = {};
  float tangent[4] = {};
  float binormal[3] = {};
};

// A file matrix (16 floats, row vectors) as a 3x4 block and its inverse.
void ReadBoneMatrix(const u8* bytes, Matrix3x4& block, Matrix3x4* inverse = nullptr) {
  // The bytes come from inside a record and need not be aligned for floats, so they are copied
  // rather than cast.
  QTK::Matrix4F m;
  std::memcpy(m.m, bytes, 64);
  Matrix4x4To3x4(m, block);
  if (!inverse) return;
  QTK::Matrix4F inv;
  // A matrix that cannot be inverted gets the identity as its inverse, so a degenerate offset does
  // not stop the load.
  if (!QTK::Inverse(m, inv)) inv = QTK::Matrix4F::Identity();
  Matrix4x4To3x4(inv, *inverse);
}

// Reads the bone records (136 bytes each; 132 without the extra float).
void ReadBones(const u8* bytes, u32 count, u64 recordSize, std::vector<SkinBone>& out) {
  out.resize(count);
  for (u32 i = 0; i < count; ++i) {
    const u8* rec = bytes + i * recordSize;
    SkinBone& b = out[i];
    b.name = SkinBoneName(reinterpret_cast<const char*>(rec), 64);
    std::memcpy(&b.parent, rec + 64, 4);
    ReadBoneMatrix(rec + 68, b.offset, &b.bind);
    b.extra = 0.0f;
    // The extra float starts at byte 132, right after the matrix; in a 132-byte record that is
    // already the next bone's name.
    if (recordSize >= 136) std::memcpy(&b.extra, rec + 132, 4);
  }
}

// Drops light weights with their index; false when a weighted index is not a
// bone of the mesh.
bool PrepareWeights(SkinSource& s, float minimum, u32 boneCount) {
  for (int k = 0; k < 4; ++k) {
    // The index is cleared too, so a stray index on an unused slot does not reject the mesh: in
    // layout 1, weight 0.005 with index 200 becomes weight 0, index 0. The remaining weights are
    // not scaled up to make good the loss.
    if (s.weights[k] < minimum) {
      s.weights[k] = 0.0f;
      s.bones[k] = 0;
    } else if (s.bones[k] >= boneCount) {
      return false;
    }
  }
  return true;
}

// Each bone takes three vectors in the palette, so the packed value is the index of its first row.
// Indices 1, 2, 3, 4 become 3, 6, 9, 12 and pack to 0x0C030609. The highest index the loaders let
// through, 69, gives 207 and still fits its byte.
u32 PackBones(const u8 b[4]) {
  return (u32(b[0]) * 3 << 16) | (u32(b[1]) * 3 << 8) | (u32(b[2]) * 3) | (u32(b[3]) * 3 << 24);
}

u16 Fixed(float v, double scale) { return PackFixed(double(v) * scale); }
// The cast cuts the fraction off instead of rounding: 0.5 gives 5000, a third gives 3333, so three
// equal weights add up to 9999.
u16 Weight(float w) { return u16(QTK::i32(double(w) * 10000.0)); }

void PackA(const SkinSource& s, SkinVertexA& out) {
  for (int i = 0; i < 3; ++i) out.position[i] = Fixed(s.position[i], 1000);
  // A plain 1, not multiplied by 1000 like the other three components.
  out.position[3] = 1;
  PackTexCoord(s.uv, out.texCoords[0], out.texCoords[1]);
  out.normal = PackNormal(s.normal);
  out.bones = PackBones(s.bones);
  for (int k = 0; k < 4; ++k) out.weights[k] = Weight(s.weights[k]);
  GetSwayTerms(s.position, out.sway[0], out.sway[1]);
}

// This layout has no room of its own for the sway terms, so they travel in the spare fourth
// components of position and binormal. The source normal is not stored; the vertex carries the
// tangent and binormal instead.
void PackB(const SkinSource& s, SkinVertexB& out) {
  u16 sine, cosine;
  GetSwayTerms(s.position, sine, cosine);
  for (int i = 0; i < 3; ++i) out.position[i] = Fixed(s.position[i], 1000);
  out.position[3] = sine;
  PackTexCoord(s.uv, out.texCoords[0], out.texCoords[1]);
  out.bones = PackBones(s.bones);
  for (int k = 0; k < 4; ++k) out.weights[k] = Weight(s.weights[k]);
  for (int k = 0; k < 4; ++k) out.tangent[k] = Fixed(s.tangent[k], 1000);
  for (int k = 0; k < 3; ++k) out.binormal[k] = Fixed(s.binormal[k], 1000);
  out.binormal[3] = cosine;
}

}  // namespace

// Reading stops at the length, at 63 characters or at the first zero, whichever comes first, so a
// 64-byte name field without a terminator is not overrun. Meshes, animations and name lookups have
// to go through here, or the same bone would get different ids.
QTK::StringId SkinBoneName(const char* text, size_t length) {
  std::string name;
  for (size_t i = 0; i < length && i < 63 && text[i]; ++i)
    name += char(std::tolower(static_cast<unsigned char>(text[i])));
  return QTK::StringId(name.c_str());
}

IRenderObj* SkinMesh::CreateRenderObj() { return new SkinMeshRenderObj(); }

// The geometry argument is ignored; the rest of the stream counts as the mesh's data.
bool SkinMesh::Load(QTK::IReadStream& stream, const char* name, MeshGeometry*) {
  return Load(stream, GetStreamBytesLeft(stream), name);
}

namespace {

// Packs and uploads the vertices, then writes the indices.
bool Upload(const char* label, std::vector<SkinSource>& sources, const std::vector<u16>& indices, u32 layout,
            u32 boneCount, VertexBuffer& vertices, IndexBuffer& indexBuffer) {
  // Indices, then weights and bones, are checked before anything is allocated, so a mesh refused
  // for its data takes nothing from the pools.
  const u32 v = u32(sources.size());
  for (u16 index : indices)
    if (index >= v) return Fail("SkinMesh", label, "an index lies past the vertices");
  const float minimum = layout == 2 ? kMinWeightB : kMinWeightA;
  for (SkinSource& s : sources)
    if (!PrepareWeights(s, minimum, boneCount))
      return Fail("SkinMesh", label, "a bone index lies past the bones");
  if (v) {
    if (!g_factory.vertexPool) return Fail("SkinMesh", label, "the skinned-mesh factory is not initialised");
    const u32 stride = layout == 2 ? sizeof(SkinVertexB) : sizeof(SkinVertexA);
    if (!g_factory.vertexPool->Alloc(vertices, v, stride, kVBStatic))
      return Fail("SkinMesh", label, "the vertex pool is exhausted");
    void* out = QTK::Alloc(size_t(v) * stride);
    for (u32 i = 0; i < v; ++i) {
      if (layout == 2)
        PackB(sources[i], static_cast<SkinVertexB*>(out)[i]);
      else
        PackA(sources[i], static_cast<SkinVertexA*>(out)[i]);
    }
    // The packed block is handed over here and must not be touched afterwards; the flag tells the
    // upload whether this is the device thread.
    BufferUpload::UploadVertices(&vertices, out, RenderDevice::IsDeviceThread());
  }
  // A mesh without indices is accepted. With no vertices, any index would have failed the range
  // check above, so an empty mesh also ends here without using a pool.
  if (indices.empty()) return true;
  if (!g_factory.indexPool) return Fail("SkinMesh", label, "the skinned-mesh factory is not initialised");
  if (!g_factory.indexPool->Alloc(indexBuffer, u32(indices.size()), kVBStatic)) {
    // The vertices are already allocated at this point, so they are given back before the load
    // fails.
    vertices.Release();
    return Fail("SkinMesh", label, "the index pool is exhausted");
  }
  auto* data = static_cast<u16*>(QTK::Alloc(indices.size() * 2));
  std::memcpy(data, indices.data(), indices.size() * 2);
  if (!WriteMeshIndices(indexBuffer, data, u32(indices.size()))) {
    indexBuffer.Release();
    vertices.Release();
    return Fail("SkinMesh", label, "the index buffer could not be locked");
  }
  return true;
}

}  // namespace

bool SkinMesh::Load(QTK::IReadStream& stream, u64 bytesLeft, const char* name) {
  // The name is set first because label points into m_name and goes into the messages below;
  // m_name must not change while label is in use.
  SetName(name ? name : "");
  const char* label = m_name.c_str();
  MeshReader r(stream, bytesLeft);
  u32 magic = 0, version = 0;
  if (!r.U32(magic)) return Fail("SkinMesh", label, "the header is cut");
  if (magic != kSkinMeshMagic && magic != kMeshContainerMagic)
    QTK::Debug::Fatal("[Load error] SkinMesh '%s' has bad header!", label);
  if (!r.U32(version)) return Fail("SkinMesh", label, "the header is cut");
  if (magic == kMeshContainerMagic) {
    if (version != kMeshContainerVersion)
      QTK::Debug::Fatal("[Load error] SkinMesh '%s' has bad header!", label);
    // Magic and version are already consumed, so the container reader starts behind them and gets
    // the remaining byte count.
    return LoadContainer(stream, r.Left());
  }
  // In order: bone count, reserved count, vertex count, index count and layout.
  u32 h[6];
  if (!r.Bytes(h, sizeof h)) return Fail("SkinMesh", label, "the header is cut");
  const u32 boneCount = h[0], v = h[2], indexCount = h[3], layout = h[4];
  if (layout != 1) return Fail("SkinMesh", label, "its records carry no tangent frame for layout 2");
  if (boneCount > kSkinMaxBones) return Fail("SkinMesh", label, "more than 70 bones");
  const u64 recordSize = version >= 2 ? kMeshBoneRecordSize : kBoneRecordV1;
  // Computed in 64 bits and tested before the vectors are sized, so a damaged count cannot ask for
  // more memory than the file could fill. A version 1 file with 2 bones, 4 vertices and 6 indices
  // needs 264 + 208 + 12 = 484 bytes.
  if (u64(boneCount) * recordSize + u64(v) * kVertexRecord + u64(indexCount) * 2 > r.Left())
    return Fail("SkinMesh", label, "the counts reach past the end of the file");
  std::vector<u8> bones(size_t(boneCount * recordSize));
  std::vector<u8> records(size_t(u64(v) * kVertexRecord));
  std::vector<u16> indices(indexCount);
  if (!r.Bytes(bones.data(), bones.size()) || !r.Bytes(records.data(), records.size()) ||
      !r.Bytes(indices.data(), u64(indexCount) * 2))
    return Fail("SkinMesh", label, "the file is cut");
  std::vector<SkinBone> parsed;
  ReadBones(bones.data(), boneCount, recordSize, parsed);
  std::vector<SkinSource> sources(v);
  for (u32 i = 0; i < v; ++i) {
    const u8* rec = records.data() + size_t(i) * kVertexRecord;
    SkinSource& s = sources[i];
    std::memcpy(s.position, rec, 12);
    std::memcpy(s.normal, rec + 12, 12);
    std::memcpy(s.uv, rec + 24, 8);
    std::memcpy(s.bones, rec + 32, 4);
    std::memcpy(s.weights, rec + 36, 16);
  }
  // Bones and counts change after the upload succeeds, so a failure leaves them at their earlier
  // values.
  if (!Upload(label, sources, indices, 1, boneCount, m_vertices, m_indices)) return false;
  m_bones = std::move(parsed);
  m_reserved = h[1];
  m_vertexCount = v;
  m_indexCount = indexCount;
  m_layout = 1;
  return true;
}

bool SkinMesh::LoadContainer(QTK::IReadStream& stream, u64 bytesLeft) {
  const char* label = m_name.c_str();
  MeshContainer c;
  if (!ReadMeshContainer(stream, bytesLeft, c)) return Fail("SkinMesh", label, "the container is damaged");
  if (c.boneCount > kSkinMaxBones) return Fail("SkinMesh", label, "more than 70 bones");
  const u32 v = c.vertexCount;
  // The tangent-frame flag alone decides the layout, and with it the weight limit, vertex stride
  // and declaration.
  const bool frame = (c.flags & kMeshHasTangentFrames) != 0;
  const u32 layout = frame ? 2 : 1;
  std::vector<SkinSource> sources(v);
  for (u32 i = 0; i < v; ++i) {
    SkinSource& s = sources[i];
    // Missing arrays leave zeros. Without weights, each slot falls below the minimum and
    // PrepareWeights clears its bone index as well.
    if (!c.positions.empty()) std::memcpy(s.position, &c.positions[size_t(i) * 3], 12);
    if (!c.normals.empty()) std::memcpy(s.normal, &c.normals[size_t(i) * 3], 12);
    if (!c.texCoords.empty()) std::memcpy(s.uv, &c.texCoords[size_t(i) * 2], 8);
    // The four indices share one 32-bit value, lowest byte first: 0x04030201 gives bones 1, 2, 3,
    // 4.
    if (!c.boneIndices.empty())
      for (int k = 0; k < 4; ++k) s.bones[k] = u8(c.boneIndices[i] >> (8 * k));
    if (!c.boneWeights.empty()) std::memcpy(s.weights, &c.boneWeights[size_t(i) * 4], 16);
    // Relies on the container holding both arrays whenever the flag is set.
    if (frame) {
      std::memcpy(s.tangent, &c.tangentFrames[size_t(i) * 4], 16);
      std::memcpy(s.binormal, &c.binormals[size_t(i) * 3], 12);
    }
  }
  std::vector<u16> indices(c.indices.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = u16(c.indices[i]);
  std::vector<SkinBone> parsed;
  ReadBones(c.bones.data(), c.boneCount, kMeshBoneRecordSize, parsed);
  if (!Upload(label, sources, indices, layout, c.boneCount, m_vertices, m_indices)) return false;
  m_bones = std::move(parsed);
  m_reserved = c.reservedBoneCount;
  m_vertexCount = v;
  m_indexCount = u32(indices.size());
  m_layout = layout;
  return true;
}

// Applies the same rule as SkinMeshRenderObj::RebuildBoneMap, where a mismatch is fatal, so
// callers can ask here first.
bool SkinMeshAnim::IsCompatible(IMesh* mesh) {
  if (!mesh || mesh->GetKind() != kMeshSkinned) return false;
  const std::vector<SkinBone>& bones = static_cast<SkinMesh*>(mesh)->GetBones();
  if (bones.size() > m_boneCount) return false;
  // Without names bones are matched by index, and the count test above already covers that.
  if (m_bones.empty()) return true;
  for (const SkinBone& b : bones)
    if (FindBone(b.name) < 0) return false;
  return true;
}

// A linear search; with duplicate names the first bone wins.
QTK::i32 SkinMeshAnim::FindBone(QTK::StringId name) const {
  for (size_t i = 0; i < m_bones.size(); ++i)
    if (m_bones[i].name == name) return QTK::i32(i);
  return -1;
}

bool SkinMeshAnim::Load(QTK::IReadStream& stream, u64 bytesLeft, const char* name) {
  SetName(name ? name : "");
  const char* label = m_name.c_str();
  MeshReader r(stream, bytesLeft);
  u32 magic = 0, version = 0, flags = 0, frames = 0, boneCount = 0, duration = 0;
  if (!r.U32(magic)) return Fail("SkinMeshAnim", label, "the header is cut");
  if (magic != kSkinAnimMagic) QTK::Debug::Fatal("[Load error] SkinMeshAnim '%s' has bad header!", label);
  if (!r.U32(version) || !r.U32(flags) || !r.U32(frames) || !r.U32(boneCount) || !r.U32(duration) ||
      !r.Floats(m_sphere, 4))
    return Fail("SkinMeshAnim", label, "the header is cut");
  // At least one frame is required, which also keeps frames - 1 below from wrapping.
  if (frames == 0) return Fail("SkinMeshAnim", label, "no frames");
  if (duration == 0) return Fail("SkinMeshAnim", label, "a duration of 0");
  std::vector<Matrix3x4> keys;
  std::vector<SkinAnimBone> bones;
  // From version 3 on, the file has named bone records followed by ready 3x4 keys of 48 bytes;
  // older files hold bare 4x4 matrices of 64 bytes and no names.
  if (version >= 3) {
    if (u64(boneCount) * kMeshBoneRecordSize + u64(frames) * boneCount * 48 > r.Left())
      return Fail("SkinMeshAnim", label, "the counts reach past the end of the file");
    std::vector<u8> records(size_t(u64(boneCount) * kMeshBoneRecordSize));
    if (!r.Bytes(records.data(), records.size())) return Fail("SkinMeshAnim", label, "the file is cut");
    bones.resize(boneCount);
    for (u32 i = 0; i < boneCount; ++i) {
      const u8* rec = records.data() + size_t(i) * kMeshBoneRecordSize;
      bones[i].name = SkinBoneName(reinterpret_cast<const char*>(rec), 64);
      std::memcpy(&bones[i].parent, rec + 64, 4);
      std::memcpy(bones[i].matrix.m, rec + 68, 64);
    }
    keys.resize(size_t(u64(frames) * boneCount));
    // The keys are read straight into the array, so Matrix3x4 has to remain 12 packed floats.
    if (!r.Bytes(keys.data(), u64(keys.size()) * 48)) return Fail("SkinMeshAnim", label, "the file is cut");
  } else {
    const bool looped = (flags & kSkinAnimLooped) != 0;
    // An older looped file leaves out its last frame, which repeats the first. With 5 frames and 3
    // bones it stores 12 matrices; the array holds 15, and keys 12 to 14 are copied from 0 to 2.
    const u32 stored = looped ? frames - 1 : frames;
    if (u64(stored) * boneCount * 64 > r.Left())
      return Fail("SkinMeshAnim", label, "the counts reach past the end of the file");
    std::vector<u8> raw(size_t(u64(stored) * boneCount * 64));
    if (!r.Bytes(raw.data(), raw.size())) return Fail("SkinMeshAnim", label, "the file is cut");
    keys.resize(size_t(u64(frames) * boneCount));
    for (size_t k = 0; k < size_t(u64(stored) * boneCount); ++k) ReadBoneMatrix(raw.data() + k * 64, keys[k]);
    if (looped)
      for (u32 b = 0; b < boneCount; ++b) keys[size_t(frames - 1) * boneCount + b] = keys[b];
  }
  m_keys = std::move(keys);
  m_bones = std::move(bones);
  m_frameCount = frames;
  m_boneCount = boneCount;
  // Clamped so that it stays positive as a signed value; UpdateSkeleton does nothing for a
  // duration of 0 or less.
  m_duration = QTK::i32(duration > 0x7FFFFFFFu ? 0x7FFFFFFFu : duration);
  return true;
}

bool SkinMeshCache::Load(const char* path, Handle& out, int) {
  // The option is ignored. The path becomes the mesh's name and so appears in its log messages.
  return LoadMeshObject<SkinMesh>(path, out, [&](SkinMesh& mesh, QTK::IReadStream& stream, u64 bytes) {
    return mesh.Load(stream, bytes, path);
  });
}

bool SkinAnimCache::Load(const char* path, Handle& out, int) {
  return LoadMeshObject<SkinMeshAnim>(path, out,
                                      [&](SkinMeshAnim& anim, QTK::IReadStream& stream, u64 bytes) {
                                        return anim.Load(stream, bytes, path);
                                      });
}

void InitSkinMeshFactory(Gfx::Device* device, VertexBufferList* vertexPool, IndexBufferList* indexPool) {
  if (g_factory.ready) QTK::Debug::Fatal("SkinMeshFactory is singleton");
  g_factory.ready = true;
  g_factory.vertexPool = vertexPool;
  g_factory.indexPool = indexPool;
  g_factory.meshes = std::make_unique<SkinMeshCache>();
  g_factory.anims = std::make_unique<SkinAnimCache>();
  g_factory.declarationA = g_factory.declarationB = nullptr;
  // Without a device, pools and caches are still set up and the declarations stay null.
  if (!device) return;
  if (Gfx::Failed(device->CreateVertexDeclaration(kSkinElementsA, &g_factory.declarationA)) ||
      Gfx::Failed(device->CreateVertexDeclaration(kSkinElementsB, &g_factory.declarationB))) {
    g_factory.declarationA = g_factory.declarationB = nullptr;
    DXFatalError("SkinMesh vertex declaration failed");
  }
}

// Also works if the factory was never initialised, since the pointers are then null. The pools are
// merely forgotten, as they belong to the caller, and clearing ready allows a new initialisation.
void DoneSkinMeshFactory() {
  if (g_factory.declarationA) g_factory.declarationA->Release();
  if (g_factory.declarationB) g_factory.declarationB->Release();
  g_factory.declarationA = g_factory.declarationB = nullptr;
  g_factory.anims.reset();
  g_factory.meshes.reset();
  g_factory.vertexPool = nullptr;
  g_factory.indexPool = nullptr;
  g_factory.ready = false;
}

// Both caches are null before initialisation and after shutdown.
SkinMeshCache* GetSkinMeshCache() { return g_factory.meshes.get(); }
SkinAnimCache* GetSkinAnimCache() { return g_factory.anims.get(); }
Gfx::VertexDeclaration* GetSkinMeshDeclaration(bool tangentFrame) {
  return tangentFrame ? g_factory.declarationB : g_factory.declarationA;
}

// Gives an empty pointer without the factory. The result of Get is not checked here, so callers
// have to test the pointer.
QTK::RCPtr<IMesh> LoadSkinMesh(const char* name) {
  QTK::RCPtr<IMesh> mesh;
  if (g_factory.meshes) g_factory.meshes->Get(name, mesh);
  return mesh;
}

QTK::RCPtr<IRenderAnim> LoadSkinMeshAnim(const char* name) {
  QTK::RCPtr<IRenderAnim> anim;
  if (g_factory.anims) g_factory.anims->Get(name, anim);
  return anim;
}

// The caches are told while the pointers still name their objects; the references are dropped
// afterwards, even when the factory is gone.
void ReleaseSkinMeshResources(QTK::RCPtr<IMesh>& mesh, QTK::RCPtr<IRenderAnim>& anim) {
  if (g_factory.meshes) g_factory.meshes->Unload(mesh);
  if (g_factory.anims) g_factory.anims->Unload(anim);
  mesh.Release();
  anim.Release();
}

}  // namespace VNX
