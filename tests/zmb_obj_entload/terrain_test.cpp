// The terrain-type table read from the scripts, its remaps and transitions.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "qtk/sys/system/crSystem.h"
#include "zmb/obj/obTerrainTypes.h"

using EntloadTest::World;

namespace {

// Runs terrain scripts in a Lua state and checks the table that is read from them. Every test
// starts with Load, which replaces the script tables and reads them again. The queries then cover
// the entries with their defaults, the slots that a remap can point at other entries, the
// transitions between two materials, and the named remaps for surface types. The remaps change
// what the lookups answer, so the order of the calls within a test matters.
class TerrainTypes : public testing::Test {
 protected:
  TerrainTypes() : world(EntloadTest::MemoryTree(mem)) {}

  void Load(const std::string& lua) {
    // The Lua state lives as long as the test, so both globals are cleared first; otherwise a
    // second Load would still see the tables of the first. A script that fails ends only this
    // helper and not the test.
    ASSERT_TRUE(world.Run("TerrainTextures = nil; TransitionTerrains = nil\n" + lua));
    ZMB::LoadTerrainTypes();
  }

  // Has to be declared before the world: members are built in this order, and the world's
  // initialiser assigns to mem.
  QTK::RCPtr<QTK::CMemFS> mem;
  World world;
};

// grass 0, sand 1, mud 2, rock 3, snow 4, water 5.
const char* kSix = R"lua(
TerrainTextures = {
  terrains = {
    [0] = { name = "grass", texture = "Terrain/grass.dds", diffuse = "Terrain/grass_d.dds", bump = "Terrain/grass_n.dds",
            tiles = 8, angle = 45, vertical = 1, selfillum = true, transparent = 0 },
    [1] = { name = "sand", texture = "Terrain/sand.dds" },
    [2] = { name = "mud" },
    [3] = { name = "rock", tiles = "2.5" },
    [4] = { name = "snow" },
    [5] = { name = "water", transparent = 1 },
  },
  cloudsshadow = { texture = "Terrain/clouds.dds", tiles = 3, speedX = 10, speedY = -5 },
}
TransitionTerrains = { ["grass:sand"] = "mud", ["snow:rock"] = 2, ["lava:grass"] = "mud", ["nocolon"] = "rock",
                       ["missing:mud"] = "rock" }
)lua";

TEST_F(TerrainTypes, EntriesFieldsAndDefaults) {
  Load(kSix);
  ASSERT_EQ(ZMB::GetTerrainTypeCount(), 6);
  const ZMB::TerrainType& grass = ZMB::GetTerrainType(0);
  EXPECT_EQ(grass.name, "grass");
  EXPECT_EQ(grass.texture, "Terrain/grass.dds");
  // The editor image is the texture's path behind a fixed folder. Mud has no texture, so only the
  // folder remains in its case below.
  EXPECT_EQ(grass.editorImage, "UI/editor/Terrain/grass.dds");
  EXPECT_STREQ(ZMB::GetTerrainTypeDiffuse(0), "Terrain/grass_d.dds");
  EXPECT_STREQ(ZMB::GetTerrainTypeBump(0), "Terrain/grass_n.dds");
  EXPECT_FLOAT_EQ(ZMB::GetTerrainTypeTiles(0), 8.0f);
  EXPECT_EQ(ZMB::GetTerrainTypeAngle(0), 45);
  EXPECT_TRUE(ZMB::GetTerrainTypeVertical(0));
  EXPECT_TRUE(ZMB::GetTerrainTypeSelfIllum(0));
  // In Lua itself 0 counts as true, but here it reads as false. A flag may be a number or a
  // boolean, as vertical = 1 and selfillum = true show.
  EXPECT_FALSE(ZMB::GetTerrainTypeTransparent(0));
  // Sand gives no tiles and gets the default of 4; rock gives them as the text "2.5", which is
  // converted.
  EXPECT_FLOAT_EQ(ZMB::GetTerrainTypeTiles(1), 4.0f);
  EXPECT_FLOAT_EQ(ZMB::GetTerrainTypeTiles(3), 2.5f);
  EXPECT_EQ(ZMB::GetTerrainType(2).editorImage, "UI/editor/");
  EXPECT_TRUE(ZMB::GetTerrainTypeTransparent(5));
  EXPECT_STREQ(ZMB::GetCloudShadowTexture(), "Terrain/clouds.dds");
  EXPECT_FLOAT_EQ(ZMB::GetCloudShadowTiles(), 3.0f);
  EXPECT_FLOAT_EQ(ZMB::GetCloudShadowSpeedX(), 10.0f);
  EXPECT_FLOAT_EQ(ZMB::GetCloudShadowSpeedY(), -5.0f);
  // A slot outside the table (a type cell may hold any byte) reads as an empty entry.
  for (QTK::i32 slot : {6, 255, -1}) {
    EXPECT_STREQ(ZMB::GetTerrainTypeName(slot), "") << slot;
    EXPECT_FLOAT_EQ(ZMB::GetTerrainTypeTiles(slot), 4.0f) << slot;
  }
}

