// Static meshes written by the mesh tool: replication, the GPU vertex forms,
// the layouts a container maps to, bounding-sphere growth, the copy-count
// limit of 16-bit indices and the CPU geometry path.
#include <cmath>
#include <thread>

#include "static_support.h"
#include "vnx/render/reStaticVertex.h"
#include "vnx/render/reVertexPack.h"

using namespace MeshTest;
using VNX::StaticVertexA;
using VNX::StaticVertexB;

namespace {

class StaticMeshTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
  }
};

// Reads a stored 16-bit word as signed, so 0xFED4 becomes -300, which is a position of -1 at 300
// steps per unit.
QTK::i16 S(u16 v) { return QTK::i16(v); }

}  // namespace

// Reads the GPU buffers back and compares them with the tool's mesh, vertex by vertex. The mesh
// reports the counts of a single copy, while its buffers hold four copies one after another.
TEST_F(StaticMeshTest, FourCopiesOfLayoutOneCarryTheirCopyNumbersAndOffsetIndices) {
  const MeshTool::Mesh box = Box();
  Write("m/box.smsh", Smsh(box, 1));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/box.smsh", 4);
  ASSERT_TRUE(mesh);
  const u32 v = u32(box.vertices.size()), i = u32(box.indices.size());
  EXPECT_EQ(mesh->GetKind(), VNX::kMeshStatic);
  EXPECT_EQ(mesh->GetInstanceCount(), 4);
  EXPECT_EQ(mesh->GetVertexCount(), QTK::i32(v));
  EXPECT_EQ(mesh->GetTriangleCount(), QTK::i32(i / 3));
  EXPECT_FALSE(mesh->UsesVertexFormat2());
  EXPECT_TRUE(mesh->IsRigid());
  const std::vector<StaticVertexA> gpu = Vertices<StaticVertexA>(Static(mesh)->GetVertexBuffer());
  ASSERT_EQ(gpu.size(), 4 * v);
  for (u32 k = 0; k < 4; ++k)
    for (u32 n = 0; n < v; ++n) {
      // Copy k starts at vertex k * v, and the fourth position word has to carry that same k.
      const StaticVertexA& g = gpu[k * v + n];
      const MeshTool::Vertex& f = box.vertices[n];
      ASSERT_EQ(g.position[3], k);
      // Positions are rounded to 1/300 of a unit, so 0.5 is stored as 150. Texture coordinates use
      // 5000 steps, so 1.0 is stored as 5000.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(S(g.position[c]), std::lrint(f.position[c] * 300.0));
      EXPECT_EQ(g.normal, VNX::PackNormal(f.normal));
      EXPECT_EQ(S(g.texCoords[0]), std::lrint(f.uv0[0] * 5000.0));
      EXPECT_EQ(S(g.texCoords[1]), std::lrint(f.uv0[1] * 5000.0));
      // Layout 1 has no second set: the constants 1, 1.
      EXPECT_EQ(g.texCoords[2], 1);
      EXPECT_EQ(g.texCoords[3], 1);
      u16 sine, cosine;
      // The sway terms are computed from the unscaled file position, the same for every copy.
      VNX::GetSwayTerms(f.position, sine, cosine);
      EXPECT_EQ(g.sway[0], sine);
      EXPECT_EQ(g.sway[1], cosine);
    }
  const std::vector<u16> indices = Indices(Static(mesh)->GetIndexBuffer());
  ASSERT_EQ(indices.size(), 4 * i);
  // The indices of copy k are raised by k * v so that they reach that copy's own vertices. With 24
  // vertices, index 5 becomes 53 in copy 2.
  for (u32 k = 0; k < 4; ++k)
    for (u32 n = 0; n < i; ++n) ASSERT_EQ(indices[k * i + n], box.indices[n] + k * v) << k << " " << n;
}

