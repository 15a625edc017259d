// The shaders' uploads on the recording back-end's call stream: scene values,
// the object's world, per-operation parameters, material textures with their
// remaps, and the instanced batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "vnx_render/harness.h"

using QTK::Matrix4F;
using QTK::RCPtr;
using QTK::StringId;
using QTK::u32;
using QTK::Vector4F;
using VNX::OpParam;
using VNX::RenderParams;
using VNX::Shader;
using RP = VNX::RenderParams;
using Lines = std::vector<std::string>;

namespace {

// The last row of names is for per-operation entries: each kind appears once as a scalar and once
// as an array, so a test can choose the setter by count alone. AOMap has no remap beside it, so no
// remap upload is expected for it.
const char* kBind =
    "float4x4 World; float4x4 WorldIT; float4x4 View; float4x4 Projection; float4x4 ViewProjection;\n"
    "float4x4 WorldViewProjection; float4 SunColor; float FogStart; float4 SunDirModel; float4 EyePosModel;\n"
    "float4 EyeAt; float UniformScale; texture ShadowMap; texture EnvMap;\n"
    "texture DiffuseMap; float4 DiffuseRemap; texture NormalMap; float4 NormalRemap; texture AOMap;\n"
    "float F; float Fs[3]; float4 V; float4 Vs[4]; float4x4 M; float4x4 Ms[2]; int I; int Is[2];\n";
// The arrays are sized to InstancesSupported, which the shader reports through
// GetInstancesSupported(). There are five float arrays because the batch keeps four entries of a
// kind, and F4 is the one that must drop out.
const char* kInstanced =
    "int InstancesSupported = 16;\n"
    "float4x4 World[16]; float4x4 WorldViewProjection[16]; float4 SunDirModel[16]; float4 EyePosModel[16];\n"
    "float F0[16]; float F1[16]; float F2[16]; float F3[16]; float F4[16]; float4 V0[16];\n";
// HeightFogCoef is declared next to the perspective array because that pairing brings the extra
// single set of LightWorldViewProjectionPersp after the array.
const char* kFogged =
    "int InstancesSupported = 16;\nfloat4 HeightFogCoef; float4x4 LightWorldViewProjectionPersp[16];\n"
    "float4x4 LightWorldViewProjection[16]; float4x4 LightViewProjection;\n";

// Fixture for uploads seen from both ends: the recorded calls tell which setters ran and in what
// order, and reading the effect back tells the values. The shaders work through a parameter block,
// override textures and an instance batch that are static to Shader, so whatever a test leaves
// there is visible to the next shader it uses.
class BindingTest : public RenderTest::RecordingShaders {
 protected:
  // Keys are paths under shaders/, while the tests ask GetShader for the bare file name.
  std::map<std::string, std::string> Files() override {
    return {{"shaders/Wvp.fx", RenderTest::Effect("float4x4 WorldViewProjection;")},
            {"shaders/Bind.fx", RenderTest::Effect(kBind)},
            {"shaders/Inst.fx", RenderTest::Effect(kInstanced)},
            {"shaders/Fog.fx", RenderTest::Effect(kFogged)}};
  }
  // The base class goes first, since m_device is handed to the texture manager below. The system
  // textures are copied in before their ids are requested by relative path.
  void SetUp() override {
    RecordingShaders::SetUp();
    const std::filesystem::path system = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data/Common/ui/system";
    std::filesystem::create_directories("Common/ui/system");
    // copy_file without an overwrite option throws when the target exists, so this relies on a
    // working folder that does not hold these files yet.
    for (const char* name : {"white.dds", "black.dds", "red.dds", "green.dds", "error.dds"})
      std::filesystem::copy_file(system / name, std::filesystem::path("Common/ui/system") / name);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(m_device);
    auto id = [](const char* name) { return VNX::TextureManager::GetTextureId(name); };
    white = id("Common/ui/system/white.dds");
    red = id("Common/ui/system/red.dds");
    green = id("Common/ui/system/green.dds");
    // The order of arguments is white, black, red, green. Black gets no member because no test
    // expects it to be bound.
    Shader::SetOverrideTextures(white, id("Common/ui/system/black.dds"), red, green);
    // View and projection are chosen not to commute, so a product in the wrong order shows. With
    // row vectors z goes to (z + 5) * 0.1, which is 0.5 at the origin; the other order would give
    // 5.
    block.SetMatrix(RP::kView, QTK::MatrixTranslation(0, 0, 5));
    block.SetMatrix(RP::kProjection, QTK::MatrixScaling(0.5f, 0.5f, 0.1f));
    block.SetVector3(RP::kEyePosWorld, {3, 0, 0});
    // The shaders get a pointer to the fixture's own block, so a test can change the block
    // afterwards and the next upload sees it.
    Shader::SetRenderParams(&block);
  }
  // Undoes SetUp backwards. The static pointer is cleared because the block dies with the fixture,
  // and the texture manager goes before the base class tears down what it set up.
  void TearDown() override {
    Shader::SetRenderParams(nullptr);
    Shader::SetOverrideTextures(-1, -1, -1, -1);
    VNX::TextureManager::Destroy();
    RecordingShaders::TearDown();
  }
  // The effect value calls recorded since the last call.
  Lines Take() {
    Lines out;
    // Device calls without the "Fx." prefix are left out of the result, but the clear below still
    // discards them.
    for (const std::string& c : Calls().calls)
      if (c.compare(0, 3, "Fx.") == 0) out.push_back(c);
    Calls().calls.clear();
    return out;
  }
  // Looks at the whole log, device calls included, and clears nothing. A caller that wants to know
  // about one step empties the log before it.
  bool Recorded(const std::string& prefix) {
    for (const std::string& c : Calls().calls)
      if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  // Builds an entry as an operation would carry it. The data pointer is stored, not the values, so
  // the caller's array must live until the upload. The handle is looked up for pass 0 alone; a
  // name the effect lacks gives a null handle there.
  static OpParam Param(Shader* s, const char* name, u32 kind, const void* data, u32 count) {
    OpParam p;
    p.name = StringId(name);
    p.kind = kind;
    p.data = data;
    p.count = count;
    p.handles[0] = s->FindParameter(p.name, int(kind));
    return p;
  }
  // Reads a parameter back from the effect. The count is in floats, not elements: a matrix needs
  // 16, and four vectors need 16 as well. Integer parameters come back converted to floats.
  static std::vector<float> Floats(Shader* s, const char* name, u32 count) {
    std::vector<float> v(count);
    s->GetEffect()->GetFloatArray(s->GetEffect()->GetParameterByName(0, name), v.data(), count);
    return v;
  }
  // Flattens a matrix to the layout Floats() returns, so the two can be compared as vectors.
  static std::vector<float> AsFloats(const Matrix4F& m) { return std::vector<float>(m.Data(), m.Data() + 16); }

  RenderParams block;
  QTK::i32 white = -1, red = -1, green = -1;
};

}  // namespace

// Compares complete call lists, so an upload too many, one missing or a changed order each fail.
TEST_F(BindingTest, AShaderGetsOnlyTheValuesItDeclares) {
  RCPtr<Shader> wvp = GetShader("Wvp.fx");
  ASSERT_TRUE(wvp);
  // Drops the calls recorded while the effect was loaded, so that the next list starts at
  // SetGlobalParams.
  Take();
  // The single parameter of this effect depends on the world, so the scene step has nothing to
  // send.
  wvp->SetGlobalParams();
  EXPECT_EQ(Take(), Lines{});
  wvp->SetWorld(QTK::MatrixTranslation(1, 2, 3), nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Take(), Lines{"Fx.SetMatrix WorldViewProjection 1"});
  // Every declared standard value in its order: the scene values once, then the
  // world-dependent ones, the entries, the textures and the model-space vectors.
  RCPtr<Shader> bind = GetShader("Bind.fx");
  ASSERT_TRUE(bind);
  RCPtr<VNX::Material> material = new VNX::Material();
  // With the other slots at -1, the list below still expects NormalMap, NormalRemap and AOMap: an
  // empty slot does not skip its upload.
  for (QTK::i32& t : material->textures) t = -1;
  material->textures[VNX::kSlotDiffuse] = red;
  const float f = 2.5f;
  const OpParam entry = Param(bind.Get(), "F", VNX::kOpParamFloat, &f, 1);
  Take();
  bind->SetGlobalParams();
  // The order is the shader's own, not the order of declaration in the effect: FogStart goes
  // before SunColor although kBind declares it later.
  EXPECT_EQ(Take(), (Lines{"Fx.SetMatrix View 1", "Fx.SetMatrix Projection 1", "Fx.SetMatrix ViewProjection 1",
                           "Fx.SetTexture ShadowMap 0", "Fx.SetTexture EnvMap 1", "Fx.SetFloat FogStart 1",
                           "Fx.SetVector SunColor 1"}));
  bind->SetWorld(Matrix4F(), material.Get(), &entry, 1, 0, 0);
  EXPECT_EQ(Take(), (Lines{"Fx.SetMatrix World 1", "Fx.SetMatrix WorldIT 1", "Fx.SetMatrix WorldViewProjection 1",
                           "Fx.SetFloat UniformScale 1", "Fx.SetFloat F 1", "Fx.SetTexture DiffuseMap 1",
                           "Fx.SetVector DiffuseRemap 1", "Fx.SetTexture NormalMap 1", "Fx.SetVector NormalRemap 1",
                           "Fx.SetTexture AOMap 1", "Fx.SetVector SunDirModel 1", "Fx.SetVector EyePosModel 1",
                           "Fx.SetVector EyeAt 1"}));
  EXPECT_EQ(Floats(bind.Get(), "F", 1)[0], 2.5f);
  // The world is the identity here, hence a scale of 1.
  EXPECT_EQ(Floats(bind.Get(), "UniformScale", 1)[0], 1.0f);
}

// Sends one entry at a time through SetWorld. A count of 1 must use the plain setter and a larger
// count the array setter, while an unknown kind or a null handle must send nothing.
TEST_F(BindingTest, EntriesUseTheSingleOrTheArraySetter) {
  RCPtr<Shader> s = GetShader("Bind.fx");
  ASSERT_TRUE(s);
  // Thirty-two floats cover the largest row, two matrices of 16. Elements after the seventeenth
  // are zero by aggregate initialisation.
  const float values[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  const QTK::i32 ints[2] = {7, 8};
  struct Row {
    const char* name;
    u32 kind;
    const void* data;
    u32 count;
    const char* line;  // null: skipped
  } rows[] = {
      {"F", VNX::kOpParamFloat, values, 1, "Fx.SetFloat F 1"},
      {"Fs", VNX::kOpParamFloat, values, 3, "Fx.SetFloatArray Fs 3"},
      {"V", VNX::kOpParamVector, values, 1, "Fx.SetVector V 1"},
      {"Vs", VNX::kOpParamVector, values, 4, "Fx.SetVectorArray Vs 4"},
      {"M", VNX::kOpParamMatrix, values, 1, "Fx.SetMatrix M 1"},
      {"Ms", VNX::kOpParamMatrix, values, 2, "Fx.SetMatrixArray Ms 2"},
      {"I", VNX::kOpParamInt, ints, 1, "Fx.SetInt I 1"},
      {"Is", VNX::kOpParamInt, ints, 2, "Fx.SetIntArray Is 2"},
      {"F", 4, values, 1, nullptr},        // no such kind
      {"Missing", VNX::kOpParamFloat, values, 1, nullptr},  // the effect has none: null handle
  };
  for (const Row& r : rows) {
    const OpParam p = Param(s.Get(), r.name, r.kind, r.data, r.count);
    s->SetWorld(Matrix4F(), nullptr, &p, 1, 0, 0);
    Lines lines;
    // SetWorld also sends the world-dependent standard values. They are removed by name: " World"
    // with its leading space catches World, WorldIT and WorldViewProjection, and "Model" catches
    // both model-space vectors. There is no material, so no texture calls appear.
    for (const std::string& l : Take())
      if (l.find(" World") == std::string::npos && l.find("UniformScale") == std::string::npos &&
          l.find("Model") == std::string::npos && l.find("EyeAt") == std::string::npos)
        lines.push_back(l);
    // The null test comes first because a std::string must not be built from a null pointer; a
    // null line stands for an empty list.
    EXPECT_EQ(lines, r.line ? Lines{r.line} : Lines{}) << r.name << " " << r.count;
    // The handle of another pass is null: nothing either.
    s->SetWorld(Matrix4F(), nullptr, &p, 1, 0, 1);
    // The spaces around the name keep F from matching Fs, and V from matching View or Vs.
    for (const std::string& l : Take()) EXPECT_EQ(l.find(std::string(" ") + r.name + " "), std::string::npos) << l;
  }
  // The effect keeps what the earlier rows set, so the values can still be read after the loop.
  // The pass 1 calls would have shown up here too had they overwritten anything.
  EXPECT_EQ(Floats(s.Get(), "Vs", 16), std::vector<float>(values, values + 16));
  EXPECT_EQ(Floats(s.Get(), "Is", 2), (std::vector<float>{7, 8}));
}

// Covers the choice between a material's own diffuse texture and the override textures, the remap
// vectors, and the cull state that comes with a two-sided material.
TEST_F(BindingTest, MaterialTexturesFollowTheSelectorAndTheUvTransform) {
  RCPtr<Shader> s = GetShader("Bind.fx");
  ASSERT_TRUE(s);
  Platform::Fx::Effect* fx = s->GetEffect();
  RCPtr<VNX::Material> material = new VNX::Material();
  for (QTK::i32& t : material->textures) t = -1;
  material->textures[VNX::kSlotDiffuse] = green;
  material->textures[VNX::kSlotNormal] = white;
  // Four different numbers, so that swapped components show. The remap holds them as u offset, v
  // offset, u size, v size.
  material->uOffset = 0.25f;
  material->vOffset = 0.5f;
  material->uSize = 2.0f;
  material->vSize = 3.0f;
  // Selector 0 takes the material's own texture, green here; 1, 2 and 3 expect white, red and
  // green. The selector wraps at four: 5 and 6 expect the same textures as 1 and 2.
  struct Row {
    u32 selector;
    QTK::i32 texture;
  } rows[] = {{0, green}, {1, white}, {2, red}, {3, green}, {5, white}, {6, red}};
  for (const Row& r : rows) {
    s->SetMaterialTextures(material.Get(), r.selector);
    Platform::Gfx::BaseTexture* bound = nullptr;
    ASSERT_TRUE(fx->GetTexture(fx->GetParameterByName(0, "DiffuseMap"), &bound));
    EXPECT_EQ(bound, VNX::TextureManager::GetD3DTexture(r.texture)) << r.selector;
    // GetTexture hands out a reference, which must be given back in each turn of the loop or the
    // texture's count keeps growing.
    if (bound) bound->Release();
  }
  // A texture of its own: the material's offset and size as they are.
  EXPECT_EQ(Floats(s.Get(), "DiffuseRemap", 4), (std::vector<float>{0.25f, 0.5f, 2.0f, 3.0f}));
  EXPECT_EQ(Floats(s.Get(), "NormalRemap", 4), (std::vector<float>{0.25f, 0.5f, 2.0f, 3.0f}));
  // No material: no texture, and the cull mode left alone; a two-sided material
  // sets it to none.
  Calls().calls.clear();
  s->SetMaterialTextures(nullptr, 0);
  // The raw log is checked rather than Take(), so a device call such as a render state would fail
  // this as well.
  EXPECT_TRUE(Calls().calls.empty());
  s->SetMaterialTextures(material.Get(), 0);
  // The space after 22 ends the number, so a state whose number merely begins with 22 cannot
  // match.
  EXPECT_FALSE(Recorded("SetRenderState 22 "));
  material->flags |= VNX::kMtlTwoSided;
  s->SetMaterialTextures(material.Get(), 0);
  EXPECT_TRUE(Recorded("SetRenderState 22 1"));
}

// Two worlds are set in a row on one shader: the second fails if a matrix derived from the first
// is still cached in the block. With the eye at x 3, the model-space eye is at 2 for the first
// world and at 7 for the second.
TEST_F(BindingTest, EachWorldGetsItsOwnDerivedMatrices) {
  RCPtr<Shader> s = GetShader("Bind.fx");
  ASSERT_TRUE(s);
  // Multiplied here by hand instead of read from the block, so the block's own product is checked
  // and not just repeated.
  const Matrix4F vp = block.GetMatrix(RP::kView) * block.GetMatrix(RP::kProjection);
  for (float x : {1.0f, -4.0f}) {
    const Matrix4F w = QTK::MatrixTranslation(x, 0, 0);
    s->SetWorld(w, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(Floats(s.Get(), "WorldViewProjection", 16), AsFloats(w * vp)) << x;
    EXPECT_EQ(Floats(s.Get(), "World", 16), AsFloats(w));
    EXPECT_EQ(Floats(s.Get(), "EyePosModel", 1)[0], block.GetVector(RP::kEyePosWorld).x - x);
  }
  EXPECT_EQ(block.GetMatrix(RP::kWorld), QTK::MatrixTranslation(-4, 0, 0)) << "the world is kept in the block";
}

// Follows a batch through its whole life: AddInstance collects worlds and entries, CommitInstances
// sends them as arrays and empties the batch, and a second commit shows what an empty batch sends.
TEST_F(BindingTest, AnInstancedBatchUploadsArrays) {
  RCPtr<Shader> s = GetShader("Inst.fx");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetInstancesSupported(), 16);
  // A world left in the block by an earlier single draw does not move the copies.
  s->SetWorld(QTK::MatrixTranslation(100, 0, 0), nullptr, nullptr, 0, 0, 0);
  // Depends on view and projection alone, so the world of 100 set above cannot get into the
  // expected values.
  const Matrix4F vp = block.GetMatrix(RP::kViewProjection);
  float f0[3] = {1, 2, 3}, f1[3] = {4, 5, 6};
  Vector4F v0[3] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  block.SetVector(RP::kSunDirWorld, {1, 0, 0, 0});
  Take();
  for (int i = 0; i < 3; ++i) {
    // Floats and a vector are mixed on purpose: the commit sends V0 before F0 and F1, so entries
    // are grouped by kind and keep their order within a kind. This array ends with each turn of
    // the loop, before the commit, so the batch must not keep pointers to the entries themselves.
    const OpParam entries[3] = {Param(s.Get(), "F0", VNX::kOpParamFloat, &f0[i], 1),
                                Param(s.Get(), "V0", VNX::kOpParamVector, &v0[i], 1),
                                Param(s.Get(), "F1", VNX::kOpParamFloat, &f1[i], 1)};
    // With row vectors the copy is first moved by i along x and then turned by i radians, so copy
    // 0 has the identity as its world.
    s->AddInstance(QTK::MatrixTranslation(float(i), 0, 0) * QTK::MatrixRotationZ(float(i)), entries, 3, 0);
  }
  // The count belongs to the Shader class, not to one shader.
  EXPECT_EQ(Shader::GetInstanceCount(), 3u);
  EXPECT_EQ(Take(), Lines{}) << "collecting uploads nothing";
  // The model-space vectors came from each instance's world; the block keeps the last.
  EXPECT_EQ(block.GetMatrix(RP::kWorld), QTK::MatrixTranslation(2, 0, 0) * QTK::MatrixRotationZ(2));
  s->CommitInstances();
  EXPECT_EQ(Take(), (Lines{"Fx.SetMatrixArray World 3", "Fx.SetMatrixArray WorldViewProjection 3",
                           "Fx.SetVectorArray SunDirModel 3", "Fx.SetVectorArray EyePosModel 3",
                           "Fx.SetVectorArray V0 3", "Fx.SetFloatArray F0 3", "Fx.SetFloatArray F1 3"}));
  EXPECT_EQ(Shader::GetInstanceCount(), 0u);
  // Three matrices of 16 floats; copy i starts at 16 * i.
  const std::vector<float> wvp = Floats(s.Get(), "WorldViewProjection", 48);
  for (int i = 0; i < 3; ++i) {
    const Matrix4F w = QTK::MatrixTranslation(float(i), 0, 0) * QTK::MatrixRotationZ(float(i));
    EXPECT_EQ(std::vector<float>(wvp.begin() + 16 * i, wvp.begin() + 16 * (i + 1)), AsFloats(w * vp)) << i;
    // SunDirModel: the sun (1, 0, 0) turned back by the instance's rotation.
    const std::vector<float> sun = Floats(s.Get(), "SunDirModel", 12);
    // A turn by i radians leaves cos(i) in x: 1, about 0.540 and about -0.416. The tolerance
    // allows for the approximate normalisation of this vector.
    EXPECT_NEAR(sun[4 * i], std::cos(float(i)), 2e-3f);
  }
  EXPECT_EQ(Floats(s.Get(), "F0", 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Floats(s.Get(), "F1", 3), (std::vector<float>{4, 5, 6}));
  // Element 8 is the x of the third vector, at 2 * 4.
  EXPECT_EQ(Floats(s.Get(), "V0", 12)[8], 3.0f);
  // An empty batch uploads arrays of no elements.
  s->CommitInstances();
  // The entry arrays V0, F0 and F1 are missing: their slots were forgotten at the first commit,
  // while the four standard arrays go out with a count of 0.
  EXPECT_EQ(Take(), (Lines{"Fx.SetMatrixArray World 0", "Fx.SetMatrixArray WorldViewProjection 0",
                           "Fx.SetVectorArray SunDirModel 0", "Fx.SetVectorArray EyePosModel 0"}));
  EXPECT_EQ(Shader::GetInstanceCount(), 0u);
}

// Goes one past both limits of the batch: a seventeenth instance and a fifth float entry are
// dropped without disturbing what is already held. The light matrices of a batch are then checked
// on a second effect.
TEST_F(BindingTest, TheBatchHoldsSixteenInstancesAndFourSlotsOfAKind) {
  RCPtr<Shader> s = GetShader("Inst.fx");
  ASSERT_TRUE(s);
  const float f = 1.0f;
  const OpParam entries[5] = {Param(s.Get(), "F0", VNX::kOpParamFloat, &f, 1), Param(s.Get(), "F1", VNX::kOpParamFloat, &f, 1),
                              Param(s.Get(), "F2", VNX::kOpParamFloat, &f, 1), Param(s.Get(), "F3", VNX::kOpParamFloat, &f, 1),
                              Param(s.Get(), "F4", VNX::kOpParamFloat, &f, 1)};
  // The count stops at 16, the size of the arrays in the effect; the last call adds nothing.
  for (int i = 0; i < 17; ++i) s->AddInstance(Matrix4F(), entries, 5, 0);
  EXPECT_EQ(Shader::GetInstanceCount(), 16u);
  Take();
  s->CommitInstances();
  const Lines lines = Take();
  EXPECT_EQ(lines.front(), "Fx.SetMatrixArray World 16");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fx.SetFloatArray F3 16"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fx.SetFloatArray F4 16"), 0) << "a fifth float entry has no slot";
  // The light transforms: the transform array goes to both, and with height fog
  // the block's own perspective matrix follows the array as a single set.
  RCPtr<Shader> fog = GetShader("Fog.fx");
  ASSERT_TRUE(fog);
  // Gives the light products something other than the identity, so that an upload left out or
  // multiplied wrongly differs.
  block.SetMatrix(RP::kLightView, QTK::MatrixTranslation(0, 0, 7));
  s->SetWorld(Matrix4F(), nullptr, nullptr, 0, 0, 0);
  Take();
  // The batch is shared by the shaders, so this one can start collecting because s has already
  // committed its own. A null list with a count of 0 means no entries.
  fog->AddInstance(QTK::MatrixTranslation(1, 0, 0), nullptr, 0, 0);
  fog->AddInstance(QTK::MatrixTranslation(2, 0, 0), nullptr, 0, 0);
  fog->CommitInstances();
  EXPECT_EQ(Take(), (Lines{"Fx.SetMatrixArray LightWorldViewProjection 2",
                           "Fx.SetMatrixArray LightWorldViewProjectionPersp 2",
                           "Fx.SetMatrix LightWorldViewProjectionPersp 1"}));
  // Two matrices; the second half belongs to the copy at x 2.
  const std::vector<float> light = Floats(fog.Get(), "LightWorldViewProjection", 32);
  EXPECT_EQ(std::vector<float>(light.begin() + 16, light.end()),
            AsFloats(QTK::MatrixTranslation(2, 0, 0) * block.GetMatrix(RP::kLightViewProjection)));
  // The single set lands on element 0 of the array, so the first 16 floats hold the block's matrix
  // and no longer that of the first copy.
  EXPECT_EQ(Floats(fog.Get(), "LightWorldViewProjectionPersp", 16),
            AsFloats(block.GetMatrix(RP::kLightWorldViewProjectionPersp)));
}
