// Grass vertices: how the packed instances of one grass cell become compact
// 24-byte vertices and 16-bit indices in a grass slot (one vertex/index buffer
// pair of the grass renderer's pool). Which instances a density draws, the
// cell's quantisation frame that fits positions into 16-bit integers, the
// per-instance transform with its packed directions, terrain shade and wind
// offsets, and the upload of a filled slot into its device buffers.
#pragma once
#include <memory>
#include <vector>

#include "platform/gfx/GfxTypes.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reBuffers.h"
#include "vnx/mesh/meMeshData.h"
#include "zmb/map/mpTerrainGrass.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

class GrassRenderObj;
class Material;

using QTK::i16;
using QTK::i32;
using QTK::i64;
using QTK::u16;
using QTK::u32;
using QTK::u64;
using QTK::u8;

// The CPU geometry of one grass class, as the mesh caches fill it. Its
// hasTangentFrame is the geometry kind: 0 position, normal and texture
// coordinates; 1 with a tangent frame; 2 (set before the cache is asked) stays
// when the cache could not fill the record.
using GrassGeometry = MeshGeometry;
inline constexpr i32 kGrassKindPlain = 0, kGrassKindTangent = 1, kGrassKindUnfilled = 2;

// One grass vertex, decoded by "VNX/Grass.fx".
struct GrassVertex {
  i16 position[4];  // x, y, z in the cell's frame x 300; w 1 or the terrain shade x 300
  u32 color0;       // packed normal, or packed tangent with its sign in alpha
  u32 color1;       // packed binormal (tangent-frame meshes), else 0
  i16 wind[2];      // wind offset
  i16 texCoord[2];  // u, v x 5000
};
static_assert(sizeof(GrassVertex) == 24);

inline constexpr Platform::Gfx::VertexElement kGrassElements[] = {
    {0, 0, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 8, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 0},
    {0, 12, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 1},
    {0, 16, Platform::Gfx::kDeclShort2, 0, Platform::Gfx::kUsageTexCoord, 0},
    {0, 20, Platform::Gfx::kDeclShort2, 0, Platform::Gfx::kUsageTexCoord, 1},
    Platform::Gfx::kDeclEnd,
};

// One grass class as the renderer keeps it: the batch (material) its
// instances go to and its geometry (null: the class draws nothing).
struct GrassClassEntry {
  static constexpr u8 kNoMaterial = 255;
  u8 material = kNoMaterial;
  std::unique_ptr<GrassGeometry> geometry;
};

// ---- density filter
// density x 4095 / 100 in 32-bit arithmetic (so 100 gives 4095, not 4096).
i32 GrassDensityThreshold(i32 density);
// The packed value's 12-bit hash: the same instances pass every time.
u32 GrassInstanceHash(u32 packed);
inline bool GrassPassesDensity(u32 packed, i32 threshold) {
  return static_cast<i32>(GrassInstanceHash(packed) & 0xFFFu) < threshold;
}

// ---- quantisation frame of one cell build
struct GrassFrame {
  i32 size = 1000;  // world units: the largest extent of the instances, at least 1000
  float scale = 0;  // 119.9 / (size / 100)
  QTK::Vector3F centre{0, 0, 0};  // renderer units
  QTK::Matrix4F matrix;           // p' = (p - centre) x scale
  QTK::Matrix4F inverse;          // back into the cell's renderer units
};
// The frame cube over the instances' positions inside the cell (x, y) and
// their terrain heights (z); an empty list gives the 1000-unit cube at 0.
GrassFrame ComputeGrassFrame(const std::vector<ZMB::GrassRecord>& instances);

// ---- wind
// Two 16-bit values: the vertex's height x 2048 times the sine and cosine of a
// phase that follows its distance from the cell origin (x, y renderer units).
void GrassWindOffset(float x, float y, float z, i16 out[2]);

// The straight-up flags of a geometry (one byte per vertex): computed on first
// use and kept in the process-wide map; zeros for tangent-frame meshes.
const std::vector<u8>& GetGrassUpFlags(const GrassGeometry& geometry);

// One vertex/index buffer pair of the grass renderer's pool.
class GrassSlot {
 public:
  // Capacities from the buffer sizes in KB: vertices x 1024 / 24, indices
  // x 1024 / 2; the system-memory arrays are made at once.
  GrassSlot(i32 vertexBufferKB, i32 indexBufferKB);
  ~GrassSlot();
  GrassSlot(const GrassSlot&) = delete;
  GrassSlot& operator=(const GrassSlot&) = delete;

  // The device buffers (static vertex buffer, 16-bit index buffer); false
  // when either was not made.
  bool CreateBuffers();
  void ReleaseBuffers();
  // Back to free: counts, bounds and object list emptied; buffers and arrays
  // stay.
  void Reset();

  // Appends one instance's vertices and indices; false (nothing written) when
  // the slot has no room: new count >= capacity for vertices or indices. A
  // class without geometry appends nothing and answers true. `terrain` gives
  // the ground normal of terrain-shaded materials (null: flat ground).
  bool AppendInstance(const GrassClassEntry& entry, const ZMB::GrassRecord& instance, const Material& material,
                      const GrassFrame& frame, const ZMB::Terrain* terrain);
  // Copies the filled vertices and indices into the device buffers, one lock
  // each; lock failures are logged and skip that copy.
  void Upload();
  // Takes over the other slot's bounds.
  void CopyBounds(const GrassSlot& other);

  u8 free = 1, hidden = 0;
  IndexBuffer indexBuffer;
  VertexBuffer vertexBuffer;
  i32 cellX = 0, cellY = 0;
  float sphere[4] = {};  // centre, radius: the cell's frame
  float box[6] = {};     // min, max: the cell's frame
  u8 boxValid = 0;
  u32 vertexCount = 0, indexCount = 0;
  u32 vertexCapacity = 0, indexCapacity = 0;
  std::vector<GrassVertex> vertices;
  std::vector<u16> indices;
  u8 buffersCreated = 0;
  std::vector<GrassRenderObj*> objects;  // not owned; the same list in every slot of a cell
  u32 lastUsed = 0;
};

}  // namespace VNX
