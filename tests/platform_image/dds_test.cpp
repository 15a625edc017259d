// The DDS reader and writer: round trips of every layout the writer makes, the
// pixel conversions, and files the reader must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/image/ImageDds.h"
#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"

using namespace Platform::Image;

namespace {

// Builds images with reproducible random bytes, writes them as DDS files and reads them back, then
// compares bytes, header fields and converted pixels. The helpers form a chain: RandomImage fills
// the levels, Encode turns them into a file, Put32 damages a copy of it, and ExpectSameImage
// compares what decoding left behind. Levels are stored per face, so the data holds faces times
// levels entries, each sized by LevelBytes64 for its format and dimensions. Other tests build a
// header by hand, call the pixel conversions directly, or read the textures under the data
// directory.
Image RandomImage(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, bool cube, uint32_t seed) {
  std::mt19937 rng(seed);
  Image image;
  image.format = format;
  image.width = width;
  image.height = height;
  image.levels = levels;
  image.cube = cube;
  image.data.resize(size_t(image.Faces()) * levels);
  for (uint32_t face = 0; face < image.Faces(); ++face)
    for (uint32_t level = 0; level < levels; ++level) {
      std::vector<uint8_t>& bytes = image.Level(face, level);
      bytes.resize(LevelBytes64(format, image.LevelWidth(level), image.LevelHeight(level)));
      for (uint8_t& b : bytes) b = uint8_t(rng());
    }
  return image;
}

// Compares field by field without stopping, so one run reports each difference. The level bytes
// are compared inside EXPECT_TRUE, which keeps a mismatch from printing whole byte arrays.
void ExpectSameImage(const Image& a, const Image& b, const std::string& what) {
  EXPECT_EQ(a.format, b.format) << what;
  EXPECT_EQ(a.width, b.width) << what;
  EXPECT_EQ(a.height, b.height) << what;
  EXPECT_EQ(a.levels, b.levels) << what;
  EXPECT_EQ(a.cube, b.cube) << what;
  EXPECT_TRUE(a.data == b.data) << what;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot be used in a
// function that returns one. After a failure the caller still gets whatever is in the vector.
std::vector<uint8_t> Encode(const Image& image) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(EncodeDds(image, file));
  return file;
}

// Stores the value low byte first, the byte order of DDS header fields. The four bytes from the
// offset on must already exist, since the vector is not grown.
void Put32(std::vector<uint8_t>& file, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[offset + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(Dds, EveryWrittenLayoutReadsBackByteIdentical) {
  const uint32_t formats[] = {kPixDXT1,    kPixDXT3,    kPixDXT5,     kPixA8R8G8B8,
                              kPixX8R8G8B8, kPixR5G6B5, kPixA4R4G4B4, kPixA1R5G5B5};
  struct Shape {
    uint32_t width, height;
    bool cube;
  };
  // 5 by 3 is no multiple of the 4-texel block, so compressed levels have to round up to 2 by 1
  // blocks; 1 by 1 is the smallest chain, and the squares cover cubes.
  const Shape shapes[] = {{64, 32, false}, {5, 3, false}, {1, 1, false}, {16, 16, true}, {4, 4, true}};
  uint32_t seed = 1;
  for (uint32_t format : formats)
    for (const Shape& shape : shapes)
      for (uint32_t levels : {1u, 2u, FullChainLevels(shape.width, shape.height)}) {
        // A 1 by 1 image has a chain of one level, so the request for two is skipped there.
        if (levels > FullChainLevels(shape.width, shape.height)) continue;
        const std::string what = std::to_string(format) + " " + std::to_string(shape.width) + "x" +
                                 std::to_string(shape.height) + (shape.cube ? " cube" : "") + " levels " +
                                 std::to_string(levels);
        const Image image = RandomImage(format, shape.width, shape.height, levels, shape.cube, seed++);
        const std::vector<uint8_t> file = Encode(image);
        Image back;
        std::string error;
        ASSERT_TRUE(DecodeDds(file.data(), file.size(), back, &error)) << what << ": " << error;
        ExpectSameImage(back, image, what);
        // Encoding the decoded image again must give the same file, which also covers header bytes
        // that the Image comparison cannot see.
        EXPECT_EQ(Encode(back), file) << what;
        ImageInfo info;
        ASSERT_TRUE(GetImageInfo(file.data(), file.size(), info)) << what;
        EXPECT_EQ(info.type, FileType::kDds);
        EXPECT_EQ(info.format, format);
        EXPECT_EQ(info.levels, levels);
        EXPECT_EQ(info.cube, shape.cube);
        EXPECT_EQ(info.width, shape.width);
      }
}

TEST(Dds, HeaderFieldsOfWrittenFiles) {
  const std::vector<uint8_t> dxt = Encode(RandomImage(kPixDXT1, 256, 256, 9, false, 3));
  DdsHeader h;
  ASSERT_TRUE(ReadDdsHeader(dxt.data(), dxt.size(), h));
  EXPECT_EQ(h.flags, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdMipMapCount | kDdsdLinearSize);
  // DXT1 stores 8 bytes for 16 texels, half a byte each, so the top level takes 256 * 256 / 2 =
  // 32768 bytes.
  EXPECT_EQ(h.pitchOrLinearSize, 256u * 256 / 2);
  EXPECT_EQ(h.mipCount, 9u);
  EXPECT_EQ(h.fourCC, uint32_t(kPixDXT1));
  // 128 bytes of magic and header come first, then nine levels. Each is a quarter of the one
  // before until 4 by 4; the 2 by 2 and 1 by 1 levels still take one whole 8-byte block.
  EXPECT_EQ(dxt.size(), 128u + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8);
  const std::vector<uint8_t> argb = Encode(RandomImage(kPixA8R8G8B8, 32, 32, 1, false, 4));
  ASSERT_TRUE(ReadDdsHeader(argb.data(), argb.size(), h));
  EXPECT_TRUE(h.flags & kDdsdPitch);
  // Uncompressed files store the bytes of one row instead of the size of the level: 32 texels * 4
  // bytes = 128.
  EXPECT_EQ(h.pitchOrLinearSize, 128u);
  EXPECT_EQ(h.rgbBitCount, 32u);
  EXPECT_EQ(h.pfFlags, kDdpfRgb | kDdpfAlphaPixels);
  // The writer refuses layouts it does not make and images whose levels are off.
  std::vector<uint8_t> out;
  EXPECT_FALSE(EncodeDds(RandomImage(kPixDXT2, 8, 8, 1, false, 5), out));
  Image wrong = RandomImage(kPixA8R8G8B8, 8, 8, 2, false, 6);
  // One byte short in the second level is enough for a refusal, so the writer checks the size of
  // the smaller levels too.
  wrong.Level(0, 1).pop_back();
  EXPECT_FALSE(EncodeDds(wrong, out));
  // Cube faces must be square, and 8 by 4 is not.
  EXPECT_FALSE(EncodeDds(RandomImage(kPixA8R8G8B8, 8, 4, 1, true, 7), out));
}

TEST(Dds, TwentyFourBitFilesLoadAsX8R8G8B8) {
  // The file is 128 bytes of magic and header plus one row of two 3-byte texels, with no padding
  // after the row.
  std::vector<uint8_t> file(128 + 2 * 1 * 3);
  DdsHeader h;
  h.flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdPitch;
  h.width = 2;
  h.height = 1;
  h.pitchOrLinearSize = 6;
  h.pfFlags = kDdpfRgb;
  h.rgbBitCount = 24;
  h.rMask = 0xff0000;
  h.gMask = 0xff00;
  h.bMask = 0xff;
  WriteDdsHeader(h, file.data());
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};  // B, G, R per texel
  std::memcpy(file.data() + 128, pixels, 6);
  Image image;
  ASSERT_TRUE(DecodeDds(file.data(), file.size(), image));
  EXPECT_EQ(image.format, uint32_t(kPixX8R8G8B8));
  // Each 3-byte texel grows to four bytes in the same order, with the added byte set to 255: 1, 2,
  // 3 becomes 1, 2, 3, 255.
  EXPECT_EQ(image.Level(0, 0), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(Dds, SixteenBitConversionsAreExactBothWays) {
  struct Case {
    uint32_t format;
    uint16_t value;
    uint8_t r, g, b, a;
  };
  // Channels are widened to the full 0 to 255 range. 0x0821 holds 1 in each channel: 1 of 31
  // becomes 8 for red and blue, 1 of 63 becomes 4 for green. Four-bit values are multiplied by 17,
  // so alpha 8 gives 136. A format without alpha reads as 255.
  for (const Case& c : {Case{kPixR5G6B5, 0xF800, 255, 0, 0, 255}, Case{kPixR5G6B5, 0x07E0, 0, 255, 0, 255},
                        Case{kPixR5G6B5, 0x0821, 8, 4, 8, 255}, Case{kPixA4R4G4B4, 0x8F00, 255, 0, 0, 136},
                        Case{kPixA4R4G4B4, 0x0123, 17, 34, 51, 0}, Case{kPixA1R5G5B5, 0x801F, 0, 0, 255, 255},
                        Case{kPixA1R5G5B5, 0x7C00, 255, 0, 0, 0}}) {
    const uint8_t bytes[2] = {uint8_t(c.value), uint8_t(c.value >> 8)};
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(ToRgba(c.format, bytes, 2, 1, 1, rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{c.r, c.g, c.b, c.a})) << c.format << " " << c.value;
  }
  // Every 16-bit value survives decoding and encoding again.
  for (uint32_t format : {kPixR5G6B5, kPixA4R4G4B4, kPixA1R5G5B5}) {
    // The 65536 possible values fill a 256 by 256 image exactly, one texel each, so a single
    // conversion in each direction covers them.
    std::vector<uint8_t> all(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) {
      all[v * 2] = uint8_t(v);
      all[v * 2 + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> rgba, back;
    ASSERT_TRUE(ToRgba(format, all.data(), all.size(), 256, 256, rgba));
    ASSERT_TRUE(FromRgba(format, rgba.data(), 256, 256, back));
    EXPECT_TRUE(back == all) << format;
  }
  std::vector<uint8_t> rgba;
  const uint8_t one[4] = {1, 2, 3, 4};
  EXPECT_FALSE(ToRgba(kPixA8R8G8B8, one, 3, 1, 1, rgba));  // too few bytes
  // The format value matches no known layout, and the conversion reports that by returning false.
  EXPECT_FALSE(ToRgba(999, one, 4, 1, 1, rgba));
}

TEST(Dds, BrokenFilesAreRefusedAndChangeNothing) {
  // 64 by 32 has a full chain of seven levels but only four are stored. That gap lets the mip
  // count cases below tell a count that is impossible from one that merely lacks data.
  const std::vector<uint8_t> good = Encode(RandomImage(kPixDXT5, 64, 32, 4, false, 9));
  const std::vector<uint8_t> cube = Encode(RandomImage(kPixA8R8G8B8, 8, 8, 1, true, 10));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 128)});
  cases.push_back({"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  cases.push_back({"127 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 127)});
  // Works on a copy, so each case differs from a valid file in one field only and the base stays
  // usable for the next.
  auto patched = [&](const std::vector<uint8_t>& base, size_t offset, uint32_t v) {
    std::vector<uint8_t> b = base;
    Put32(b, offset, v);
    return b;
  };
  cases.push_back({"wrong magic", patched(good, 0, 0x20534443)});
  cases.push_back({"header size 123", patched(good, 4, 123)});
  cases.push_back({"zero width", patched(good, 16, 0)});
  cases.push_back({"huge width", patched(good, 16, 1u << 20)});
  // Rounding this height up to blocks as (h + 3) / 4 in 32 bits would wrap round to 0 blocks, so
  // the case would catch a size check that overflows.
  cases.push_back({"huge height", patched(good, 12, 0xFFFFFFFF)});
  // Eight is one more than the seven levels that 64 by 32 can have. Seven, in the next case, is a
  // legal count, but the 4 by 2, 2 by 1 and 1 by 1 levels are not in the file.
  cases.push_back({"mip count past the chain", patched(good, 28, 8)});
  cases.push_back({"mip count larger than the data", patched(good, 28, 7)});
  cases.push_back({"unknown FourCC", patched(good, 84, 0x30315844)});
  cases.push_back({"neither FourCC nor RGB", patched(good, 80, 0)});
  cases.push_back({"volume", patched(good, 112, kDdsCaps2Volume)});
  // Clears one of the six face bits while the cube flag stays set; a cube is accepted only with
  // its full set of faces.
  cases.push_back({"cube with five faces", patched(cube, 112, kDdsCaps2CubeMap | (kDdsCaps2AllFaces & ~0x400u))});
  cases.push_back({"cube cut short", std::vector<uint8_t>(cube.begin(), cube.end() - 4)});
  // Overwrites the red mask of a 32-bit file, so the masks no longer match a layout the reader
  // knows.
  cases.push_back({"RGB masks of no known layout", patched(cube, 92, 0xff)});
  for (const Case& c : cases) {
    // Decoding goes into an image that already has contents, so a reader that fills its output
    // before it has finished checking would be noticed.
    Image kept = RandomImage(kPixA8R8G8B8, 2, 2, 1, false, 11);
    const Image before = kept;
    std::string error;
    EXPECT_FALSE(DecodeDds(c.bytes.data(), c.bytes.size(), kept, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    ExpectSameImage(kept, before, c.name);
    ImageInfo info;
    // The header query refuses the truncated files as well, so it compares the data size with what
    // the header promises and does not stop at the fields.
    EXPECT_FALSE(GetImageInfo(c.bytes.data(), c.bytes.size(), info)) << c.name;
  }
}

TEST(Dds, DemoSystemTexturesAreWhatTheyShow) {
  struct Case {
    const char* name;
    uint8_t r, g, b;
  };
  for (const Case& c : {Case{"green", 0, 255, 0}, Case{"red", 255, 0, 0}, Case{"black", 0, 0, 0},
                        Case{"white", 255, 255, 255}, Case{"error", 0, 0, 0}}) {
    const std::string path = std::string(VOSTREL_SOURCE_DIR) + "/data/Common/ui/system/" + c.name + ".dds";
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which DecodeDds refuses, so a missing
    // texture fails the assertion below with its path.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image;
    ASSERT_TRUE(DecodeDds(file.data(), file.size(), image)) << path;
    EXPECT_EQ(image.levels, FullChainLevels(image.width, image.height)) << c.name;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(LevelToRgba(image, 0, 0, rgba));
    // Only the top left texel is compared.
    EXPECT_EQ(rgba[0], c.r) << c.name;
    EXPECT_EQ(rgba[1], c.g) << c.name;
    EXPECT_EQ(rgba[2], c.b) << c.name;
    EXPECT_EQ(rgba[3], 255) << c.name;
  }
}

TEST(Dds, SmallAndLargeImagesEncodeTheirBlocksAlike) {
  // A 72 by 64 image (288 blocks, the whole-image call) and its top left 8 by 8
  // texels alone (4 blocks, encoded block by block) give the same blocks.
  const uint32_t w = 72, h = 64;
  std::vector<uint8_t> big(size_t(w) * h * 4);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t((i * 37) ^ (i >> 5));
  std::vector<uint8_t> small(8 * 8 * 4);
  // Rows are 32 bytes apart in the small image and 288 in the big one, so the corner is copied row
  // by row.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8 * 4; ++x) small[y * 32 + x] = big[size_t(y) * w * 4 + x];
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(FromRgba(kPixDXT1, big.data(), w, h, a));
  ASSERT_TRUE(FromRgba(kPixDXT1, small.data(), 8, 8, b));
  // One row of blocks in the big image is 18 blocks of 8 bytes, 144 in all. The small image has
  // two blocks per row, 16 bytes, so its second row at byte 16 is compared with byte 144 of the
  // big one.
  const size_t rowBytes = (w / 4) * 8;
  for (uint32_t by = 0; by < 2; ++by)
    EXPECT_TRUE(std::equal(b.begin() + by * 16, b.begin() + by * 16 + 16, a.begin() + by * rowBytes)) << by;
  // A size that is no multiple of 4: the texels outside are left out of the
  // last blocks, so one colour comes back exactly.
  std::vector<uint8_t> red(6 * 5 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
  std::vector<uint8_t> blocks, back;
  ASSERT_TRUE(FromRgba(kPixDXT1, red.data(), 6, 5, blocks));
  // 6 by 5 texels round up to 2 by 2 blocks of 8 bytes.
  EXPECT_EQ(blocks.size(), 4u * 8u);
  ASSERT_TRUE(ToRgba(kPixDXT1, blocks.data(), blocks.size(), 6, 5, back));
  EXPECT_EQ(back, red);
}
