// Mesh caches (flush warning, release of one handle), the render-object base of
// the built-in meshes, the loaders' vertex layouts and the bounds operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtk/sys/log/crDebug.h"
#include "vnx/mesh/meMeshCache.h"
#include "vnx/mesh/meMeshData.h"
#include "vnx/mesh/meMeshRenderObj.h"
#include "vnx/render/reRenderTags.h"

using QTK::RCPtr;
using QTK::u32;

namespace {

// Counts TestMesh destructors across all tests; a test sets it to 0 just before the step it
// measures.
int g_destroyed = 0;

class TestMesh : public VNX::IMesh {
 public:
  ~TestMesh() override { ++g_destroyed; }
  QTK::i32 GetKind() override { return VNX::kMeshStatic; }
  VNX::IRenderObj* CreateRenderObj() override { return nullptr; }
  QTK::i32 GetVertexCount() override { return 0; }
  QTK::i32 GetTriangleCount() override { return 0; }
  bool IsRigid() override { return true; }
  bool Load(QTK::IReadStream&, const char*, VNX::MeshGeometry*) override { return false; }
};

// Makes a mesh for any path without touching the disk, so Get succeeds for names that do not exist
// as files.
class TestCache : public VNX::MeshCache {
 public:
  bool Load(const char* path, RCPtr<VNX::IMesh>& out, int) override {
    out = new TestMesh();
    // The flush warning prints this name, which is how a test can tell which mesh was reported.
    out->SetName(path);
    return true;
  }
};

std::vector<std::string> g_lines;
// The log hooks take a plain function with no context argument, so the lines go to a global list.
void Collect(const char* text) { g_lines.emplace_back(text); }

// Counts matching lines, not occurrences: a line holding the text twice counts once.
int CountLines(const std::string& needle) {
  int n = 0;
  for (const std::string& l : g_lines)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

// Turns the "Debug" category on and collects what it prints.
class DebugLog {
 public:
  // The old flags are saved before the bit is set, so the destructor can put them back.
  DebugLog() : m_flags(QTK::g_dcDebug.flags) {
    g_lines.clear();
    // Both outputs go to the same list, so the tests do not depend on which of them a message
    // uses.
    QTK::Debug::SetConsoleEchoError(&Collect);
    QTK::Debug::SetConsoleEchoLog(&Collect);
    QTK::g_dcDebug.flags |= 1;
  }
  // Runs even when an ASSERT leaves the test early, so the category and the hooks do not stay
  // changed for later tests.
  ~DebugLog() {
    QTK::g_dcDebug.flags = m_flags;
    QTK::Debug::SetConsoleEchoError(nullptr);
    QTK::Debug::SetConsoleEchoLog(nullptr);
  }

 private:
  u32 m_flags;
};

}  // namespace

TEST(MeshCache, FlushWarnsOnceAboutASharedMeshAndStillLetsGo) {
  // Declared outside the cache's scope so that the mesh is still held while the cache is
  // destroyed.
  RCPtr<VNX::IMesh> held;
  {
    // Has to outlive the cache, because the warning appears while the cache is being destroyed.
    DebugLog log;
    {
      TestCache cache;
      cache.SetFolder("meshes/");
      ASSERT_TRUE(cache.Get("house.smsh", held));
      RCPtr<VNX::IMesh> other;
      ASSERT_TRUE(cache.Get("tree.smsh", other));
      // Leaves the cache as the only owner of the tree mesh, which must then go without a warning.
      other.Release();
      // One reference is this handle, the other the cache's; a count above 1 is what the flush
      // reports.
      EXPECT_EQ(held->GetRefCount(), 2u);
    }
    EXPECT_EQ(CountLines("ResCache: object with ref count > 1 - 'meshes/house.smsh'"), 1);
    EXPECT_EQ(CountLines("ResCache: object with ref count > 1"), 1) << "only the shared mesh is reported";
  }
  EXPECT_EQ(held->GetRefCount(), 1u) << "the cache let go of its reference";
}

// Release of one user handle through the cache, case by case.
TEST(MeshCache, UnloadReleasesTheHandleAndTheEntryWhenNothingElseHoldsIt) {
  struct Case {
    const char* what;
    bool foreign;      // the handle's mesh was never cached
    int otherHolders;  // further references besides the handle and the cache's
    size_t entriesAfter;
    bool handleCleared;
    int destroyed;  // meshes freed by the release
  };
  // In the first row the count goes from 2 to 1 when the handle lets go, leaving just the cache,
  // so the entry goes and the mesh is freed. In the second it goes from 3 to 2 and the entry
  // stays.
  const Case cases[] = {
      {"only the cache holds it then: entry removed", false, 0, 0, true, 1},
      {"held elsewhere too: entry kept", false, 1, 1, true, 0},
      {"not in the cache: nothing changes", true, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestCache cache;
    RCPtr<VNX::IMesh> cached;
    ASSERT_TRUE(cache.Get("a.smsh", cached));
    // A foreign mesh is created directly, so the cache's single entry belongs to a different mesh
    // and must survive.
    RCPtr<VNX::IMesh> handle = c.foreign ? RCPtr<VNX::IMesh>(new TestMesh()) : cached;
    // Without this the extra reference would keep the entry alive in the first row as well.
    cached.Release();
    // Each copy of the handle in the vector adds one reference to its mesh.
    std::vector<RCPtr<VNX::IMesh>> others(size_t(c.otherHolders), handle);
    // A raw pointer holds no reference. In the first row the mesh is gone after Unload, so the
    // checks below follow the pointer only where another owner remains.
    VNX::IMesh* mesh = handle.Get();
    const u32 countBefore = mesh->GetRefCount();
    // Set to 0 after the setup, so that only meshes freed by Unload are counted.
    g_destroyed = 0;

    cache.Unload(handle);

    EXPECT_EQ(cache.GetEntryCount(), c.entriesAfter);
    EXPECT_EQ(!handle, c.handleCleared);
    EXPECT_EQ(g_destroyed, c.destroyed);
    // A handle the cache does not know is left as it was: still set, with the same reference
    // count.
    if (c.foreign) {
      EXPECT_EQ(handle.Get(), mesh);
      EXPECT_EQ(mesh->GetRefCount(), countBefore);
    } else if (!others.empty()) {
      EXPECT_EQ(mesh->GetRefCount(), u32(c.otherHolders + 1)) << "the other holders' and the cache's";
    }
  }
}

TEST(MeshCache, UnloadOfAnEmptyHandleDoesNothing) {
  TestCache cache;
  RCPtr<VNX::IMesh> got;
  ASSERT_TRUE(cache.Get("a.smsh", got));
  RCPtr<VNX::IMesh> none;
  cache.Unload(none);
  EXPECT_EQ(cache.GetEntryCount(), 1u);
  // The handle and the cache each still hold the mesh.
  EXPECT_EQ(got->GetRefCount(), 2u);
}

TEST(MeshBounds, SphereGrowthAndReset) {
  struct Case {
    float distance;
    float radiusAfter;
  };
  // 1.0004 squared is below 1 + 0.001: inside the tolerance.
  const Case cases[] = {{1.0004f, 1.0f}, {0.5f, 1.0f}, {1.01f, 1.01f}, {3.0f, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    float centre[3] = {2.0f, -1.0f, 4.0f};
    float radius = 1.0f;
    // Placed straight above the centre, so its distance from it is exactly the case's value.
    const float p[3] = {2.0f, -1.0f, 4.0f + c.distance};
    // Only the radius grows, just enough to reach the point, while the centre stays put. At
    // distance 1.01 the square, 1.0201, is past 1.001, so the radius becomes 1.01.
    VNX::GrowSphere(centre, radius, p);
    EXPECT_FLOAT_EQ(radius, c.radiusAfter);
    EXPECT_EQ(centre[0], 2.0f);
  }

  VNX::Bounds b;
  // Fills every float with a huge value, so a field that Reset forgets cannot pass as 0.
  std::memset(&b, 0x7f, sizeof b);
  b.Reset();
  const VNX::Bounds zero{};
  // Exactly 13 floats leaves no room for padding, which is what lets the loop read the struct as
  // an array and memcmp compare it byte by byte.
  static_assert(sizeof(VNX::Bounds) == 13 * sizeof(float));
  const float* f = reinterpret_cast<const float*>(&b);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(f[i], 0.0f) << i;
  VNX::MeshLoadData data;
  EXPECT_EQ(std::memcmp(&data.bounds, &zero, sizeof zero), 0);
  EXPECT_TRUE(data.positions.empty() && data.indices.empty() && data.bones.empty());
}

namespace {

// Two vertices whose every float tells its stream (tens), vertex and component.
VNX::MeshLoadData KnownArrays() {
  VNX::MeshLoadData d;
  auto fill = [](std::vector<float>& v, float stream, int width) {
    // Vertex by vertex, components together: component 2 of vertex 1 in the normals is 20 + 1 +
    // 0.2 = 21.2.
    for (int vert = 0; vert < 2; ++vert)
      for (int k = 0; k < width; ++k) v.push_back(stream + vert + 0.1f * k);
  };
  fill(d.positions, 10, 3);
  fill(d.normals, 20, 3);
  fill(d.texCoords, 30, 2);
  fill(d.texCoords2, 40, 2);
  fill(d.tangentFrames, 50, 4);
  fill(d.binormals, 60, 3);
  return d;
}

// Where one stream belongs in a vertex: a byte offset, the stream's base value in KnownArrays and
// a width in floats.
struct Slot {
  size_t offset;
  float stream;
  int width;
};

}  // namespace

TEST(MeshVertexAssembly, EachLayoutPutsItsStreamsAtTheirOffsets) {
  struct Case {
    VNX::MeshVertexLayout layout;
    size_t stride;
    std::vector<Slot> slots;
  };
  // Each offset is the sum of the sizes before it. In layout C the position takes 12 bytes, the
  // frame 16 and 12, and the texture coordinates 8, giving offsets 12, 28 and 40 and a stride of
  // 48.
  const std::vector<Case> cases = {
      {VNX::MeshVertexLayout::A, 32, {{0, 10, 3}, {12, 20, 3}, {24, 30, 2}}},
      {VNX::MeshVertexLayout::B, 40, {{0, 10, 3}, {12, 20, 3}, {24, 30, 2}, {32, 40, 2}}},
      {VNX::MeshVertexLayout::C, 48, {{0, 10, 3}, {12, 50, 4}, {28, 60, 3}, {40, 30, 2}}},
      {VNX::MeshVertexLayout::D, 56, {{0, 10, 3}, {12, 50, 4}, {28, 60, 3}, {40, 30, 2}, {48, 40, 2}}},
  };
  const VNX::MeshLoadData data = KnownArrays();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stride);
    // The buffer is sized from the expected stride, so a different real stride must stop the test
    // before anything is written.
    ASSERT_EQ(VNX::GetVertexStride(c.layout), c.stride);
    // No stream contains -1, so a float still holding it was not written.
    std::vector<float> out(c.stride / 4 * 2 + 1, -1.0f);  // one float past the end
    VNX::AssembleVertices(data, c.layout, 2, out.data());
    std::vector<bool> written(out.size(), false);
    for (int vert = 0; vert < 2; ++vert)
      for (const Slot& s : c.slots)
        for (int k = 0; k < s.width; ++k) {
          // From bytes to a float index: vertex 1 of layout B at offset 24 starts at (40 + 24) / 4
          // = 16.
          const size_t at = (vert * c.stride + s.offset) / 4 + k;
          EXPECT_FLOAT_EQ(out[at], s.stream + vert + 0.1f * k) << "vertex " << vert << " offset " << s.offset;
          written[at] = true;
        }
    // The slots fill each stride completely, so the float left over is the one past the end, and
    // it catches a write beyond the last vertex.
    for (size_t i = 0; i < out.size(); ++i)
      if (!written[i]) EXPECT_EQ(out[i], -1.0f) << "float " << i << " was not to be written";
  }
}

TEST(MeshVertexAssembly, EmptyStreamsLeaveTheirSlotsAndTheFrameNeedsBothArrays) {
  VNX::MeshLoadData data = KnownArrays();
  data.texCoords.clear();
  // The tangent frames stay filled; with their partner array empty, neither part of the frame may
  // be written.
  data.binormals.clear();
  std::vector<float> out(2 * 12, -1.0f);
  VNX::AssembleVertices(data, VNX::MeshVertexLayout::C, 2, out.data());
  for (int vert = 0; vert < 2; ++vert) {
    const float* v = &out[vert * 12];
    EXPECT_FLOAT_EQ(v[0], 10.0f + vert);
    // Floats 3 to 9 are the frame and 10 and 11 the texture coordinates; all keep their old
    // content.
    for (int i = 3; i < 12; ++i) EXPECT_EQ(v[i], -1.0f) << "vertex " << vert << " float " << i;
  }
  // A stream shorter than the vertex count is not read past its end.
  data = KnownArrays();
  // Three floats cover one vertex where two are needed. The whole stream is then skipped, so even
  // vertex 0 keeps its -1, while the texture coordinates at float 6 are still written.
  data.normals.resize(3);
  std::vector<float> outA(2 * 8, -1.0f);
  VNX::AssembleVertices(data, VNX::MeshVertexLayout::A, 2, outA.data());
  EXPECT_EQ(outA[3], -1.0f);
  EXPECT_FLOAT_EQ(outA[6], 30.0f);
}

namespace {

// Fills in just enough overrides to create an object, so the tests below exercise the behaviour of
// the MeshRenderObj base.
class TestRenderObj : public VNX::MeshRenderObj {
 public:
  TestRenderObj() : MeshRenderObj(VNX::kTagStaticMeshRenderObj) {}
  void SetMesh(RCPtr<VNX::IMesh>& mesh) override { m_mesh = mesh; }
  void Submit(VNX::IRenderQueue*) override {}
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_sphere; }
  const float* GetLocalBox() override { return m_box; }
  void GetIndexData(u32*, VNX::IndexBuffer**, u32*, u32*, u32*) override {}
  void GetVertexData(VNX::VertexBuffer**, u32*) override {}
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override { return nullptr; }
  void GetSortKey(QTK::u64* key) override { *key = 0; }
  float m_sphere[4] = {};
  float m_box[6] = {};
};

}  // namespace

