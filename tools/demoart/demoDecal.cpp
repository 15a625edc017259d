// The terrain decals' and the minimap's pictures:
//  - clip: the clip texture the decal effect cuts the margin with, 64 x 64,
//    white and opaque inside with a two-texel soft rim and transparent at the
//    border texels (the effect clamps, so everything past the rectangle is cut);
//  - minimapbuilding: the minimap's marker shape, 16 x 16 white, its alpha a
//    filled rounded square with a soft edge;
//  - field: the demo decal, 128 x 128, a ploughed field of dark furrows on
//    brown earth whose alpha fades out over its outer eighth.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demoart.h"

namespace {

void Put(std::vector<uint8_t>& rgba, int size, int x, int y, uint32_t argb) {
  uint8_t* p = &rgba[(size_t(y) * size + size_t(x)) * 4];
  p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb), p[3] = uint8_t(argb >> 24);
}

int MakeClip(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart clip <clip.dds>\n");
    return 2;
  }
  constexpr int kSize = 64;
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int edge = std::min(std::min(x, y), std::min(kSize - 1 - x, kSize - 1 - y));
      const uint32_t alpha = edge == 0 ? 0u : edge == 1 ? 96u : edge == 2 ? 192u : 255u;
      Put(rgba, kSize, x, y, (alpha << 24) | 0xFFFFFFu);
    }
  return WritePicture(args[0], rgba, kSize, kSize) ? 0 : 1;
}

int MakeMarker(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart minimapbuilding <minimapbuilding.dds>\n");
    return 2;
  }
  constexpr int kSize = 16;
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Distance outside a square of 12 with corners rounded by 3.
      const float cx = std::max(std::fabs(x + 0.5f - 8.0f) - 3.0f, 0.0f);
      const float cy = std::max(std::fabs(y + 0.5f - 8.0f) - 3.0f, 0.0f);
      const float d = std::sqrt(cx * cx + cy * cy) - 3.0f;
      const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      Put(rgba, kSize, x, y, (uint32_t(a * 255.0f + 0.5f) << 24) | 0xFFFFFFu);
    }
  return WritePicture(args[0], rgba, kSize, kSize) ? 0 : 1;
}

int MakeField(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart field <field.dds>\n");
    return 2;
  }
  constexpr int kSize = 128;
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Eight furrows across v, a little noise along u.
      const float furrow = 0.5f + 0.5f * std::cos(float(y) * 3.14159265f * 16.0f / kSize);
      const float grain = float((x * 73 + y * 151) % 17) / 17.0f;
      const float k = 0.55f + 0.35f * furrow + 0.1f * grain;
      const uint32_t r = uint32_t(150 * k), g = uint32_t(105 * k), b = uint32_t(60 * k);
      const int edge = std::min(std::min(x, y), std::min(kSize - 1 - x, kSize - 1 - y));
      const uint32_t a = uint32_t(std::min(255, 64 + edge * 12));
      Put(rgba, kSize, x, y, (a << 24) | (r << 16) | (g << 8) | b);
    }
  return WritePicture(args[0], rgba, kSize, kSize) ? 0 : 1;
}

const DemoArtCommand kClip("clip", "<clip.dds>", &MakeClip);
const DemoArtCommand kMarker("minimapbuilding", "<minimapbuilding.dds>", &MakeMarker);
const DemoArtCommand kField("field", "<field.dds>", &MakeField);

}  // namespace
