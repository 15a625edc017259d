/*
 * Turns a static mesh file or a mesh container into either GPU buffers or CPU geometry. Load
 * brings both formats to one form, an array of raw records plus 16-bit indices, and checks the
 * indices before either branch uses them. The records are unpacked into SourceVertex values, from
 * which the CPU branch copies floats and the GPU branch packs 16-bit vertices, once per copy, with
 * a sway term computed from the position. The layout number steers the stride, the offsets, the
 * packer and the copy limit. The GPU branch takes the copy count and the pools from the
 * static-mesh factory, which must be initialised first.
 */
#include "vnx/mesh/meStaticMesh.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/mesh/meMeshContainer.h"
#include "vnx/mesh/meMeshFile.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/mesh/meStaticMeshRenderObj.h"
#include "vnx/render/reStaticVertex.h"
#include "vnx/render/reVertexPack.h"

namespace VNX {

using QTK::u16;
using QTK::u32;
using QTK::u64;
using QTK::u8;

namespace {


// One file record unpacked; slots the layout lacks stay zero.
struct SourceVertex {
  float position[3] = {};
  float normal[3] = {};
  float tangent[4] = {};
  float binormal[3] = {};
  float uv0[2] = {};
  float uv1[2] = {};
};

bool HasTangentFrame(u32 layout) { return layout == 2 || layout == 5; }

// The offsets are running sums of the packed floats: with a tangent frame, 12 bytes of position,
// 16 of tangent and 12 of binormal put uv0 at 40; with a normal, uv0 lies at 24. They must agree
// with GetStaticMeshStride, or the last read would leave the record.
void Unpack(const u8* record, u32 layout, SourceVertex& v) {
  auto floats = [&](float* out, size_t offset, size_t n) { std::memcpy(out, record + offset, n * 4); };
  floats(v.position, 0, 3);
  if (HasTangentFrame(layout)) {
    floats(v.tangent, 12, 4);
    floats(v.binormal, 28, 3);
    floats(v.uv0, 40, 2);
    if (layout == 5) floats(v.uv1, 48, 2);
  } else {
    floats(v.normal, 12, 3);
    floats(v.uv0, 24, 2);
    if (layout == 3) floats(v.uv1, 32, 2);
  }
}

// The container's record layout from its array flags.
u32 ContainerLayout(u32 flags) {
  const bool frame = (flags & kMeshHasTangentFrames) != 0;
  if (flags & kMeshHasTexCoords2) return frame ? 5 : 3;
  return frame ? 2 : 1;
}

// Picks the form AssembleVertices writes, so that Unpack can read the result under the same layout
// number. The letters do not follow the numbers: 3 is B and 2 is C.
MeshVertexLayout AssemblyLayout(u32 layout) {
  switch (layout) {
    case 2: return MeshVertexLayout::C;
    case 3: return MeshVertexLayout::B;
    case 5: return MeshVertexLayout::D;
    default: return MeshVertexLayout::A;
  }
}

u16 Fixed(float v, double scale) { return PackFixed(double(v) * scale); }

// Serves layouts 1 and 3. The copy number rides in the fourth position component, which leaves the
// four texture slots free for two uv sets.
void PackA(const SourceVertex& s, u32 layout, u16 copy, StaticVertexA& out) {
  for (int i = 0; i < 3; ++i) out.position[i] = Fixed(s.position[i], kStaticPositionScale);
  out.position[3] = copy;
  out.normal = PackNormal(s.normal);
  out.texCoords[0] = Fixed(s.uv0[0], kStaticTexCoordScale);
  out.texCoords[1] = Fixed(s.uv0[1], kStaticTexCoordScale);
  if (layout == 3) {
    out.texCoords[2] = Fixed(s.uv1[0], kStaticTexCoordScale);
    out.texCoords[3] = Fixed(s.uv1[1], kStaticTexCoordScale);
  } else {
    out.texCoords[2] = out.texCoords[3] = 1;
  }
  GetSwayTerms(s.position, out.sway[0], out.sway[1]);
}

// Serves layouts 2 and 5. The sway sine and cosine go into the fourth components of position and
// binormal, and the copy number takes texCoords[3], a slot that the second uv set of layout 5
// needs for itself.
void PackB(const SourceVertex& s, u32 layout, u16 copy, StaticVertexB& out) {
  u16 sine, cosine;
  GetSwayTerms(s.position, sine, cosine);
  for (int i = 0; i < 3; ++i) out.position[i] = Fixed(s.position[i], kStaticPositionScale);
  out.position[3] = sine;
  out.texCoords[0] = Fixed(s.uv0[0], kStaticTexCoordScale);
  out.texCoords[1] = Fixed(s.uv0[1], kStaticTexCoordScale);
  if (layout == 5) {
    out.texCoords[2] = Fixed(s.uv1[0], kStaticTexCoordScale);
    out.texCoords[3] = Fixed(s.uv1[1], kStaticTexCoordScale);
  } else {
    out.texCoords[2] = 1;
    out.texCoords[3] = copy;
  }
  for (int i = 0; i < 4; ++i) out.tangent[i] = Fixed(s.tangent[i], kStaticFrameScale);
  for (int i = 0; i < 3; ++i) out.binormal[i] = Fixed(s.binormal[i], kStaticFrameScale);
  out.binormal[3] = cosine;
}

// 512 (sin, cos) pairs over one turn.
struct SwayTable {
  SwayTable() {
    for (int i = 0; i < 512; ++i) {
      const double phi = i * 2.0 * 3.14159265358979323846 / 512.0;
      sine[i] = float(std::sin(phi));
      cosine[i] = float(std::cos(phi));
    }
  }
  float sine[512];
  float cosine[512];
};
const SwayTable& Sway() {
  // Built at the first call; the language guarantees a single initialisation even when several
  // threads arrive together.
  static const SwayTable table;
  return table;
}

}  // namespace

bool IsStaticMeshLayout(u32 layout) { return layout == 1 || layout == 2 || layout == 3 || layout == 5; }

// Position 12, normal 12 and uv 8 bytes make 32; a tangent and binormal of 16 + 12 bytes in place
// of the normal make 48; a second uv set adds 8 to either.
u32 GetStaticMeshStride(u32 layout) {
  switch (layout) {
    case 1: return 32;
    case 2: return 48;
    case 3: return 40;
    case 5: return 56;
    default: return 0;
  }
}

u32 GetSwayPhaseIndex(float x, float y) {
  const float a = x * x + y * y;
  if (a == 0.0f) return 0;
  u32 bits;
  std::memcpy(&bits, &a, 4);
  // The halved float bits give a first guess of 1 / r, r being the distance from the axis, and one
  // Newton step refines it. Dividing by inv then multiplies by r: at r = 1 the quotient rounds to
  // 41. The mask wraps the index at 512, reached near r = 12.57, so one walk through the table
  // spans 4 pi units.
  bits = 0x5F375A86u - (bits >> 1);
  float inv;
  std::memcpy(&inv, &bits, 4);
  inv = inv * (1.5f - 0.5f * a * inv * inv);
  return u32(std::lrint(40.743664f / inv)) & 511u;
}

// Height scales both terms, so a vertex at z = 0 gets two zeros. On the axis at z = 1 the index is
// 0, which gives sine 0 and cosine 2048.
void GetSwayTerms(const float p[3], u16& sine, u16& cosine) {
  const u32 index = GetSwayPhaseIndex(p[0], p[1]);
  sine = PackFixed(double(Sway().sine[index]) * p[2] * kStaticSwayScale);
  cosine = PackFixed(double(Sway().cosine[index]) * p[2] * kStaticSwayScale);
}

// The new object is not yet bound to this mesh; it submits nothing until SetMesh is called on it.
IRenderObj* StaticMesh::CreateRenderObj() { return new StaticMeshRenderObj(); }

bool StaticMesh::Load(QTK::IReadStream& stream, const char* name, MeshGeometry* geometry) {
  return Load(stream, GetStreamBytesLeft(stream), name, geometry);
}

bool StaticMesh::Load(QTK::IReadStream& stream, u64 bytesLeft, const char* name, MeshGeometry* geometry) {
  // Read during the load because LoadInstancedStaticMesh sets the factory's count back to 1
  // afterwards. The GPU branch may still change it.
  m_copies = GetStaticMeshCopyCount();
  SetName(name ? name : "");
  const char* label = m_name.c_str();
  auto fail = [&](const char* why) {
    QTK_LOG_ERROR(g_dcVNX, "StaticMesh '%s' not loaded: %s", label, why);
    return false;
  };

  MeshReader r(stream, bytesLeft);
  u32 magic = 0, version = 0;
  if (!r.U32(magic) || !r.U32(version)) return fail("the header is cut");

  u32 v = 0, indexCount = 0, layout = 0;
  std::vector<u8> records;
  std::vector<u16> indices;
  if (magic == kMeshContainerMagic && version == kMeshContainerVersion) {
    MeshContainer c;
    // Magic and version are already consumed from the stream, so the container reader is given
    // only the bytes that remain.
    if (!ReadMeshContainer(stream, r.Left(), c)) return fail("the container is cut or damaged");
    v = c.vertexCount;
    indexCount = c.indexCount;
    // Positions and indices carry the geometry; without them the counts
    // describe nothing the file holds.
    if ((v && !(c.flags & kMeshHasPositions)) || (indexCount && !(c.flags & kMeshHasIndices)))
      return fail("the container lacks its positions or indices");
    layout = ContainerLayout(c.flags);
    std::memcpy(m_sphere, c.bounds.centre, 12);
    m_sphere[3] = c.bounds.radius;
    std::memcpy(m_box, c.bounds.min, 12);
    std::memcpy(m_box + 3, c.bounds.max, 12);
    records.resize(size_t(v) * GetStaticMeshStride(layout));
    AssembleVertices(c, AssemblyLayout(layout), v, records.data());
    indices.resize(indexCount);
    for (u32 i = 0; i < indexCount; ++i) indices[i] = u16(c.indices[i]);
  } else {
    if (magic != kStaticMeshMagic) QTK::Debug::Fatal("[Load error] StaticMesh '%s' has bad header!", label);
    if (version != kStaticMeshVersion)
      QTK::Debug::Fatal("StaticMesh '%s' has incorrect version %d (must be %d)!", label, int(version),
                        int(kStaticMeshVersion));
    u32 reserved = 0;
    if (!r.U32(v) || !r.U32(indexCount) || !r.U32(layout) || !r.U32(reserved) || !r.Floats(m_sphere, 4) ||
        !r.Floats(m_box, 6))
      return fail("the header is cut");
    if (!IsStaticMeshLayout(layout)) return fail("unknown vertex layout");
    // 64-bit products keep large counts from wrapping to a small sum. The comparison comes before
    // the vectors are sized, so a damaged count cannot request more memory than the file has bytes
    // for.
    const u64 vertexBytes = u64(v) * GetStaticMeshStride(layout), indexBytes = u64(indexCount) * 2;
    if (vertexBytes + indexBytes > r.Left()) return fail("the counts reach past the end of the file");
    records.resize(size_t(vertexBytes));
    indices.resize(indexCount);
    if (!r.Bytes(records.data(), vertexBytes) || !r.Bytes(indices.data(), indexBytes))
      return fail("the file is cut");
  }
  // Every mesh has its own range of the shared buffers: an index past its
  // vertices would draw another mesh's.
  for (u16 index : indices)
    if (index >= v) return fail("an index lies past the vertices");

  // Both counts describe one copy, however many the buffers hold, so GetTriangleCount stays the
  // count of a single placement.
  m_vertexCount = v;
  m_indexCount = indexCount;
  m_layout = layout;
  m_texCoords2 = layout == 3;
  m_tangentFrame = HasTangentFrame(layout);
  if (geometry) {
    geometry->vertexCount = QTK::i32(v);
    geometry->indexCount = QTK::i32(indexCount);
  }

  // A sphere of (almost) no size is grown around the origin over the vertices.
  const bool grow = m_sphere[3] * m_sphere[3] < 0.1f;
  // The limit applies to the squared radius: 0.3 gives 0.09 and grows, while 0.32 gives 0.1024 and
  // keeps the file's sphere.
  if (grow) m_sphere[0] = m_sphere[1] = m_sphere[2] = 0.0f;
  const u32 stride = GetStaticMeshStride(layout);
  std::vector<SourceVertex> source(v);
  for (u32 i = 0; i < v; ++i) {
    Unpack(&records[size_t(i) * stride], layout, source[i]);
    if (grow) GrowSphere(m_sphere, m_sphere[3], source[i].position);
  }

  if (geometry) {
    if (layout == 1 || layout == 2) {
      geometry->hasTangentFrame = layout == 2 ? 1 : 0;
      geometry->vertices.assign(v, GeometryVertex());
      for (u32 i = 0; i < v; ++i) {
        GeometryVertex& g = geometry->vertices[i];
        const SourceVertex& s = source[i];
        std::memcpy(g.position, s.position, sizeof g.position);
        if (layout == 1) {
          std::memcpy(g.normal, s.normal, sizeof g.normal);
        } else {
          std::memcpy(g.tangentFrame, s.tangent, sizeof g.tangentFrame);
          std::memcpy(g.binormal, s.binormal, sizeof g.binormal);
        }
        std::memcpy(g.texCoord, s.uv0, sizeof g.texCoord);
      }
    }
    geometry->indices = indices;
    geometry->sphere[0] = geometry->sphere[1] = geometry->sphere[2] = 0.0f;
    // Moving the centre to the origin needs a radius that still encloses the old sphere: centre
    // (3, 4, 0) with radius 2 becomes radius 5 + 2 = 7.
    geometry->sphere[3] =
        std::sqrt(m_sphere[0] * m_sphere[0] + m_sphere[1] * m_sphere[1] + m_sphere[2] * m_sphere[2]) + m_sphere[3];
    return true;
  }

  // Layout 5 carries no copy number, so it holds one copy; more copies than
  // 16-bit indices reach are lowered.
  if (layout == 5) m_copies = 1;
  if (m_copies < 1) m_copies = 1;
  // With 30000 vertices and 4 copies asked for, 120000 exceeds 65536 and the count drops to 2. A
  // mesh of more than 65536 vertices divides to 0, hence the floor of 1.
  if (v && u64(m_copies) * v > kStaticMeshMaxVertices) m_copies = std::max<u32>(1, kStaticMeshMaxVertices / v);

  VertexBufferList* vertexPool = GetStaticMeshVertexPool();
  IndexBufferList* indexPool = GetStaticMeshIndexPool();
  if (!vertexPool || !indexPool) return fail("the static-mesh factory is not initialised");
  // The same flag chooses the packer below and, through UsesVertexFormat2, the declaration at draw
  // time; stride, packer and declaration must change together.
  const u32 gpuStride = m_tangentFrame ? sizeof(StaticVertexB) : sizeof(StaticVertexA);
  const u32 gpuCount = (layout == 5 ? 1 : m_copies) * v;
  const u32 gpuIndices = m_copies * indexCount;
  if (gpuCount && !vertexPool->Alloc(m_vertices, gpuCount, gpuStride, kVBStatic))
    return fail("the vertex pool is exhausted");
  if (gpuIndices && !indexPool->Alloc(m_indices, gpuIndices, kVBStatic)) {
    // The vertex range was taken just before, so it is given back when the mesh cannot have its
    // indices.
    m_vertices.Free();
    return fail("the index pool is exhausted");
  }

  if (gpuCount) {
    // A heap block and not a local vector, because an upload queued from another thread happens
    // after Load has returned.
    u8* staging = static_cast<u8*>(QTK::Alloc(size_t(gpuCount) * gpuStride));
    // A nonzero gpuCount implies a nonzero v, so this division cannot be by zero.
    const u32 copies = gpuCount / v;
    for (u32 k = 0; k < copies; ++k)
      for (u32 i = 0; i < v; ++i) {
        u8* at = staging + (size_t(k) * v + i) * gpuStride;
        if (m_tangentFrame) PackB(source[i], layout, u16(k), *reinterpret_cast<StaticVertexB*>(at));
        else PackA(source[i], layout, u16(k), *reinterpret_cast<StaticVertexA*>(at));
      }
    // Off the device thread the upload queue carries it to the next frame.
    BufferUpload::UploadVertices(&m_vertices, staging, RenderDevice::IsDeviceThread());
  }
  if (gpuIndices) {
    auto* replicated = static_cast<u16*>(QTK::Alloc(size_t(gpuIndices) * 2));
    // Copy k starts at vertex k x v: with 100 vertices, index 5 of copy 2 becomes 205. With
    // several copies the cap above keeps the largest sum at 65535 or less, so the cast drops
    // nothing.
    for (u32 k = 0; k < m_copies; ++k)
      for (u32 i = 0; i < indexCount; ++i) replicated[size_t(k) * indexCount + i] = u16(indices[i] + k * v);
    if (!WriteMeshIndices(m_indices, replicated, gpuIndices)) {
      m_indices.Release();
      m_vertices.Free();
      return fail("the index buffer could not be locked");
    }
  }
  return true;
}

}  // namespace VNX
