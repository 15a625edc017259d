// The per-object frame utilities (attached trails, texture requests) and the
// billboard pieces: the class index, the shader switch of an object's
// operations and the vertex copy.
#include <utility>
#include <vector>

#include "object_support.h"
#include "qtk/sys/ini/crIni.h"
#include "vnx/object/vnxObjectUtil.h"
#include "vnx/render/reRenderTags.h"
#include "vnx/shader/reShader.h"

using namespace ObjectTest;

namespace {

std::vector<std::pair<VNX::Material*, float>> g_requests;
void Record(VNX::Material* m, float priority) { g_requests.emplace_back(m, priority); }

// An object of three operations, the second without a material.
class ThreeOps : public Inner {
 public:
  u32 GetOpCount() override { return 3; }
  VNX::IRenderOp* GetOp(u32 i) override { return &ops[i]; }
  Op ops[3];
};

class Utilities : public Fixture {
 protected:
  void TearDown() override {
    VNX::SetTextureRequestFn(nullptr);
    g_requests.clear();
    Fixture::TearDown();
  }
};

TEST_F(Utilities, OnlyTrailObjectsWithATrailInsideAreUpdated) {
  SetData("tower", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  SetData("flag", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  AddClass("Trail", nullptr)->isTrailObject = true;
  GameObject* tower = Make("Tower");
  Render(tower);
  EXPECT_EQ(VNX::UpdateAttachedTrails(tower, 100), 0);
  // An attached object that is no trail.
  GameObject* flag = Make("Flag");
  tower->Attach(flag, Spot(tower, "Flag"));
  Render(flag);
  EXPECT_EQ(VNX::UpdateAttachedTrails(tower, 100), 0);
  // A trail object without a render object, then with one holding no trail.
  GameObject* trail = Make("Trail");
  ASSERT_EQ(trail->GetVisualClass(), 2);
  tower->Attach(trail, Spot(tower, "Flag"));
  EXPECT_EQ(VNX::UpdateAttachedTrails(tower, 100), 0);
  VNX::GameRenderObj* tr = Render(trail);
  ASSERT_NE(tr->GetInner(), nullptr);
  EXPECT_EQ(tr->GetInner()->GetTypeId(), VNX::kTagTrailRenderObj);
  EXPECT_EQ(VNX::UpdateAttachedTrails(tower, 100), 1);
  // With another object inside it is passed over.
  RCPtr<VNX::IMesh> other(new Mesh(VNX::kMeshStatic, 8));
  tr->SetMesh(other);
  EXPECT_EQ(VNX::UpdateAttachedTrails(tower, 100), 0);
  EXPECT_EQ(VNX::UpdateAttachedTrails(nullptr, 100), 0);
}

TEST_F(Utilities, TexturesAreRequestedForEveryOperationWithAMaterial) {
  VNX::SetTextureRequestFn(&Record);
  ThreeOps object;
  RCPtr<VNX::Material> a(new VNX::Material()), b(new VNX::Material());
  object.ops[0].SetMaterial(a.Get());
  object.ops[2].SetMaterial(b.Get());
  VNX::RequestObjectTextures(&object, 0.75f);
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[0].first, a.Get());
  EXPECT_EQ(g_requests[1].first, b.Get());
  EXPECT_FLOAT_EQ(g_requests[1].second, 0.75f);
  // A render object without operations asks for nothing.
  g_requests.clear();
  VNX::GameRenderObj* empty = Render(Make("Plain"));
  VNX::RequestObjectTextures(empty, 1.0f);
  VNX::RequestObjectTextures(nullptr, 1.0f);
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(Utilities, TheShaderSwitchTouchesSlotZeroOnly) {
  ThreeOps object;
  VNX::Shader first, second, other;
  for (Op& op : object.ops) {
    op.AddParam(StringId("Color"), VNX::kOpParamVector, nullptr, 1);
    op.SetPassShader(0, &first);
    op.SetPassShader(1, &other);
  }
  // Marks in the handles show which slots were resolved again.
  auto mark = [&] {
    for (Op& op : object.ops) {
      op.m_params[0].handles[0] = 41;
      op.m_params[0].handles[1] = 42;
    }
  };
  mark();
  VNX::SetRenderOpsShader(&object, &first);
  for (Op& op : object.ops) {
    EXPECT_EQ(op.GetShader(0), &first);
    EXPECT_EQ(op.m_params[0].handles[0], 41u);
  }
  VNX::SetRenderOpsShader(&object, &second);
  for (Op& op : object.ops) {
    EXPECT_EQ(op.GetShader(0), &second);
    EXPECT_EQ(op.GetShader(1), &other);
    EXPECT_EQ(op.m_params[0].handles[0], 0u);  // the new shader has no effect
    EXPECT_EQ(op.m_params[0].handles[1], 42u);
  }
}

TEST_F(Utilities, TheBillboardIndexFillsTheSlotsOfBillboardClasses) {
  ZMB::Entity* tower = ZMB::FindEntity(StringId("tower"));
  ZMB::Entity* flag = ZMB::FindEntity(StringId("flag"));
  tower->SetBillboard(-1);
  flag->SetBillboard(-1);
  ZMB::ClassInfo* listed = AddClass("Listed", "tower");
  listed->use_billboards = true;
  ZMB::ClassInfo* unlisted = AddClass("Unlisted", "flag");
  unlisted->use_billboards = true;
  AddClass("NoBillboards", "tower");
  AddClass("NoEntity", nullptr)->use_billboards = true;
  {
    // Without the file: no ini, and every visited class gets slot 0.
    VNX::CIndexIniter missing;
    EXPECT_EQ(missing.GetIni(), nullptr);
  }
  mem->WriteFile(VNX::CIndexIniter::kIndexFile, "[BillboardMap]\nListed=7\nNoBillboards=3\nNoEntity=5\n");
  VNX::CIndexIniter index;
  ASSERT_NE(index.GetIni(), nullptr);
  index.Visit(StringId("Listed"));
  EXPECT_EQ(tower->GetBillboard(), 7);
  index.Visit(StringId("Unlisted"));
  EXPECT_EQ(flag->GetBillboard(), 0);
  tower->SetBillboard(-1);
  for (const char* c : {"NoBillboards", "NoEntity", "NoClassInfo"}) index.Visit(StringId(c));
  EXPECT_EQ(tower->GetBillboard(), -1);
  tower->SetBillboard(-1);
  flag->SetBillboard(-1);
  mem->Delete(VNX::CIndexIniter::kIndexFile);
}

TEST(BillboardVertexCopy, FreeingLeavesNone) {
  VNX::FreeBillboardVertexCopy();
  EXPECT_EQ(VNX::g_BillboardVertexCopy, nullptr);
  VNX::g_BillboardVertexCopy = new QTK::u8[64];
  VNX::FreeBillboardVertexCopy();
  EXPECT_EQ(VNX::g_BillboardVertexCopy, nullptr);
  VNX::FreeBillboardVertexCopy();
  EXPECT_EQ(VNX::g_BillboardVertexCopy, nullptr);
}

}  // namespace
