/*
 * Checks the straight walk between two cells and the smoothing that shortens a chain of
 * neighbouring cells in place. LandSettings prepares the costs over a drawn or random terrain, and
 * Chain turns a string of moves into the input. Drawn cases pin exact results where the ground is
 * open, while random ones check only what holds for any chain: the ends stay and the chain does
 * not grow.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/PassPicture.h"
#include "zmb/pf/grid/pfSettings.h"
#include "zmb/pf/grid/pfSmooth.h"

using ZMB::PathCell;
using ZMB::PathfindSettings;
namespace PathGrid = ZMB::PathGrid;

namespace {

// Land settings over the terrain with the cost table filled for class 0.
PathfindSettings LandSettings(ZMB::Terrain& terrain) {
  // The result keeps a pointer to the terrain, so the terrain has to outlive it. FillCostTable
  // comes last because it computes the table from the factors and step lengths set before it; open
  // ground then costs 1 * 10 straight and 1 * 14 diagonally.
  PathfindSettings s;
  s.classes[0].mask = PathfindSettings::DeriveMask(false, false);
  s.classes[0].terrain = 1;
  s.hor = 10;
  s.diag = 14;
  s.terrain = &terrain;
  s.FillCostTable(0);
  return s;
}

// A chain drawn as moves from its first cell: 'l', 'r', 'u' (y - 1), 'd' (y + 1).
std::vector<PathCell> Chain(PathCell first, const std::string& moves) {
  // The result has one cell more than there are moves: "rrrddd" from (0, 0) gives seven cells
  // ending at (3, 3). An empty string gives just the first cell.
  std::vector<PathCell> chain{first};
  for (char m : moves) {
    PathCell c = chain.back();
    if (m == 'l') --c.x;
    if (m == 'r') ++c.x;
    if (m == 'u') --c.y;
    if (m == 'd') ++c.y;
    chain.push_back(c);
  }
  return chain;
}

// The longer axis advances by one each step and the other is rounded to the line: towards (3, 1),
// y is 1/3 at x = 1 and stays 0, then 2/3 at x = 2 and becomes 1. WalkLine replaces what the
// vector held, so one vector serves three calls.
TEST(PathSmoothTest, LineWalk) {
  std::vector<PathCell> cells;
  PathGrid::WalkLine(PathCell(0, 0), PathCell(3, 1), cells);
  EXPECT_EQ(cells, (std::vector<PathCell>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  // Ties walk along y.
  PathGrid::WalkLine(PathCell(2, 2), PathCell(0, 0), cells);
  EXPECT_EQ(cells, (std::vector<PathCell>{{2, 2}, {1, 1}, {0, 0}}));
  PathGrid::WalkLine(PathCell(1, 1), PathCell(1, 1), cells);
  EXPECT_EQ(cells, (std::vector<PathCell>{{1, 1}}));
  // WalkSteps gives the cell that WalkLine has at that index, with step 0 being the start.
  EXPECT_EQ(PathGrid::WalkSteps(PathCell(0, 0), PathCell(3, 1), 2), PathCell(2, 1));
  EXPECT_EQ(PathGrid::WalkSteps(PathCell(0, 0), PathCell(3, 1), 0), PathCell(0, 0));
}

TEST(PathSmoothTest, PictureChains) {
  struct Case {
    const char* name;
    const char* picture;
    PathCell first;
    const char* moves;
    std::vector<PathCell> expected;  // empty: check only the shape rules
    size_t atLeast;
  } cases[] = {
      {"one cell", "....\n....\n....\n....", {1, 1}, "", {{1, 1}}, 1},
      {"two adjacent cells", "....\n....\n....\n....", {1, 1}, "r", {{1, 1}, {2, 1}}, 2},
      {"L over open ground", "....\n....\n....\n....", {0, 0}, "rrrddd", {{0, 0}, {3, 3}}, 2},
      {"straight line", "........\n........\n........\n........", {0, 1}, "rrrrrrr", {{0, 1}, {7, 1}}, 2},
      // The chain bends around the block's corner; the straight line from the
      // end to the start crosses the block.
      {"L around a block", "....\n.##.\n.##.\n....", {3, 3}, "uuulll", {}, 3},
  };
  for (const Case& c : cases) {
    auto terrain = PassPicture::FromPicture(c.picture);
    const PathfindSettings s = LandSettings(*terrain);
    std::vector<PathCell> chain = Chain(c.first, c.moves);
    // SmoothChain edits its argument, so the copy keeps the ends and the length to compare with.
    const std::vector<PathCell> original = chain;
    PathGrid::SmoothChain(chain, s);
    if (!c.expected.empty()) {
      EXPECT_EQ(chain, c.expected) << c.name;
    }
    // Stops here on an empty chain, because front() and back() below are undefined for one.
    ASSERT_FALSE(chain.empty()) << c.name;
    // Around the block the minimum is 3: a result of only (3, 3) and (0, 0) would cut through the
    // blocked cells (2, 2) and (1, 1).
    EXPECT_GE(chain.size(), c.atLeast) << c.name;
    EXPECT_LE(chain.size(), original.size()) << c.name;
    EXPECT_EQ(chain.front(), original.front()) << c.name;
    EXPECT_EQ(chain.back(), original.back()) << c.name;
  }
}

TEST(PathSmoothTest, RandomChainsKeepTheirEnds) {
  constexpr int kSide = 16;
  // The seed alone drives the terrain and the walk, so the number in a failure message is enough
  // to repeat that case.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    auto terrain = PassPicture::MakeTerrain(kSide, kSide);
    // About a quarter of the cells get the value 8, a bit of the land mask 9, and so block class
    // 0.
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) terrain->SetPassCell(i, j, random() % 4 == 0 ? 8 : 0);
    const PathfindSettings s = LandSettings(*terrain);
    // A random 4-way walk inside the grid that never stays in place.
    std::vector<PathCell> chain{PathCell(random() % kSide, random() % kSide)};
    const int length = static_cast<int>(random() % 80);
    // Runs until the chain has length + 1 cells, between 1 and 80, so the one-cell chain is
    // covered too.
    while (static_cast<int>(chain.size()) <= length) {
      PathCell c = chain.back();
      switch (random() % 4) {
        case 0: ++c.x; break;
        case 1: --c.x; break;
        case 2: ++c.y; break;
        default: --c.y; break;
      }
      // A step off the grid is dropped and drawn again without using up length. Blocked cells are
      // not avoided, so the smoothing also meets chains that lead through walls and cross
      // themselves.
      if (c.x < 0 || c.y < 0 || c.x >= kSide || c.y >= kSide) continue;
      chain.push_back(c);
    }
    const std::vector<PathCell> original = chain;
    PathGrid::SmoothChain(chain, s);
    ASSERT_FALSE(chain.empty()) << "seed " << seed;
    EXPECT_LE(chain.size(), original.size()) << "seed " << seed;
    EXPECT_EQ(chain.front(), original.front()) << "seed " << seed;
    EXPECT_EQ(chain.back(), original.back()) << "seed " << seed;
  }
}

}  // namespace
