// Test and benchmark helper: a terrain whose pass layer is drawn as text, one
// line per row of 50-unit cells (first line y = 0), one character per cell:
//   '.' open ground (0), '#' blocked (8), 'w' water (8, open to boats only
//   through the boat mask 4), 'g' gate (1), or a hex digit for any nibble.
// The terrain is the smallest one whose pass grid holds the picture; cells
// outside the picture take the fill value.
//
// Beside the pictures, three terrains with height and water layers that the
// pathfinding tests and benchmarks share: flat ground, a lake with an island,
// and rugged hills (see Landscape).
#pragma once
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "zmb/map/mpTerrain.h"

namespace PassPicture {

inline QTK::u8 CellValue(char c) {
  switch (c) {
    case '.': return 0;
    case '#': return 8;
    case 'w': return 8;
    case 'g': return 1;
    default: break;
  }
  if (c >= '0' && c <= '9') return static_cast<QTK::u8>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<QTK::u8>(c - 'a' + 10);
  return 8;
}

inline std::vector<std::string> Lines(const std::string& picture) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : picture) {
    if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (c != ' ') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Draws the picture into the terrain's pass layer from cell (0, 0).
inline void Draw(ZMB::Terrain& terrain, const std::string& picture, QTK::u8 fill = 8) {
  const std::vector<std::string> lines = Lines(picture);
  for (QTK::i32 j = 0; j < terrain.passY; ++j)
    for (QTK::i32 i = 0; i < terrain.passX; ++i) {
      const bool drawn = j < static_cast<QTK::i32>(lines.size()) && i < static_cast<QTK::i32>(lines[j].size());
      terrain.SetPassCell(i, j, drawn ? CellValue(lines[j][i]) : fill);
    }
}

// A flat terrain with no water whose pass grid holds a picture of the size.
inline std::unique_ptr<ZMB::Terrain> MakeTerrain(QTK::i32 cellsX, QTK::i32 cellsY) {
  auto terrain = std::make_unique<ZMB::Terrain>();
  // Four pass cells per 200-unit vertex step.
  const QTK::i32 w = std::max<QTK::i32>(2, (cellsX + 3) / 4 + 1);
  const QTK::i32 h = std::max<QTK::i32>(2, (cellsY + 3) / 4 + 1);
  terrain->Allocate(w, h);
  const size_t vertices = static_cast<size_t>(w) * h;
  std::fill(terrain->ground, terrain->ground + vertices, QTK::u16(0));
  std::fill(terrain->visible, terrain->visible + vertices, QTK::u16(0));
  std::fill(terrain->water, terrain->water + vertices, QTK::u16(0));
  std::fill(terrain->baseTypes, terrain->baseTypes + terrain->TypeLayerBytes(), QTK::u8(0));
  std::fill(terrain->types, terrain->types + terrain->TypeLayerBytes(), QTK::u8(0));
  std::fill(terrain->pass, terrain->pass + terrain->PassLayerBytes(), QTK::u8(0));
  return terrain;
}

inline std::unique_ptr<ZMB::Terrain> FromPicture(const std::string& picture, QTK::u8 fill = 8) {
  const std::vector<std::string> lines = Lines(picture);
  QTK::i32 cols = 1;
  for (const std::string& l : lines) cols = std::max<QTK::i32>(cols, static_cast<QTK::i32>(l.size()));
  auto terrain = MakeTerrain(cols, std::max<QTK::i32>(1, static_cast<QTK::i32>(lines.size())));
  Draw(*terrain, picture, fill);
  return terrain;
}

// Sets every vertex of a height layer to f(col, row).
template <typename F>
inline void FillLayer(ZMB::Terrain& terrain, QTK::u16* layer, F f) {
  for (QTK::i32 row = 0; row < terrain.height; ++row)
    for (QTK::i32 col = 0; col < terrain.width; ++col)
      layer[static_cast<size_t>(row) * terrain.width + col] = static_cast<QTK::u16>(f(col, row));
}

// Whether the 200-unit cell (x, y) lies under water: the vertex at its corner
// (x, y) has water above its ground.
inline bool IsUnderwaterCell(const ZMB::Terrain& terrain, QTK::i32 x, QTK::i32 y) {
  const size_t v = static_cast<size_t>(y) * terrain.width + x;
  return terrain.water[v] > 0 && terrain.ground[v] < terrain.water[v];
}

// Blocks the pass cells of every underwater 200-unit cell (four by four each)
// and opens all others.
inline void BlockUnderwaterCells(ZMB::Terrain& terrain) {
  for (QTK::i32 j = 0; j < terrain.passY; ++j)
    for (QTK::i32 i = 0; i < terrain.passX; ++i)
      terrain.SetPassCell(i, j, IsUnderwaterCell(terrain, i / 4, j / 4) ? ZMB::Terrain::kPassBlocked : 0);
}

enum class Landscape {
  // Ground 1000 everywhere, no water.
  Flat,
  // Ground 1000 with a ring-shaped basin at 600 about the centre, under water
  // at 800, around a dry island; the pass layer is blocked exactly over the
  // underwater cells.
  Lake,
  // Hills whose height swings grow from west to east: gentle slopes in the
  // west, slopes far steeper than a rise of 300 over 400 units in the east.
  Hills,
};

// Whether vertex (col, row) of a lake terrain of the cell counts lies in the basin.
inline bool InLakeBasin(QTK::i32 col, QTK::i32 row, QTK::i32 cellsX, QTK::i32 cellsY) {
  const double dx = col - cellsX / 2.0, dy = row - cellsY / 2.0;
  const double r = std::sqrt(dx * dx + dy * dy), outer = std::min(cellsX, cellsY) * 0.3;
  return r <= outer && r >= outer * 0.35;
}

// A terrain of cellsX x cellsY 200-unit cells (one more vertex each way).
inline std::unique_ptr<ZMB::Terrain> MakeLandscape(Landscape kind, QTK::i32 cellsX, QTK::i32 cellsY) {
  auto terrain = MakeTerrain(4 * cellsX, 4 * cellsY);
  ZMB::Terrain& t = *terrain;
  switch (kind) {
    case Landscape::Flat:
      FillLayer(t, t.ground, [](QTK::i32, QTK::i32) { return 1000; });
      break;
    case Landscape::Lake:
      FillLayer(t, t.ground, [&](QTK::i32 c, QTK::i32 r) { return InLakeBasin(c, r, cellsX, cellsY) ? 600 : 1000; });
      FillLayer(t, t.water, [&](QTK::i32 c, QTK::i32 r) { return InLakeBasin(c, r, cellsX, cellsY) ? 800 : 0; });
      break;
    case Landscape::Hills:
      FillLayer(t, t.ground, [&](QTK::i32 c, QTK::i32 r) {
        const double amplitude = 200.0 + 1600.0 * c / cellsX;
        return static_cast<int>(3000.0 + amplitude * std::sin(c * 0.3) * std::sin(r * 0.25));
      });
      break;
  }
  std::copy(t.ground, t.ground + static_cast<size_t>(t.width) * t.height, t.visible);
  BlockUnderwaterCells(t);
  return terrain;
}

}  // namespace PassPicture
