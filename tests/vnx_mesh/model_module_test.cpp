// The model module: its start-up and shutdown, the model mesh cache with its
// load parameters and geometry loads, model animation files, and the
// statistics provider's two lines.
#include "platform/model/Model.h"
#include "model_support.h"
#include "static_support.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/mesh/meGrannyVF.h"

using namespace MeshTest;
namespace M = Platform::Model;
namespace VF = VNX::GrannyVF;

namespace {


// Starts the whole model module on the fixture's pools for each test and shuts it down before the
// fixture goes. Done runs again here after a test that has already called it, so it has to bear a
// second call.
class GrannyModuleTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
    VNX::Granny::Init(vertexPool.get(), indexPool.get());
  }
  void TearDown() override {
    VNX::Granny::Done();
    Fixture::TearDown();
  }
  // Writes a model file at a path relative to the test's working directory. Each animation is a
  // name with its key times in seconds; the last key sets its length.
  static void WriteModel(const std::string& path, std::vector<M::WriteMesh> meshes,
                         std::vector<std::pair<std::string, std::vector<float>>> animations = {}) {
    M::WriteModel w;
    w.name = "Model";
    w.meshes = std::move(meshes);
    w.animations = std::move(animations);
    Write(path, M::WriteGlb(w));
  }
};

}  // namespace

TEST_F(GrannyModuleTest, InitMakesCachesProviderAndDeclarationsAndDoneReleasesThemOnce) {
  ASSERT_NE(VNX::Granny::GetMeshCache(), nullptr);
  ASSERT_NE(VNX::Granny::GetAnimCache(), nullptr);
  ASSERT_NE(VNX::Granny::GetStatsSender(), nullptr);
  EXPECT_EQ(VNX::Granny::GetMeshCache()->loadMode, -1);
  EXPECT_EQ(VNX::Granny::GetMeshCache()->instanceCount, 1);
  for (int f = 0; f < VF::kFormatCount; ++f) EXPECT_NE(VF::GetDeclaration(f), nullptr) << f;
  // Read after Init, so it already includes the module's own sender; Done must take away exactly
  // one, and the second Done none.
  const u32 senders = QTK::StatsSender::GetSenderCount();
  VNX::Granny::Done();
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders - 1);
  EXPECT_EQ(VNX::Granny::GetMeshCache(), nullptr);
  EXPECT_EQ(VNX::Granny::GetAnimCache(), nullptr);
  for (int f = 0; f < VF::kFormatCount; ++f) EXPECT_EQ(VF::GetDeclaration(f), nullptr) << f;
  VNX::Granny::Done();  // nothing left
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), senders - 1);
  // With the module down there is no cache to ask, and the load has to answer null instead of
  // reaching for one.
  EXPECT_FALSE(VNX::Granny::LoadMesh("m/none.glb", 1));
}

TEST_F(GrannyModuleTest, LoadMeshSharesOneMeshWithItsCopiesAndAMissingFileLeavesNoEntry) {
  WriteModel("m/house.glb", {Square("walls")});
  QTK::RCPtr<VNX::IMesh> a = VNX::Granny::LoadMesh("m/house.glb", 4);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetKind(), VNX::kMeshModel);
  EXPECT_EQ(a->GetInstanceCount(), 4);
  // LoadMesh passes its parameters through the cache's fields, and the mode stays set after the
  // load; before the first load it was -1.
  EXPECT_EQ(VNX::Granny::GetMeshCache()->loadMode, VNX::kModelCreateBuffers);
  std::filesystem::remove("m/house.glb");  // a second get does not read the file
  QTK::RCPtr<VNX::IMesh> b = VNX::Granny::LoadMesh("m/house.glb", 4);
  EXPECT_EQ(a.Get(), b.Get());
  LogLines log;
  EXPECT_FALSE(VNX::Granny::LoadMesh("m/missing.glb", 1));
  EXPECT_EQ(log.Count("missing"), 0);
  // Only the house counts. The failed load took its entry out again, so a later request for the
  // same name can try afresh.
  EXPECT_EQ(VNX::Granny::GetMeshCache()->GetEntryCount(), 1u);
}

