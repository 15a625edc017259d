/*
 * Checks how world points map to pass cells, how the search picks the nearest passable cell, and
 * how class masks and step costs are loaded and applied. The grid tests draw a terrain as text
 * with PassPicture and mostly pair it with the masks of LandGateBoat. The loading tests build a
 * folder on disk, mount it through MountedFolder and only then call Load, which reads through the
 * mounted file system. Terrain and settings point at each other by raw pointer, so the object
 * pointed at has to outlive its use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "support/PassPicture.h"
#include "support/TempFolder.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfGrid.h"
#include "zmb/pf/grid/pfSettings.h"

using ZMB::PathCell;
using ZMB::PathfindSettings;
namespace PathGrid = ZMB::PathGrid;

namespace {

// Third coordinate of a point that carries no height; CellToWorld answers with it for ordinary
// cells.
constexpr QTK::i32 kNoZ = 0x7fffffff;

// Mounts the folder as the root of the file system for one test.
class MountedFolder {
 public:
  // The slash makes the folder a path prefix: "Data/pathfind.ini" becomes folder +
  // "/Data/pathfind.ini". The empty mount name puts the folder at the root.
  explicit MountedFolder(const std::string& folder) {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateTransFS(folder + "/", QTK::CreateOSFileSystem()), "");
    QTK::FS::Init(dispatch.Get());
  }
  // Replaces the global file system with a null one. Declare this object after the TempFolder, so
  // that reverse destruction drops the mount while the folder object still exists.
  ~MountedFolder() { QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>()); }
};

// The parent directories come first because ofstream does not create them. The stream is a
// temporary, so it is flushed and closed when the statement ends and a following Load sees the
// whole text.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Settings where class 0 is land (mask 9), class 1 passes gates (8), class 2 is a boat (4).
PathfindSettings LandGateBoat() {
  // Masks 9 and 8 differ only in bit 1, and the gate cells in the pictures tell those two classes
  // apart. Classes 3 to 6 are left as constructed.
  PathfindSettings s;
  s.classes[0].mask = PathfindSettings::DeriveMask(false, false);
  s.classes[1].mask = PathfindSettings::DeriveMask(false, true);
  s.classes[2].mask = PathfindSettings::DeriveMask(true, false);
  return s;
}

// Cells are 50 units wide and the division truncates toward zero: x = -30 gives cell 0, x = -120
// gives cell -2. The way back lands on the cell's centre, -2 * 50 + 25 = -75, so a round trip does
// not restore the point. The point (-1, -1, -1) stands for "no point" and maps to the invalid cell
// and back unchanged.
TEST(PathGridTest, WorldPointsAndCells) {
  struct Case {
    QTK::Point point;
    PathCell cell;
    QTK::Point back;
  } cases[] = {
      {QTK::Point(-30, 120, kNoZ), PathCell(0, 2), QTK::Point(25, 125, kNoZ)},
      {QTK::Point(-1, -1, -1), PathCell(-1, -1), QTK::Point(-1, -1, -1)},
      // A valid height makes (-1, -1) an ordinary point.
      {QTK::Point(-1, -1, 5), PathCell(0, 0), QTK::Point(25, 25, kNoZ)},
      {QTK::Point(149, 50, 0), PathCell(2, 1), QTK::Point(125, 75, kNoZ)},
      {QTK::Point(-120, 0, 0), PathCell(-2, 0), QTK::Point(-75, 25, kNoZ)},
  };
  for (const Case& c : cases) {
    const PathCell cell = PathGrid::WorldToCell(c.point);
    EXPECT_EQ(cell, c.cell) << c.point.x << "," << c.point.y << "," << c.point.z;
    EXPECT_EQ(PathGrid::CellToWorld(cell), c.back) << c.point.x << "," << c.point.y;
  }
}

// The start cell is tried first, then square rings of growing radius around it, each from its top
// left corner along the top and down the right side. The first passable cell wins, so the expected
// values depend on this order. From (-2, 1), ring 2 has its right side at x = 0, and (0, 0) is the
// first cell on it inside the grid.
TEST(PathGridTest, NearestPassableCell) {
  const PathfindSettings s = LandGateBoat();
  struct Case {
    const char* name;
    const char* picture;
    PathCell start;
    QTK::i32 pfClass;
    PathCell expected;
  } cases[] = {
      {"passable start is itself", "....\n....\n....\n....", {1, 1}, 0, {1, 1}},
      // Ring 1 tests (0,0), (1,0), (2,0), then (2,1): the fourth cell.
      {"ring-1 fourth cell", "####\n##.#\n####\n####", {1, 1}, 0, {2, 1}},
      {"ring-1 third before the fourth", "##.#\n##.#\n####\n####", {1, 1}, 0, {2, 0}},
      // (1,0) is the second cell of ring 1, (0,1) the last.
      {"first of two neighbours", "#.##\n.###\n####\n####", {1, 1}, 0, {1, 0}},
      {"ring 2", "########\n########\n###.####\n########\n########\n########\n########\n########", {1, 1}, 0, {3, 2}},
      {"outside start finds the grid", "........\n........\n........\n........\n........\n........\n........\n........", {-2, 1}, 0, {0, 0}},
      {"nothing passable", "####\n####\n####\n####", {1, 1}, 0, {-1, -1}},
      {"invalid cell", "....\n....\n....\n....", {-1, -1}, 0, {-1, -1}},
      {"gate blocks land", "gg..\ngg..\n....\n....", {1, 1}, 0, {2, 0}},
      // A ring walks only while its side stays below the larger grid side.
      {"ring 2 beyond the limit", "gg..\ngg..\n....\n....", {0, 0}, 0, {-1, -1}},
      {"gate lets gate class through", "gg..\ngg..\n....\n....", {0, 0}, 1, {0, 0}},
      {"boat on water", "4444\n4w44\n4444\n4444", {0, 0}, 2, {1, 1}},
      {"class 7 is blocked", "....\n....\n....\n....", {1, 1}, 7, {-1, -1}},
      {"class -1 is blocked", "....\n....\n....\n....", {1, 1}, -1, {-1, -1}},
  };
  for (const Case& c : cases) {
    auto terrain = PassPicture::FromPicture(c.picture);
    EXPECT_EQ(PathGrid::FindNearestPassableCell(*terrain, c.start, c.pfClass, s), c.expected) << c.name;
  }
}

TEST(PathGridTest, SmallGridGivesInvalidCell) {
  const PathfindSettings s = LandGateBoat();
  auto terrain = PassPicture::FromPicture("#.\n..");
  // The smallest terrain has a 4 x 4 pass grid; narrow it to 2 x 2 cells.
  terrain->passX = 2;
  // Ring 1 is three cells across, too wide for a grid of two, so the blocked start (0, 0) finds
  // nothing although (1, 0) is open. The passable start (1, 0) needs no ring and still succeeds.
  terrain->passY = 2;
  EXPECT_EQ(PathGrid::FindNearestPassableCell(*terrain, PathCell(0, 0), 0, s), PathGrid::kInvalidCell);
  EXPECT_EQ(PathGrid::FindNearestPassableCell(*terrain, PathCell(1, 0), 0, s), PathCell(1, 0));
}

TEST(PathGridTest, TerrainIsPassableUsesTheSettings) {
  auto terrain = PassPicture::FromPicture("g.w.\n....\n....\n....");
  // With cells 50 wide, these points fall in columns 0, 1 and 2 of the top row: the gate, open
  // ground and water.
  const QTK::Point gate(10, 10), open(60, 10), water(110, 10);
  // Without settings every mask is 0, yet a class outside 0..6 stays blocked.
  EXPECT_TRUE(terrain->IsPassable(gate, 0));
  EXPECT_FALSE(terrain->IsPassable(open, 7));
  EXPECT_FALSE(terrain->IsPassable(open, -1));
  const PathfindSettings s = LandGateBoat();
  // The terrain keeps only the address, so assigning the settings changes the answers of the same
  // terrain object at once.
  terrain->pathfindSettings = &s;
  EXPECT_FALSE(terrain->IsPassable(gate, 0));
  EXPECT_TRUE(terrain->IsPassable(gate, 1));
  EXPECT_TRUE(terrain->IsPassable(open, 0));
  EXPECT_FALSE(terrain->IsPassable(water, 0));
  EXPECT_TRUE(terrain->IsPassable(water, 2));
  EXPECT_FALSE(terrain->IsPassable(open, 7));
  EXPECT_FALSE(terrain->IsPassable(open, -1));
  // Points outside the map read the nearest cell.
  EXPECT_FALSE(terrain->IsPassable(QTK::Point(-500, -500), 0));
  // The settings were declared after the terrain and are destroyed first; clearing the pointer
  // keeps the terrain from holding the address of a dead object.
  terrain->pathfindSettings = nullptr;
}

// Each section leaves something out or stretches a value to show the parsing: missing keys stay
// zero or false, 0x10 is read as hexadecimal 16, and a flag of 7 counts as true.
TEST(PathfindSettingsTest, ReadsEveryKey) {
  TempFolder folder("pfsettings");
  // The file name is looked up case-insensitively.
  WriteFile(folder.Sub("Data/pathfind.ini"),
            "[basedefs]\nhor=10\ndiag=14\npqInitSize=512\n"
            "[stat0]\ndepth=100\nroad0=1\nroad1=2\nterrain=3\ngates=1\nwater=1\n"
            "[stat1]\ndepth=200\ngates=1\n"
            "[stat2]\ndepth=300\n"
            "[stat3]\ngates=yes\n"
            "[stat6]\ndepth=0x10\nwater=7\n"
            "[pfGeometric]\nBuildOnApplyClearSurfaces=1\nSubtractTerrainSlope=0\n");
  MountedFolder mounted(folder.Path());
  PathfindSettings s;
  s.Load();
  EXPECT_EQ(s.hor, 10);
  EXPECT_EQ(s.diag, 14);
  EXPECT_EQ(s.pqInitSize, 512);
  EXPECT_EQ(s.classes[0].depth, 100);
  EXPECT_EQ(s.classes[0].road0, 1);
  EXPECT_EQ(s.classes[0].road1, 2);
  EXPECT_EQ(s.classes[0].terrain, 3);
  EXPECT_TRUE(s.classes[0].gates);
  EXPECT_TRUE(s.classes[0].water);
  // Water takes priority over gates: class 0 sets both and gets 4, not 8. Class 4 has no section
  // at all and still gets the land mask 9, because masks are derived once the file has been read.
  const struct {
    QTK::i32 c;
    QTK::u8 mask;
  } masks[] = {{0, 4}, {1, 8}, {2, 9}, {3, 9}, {4, 9}, {6, 4}};
  for (const auto& m : masks) EXPECT_EQ(s.classes[m.c].mask, m.mask) << "class " << m.c;
  EXPECT_FALSE(s.classes[3].gates);  // "yes" is no number
  EXPECT_EQ(s.classes[6].depth, 16);
  EXPECT_TRUE(s.buildOnApplyClearSurfaces);
  EXPECT_FALSE(s.subtractTerrainSlope);
}

// Without a file the masks stay 0 rather than becoming the land mask 9, so a failed load differs
// from a file with empty sections.
TEST(PathfindSettingsTest, MissingFileLeavesZeros) {
  TempFolder folder("pfsettings");
  MountedFolder mounted(folder.Path());
  PathfindSettings s;
  s.Load();
  for (const ZMB::PathfindClass& c : s.classes) {
    EXPECT_EQ(c.depth, 0);
    EXPECT_EQ(c.mask, 0);
    EXPECT_FALSE(c.gates || c.water);
  }
  EXPECT_EQ(s.hor, 0);
  EXPECT_EQ(s.diag, 0);
  EXPECT_EQ(s.pqInitSize, 0);
  EXPECT_FALSE(s.buildOnApplyClearSurfaces || s.subtractTerrainSlope);
}

TEST(PathfindSettingsTest, DemoDataFile) {
  TempFolder folder("pfdemo");
  std::filesystem::create_directories(folder.Sub("Data"));
  std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/data/Data/pathfind.ini",
                             folder.Sub("Data/pathfind.ini"));
  MountedFolder mounted(folder.Path());
  PathfindSettings s;
  s.Load();
  EXPECT_EQ(s.classes[0].mask, 9);
  EXPECT_EQ(s.classes[1].mask, 8);
  EXPECT_EQ(s.classes[2].mask, 4);
  EXPECT_GT(s.pqInitSize, 0);
  // The demo grid is at most 2048 x 2048 cells; the step costs stay far from
  // the blocked cost.
  for (const ZMB::PathfindClass& c : s.classes) {
    // A depth of at least 4194304 is as large as the number of cells in the biggest grid.
    EXPECT_GE(c.depth, 2048 * 2048);
    EXPECT_GT(c.terrain, 0);
    // Widening before the multiplication keeps an overflow from slipping under the limit, which is
    // 2147483.
    EXPECT_LT(static_cast<QTK::i64>(c.terrain) * s.diag, 0x7fffffff / 1000);
  }
}

// The table holds a straight and a diagonal cost per kind of ground: the class's factor times hor
// or diag. Terrain factor 3 gives 3 * 10 = 30 and 3 * 14 = 42. The last entry is the blocked cost,
// which CellCost returns for the wall at (2, 0) and the gate at (0, 1).
TEST(PathfindSettingsTest, CostTable) {
  auto terrain = PassPicture::FromPicture("..#.\ng...\n....\n....");
  PathfindSettings s = LandGateBoat();
  s.terrain = terrain.get();
  s.hor = 10;
  s.diag = 14;
  s.classes[0].road0 = 1;
  s.classes[0].road1 = 2;
  s.classes[0].terrain = 3;
  s.FillCostTable(0);
  EXPECT_EQ(s.currentClass, 0);
  const QTK::u32 axis[] = {10, 20, 10, 20, 30, 0x7fffffff};
  const QTK::u32 diag[] = {14, 28, 14, 28, 42, 0x7fffffff};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.costs[i].axis, axis[i]) << i;
    EXPECT_EQ(s.costs[i].diag, diag[i]) << i;
  }
  EXPECT_EQ(s.CellCost(0, 0), 30u);
  EXPECT_EQ(s.CellCost(2, 0), 0x7fffffffu);
  EXPECT_EQ(s.CellCost(0, 1), 0x7fffffffu);
  // Products wrap as unsigned 32-bit values.
  s.classes[0].terrain = 0x40000000;
  // The table is a snapshot, so a changed factor counts only after refilling. Here 0x40000000 * 10
  // is 0x280000000, which wraps to 0x80000000.
  s.FillCostTable(0);
  EXPECT_EQ(s.costs[4].axis, static_cast<QTK::u32>(0x40000000u * 10u));
  // A class outside 0..6 finds every cell blocked.
  s.FillCostTable(9);
  EXPECT_EQ(s.CellCost(0, 0), 0x7fffffffu);
}

}  // namespace
