// The terrain's iso debug texture: 64 x 64, drawn once over every patch while
// "vnx.TerrainIsoRender" is on. A checkerboard of two greys in 8-texel squares
// inside a one-texel dark red border, so that each patch and its orientation
// (the top-left square is the light one) can be read off the screen.
#include <cstdio>

#include "demoart.h"

namespace {

constexpr int kSize = 64;
constexpr int kSquare = 8;

int MakeIso(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart iso <iso.tga>\n");
    return 2;
  }
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
      const bool border = x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
      const bool light = ((x / kSquare) + (y / kSquare)) % 2 == 0;
      const uint32_t argb = border ? 0xFF800000u : (light ? 0xFFC0C0C0u : 0xFF606060u);
      p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb), p[3] = uint8_t(argb >> 24);
    }
  return WritePicture(args[0], rgba, kSize, kSize) ? 0 : 1;
}

const DemoArtCommand kIso("iso", "<iso.tga>", &MakeIso);

}  // namespace