TEST(MeshRenderObj, OpacityFadeAndBlending) {
  struct Case {
    QTK::i32 opacity;
    float fade;
    bool blended;
  };
  // Opacity is a percentage and the fade a factor: 50 * 1.0 * 0.01 = 0.5. Full opacity with no
  // fade is the only row that is not blended.
  const Case cases[] = {{100, 1.0f, false}, {50, 1.0f, true}, {100, 0.5f, true}, {0, 1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opacity << " " << c.fade);
    TestRenderObj obj;
    RCPtr<VNX::Material> m = new VNX::Material();
    m->opacity = c.opacity;
    obj.SetMaterial(m);
    obj.SetFade(c.fade);
    EXPECT_FLOAT_EQ(obj.GetOpacity(), c.opacity * c.fade * 0.01f);
    EXPECT_EQ(obj.GetOp(0)->IsBlended(), c.blended);
    EXPECT_EQ(obj.GetOp(0)->GetMaterial(), m.Get());
  }
}

TEST(MeshRenderObj, OwnOperationUseCounterAndTags) {
  TestRenderObj obj;
  VNX::IRenderObj& asObj = obj;
  EXPECT_EQ(asObj.GetOpCount(), 1u);
  // There is one operation, the object itself, and the index is ignored even when out of range.
  // The cast gives the address of the IRenderOp base, which may differ from the object's own.
  for (u32 i : {0u, 1u, 7u, 0xffffffffu}) EXPECT_EQ(asObj.GetOp(i), static_cast<VNX::IRenderOp*>(&obj)) << i;
  EXPECT_EQ(asObj.GetTypeId(), VNX::kTagStaticMeshRenderObj);

  VNX::IRenderOp* op = asObj.GetOp(0);
  // The use count starts at 0, not 1, and each owner adds one to it.
  EXPECT_EQ(obj.m_nUseCount, 0u);
  op->AddOwnerRef();
  op->AddOwnerRef();
  EXPECT_EQ(obj.m_nUseCount, 2u);
  op->ReleaseOwnerRef();
  EXPECT_EQ(obj.m_nUseCount, 1u);

  EXPECT_FALSE(asObj.IsTransparent());
  EXPECT_FLOAT_EQ(asObj.GetOpacity(), 1.0f) << "no material: the fade alone";
  RCPtr<VNX::Material> m = new VNX::Material();
  m->flags |= VNX::kMtlBlended;
  obj.SetMaterial(m);
  EXPECT_TRUE(asObj.IsTransparent());
  // The flag changes on the material after SetMaterial, and the object follows at once: it reads
  // the shared material each time and keeps no copy of the flag.
  m->flags &= ~VNX::kMtlBlended;
  EXPECT_FALSE(asObj.IsTransparent());
}
