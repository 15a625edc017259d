#include "vnx/mesh/meMeshContainer.h"

#include "qtk/fs/fsInterfaces.h"
#include "vnx/mesh/meMeshFile.h"

namespace VNX {

namespace {

// The mesh reader with arrays sized only once the stream is known to hold them.
class Reader : public MeshReader {
 public:
  using MeshReader::MeshReader;
  // Sizes the array to count x width elements of 4 bytes and fills it; fails
  // before sizing when the stream cannot hold that many.
  template <class T>
  bool Array(std::vector<T>& v, QTK::u64 count, QTK::u64 width) {
    static_assert(sizeof(T) == 4);
    const QTK::u64 elements = count * width;  // both below 2^32: no overflow
    if (elements * 4 > Left()) return false;
    v.resize(static_cast<size_t>(elements));
    return Bytes(v.data(), elements * 4);
  }
  bool Raw(std::vector<QTK::u8>& v, QTK::u64 size) {
    if (size > Left()) return false;
    v.resize(static_cast<size_t>(size));
    return Bytes(v.data(), size);
  }
};

}  // namespace

bool ReadMeshContainer(QTK::IReadStream& stream, QTK::u64 bytesLeft, MeshContainer& c) {
  Reader r(stream, bytesLeft);
  Bounds& b = c.bounds;
  if (!r.U32(c.vertexCount) || !r.U32(c.indexCount) || !r.U32(c.flags) || !r.Floats(b.centre, 3) ||
      !r.Floats(&b.radius, 1) || !r.Floats(b.min, 3) || !r.Floats(b.max, 3))
    return false;
  const QTK::u64 v = c.vertexCount;
  if (c.flags & kMeshHasBones) {
    if (!r.U32(c.boneCount) || !r.U32(c.reservedBoneCount) ||
        !r.Raw(c.bones, QTK::u64(c.boneCount) * kMeshBoneRecordSize))
      return false;
  }
  if ((c.flags & kMeshHasPositions) && !r.Array(c.positions, v, 3)) return false;
  if ((c.flags & kMeshHasNormals) && !r.Array(c.normals, v, 3)) return false;
  if ((c.flags & kMeshHasVertexWords) && !r.Array(c.vertexWords, v, 1)) return false;
  if ((c.flags & kMeshHasTexCoords) && !r.Array(c.texCoords, v, 2)) return false;
  if ((c.flags & kMeshHasTexCoords2) && !r.Array(c.texCoords2, v, 2)) return false;
  if ((c.flags & kMeshHasTangentFrames) && (!r.Array(c.tangentFrames, v, 4) || !r.Array(c.binormals, v, 3)))
    return false;
  if ((c.flags & kMeshHasSkinning) && (!r.Array(c.boneIndices, v, 1) || !r.Array(c.boneWeights, v, 4)))
    return false;
  if ((c.flags & kMeshHasIndices) && !r.Array(c.indices, c.indexCount, 1)) return false;
  return true;
}

}  // namespace VNX
