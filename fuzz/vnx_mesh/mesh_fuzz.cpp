// Reads arbitrary bytes as the body of a mesh container. A failure must give
// false and nothing more; a successful read must hold exactly the arrays its
// flags and counts promise.
#include <cstdint>
#include <cstdlib>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "vnx/mesh/meMeshContainer.h"

namespace {

void Expect(bool ok) {
  if (!ok) std::abort();
}

size_t Size(QTK::u32 flags, QTK::u32 flag, QTK::u64 count, QTK::u64 width) {
  return (flags & flag) ? size_t(count * width) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  QTK::RCPtr<QTK::IBlock> block =
      QTK::CreateStaticMemBlock(const_cast<uint8_t*>(data), static_cast<QTK::u32>(size));
  QTK::RCPtr<QTK::IReadStream> stream = QTK::CreateReadStream(block);
  VNX::MeshContainer c;
  if (!VNX::ReadMeshContainer(*stream, size, c)) return 0;
  const QTK::u32 f = c.flags;
  Expect(c.positions.size() == Size(f, VNX::kMeshHasPositions, c.vertexCount, 3));
  Expect(c.normals.size() == Size(f, VNX::kMeshHasNormals, c.vertexCount, 3));
  Expect(c.texCoords.size() == Size(f, VNX::kMeshHasTexCoords, c.vertexCount, 2));
  Expect(c.tangentFrames.size() == Size(f, VNX::kMeshHasTangentFrames, c.vertexCount, 4));
  Expect(c.binormals.size() == Size(f, VNX::kMeshHasTangentFrames, c.vertexCount, 3));
  Expect(c.boneWeights.size() == Size(f, VNX::kMeshHasSkinning, c.vertexCount, 4));
  Expect(c.indices.size() == Size(f, VNX::kMeshHasIndices, c.indexCount, 1));
  Expect(c.bones.size() == Size(f, VNX::kMeshHasBones, c.boneCount, VNX::kMeshBoneRecordSize));
  return 0;
}
