// Terrains with known contents for the terrain tests.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "zmb/map/mpTerrain.h"

namespace TerrainTest {

using namespace QTK;

// A W x H terrain with every layer filled: flat ground and drawn heights at the
// given height, no water, type 0, every pass cell 0, changed boxes empty.
inline std::unique_ptr<ZMB::Terrain> MakeTerrain(i32 w, i32 h, u16 groundHeight = 0) {
  auto t = std::make_unique<ZMB::Terrain>();
  t->Allocate(w, h);
  std::fill(t->ground, t->ground + static_cast<size_t>(w) * h, groundHeight);
  std::fill(t->visible, t->visible + static_cast<size_t>(w) * h, groundHeight);
  std::fill(t->water, t->water + static_cast<size_t>(w) * h, u16(0));
  std::memset(t->baseTypes, 0, t->TypeLayerBytes());
  std::memset(t->types, 0, t->TypeLayerBytes());
  std::memset(t->pass, 0, t->PassLayerBytes());
  return t;
}

// Sets ground and drawn heights of every vertex from f(i, j).
inline void SetHeights(ZMB::Terrain& t, const std::function<u16(i32, i32)>& f) {
  for (i32 j = 0; j < t.height; ++j)
    for (i32 i = 0; i < t.width; ++i) {
      const size_t v = static_cast<size_t>(j) * t.width + i;
      t.ground[v] = t.visible[v] = f(i, j);
    }
}

inline u16& Vertex(u16* layer, const ZMB::Terrain& t, i32 i, i32 j) {
  return layer[static_cast<size_t>(j) * t.width + i];
}

inline void ExpectBox(const Box& got, i32 x0, i32 y0, i32 x1, i32 y1) {
  EXPECT_EQ(got.min.x, x0);
  EXPECT_EQ(got.min.y, y0);
  EXPECT_EQ(got.max.x, x1);
  EXPECT_EQ(got.max.y, y1);
  EXPECT_FALSE(got.min.HasZ());
  EXPECT_FALSE(got.max.HasZ());
}

}  // namespace TerrainTest