TEST_F(TerrainTypes, KeysWithGapsAndWithoutZero) {
  Load("TerrainTextures = { terrains = { [0] = { name = 'a' }, [1] = { name = 'b' }, [3] = { name = 'd', tiles = 7 } } }");
  // The count is the highest key plus one, not the number of entries: keys 0, 1 and 3 give 4, and
  // slot 2 is filled with defaults.
  ASSERT_EQ(ZMB::GetTerrainTypeCount(), 4);
  EXPECT_STREQ(ZMB::GetTerrainTypeName(2), "");
  EXPECT_FLOAT_EQ(ZMB::GetTerrainTypeTiles(2), 4.0f);
  EXPECT_EQ(ZMB::GetTerrainType(2).angle, 0);
  EXPECT_STREQ(ZMB::GetTerrainTypeName(3), "d");

  Load("TerrainTextures = { terrains = { [1] = { name = 'only' } } }");
  // A table starting at key 1 still gets a slot 0, which stays empty.
  ASSERT_EQ(ZMB::GetTerrainTypeCount(), 2);
  EXPECT_STREQ(ZMB::GetTerrainTypeName(0), "");
  EXPECT_STREQ(ZMB::GetTerrainTypeName(1), "only");
  EXPECT_FLOAT_EQ(ZMB::GetCloudShadowTiles(), 4.0f);

  Load("");
  EXPECT_EQ(ZMB::GetTerrainTypeCount(), 0);
  // Even an empty table answers 0, so a result of 0 does not prove that the name was found.
  EXPECT_EQ(ZMB::FindTerrainType("grass", nullptr), 0);
}

