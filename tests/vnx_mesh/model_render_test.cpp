// The model render object: binding model meshes, its operations, animations
// with cross-fades and loops, bones, instanced batches on the recording
// back-end, and the demo house, the demo figure's moving limb and a one-sided
// quad drawn with the model effect on GL (headless EGL on llvmpipe).
#include <cmath>

#include "model_support.h"
#include "platform/model/Model.h"
#include "static_support.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/mesh/meGrannyRenderObj.h"
#include "vnx/mesh/meGrannyVF.h"
#include "vnx/mesh/meStaticMeshRenderObj.h"

using namespace MeshTest;
namespace M = Platform::Model;

namespace {

class GrRObjLog : public LogCapture {
 public:
  GrRObjLog() : LogCapture({&VNX::g_dcGrRObj}) {}
};

// The fixture with the model effect, the model module and the demo figure,
// walk and house copied in.
template <class Base>
class ModelBase : public Base {
 protected:
  void Start(bool gl) {
    this->Open(gl, 32);
    if (!this->opened) return;
    std::filesystem::create_directories("shaders/VNX");
    std::filesystem::copy_file(std::filesystem::path(VOSTREL_SOURCE_DIR) / "data/shaders/VNX/MeshShader.fx",
                               "shaders/VNX/MeshShader.fx");
    this->CopyDemo({"figure.glb", "figure_walk.glb", "house.glb"});
    VNX::Granny::Init(this->vertexPool.get(), this->indexPool.get());
    started = true;
  }
  void TearDown() override {
    if (started) VNX::Granny::Done();
    Base::TearDown();
  }
  // A plain material whose shader keys the mesh builds (`instances` copies
  // per draw when more than 1).
  static QTK::RCPtr<VNX::Material> ModelMaterial(VNX::IMesh* mesh, QTK::i32 instances = 1) {
    QTK::RCPtr<VNX::Material> m(new VNX::Material());
    m->numInstances = instances;
    mesh->PrepareMaterial(m.Get());
    return m;
  }
  // Binds the mesh, gives it a plain material (kept by the fixture) and
  // selects the shaders; true when every operation's shader compiled.
  bool Dress(VNX::GrannyRenderObj& obj, QTK::RCPtr<VNX::IMesh>& mesh) {
    obj.SetMesh(mesh);
    materials.push_back(ModelMaterial(mesh.Get()));
    obj.SetMaterial(materials.back());
    obj.SetFlags(0);
    return Shaded(obj);
  }
  static bool Shaded(VNX::GrannyRenderObj& obj) {
    for (u32 i = 0; i < obj.GetOpCount(); ++i) {
      VNX::Shader* s = obj.GetOp(i)->GetShader(0);
      if (!s || !s->GetEffect()) return false;
    }
    return obj.GetOpCount() > 0;
  }
  QTK::RCPtr<VNX::IMesh> Figure() { return VNX::Granny::LoadMesh("Models/Demo/figure.glb", 1); }
  QTK::RCPtr<VNX::IRenderAnim> Walk(const char* name = "Models/Demo/figure_walk.glb") {
    return VNX::Granny::LoadAnim(name);
  }
  bool started = false;
  std::vector<QTK::RCPtr<VNX::Material>> materials;
};

class GrannyRenderObjTest : public ModelBase<Fixture> {
 protected:
  void SetUp() override {
    Start(false);
    ASSERT_TRUE(opened);
  }
};

class GrannyRenderObjGl : public ModelBase<Fixture> {
 protected:
  void SetUp() override {
    Start(true);
    if (!opened) GTEST_SKIP() << "no GL";
  }
};

}  // namespace