// Layout 2 keeps the copy number in the last texture word. Layout 5 fills that word with its
// second texture set, which leaves no place for a copy number, so it stays at one copy although
// four are requested.
TEST_F(StaticMeshTest, TangentLayoutsUseTheSecondFormAndLayoutFiveHoldsOneCopy) {
  const MeshTool::Mesh box = Box();
  const u32 v = u32(box.vertices.size());
  Write("m/two.smsh", Smsh(box, 2));
  Write("m/five.smsh", Smsh(box, 5));
  QTK::RCPtr<VNX::IMesh> two = Get("m/two.smsh", 3), five = Get("m/five.smsh", 4);
  ASSERT_TRUE(two && five);
  EXPECT_TRUE(two->UsesVertexFormat2());
  EXPECT_TRUE(five->UsesVertexFormat2());
  EXPECT_EQ(two->GetInstanceCount(), 3);
  EXPECT_EQ(five->GetInstanceCount(), 1);
  EXPECT_EQ(Static(five)->GetVertexBuffer().m_count, v);
  EXPECT_EQ(Static(five)->GetIndexBuffer().m_count, box.indices.size());
  const std::vector<StaticVertexB> g2 = Vertices<StaticVertexB>(Static(two)->GetVertexBuffer());
  const std::vector<StaticVertexB> g5 = Vertices<StaticVertexB>(Static(five)->GetVertexBuffer());
  ASSERT_EQ(g2.size(), 3 * v);
  ASSERT_EQ(g5.size(), v);
  for (u32 n = 0; n < v; ++n) {
    const MeshTool::Vertex& f = box.vertices[n];
    u16 sine, cosine;
    VNX::GetSwayTerms(f.position, sine, cosine);
    // Compares the last of layout 2's three copies and the sole copy of layout 5 with the same
    // source vertex, since both share the tangent form.
    for (const StaticVertexB* g : {&g2[2 * v + n], &g5[n]}) {
      EXPECT_EQ(g->position[3], sine);
      EXPECT_EQ(g->binormal[3], cosine);
      // Tangent and binormal components are stored in thousandths, so a component of -1 becomes
      // -1000. The tangent's fourth component is scaled the same way.
      for (int c = 0; c < 4; ++c) EXPECT_EQ(S(g->tangent[c]), std::lrint(f.tangent[c] * 1000.0));
      for (int c = 0; c < 3; ++c) EXPECT_EQ(S(g->binormal[c]), std::lrint(f.binormal[c] * 1000.0));
    }
    // Layout 2: 1 and the copy number; layout 5: the second set.
    EXPECT_EQ(g2[2 * v + n].texCoords[2], 1);
    EXPECT_EQ(g2[2 * v + n].texCoords[3], 2);
    EXPECT_EQ(S(g5[n].texCoords[2]), std::lrint(f.uv1[0] * 5000.0));
    EXPECT_EQ(S(g5[n].texCoords[3]), std::lrint(f.uv1[1] * 5000.0));
  }
}

TEST_F(StaticMeshTest, AContainerTakesItsLayoutFromItsArrays) {
  const MeshTool::Mesh box = Box();
  const u32 base = 0x1 | 0x2 | 0x8 | 0x800;
  // Flag 0x100 brings the tangent frame and 0x10 the second texture set, and the two together
  // select layout 5. The base flags alone give layout 1.
  struct Case {
    u32 flags, layout;
    bool frame;
  } const cases[] = {
      {base, 1, false},
      {base | 0x100, 2, true},
      {base | 0x10, 3, false},
      {base | 0x10 | 0x100, 5, true},
      // Skinning arrays, the per-vertex word and an empty bone block are read and ignored.
      {base | 0x4 | 0x200 | 0x1000, 1, false},
  };
  for (const Case& c : cases) {
    // The flags are part of the name, so each row gets its own file and cache entry. The base
    // flags 0x80B, for example, give m/c2059.mesh.
    const std::string path = "m/c" + std::to_string(c.flags) + ".mesh";
    Write(path, MeshTool::WriteContainer(box, c.flags, MeshTool::ComputeBounds(box)));
    QTK::RCPtr<VNX::IMesh> mesh = Get(path.c_str());
    ASSERT_TRUE(mesh) << std::hex << c.flags;
    EXPECT_EQ(Static(mesh)->GetLayout(), c.layout) << std::hex << c.flags;
    EXPECT_EQ(mesh->UsesVertexFormat2(), c.frame);
    // True for layout 3 alone: layout 5 also carries a second texture set but answers false here.
    EXPECT_EQ(Static(mesh)->HasTexCoords2(), c.layout == 3);
    EXPECT_EQ(mesh->GetVertexCount(), QTK::i32(box.vertices.size()));
    // One copy was loaded, so the indices match the tool's without any offset.
    EXPECT_EQ(Indices(Static(mesh)->GetIndexBuffer()), std::vector<u16>(box.indices.begin(), box.indices.end()));
  }
}

