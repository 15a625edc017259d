// The engine object's mesh kinds: Init creates the static- and vertex-mesh
// factories over the engine's buffer lists, Done removes them, and uploads a
// loader thread queued never outlive the meshes they write to.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "meshWriter.h"
#include "vnx/device/reBuffers.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/mesh/meVertexMesh.h"
#include "vnx_engine/engine_support.h"

using namespace EngineTest;

namespace {

class EngineMeshKinds : public Fixture {
 protected:
  // A unit box in layout 1, as the mesh tool writes it.
  void WriteBox(const std::string& path) {
    MeshTool::Mesh m;
    const float size[3] = {1, 1, 1}, at[3] = {0, 0, 0};
    MeshTool::AddBox(m, size, at);
    MeshTool::FinishFrames(m);
    const std::vector<uint8_t> bytes = MeshTool::WriteStaticMesh(m, 1, MeshTool::ComputeBounds(m));
    WriteText(path, std::string(bytes.begin(), bytes.end()));
  }
};

}  // namespace

TEST_F(EngineMeshKinds, InitCreatesBothFactoriesOverTheEngineListsDoneRemovesThemAndInitWorksAgain) {
  ASSERT_TRUE(Start());
  WriteBox("m/box.smsh");
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    if (life == 1) {
      // The same engine object starts again after its shutdown.
      VNX::RenderSettings s;
      s.width = 640;
      s.height = 480;
      s.deviceFlags = VNX::kDeviceDepth24 | VNX::kDeviceColor32;
      ASSERT_TRUE(engine->Init(s));
    }
    ASSERT_NE(VNX::GetStaticMeshCache(), nullptr);
    ASSERT_NE(VNX::GetVertexMeshCache(), nullptr);
    EXPECT_NE(VNX::GetVertexAnimCache(), nullptr);
    EXPECT_EQ(VNX::GetStaticMeshVertexPool(), engine->meshVertexBuffers);
    EXPECT_EQ(VNX::GetStaticMeshIndexPool(), engine->meshIndexBuffers);
    EXPECT_NE(VNX::GetStaticMeshDeclaration(false), nullptr);
    EXPECT_NE(VNX::GetStaticMeshDeclaration(true), nullptr);
    EXPECT_NE(VNX::GetVertexMeshDeclaration(), nullptr);
    // A mesh loaded through the factory takes its ranges from the engine's lists.
    const QTK::u32 vertexFree = engine->meshVertexBuffers->GetFreeSize();
    EXPECT_TRUE(VNX::LoadInstancedStaticMesh("m/box.smsh", 1));
    EXPECT_LT(engine->meshVertexBuffers->GetFreeSize(), vertexFree);
    EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 1u);
    EXPECT_TRUE(engine->Done());
    EXPECT_EQ(VNX::GetStaticMeshCache(), nullptr);
    EXPECT_EQ(VNX::GetVertexMeshCache(), nullptr);
    EXPECT_EQ(VNX::GetVertexAnimCache(), nullptr);
    EXPECT_EQ(VNX::GetStaticMeshVertexPool(), nullptr);
    EXPECT_EQ(VNX::GetVertexMeshDeclaration(), nullptr);
    EXPECT_FALSE(VNX::LoadInstancedStaticMesh("m/box.smsh", 1));
  }
}

TEST_F(EngineMeshKinds, UploadsQueuedByALoaderThreadLandBeforeShutdownDestroysTheirMesh) {
  ASSERT_TRUE(Start());
  WriteBox("m/box.smsh");
  ASSERT_EQ(VNX::BufferUpload::GetQueueLength(), 0u);
  // Off the device thread both buffers' contents wait for the next frame; the
  // loader keeps no handle, so only the cache holds the mesh.
  std::thread([] { EXPECT_TRUE(VNX::LoadInstancedStaticMesh("m/box.smsh", 1)); }).join();
  ASSERT_EQ(VNX::BufferUpload::GetQueueLength(), 2u);
  // Shutdown comes before that frame: the cache's flush destroys the mesh.
  EXPECT_TRUE(engine->Done());
  EXPECT_EQ(VNX::BufferUpload::GetQueueLength(), 0u) << "a record still points into the destroyed mesh";
  // The next engine's first frame flushes whatever is left.
  VNX::BufferUpload::FlushDeferred();
}
