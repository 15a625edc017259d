// The patch tree over small terrains: the level-of-detail hysteresis and the
// parent rule, merged blocks that would leave the map, partial patches, the
// reflection tests, neighbour records, filing render objects, the water
// pyramid against a brute-force scan (also after edits), and the culling walk
// against a brute-force frustum test of every patch box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "vnx/gr/vnxDebugRender.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/terrain/trPatchTree.h"
#include "vnx_terrain/TerrainFixture.h"

using namespace TerrainTest;
using VNX::RenderView;
using VNX::TerrainPatchRecord;
using VNX::TerrainPatchTree;

namespace {

std::vector<const TerrainPatchRecord*> Visible(const RenderView& v) {
  std::vector<const TerrainPatchRecord*> out;
  for (const TerrainPatchRecord& r : v.terrain)
    if (r.IsVisible()) out.push_back(&r);
  return out;
}

const TerrainPatchRecord* VisibleAt(const RenderView& v, i32 px, i32 py) {
  for (const TerrainPatchRecord& r : v.terrain)
    if (r.IsVisible() && r.px == px && r.py == py) return &r;
  return nullptr;
}

}  // namespace

// A 2 by 2-patch terrain: the root is one node of span 2 at distance D from a
// camera on its right. d = 100, tolerance 20.
TEST(PatchTree, MergeHysteresisFollowsTheDistanceBand) {
  Vars vars;
  UseLod(vars, 100.0f, 20.0f);
  auto t = MakeTerrain(33, 33);
  TerrainPatchTree tree(t.get());
  RenderView v;
  SeeEverything(v);
  struct Step {
    float distance;
    bool merged;
  };
  const Step steps[] = {{110, false}, {121, true}, {105, true}, {99, false}, {110, false}, {121, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.distance);
    PlaceCamera(v, 64.0f + s.distance, 32.0f, 50.0f);
    tree.CollectVisible(v);
    if (s.merged) {
      ASSERT_EQ(v.terrain.size(), 1u);
      EXPECT_EQ(v.terrain[0].span, 2);
      EXPECT_TRUE(v.terrain[0].IsVisible());
      EXPECT_FLOAT_EQ(v.terrain[0].distanceSq, s.distance * s.distance);
    } else {
      EXPECT_EQ(Visible(v).size(), 4u);
      for (const TerrainPatchRecord* r : Visible(v)) EXPECT_EQ(r->span, 1);
    }
  }
}

// A 4 by 4-patch terrain, spans 2 (d = 100) and 4 (d = 200), tolerance 20; the
// camera lies right of the map, level with patch row 0, so the node of
// patches (2..3, 0..1) and the root are both at distance D.
TEST(PatchTree, ChildrenOfANodeThatJustSplitNeedTheFarDistance) {
  Vars vars;
  UseLod(vars, 100.0f, 20.0f);
  vars.Set(VNX::Var::LODDistance[1], 200.0f);
  auto t = MakeTerrain(65, 65);
  TerrainPatchTree tree(t.get());
  RenderView v;
  SeeEverything(v);
  const auto walk = [&](float d) {
    PlaceCamera(v, 128.0f + d, 32.0f, 50.0f);
    tree.CollectVisible(v);
  };
  const auto blockMerged = [&] {
    const TerrainPatchRecord* r = VisibleAt(v, 2, 0);
    return r && r->span == 2;
  };
  // Root split (span 4 off): the block merges at 130 and keeps its flag.
  VNX::Var::UseLOD[1].Set(0);
  walk(130);
  EXPECT_TRUE(blockMerged());
  VNX::Var::UseLOD[1].Set(1);
  walk(300);
  ASSERT_EQ(Visible(v).size(), 1u);
  EXPECT_EQ(Visible(v)[0]->span, 4);
  // The root splits at 110: the block's own merged flag does not count.
  walk(110);
  EXPECT_FALSE(blockMerged());
  ASSERT_NE(VisibleAt(v, 2, 0), nullptr);
  EXPECT_EQ(VisibleAt(v, 2, 0)->span, 1);
  // Beyond 120 it merges; with its parent already split, 110 keeps it merged.
  walk(130);
  EXPECT_TRUE(blockMerged());
  walk(110);
  EXPECT_TRUE(blockMerged());
}