// A radius of zero makes the loader measure the sphere from the vertices, centred on the origin.
// The GPU mesh and the CPU geometry must agree on the result, and a sphere with a real radius must
// not be measured again.
TEST_F(StaticMeshTest, ASphereOfNoSizeGrowsToTheFarthestVertexOnBothPaths) {
  MeshTool::Mesh m;
  // The shape lies off the origin, so its farthest vertex is farther away than its own radius and
  // a sphere around the shape's centre would give a different number.
  const float at[3] = {0.3f, -0.2f, 0.1f};
  MeshTool::AddSphere(m, 0.8f, 12, 1.5f, at);
  MeshTool::FinishFrames(m);
  float farthest = 0;
  for (const MeshTool::Vertex& v : m.vertices)
    farthest = std::max(farthest, std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                                            v.position[2] * v.position[2]));
  MeshTool::Bounds b = MeshTool::ComputeBounds(m);
  b.sphere[0] = 5;  // a stale centre goes too
  b.sphere[3] = 0;
  Write("m/rock.smsh", MeshTool::WriteStaticMesh(m, 1, b));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/rock.smsh");
  ASSERT_TRUE(mesh);
  const float* s = Static(mesh)->GetSphere();
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.0f);
  EXPECT_EQ(s[2], 0.0f);
  EXPECT_NEAR(s[3], farthest, 0.001f);
  // The box is the file's.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Static(mesh)->GetBox()[k], b.box[k]);

  VNX::MeshGeometry g;
  ASSERT_TRUE(VNX::LoadStaticMeshGeometry("m/rock.smsh", g));
  EXPECT_NEAR(g.sphere[3], farthest, 0.001f);
  // A usable sphere is kept; the geometry's radius reaches from the origin.
  const MeshTool::Bounds kept = MeshTool::ComputeBounds(m);
  Write("m/kept.smsh", MeshTool::WriteStaticMesh(m, 1, kept));
  QTK::RCPtr<VNX::IMesh> keptMesh = Get("m/kept.smsh");
  ASSERT_TRUE(keptMesh);
  // The mesh takes a usable sphere from the file unchanged, centre included, so exact equality is
  // expected.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Static(keptMesh)->GetSphere()[k], kept.sphere[k]);
  ASSERT_TRUE(VNX::LoadStaticMeshGeometry("m/kept.smsh", g));
  // The geometry record has its centre at the origin, so its radius must also span the way to the
  // file's centre. A centre 0.4 away with a radius of 0.8 gives 1.2.
  const float centre = std::sqrt(kept.sphere[0] * kept.sphere[0] + kept.sphere[1] * kept.sphere[1] +
                                 kept.sphere[2] * kept.sphere[2]);
  EXPECT_FLOAT_EQ(g.sphere[3], centre + kept.sphere[3]);
  EXPECT_EQ(g.sphere[0], 0.0f);
}

TEST_F(StaticMeshTest, CopiesAreLoweredToWhatSixteenBitIndicesReach) {
  MeshTool::Mesh m;
  const float at[3] = {0, 0, 0};
  MeshTool::AddSphere(m, 1.0f, 180, 1.0f, at);  // 181 x 91 vertices
  MeshTool::FinishFrames(m);
  const u32 v = u32(m.vertices.size());
  // More than 8192 vertices are needed here, otherwise eight copies would fit into 65536 and
  // nothing would be lowered.
  ASSERT_GT(v, 65536u / 8);
  Write("m/big.smsh", Smsh(m, 1));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/big.smsh", 8);
  ASSERT_TRUE(mesh);
  // With 181 * 91 = 16471 vertices the division gives 3: three copies take 49413 vertices, while a
  // fourth would end at 65884, out of reach of a 16-bit index.
  const u32 lowered = 65536 / v;
  EXPECT_EQ(mesh->GetInstanceCount(), QTK::i32(lowered));
  EXPECT_EQ(Static(mesh)->GetVertexBuffer().m_count, lowered * v);
  const std::vector<u16> indices = Indices(Static(mesh)->GetIndexBuffer());
  ASSERT_EQ(indices.size(), lowered * m.indices.size());
  for (u16 index : indices) ASSERT_LT(index, lowered * v);
}

