// What the mesh loaders work with: the bounds record, the load record a mesh
// file is read into, the vertex layouts assembled from it, the CPU-side
// geometry record, and the bounding-sphere growth.
#pragma once
#include <cstddef>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace VNX {

struct Bounds {
  Bounds() { Reset(); }
  // Everything 0: centre and radius 0, so min and max are the centre.
  void Reset();

  float first[3];  // the loaders' own vector
  float centre[3];
  float radius;
  float min[3];
  float max[3];
};

// Bytes of one record of the bone block.
inline constexpr size_t kMeshBoneRecordSize = 136;

// A mesh file read into memory, one growable array per stream in file order.
// Per-vertex arrays hold their floats or words flat (3 floats per position).
struct MeshLoadData {
  Bounds bounds;
  std::vector<QTK::u8> bones;  // 136 bytes per bone
  std::vector<float> positions;         // 3 per vertex
  std::vector<float> normals;           // 3 per vertex
  std::vector<QTK::u32> vertexWords;    // 1 per vertex
  std::vector<float> texCoords;         // 2 per vertex
  std::vector<float> texCoords2;        // 2 per vertex
  std::vector<float> tangentFrames;     // 4 per vertex (the fourth the handedness)
  std::vector<float> binormals;         // 3 per vertex
  std::vector<QTK::u32> boneIndices;    // 1 per vertex, a byte per influence
  std::vector<float> boneWeights;       // 4 per vertex
  std::vector<QTK::u32> indices;
};

// The vertex records of the static mesh file's formats 1, 3, 2 and 5.
enum class MeshVertexLayout {
  A,  // 32 bytes: position, normal, texture coordinates
  B,  // 40 bytes: position, normal, texture coordinates, second texture coordinates
  C,  // 48 bytes: position, tangent frame, binormal, texture coordinates
  D,  // 56 bytes: position, tangent frame, binormal, texture coordinates, second set
};

size_t GetVertexStride(MeshVertexLayout layout);

// Writes vertexCount vertices of the layout, one after the other, from the
// record's arrays into `out` (vertexCount x stride bytes). A stream that is
// empty, or holds less than vertexCount entries, leaves its slot unwritten; the
// tangent frame and binormal are written only when both streams are there.
void AssembleVertices(const MeshLoadData& data, MeshVertexLayout layout, size_t vertexCount, void* out);

// One vertex of a geometry record: 60 bytes. A vertex with a tangent frame
// leaves its normal unfilled, one without leaves tangent frame and binormal
// unfilled; unfilled slots are zero and carry no meaning.
struct GeometryVertex {
  float position[3] = {};
  float normal[3] = {};
  float tangentFrame[4] = {};
  float binormal[3] = {};
  float texCoord[2] = {};
};
static_assert(sizeof(GeometryVertex) == 60);

// A model's geometry read into CPU memory instead of a resource.
struct MeshGeometry {
  QTK::i32 vertexCount = 0;
  QTK::i32 indexCount = 0;
  QTK::i32 hasTangentFrame = 0;
  std::vector<GeometryVertex> vertices;
  std::vector<QTK::u16> indices;
  float sphere[4] = {};  // centre x, y, z, radius
};

// Grows the sphere (centre, radius) to reach p when p lies outside it by more
// than the tolerance: |p - c| squared >= r squared + 0.001.
void GrowSphere(float centre[3], float& radius, const float p[3]);

}  // namespace VNX
