// Pictures through stb (PNG, JPEG, TGA, BMP), file kinds, and preparing an image
// for a texture: conversion, linear resizing and generated levels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"

using namespace Platform::Image;

namespace {

// Builds RGBA test pictures and sends them through encoding, decoding and PrepareImage, comparing
// the pixels that come back. Pattern makes red rise from left to right and green from top to
// bottom, so a flipped, shifted or channel-swapped result shows up as a large difference. Width
// and height must be at least 2, because the ramps divide by one less than the size. Blue and
// alpha wrap past 255 in larger pictures, for example alpha starts again at 0 in column 32.
// MaxDifference reduces a comparison to its worst byte, which each file type checks against its
// own tolerance.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, bool alpha) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / (w - 1));
      p[1] = uint8_t(y * 255 / (h - 1));
      p[2] = uint8_t((x + y) * 4);
      p[3] = alpha ? uint8_t(x * 8) : 255;
    }
  return rgba;
}

// Different sizes start the result at 1000, above the largest possible byte difference of 255, so
// they fail whatever the tolerance. Alpha is the fourth byte of each texel and can be left out for
// formats that do not carry it.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha = true) {
  int worst = a.size() == b.size() ? 0 : 1000;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (withAlpha || i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace

TEST(ImageFile, PicturesRoundTripThroughStb) {
  struct Case {
    FileType type;
    bool alpha;
    uint32_t format;  // what decoding reports
    int tolerance;
  };
  const std::vector<uint8_t> withAlpha = Pattern(32, 16, true), opaque = Pattern(32, 16, false);
  // JPEG is the lossy one, hence its tolerance of 24 and its format without alpha; the others must
  // return the exact bytes. An opaque PNG still decodes to the format with alpha.
  for (const Case& c : {Case{FileType::kPng, true, kPixA8R8G8B8, 0}, Case{FileType::kPng, false, kPixA8R8G8B8, 0},
                        Case{FileType::kTga, true, kPixA8R8G8B8, 0}, Case{FileType::kJpg, false, kPixX8R8G8B8, 24},
                        Case{FileType::kBmp, false, kPixA8R8G8B8, 0}}) {
    const std::vector<uint8_t>& pixels = c.alpha ? withAlpha : opaque;
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeImageFile(c.type, pixels.data(), 32, 16, file)) << int(c.type);
    ImageInfo info;
    ASSERT_TRUE(GetImageInfo(file.data(), file.size(), info)) << int(c.type);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 16u);
    EXPECT_EQ(info.levels, 1u);
    Image image;
    ASSERT_TRUE(DecodeImageFile(file.data(), file.size(), image)) << int(c.type);
    EXPECT_EQ(image.format, info.format);
    // For BMP the format only has to agree with what GetImageInfo reported, as checked just above.
    if (c.type != FileType::kBmp) {
      EXPECT_EQ(image.format, c.format) << int(c.type);
    }
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(LevelToRgba(image, 0, 0, rgba));
    EXPECT_LE(MaxDifference(rgba, pixels, image.format == kPixA8R8G8B8), c.tolerance) << int(c.type);
  }
  // The extension is matched without regard to case, and both spellings of the JPEG extension
  // count.
  EXPECT_EQ(FileTypeFromName("Shots/A.JPEG"), FileType::kJpg);
  EXPECT_EQ(FileTypeFromName("x.dds"), FileType::kDds);
  EXPECT_EQ(FileTypeFromName("noext"), FileType::kUnknown);
  std::vector<uint8_t> out;
  // DDS is not among the kinds this function writes; EncodeDds does that.
  EXPECT_FALSE(EncodeImageFile(FileType::kDds, withAlpha.data(), 32, 16, out));
}

TEST(ImageFile, BrokenAndOversizedPicturesFailCleanly) {
  const std::vector<uint8_t> pixels = Pattern(8, 8, true);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeImageFile(FileType::kPng, pixels.data(), 8, 8, png));
  // The IHDR's width and height (offsets 16 and 20, big-endian) claim 10000 x 10000.
  std::vector<uint8_t> huge = png;
  // 0x2710 is 10000. Only the claimed size changes and the pixel data stays that of an 8 by 8
  // picture, so the refusal has to come from the header's numbers.
  for (size_t offset : {size_t(16), size_t(20)}) {
    huge[offset] = 0;
    huge[offset + 1] = 0;
    huge[offset + 2] = 0x27;
    huge[offset + 3] = 0x10;
  }
  Image image;
  std::string error;
  EXPECT_FALSE(DecodeImageFile(huge.data(), huge.size(), image, &error));
  EXPECT_EQ(error, "picture too large");
  // The cuts fall before the first byte, inside the 8-byte PNG signature, near the end of the IHDR
  // chunk and halfway through the file. The same image is passed each time and must stay empty.
  for (size_t cut : {size_t(0), size_t(7), size_t(30), png.size() / 2}) {
    EXPECT_FALSE(DecodeImageFile(png.data(), cut, image)) << cut;
    EXPECT_EQ(image.width, 0u);
  }
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ImageInfo info;
  EXPECT_FALSE(GetImageInfo(junk, sizeof junk, info));
  EXPECT_FALSE(DecodeImageFile(junk, sizeof junk, image));
}

