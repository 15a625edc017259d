// Grass batches: their type id, opacity and transparency as the scene pass reads
// them, the packing of vertex directions into colour words, the cache of
// straight-up vertices per mesh and the binder of the grass effect.
#include <gtest/gtest.h>

#include <vector>

#include "vnx/grass/grGrassRenderObj.h"
#include "vnx/render/reVertexPack.h"
#include "vnx_render/harness.h"

namespace {

using VNX::GrassHashMap;
using VNX::GrassRenderObj;
using VNX::GrassShaderData;

TEST(GrassPack, DirectionsBecomeColourWordsRoundedHalvesToEven) {
  struct Case {
    float x, y, z, w;
    QTK::u32 word;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0xFF8080FFu},    // 127.5 rounds to 128
      {-1, -1, -1, -1, 0u},
      {1, -1, 0, -1, 0x00FF0080u},  // red = x, green = y, blue = z, alpha = w
      {0, 0, 1.01f, 1, 0xFF808100u},  // 256 in blue spills into green, combined by OR
  };
  for (const Case& c : cases) {
    QTK::u32 word = 1;
    VNX::PackVector4(c.x, c.y, c.z, c.w, word);
    EXPECT_EQ(word, c.word) << c.x << " " << c.y << " " << c.z << " " << c.w;
  }
  // The same rounding as the mesh normals.
  const float n[3] = {0.25f, -0.5f, 0.75f};
  QTK::u32 word = 0;
  VNX::PackVector4(n[0], n[1], n[2], -1.0f, word);
  EXPECT_EQ(word, VNX::PackNormal(n));
}

TEST(GrassRenderObj, OpacityAndTransparencyDecideTheQueue) {
  struct Case {
    QTK::i32 opacity;
    float fade;
    QTK::i32 flags;
    float expected;
    bool transparent;
  };
  const Case cases[] = {
      {50, 0.8f, 0, 0.4f, false},
      {100, 1.0f, 0, 1.0f, false},  // the opaque case of the scene pass
      {100, 1.0f, VNX::kMtlBlended, 1.0f, true},
      {100, 1.0f, VNX::kMtlAlphaTest | VNX::kMtlDepthWrite | VNX::kMtlTwoSided, 1.0f, false},
      {0, 1.0f, 0, 0.0f, false},
  };
  for (const Case& c : cases) {
    GrassRenderObj obj;
    obj.GetGrassMaterial().opacity = c.opacity;
    obj.GetGrassMaterial().flags = c.flags;
    obj.SetFade(c.fade);
    EXPECT_FLOAT_EQ(obj.GetOpacity(), c.expected) << c.opacity << " at " << c.fade;
    EXPECT_EQ(obj.IsTransparent(), c.transparent) << c.flags;
    const bool opaqueQueue = obj.GetOpacity() == 1.0f && !obj.IsTransparent();
    EXPECT_EQ(opaqueQueue, c.expected == 1.0f && !c.transparent);
  }
  GrassRenderObj obj;
  EXPECT_EQ(obj.GetTypeId(), 16266u);
  // The operation part keeps the object's use count.
  VNX::IRenderOp& op = obj;
  op.AddOwnerRef();
  op.AddOwnerRef();
  op.ReleaseOwnerRef();
  EXPECT_EQ(obj.m_nUseCount, 1u);
  EXPECT_EQ(obj.GetOp(0), &op);
}

TEST(GrassRenderObj, DeletingThroughEitherViewFreesTheObject) {
  // Both views are destroyed through their virtual destructors (run under the
  // address sanitizer, a wrong step back would show as a bad free).
  ZMB::IRenderObj* asObject = new GrassRenderObj();
  delete asObject;
  VNX::IRenderOp* asOp = new GrassRenderObj();
  delete asOp;
}

TEST(GrassHashMap, StraightUpVerticesAreFoundOnceAndClearedWithTheRenderer) {
  GrassHashMap& map = GrassHashMap::Get();
  map.Clear();
  const std::vector<float> up = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::vector<float> mixed = {0.001f, 0, 1, 0, 0.0009f, 0.9995f, 0, 0, 0.999f, 0.7f, 0, 0.7f, 0, 0.001f, 1};
  GrassHashMap::Flags flags;
  GrassHashMap::ComputeFlags(up.data(), 3, flags);
  EXPECT_EQ(flags, (GrassHashMap::Flags{1, 1, 1}));
  GrassHashMap::ComputeFlags(mixed.data(), 5, flags);
  EXPECT_EQ(flags, (GrassHashMap::Flags{0, 1, 0, 0, 0}));

  int meshA = 0, meshB = 0;
  EXPECT_EQ(map.Find(&meshA), nullptr);
  const GrassHashMap::Flags* a = map.Insert(&meshA, {1, 0});
  ASSERT_NE(a, nullptr);
  // A second insert answers the entry the mesh has.
  EXPECT_EQ(map.Insert(&meshA, {0, 0, 0}), a);
  EXPECT_EQ(*map.Find(&meshA), (GrassHashMap::Flags{1, 0}));
  GrassHashMap::Flags& b = map.GetOrInsert(&meshB);
  EXPECT_TRUE(b.empty());
  b = {1};
  EXPECT_EQ(&map.GetOrInsert(&meshB), &b);
  EXPECT_EQ(map.Size(), 2u);
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Find(&meshA), nullptr);
}

class GrassBinder : public RenderTest::RecordingShaders {
 protected:
  std::map<std::string, std::string> Files() override {
    return {{"shaders/VNX/Grass.fx", RenderTest::Effect("float4 GrassCoef; float ShadowRangeSq;")},
            {"shaders/VNX/NoRange.fx", RenderTest::Effect("float4 GrassCoef;")}};
  }
};

TEST_F(GrassBinder, LooksUpTheCoefficientsThenTheShadowRange) {
  QTK::RCPtr<VNX::Shader> grass = GetShader("VNX/Grass.fx");
  ASSERT_TRUE(grass && grass->GetEffect());
  GrassShaderData data;
  data.Bind(grass.Get());
  EXPECT_STREQ(GrassShaderData::kNames[GrassShaderData::kGrassCoef], "GrassCoef");
  EXPECT_STREQ(GrassShaderData::kNames[GrassShaderData::kShadowRangeSq], "ShadowRangeSq");
  EXPECT_NE(data.handles[GrassShaderData::kGrassCoef], 0u);
  EXPECT_EQ(data.handles[GrassShaderData::kGrassCoef], grass->GetEffect()->GetParameterByName(0, "GrassCoef"));
  EXPECT_EQ(data.handles[GrassShaderData::kShadowRangeSq],
            grass->GetEffect()->GetParameterByName(0, "ShadowRangeSq"));
  EXPECT_NE(data.handles[GrassShaderData::kShadowRangeSq], 0u);

  // A parameter the effect lacks binds no handle; no shader binds none.
  QTK::RCPtr<VNX::Shader> other = GetShader("VNX/NoRange.fx");
  ASSERT_TRUE(other);
  data.Bind(other.Get());
  EXPECT_NE(data.handles[GrassShaderData::kGrassCoef], 0u);
  EXPECT_EQ(data.handles[GrassShaderData::kShadowRangeSq], 0u);
  data.Bind(nullptr);
  EXPECT_EQ(data.handles[GrassShaderData::kGrassCoef], 0u);
}

}  // namespace
