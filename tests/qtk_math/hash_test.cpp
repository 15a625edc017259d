#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qtk/sys/hash/crHash.h"

using namespace QTK;

TEST(SuperFastHash, KnownValues) {
  // Worked through the algorithm by hand (a separate script of the same steps).
  struct Case {
    std::string bytes;
    u32 hash;
  } cases[] = {
      {"", 0x00000000u},          {"a", 0x4866210bu},           {"ab", 0x8d55535eu},
      {"abc", 0x1d272c17u},       {"abcd", 0x1cb7712cu},        {"hello world", 0x0721b312u},
      {"\xff\x80\xfe", 0x4fba646fu},  // tail bytes read unsigned
      {"data/textures/grass.dds", 0xa707e589u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuperFastHash(c.bytes.data(), static_cast<u32>(c.bytes.size())), c.hash) << c.bytes;
    EXPECT_EQ(HashString(c.bytes.c_str()), c.hash) << c.bytes;
  }
  EXPECT_EQ(SuperFastHash(nullptr, 10), 0u);
  EXPECT_EQ(HashString(nullptr), 0u);
  // Only the given length counts.
  EXPECT_EQ(SuperFastHash("abcdef", 3), 0x1d272c17u);
}

TEST(Paths, FileNameAndExtension) {
  const char* path = "data/textures/grass.dds";
  EXPECT_EQ(FindFileName(path), path + 14);
  EXPECT_STREQ(FindFileName("grass.dds"), "grass.dds");
  EXPECT_STREQ(FindFileName("data\\grass.dds"), "data\\grass.dds");  // backslash is no separator
  EXPECT_STREQ(FindFileName("data/"), "");
  EXPECT_EQ(FindFileName(""), nullptr);
  EXPECT_EQ(FindFileName(nullptr), nullptr);

  EXPECT_STREQ(FindExtension(path), "dds");
  const char* folderDot = "data/v1.2/readme";
  EXPECT_EQ(FindExtension(folderDot), folderDot + 8);
  EXPECT_EQ(FindExtension("readme"), nullptr);
  EXPECT_EQ(FindExtension(""), nullptr);
  EXPECT_STREQ(FindExtension("a.tar.gz"), "gz");
}

TEST(Paths, JoinPath) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"data/shaders", "water.fx", "data/shaders/water.fx"},
      {"data/shaders/", "water.fx", "data/shaders/water.fx"},
      {"data\\shaders\\", "water.fx", "data\\shaders\\water.fx"},
      {"", "water.fx", "water.fx"},
      {nullptr, "water.fx", "water.fx"},
      {"data", "", "data/"},
  };
  for (const Case& c : cases) {
    char out[64];
    std::memset(out, 'x', sizeof(out));
    JoinPath(out, c.folder, c.name);
    EXPECT_STREQ(out, c.joined);
    char bounded[64];
    EXPECT_TRUE(JoinPath(bounded, sizeof(bounded), c.folder, c.name));
    EXPECT_STREQ(bounded, c.joined);
  }
  // The output may be the folder's own buffer.
  char buffer[64] = "data/entities";
  JoinPath(buffer, buffer, "tree.ent.xml");
  EXPECT_STREQ(buffer, "data/entities/tree.ent.xml");
  // The bounded form refuses what does not fit, terminator included.
  char small[10];
  EXPECT_FALSE(JoinPath(small, sizeof(small), "data", "tree.xml"));  // 13 characters
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(JoinPath(small, sizeof(small), "ab", "cdefgh"));  // 9 characters
  EXPECT_STREQ(small, "ab/cdefgh");
}

TEST(Bits, HighestBit) {
  struct Case {
    u32 value, bit;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}, {0x10000u, 16}, {0xFFFFu, 15},
               {0x100u, 8}, {1000, 9}};
  for (const Case& c : cases) EXPECT_EQ(HighestBit(c.value), c.bit) << c.value;
  for (u32 b = 0; b < 32; ++b) EXPECT_EQ(HighestBit((1u << b) | ((1u << b) - 1) / 3), b);
}

TEST(Colours, HsvToRgb) {
  auto hsv = [](u32 h, u32 s, u32 v) { return (h << 20) | (s << 10) | v; };
  struct Case {
    u32 packed, rgb;
  } cases[] = {
      {hsv(0, 0, 1023), 0xFFFFFFu},    // grey, full value
      {hsv(300, 0, 512), 0x808080u},   // any hue is grey without saturation
      {hsv(1023, 5, 1023), 0u},        // sector 6 is black
      {hsv(1020, 1023, 1023), 0u},
      {hsv(0, 1023, 1023), 0xFF0000u},  // red: t = (1 * 1023) >> 12 = 0, p = 0
      {hsv(85, 1023, 1023), 0xFF7F00u},  // f = 511, t = 127
      {hsv(510, 1023, 1023), 0x00FFFFu}, // sector 3 start: q = 255
      {hsv(850, 1023, 1023), 0xFF00FFu}, // sector 5 start: (W, p, q), q = 1024*1023 >> 12 = 255
      {hsv(170, 512, 1023), 0xFFFF7Fu},  // sector 1 start: q = 255, p = 512*1023 >> 12 = 127
  };
  for (const Case& c : cases) EXPECT_EQ(HsvToRgb(c.packed), c.rgb) << std::hex << c.packed;
}
