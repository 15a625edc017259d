/*
 * Checks how grass instances are packed into 32-bit words, stored per cell and tracked when cells
 * change. From the top bits down, a word holds two 8-bit offsets within a cell of 3200 units, a
 * 5-bit class index, a 5-bit scale, an upright flag and a 5-bit angle. The class index refers to a
 * global list, so tests that pack or remap rebuild that list first. Packing loses precision, which
 * is why the tests compare rounded values and check separately whether a packed word is close
 * enough to its record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "qtk/sys/math/crRandom.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb_map_terrain/TerrainHelpers.h"

using namespace TerrainTest;
using ZMB::GrassCell;
using ZMB::GrassRecord;
namespace Grass = ZMB::Grass;

namespace {

void UseClasses(std::initializer_list<const char*> names) {
  ZMB::SetClassManager(nullptr);
  // With no class manager there is nothing to enumerate, so the list starts empty and each name's
  // index is its position in `names`.
  Grass::BuildClassList();
  for (const char* n : names) Grass::AddClass(StringId(n));
}

GrassRecord Record(i32 x, i32 y, i32 z, const char* cls) {
  // Fields not set here, such as scale and angle, keep the record's defaults.
  GrassRecord r;
  r.x = x;
  r.y = y;
  r.z = z;
  r.className = StringId(cls);
  return r;
}

}  // namespace

TEST(GrassFields, Encodings) {
  struct Offset {
    i32 absolute;
    u8 code;
    i32 decoded;
  };
  // One step is 3200 / 256 = 12.5 units and both directions round down: 1606 / 12.5 gives code
  // 128, which decodes to 1600. Whole cells drop out first, so 6413 encodes like 13.
  for (const Offset& c : {Offset{3199, 255, 3187}, Offset{0, 0, 0}, Offset{100, 8, 100}, Offset{3200 + 3199, 255, 3187},
                          Offset{6400 + 13, 1, 12}, Offset{3200 * 20 + 1606, 128, 1600}}) {
    EXPECT_EQ(Grass::EncodeOffset(c.absolute), c.code) << c.absolute;
    EXPECT_EQ(Grass::DecodeOffset(c.code), c.decoded) << c.absolute;
  }
  struct Scale {
    i32 percent;
    u32 code;
    i32 decoded;
  };
  // A code decodes to (code + 1) * 6.25, rounded down: 15 gives 100 and 0 gives 6, so a scale
  // never comes back as zero. Percentages outside the range are clamped, and two billion shows
  // that the arithmetic does not overflow on the way.
  for (const Scale& c : {Scale{100, 15, 100}, Scale{1000, 31, 200}, Scale{0, 0, 6}, Scale{-50, 0, 6}, Scale{50, 7, 50},
                         Scale{2000000000, 31, 200}}) {
    EXPECT_EQ(Grass::EncodeScale(c.percent), c.code) << c.percent;
    EXPECT_EQ(Grass::DecodeScale(c.code), c.decoded) << c.percent;
  }
  struct Angle {
    i32 degrees;
    u32 code;
  };
  // A step is 11.25 degrees and encoding rounds to the nearest: 33 becomes 3, and 355 rounds up to
  // 32, which wraps to 0. Negative angles and full turns are reduced first, so -90 equals 270.
  // Decoding rounds down, so code 3 gives 33.
  for (const Angle& c : {Angle{355, 0}, Angle{-90, 24}, Angle{270, 24}, Angle{0, 0}, Angle{720 + 45, 4}, Angle{33, 3}})
    EXPECT_EQ(Grass::EncodeAngle(c.degrees), c.code) << c.degrees;
  EXPECT_EQ(Grass::DecodeAngle(3), 33);
  EXPECT_EQ(Grass::DecodeAngle(24), 270);
}

TEST(GrassInstances, PackAndUnpackOnFlatGround) {
  UseClasses({"Fern", "Tuft"});
  auto t = MakeTerrain(65, 65, 400);
  GrassRecord r = Record(3200 + 3199, 6400 + 100, 400, "Tuft");
  r.scale = 100;
  r.angle = -90;
  i32 cx = -1, cy = -1;
  // The cell comes back through `cx` and `cy`: x 6399 lies in cell 1 and y 6500 in cell 2. The
  // word itself keeps only the offsets 3199 and 100.
  const u32 v = Grass::PackInstance(r, *t, cx, cy);
  EXPECT_EQ(cx, 1);
  EXPECT_EQ(cy, 2);
  EXPECT_EQ(v, (255u << 24) | (8u << 16) | (1u << 11) | (15u << 6) | (1u << 5) | 24u);
  const GrassRecord u = Grass::UnpackInstance(v, cx, cy, *t);
  // Unpacked x and y are relative to the cell, so this is 3187 and not 6387, while z is the ground
  // height there.
  EXPECT_EQ(u.x, 3187);
  EXPECT_EQ(u.y, 100);
  EXPECT_EQ(u.z, 400);
  EXPECT_EQ(u.className, StringId("Tuft"));
  EXPECT_EQ(u.type, 1);
  EXPECT_EQ(u.scale, 100);
  // An upright instance keeps the vertical axis and its decoded angle.
  EXPECT_EQ(u.axis, Point(0, 0, 4096));
  EXPECT_EQ(u.angle, 270);
  EXPECT_TRUE(Grass::CanPack(cx, cy, v, r, *t));

  // Classes outside the list are not packed; types past the list unpack to the empty name.
  EXPECT_EQ(Grass::PackInstance(Record(10, 10, 400, "Oak"), *t, cx, cy), 0u);
  EXPECT_TRUE(Grass::GetClassName(7).IsEmpty());
  // 255 means "not in the list". It cannot clash with an index, since the list holds at most 32
  // classes.
  EXPECT_EQ(Grass::FindClassIndex(StringId("Oak")), 255);
}

TEST(GrassInstances, SlopedGroundAndTheAcceptanceLimits) {
  UseClasses({"Fern"});
  auto t = MakeTerrain(65, 65, 400);
  // The ground rises 40 for each 200 units along x and is level along y, so the tilt axis below
  // can only point along y.
  SetHeights(*t, [](i32 i, i32) { return static_cast<u16>(400 + 40 * i); });
  const Point at(4000, 3600);  // cell (1, 1), offsets (800, 400)
  // A slope-following instance turns about a horizontal axis across the slope.
  const u32 sloped = (64u << 24) | (32u << 16) | (0u << 11) | (15u << 6) | 0u;
  // Offset codes 64 and 32 decode to 800 and 400, which in cell (1, 1) is the point `at`. That is
  // vertex column 20, with height 400 + 40 * 20 = 1200.
  const GrassRecord u = Grass::UnpackInstance(sloped, 1, 1, *t);
  EXPECT_EQ(u.z, t->GetGroundHeight(at));
  EXPECT_EQ(u.axis.x, 0);
  EXPECT_EQ(u.axis.z, 0);
  EXPECT_NE(u.axis.y, 0);
  GrassRecord tilted = u;
  // The acceptance checks take world positions, so the cell-relative ones from unpacking are
  // replaced first.
  tilted.x = at.x;
  tilted.y = at.y;
  EXPECT_FALSE(Grass::IsUpright(tilted, *t));

  // An upright instance: accepted for an object standing on the ground there.
  const u32 upright = sloped | 0x20;
  GrassRecord r = Grass::UnpackInstance(upright, 1, 1, *t);
  EXPECT_EQ(r.axis, Point(0, 0, 4096));
  r.x = at.x;
  r.y = at.y;
  EXPECT_TRUE(Grass::IsUpright(r, *t));
  EXPECT_TRUE(Grass::CanPack(1, 1, upright, r, *t));
  // 20 units above the ground: refused with the default limit of 10.
  GrassRecord high = r;
  high.z += 20;
  EXPECT_FALSE(Grass::CanPack(1, 1, upright, high, *t));
  GrassRecord near = r;
  // The limit is inclusive: exactly 10 units still passes.
  near.z += 10;
  EXPECT_TRUE(Grass::CanPack(1, 1, upright, near, *t));
  // An axis too far from the packed one.
  EXPECT_FALSE(Grass::CanPack(1, 1, upright, tilted, *t));
  // Under water: refused while "vnx.GrassPackUnderWater" is 0.
  for (size_t k = 0; k < 65 * 65; ++k) t->water[k] = 60000;
  // The same record and word passed above, so the water is the only reason for the refusal.
  EXPECT_FALSE(Grass::CanPack(1, 1, upright, r, *t));
}

TEST(GrassCells, DedupShuffleAndRemap) {
  // Instances with equal upper 16 bits stand at the same offsets and count as duplicates, whatever
  // their lower bits say. Of 0x11220001 and 0x11220003 the smaller stays, and the cell ends up
  // sorted.
  GrassCell cell = {0x11220001u, 0x0A0B0002u, 0x11220003u, 0x01020004u};
  Grass::DedupCell(cell);
  EXPECT_EQ(cell, (GrassCell{0x01020004u, 0x0A0B0002u, 0x11220001u}));

  QTK::CreateRandomGenerator();
  GrassCell one = {0x12345678u};
  Grass::ShuffleCell(one);
  EXPECT_EQ(one, GrassCell{0x12345678u});
  GrassCell many;
  for (u32 k = 1; k <= 200; ++k) many.push_back(k << 16);
  GrassCell shuffled = many;
  Grass::ShuffleCell(shuffled);
  // Chance could in theory leave 200 values in order, but the odds are negligible. Sorting
  // afterwards shows that none was lost or repeated.
  EXPECT_NE(shuffled, many);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, many);

  UseClasses({"B", "C"});
  // The table is indexed by the saved type and gives the current one: A is gone (255), C is now 1
  // and B is now 0.
  const std::vector<u8> table = Grass::BuildTypeRemap({StringId("A"), StringId("C"), StringId("B")});
  EXPECT_EQ(table, (std::vector<u8>{255, 1, 0}));
  // Type 0 maps to 255 and type 5 lies past the table's end, so both instances are dropped. Types
  // 1 and 2 become 1 and 0, and the other bits stay.
  GrassCell typed = {(0u << 11) | 1, (1u << 11) | 2, (2u << 11) | 3, (5u << 11) | 4};
  Grass::RemapCellTypes(typed, table);
  EXPECT_EQ(typed, (GrassCell{(1u << 11) | 2, (0u << 11) | 3}));
}

TEST(GrassCells, DirtyCells) {
  auto t = MakeTerrain(129, 65);  // 8 x 4 grass cells
  Grass::MarkCellDirty(*t, 3, 1);
  Grass::MarkCellDirty(*t, 2, 2);
  Grass::MarkCellDirty(*t, 3, 1);
  std::vector<ZMB::GrassCellCoord> cells;
  Grass::GetDirtyCells(*t, cells);
  // A cell marked twice is listed once, at the place of its first mark.
  EXPECT_EQ(cells, (std::vector<ZMB::GrassCellCoord>{{3, 1}, {2, 2}}));
  Grass::ClearDirtyCells(*t);
  // This box lies strictly inside cell (1, 1), which spans 3200 to 6400, and marks nothing.
  Grass::MarkBoxDirty(Box(Point(3300, 3300), Point(6000, 6000)), *t);
  Grass::GetDirtyCells(*t, cells);
  EXPECT_TRUE(cells.empty());
  Grass::MarkBoxDirty(t->GetMapBox(), *t);
  Grass::GetDirtyCells(*t, cells);
  EXPECT_EQ(cells.size(), 32u);
  Grass::ClearDirtyCells(*t);
  // Adding an instance also marks its cell, so callers need no separate call.
  Grass::AddInstance(*t, 7, 3, 0x10000000u);
  Grass::GetDirtyCells(*t, cells);
  EXPECT_EQ(cells, (std::vector<ZMB::GrassCellCoord>{{7, 3}}));
  EXPECT_EQ(t->GetGrassCell(7, 3), GrassCell{0x10000000u});
}

namespace {

// A class manager that knows a fixed list of classes.
class FixedClasses : public ZMB::IClassManager {
 public:
  explicit FixedClasses(std::vector<StringId> names) : m_names(std::move(names)) {}
  bool IsDescendant(const StringId&, const StringId&) override { return false; }
  bool IsDescendantOfAny(const StringId&, const ZMB::ClassList&) override { return false; }
  void GetParents(const StringId&, ZMB::ClassList&) override {}
  void GetChildren(const StringId&, ZMB::ClassList&) override {}
  void GetAncestors(const StringId&, ZMB::ClassList&) override {}
  void GetDescendants(const StringId&, ZMB::ClassList&) override {}
  bool ClassExists(const StringId&) override { return true; }
  bool HasDescendants(const StringId&) override { return false; }
  void EnumClasses(ZMB::IClassEnum& visitor) override {
    // The visiting order is the order of `m_names`, which the class list below must keep.
    for (const StringId& n : m_names) visitor.Visit(n);
  }
  void EnumDescendants(const StringId&, ZMB::IClassEnum&) override {}

 private:
  std::vector<StringId> m_names;
};

}  // namespace

TEST(GrassClassList, GrassClassesWithAnEntityInEnumerationOrderAtMost32) {
  std::vector<StringId> names;
  ZMB::Entity* someEntity = reinterpret_cast<ZMB::Entity*>(&names);  // only compared with null
  for (int k = 0; k < 40; ++k) {
    const StringId name(("GrassList" + std::to_string(k)).c_str());
    names.push_back(name);
    ZMB::ClassInfo* info = ZMB::FindOrCreateClassInfo(name);
    // Number 3 is not grass and number 5 has no entity, so both are skipped. From list position 4
    // on, position p therefore holds number p + 2, and position 31 holds 33.
    info->is_bakegrass = k != 3;
    info->entity = k == 5 ? nullptr : someEntity;
    ZMB::GetClassInfoMap()[name] = info;
  }
  FixedClasses manager(names);
  ZMB::SetClassManager(&manager);
  Grass::BuildClassList();
  // `manager` lives on this stack frame, so the global pointer is cleared before it goes away.
  ZMB::SetClassManager(nullptr);
  const auto& list = Grass::GetClassList();
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list[0], names[0]);
  EXPECT_EQ(list[3], names[4]);
  EXPECT_EQ(list[4], names[6]);
  EXPECT_EQ(list[31], names[33]);
  // A full list refuses more classes: the type field has five bits, so 32 is all it can number.
  EXPECT_FALSE(Grass::AddClass(StringId("More")));
  ZMB::FreeClassLists();
}
