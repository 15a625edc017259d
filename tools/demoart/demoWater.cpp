// The demo water: the surface texture that goes with a sky ("<sky>.water.tga",
// a blue-green with faint streaks) and the animated bump frames
// ("<base>00.dds", "<base>01.dds", ...): ripples whose red and green channels
// are the slope in x and y around 128, moving one step of a full period per
// frame so that the last frame leads into the first.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "demoart.h"
#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"

namespace {

namespace Img = Platform::Image;

bool WriteDds(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  Img::Image image;
  image.format = Img::kPixA8R8G8B8;
  image.width = w, image.height = h, image.levels = 1;
  image.data.resize(1);
  std::vector<uint8_t> file;
  if (!Img::FromRgba(image.format, rgba.data(), w, h, image.data[0]) || !Img::EncodeDds(image, file)) {
    std::fprintf(stderr, "demoart: cannot encode %s\n", path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) std::fprintf(stderr, "demoart: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::fmax(0.0f, std::fmin(255.0f, v)))); }

int MakeWater(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: demoart water <surface.tga> <frame base> <frames>\n");
    return 2;
  }
  const int frames = std::atoi(args[2].c_str());
  if (frames < 1 || frames > 70) {
    std::fprintf(stderr, "demoart: frames must be 1 to 70\n");
    return 2;
  }
  constexpr float kTau = 6.2831853f;
  const uint32_t s = 64;
  std::vector<uint8_t> surface(size_t(s) * s * 4);
  for (uint32_t y = 0; y < s; ++y)
    for (uint32_t x = 0; x < s; ++x) {
      uint8_t* p = &surface[(size_t(y) * s + x) * 4];
      const float streak = 0.5f + 0.5f * std::sin(kTau * (2.0f * x + y) / s);
      p[0] = Byte(38 + 14 * streak), p[1] = Byte(96 + 18 * streak), p[2] = Byte(140 + 20 * streak), p[3] = 255;
    }
  if (!WritePicture(args[0], surface, s, s)) return 1;
  for (int f = 0; f < frames; ++f) {
    const float phase = kTau * static_cast<float>(f) / static_cast<float>(frames);
    std::vector<uint8_t> bump(size_t(s) * s * 4);
    for (uint32_t y = 0; y < s; ++y)
      for (uint32_t x = 0; x < s; ++x) {
        const float u = kTau * x / s, v = kTau * y / s;
        const float dx = std::cos(2.0f * u + phase) + 0.5f * std::cos(3.0f * u - v - phase);
        const float dy = std::cos(2.0f * v - phase) + 0.5f * std::cos(u + 3.0f * v + phase);
        uint8_t* p = &bump[(size_t(y) * s + x) * 4];
        p[0] = Byte(128 + 80 * dx / 1.5f), p[1] = Byte(128 + 80 * dy / 1.5f), p[2] = 255, p[3] = 255;
      }
    char name[32];
    std::snprintf(name, sizeof name, "%02d.dds", f);
    if (!WriteDds(args[1] + name, bump, s, s)) return 1;
  }
  return 0;
}

const DemoArtCommand kWater("water", "<surface.tga> <frame base> <frames>", &MakeWater);

}  // namespace
