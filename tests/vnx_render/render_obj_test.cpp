// Render objects and operations on the recording back-end: per-pass shaders
// from a material's variants, parameter lists and their handles, the shader
// generation, sort keys, bounds and the base defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vnx/device/reBuffers.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reMeshBase.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/render/reRenderTags.h"
#include "vnx_render/harness.h"

using QTK::RCPtr;
using QTK::StringId;
using QTK::u32;
using VNX::IRenderObj;
using VNX::IRenderOp;
using VNX::Material;
using VNX::Shader;

namespace {

class TestOp : public IRenderOp {
 public:
  void GetIndexData(u32*, VNX::IndexBuffer**, u32*, u32*, u32*) override {}
  void GetVertexData(VNX::VertexBuffer**, u32*) override {}
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override { return nullptr; }
  void GetSortKey(QTK::u64* key) override { *key = m_sortKey; }
  void AddOwnerRef() override {}
  void ReleaseOwnerRef() override {}
  bool IsBlended() override { return false; }
  int flagCalls = 0;
  void SetFlags(u32 flags) override {
    ++flagCalls;
    IRenderOp::SetFlags(flags);
  }
};

class TestObj : public IRenderObj {
 public:
  explicit TestObj(size_t ops) : m_ops(ops) {}
  void SetMesh(RCPtr<VNX::IMesh>&) override {}
  void SetMaterial(RCPtr<Material>& m) override {
    for (TestOp& op : m_ops) op.SetMaterial(m.Get());
  }
  void Submit(VNX::IRenderQueue*) override {}
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_sphere; }
  const float* GetLocalBox() override { return m_box; }
  u32 GetOpCount() override { return u32(m_ops.size()); }
  IRenderOp* GetOp(u32 i) override { return &m_ops[i]; }
  float GetOpacity() override { return GetFade(); }
  bool IsTransparent() override { return false; }
  u32 GetTypeId() override { return VNX::kTagStaticMeshRenderObj; }
  TestOp& Op(size_t i) { return m_ops[i]; }

  std::vector<TestOp> m_ops;
  float m_sphere[4] = {1, 0, 0, 3};
  float m_box[6] = {};
};

// Every key of the base effect names its shadow-map and z-pass builds; "Extra"
// exists only in the shadow-receiving variants.
const char* kOp =
    "#ifndef RT_SHADOWMAP\nstring ShadowmapShader = \"Op.fx\";\n#endif\n"
    "#ifndef RT_ZBUFFER\nstring ZPassShader = \"Op.fx\";\n#endif\n"
    "float4x4 WorldViewProjection;\nfloat4 Tint;\n"
    "#ifdef SHADOW\nfloat Extra;\n#endif\n";

class RenderObjTest : public RenderTest::RecordingShaders {
 protected:
  std::map<std::string, std::string> Files() override {
    return {{"shaders/Op.fx", RenderTest::Effect(kOp)}, {"shaders/Other.fx", RenderTest::Effect(kOp)}};
  }
  static RCPtr<Material> MakeMaterial(const char* key) {
    RCPtr<Material> m = new Material();
    m->shaderName = key;
    m->BuildShaders(key);
    return m;
  }
  static std::string Name(const Shader* s) { return s ? s->GetName() : "(none)"; }
};

}  // namespace

