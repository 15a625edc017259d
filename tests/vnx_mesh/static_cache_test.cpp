// The static-mesh cache over files: lookups, missing files, the flush warning,
// and a table of damaged files that must fail (or raise the fatal header
// errors) without caching or crashing.
#include <cstring>

#include "qtk/sys/crException.h"
#include "static_support.h"

using namespace MeshTest;

namespace {

// A fatal failure in SetUp keeps the test body from running, so the tests below can use the pools
// and the cache without checking opened again.
class StaticCacheTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
  }
};

// Writes v with its low byte first, so 0x12345678 is stored as 78 56 34 12. A buffer that ends
// before at + 4 is left unchanged instead of being written past its end.
void PutU32(std::vector<uint8_t>& b, size_t at, u32 v) {
  if (b.size() < at + 4) return;
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST_F(StaticCacheTest, ASecondGetReturnsTheCachedMeshWithoutTheFile) {
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> first = Get("m/box.smsh");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetName(), "m/box.smsh");
  // With the file gone, a non-null second result can come only from the cache entry.
  std::filesystem::remove("m/box.smsh");
  QTK::RCPtr<VNX::IMesh> second = Get("m/box.smsh", 4);
  EXPECT_EQ(second.Get(), first.Get());
  // The cached mesh keeps the copy count it was loaded with.
  EXPECT_EQ(second->GetInstanceCount(), 1);
  EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 1u);
}

TEST_F(StaticCacheTest, AMissingFileGivesNullAndNoEntry) {
  EXPECT_FALSE(Get("m/none.smsh"));
  EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 0u);
  VNX::MeshGeometry g;
  EXPECT_FALSE(VNX::LoadStaticMeshGeometry("m/none.smsh", g));
}

// Two meshes are loaded and one reference is kept, so a single flush shows both outcomes. The free
// size is read before either load, which lets the last check cover both vertex ranges.
TEST_F(StaticCacheTest, TheFlushWarnsAboutAMeshStillHeldAndLetsGoOfTheRest) {
  Write("m/a.smsh", Smsh(Box(), 1));
  Write("m/b.smsh", Smsh(Box(), 1));
  const u32 freeBefore = vertexPool->GetFreeSize();
  QTK::RCPtr<VNX::IMesh> held = Get("m/a.smsh");
  // The returned reference dies with this statement, which leaves the cache as the holder of b.
  ASSERT_TRUE(Get("m/b.smsh"));
  {
    LogLines log;
    VNX::GetStaticMeshCache()->Flush();
    EXPECT_EQ(log.Count("ResCache: object with ref count > 1 - 'm/a.smsh'"), 1);
    EXPECT_EQ(log.Count("m/b.smsh"), 0);
  }
  EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 0u);
  // The flush gave up the cache's reference although it warned, so held is now the last owner and
  // clearing it returns the vertices to the pool.
  EXPECT_EQ(held->GetRefCount(), 1u);
  held = nullptr;
  EXPECT_EQ(vertexPool->GetFreeSize(), freeBefore);
}

