// DDS files against an independent maker and reader: ImageMagick's DDS coder.
// Skipped where ImageMagick is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/image/ImageDds.h"
#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace Platform::Image;

namespace {

// Checks DDS reading and writing against ImageMagick in both directions. One test has convert
// write DDS files from a drawn picture, loads them here and compares the pixels with ImageMagick's
// own decoding; the other encodes DDS files here and has ImageMagick decode them. Both start from
// MakePicture, take reference pixels from MagickRgba and judge by MaxDifference. File names in the
// temporary folder are fixed, so a later case overwrites the files of an earlier one.
const char* kConvert = "/usr/bin/convert";

bool HaveMagick() { return access(kConvert, X_OK) == 0; }

std::vector<uint8_t> Bytes(const std::string& path) {
  const std::string text = ReadWhole(path);
  // Plain char may be signed; converting to uint8_t wraps modulo 256, so a byte held as -1 becomes
  // 255 again.
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps newline bytes unchanged. The stream closes on return, so the bytes are
  // written out before a program is started on the file.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ImageMagick's own decoding of a file's first image, as 8-bit RGBA.
std::vector<uint8_t> MagickRgba(const TempFolder& folder, const std::string& file) {
  const std::string raw = folder.Sub("decoded.rgba");
  const ProgramOutcome r = RunProgram(kConvert, {file, "-depth", "8", "rgba:" + raw});
  // EXPECT_ rather than ASSERT_: the latter returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_EQ(r.code, 0) << r.output;
  return Bytes(raw);
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Two bytes differ by at most 255, so 1000 fails whatever tolerance a case has when the sizes
  // disagree.
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// A picture with colour and alpha gradients and some detail.
std::string MakePicture(const TempFolder& folder, bool alpha) {
  const std::string png = folder.Sub(alpha ? "alpha.png" : "opaque.png");
  std::vector<std::string> args = {"-size", "64x32", "gradient:#ff2000-#0030ff", "-fill", "#20e040",
                                   "-draw", "rectangle 10,4 30,20"};
  // The mask is a second gradient turned on its side, so alpha varies across the picture while
  // colour varies down it. Turning 64x32 gives 32x64; the "!" forces it back to 64x32 regardless
  // of aspect ratio, so it covers the picture exactly.
  if (alpha) args.insert(args.end(), {"(", "-size", "64x32", "gradient:white-black", "-rotate", "90",
                                      "-resize", "64x32!", ")", "-alpha", "off", "-compose", "CopyOpacity",
                                      "-composite"});
  args.push_back(png);
  const ProgramOutcome r = RunProgram(kConvert, args);
  EXPECT_EQ(r.code, 0) << r.output;
  return png;
}

}  // namespace

TEST(Magick, FilesImageMagickMakesLoadWithItsSizesLevelsAndPixels) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempFolder folder("vostrel-magick");
  struct Case {
    const char* compression;
    bool alpha;
    int mipmaps;           // extra levels asked of ImageMagick
    uint32_t format;       // what our reader reports
    int tolerance;         // against ImageMagick's decoding of the same file
  };
  for (const Case& c : {Case{"dxt1", false, 3, kPixDXT1, 4}, Case{"dxt5", true, 5, kPixDXT5, 4},
                        Case{"none", true, 2, kPixA8R8G8B8, 0}, Case{"none", false, 0, kPixX8R8G8B8, 0}}) {
    const std::string what = std::string(c.compression) + (c.alpha ? " alpha" : "");
    const std::string dds = folder.Sub("made.dds");
    const ProgramOutcome r = RunProgram(kConvert, {MakePicture(folder, c.alpha), "-define",
                                                   std::string("dds:compression=") + c.compression, "-define",
                                                   "dds:mipmaps=" + std::to_string(c.mipmaps), dds});
    ASSERT_EQ(r.code, 0) << r.output;
    const std::vector<uint8_t> file = Bytes(dds);
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeDds(file.data(), file.size(), image, &error)) << what << ": " << error;
    EXPECT_EQ(image.format, c.format) << what;
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 32u);
    // The full-size picture counts as a level: 5 extra levels make 6, from 64x32 down to 2x1,
    // which is smaller than a 4x4 DXT block.
    EXPECT_EQ(image.levels, uint32_t(c.mipmaps + 1)) << what;
    // The "[0]" limits identify to the first image, so the output is a single pair of numbers even
    // if the levels are listed as images.
    const ProgramOutcome size = RunProgram("/usr/bin/identify", {"-format", "%w %h", dds + "[0]"});
    EXPECT_EQ(size.output, "64 32") << what;
    std::vector<uint8_t> ours;
    ASSERT_TRUE(LevelToRgba(image, 0, 0, ours));
    EXPECT_LE(MaxDifference(ours, MagickRgba(folder, dds)), c.tolerance) << what;
    // The smallest level is there and decodes.
    ASSERT_TRUE(LevelToRgba(image, 0, image.levels - 1, ours)) << what;
  }
}

TEST(Magick, FilesWeWriteDecodeInImageMagickToOurPixels) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempFolder folder("vostrel-magick");
  const std::vector<uint8_t> png = Bytes(MakePicture(folder, true));
  Image source;
  ASSERT_TRUE(DecodeImageFile(png.data(), png.size(), source));
  struct Case {
    uint32_t format;
    int tolerance;
  };
  for (const Case& c : {Case{kPixA8R8G8B8, 0}, Case{kPixDXT1, 4}, Case{kPixDXT5, 4}}) {
    // A fresh copy for each case, because PrepareImage changes the image it is given.
    Image image = source;
    ASSERT_TRUE(PrepareImage(image, 64, 32, 0, c.format));
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeDds(image, file));
    const std::string dds = folder.Sub("ours.dds");
    WriteBytes(dds, file);
    std::vector<uint8_t> ours;
    // Our side is decoded from the already compressed image, not from the PNG, so compression loss
    // does not count against the tolerance, just the difference between the two decoders.
    ASSERT_TRUE(LevelToRgba(image, 0, 0, ours));
    std::vector<uint8_t> theirs = MagickRgba(folder, dds);
    if (c.format == kPixDXT1)  // DXT1 without its one-bit alpha here: compare colour only
      for (size_t i = 3; i < ours.size() && i < theirs.size(); i += 4) ours[i] = theirs[i] = 255;
    EXPECT_LE(MaxDifference(ours, theirs), c.tolerance) << c.format;
    const ProgramOutcome size = RunProgram("/usr/bin/identify", {"-format", "%w %h", dds + "[0]"});
    EXPECT_EQ(size.output, "64 32") << c.format;
  }
}