TEST_F(RenderObjTest, FlagsChooseThePassShadersFromTheVariants) {
  RCPtr<Material> op = MakeMaterial("Op.fx"), other = MakeMaterial("Other.fx");
  TestObj obj(2);
  for (TestOp& o : obj.m_ops) o.m_pMaterial = op.Get();  // placed without a shader choice
  EXPECT_EQ(obj.GetFlags(), VNX::kRenderNeverSet);
  EXPECT_EQ(obj.Op(0).GetFlags(), VNX::kRenderNeverSet);
  // The never-set marker makes the first flag word, even 0, reach every operation.
  obj.SetFlags(0);
  for (TestOp& o : obj.m_ops) {
    EXPECT_EQ(o.flagCalls, 1);
    EXPECT_EQ(o.GetFlags(), 0u);
    EXPECT_EQ(Name(o.GetShader(0)), "shaders/Op.fx|POINTLIGHTS 0");
    EXPECT_EQ(Name(o.GetShader(1)), "shaders/Op.fx|POINTLIGHTS 0");
    EXPECT_EQ(Name(o.GetShader(2)), "shaders/Op.fx|POINTLIGHTS 0|RT_SHADOWMAP");
    EXPECT_EQ(Name(o.GetShader(3)), "shaders/Op.fx|POINTLIGHTS 0|RT_ZBUFFER");
  }
  // Shadow receiving with height fog: pass 1 drops the shadow bit, passes 2 and
  // 3 follow the pass-0 shader.
  obj.SetFlags(0x10 | 0x40 | 0x4);
  TestOp& o = obj.Op(1);
  EXPECT_EQ(Name(o.GetShader(0)), "shaders/Op.fx|HFOG|INSHADOWRANGE|SHADOW|POINTLIGHTS 0");
  EXPECT_EQ(Name(o.GetShader(1)), "shaders/Op.fx|HFOG|POINTLIGHTS 0");
  EXPECT_EQ(o.GetShader(2), o.GetShader(0)->GetShadowmapShader().Get());
  EXPECT_EQ(o.GetShader(3), o.GetShader(0)->GetZPassShader().Get());
  EXPECT_EQ(Name(o.GetShader(2)), "shaders/Op.fx|HFOG|INSHADOWRANGE|SHADOW|POINTLIGHTS 0|RT_SHADOWMAP");
  // The same flags again change nothing, even with another material in place;
  // SetMaterial is the path that chooses again.
  for (TestOp& x : obj.m_ops) x.m_pMaterial = other.Get();
  Shader* before = o.GetShader(0);
  obj.SetFlags(0x54);
  EXPECT_EQ(o.flagCalls, 2);
  EXPECT_EQ(o.GetShader(0), before);
  o.SetMaterial(other.Get());
  EXPECT_EQ(Name(o.GetShader(0)), "shaders/Other.fx|HFOG|INSHADOWRANGE|SHADOW|POINTLIGHTS 0");
  EXPECT_EQ(Name(o.GetShader(1)), "shaders/Other.fx|HFOG|POINTLIGHTS 0");
  EXPECT_EQ(o.GetFlags(), 0x54u);
  // Red with anything else is the red variant; without a material the flags
  // are only stored.
  o.SetFlags(0x12);
  EXPECT_EQ(Name(o.GetShader(0)), "shaders/Other.fx|RED|POINTLIGHTS 0");
  TestOp bare;
  bare.SetFlags(0x10);
  EXPECT_EQ(bare.GetFlags(), 0x10u);
  for (u32 pass = 0; pass < 4; ++pass) EXPECT_EQ(bare.GetShader(pass), nullptr);
}

