// The demo sky: a side texture with a vertical gradient from a pale horizon to
// a deep blue zenith and a few soft clouds, and a top texture of the zenith's
// colour for the lids. The side's top row meets the top texture's colour so
// that the cylinder's upper rim does not show.
#include <cmath>
#include <cstdio>

#include "demoart.h"

namespace {

void Mix(const float a[3], const float b[3], float t, uint8_t* out) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(std::lround(a[i] + (b[i] - a[i]) * t));
  out[3] = 255;
}

int MakeSky(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: demoart sky <side.tga> <top.tga>\n");
    return 2;
  }
  const float zenith[3] = {52, 96, 178}, horizon[3] = {176, 204, 232}, cloud[3] = {240, 242, 246};
  const uint32_t w = 256, h = 128;
  std::vector<uint8_t> side(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &side[(size_t(y) * w + x) * 4];
      const float t = static_cast<float>(y) / static_cast<float>(h - 1);  // 0 top, 1 bottom
      Mix(zenith, horizon, std::sqrt(t), p);
      // Clouds: a band of soft blobs, periodic in x so the wrap does not show.
      const float a = 6.2831853f * static_cast<float>(x) / static_cast<float>(w);
      const float band = std::exp(-std::pow((t - 0.55f) / 0.12f, 2.0f));
      const float puff = 0.5f + 0.5f * std::sin(3.0f * a) * std::cos(5.0f * a + 1.3f);
      const float c = band * puff * puff * 0.8f;
      if (c > 0.01f) {
        const float base[3] = {float(p[0]), float(p[1]), float(p[2])};
        Mix(base, cloud, c, p);
      }
    }
  }
  std::vector<uint8_t> top(size_t(64) * 64 * 4);
  for (size_t i = 0; i < top.size(); i += 4) Mix(zenith, zenith, 0, &top[i]);
  return WritePicture(args[0], side, w, h) && WritePicture(args[1], top, 64, 64) ? 0 : 1;
}

const DemoArtCommand kSky("sky", "<side.tga> <top.tga>", &MakeSky);

}  // namespace