// 49 vertices: 3 whole patches a side in a tree of 4. Far away every span
// wants to merge, but only the block of patches (0..1, 0..1) lies on the map.
TEST(PatchTree, BlocksPastTheLastVertexSplitAndPatchesOffTheMapDrop) {
  Vars vars;
  UseLod(vars, 10.0f, 1.0f);
  auto t = MakeTerrain(49, 49);
  TerrainPatchTree tree(t.get());
  EXPECT_EQ(tree.GetGridSize(), 4);
  RenderView v;
  SeeEverything(v);
  PlaceCamera(v, 2000.0f, 2000.0f, 50.0f);
  tree.CollectVisible(v);
  std::vector<std::pair<i32, i32>> singles;
  i32 merged = 0;
  for (const TerrainPatchRecord* r : Visible(v)) {
    if (r->span == 2 && r->px == 0 && r->py == 0) ++merged;
    else if (r->span == 1) singles.emplace_back(r->px, r->py);
    else ADD_FAILURE() << "span " << r->span << " at " << r->px << "," << r->py;
  }
  std::sort(singles.begin(), singles.end());
  EXPECT_EQ(merged, 1);
  const std::vector<std::pair<i32, i32>> expected = {{0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  EXPECT_EQ(singles, expected);
  for (const TerrainPatchRecord& r : v.terrain) EXPECT_LT(std::max(r.px, r.py), 3);
}

// 101 vertices: 6 whole patches a side (the 7th, from vertex 96, has 4 cells).
TEST(PatchTree, APartialLastPatchIsNeverListed) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 0);
  auto t = MakeTerrain(101, 101);
  TerrainPatchTree tree(t.get());
  EXPECT_EQ(tree.GetPatchColumns(), 6);
  EXPECT_EQ(tree.GetGridSize(), 8);
  RenderView v;
  SeeEverything(v);
  PlaceCamera(v, 190.0f, 190.0f, 30.0f);  // next to patch (5, 5)
  tree.CollectVisible(v);
  EXPECT_EQ(Visible(v).size(), 36u);
  for (const TerrainPatchRecord& r : v.terrain) {
    EXPECT_LT(r.px, 6);
    EXPECT_LT(r.py, 6);
  }
}

TEST(PatchTree, OneVisiblePatchListsItsNeighboursWithFlagsZero) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 0);
  auto t = MakeTerrain(65, 65);
  TerrainPatchTree tree(t.get());
  struct Case {
    float x0, y0, x1, y1;
    i32 px, py;
    size_t neighbours;
  };
  const Case cases[] = {{70, 70, 90, 90, 2, 2, 8}, {5, 5, 25, 25, 0, 0, 3}, {100, 5, 120, 25, 3, 0, 3},
                        {70, 5, 90, 25, 2, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.px * 10 + c.py);
    RenderView v;
    SeeRectangle(v, c.x0, c.y0, c.x1, c.y1);
    PlaceCamera(v, 10.0f, -40.0f, 30.0f);
    tree.CollectVisible(v);
    ASSERT_EQ(v.terrain.size(), c.neighbours + 1);
    const TerrainPatchRecord* seen = VisibleAt(v, c.px, c.py);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Visible(v).size(), 1u);
    EXPECT_NE(seen->planeMask, TerrainPatchRecord::kUntestedPlanes);
    for (const TerrainPatchRecord& r : v.terrain) {
      EXPECT_LE(std::abs(r.px - c.px), 1);
      EXPECT_LE(std::abs(r.py - c.py), 1);
      EXPECT_EQ(r.span, 1);
      // Neighbours carry the distance of the patch that caused them.
      EXPECT_FLOAT_EQ(r.distanceSq, seen->distanceSq);
      if (&r != seen) {
        EXPECT_EQ(r.flags, 0);
        EXPECT_EQ(r.planeMask, TerrainPatchRecord::kUntestedPlanes);
      }
    }
  }
}