TEST_F(TerrainTypes, FindAndRemap) {
  Load(kSix);
  // Names are compared without regard to case.
  EXPECT_EQ(ZMB::FindTerrainType("GRASS", nullptr), 0);
  EXPECT_EQ(ZMB::FindTerrainType("Snow", nullptr), 4);
  // Taking the mark also clears it. Loading marks each slot as changed, so the first round gives
  // true and the next call for slot 0 gives false.
  for (QTK::i32 i = 0; i < 6; ++i) EXPECT_TRUE(ZMB::TakeTerrainTypeChanged(i)) << i;
  EXPECT_FALSE(ZMB::TakeTerrainTypeChanged(0));

  // The first number is the slot and the second the entry it shows. Only slot 0 is marked as
  // changed; entry 5 is merely read.
  ZMB::SetTerrainRemap(0, 5);
  EXPECT_TRUE(ZMB::TakeTerrainTypeChanged(0));
  EXPECT_FALSE(ZMB::TakeTerrainTypeChanged(5));
  EXPECT_STREQ(ZMB::GetTerrainTypeName(0), "water");
  // Water is now shown in slots 0 and 5, and the search returns the lower one.
  EXPECT_EQ(ZMB::FindTerrainType("water", nullptr), 0);
  // Entry 0 is shown in no slot: its name is missing, with the box for an entity.
  EXPECT_EQ(ZMB::FindTerrainType("grass", nullptr), 0);
  EXPECT_EQ(ZMB::FindTerrainType("grass", "house"), 0);
  EXPECT_STREQ(QTK::GetErrorBoxText(), "Invalid terrain name \"grass\" in entity \"house\"");

  // Indices outside the table change nothing.
  for (auto [a, b] : {std::pair{3, 6}, std::pair{6, 3}, std::pair{-1, 2}, std::pair{3, -1}}) {
    ZMB::SetTerrainRemap(a, b);
    EXPECT_STREQ(ZMB::GetTerrainTypeName(3), "rock");
  }
  // The rejected calls leave no mark either; the one from loading was taken in the loop above.
  EXPECT_FALSE(ZMB::TakeTerrainTypeChanged(3));

  ZMB::ResetTerrainRemap();
  EXPECT_STREQ(ZMB::GetTerrainTypeName(0), "grass");
  // Slot 3 was never remapped, yet the reset marks it as well.
  EXPECT_TRUE(ZMB::TakeTerrainTypeChanged(3));
}

TEST_F(TerrainTypes, TransitionsFillBothCells) {
  Load(kSix);
  const QTK::i32 grass = 0, sand = 1, mud = 2, rock = 3, snow = 4;
  // The script names the pair once, as grass:sand, and both orders of the two materials answer
  // mud.
  EXPECT_EQ(ZMB::GetTerrainTransition(grass, sand), mud);
  EXPECT_EQ(ZMB::GetTerrainTransition(sand, grass), mud);
  // A number value is read as its text: "2" names no material, so entry 0.
  EXPECT_EQ(ZMB::GetTerrainTransition(snow, rock), 0);
  EXPECT_EQ(ZMB::GetTerrainTransition(rock, snow), 0);
  // A missing material uses entry 0: lava:grass writes the cell (grass, grass).
  EXPECT_EQ(ZMB::GetTerrainTransition(grass, grass), mud);
  // This comes from missing:mud. The unknown name becomes entry 0, so the cells (0, 2) and (2, 0)
  // both get rock.
  EXPECT_EQ(ZMB::GetTerrainTransition(mud, grass), rock);
  EXPECT_EQ(ZMB::GetTerrainTransition(grass, mud), rock);
  // A pair the script does not name gives -1, and so does an index outside the table.
  EXPECT_EQ(ZMB::GetTerrainTransition(mud, rock), -1);
  EXPECT_EQ(ZMB::GetTerrainTransition(-1, 0), -1);
  EXPECT_EQ(ZMB::GetTerrainTransition(0, 99), -1);
}

TEST_F(TerrainTypes, SurfacesTerrainRemaps) {
  Load(kSix);
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(0), 0);
  // Adding a remap does not make it current, so the next lookup is unchanged. The key -1 is what a
  // type of 255 becomes as a signed byte.
  ZMB::AddSurfacesTerrainRemap("winter", {{0, 4}, {1, 4}, {-1, 3}});
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(0), 0);
  ZMB::SetSurfacesTerrainRemap("winter");
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(0), 4);
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(1), 4);
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(2), 2);
  // The type is read as a signed byte.
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(255), 3);
  // Replacing the current remap's mapping takes effect at once.
  ZMB::AddSurfacesTerrainRemap("winter", {{2, 5}});
  // The new mapping replaces the old one as a whole: 0 no longer leads to 4 and answers itself.
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(0), 0);
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(2), 5);
  // No remap was added under this name, so the types pass through unchanged and 2 no longer gives
  // 5.
  ZMB::SetSurfacesTerrainRemap("summer");
  EXPECT_EQ(ZMB::SurfaceTerrainRemap(2), 2);
}

}  // namespace