TEST_F(GrannyRenderObjTest, SetMeshBindsModelsOnlyAndTheSharedPoseLivesWithItsUsers) {
  QTK::RCPtr<VNX::IMesh> figure = Figure(), house = VNX::Granny::LoadMesh("Models/Demo/house.glb", 1);
  ASSERT_TRUE(figure && house);
  std::unique_ptr<VNX::IRenderObj> made(figure->CreateRenderObj());
  auto* obj = dynamic_cast<VNX::GrannyRenderObj*>(made.get());
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetTypeId(), 23089u);
  EXPECT_EQ(obj->GetOpCount(), 0u);
  const u32 generation = VNX::GrannyRenderObj::GetSharedPoseGeneration();
  obj->SetMesh(figure);
  ASSERT_EQ(obj->GetOpCount(), 1u);
  EXPECT_EQ(obj->GetBoneCount(), 2);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 1u);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseGeneration(), generation + 1);
  // The same mesh again changes nothing: the very operation stays.
  VNX::IRenderOp* op = obj->GetOp(0);
  obj->SetMesh(figure);
  EXPECT_EQ(obj->GetOp(0), op);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 1u);

  // The operation answers from the mesh's record.
  const VNX::GrannySubMesh& sub = static_cast<VNX::GrannyMesh*>(figure.Get())->GetSubMeshes()[0];
  u32 vertexCount = 0, start = 9, count = 0, type = 0;
  VNX::IndexBuffer* ib = nullptr;
  op->GetIndexData(&vertexCount, &ib, &start, &count, &type);
  EXPECT_EQ(vertexCount, sub.vertexCount);
  EXPECT_EQ(ib, &sub.indices);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(count, sub.indexCount);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(op->GetVertexDeclaration(), VNX::GrannyVF::GetDeclaration(VNX::GrannyVF::kSKINNUVS));
  QTK::u64 key = 0;
  op->GetSortKey(&key);
  VNX::StaticMeshRenderObj reference;
  VNX::RenderOp::MakeSortKey(&reference, &sub.vertices, &sub.indices, 0, 0);
  EXPECT_EQ(key, reference.m_sortKey);
  EXPECT_EQ(op->GetMaxInstances(), 1u);
  EXPECT_EQ(obj->GetLocalSphere(), static_cast<VNX::GrannyMesh*>(figure.Get())->GetSphere());

  // A second object shares the pose; a static mesh is refused with the
  // message and leaves the object empty.
  VNX::GrannyRenderObj second;
  second.SetMesh(figure);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 2u);
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> box = Get("m/box.smsh");
  ASSERT_TRUE(box);
  {
    GrRObjLog log;
    second.SetMesh(box);
    EXPECT_EQ(log.Count("GrannyRenderObj::SetMesh(): wrong class of mesh('m/box.smsh') specified, must be "
                        "GrannyMesh!"),
              1);
  }
  EXPECT_EQ(second.GetOpCount(), 0u);
  EXPECT_EQ(second.GetMesh(), nullptr);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 1u);
  // A rigid model needs no pose; the last user gone frees it and the next
  // SetMesh makes it again.
  obj->SetMesh(house);
  EXPECT_EQ(obj->GetOpCount(), 1u);
  EXPECT_EQ(obj->GetModelInstance(), nullptr);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 0u);
  second.SetMesh(figure);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 1u);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseGeneration(), generation + 2);
  QTK::RCPtr<VNX::IMesh> none;
  second.SetMesh(none);
  EXPECT_EQ(second.GetOpCount(), 0u);
  EXPECT_EQ(VNX::GrannyRenderObj::GetSharedPoseUsers(), 0u);
}