// Loads through the CPU path, which fills a plain record. The last checks show that it leaves
// neither a cache entry nor a reserved vertex range behind, even though three files were read.
TEST_F(StaticMeshTest, GeometryFillsTheRecordForLayoutsOneAndTwoAndEntersNothing) {
  const MeshTool::Mesh box = Box(2.0f);
  Write("m/one.smsh", Smsh(box, 1));
  Write("m/two.smsh", Smsh(box, 2));
  Write("m/three.smsh", Smsh(box, 3));
  VNX::StaticMeshCache* cache = VNX::GetStaticMeshCache();
  const u32 vertexFree = vertexPool->GetFreeSize();
  for (u32 layout : {1u, 2u, 3u}) {
    // A new record for each layout, so vertices left over from layout 2 cannot appear in the
    // result for layout 3.
    VNX::MeshGeometry g;
    const std::string path = layout == 1 ? "m/one.smsh" : layout == 2 ? "m/two.smsh" : "m/three.smsh";
    ASSERT_TRUE(cache->LoadGeometry(path.c_str(), g));
    EXPECT_EQ(g.vertexCount, QTK::i32(box.vertices.size()));
    EXPECT_EQ(g.indexCount, QTK::i32(box.indices.size()));
    EXPECT_EQ(g.indices, std::vector<u16>(box.indices.begin(), box.indices.end()));
    if (layout == 3) {
      // Layouts 3 and 5 leave the vertices to the caller's defaults.
      EXPECT_TRUE(g.vertices.empty());
      continue;
    }
    EXPECT_EQ(g.hasTangentFrame, layout == 2 ? 1 : 0);
    ASSERT_EQ(g.vertices.size(), box.vertices.size());
    for (size_t n = 0; n < box.vertices.size(); ++n) {
      const MeshTool::Vertex& f = box.vertices[n];
      const VNX::GeometryVertex& v = g.vertices[n];
      // The record holds the file's floats bit for bit, without the rounding of the GPU forms, so
      // raw bytes can be compared.
      EXPECT_EQ(std::memcmp(v.position, f.position, 12), 0);
      EXPECT_EQ(std::memcmp(v.texCoord, f.uv0, 8), 0);
      if (layout == 1) {
        EXPECT_EQ(std::memcmp(v.normal, f.normal, 12), 0);
      } else {
        // Layout 2 gives four tangent floats and three binormal floats, and these are compared in
        // place of a normal.
        EXPECT_EQ(std::memcmp(v.tangentFrame, f.tangent, 16), 0);
        EXPECT_EQ(std::memcmp(v.binormal, f.binormal, 12), 0);
      }
    }
  }
  // The temporary record lives until the end of the full expression, which is long enough for the
  // call to use it by reference.
  EXPECT_FALSE(cache->LoadGeometry("m/none.smsh", *std::make_unique<VNX::MeshGeometry>()));
  EXPECT_EQ(cache->GetEntryCount(), 0u);
  EXPECT_EQ(vertexPool->GetFreeSize(), vertexFree);
}

TEST_F(StaticMeshTest, ALoadOffTheDeviceThreadQueuesBothUploadsForTheNextFlush) {
  const MeshTool::Mesh box = Box();
  Write("m/box.smsh", Smsh(box, 1));
  // The length before the load is the baseline, so uploads already waiting do not disturb the
  // count.
  const u32 queued = VNX::BufferUpload::GetQueueLength();
  QTK::RCPtr<VNX::IMesh> mesh;
  // The join comes before mesh is read, so the two threads do not touch it at the same time.
  std::thread([&] { mesh = Get("m/box.smsh", 2); }).join();
  ASSERT_TRUE(mesh);
  // One upload for the vertices and one for the indices. Their contents are read back only after
  // the flush has sent them.
  EXPECT_EQ(VNX::BufferUpload::GetQueueLength(), queued + 2);
  VNX::BufferUpload::FlushDeferred();
  EXPECT_EQ(VNX::BufferUpload::GetQueueLength(), 0u);
  const std::vector<StaticVertexA> gpu = Vertices<StaticVertexA>(Static(mesh)->GetVertexBuffer());
  ASSERT_EQ(gpu.size(), 2 * box.vertices.size());
  // The last vertex belongs to the second copy, whose number is 1, and the last index below is
  // raised by one copy's vertex count.
  EXPECT_EQ(gpu.back().position[3], 1);
  EXPECT_EQ(S(gpu.back().position[2]), std::lrint(box.vertices.back().position[2] * 300.0));
  const std::vector<u16> indices = Indices(Static(mesh)->GetIndexBuffer());
  ASSERT_EQ(indices.size(), 2 * box.indices.size());
  EXPECT_EQ(indices.back(), box.indices.back() + box.vertices.size());
}

TEST_F(StaticMeshTest, TheDemoMeshesOfTheDataTreeLoad) {
  const std::filesystem::path demo = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data/Models/Demo";
  for (const char* name : {"house.smsh", "tree.smsh", "rock.smsh"}) {
    SCOPED_TRACE(name);
    std::filesystem::create_directories("Models/Demo");
    // The files are copied under the working directory because the meshes are requested by
    // relative path. copy_file throws if the target already exists, so the test needs a directory
    // without earlier copies.
    std::filesystem::copy_file(demo / name, std::filesystem::path("Models/Demo") / name);
    QTK::RCPtr<VNX::IMesh> mesh = Get((std::string("Models/Demo/") + name).c_str());
    ASSERT_TRUE(mesh);
    // Lower bounds are enough to show that triangles and a sphere of some size arrived, without
    // tying the test to the exact shapes.
    EXPECT_GT(mesh->GetTriangleCount(), 10);
    EXPECT_GT(Static(mesh)->GetSphere()[3], 0.5f);
  }
}