TEST_F(RenderObjTest, ParameterListsAndTheirHandles) {
  RCPtr<Material> m = MakeMaterial("Op.fx");
  TestObj obj(3);
  float values[16] = {};
  // The first operation is full.
  for (int i = 0; i < 12; ++i) obj.Op(0).AddParam(StringId("Tint"), VNX::kOpParamVector, values, 1);
  obj.Op(0).AddParam(StringId("Extra"), VNX::kOpParamFloat, values, 1);
  EXPECT_EQ(obj.Op(0).GetParamCount(), 12u);
  obj.AddToOpsList(StringId("Tint"), VNX::kOpParamVector, values, 1);
  obj.AddToOpsList(StringId("Extra"), VNX::kOpParamFloat, values + 4, 2);
  EXPECT_EQ(obj.Op(0).GetParamCount(), 12u);
  for (size_t i : {1, 2}) {
    const IRenderOp& op = obj.Op(i);
    ASSERT_EQ(op.GetParamCount(), 2u);
    EXPECT_EQ(op.GetParam(1).name, StringId("Extra"));
    EXPECT_EQ(op.GetParam(1).data, values + 4);
    EXPECT_EQ(op.GetParam(1).kind, VNX::kOpParamFloat);
    EXPECT_EQ(op.GetParam(1).count, 2u);
    for (u32 pass = 0; pass < 4; ++pass) EXPECT_EQ(op.GetParam(0).handles[pass], 0u) << "null until resolved";
  }
  // Choosing the shaders resolves the handles; "Extra" exists only where the
  // shadow define is, so the reflection pass has no handle for it.
  obj.SetMaterial(m);
  obj.SetFlags(0x10);
  const IRenderOp& op = obj.Op(1);
  for (u32 pass = 0; pass < 4; ++pass) {
    Platform::Fx::Effect* fx = op.GetShader(pass)->GetEffect();
    EXPECT_EQ(op.GetParam(0).handles[pass], fx->GetParameterByName(0, "Tint")) << pass;
    EXPECT_NE(op.GetParam(0).handles[pass], 0u);
  }
  EXPECT_NE(op.GetParam(1).handles[0], 0u);
  EXPECT_EQ(op.GetParam(1).handles[1], 0u);
  // The shader generation: handles are resolved again only when it moved.
  EXPECT_EQ(obj.m_nShaderGeneration, VNX::GetShaderGeneration());
  obj.Op(1).m_params[0].handles[0] = 999;
  obj.RefreshShaderHandles();
  EXPECT_EQ(op.GetParam(0).handles[0], 999u);
  ++VNX::g_ShaderGeneration;
  obj.RefreshShaderHandles();
  EXPECT_EQ(obj.m_nShaderGeneration, VNX::GetShaderGeneration());
  EXPECT_EQ(op.GetParam(0).handles[0], op.GetShader(0)->GetEffect()->GetParameterByName(0, "Tint"));
  // An equal pass shader resolves nothing; a different one resolves that pass.
  obj.Op(1).m_params[0].handles[2] = 999;
  obj.Op(1).SetPassShader(2, op.GetShader(2));
  EXPECT_EQ(op.GetParam(0).handles[2], 999u);
  obj.Op(1).SetPassShader(2, op.GetShader(0));
  EXPECT_EQ(op.GetParam(0).handles[2], op.GetShader(0)->GetEffect()->GetParameterByName(0, "Tint"));
  // The callback reaches every operation; depth and size too.
  struct Callback : VNX::IRenderObjCallback {
    void OnRenderCallback(Shader*) override {}
  } callback;
  obj.SetOpsParam(&callback);
  obj.SetOpsDepth(7.5f);
  obj.SetOpsSize(2.0f);
  for (TestOp& o : obj.m_ops) {
    EXPECT_EQ(o.GetRenderCallback(), &callback);
    EXPECT_EQ(o.m_fDepth, 7.5f);
    EXPECT_EQ(o.m_fSize, 2.0f);
  }
}

TEST(RenderOpSortKey, EqualRangesShareAKeyAndHighAddressBitsCount) {
  VNX::VertexBuffer vb;
  VNX::IndexBuffer ib;
  vb.m_buffer = reinterpret_cast<Platform::Gfx::VertexBuffer*>(std::uintptr_t(0x00007f1234560000));
  vb.m_start = 0x100;
  ib.m_buffer = reinterpret_cast<Platform::Gfx::IndexBuffer*>(std::uintptr_t(0x00007f12abcd0000));
  ib.m_start = 0x40;
  TestOp a, b, c, d;
  VNX::RenderOp::MakeSortKey(&a, &vb, &ib, 10, 6);
  VNX::RenderOp::MakeSortKey(&b, &vb, &ib, 10, 6);
  VNX::RenderOp::MakeSortKey(&c, &vb, &ib, 11, 6);
  EXPECT_EQ(a.m_sortKey, b.m_sortKey);
  EXPECT_NE(a.m_sortKey, c.m_sortKey);
  // Each 16-bit field: the vertex buffer object's four words folded, the byte
  // offset plus the start vertex, the index buffer object, its first index
  // plus the start index.
  EXPECT_EQ(a.m_sortKey >> 48, 0x7f12u ^ 0x3456u);
  EXPECT_EQ((a.m_sortKey >> 32) & 0xFFFF, 0x100u + 10u);
  EXPECT_EQ((a.m_sortKey >> 16) & 0xFFFF, 0x7f12u ^ 0xabcdu);
  EXPECT_EQ(a.m_sortKey & 0xFFFF, 0x20u + 6u);
  // Buffers that differ only above bit 31 still differ.
  vb.m_buffer = reinterpret_cast<Platform::Gfx::VertexBuffer*>(std::uintptr_t(0x00017f1234560000));
  VNX::RenderOp::MakeSortKey(&d, &vb, &ib, 10, 6);
  EXPECT_NE(a.m_sortKey, d.m_sortKey);
  EXPECT_EQ(VNX::RenderOp::Fold(0x0001000200040008ull), 0xFu);
  EXPECT_EQ(VNX::RenderOp::Fold(0x12345678u), 0x1234u ^ 0x5678u);
  vb.m_buffer = nullptr;
  ib.m_buffer = nullptr;
}