TEST(ImageFile, PrepareConvertsResizesAndFillsLevels) {
  const std::vector<uint8_t> pixels = Pattern(64, 32, true);
  Image base;
  base.format = kPixA8R8G8B8;
  base.width = 64;
  base.height = 32;
  base.levels = 1;
  base.data.resize(1);
  ASSERT_TRUE(FromRgba(kPixA8R8G8B8, pixels.data(), 64, 32, base.data[0]));

  Image full = base;
  // Zero levels asks for the full chain and zero as the format keeps the present one. For 64 by 32
  // that is seven levels, from 64 down to 1 texel wide.
  ASSERT_TRUE(PrepareImage(full, 64, 32, 0, 0));
  EXPECT_EQ(full.levels, 7u);
  EXPECT_EQ(full.Level(0, 0), base.Level(0, 0));  // kept as it was
  std::vector<uint8_t> level1;
  ASSERT_TRUE(LevelToRgba(full, 0, 1, level1));
  // Halving averages 2 x 2 texels (rounded).
  for (uint32_t y : {0u, 7u, 15u})
    for (uint32_t x : {0u, 13u, 31u})
      for (int c = 0; c < 4; ++c) {
        const int sum = pixels[((2 * y) * 64 + 2 * x) * 4 + c] + pixels[((2 * y) * 64 + 2 * x + 1) * 4 + c] +
                        pixels[((2 * y + 1) * 64 + 2 * x) * 4 + c] + pixels[((2 * y + 1) * 64 + 2 * x + 1) * 4 + c];
        // Rounding to a whole byte can be off by 0.5 at most; the extra 0.01 only gives the
        // comparison some slack.
        EXPECT_NEAR(level1[(y * 32 + x) * 4 + c], sum / 4.0, 0.51) << x << "," << y << " " << c;
      }
  EXPECT_EQ(full.LevelWidth(6), 1u);
  EXPECT_EQ(full.Level(0, 6).size(), 4u);

  Image small = base;
  ASSERT_TRUE(PrepareImage(small, 16, 8, 1, kPixDXT5));
  EXPECT_EQ(small.format, uint32_t(kPixDXT5));
  EXPECT_EQ(small.levels, 1u);
  // 16 by 8 texels are 4 by 2 blocks of 16 bytes, 128 in all.
  EXPECT_EQ(small.Level(0, 0).size(), 4u * 2 * 16);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(LevelToRgba(small, 0, 0, rgba));
  // The left column stays red-free, the right column red.
  EXPECT_LT(rgba[0], 40);
  EXPECT_GT(rgba[15 * 4], 215);

  // A DXT image with some levels keeps them and fills the rest.
  Image dxt = base;
  ASSERT_TRUE(PrepareImage(dxt, 64, 32, 3, kPixDXT1));
  // Copies are taken before the second call, because that call changes the image in place. Equal
  // bytes afterwards show that the existing levels were not decoded and compressed again, which
  // could lose quality.
  const std::vector<uint8_t> firstThree[] = {dxt.Level(0, 0), dxt.Level(0, 1), dxt.Level(0, 2)};
  ASSERT_TRUE(PrepareImage(dxt, 64, 32, 0, 0));
  EXPECT_EQ(dxt.levels, 7u);
  for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(dxt.Level(0, l), firstThree[l]);
  // The last level is a single texel but still takes one whole DXT1 block.
  EXPECT_EQ(dxt.Level(0, 6).size(), 8u);

  Image bad = base;
  EXPECT_FALSE(PrepareImage(bad, 0, 8, 1, 0));
  EXPECT_FALSE(PrepareImage(bad, 8, 8, 1, 12345));
  // Neither the zero width nor the unknown format may leave the image half changed, so it still
  // has its original width.
  EXPECT_EQ(bad.width, 64u);
}
