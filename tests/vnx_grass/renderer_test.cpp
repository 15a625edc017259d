// The grass renderer on the recording back-end: cells built, shown, hidden,
// released and rebuilt as the camera, the grass data, the slot variables and
// the device change; and the grass render objects' answers to the queue.
#include <algorithm>
#include <string>

#include "vnx_grass/GrassFixture.h"

namespace GrassTest {
namespace {

using VNX::GrassRenderObj;
using VNX::GrassSlot;

constexpr u32 kHash4095 = 0x00A003E4u;  // never drawn

class GrassRendererTest : public GrassFixture {
 protected:
  void SetUp() override {
    if (!Open(false)) GTEST_SKIP() << "no device";
  }
  // A 2 by 2 patch terrain, `slots` slots of 64 KB / 16 KB, at most `max`, one
  // class of three-triangle blades (type 0).
  void Make(i32 slots, i32 max, i32 vertexKB = 64, i32 indexKB = 16) {
    SlotVars(slots, max, vertexKB, indexKB);
    MakeGrass(2, 2);
    AddClass(Blades(3));
  }
  // n instances of type 0 spread over cell (cx, cy).
  void Fill(i32 cx, i32 cy, int n, u32 type = 0) {
    std::vector<u32> packed;
    for (int i = 0; i < n; ++i) packed.push_back(Pack(u32(10 + (i * 37) % 230), u32(10 + (i * 53) % 230), type));
    Put(cx, cy, packed);
  }
  size_t UsedSlots() const {
    size_t n = 0;
    for (const auto& s : grass->GetSlots()) n += s->free ? 0 : 1;
    return n;
  }
  std::vector<GrassRenderObj*> CellObjects(i32 x, i32 y) {
    const std::vector<GrassSlot*> slots = grass->GetCellSlots(x, y);
    return slots.empty() ? std::vector<GrassRenderObj*>{} : slots[0]->objects;
  }
};

TEST_F(GrassRendererTest, ACellIsBuiltOnceShownAndHiddenBeyondTheFadeRange) {
  Make(4, 4);
  Fill(1, 0, 20);
  // Fade range 0 never hides, however far.
  grass->PrepareCell(1, 0, 5000.0f, 1.0e8f);
  ASSERT_EQ(grass->GetCellSlots(1, 0).size(), 1u);
  const std::vector<GrassRenderObj*> built = CellObjects(1, 0);
  ASSERT_EQ(built.size(), 1u);
  GrassRenderObj* r = built[0];
  EXPECT_EQ(r->GetEndVertexCount(), 20u * 9u);
  EXPECT_EQ(r->GetEndIndexCount(), 20u * 9u);
  EXPECT_EQ(r->IRenderObj::m_nActive, 1u);
  // Filed at the cell's centre: patch (1, 0).
  EXPECT_EQ(Filed(1, 0), (std::vector<VNX::IRenderObj*>{r}));
  EXPECT_EQ(r->m_fDepth, 5000.0f);
  // Beyond "vnx.GrassFadeRangeMax" it is hidden: disabled, its slot kept.
  vars.Set(VNX::Var::GrassFadeRangeMax, 100);
  grass->PrepareCell(1, 0, 150.0f, 150.0f * 150.0f);
  ASSERT_EQ(grass->GetCellSlots(1, 0).size(), 1u);
  EXPECT_TRUE(grass->GetCellSlots(1, 0)[0]->hidden);
  EXPECT_EQ(r->IRenderObj::m_nActive, 0u);
  EXPECT_EQ(Filed(1, 0).size(), 1u);
  // Exactly at the range it shows again, the same object: no rebuild.
  grass->PrepareCell(1, 0, 100.0f, 100.0f * 100.0f);
  EXPECT_FALSE(grass->GetCellSlots(1, 0)[0]->hidden);
  EXPECT_EQ(CellObjects(1, 0), built);
  EXPECT_EQ(r->IRenderObj::m_nActive, 1u);
  EXPECT_EQ(r->m_fDepth, 100.0f);
}

TEST_F(GrassRendererTest, CellsWithNothingToDrawTakeNoSlot) {
  Make(4, 4);
  AddClass(nullptr);  // type 1: a class without geometry
  Put(0, 1, {kHash4095, kHash4095});  // all filtered out
  Fill(1, 1, 5, 1);                   // only geometry-less instances
  Put(1, 0, {0u});                    // no instance
  for (auto [x, y] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 0}})
    grass->PrepareCell(x, y, 10.0f, 100.0f);
  EXPECT_EQ(UsedSlots(), 0u);
  // Cells outside the grass map are ignored.
  grass->PrepareCell(-1, 0, 10.0f, 100.0f);
  grass->PrepareCell(2, 0, 10.0f, 100.0f);
  EXPECT_EQ(UsedSlots(), 0u);
}

