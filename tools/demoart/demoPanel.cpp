// The demo's nine-slice panel: 32 x 32 with a two-pixel light border, rounded
// corners and an opaque dark ground. The top row and the left column carry the
// slice markers (red, but fully transparent, so that they never show): the
// centre runs from 8 to 24 in both directions.
#include <cstdio>
#include <cstdlib>

#include "demoart.h"

namespace {

constexpr int kSize = 32;
constexpr int kCut0 = 8, kCut1 = 24;

int MakePanel(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart panel <panel.png>\n");
    return 2;
  }
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4, 0);
  auto set = [&](int x, int y, uint32_t argb) {
    uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
    p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb), p[3] = uint8_t(argb >> 24);
  };
  // The picture proper lies inside the marker row and column: 1 to 31.
  for (int y = 1; y < kSize; ++y)
    for (int x = 1; x < kSize; ++x) {
      // Distance outside the rounded corner of radius 4.
      const int cx = x < 5 ? 5 - x : (x > 27 ? x - 27 : 0);
      const int cy = y < 5 ? 5 - y : (y > 27 ? y - 27 : 0);
      const int d2 = cx * cx + cy * cy;
      if (d2 > 16) continue;  // outside the corner
      const bool border = d2 > 6 || x <= 2 || y <= 2 || x >= kSize - 2 || y >= kSize - 2;
      set(x, y, border ? 0xFF7090B0u : 0xFF202830u);
    }
  for (int c : {kCut0, kCut1}) {
    set(c, 0, 0x00FF0000u);
    set(0, c, 0x00FF0000u);
  }
  return WritePicture(args[0], rgba, kSize, kSize) ? 0 : 1;
}

const DemoArtCommand kPanel("panel", "<panel.png>", &MakePanel);

}  // namespace