TEST_F(StaticCacheTest, DamagedFilesFailWithoutEntriesOrFatallyForABadHeader) {
  const MeshTool::Mesh box = Box();
  const std::vector<uint8_t> good = Smsh(box, 1);
  const u32 v = u32(box.vertices.size());
  const std::vector<uint8_t> container = MeshTool::WriteContainer(box, 0x1 | 0x2 | 0x8 | 0x800, MeshTool::ComputeBounds(box));
  // The lambdas take their bytes by value, so good and container stay intact for the other rows.
  auto cut = [](std::vector<uint8_t> b, size_t size) {
    b.resize(size);
    return b;
  };
  auto word = [](std::vector<uint8_t> b, size_t at, u32 value) {
    PutU32(b, at, value);
    return b;
  };
  // Replaces the first index of a layout 1 file. The indices follow a 64-byte header and 32 bytes
  // per vertex, so with 24 vertices the first one would be at 64 + 24 * 32 = 832, low byte first.
  auto index = [&](u16 value) {
    std::vector<uint8_t> b = good;
    const size_t at = 64 + size_t(v) * 32;
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
    return b;
  };
  // The cuts end inside a particular part: 64 + 32 * 3 + 5 = 165 bytes stops five bytes into the
  // fourth vertex. The huge counts also probe size arithmetic: 0x40000000 elements of 4 bytes come
  // to zero in 32 bits. An index equal to the vertex count is the smallest invalid one.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fatal;  // the message of the fatal error, or null: the load fails
  } const cases[] = {
      {"bad magic", word(good, 0, 0x12345678), "[Load error] StaticMesh 'm/bad.smsh' has bad header!"},
      {"version 2", word(good, 4, 2), "StaticMesh 'm/bad.smsh' has incorrect version 2 (must be 3)!"},
      {"container of version 2", word(container, 4, 2), "[Load error] StaticMesh 'm/bad.smsh' has bad header!"},
      {"empty", {}, nullptr},
      {"magic only", cut(good, 4), nullptr},
      {"header cut", cut(good, 40), nullptr},
      {"vertices cut", cut(good, 64 + 32 * 3 + 5), nullptr},
      {"indices cut by a byte", cut(good, good.size() - 1), nullptr},
      {"vertex count past the end", word(good, 8, 0xFFFFFFFFu), nullptr},
      {"index count past the end", word(good, 12, 0x7FFFFFFFu), nullptr},
      {"layout 4", word(good, 16, 4), nullptr},
      {"layout 0", word(good, 16, 0), nullptr},
      {"index equal to the vertex count", index(u16(v)), nullptr},
      {"index 65535", index(65535), nullptr},
      {"container cut", cut(container, container.size() - 2), nullptr},
      {"container header cut", cut(container, 30), nullptr},
      {"container count past the end", word(container, 8, 0x40000000u), nullptr},
      {"container without positions", word(container, 16, 0x2 | 0x8 | 0x800), nullptr},
      {"container without indices", word(container, 16, 0x1 | 0x2 | 0x8), nullptr},
  };
  const u32 vertexFree = vertexPool->GetFreeSize(), indexFree = indexPool->GetFreeSize();
  // The rows reuse one path, which works because a failed load leaves no entry that would hide the
  // next row's file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("m/bad.smsh", c.bytes);
    if (c.fatal) {
      try {
        Get("m/bad.smsh");
        // This records the failure without leaving the test, so the remaining rows still run.
        ADD_FAILURE() << "no fatal error";
      } catch (const QTK::ExCritical& e) {
        EXPECT_NE(std::string(e.What()).find(c.fatal), std::string::npos) << e.What();
      }
    } else {
      EXPECT_FALSE(Get("m/bad.smsh"));
      VNX::MeshGeometry g;
      EXPECT_FALSE(VNX::LoadStaticMeshGeometry("m/bad.smsh", g));
    }
    EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 0u);
    // The copy count has to read 1 again even when Get was left by an exception.
    EXPECT_EQ(VNX::GetStaticMeshCopyCount(), 1u);
    EXPECT_EQ(vertexPool->GetFreeSize(), vertexFree);
    EXPECT_EQ(indexPool->GetFreeSize(), indexFree);
  }
  // The same file undamaged loads.
  Write("m/bad.smsh", good);
  EXPECT_TRUE(Get("m/bad.smsh"));
}

TEST_F(StaticCacheTest, AnExhaustedPoolFailsTheLoadAndReturnsTheVertexRange) {
  Write("m/box.smsh", Smsh(Box(), 1));
  VNX::IndexBuffer filler;
  // The free size is in bytes and an index takes two, so half that number of indices uses up the
  // index pool while the vertex pool keeps its room.
  ASSERT_TRUE(indexPool->Alloc(filler, indexPool->GetFreeSize() / 2));
  const u32 vertexFree = vertexPool->GetFreeSize();
  EXPECT_FALSE(Get("m/box.smsh"));
  // An unchanged free size shows that no vertex range stays reserved for the mesh that failed.
  EXPECT_EQ(vertexPool->GetFreeSize(), vertexFree);
  EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 0u);
  // Once the filler is gone the same path loads, so the earlier failure was not remembered.
  filler.Release();
  EXPECT_TRUE(Get("m/box.smsh"));
}