TEST_F(GrannyRenderObjTest, AnimationsCrossFadeLoopOrHoldAndAnswerFramesAndBones) {
  QTK::RCPtr<VNX::IMesh> figure = Figure(), house = VNX::Granny::LoadMesh("Models/Demo/house.glb", 1);
  std::filesystem::copy_file("Models/Demo/figure_walk.glb", "Models/Demo/figure_run.glb");
  QTK::RCPtr<VNX::IRenderAnim> walk = Walk(), run = Walk("Models/Demo/figure_run.glb");
  ASSERT_TRUE(figure && house && walk && run);
  VNX::GrannyRenderObj obj;
  obj.SetMesh(figure);
  EXPECT_EQ(obj.GetFrameCount(), 0u);
  ASSERT_TRUE(obj.SetAnim(walk, 1000, 1000, 0));
  EXPECT_EQ(obj.GetFrameCount(), 2500u);  // the 2.5-second walk
  ASSERT_TRUE(obj.GetControl());
  EXPECT_TRUE(static_cast<VNX::GrannyRenderObj::RenderOp*>(obj.GetOp(0))->IsBound());

  // A 300 ms cross-fade into the run from 2000 on.
  const M::Control* old = obj.GetControl();
  ASSERT_TRUE(obj.SetAnim(run, 2000, 2000, 300));
  EXPECT_EQ(obj.GetPreviousControl(), old);
  EXPECT_FLOAT_EQ(obj.GetControl()->GetWeight(), 0.0f);
  obj.UpdateAnimation(2150);
  obj.UpdateSkeleton();
  EXPECT_FLOAT_EQ(obj.GetControl()->GetWeight(), 0.5f);
  EXPECT_FLOAT_EQ(obj.GetPreviousControl()->GetWeight(), 0.5f);
  obj.UpdateAnimation(2300);
  obj.UpdateSkeleton();
  ASSERT_TRUE(obj.GetPreviousControl());  // not yet: strictly later
  EXPECT_FLOAT_EQ(obj.GetControl()->GetWeight(), 1.0f);
  obj.UpdateAnimation(2301);
  obj.UpdateSkeleton();
  EXPECT_EQ(obj.GetPreviousControl(), nullptr);
  EXPECT_EQ(obj.GetModelInstance()->GetControlCount(), 1u);
  EXPECT_FLOAT_EQ(obj.GetControl()->GetWeight(), 1.0f);
  EXPECT_EQ(obj.GetBlendDuration(), 0);

  // Halfway through the run (started at 2000) the knee has turned a quarter
  // about x around its place (0, 0, 1): its world matrix's columns 0, 1, 2.
  obj.UpdateAnimation(2000 + 1250);
  obj.UpdateSkeleton();
  EXPECT_EQ(obj.FindBone("nose"), -1);
  ASSERT_EQ(obj.FindBone("KNEE"), 1);
  QTK::Matrix4F bone;
  for (auto& row : bone.m)
    for (float& v : row) v = 7;
  obj.GetBoneMatrix(1, &bone);
  const float* f = &bone.m[0][0];
  const float columns[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 1};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(f[i], columns[i], 1e-5f) << i;
  for (int i = 12; i < 16; ++i) EXPECT_EQ(f[i], 7.0f) << "only 12 floats written";

  // Without the no-loop flag the run repeats: 3000 ms in is 500 ms into the
  // second run; with it (0x10 of the game object's flags) it holds the end.
  obj.UpdateAnimation(2000 + 3000);
  obj.UpdateSkeleton();
  EXPECT_NEAR(obj.GetControl()->GetSampleTime(), 0.5, 1e-9);
  const float* knee = obj.GetWorldPose()->Matrix(1);
  EXPECT_GT(std::fabs(knee[6]), 0.3f);  // turned part of the way
  obj.m_nOwnerFlags = 0x10;
  M::ResetStats();
  obj.UpdateSkeleton();
  // Each sampled instance counts in the runtime's statistics with its bones.
  const M::Stats stats = M::CaptureStats();
  EXPECT_EQ(stats.instances, 1);
  EXPECT_EQ(stats.maxInstancesPerModel, 1);
  EXPECT_EQ(stats.bones, 2);
  EXPECT_EQ(stats.maxBonesPerModel, 2);
  EXPECT_NEAR(obj.GetControl()->GetSampleTime(), 2.5, 1e-9);
  EXPECT_NEAR(knee[6], 0.0f, 1e-5f);  // the last key: straight again
  EXPECT_NEAR(knee[10], 1.0f, 1e-5f);

  // Null stops both controls; animations that do not fit are reported and
  // leave the object without one.
  QTK::RCPtr<VNX::IRenderAnim> none;
  EXPECT_TRUE(obj.SetAnim(none, 6000, 6000, 0));
  EXPECT_EQ(obj.GetControl(), nullptr);
  EXPECT_EQ(obj.GetModelInstance()->GetControlCount(), 0u);
  M::WriteModel other = MeshTool::MakeFigureWalk(1);
  other.name = "Other";
  Write("Models/Demo/other.glb", M::WriteGlb(other));
  QTK::RCPtr<VNX::IRenderAnim> elsewhere = Walk("Models/Demo/other.glb");
  ASSERT_TRUE(elsewhere);
  GrRObjLog log;
  EXPECT_FALSE(obj.SetAnim(elsewhere, 7000, 7000, 0));
  EXPECT_EQ(log.Count("GrannyRenderObj::SetAnim: unable to find the corresponding track group for model 'figure' in "
                      "animation 'Models/Demo/other.glb'!"),
            1);
  EXPECT_EQ(obj.GetAnim(), nullptr);
  VNX::GrannyRenderObj rigid;
  rigid.SetMesh(house);
  EXPECT_FALSE(rigid.SetAnim(walk, 0, 0, 0));
  EXPECT_EQ(log.Count("GrannyRenderObj::SetAnim: trying to set animation 'Models/Demo/figure_walk.glb' for "
                      "non-animated object!"),
            1);
  CopyDemo({"animal.skanm"});
  QTK::RCPtr<VNX::IRenderAnim> skinned = VNX::LoadSkinMeshAnim("Models/Demo/animal.skanm");
  ASSERT_TRUE(skinned);
  EXPECT_FALSE(obj.SetAnim(skinned, 0, 0, 0));
  EXPECT_EQ(log.Count("GrannyRenderObj::SetAnim: wrong class of animation('Models/Demo/animal.skanm') specified!"), 1);
  EXPECT_EQ(rigid.GetFrameCount(), 0u);
}

