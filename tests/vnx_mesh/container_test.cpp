// The shared mesh container reader: array order, and damaged files that must
// fail without reading or allocating past the data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "vnx/mesh/meMeshContainer.h"

using QTK::u32;

namespace {

// Little-endian writer of the bytes that follow magic and version.
struct Bytes {
  std::vector<QTK::u8> b;
  // The low byte goes first, whatever the host's order: 0x12345678 is written as 78 56 34 12.
  void U32(u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(QTK::u8(v >> (8 * i)));
  }
  // Copies the bit pattern, so the float is stored exactly and not converted to an integer.
  void F32(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
};

// A container of V vertices and I indices with the given arrays; every float
// tells its array (hundreds) and its position in it.
Bytes Container(u32 v, u32 i, u32 flags, u32 bones = 0) {
  // The order of the writes is the file's order. Three counts and ten floats make a header of 52
  // bytes, an offset the damage cases below depend on.
  Bytes w;
  w.U32(v);
  w.U32(i);
  w.U32(flags);
  for (int k = 0; k < 10; ++k) w.F32(float(k + 1));  // sphere then box
  // The bone block sits between the header and the arrays: a count, a second count fixed at 7,
  // then the records.
  if (flags & VNX::kMeshHasBones) {
    w.U32(bones);
    w.U32(7);
    for (u32 k = 0; k < bones * VNX::kMeshBoneRecordSize; ++k) w.b.push_back(QTK::u8(k));
  }
  // Array 4 with four values gives 400, 401, 402, 403, so a misplaced read shows which array it
  // came from.
  auto floats = [&](u32 array, u32 n) {
    for (u32 k = 0; k < n; ++k) w.F32(float(array * 100 + k));
  };
  auto words = [&](u32 array, u32 n) {
    for (u32 k = 0; k < n; ++k) w.U32(array * 100 + k);
  };
  if (flags & VNX::kMeshHasPositions) floats(1, v * 3);
  if (flags & VNX::kMeshHasNormals) floats(2, v * 3);
  if (flags & VNX::kMeshHasVertexWords) words(3, v);
  if (flags & VNX::kMeshHasTexCoords) floats(4, v * 2);
  if (flags & VNX::kMeshHasTexCoords2) floats(5, v * 2);
  // One flag covers two arrays, four floats and then three floats per vertex.
  if (flags & VNX::kMeshHasTangentFrames) {
    floats(6, v * 4);
    floats(7, v * 3);
  }
  if (flags & VNX::kMeshHasSkinning) {
    words(8, v);
    floats(9, v * 4);
  }
  if (flags & VNX::kMeshHasIndices) words(0, i);
  return w;
}

// The bytes are taken by value and, being a parameter, outlive the block and stream that read from
// them.
bool Read(std::vector<QTK::u8> bytes, VNX::MeshContainer& c) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(bytes.data(), u32(bytes.size()));
  QTK::RCPtr<QTK::IReadStream> stream = QTK::CreateReadStream(block);
  return VNX::ReadMeshContainer(*stream, bytes.size(), c);
}

}  // namespace

TEST(MeshContainer, ReadsTheHeaderAndTheFlaggedArraysInOrder) {
  const u32 flags = VNX::kMeshHasPositions | VNX::kMeshHasNormals | VNX::kMeshHasTexCoords | VNX::kMeshHasIndices;
  VNX::MeshContainer c;
  ASSERT_TRUE(Read(Container(2, 3, flags).b, c));
  EXPECT_EQ(c.vertexCount, 2u);
  EXPECT_EQ(c.indexCount, 3u);
  EXPECT_EQ(c.flags, flags);
  EXPECT_EQ(c.bounds.centre[0], 1.0f);
  // The bounds hold 1 to 10 in file order: centre 1 to 3, radius 4, min 5 to 7, max 8 to 10.
  EXPECT_EQ(c.bounds.radius, 4.0f);
  EXPECT_EQ(c.bounds.min[0], 5.0f);
  EXPECT_EQ(c.bounds.max[2], 10.0f);
  ASSERT_EQ(c.positions.size(), 6u);
  EXPECT_EQ(c.positions[5], 105.0f);
  ASSERT_EQ(c.normals.size(), 6u);
  EXPECT_EQ(c.normals[0], 200.0f);
  ASSERT_EQ(c.texCoords.size(), 4u);
  EXPECT_EQ(c.texCoords[3], 403.0f);
  EXPECT_EQ(c.indices, (std::vector<u32>{0, 1, 2}));
  EXPECT_TRUE(c.texCoords2.empty() && c.tangentFrames.empty() && c.bones.empty());
}