TEST_F(GrassRendererTest, WithoutSlotsNothingIsBuilt) {
  Make(0, 0);
  Fill(0, 0, 10);
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  EXPECT_TRUE(grass->GetSlots().empty());
  EXPECT_TRUE(Filed(0, 0).empty());
}

TEST_F(GrassRendererTest, ACellSpillsIntoMoreSlotsSharingItsObjectsAndBounds) {
  // 1 KB: 42 vertices a slot, so 4 instances (36 vertices) each.
  Make(0, 8, 1, 1);
  Fill(0, 0, 10);
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  const std::vector<GrassSlot*> slots = grass->GetCellSlots(0, 0);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0]->vertexCount, 36u);
  EXPECT_EQ(slots[1]->vertexCount, 36u);
  EXPECT_EQ(slots[2]->vertexCount, 18u);
  // One object per slot, the same list everywhere, the same union bounds.
  ASSERT_EQ(slots[0]->objects.size(), 3u);
  for (GrassSlot* s : slots) {
    EXPECT_EQ(s->objects, slots[0]->objects);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s->box[k], slots[2]->box[k]);
    EXPECT_TRUE(s->buffersCreated);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(slots[0]->objects[k]->GetSlot(), slots[k]);
  EXPECT_EQ(Filed(0, 0).size(), 3u);
}

TEST_F(GrassRendererTest, AnExhaustedPoolReleasesThePartlyBuiltCell) {
  Make(0, 2, 1, 1);
  Fill(0, 0, 10);  // needs three slots
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  EXPECT_EQ(grass->GetSlots().size(), 2u);
  EXPECT_EQ(UsedSlots(), 0u);
  EXPECT_TRUE(Filed(0, 0).empty());
  // A smaller cell fits and is built on a later try.
  Fill(1, 1, 3);
  grass->PrepareCell(1, 1, 10.0f, 100.0f);
  EXPECT_EQ(grass->GetCellSlots(1, 1).size(), 1u);
}

TEST_F(GrassRendererTest, AChangedBufferSizeReleasesEveryCellAtTheNextFrameStart) {
  Make(2, 4);
  Fill(0, 0, 5);
  Fill(1, 1, 5);
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  grass->PrepareCell(1, 1, 10.0f, 100.0f);
  EXPECT_EQ(UsedSlots(), 2u);
  grass->Update();  // nothing changed
  EXPECT_EQ(UsedSlots(), 2u);
  vars.Set(VNX::Var::GrassVertexBufferSize, 32);
  grass->Update();
  EXPECT_EQ(UsedSlots(), 0u);
  ASSERT_EQ(grass->GetSlots().size(), 2u);
  for (const auto& s : grass->GetSlots()) {
    EXPECT_FALSE(s->buffersCreated);
    EXPECT_EQ(s->vertexCapacity, 32u * 1024u / 24u);
  }
  EXPECT_TRUE(Filed(0, 0).empty());
  EXPECT_TRUE(Filed(1, 1).empty());
  // The next sight rebuilds with the new capacity and buffers.
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  ASSERT_EQ(grass->GetCellSlots(0, 0).size(), 1u);
  EXPECT_TRUE(grass->GetCellSlots(0, 0)[0]->buffersCreated);
}

TEST_F(GrassRendererTest, AGrassEditParksTheCellsObjectsUntilTheNextFrameStart) {
  Make(2, 2);
  Fill(0, 0, 5);
  Fill(1, 0, 5);
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  grass->PrepareCell(1, 0, 10.0f, 100.0f);
  ZMB::Grass::MarkCellDirty(*terrain, 0, 0);
  grass->RebuildDirtyCells();
  // Out of the tree during the build, parked, the slot free; the dirty list
  // emptied; the other cell untouched.
  EXPECT_TRUE(Filed(0, 0).empty());
  EXPECT_EQ(grass->GetParked().size(), 1u);
  EXPECT_TRUE(grass->GetCellSlots(0, 0).empty());
  EXPECT_TRUE(terrain->dirtyGrass.empty());
  EXPECT_EQ(Filed(1, 0).size(), 1u);
  // Deleted at the frame start (the sanitizer sees a bad delete).
  grass->Update();
  EXPECT_TRUE(grass->GetParked().empty());
  // Rebuilt from the new data when next seen.
  Fill(0, 0, 2);
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  ASSERT_EQ(CellObjects(0, 0).size(), 1u);
  EXPECT_EQ(CellObjects(0, 0)[0]->GetEndVertexCount(), 7u * 9u);
}