TEST(PatchTree, ShadowRangeFlagMeasuresFromTheFirstPatch) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 0);
  auto t = MakeTerrain(65, 65);
  TerrainPatchTree tree(t.get());
  RenderView v;
  SeeEverything(v);
  PlaceCamera(v, 15.0f, 15.0f, 30.0f);
  v.params->SetFloat(VNX::RenderParams::kShadowmapRange, 40.0f);
  tree.CollectVisible(v);
  // Patch (1, 0): centre 46, half-size 15 -> ex = 16, 256 < 1600; patch (2, 0):
  // ex = 47, 2209 > 1600.
  ASSERT_NE(VisibleAt(v, 1, 0), nullptr);
  EXPECT_TRUE(VisibleAt(v, 1, 0)->flags & TerrainPatchRecord::kInShadowRange);
  EXPECT_FALSE(VisibleAt(v, 2, 0)->flags & TerrainPatchRecord::kInShadowRange);
  EXPECT_TRUE(VisibleAt(v, 0, 0)->flags & TerrainPatchRecord::kInShadowRange);
}

// Water (300) over the ground (100) in patch (1, 1) only.
TEST(PatchTree, ReflectionViewDropsNodesThatCannotMirrorOntoWater) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 0).Set(VNX::Var::CullReflection, 1).Set(VNX::Var::MaxVisHeight, 0);
  const auto pond = [](i32 x, i32 y) -> u16 { return x >= 17 && x < 32 && y >= 17 && y < 32 ? 300 : 0; };
  auto wet = MakeTerrain(65, 65, nullptr, pond);
  auto dry = MakeTerrain(65, 65);
  TerrainPatchTree wetTree(wet.get()), dryTree(dry.get());
  struct Case {
    const char* name;
    TerrainPatchTree* tree;
    float level, eyeZ;
    bool any;
  };
  const Case cases[] = {
      {"eye below the water", &wetTree, 2.0f, 1.5f, false},
      {"every node below the water", &wetTree, 5.0f, 50.0f, false},
      {"no water cell under the mirror", &dryTree, 0.5f, 50.0f, false},
      {"water under the mirror", &wetTree, 2.0f, 50.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderView v;
    v.isReflection = true;
    SeeEverything(v);
    PlaceCamera(v, 48.0f, 48.0f, c.eyeZ);
    c.tree->SetWaterLevel(c.level);
    c.tree->CollectVisible(v);
    EXPECT_EQ(!v.terrain.empty(), c.any);
    if (c.any) {
      EXPECT_NE(VisibleAt(v, 1, 1), nullptr);
      // No neighbour records in a reflection view.
      EXPECT_EQ(Visible(v).size(), v.terrain.size());
    }
  }
  // With the test off every node passes.
  VNX::Var::CullReflection.Set(0);
  RenderView v;
  v.isReflection = true;
  SeeEverything(v);
  PlaceCamera(v, 48.0f, 48.0f, 1.0f);
  dryTree.SetWaterLevel(5.0f);
  dryTree.CollectVisible(v);
  EXPECT_EQ(v.terrain.size(), 16u);
}

