// The demo mouse cursors: a 32 x 32 arrow with a dark outline and a soft shadow
// (alpha kept) and an hourglass for waiting, each with its hotspot image, black
// but for the hotspot.
#include <cstdio>

#include "demoart.h"

namespace {

constexpr uint32_t kSize = 32;

// The side of (px, py) from the edge (ax, ay) to (bx, by).
int Side(int ax, int ay, int bx, int by, int px, int py) { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); }

// Inside the arrow: the head, a triangle from the tip at (1, 1) down to
// (1, 22) and across to (16, 16), and a tail running down to the right.
bool InArrow(int x, int y) {
  const int a = Side(1, 1, 1, 22, x, y), b = Side(1, 22, 16, 16, x, y), c = Side(16, 16, 1, 1, x, y);
  const bool head = (a <= 0 && b <= 0 && c <= 0) || (a >= 0 && b >= 0 && c >= 0);
  const bool tail = y >= 14 && y <= 28 && x >= 5 + (y - 14) / 2 && x <= 9 + (y - 14) / 2;
  return head || tail;
}

int MakeCursor(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: demoart cursor <cursor.tga> <cursor.hotspot>\n");
    return 2;
  }
  std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
  auto at = [&](int x, int y) { return &rgba[(size_t(y) * kSize + size_t(x)) * 4]; };
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      uint8_t* p = at(x, y);
      if (InArrow(x, y)) {
        // An outline where a neighbour is outside, white inside.
        const bool edge = !InArrow(x - 1, y) || !InArrow(x + 1, y) || !InArrow(x, y - 1) || !InArrow(x, y + 1);
        const uint8_t v = edge ? 0x20 : 0xF4;
        p[0] = p[1] = v;
        p[2] = edge ? 0x30 : 0xFF;
        p[3] = 0xFF;
      } else if (InArrow(x - 2, y - 2)) {
        p[3] = 0x60;  // the shadow
      }
    }
  std::vector<uint8_t> hotspot(kSize * kSize * 4, 0);
  for (size_t i = 3; i < hotspot.size(); i += 4) hotspot[i] = 0xFF;
  uint8_t* tip = &hotspot[(1 * kSize + 1) * 4];
  tip[0] = tip[1] = tip[2] = 0xFF;
  return WritePicture(args[0], rgba, kSize, kSize) && WritePicture(args[1], hotspot, kSize, kSize) ? 0 : 1;
}

const DemoArtCommand kCursor("cursor", "<cursor.tga> <cursor.hotspot>", &MakeCursor);

// The wait cursor: an hourglass of two dark-rimmed triangles with sand, its
// hotspot at the centre.
bool InGlass(int x, int y) {
  if (y < 4 || y > 27 || x < 8 || x > 23) return false;
  const int half = y <= 15 ? 15 - y : y - 16;  // 11 at the rims, 0 at the waist
  return x >= 15 - half && x <= 16 + half;
}

int MakeWaitCursor(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: demoart waitcursor <waitcursor.tga> <waitcursor.hotspot>\n");
    return 2;
  }
  std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
      const bool frame = (y == 3 || y == 28) && x >= 7 && x <= 24;
      if (frame) {
        p[0] = 0x60, p[1] = 0x40, p[2] = 0x20, p[3] = 0xFF;
      } else if (InGlass(x, y)) {
        const bool edge = !InGlass(x - 1, y) || !InGlass(x + 1, y);
        const bool sand = (y >= 8 && y <= 13) || y >= 22;
        p[0] = edge ? 0x20 : sand ? 0xE0 : 0xF0;
        p[1] = edge ? 0x20 : sand ? 0xB0 : 0xF4;
        p[2] = edge ? 0x30 : sand ? 0x50 : 0xFF;
        p[3] = 0xFF;
      }
    }
  std::vector<uint8_t> hotspot(kSize * kSize * 4, 0);
  for (size_t i = 3; i < hotspot.size(); i += 4) hotspot[i] = 0xFF;
  uint8_t* centre = &hotspot[(16 * kSize + 16) * 4];
  centre[0] = centre[1] = centre[2] = 0xFF;
  return WritePicture(args[0], rgba, kSize, kSize) && WritePicture(args[1], hotspot, kSize, kSize) ? 0 : 1;
}

const DemoArtCommand kWaitCursor("waitcursor", "<waitcursor.tga> <waitcursor.hotspot>", &MakeWaitCursor);

}  // namespace