TEST_F(GrassRendererTest, AfterADeviceLossEveryCellRebuildsOnDemand) {
  Make(2, 2);
  Fill(0, 0, 5);
  Fill(1, 1, 5);
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  grass->PrepareCell(1, 1, 10.0f, 100.0f);
  grass->OnDeviceLost();
  EXPECT_EQ(UsedSlots(), 0u);
  for (const auto& s : grass->GetSlots()) EXPECT_FALSE(s->buffersCreated);
  EXPECT_TRUE(grass->OnDeviceReset(2));
  EXPECT_EQ(UsedSlots(), 0u);  // nothing rebuilt on reset
  grass->PrepareCell(1, 1, 10.0f, 100.0f);
  ASSERT_EQ(grass->GetCellSlots(1, 1).size(), 1u);
  EXPECT_TRUE(grass->GetCellSlots(1, 1)[0]->buffersCreated);
  EXPECT_EQ(Filed(1, 1).size(), 1u);
}

TEST_F(GrassRendererTest, ATypePastTheClassListIsSkipped) {
  Make(2, 2);
  // Types 0 (listed), 1 and 31 (no class).
  Put(0, 0, {Pack(20, 20, 0), Pack(40, 40, 1), Pack(60, 60, 31), Pack(80, 80, 0)});
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  ASSERT_EQ(CellObjects(0, 0).size(), 1u);
  EXPECT_EQ(CellObjects(0, 0)[0]->GetEndVertexCount(), 2u * 9u);
  // Only unlisted types: nothing is built.
  Put(1, 0, {Pack(40, 40, 5)});
  grass->PrepareCell(1, 0, 10.0f, 100.0f);
  EXPECT_TRUE(grass->GetCellSlots(1, 0).empty());
}

TEST_F(GrassRendererTest, MaterialsThatBatchShareABatchAndASlotIsReclaimedOnlyWhenUnused) {
  Make(1, 1);
  AddClass(Blades(1));                              // same material as type 0: batches
  AddClass(Blades(1), VNX::kMtlTwoSided);           // another batch
  EXPECT_EQ(grass->GetMaterials().size(), 2u);
  EXPECT_EQ(grass->GetClasses()[1].material, 0u);
  EXPECT_EQ(grass->GetClasses()[2].material, 1u);
  Put(0, 0, {Pack(20, 20, 0), Pack(30, 30, 2), Pack(40, 40, 1)});
  grass->PrepareCell(0, 0, 10.0f, 100.0f);
  const std::vector<GrassRenderObj*> objects = CellObjects(0, 0);
  ASSERT_EQ(objects.size(), 2u);
  // Batch 0: the two instances of material 0, then batch 1 after them.
  EXPECT_EQ(objects[0]->GetStartVertex(), 0u);
  EXPECT_EQ(objects[0]->GetEndVertexCount(), 12u);
  EXPECT_EQ(objects[1]->GetStartIndex(), 12u);
  EXPECT_EQ(objects[1]->GetEndIndexCount(), 15u);
  // The only slot was used this frame: another cell finds none.
  Fill(1, 1, 1);
  grass->PrepareCell(1, 1, 10.0f, 100.0f);
  EXPECT_TRUE(grass->GetCellSlots(1, 1).empty());
  EXPECT_EQ(grass->GetCellSlots(0, 0).size(), 1u);
  // A frame later the unused slot is reclaimed for the other cell.
  ++VNX::g_Device.frameCounter;
  grass->PrepareCell(1, 1, 10.0f, 100.0f);
  EXPECT_EQ(grass->GetCellSlots(1, 1).size(), 1u);
  EXPECT_TRUE(grass->GetCellSlots(0, 0).empty());
  EXPECT_TRUE(Filed(0, 0).empty());
}

// ---- the render objects

class GrassObjects : public GrassRendererTest {
 protected:
  GrassRenderObj* BuildOne(QTK::i32 flags = VNX::kMtlAlphaTest, QTK::i32 blend = VNX::kBlendNone) {
    SlotVars(1, 1);
    MakeGrass(1, 1);
    AddClass(Blades(2), flags, blend);
    Fill(0, 0, 3);
    grass->PrepareCell(0, 0, 10.0f, 100.0f);
    const std::vector<GrassRenderObj*> objects = CellObjects(0, 0);
    return objects.size() == 1 ? objects[0] : nullptr;
  }
  static u32 Queued(GrassRenderObj* r, i32 pass) {
    std::unique_ptr<VNX::RenderQueue> q(VNX::RenderQueue::Create(nullptr));
    q->SetPass(pass);
    r->Submit(q.get());
    return q->GetOpCount();
  }
};

