/*
 * Loads vertex-animated meshes, whose data comes in two files. The mesh file supplies texture
 * coordinates and indices; the animation file supplies a position and normal per vertex and frame.
 * VertexMeshAnim::Load joins them into one vertex range with a block per pair of neighbouring
 * frames, each vertex holding both the current and the next state. The mesh must therefore be
 * loaded before its animation, and it reaches the animation's loader through the factory's current
 * pointer. The factory must be initialised first, and its state has no lock.
 */
#include "vnx/mesh/meVertexMesh.h"

#include <cstring>
#include <memory>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/mesh/meMeshFile.h"
#include "vnx/mesh/meVertexMeshRenderObj.h"
#include "vnx/render/reStaticVertex.h"
#include "vnx/render/reVertexPack.h"

namespace VNX {

using QTK::u16;
using QTK::u32;
using QTK::u64;

namespace Gfx = Platform::Gfx;

namespace {


// The pools are borrowed and only forgotten at shutdown. The current pointer is set just for the
// duration of one LoadVertexMeshAnim call and is null otherwise.
struct Factory {
  bool ready = false;
  VertexBufferList* vertexPool = nullptr;
  IndexBufferList* indexPool = nullptr;
  Gfx::VertexDeclaration* declaration = nullptr;
  std::unique_ptr<VertexMeshCache> meshes;
  std::unique_ptr<VertexAnimCache> anims;
  VertexMesh* current = nullptr;
};
Factory g_factory;

bool Fail(const char* kind, const char* name, const char* why) {
  QTK_LOG_ERROR(g_dcVNX, "%s '%s' not loaded: %s", kind, name, why);
  return false;
}

}  // namespace

IRenderObj* VertexMesh::CreateRenderObj() { return new VertexMeshRenderObj(); }

// The geometry argument is ignored: this kind offers no CPU copy, and the caller's structure stays
// untouched.
bool VertexMesh::Load(QTK::IReadStream& stream, const char* name, MeshGeometry*) {
  return Load(stream, GetStreamBytesLeft(stream), name);
}

bool VertexMesh::Load(QTK::IReadStream& stream, u64 bytesLeft, const char* name) {
  SetName(name ? name : "");
  const char* label = m_name.c_str();
  MeshReader r(stream, bytesLeft);
  u32 magic = 0, version = 0, v = 0, indexCount = 0;
  if (!r.U32(magic)) return Fail("VertexMesh", label, "the header is cut");
  // Tested before the rest of the header is read, so a short file of another type ends as a bad
  // header and not as a cut one.
  if (magic != kVertexMeshMagic) QTK::Debug::Fatal("[Load error] VertexMesh '%s' has bad header!", label);
  if (!r.U32(version) || !r.U32(v) || !r.U32(indexCount)) return Fail("VertexMesh", label, "the header is cut");
  // A vertex takes 8 bytes here, its two texture coordinates, and an index takes 2: 100 vertices
  // and 300 indices need 1400 bytes. The check precedes the resizing, so the counts cannot ask for
  // more than the file holds.
  if (u64(v) * 8 + u64(indexCount) * 2 > r.Left())
    return Fail("VertexMesh", label, "the counts reach past the end of the file");
  // Kept in CPU memory after the load, because VertexMeshAnim::Load packs these coordinates into
  // the vertices of each segment.
  m_texCoords.resize(size_t(v) * 2);
  std::vector<u16> indices(indexCount);
  if (!r.Bytes(m_texCoords.data(), u64(v) * 8) || !r.Bytes(indices.data(), u64(indexCount) * 2))
    return Fail("VertexMesh", label, "the file is cut");
  for (u16 index : indices)
    if (index >= v) return Fail("VertexMesh", label, "an index lies past the vertices");
  m_vertexCount = v;
  m_indexCount = indexCount;
  // A mesh without indices loads successfully with no buffer, even when the factory is not
  // initialised.
  if (!indexCount) return true;
  if (!g_factory.indexPool) return Fail("VertexMesh", label, "the vertex-mesh factory is not initialised");
  if (!g_factory.indexPool->Alloc(m_indices, indexCount, kVBStatic))
    return Fail("VertexMesh", label, "the index pool is exhausted");
  auto* data = static_cast<u16*>(QTK::Alloc(size_t(indexCount) * 2));
  std::memcpy(data, indices.data(), size_t(indexCount) * 2);
  if (!WriteMeshIndices(m_indices, data, indexCount)) {
    // The range taken from the pool is given back before the failure is reported.
    m_indices.Release();
    return Fail("VertexMesh", label, "the index buffer could not be locked");
  }
  return true;
}

// Needs a loaded mesh with the same vertex count, since vertex i of a frame takes the mesh's
// texture coordinate i. The mesh is used only during this call.
bool VertexMeshAnim::Load(QTK::IReadStream& stream, u64 bytesLeft, const char* name, VertexMesh& mesh) {
  SetName(name ? name : "");
  const char* label = m_name.c_str();
  MeshReader r(stream, bytesLeft);
  u32 magic = 0, version = 0, flags = 0, v = 0, frames = 0, duration = 0;
  if (!r.U32(magic)) return Fail("VertexMeshAnim", label, "the header is cut");
  if (magic != kVertexAnimMagic) QTK::Debug::Fatal("[Load error] VertexMeshAnim '%s' has bad header!", label);
  // Read only to move the stream on: six fields of 4 bytes, the 16-byte sphere and these 24 bytes
  // put the first frame at byte 64.
  QTK::u8 reserved[24];
  if (!r.U32(version) || !r.U32(flags) || !r.U32(v) || !r.U32(frames) || !r.U32(duration) ||
      !r.Bytes(m_sphere, 16) || !r.Bytes(reserved, sizeof reserved))
    return Fail("VertexMeshAnim", label, "the header is cut");
  // One frame has no segment, and a looped file of no frames would claim 2^32 - 1.
  if (frames < 2) return Fail("VertexMeshAnim", label, "fewer than two frames");
  if (duration == 0) return Fail("VertexMeshAnim", label, "a duration of 0");
  if (v != u32(mesh.GetVertexCount())) return Fail("VertexMeshAnim", label, "its vertex count is not its mesh's");
  m_looped = (flags & kVertexAnimLooped) != 0;
  // A looped file leaves out its last frame, which equals the first. With 5 frames it stores 4,
  // while a file that is not looped stores all 5; both give 4 segments.
  const u32 stored = m_looped ? frames - 1 : frames;
  // One stored vertex is six floats, position then normal, hence 24 bytes.
  const u64 frameBytes = u64(stored) * v * 24;
  if (frameBytes > r.Left()) return Fail("VertexMeshAnim", label, "the frames reach past the end of the file");
  std::vector<float> records(size_t(frameBytes / 4));
  if (!r.Bytes(records.data(), frameBytes)) return Fail("VertexMeshAnim", label, "the file is cut");
  m_vertexCount = v;
  m_frameCount = frames;
  // Limited to the largest signed value, so that a huge duration does not turn negative in the
  // cast.
  m_duration = QTK::i32(duration > 0x7FFFFFFFu ? 0x7FFFFFFFu : duration);
  // One vertex per mesh vertex and segment: 5 frames of 100 vertices make 400. At least two frames
  // are certain here, so the count is 0 only for a mesh without vertices, which needs no buffer.
  const u64 count = u64(frames - 1) * v;
  if (!count) return true;
  // Keeps the buffer's size in bytes within 32 bits, which also means the cast of count to u32
  // below loses nothing.
  if (count > 0xFFFFFFFFu / sizeof(TweenVertex)) return Fail("VertexMeshAnim", label, "too many vertices");
  if (!g_factory.vertexPool) return Fail("VertexMeshAnim", label, "the vertex-mesh factory is not initialised");
  if (!g_factory.vertexPool->Alloc(m_vertices, u32(count), sizeof(TweenVertex), kVBStatic))
    return Fail("VertexMeshAnim", label, "the vertex pool is exhausted");
  auto* out = static_cast<TweenVertex*>(QTK::Alloc(size_t(count) * sizeof(TweenVertex)));
  const std::vector<float>& uv = mesh.GetTexCoords();
  // Records are ordered by frame, then by vertex. With 100 vertices, vertex 5 of frame 2 starts at
  // float 205 x 6 = 1230, and its normal at 1233.
  auto position = [&](u32 frame, u32 vertex, u16 out4[4]) {
    PackPosition(out4, &records[(size_t(frame) * v + vertex) * 6], 300);
  };
  auto normal = [&](u32 frame, u32 vertex) { return PackNormal(&records[(size_t(frame) * v + vertex) * 6 + 3]); };
  for (u32 s = 0; s + 1 < frames; ++s) {
    // The last segment of a loop leads back to frame 0. With 4 looped frames the segments are 0 to
    // 1, 1 to 2 and 2 to 0, so the frame that was not stored is never read.
    const u32 next = m_looped && s == frames - 2 ? 0 : s + 1;
    for (u32 i = 0; i < v; ++i) {
      TweenVertex& t = out[size_t(s) * v + i];
      position(s, i, t.current);
      position(next, i, t.next);
      t.currentNormal = normal(s, i);
      t.nextNormal = normal(next, i);
      // The texture coordinates do not change over time but are repeated in each segment, because
      // a segment is a complete set of vertices.
      PackTexCoord(&uv[size_t(i) * 2], t.texCoords[0], t.texCoords[1]);
      t.texCoords[2] = t.texCoords[3] = 1;
    }
  }
  BufferUpload::UploadVertices(&m_vertices, out, RenderDevice::IsDeviceThread());
  return true;
}

bool VertexMeshCache::Load(const char* path, Handle& out, int) {
  return LoadMeshObject<VertexMesh>(path, out, [&](VertexMesh& mesh, QTK::IReadStream& stream, u64 bytes) {
    return mesh.Load(stream, bytes, path);
  });
}

bool VertexAnimCache::Load(const char* path, Handle& out, int) {
  VertexMesh* mesh = g_factory.current;
  // Without a current mesh there is nothing to check the vertex count against, so an animation can
  // be loaded from its file only through LoadVertexMeshAnim.
  if (!mesh) return false;
  return LoadMeshObject<VertexMeshAnim>(path, out, [&](VertexMeshAnim& anim, QTK::IReadStream& stream, u64 bytes) {
    return anim.Load(stream, bytes, path, *mesh);
  });
}

void InitVertexMeshFactory(Gfx::Device* device, VertexBufferList* vertexPool, IndexBufferList* indexPool) {
  if (g_factory.ready) QTK::Debug::Fatal("[Load error] VertexMeshFactory is singleton");
  g_factory.ready = true;
  g_factory.vertexPool = vertexPool;
  g_factory.indexPool = indexPool;
  g_factory.meshes = std::make_unique<VertexMeshCache>();
  g_factory.anims = std::make_unique<VertexAnimCache>();
  g_factory.declaration = nullptr;
  // A missing device counts as a failed creation. Failure is logged and leaves the declaration
  // null, but the caches and pools stay in place, so loading still works.
  const Gfx::Result r =
      device ? device->CreateVertexDeclaration(kTweenElements, &g_factory.declaration) : Gfx::kErrFail;
  if (Gfx::Failed(r)) {
    g_factory.declaration = nullptr;
    LogDXError(r, "VertexMesh vertex declaration failed");
  }
}

// Each step accepts null, so a call without a preceding Init simply restores the defaults.
void DoneVertexMeshFactory() {
  if (g_factory.declaration) g_factory.declaration->Release();
  g_factory.declaration = nullptr;
  g_factory.anims.reset();
  g_factory.meshes.reset();
  g_factory.vertexPool = nullptr;
  g_factory.indexPool = nullptr;
  g_factory.current = nullptr;
  g_factory.ready = false;
}

VertexMeshCache* GetVertexMeshCache() { return g_factory.meshes.get(); }
VertexAnimCache* GetVertexAnimCache() { return g_factory.anims.get(); }
Gfx::VertexDeclaration* GetVertexMeshDeclaration() { return g_factory.declaration; }

// The handle stays null when the factory is not initialised or the mesh does not load.
QTK::RCPtr<IMesh> LoadVertexMesh(const char* name) {
  QTK::RCPtr<IMesh> mesh;
  if (g_factory.meshes) g_factory.meshes->Get(name, mesh);
  return mesh;
}

QTK::RCPtr<IRenderAnim> LoadVertexMeshAnim(IMesh* mesh, const char* name) {
  QTK::RCPtr<IRenderAnim> anim;
  if (!mesh || mesh->GetKind() != kMeshVertexAnimated || !g_factory.anims) return anim;
  // The kind was checked above, which makes this cast valid. The cache passes its loader only a
  // path, so the mesh travels through the factory. It is cleared on both exits, including when a
  // bad header throws; otherwise a later load could use a mesh that no longer exists.
  g_factory.current = static_cast<VertexMesh*>(mesh);
  try {
    g_factory.anims->Get(name, anim);
  } catch (...) {
    g_factory.current = nullptr;
    throw;
  }
  g_factory.current = nullptr;
  return anim;
}

// The caches are asked to unload while the caller's handles still name the objects, and the
// handles are cleared last. Without an initialised factory only the handles are released.
void ReleaseVertexMeshResources(QTK::RCPtr<IMesh>& mesh, QTK::RCPtr<IRenderAnim>& anim) {
  if (g_factory.meshes) g_factory.meshes->Unload(mesh);
  if (g_factory.anims) g_factory.anims->Unload(anim);
  mesh.Release();
  anim.Release();
}

}  // namespace VNX