TEST(PatchTree, FilingKeepsHandlesAndRemovalMovesTheLastIntoTheGap) {
  auto t = MakeTerrain(65, 65);
  TerrainPatchTree tree(t.get());
  Obj a, b, c;
  EXPECT_EQ(a.GetCellHandle(), -1);
  tree.UpdateObject(&a, {40.0f, 40.0f, 0.0f});
  tree.UpdateObject(&b, {41.0f, 42.0f, 0.0f});
  tree.UpdateObject(&c, {60.0f, 33.0f, 0.0f});
  EXPECT_EQ(a.GetCellHandle(), 0x00101);
  EXPECT_EQ(b.GetCellHandle(), 0x10101);
  EXPECT_EQ(c.GetCellHandle(), 0x20101);
  // A move inside the patch changes nothing.
  tree.UpdateObject(&a, {63.0f, 50.0f, 0.0f});
  EXPECT_EQ(a.GetCellHandle(), 0x00101);
  tree.RemoveObject(&b);
  EXPECT_EQ(b.GetCellHandle(), -1);
  EXPECT_EQ(c.GetCellHandle(), 0x10101);
  const std::vector<VNX::IRenderObj*> expected = {&a, &c};
  EXPECT_EQ(tree.GetObjects(1, 1), expected);
  // A move to another patch; removing an unfiled object does nothing.
  tree.UpdateObject(&a, {100.0f, 10.0f, 0.0f});
  EXPECT_EQ(a.GetCellHandle(), 0x00300);
  EXPECT_EQ(c.GetCellHandle(), 0x00101);
  tree.RemoveObject(&b);
  // Outside the grid: clamped to the first and the last patch.
  Obj low, high, nan;
  tree.UpdateObject(&low, {-50.0f, -1e9f, 0.0f});
  tree.UpdateObject(&high, {1e9f, 129.0f, 0.0f});
  tree.UpdateObject(&nan, {std::nanf(""), 1e30f, 0.0f});
  EXPECT_EQ(low.GetCellHandle(), 0x00000);
  EXPECT_EQ(high.GetCellHandle(), 0x00303);
  EXPECT_EQ(nan.GetCellHandle(), 0x00003);
  for (Obj* o : {&a, &c, &low, &high, &nan}) tree.RemoveObject(o);
  for (i32 y = 0; y < 4; ++y)
    for (i32 x = 0; x < 4; ++x) EXPECT_TRUE(tree.GetObjects(x, y).empty());
}

TEST(PatchTree, AFullPatchListRefusesFurtherObjects) {
  auto t = MakeTerrain(17, 17);
  TerrainPatchTree tree(t.get());
  std::vector<Obj> objects(TerrainPatchTree::kMaxObjectsPerPatch + 1);
  for (Obj& o : objects) tree.UpdateObject(&o, {5.0f, 5.0f, 0.0f});
  EXPECT_EQ(tree.GetObjects(0, 0).size(), TerrainPatchTree::kMaxObjectsPerPatch);
  EXPECT_EQ(objects.back().GetCellHandle(), -1);
  // The last slot's handle does not read as "unfiled".
  EXPECT_EQ(static_cast<QTK::u32>(objects[objects.size() - 2].GetCellHandle()) >> 16, 65533u);
  tree.RemoveObject(&objects[0]);
  EXPECT_EQ(static_cast<QTK::u32>(objects[objects.size() - 2].GetCellHandle()) >> 16, 0u);
}

