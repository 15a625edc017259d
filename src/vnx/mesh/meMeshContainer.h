// The shared mesh container: a second file format the static and skinned mesh
// loaders accept besides their own. After the magic and the version come the
// counts, the array flags, the bounding sphere and box, then each flagged array.
#pragma once
#include "qtk/sys/qtkTypes.h"
#include "vnx/mesh/meMeshData.h"

namespace QTK {
class IReadStream;
}

namespace VNX {

inline constexpr QTK::u32 kMeshContainerMagic = 0x80122500;
inline constexpr QTK::u32 kMeshContainerVersion = 1;

// Array flags, in the order the arrays follow the header.
enum MeshContainerFlag : QTK::u32 {
  kMeshHasBones = 0x1000,
  kMeshHasPositions = 0x1,
  kMeshHasNormals = 0x2,
  kMeshHasVertexWords = 0x4,
  kMeshHasTexCoords = 0x8,
  kMeshHasTexCoords2 = 0x10,
  kMeshHasTangentFrames = 0x100,  // tangent frames, then binormals
  kMeshHasSkinning = 0x200,       // bone indices, then bone weights
  kMeshHasIndices = 0x800,
};

// The container in memory: the header values beside the load record's arrays.
// The header's sphere and box are the bounds' centre, radius, min and max.
struct MeshContainer : MeshLoadData {
  QTK::u32 vertexCount = 0;
  QTK::u32 indexCount = 0;
  QTK::u32 flags = 0;
  QTK::u32 boneCount = 0;
  QTK::u32 reservedBoneCount = 0;  // the second count of the bone block
};

// Reads what follows magic and version: the 52-byte header, then each flagged
// array. `bytesLeft` is what the stream holds from here on: every count is
// checked against it before an array is sized, so a cut file or a forged count
// fails the read instead of allocating what the file cannot hold. False on any
// short read; the container's contents are then unspecified.
bool ReadMeshContainer(QTK::IReadStream& stream, QTK::u64 bytesLeft, MeshContainer& container);

}  // namespace VNX
