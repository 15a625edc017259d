// mkfont: renders the characters 32 to 127 of a font into cells of a fixed
// size, row after row, as an uncompressed 32-bit TGA (origin top left): white
// glyphs whose coverage is the alpha. Each glyph sits on a common baseline,
// centred in its cell by its advance.
//
// Usage: mkfont OUTPUT.tga [family] [pixel size] [cell width] [cell height] [cells per row]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/FontFace.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkfont OUTPUT.tga [family] [pixel size] [cell width] [cell height] [cells per row]\n");
    return 2;
  }
  const std::string family = argc > 2 ? argv[2] : "DejaVu Sans Mono";
  const int size = argc > 3 ? std::atoi(argv[3]) : 14;
  const int cellW = argc > 4 ? std::atoi(argv[4]) : 10;
  const int cellH = argc > 5 ? std::atoi(argv[5]) : 17;
  const int perRow = argc > 6 ? std::atoi(argv[6]) : 16;
  if (size <= 0 || cellW <= 0 || cellH <= 0 || perRow <= 0 || cellW * perRow > 65535) {
    std::fprintf(stderr, "mkfont: sizes must be positive\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<Platform::Fonts::Face> face = Platform::Fonts::Face::Open({family, size, false, false}, &error);
  if (!face) {
    std::fprintf(stderr, "mkfont: %s\n", error.c_str());
    return 1;
  }
  constexpr int kFirst = 32, kCount = 96;
  const int rows = (kCount + perRow - 1) / perRow;
  const int width = cellW * perRow, height = cellH * rows;
  std::vector<unsigned char> alpha(static_cast<size_t>(width) * static_cast<size_t>(height), 0);

  // The baseline: the tallest ascent of the set, so that every glyph fits
  // below the cell's top where it can.
  int ascent = 0;
  for (int c = kFirst; c < kFirst + kCount; ++c) {
    Platform::Fonts::Glyph g;
    int code = 0;
    if (face->GetMetrics(static_cast<uint32_t>(c), g, &code) && g.top > ascent) ascent = g.top;
  }
  const int lineHeight = face->LineHeight();
  const int baseline = ascent + (cellH - (lineHeight > cellH ? cellH : lineHeight)) / 2;

  for (int i = 0; i < kCount; ++i) {
    Platform::Fonts::Glyph g;
    int code = 0;
    if (!face->Render(static_cast<uint32_t>(kFirst + i), true, g, &code)) continue;
    const int cellX = (i % perRow) * cellW, cellY = (i / perRow) * cellH;
    const int penX = cellX + (cellW - g.advance) / 2;
    for (int y = 0; y < g.rows; ++y) {
      const int py = cellY + baseline - g.top + y;
      if (py < cellY || py >= cellY + cellH) continue;
      for (int x = 0; x < g.width; ++x) {
        const int px = penX + g.left + x;
        if (px < cellX || px >= cellX + cellW) continue;
        const unsigned char v = g.mono ? ((g.bits[static_cast<size_t>(y * g.stride + x / 8)] >> (7 - x % 8)) & 1) * 255
                                       : g.bits[static_cast<size_t>(y * g.stride + x)];
        alpha[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] = v;
      }
    }
  }

  std::ofstream out(argv[1], std::ios::binary);
  unsigned char header[18] = {};
  header[2] = 2;  // uncompressed true colour
  header[12] = static_cast<unsigned char>(width & 0xFF);
  header[13] = static_cast<unsigned char>(width >> 8);
  header[14] = static_cast<unsigned char>(height & 0xFF);
  header[15] = static_cast<unsigned char>(height >> 8);
  header[16] = 32;
  header[17] = 0x28;  // 8 alpha bits, rows from the top
  out.write(reinterpret_cast<const char*>(header), sizeof(header));
  for (unsigned char a : alpha) {
    const unsigned char bgra[4] = {255, 255, 255, a};
    out.write(reinterpret_cast<const char*>(bgra), 4);
  }
  if (!out) {
    std::fprintf(stderr, "mkfont: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