TEST_F(GrannyModuleTest, LoadGeometryFillsTheRecordForOneSimpleMeshOnly) {
  WriteModel("m/one.glb", {Square("sq")});
  WriteModel("m/two.glb", {Square("a"), Square("b")});
  M::WriteModel skinned;
  skinned.name = "Model";
  skinned.bones = {{"Root", -1, {0, 0, 0}}};
  skinned.meshes = {Square("body")};
  skinned.meshes[0].joints.assign(16, 0);
  skinned.meshes[0].weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  Write("m/skin.glb", M::WriteGlb(skinned));
  VNX::GrannyMeshCache& cache = *VNX::Granny::GetMeshCache();
  const u32 vertexFree = vertexPool->GetFreeSize();
  VNX::MeshGeometry g;
  ASSERT_TRUE(cache.LoadGeometry("m/one.glb", g));
  EXPECT_EQ(g.vertexCount, 4);
  EXPECT_EQ(g.indexCount, 6);
  EXPECT_EQ(g.hasTangentFrame, 0);
  ASSERT_EQ(g.vertices.size(), 4u);
  // glTF writes renderer (1, 1, 0) back as it was; the normal (0, 0, 1).
  EXPECT_EQ(std::vector<float>(g.vertices[2].position, g.vertices[2].position + 3), (std::vector<float>{1, 1, 0}));
  EXPECT_EQ(std::vector<float>(g.vertices[2].normal, g.vertices[2].normal + 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(std::vector<float>(g.vertices[2].texCoord, g.vertices[2].texCoord + 2), (std::vector<float>{1, 1}));
  EXPECT_GT(g.sphere[3], 0.0f);
  // Each file fails for its own reason: two meshes, a skinned mesh, and no file at all.
  for (const char* other : {"m/two.glb", "m/skin.glb", "m/missing.glb"}) {
    SCOPED_TRACE(other);
    VNX::MeshGeometry untouched;
    // An arbitrary mark that shows a refused load leaves the caller's record as it was, instead of
    // clearing or half filling it.
    untouched.vertexCount = 77;
    EXPECT_FALSE(cache.LoadGeometry(other, untouched));
    EXPECT_EQ(untouched.vertexCount, 77);
    EXPECT_TRUE(untouched.vertices.empty());
  }
  EXPECT_EQ(vertexPool->GetFreeSize(), vertexFree);  // geometry loads make no buffers
  EXPECT_EQ(cache.GetEntryCount(), 0u);
}

TEST_F(GrannyModuleTest, AnimationFilesPlayTheFirstAnimationForModelMeshesOnly) {
  WriteModel("m/walk.glb", {Square("sq")}, {{"walk", {0, 1.25f, 2.5f}}});
  // The second animation is the longer one, so the expected 750 ms can come only from the first;
  // the second would give 3000.
  WriteModel("m/two.glb", {Square("sq")}, {{"first", {0, 0.75f}}, {"second", {0, 3}}});
  WriteModel("m/still.glb", {Square("sq")});
  QTK::RCPtr<VNX::IRenderAnim> walk = VNX::Granny::LoadAnim("m/walk.glb");
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->GetKind(), VNX::kMeshModel);
  EXPECT_EQ(walk->m_duration, 2500);
  {
    LogLines log;
    QTK::RCPtr<VNX::IRenderAnim> two = VNX::Granny::LoadAnim("m/two.glb");
    ASSERT_TRUE(two);
    EXPECT_EQ(log.Count("GrannyAnim::Load: Multiple or zero animations found in m/two.glb"), 1);
    EXPECT_EQ(two->m_duration, 750);
    EXPECT_EQ(static_cast<VNX::GrannyAnim*>(two.Get())->animationName, "first");
  }
  EXPECT_FALSE(VNX::Granny::LoadAnim("m/still.glb"));
  // The walk and the two-animation file are kept, while the file without an animation leaves no
  // entry.
  EXPECT_EQ(VNX::Granny::GetAnimCache()->GetEntryCount(), 2u);
  // The same file serves as mesh and as animation, each through its own cache.
  QTK::RCPtr<VNX::IMesh> model = VNX::Granny::LoadMesh("m/walk.glb", 1);
  ASSERT_TRUE(model);
  EXPECT_TRUE(walk->IsCompatible(model.Get()));
  EXPECT_FALSE(walk->IsCompatible(nullptr));
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> box = Get("m/box.smsh");
  ASSERT_TRUE(box);
  EXPECT_FALSE(walk->IsCompatible(box.Get()));
}

TEST_F(GrannyModuleTest, TheStatisticsTextFollowsTheTwoFormatsAndTheCountersRestart) {
  // The counters are shared by the whole process, so counts from earlier work must go first.
  M::ResetStats();
  // Each call counts one instance. The text then shows 20 + 30 = 50 bones with 30 as the largest,
  // and 2 as the larger of the two first arguments.
  M::CountInstance(1, 20);
  M::CountInstance(2, 30);
  const std::string text = VNX::Granny::GetStatsSender()->GetStats(1.0f, 2);
  const size_t cut = text.find('\n');
  ASSERT_NE(cut, std::string::npos);
  const std::string first = text.substr(0, cut + 1), second = text.substr(cut + 1);
  double ms = -1;
  int allocs = -1, kb = -1;
  // The time and allocation figures are only parsed, not compared; the result 3 says that all
  // three numbers were found in the expected wording.
  EXPECT_EQ(std::sscanf(first.c_str(), "Granny: %lf ms, %d allocs, %d KB\n", &ms, &allocs, &kb), 3) << first;
  EXPECT_EQ(second, "Granny: 2 inst, 2 max inst/model, 50 bones, 30 max bones/model\n");
  // Nothing was counted since the last text, so zeros here prove that GetStats itself restarts the
  // counters.
  EXPECT_EQ(VNX::Granny::GetStatsSender()->GetStats(1.0f, 1),
            "Granny: 0.000000 ms, 0 allocs, 0 KB\nGranny: 0 inst, 0 max inst/model, 0 bones, 0 max bones/model\n");
  // A model read counts its time, allocations and bytes (KB truncated).
  WriteModel("m/house.glb", {Square("walls")});
  ASSERT_TRUE(VNX::Granny::LoadMesh("m/house.glb", 1));
  const M::Stats s = M::CaptureStats();
  EXPECT_EQ(s.allocations, 2);
  // Four vertices of 32 bytes and six 2-byte indices make 140 bytes, which is why the text below
  // says 0 KB. CaptureStats does not restart the counters, as GetStats still finds the two
  // allocations after it.
  EXPECT_EQ(s.bytes, 4 * 32 + 6 * 2);
  EXPECT_NE(VNX::Granny::GetStatsSender()->GetStats(1.0f, 1).find(", 2 allocs, 0 KB\n"), std::string::npos);
}
