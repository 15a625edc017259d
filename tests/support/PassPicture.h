// Test and benchmark helper: a terrain whose pass layer is drawn as text, one
// line per row of 50-unit cells (first line y = 0), one character per cell:
//   '.' open ground (0), '#' blocked (8), 'w' water (8, open to boats only
//   through the boat mask 4), 'g' gate (1), or a hex digit for any nibble.
// The terrain is the smallest one whose pass grid holds the picture; cells
// outside the picture take the fill value.
#pragma once
#include <algorithm>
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

}  // namespace PassPicture