TEST_F(GrannyRenderObjTest, FourHousesDrawInOneInstancedCallWithTheirOwnWorlds) {
  VNX::Var::MaxInstanceCap.Set(4);
  VNX::OnMaxInstanceCapChanged(VNX::Var::MaxInstanceCap);
  QTK::RCPtr<VNX::IMesh> house = VNX::Granny::LoadMesh("Models/Demo/house.glb", 4);
  ASSERT_TRUE(house);
  ASSERT_EQ(house->GetInstanceCount(), 4);
  QTK::RCPtr<VNX::Material> material = ModelMaterial(house.Get(), 4);
  VNX::GrannyRenderObj objs[4];
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  queue->SetPass(0);
  for (int i = 0; i < 4; ++i) {
    objs[i].SetMesh(house);
    objs[i].SetMaterial(material);
    objs[i].SetFlags(0);
    objs[i].m_world = QTK::MatrixTranslation(float(i * 10), float(-i), 0.5f);
    objs[i].Submit(queue.get());
  }
  ASSERT_TRUE(Shaded(objs[0]));
  VNX::Shader* shader = objs[0].GetOp(0)->GetShader(0);
  EXPECT_NE(shader->GetName().find("vnx/MeshShader.fx|VNUV|MAX_INST 4"), std::string::npos) << shader->GetName();
  EXPECT_EQ(shader->GetInstancesSupported(), 4);
  VNX::RenderParams block;
  VNX::MaterialQuad::SetPlainScene(block);
  VNX::Shader::SetRenderParams(&block);
  Gfx::Recorder* recorder = VNX::RenderDevice::GetDevice()->GetRecorder();
  recorder->calls.clear();
  queue->DrawOpaque(false);
  VNX::Shader::SetRenderParams(nullptr);
  EXPECT_EQ(recorder->CountCalls("DrawIndexedPrimitive"), 1u);
  const VNX::GrannySubMesh& sub = static_cast<VNX::GrannyMesh*>(house.Get())->GetSubMeshes()[0];
  bool found = false;
  for (const std::string& c : recorder->calls)
    if (c.rfind("DrawIndexedPrimitive", 0) == 0) {
      found = true;
      // Four copies' vertices and triangles in the one call.
      EXPECT_NE(c.find(" " + std::to_string(4 * sub.vertexCount) + " "), std::string::npos) << c;
      EXPECT_EQ(c.substr(c.rfind(' ') + 1), std::to_string(4 * sub.indexCount / 3)) << c;
    }
  EXPECT_TRUE(found);
  // The batch's worlds: each object's unpacking times its own world.
  Platform::Fx::Effect* fx = shader->GetEffect();
  float worlds[4 * 16] = {};
  ASSERT_TRUE(fx->GetFloatArray(fx->GetParameterByName(0, "World"), worlds, 64));
  const QTK::Matrix4F& unpack = static_cast<VNX::GrannyMesh*>(house.Get())->GetUnpackMatrix();
  for (int i = 0; i < 4; ++i) {
    const QTK::Matrix4F expect = unpack * objs[i].m_world;
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(worlds[i * 16 + k], (&expect.m[0][0])[k], 1e-4f) << i << " " << k;
  }
  VNX::Var::MaxInstanceCap.Set(1);
  VNX::OnMaxInstanceCapChanged(VNX::Var::MaxInstanceCap);
}