TEST(RenderObjBase, DefaultsBoundsAndTheBaseAnswers) {
  TestObj obj(1);
  EXPECT_EQ(obj.m_nActive, 1u);
  EXPECT_TRUE(std::isnan(obj.m_transform.position.x));
  EXPECT_EQ(obj.m_transform.scale, 1.0f);
  EXPECT_EQ(obj.GetFade(), 1.0f);
  EXPECT_EQ(obj.GetCellHandle(), -1);
  EXPECT_EQ(obj.SetCellHandle(42), 42);
  EXPECT_EQ(obj.GetCellHandle(), 42);
  EXPECT_EQ(obj.m_nReserved, -1);
  EXPECT_EQ(obj.m_nLastDrawnFrame, 0u);
  EXPECT_EQ(obj.m_nUseCount, 0u);
  EXPECT_EQ(obj.m_fShadowDistance, 0.0f);
  EXPECT_EQ(obj.m_nSubmitStamp, 1u);
  EXPECT_EQ(obj.m_nOwnerFlags, 0u);
  EXPECT_EQ(obj.Op(0).m_nActive, 1u);
  EXPECT_EQ(obj.Op(0).GetMaxInstances(), 1u);
  RCPtr<VNX::IRenderAnim> anim;
  EXPECT_FALSE(obj.SetAnim(anim, 0, 0, 0));
  EXPECT_EQ(obj.FindBone("root"), -1);
  EXPECT_EQ(obj.GetFrameCount(), 0u);
  obj.SetFade(0.25f);
  EXPECT_EQ(obj.GetFade(), 0.25f);
  // The engine's view: the base answers, and the box outputs left untouched.
  ZMB::IRenderObj& engine = obj;
  EXPECT_EQ(engine.GetStateIndex(), -1);
  EXPECT_EQ(engine.GetVertexCount(), 0u);
  EXPECT_EQ(engine.GetTriangleCount(), 0u);
  QTK::i32 min[3] = {1, 2, 3}, max[3] = {4, 5, 6}, pos[3] = {7, 8, 9};
  EXPECT_FALSE(engine.GetGameBox(min, max));
  EXPECT_EQ(min[0] + min[1] + min[2] + max[0] + max[1] + max[2], 21);
  engine.GetSpotPos(0, pos, 0xFFFFFFFFu);
  EXPECT_EQ(pos[2], 9);
  // Bounds: the local centre through the world, the radius times the scale.
  obj.m_transform.right = {0, 1, 0};
  obj.m_transform.up = {-1, 0, 0};
  obj.m_transform.forward = {0, 0, 1};
  obj.m_transform.position = {10, 20, 30};
  obj.m_transform.scale = 2.0f;
  obj.UpdateWorldMatrix();
  EXPECT_EQ(obj.m_world, VNX::MatrixFrom3x4(obj.m_transform));
  obj.UpdateBounds();
  EXPECT_FLOAT_EQ(obj.m_worldSphere.centre.x, 10.0f);
  EXPECT_FLOAT_EQ(obj.m_worldSphere.centre.y, 22.0f);
  EXPECT_FLOAT_EQ(obj.m_worldSphere.centre.z, 30.0f);
  EXPECT_FLOAT_EQ(obj.m_worldSphere.radius, 6.0f);
  EXPECT_EQ(obj.GetCellHandle(), 42) << "the bounds leave the patch-tree cell alone";
}