TEST_F(GrassObjects, RenderGrassAndTheReflectionViewDecideTheQueue) {
  GrassRenderObj* r = BuildOne();
  ASSERT_TRUE(r);
  // Off by default: built and filed, never queued.
  vars.Set(VNX::Var::RenderGrass, 0);
  EXPECT_EQ(Queued(r, 0), 0u);
  vars.Set(VNX::Var::RenderGrass, 1);
  EXPECT_EQ(Queued(r, 0), 1u);
  EXPECT_EQ(Queued(r, 1), 0u);  // the water-reflection view
  EXPECT_EQ(r->GetTypeId(), 16266u);
  EXPECT_EQ(r->GetVertexDeclaration(), GrassRenderObj::GetGrassDeclaration());
  EXPECT_NE(r->GetVertexDeclaration(), nullptr);
}

TEST_F(GrassObjects, CullingFollowsTheTwoSidedFlag) {
  for (const bool twoSided : {true, false}) {
    GrassRenderObj* r = BuildOne(twoSided ? VNX::kMtlTwoSided | VNX::kMtlAlphaTest : VNX::kMtlAlphaTest);
    ASSERT_TRUE(r);
    Rec().calls.clear();
    r->OnRenderCallback(nullptr);
    ASSERT_FALSE(Rec().calls.empty());
    EXPECT_EQ(Rec().calls.back(), twoSided ? "SetRenderState 22 1" : "SetRenderState 22 3");
    DropGrass();
  }
}

TEST_F(GrassObjects, TheEffectVariantFollowsTheBlendMode) {
  struct Case {
    QTK::i32 flags, blend, singlePass;
    bool expectSingle;
  };
  const Case cases[] = {
      {VNX::kMtlAlphaTest, VNX::kBlendNone, 0, true},  // no blend mode: single pass
      {VNX::kMtlBlended, VNX::kBlendBlend, 0, false},
      {VNX::kMtlBlended, VNX::kBlendBlend, 1, true},
  };
  for (const Case& c : cases) {
    vars.Set(VNX::Var::SinglePassGrass, c.singlePass);
    GrassRenderObj* r = BuildOne(c.flags, c.blend);
    ASSERT_TRUE(r);
    const VNX::Material& m = r->GetGrassMaterial();
    ASSERT_FALSE(m.shaderKeys.empty());
    const std::string key = m.shaderKeys[0].c_str();
    EXPECT_EQ(key.rfind("VNX/Grass.fx", 0), 0u) << key;
    EXPECT_EQ(key.find("|SINGLE_PASS") != std::string::npos, c.expectSingle) << key;
    EXPECT_NE(r->GetShader(0), nullptr) << key;
    DropGrass();
  }
}

TEST_F(GrassObjects, CoefficientsBoundsAndLights) {
  GrassRenderObj* r = BuildOne();
  ASSERT_TRUE(r);
  float coef[4];
  // Equal ranges (the defaults): no fade.
  r->ComputeGrassCoef(coef);
  EXPECT_EQ(coef[0], 0.0f);
  EXPECT_EQ(coef[1], 0.0f);
  vars.Set(VNX::Var::GrassFadeRangeMin, 10).Set(VNX::Var::GrassFadeRangeMax, 20).Set(VNX::Var::GrassDeviation, 3);
  r->ComputeGrassCoef(coef);
  EXPECT_FLOAT_EQ(coef[1], 1.0f / 300.0f);
  EXPECT_FLOAT_EQ(coef[0], -100.0f / 300.0f);
  EXPECT_FLOAT_EQ(100.0f * coef[1] + coef[0], 0.0f);  // 0 at the near range
  EXPECT_FLOAT_EQ(400.0f * coef[1] + coef[0], 1.0f);  // 1 at the far one
  EXPECT_FLOAT_EQ(coef[2], 3.0f / r->m_world.m[0][0]);
  // The unpack scale is the frame inverse's.
  EXPECT_FLOAT_EQ(r->GetUnpackCoef()[3], r->m_world.m[0][0]);
  // The squared radius in renderer units; the world box around the cell's
  // grass (world units, inside cell 0).
  const float radius = r->GetLocalSphere()[3] * r->m_transform.scale;
  EXPECT_FLOAT_EQ(r->m_fSize, radius * radius);
  const QTK::Box& box = r->GetWorldBox();
  EXPECT_LT(box.min.x, box.max.x);
  EXPECT_GE(box.max.x, 0);
  EXPECT_LE(box.min.x, 3200);
  // No point lights: every entry zero.
  r->UpdateForDistance(10.0f);
  EXPECT_EQ(r->GetLightCount(), 0u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(r->GetLightPos()[i].w, 0.0f);
    EXPECT_EQ(r->GetLightParams()[i].x, 0.0f);
  }
}

}  // namespace
}  // namespace GrassTest
