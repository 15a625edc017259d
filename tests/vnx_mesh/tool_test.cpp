// The mesh tool's writers: the range check against the GPU's 16-bit vertices
// and the dump of a file's header.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "meshWriter.h"

// These tests check the mesh tool without a device or a loader: its meshes are built in memory,
// turned into file bytes, and the bytes are judged by size, by the text of the tool's own dump, or
// against files in the data tree. A change of header, vertex size or generator therefore shows up
// here as a different string or a byte mismatch. Shapes are added first, frames are finished next,
// and the writers run last.
TEST(MeshTool, GeometryOutsideTheSixteenBitRangesIsRefused) {
  struct Case {
    // Signed 16 bits end at 32767. With positions scaled by 300, 109.2 becomes 32760 and fits
    // while 109.3 becomes 32790 and does not; with texture coordinates scaled by 5000, 6.55
    // becomes 32750 and 6.56 becomes 32800.
    float half, uv;
    bool refused;
  } const cases[] = {
      {1.0f, 1.0f, false}, {109.2f, 1.0f, false}, {109.3f, 1.0f, true}, {-109.3f, 1.0f, true},
      {1.0f, 6.55f, false}, {1.0f, 6.56f, true},  {1.0f, -6.56f, true},
  };
  for (const Case& c : cases) {
    MeshTool::Mesh m;
    MeshTool::Vertex v;
    v.position[1] = c.half;
    v.uv0[1] = c.uv;
    m.vertices.push_back(v);
    // An empty result from CheckRanges means the geometry is accepted.
    EXPECT_EQ(!MeshTool::CheckRanges(m).empty(), c.refused) << c.half << " " << c.uv;
  }
}

TEST(MeshTool, DumpShowsTheHeaderAndCountsAndRefusesOtherBytes) {
  MeshTool::Mesh m;
  const float size[3] = {2, 2, 2}, at[3] = {0, 0, 0};
  MeshTool::AddBox(m, size, at);
  MeshTool::FinishFrames(m);
  const MeshTool::Bounds b = MeshTool::ComputeBounds(m);
  const std::string smsh = MeshTool::Dump(MeshTool::WriteStaticMesh(m, 5, b));
  EXPECT_NE(smsh.find("smsh version 3\nvertices 24\nindices 36 (12 triangles)\nlayout 5\n"), std::string::npos) << smsh;
  // The box stands on its origin rather than being centred on it, so size 2 spans -1 to 1 in x and
  // y but 0 to 2 in z.
  EXPECT_NE(smsh.find("box -1 -1 0 .. 1 1 2"), std::string::npos) << smsh;
  EXPECT_NE(smsh.find("bytes 1480"), std::string::npos) << smsh;  // 64 + 24 x 56 + 36 x 2
  const std::string container = MeshTool::Dump(MeshTool::WriteContainer(m, 0x90b, b));
  EXPECT_NE(container.find("container version 1\nvertices 24\nindices 36 (12 triangles)\nflags 0x90b\n"),
            std::string::npos)
      << container;
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(MeshTool::Dump({1, 2, 3}).rfind("error", 0), 0u);
  EXPECT_EQ(MeshTool::Dump({1, 2, 3, 4, 5, 6, 7, 8}).rfind("error: unknown magic", 0), 0u);
  std::vector<uint8_t> cut = MeshTool::WriteStaticMesh(m, 1, b);
  // 20 bytes keep the magic but not the whole 64-byte header, so the dump recognises the kind of
  // file and then reports the cut.
  cut.resize(20);
  EXPECT_EQ(MeshTool::Dump(cut), "error: static mesh header cut\n");
  // A layout the writer does not support gives no bytes at all instead of a partial file.
  EXPECT_TRUE(MeshTool::WriteStaticMesh(m, 4, b).empty());
}

TEST(MeshTool, TheFlagWritesAVertexMeshAndItsLoopedAnimation) {
  // A grid of 4 by 3 points has 12 vertices and 3 x 2 cells of two triangles each, which makes the
  // 36 indices below.
  const MeshTool::VertexAnimation flag = MeshTool::MakeFlag(1.5f, 1.0f, 4, 3, 5, 800);
  const std::string mesh = MeshTool::Dump(MeshTool::WriteVertexMesh(flag));
  EXPECT_NE(mesh.find("vmsh version 1\nvertices 12\nindices 36 (12 triangles)\nbytes 184\n"), std::string::npos)
      << mesh;  // 16 + 12 x 8 + 36 x 2
  const std::string anim = MeshTool::Dump(MeshTool::WriteVertexAnim(flag));
  // Looped: 5 frames, 4 stored.
  EXPECT_NE(anim.find("flags 0x1\nvertices 12\nframes 5\nduration 800\nbytes 1216\n"), std::string::npos) << anim;
}

namespace {

// A file that cannot be opened gives an empty vector, which the caller has to check for.
std::vector<uint8_t> ReadData(const std::string& path) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/" + path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shapes of one tool mesh, as the "glb" command builds it.
Platform::Model::WriteMesh Shapes(const char* name, int32_t wind,
                                  const std::function<void(MeshTool::Mesh&)>& add) {
  MeshTool::Mesh m;
  // The callback may add several shapes to the one mesh, as the house does with its box and roof;
  // the frames are finished once, after all of them.
  add(m);
  MeshTool::FinishFrames(m);
  return MeshTool::ToModelMesh(m, name, wind);
}

}  // namespace

TEST(MeshTool, TheWritersReproduceTheCommittedModelFilesByteForByte) {
  const float origin[3] = {0, 0, 0}, crownAt[3] = {0, 0, 1.2f}, roofAt[3] = {0, 0, 2.5f};
  Platform::Model::WriteModel tree;
  tree.name = "windtree";
  tree.meshes.push_back(Shapes("trunk", 0, [&](MeshTool::Mesh& m) { MeshTool::AddCylinder(m, 0.18f, 1.6f, 8, origin); }));
  tree.meshes.push_back(Shapes("crown", 1, [&](MeshTool::Mesh& m) { MeshTool::AddCone(m, 1.1f, 3, 10, crownAt); }));
  Platform::Model::WriteModel house;
  house.name = "house";
  house.meshes.push_back(Shapes("house", 0, [&](MeshTool::Mesh& m) {
    const float size[3] = {3, 3, 2.5f};
    MeshTool::AddBox(m, size, origin);
    MeshTool::AddCone(m, 3.2f, 1.6f, 4, roofAt);
  }));
  // The names, mesh order and numbers here must stay those the committed files were made with. The
  // figure and its walk are each committed at two paths, so changing their generator means writing
  // both copies again.
  struct Case {
    const char* path;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"Models/Demo/windtree.glb", Platform::Model::WriteGlb(tree)},
      {"Models/Demo/house.glb", Platform::Model::WriteGlb(house)},
      {"Models/Demo/figure.glb", Platform::Model::WriteGlb(MeshTool::MakeFigure())},
      {"Models/Demo/figure_walk.glb", Platform::Model::WriteGlb(MeshTool::MakeFigureWalk(2.5f))},
      {"Common/ui/system/erroranimatedmesh/mesh.m.glb", Platform::Model::WriteGlb(MeshTool::MakeFigure())},
      {"Common/ui/system/erroranimatedmesh/anim.a.glb", Platform::Model::WriteGlb(MeshTool::MakeFigureWalk(2.5f))},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> committed = ReadData(c.path);
    ASSERT_FALSE(committed.empty()) << c.path;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary files.
    EXPECT_TRUE(committed == c.bytes) << c.path;
  }
}