namespace {

// Level-0 water cells by the rule itself: a cell holds water when a point at a
// diagonal neighbour (x +- 200, y +- 200) of a vertex under water lies in it.
std::vector<QTK::u8> BruteWater(const ZMB::Terrain& t, i32 gw, i32 gh) {
  std::vector<QTK::u8> cells(static_cast<size_t>(gw) * gh, 0);
  for (i32 y = 0; y < t.height; ++y)
    for (i32 x = 0; x < t.width; ++x) {
      const size_t at = static_cast<size_t>(y) * t.width + x;
      if (t.water[at] <= t.visible[at]) continue;
      for (i32 dy : {-200, 200})
        for (i32 dx : {-200, 200}) {
          const i32 px = 200 * x + dx, py = 200 * y + dy;
          if (px < 0 || py < 0 || px >= t.mapWidth || py >= t.mapHeight) continue;
          cells[static_cast<size_t>(py / 800) * gw + px / 800] = 1;
        }
    }
  return cells;
}

void ExpectPyramidMatches(const TerrainPatchTree& tree, const ZMB::Terrain& t, std::mt19937& rng) {
  const i32 gw = tree.GetWaterWidth(0), gh = tree.GetWaterHeight(0);
  const std::vector<QTK::u8> cells = BruteWater(t, gw, gh);
  for (i32 y = 0; y < gh; ++y)
    for (i32 x = 0; x < gw; ++x) ASSERT_EQ(tree.GetWaterCell(0, x, y), cells[static_cast<size_t>(y) * gw + x]) << x << "," << y;
  for (int k = 1; k < TerrainPatchTree::kWaterLevels; ++k) {
    ASSERT_GE(tree.GetWaterWidth(k), 1);
    ASSERT_GE(tree.GetWaterHeight(k), 1);
    for (i32 y = 0; y < tree.GetWaterHeight(k); ++y)
      for (i32 x = 0; x < tree.GetWaterWidth(k); ++x) {
        QTK::u8 any = 0;
        for (i32 j = 2 * y; j <= 2 * y + 1 && j < tree.GetWaterHeight(k - 1); ++j)
          for (i32 i = 2 * x; i <= 2 * x + 1 && i < tree.GetWaterWidth(k - 1); ++i) any |= tree.GetWaterCell(k - 1, i, j);
        ASSERT_EQ(tree.GetWaterCell(k, x, y), any) << "level " << k;
      }
  }
  std::uniform_int_distribution<i32> coord(-1000, std::max(t.mapWidth, t.mapHeight) + 1000);
  for (int n = 0; n < 300; ++n) {
    i32 x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const QTK::Box rect(QTK::Point(x0, y0, 0), QTK::Point(x1, y1, 0));
    bool expected = false;
    const i32 cx0 = std::max(x0 / 800, 0), cy0 = std::max(y0 / 800, 0);
    const i32 cx1 = std::min((x1 + 799) / 800, gw), cy1 = std::min((y1 + 799) / 800, gh);
    for (i32 y = cy0; y < cy1; ++y)
      for (i32 x = cx0; x < cx1; ++x) expected |= cells[static_cast<size_t>(y) * gw + x] != 0;
    ASSERT_EQ(tree.HasWater(rect), expected) << x0 << "," << y0 << " " << x1 << "," << y1;
  }
}

}  // namespace

// Square maps up to 25600 units (129 vertices) and non-square ones have
// pyramid levels of fewer than one cell by the halving rule; each level keeps
// at least one.
TEST(PatchTree, WaterPyramidMatchesABruteForceScanOnEveryShape) {
  std::mt19937 rng(7);
  struct Size {
    i32 w, h;
  };
  for (const Size s : {Size{65, 65}, Size{129, 129}, Size{101, 101}, Size{129, 33}, Size{17, 97}, Size{2, 2}}) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    std::uniform_int_distribution<int> pick(0, 40);
    auto t = MakeTerrain(s.w, s.h, nullptr, [&](i32, i32) -> u16 { return pick(rng) == 0 ? 400 : 0; });
    TerrainPatchTree tree(t.get());
    ExpectPyramidMatches(tree, *t, rng);
    // Edits of small boxes keep it equal to the rule, also for water that
    // lies just outside an edited box.
    std::uniform_int_distribution<i32> vx(0, s.w - 1), vy(0, s.h - 1);
    for (int e = 0; e < 40; ++e) {
      const i32 x = vx(rng), y = vy(rng);
      t->water[static_cast<size_t>(y) * s.w + x] = t->water[static_cast<size_t>(y) * s.w + x] ? 0 : 400;
      const QTK::Box box(QTK::Point(200 * x - 150, 200 * y - 10), QTK::Point(200 * x + 150, 200 * y + 30));
      QTK::Box clipped = box;
      if (t->ClipBox(clipped)) tree.UpdateWaterCells(clipped);
    }
    ExpectPyramidMatches(tree, *t, rng);
  }
}