TEST(MeshContainer, EveryArrayKind) {
  // Plain numbers instead of the named flags: if a constant changed its value, Container would
  // leave that array out and the checks below would fail.
  const u32 all = 0x1000 | 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x100 | 0x200 | 0x800;
  VNX::MeshContainer c;
  ASSERT_TRUE(Read(Container(2, 6, all, 2).b, c));
  EXPECT_EQ(c.boneCount, 2u);
  // The 7 is kept as read, but the number of records follows the first count.
  EXPECT_EQ(c.reservedBoneCount, 7u);
  ASSERT_EQ(c.bones.size(), 2 * VNX::kMeshBoneRecordSize);
  // With records of 136 bytes this is the second byte of the second record.
  EXPECT_EQ(c.bones[137], 137);
  EXPECT_EQ(c.vertexWords, (std::vector<u32>{300, 301}));
  EXPECT_EQ(c.texCoords2[0], 500.0f);
  ASSERT_EQ(c.tangentFrames.size(), 8u);
  EXPECT_EQ(c.tangentFrames[7], 607.0f);
  ASSERT_EQ(c.binormals.size(), 6u);
  EXPECT_EQ(c.binormals[0], 700.0f);
  EXPECT_EQ(c.boneIndices, (std::vector<u32>{800, 801}));
  ASSERT_EQ(c.boneWeights.size(), 8u);
  EXPECT_EQ(c.boneWeights[7], 907.0f);
  EXPECT_EQ(c.indices.size(), 6u);
}

TEST(MeshContainer, DamagedFilesFailWithoutReadingPastTheData) {
  const u32 full = 0x1000 | 0x1 | 0x2 | 0x8 | 0x100 | 0x200 | 0x800;
  struct Case {
    const char* what;
    std::vector<QTK::u8> bytes;
  };
  auto cut = [](Bytes w, size_t keep) {
    w.b.resize(keep);
    return w.b;
  };
  // Overwrites one header word in place: the vertex count is at 0, the index count at 4, the flags
  // at 8 and the bone count at 52.
  auto patch = [](Bytes w, size_t at, u32 v) {
    std::memcpy(&w.b[at], &v, 4);
    return w.b;
  };
  const Bytes good = Container(3, 3, full, 1);
  // The cuts land one byte short of the header, 100 bytes into the only bone record and 20 bytes
  // into the 36 of positions. The index count 0x40000000 times 4 bytes is 0 in 32 bits, so a size
  // computed that narrowly would look harmless.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"header cut", cut(good, 51)},
      {"bone block cut", cut(good, 52 + 8 + 100)},
      {"positions cut", cut(good, 52 + 8 + 136 + 20)},
      {"indices cut by one byte", cut(good, good.b.size() - 1)},
      {"vertex count past the end", patch(good, 0, 0x7fffffff)},
      {"vertex count that overflows 32 bits", patch(good, 0, 0xffffffff)},
      {"index count past the end", patch(good, 4, 0x40000000)},
      {"bone count past the end", patch(good, 52, 0xffffffff)},
      {"flags asking for arrays not there", patch(good, 8, full | 0x4 | 0x10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VNX::MeshContainer m;
    EXPECT_FALSE(Read(c.bytes, m));
    // Arrays read before the damage may stay filled, so the limits are the sizes in the good file:
    // 9 floats, 3 indices, one bone record.
    EXPECT_LE(m.positions.size(), 9u) << "no array sized from a forged count";
    EXPECT_LE(m.indices.size(), 3u);
    EXPECT_LE(m.bones.size(), VNX::kMeshBoneRecordSize);
  }
  VNX::MeshContainer m;
  // The control case: the failures above come from the damage, not from the file they were made
  // of.
  EXPECT_TRUE(Read(good.b, m)) << "the undamaged file reads";
}