TEST_F(GrannyRenderObjGl, TheDemoHouseCoversItsProjectionInItsMaterialsColour) {
  QTK::RCPtr<VNX::IMesh> house = VNX::Granny::LoadMesh("Models/Demo/house.glb", 1);
  ASSERT_TRUE(house);
  VNX::GrannyRenderObj obj;
  ASSERT_TRUE(Dress(obj, house));
  // Half size, moved 0.5 along +x; seen head-on from -y through
  // the 4-unit orthographic view centred on height 1, the sun along +y.
  obj.m_world = QTK::MatrixScaling(0.5f, 0.5f, 0.5f) * QTK::MatrixTranslation(0.5f, 0, 0);
  VNX::RenderParams block;
  OrthoScene(block, {0, -5, 1}, {0, 0, 1}, {0, 1, 0, 0});
  VNX::Shader::SetRenderParams(&block);
  const std::vector<uint32_t> pixels = SubmitAndRead(obj);
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  // The model's box, projected: 8 pixels a unit, x right, z up from row 16.
  const float* lo = static_cast<VNX::GrannyMesh*>(house.Get())->GetBoxMin();
  const float* hi = static_cast<VNX::GrannyMesh*>(house.Get())->GetBoxMax();
  // Seen from -y, world +x runs to the left.
  auto column = [](float x) { return 16.0f - 8.0f * x; };
  auto row = [](float z) { return 16.0f - 8.0f * (z - 1.0f); };
  const float left = column(hi[0] * 0.5f + 0.5f), right = column(lo[0] * 0.5f + 0.5f);
  const float top = row(hi[2] * 0.5f), bottom = row(lo[2] * 0.5f);
  // The walls: the box of 3 x 3 x 2.5 below the roof, here x 0.5 +- 0.75, z 0 .. 1.25.
  const float wallLeft = column(1.25f), wallRight = column(-0.25f), wallTop = row(1.25f), wallBottom = row(0);
  int walls = 0, wrongWalls = 0, around = 0, wrongAround = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t p = pixels[size_t(y) * 32 + size_t(x)];
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      const bool white = ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
      const bool clear = (p & 0xFFFFFF) == 0x0000FFu;
      if (cx > wallLeft + 1 && cx < wallRight - 1 && cy > wallTop + 1 && cy < wallBottom - 1) {
        ++walls;
        wrongWalls += !white;
      } else if (cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1) {
        ++around;
        wrongAround += !clear;
      }
    }
  EXPECT_GT(walls, 40);
  EXPECT_EQ(wrongWalls, 0) << std::hex << pixels[20 * 32 + 20];
  EXPECT_GT(around, 300);
  EXPECT_EQ(wrongAround, 0);
}

TEST_F(GrannyRenderObjGl, TheFiguresUpperLimbIsWhereTheSampledPosePutsIt) {
  QTK::RCPtr<VNX::IMesh> figure = Figure();
  QTK::RCPtr<VNX::IRenderAnim> walk = Walk();
  ASSERT_TRUE(figure && walk);
  VNX::GrannyRenderObj obj;
  ASSERT_TRUE(Dress(obj, figure));
  EXPECT_NE(obj.GetOp(0)->GetShader(0)->GetName().find("vnx/MeshShader.fx|VSKINNUVS|BONES1"), std::string::npos)
      << obj.GetOp(0)->GetShader(0)->GetName();
  ASSERT_TRUE(obj.SetAnim(walk, 0, 0, 0));
  // Seen from +x (screen right is -y), the sun along -x onto the seen faces.
  VNX::RenderParams block;
  OrthoScene(block, {5, 0, 1}, {0, 0, 1}, {-1, 0, 0, 0});
  VNX::Shader::SetRenderParams(&block);
  auto draw = [&](u32 time) {
    obj.UpdateAnimation(time);
    obj.UpdateSkeleton();
    return SubmitAndRead(obj);
  };
  const std::vector<uint32_t> start = draw(0), half = draw(1250);
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(start.size(), 32u * 32u);
  ASSERT_EQ(half.size(), start.size());
  auto covered = [](const std::vector<uint32_t>& p, int x, int y) { return (p[size_t(y) * 32 + size_t(x)] & 0xFFFFFF) != 0x0000FFu; };
  // The lower block (z 0 .. 1, |y| <= 0.25) stays: column 16, rows 17 .. 23.
  EXPECT_TRUE(covered(start, 16, 20));
  EXPECT_TRUE(covered(half, 16, 20));
  // At 0 the upper block stands on it (z 1 .. 2): row 10 (z 1.75) covered,
  // nothing to the side at y = -0.5 (column 20), z 1.1 (row 15).
  EXPECT_TRUE(covered(start, 16, 10));
  EXPECT_FALSE(covered(start, 20, 15));
  EXPECT_FALSE(covered(start, 26, 15));
  // Halfway the knee has turned it a quarter about x: it lies along -y
  // (columns 16 .. 23) at z 0.75 .. 1.25.
  EXPECT_FALSE(covered(half, 16, 10));
  EXPECT_TRUE(covered(half, 20, 15));
  EXPECT_TRUE(covered(half, 22, 16));
  EXPECT_FALSE(covered(half, 26, 15));
  EXPECT_FALSE(covered(half, 10, 15));
}