TEST(PatchTree, WaterInTheLastColumnAndRowIsFound) {
  for (const std::pair<i32, i32> vertex : {std::pair{64, 64}, std::pair{63, 63}, std::pair{62, 0}}) {
    auto t = MakeTerrain(65, 65, nullptr, [&](i32 x, i32 y) -> u16 {
      return x == vertex.first && y == vertex.second ? 500 : 0;
    });
    TerrainPatchTree tree(t.get());
    const i32 cy = vertex.second == 0 ? 0 : 15;
    EXPECT_TRUE(tree.HasWater(QTK::Box(QTK::Point(12000, 800 * cy, 0), QTK::Point(12800, 800 * cy + 800, 0))));
    EXPECT_TRUE(tree.HasWater(t->GetMapBox()));
    EXPECT_FALSE(tree.HasWater(QTK::Box(QTK::Point(0, 0, 0), QTK::Point(11000, 11000, 0))));
  }
}

TEST(PatchTree, HeightBoundsWidenAfterAnEdit) {
  Vars vars;
  vars.Set(VNX::Var::MaxVisHeight, 0);
  auto t = MakeTerrain(65, 65);
  TerrainPatchTree tree(t.get());
  const float rootMax = tree.GetNodes()[0].maxZ;
  EXPECT_FLOAT_EQ(rootMax, 1.0f);
  // A hill at vertex (40, 8) (patch (2, 0)) and a pit at (5, 50) (patch (0, 3)).
  t->visible[8 * 65 + 40] = 900;
  t->visible[50 * 65 + 5] = 20;
  tree.UpdateNodeBounds(QTK::Box(QTK::Point(7900, 1500), QTK::Point(8100, 1700)));
  tree.UpdateNodeBounds(QTK::Box(QTK::Point(1000, 10000), QTK::Point(1000, 10000)));
  EXPECT_FLOAT_EQ(tree.GetNodes()[0].maxZ, 9.0f);
  EXPECT_FLOAT_EQ(tree.GetNodes()[0].minZ, 0.2f);
  // A view of patch (2, 0) alone lists its record with the hill's top; its
  // neighbours carry the bounds of the patch that made them.
  RenderView v;
  SeeRectangle(v, 70.0f, 5.0f, 90.0f, 25.0f);
  PlaceCamera(v, 0.0f, 0.0f, 30.0f);
  tree.CollectVisible(v);
  ASSERT_NE(VisibleAt(v, 2, 0), nullptr);
  EXPECT_FLOAT_EQ(VisibleAt(v, 2, 0)->maxZ, 9.0f);
  for (const TerrainPatchRecord& r : v.terrain) EXPECT_FLOAT_EQ(r.maxZ, 9.0f);
  SeeRectangle(v, 40.0f, 5.0f, 60.0f, 25.0f);
  tree.CollectVisible(v);
  EXPECT_FLOAT_EQ(VisibleAt(v, 1, 0)->maxZ, 1.0f);
}

