// The demo terrain's layer textures, 64 x 64 each, so that pictures of the
// ground can be checked by colour: every type's texture and its diffuse twin
// are the type's colour with a faint 8-texel checker (darker by 16 on the
// odd squares), the rock's bump map is the flat normal (128, 128, 255), and
// the cloud shadow is white, opaque in 16-texel squares on a diagonal band
// and clear elsewhere.
#include <cstdio>

#include "demoart.h"

namespace {

constexpr int kSize = 64;

struct Layer {
  const char* file;
  uint32_t rgb;
};

// 0xRRGGBB of each file.
const Layer kLayers[] = {
    {"grass.png", 0x3C8C28}, {"grass_d.png", 0x3C8C28}, {"sand.png", 0xD2BE78},  {"sand_d.png", 0xD2BE78},
    {"mud.png", 0x6E4B2D},   {"mud_d.png", 0x6E4B2D},   {"rock.png", 0x808080},  {"rock_d.png", 0x808080},
    {"meadow.png", 0x82C850}, {"meadow_d.png", 0x82C850},
};

uint8_t Darker(uint32_t c, int shift) {
  const int v = int((c >> shift) & 0xFF) - 16;
  return uint8_t(v < 0 ? 0 : v);
}

int MakeTerrain(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart terrain <folder>\n");
    return 2;
  }
  const std::string folder = args[0] + "/";
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
  for (const Layer& l : kLayers) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
        const bool odd = ((x / 8) + (y / 8)) % 2 == 1;
        p[0] = odd ? Darker(l.rgb, 16) : uint8_t(l.rgb >> 16);
        p[1] = odd ? Darker(l.rgb, 8) : uint8_t(l.rgb >> 8);
        p[2] = odd ? Darker(l.rgb, 0) : uint8_t(l.rgb);
        p[3] = 255;
      }
    if (!WritePicture(folder + l.file, rgba, kSize, kSize)) return 1;
  }
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 128, rgba[i + 1] = 128, rgba[i + 2] = 255, rgba[i + 3] = 255;
  if (!WritePicture(folder + "rock_n.png", rgba, kSize, kSize)) return 1;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
      const int d = (x / 16) - (y / 16);
      p[0] = p[1] = p[2] = 255;
      p[3] = (d == 0 || d == 1) ? 255 : 0;
    }
  return WritePicture(folder + "clouds.png", rgba, kSize, kSize) ? 0 : 1;
}

const DemoArtCommand kTerrain("terrain", "<folder>", &MakeTerrain);

}  // namespace