TEST_F(GrannyRenderObjGl, AOneSidedQuadIsSeenOnlyFromItsFront) {
  M::WriteModel w;
  w.name = "quad";
  // Facing +z over x -1 .. 1, y 0 .. 1, wound as the mesh tool's faces are
  // (counter-clockwise seen from the front in right-handed terms).
  w.meshes = {Square("sq", 1, 1, 0)};
  w.meshes[0].indices = {0, 1, 2, 0, 2, 3};
  Write("m/quad.glb", M::WriteGlb(w));
  QTK::RCPtr<VNX::IMesh> quad = VNX::Granny::LoadMesh("m/quad.glb", 1);
  ASSERT_TRUE(quad);
  VNX::GrannyRenderObj obj;
  ASSERT_TRUE(Dress(obj, quad));
  auto centre = [&](float eyeZ) {
    VNX::RenderParams block;
    OrthoScene(block, {0, -4, eyeZ}, {0, 0.5f, 0}, {0, 0, eyeZ > 0 ? -1.0f : 1.0f, 0});
    VNX::Shader::SetRenderParams(&block);
    const std::vector<uint32_t> p = SubmitAndRead(obj);
    VNX::Shader::SetRenderParams(nullptr);
    return p.size() == 32u * 32u ? p[16 * 32 + 16] & 0xFFFFFF : 0xDEADu;
  };
  const uint32_t above = centre(4), below = centre(-4);
  EXPECT_NE(above, 0x0000FFu) << std::hex << above;
  EXPECT_NE(above, 0xDEADu);
  EXPECT_EQ(below, 0x0000FFu) << std::hex << below;
}

TEST_F(GrannyRenderObjGl, TheWindTreesTrunkAndCrownDrawInTheirTwoVertexFormats) {
  CopyDemo({"windtree.glb"});
  QTK::RCPtr<VNX::IMesh> tree = VNX::Granny::LoadMesh("Models/Demo/windtree.glb", 1);
  ASSERT_TRUE(tree);
  VNX::GrannyRenderObj obj;
  ASSERT_TRUE(Dress(obj, tree));
  ASSERT_EQ(obj.GetOpCount(), 2u);
  // One material serves both meshes: the first mesh's format names its key,
  // the crown's own declaration feeds the same inputs by their semantics.
  EXPECT_NE(obj.GetOp(0)->GetShader(0)->GetName().find("|VNUV|"), std::string::npos)
      << obj.GetOp(0)->GetShader(0)->GetName();
  EXPECT_EQ(obj.GetOp(1)->GetVertexDeclaration(), VNX::GrannyVF::GetDeclaration(VNX::GrannyVF::kNUVS));
  // Seen from -y, centred on height 2: the trunk (radius 0.18, z 0 .. 1.6)
  // and the crown (radius 1.1 at z 1.2 up to a point at 4.2).
  VNX::RenderParams block;
  OrthoScene(block, {0, -5, 2}, {0, 0, 2}, {0, 1, 0, 0});
  VNX::Shader::SetRenderParams(&block);
  const std::vector<uint32_t> p = SubmitAndRead(obj);
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(p.size(), 32u * 32u);
  auto covered = [&](int x, int y) { return (p[size_t(y) * 32 + size_t(x)] & 0xFFFFFF) != 0x0000FFu; };
  EXPECT_TRUE(covered(16, 28));   // trunk at z 0.5
  EXPECT_FALSE(covered(21, 28));  // beside it
  EXPECT_TRUE(covered(16, 16));   // crown at z 2
  EXPECT_TRUE(covered(11, 16));   // 0.6 off the axis, within the crown's 0.81 there
  EXPECT_FALSE(covered(28, 16));
  EXPECT_FALSE(covered(3, 2));    // beside the crown's upper part
}