// On random views over 64 by 64 patches, every patch whose box is not
// outside the frustum is covered by exactly one visible record, with merged
// blocks off and on; without merging no visible record lies outside.
TEST(PatchTree, CullingAgreesWithABruteForceTestOfEveryPatch) {
  const auto hills = [](i32 x, i32 y) -> u16 {
    return static_cast<u16>(1500 + 1200 * std::sin(x * 0.05) * std::cos(y * 0.037));
  };
  const auto lakes = [&](i32 x, i32 y) -> u16 { return (x / 100 + y / 70) % 3 == 0 ? 1400 : 0; };
  auto t = MakeTerrain(1025, 1025, hills, lakes);
  Vars vars;
  vars.Set(VNX::Var::MaxVisHeight, 3);
  TerrainPatchTree tree(t.get());
  ASSERT_EQ(tree.GetPatchColumns(), 64);
  // The leaf bounds of every patch from the terrain itself.
  std::vector<QTK::BoxF> boxes;
  for (i32 py = 0; py < 64; ++py)
    for (i32 px = 0; px < 64; ++px) {
      u16 lo = 65535, hi = 0;
      for (i32 y = 16 * py; y <= 16 * py + 16; ++y)
        for (i32 x = 16 * px; x <= 16 * px + 16; ++x) {
          const size_t at = static_cast<size_t>(y) * 1025 + x;
          lo = std::min(lo, t->visible[at]);
          hi = std::max({hi, t->visible[at], t->water[at]});
        }
      boxes.push_back({{32.0f * px, 32.0f * py, lo * 0.01f}, {32.0f * (px + 1), 32.0f * (py + 1), hi * 0.01f + 3.0f}});
    }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-200.0f, 2248.0f), height(20.0f, 400.0f), fov(0.4f, 1.6f);
  for (int lod = 0; lod < 2; ++lod) {
    Vars lodVars;
    if (lod) UseLod(lodVars, 300.0f, 40.0f);
    else lodVars.Set(VNX::Var::BuildTerrainLOD, 0);
    for (int n = 0; n < 60; ++n) {
      RenderView v;
      v.view.fovY = fov(rng);
      v.view.fovX = v.view.fovY * 1.3f;
      v.view.aspect = 1.3f;
      v.view.zFar = 800.0f + 1500.0f * (n % 3);
      v.view.frame.LookAt({pos(rng), pos(rng), 0.0f}, {pos(rng), pos(rng), height(rng)}, {0, 0, 1});
      v.view.UpdateProjection();
      v.frustum.Build(v.view);
      v.eye = v.view.frame.position;
      tree.CollectVisible(v);
      std::vector<int> cover(64 * 64, 0);
      for (const TerrainPatchRecord& r : v.terrain) {
        if (!r.IsVisible()) continue;
        for (i32 y = r.py; y < r.py + r.span; ++y)
          for (i32 x = r.px; x < r.px + r.span; ++x) ++cover[static_cast<size_t>(y) * 64 + x];
      }
      for (i32 i = 0; i < 64 * 64; ++i) {
        const bool inside = v.frustum.CullBox(boxes[static_cast<size_t>(i)], VNX::kCullAllPlanes) != VNX::kCullOutside;
        ASSERT_LE(cover[static_cast<size_t>(i)], 1) << "view " << n << " patch " << i;
        if (inside) ASSERT_EQ(cover[static_cast<size_t>(i)], 1) << "view " << n << " patch " << i;
        else if (!lod) ASSERT_EQ(cover[static_cast<size_t>(i)], 0) << "view " << n << " patch " << i;
      }
    }
  }
}

TEST(PatchTree, AMapWithoutAWholePatchListsNothing) {
  auto t = MakeTerrain(9, 9);
  TerrainPatchTree tree(t.get());
  RenderView v;
  SeeEverything(v);
  PlaceCamera(v, 5.0f, 5.0f, 10.0f);
  tree.CollectVisible(v);
  EXPECT_TRUE(v.terrain.empty());
  Obj o;
  tree.UpdateObject(&o, {1.0f, 1.0f, 0.0f});
  EXPECT_EQ(o.GetCellHandle(), -1);
}

TEST(PatchTree, TerrainAabbQueuesTheVisitedNodeBoxesInTheirLevelColours) {
  Vars vars;
  UseLod(vars, 100.0f, 20.0f);
  vars.Set(VNX::Var::TerrainAABB, 1);
  auto t = MakeTerrain(33, 33);
  TerrainPatchTree tree(t.get());
  std::vector<VNX::DebugShape>& shapes = VNX::DelayedRenderer::Instance().Shapes();
  shapes.clear();
  RenderView v;
  SeeEverything(v);
  PlaceCamera(v, 64.0f + 121.0f, 32.0f, 50.0f);  // merged: one box of span 2
  tree.CollectVisible(v);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].color, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(shapes[0].values[3], 64.0f);
  EXPECT_EQ(shapes[0].zWrite, 0);
  EXPECT_EQ(shapes[0].zTest, 1);
  shapes.clear();
  PlaceCamera(v, 32.0f, 32.0f, 50.0f);  // near: split, four white leaves
  tree.CollectVisible(v);
  ASSERT_EQ(shapes.size(), 4u);
  for (const VNX::DebugShape& s : shapes) EXPECT_EQ(s.color, 0xFFFFFFFFu);
  shapes.clear();
  v.isReflection = true;
  tree.CollectVisible(v);
  EXPECT_TRUE(shapes.empty());
}
