// dds make SOURCE OUT.dds [--format F] [--no-mips] [--size WxH]
//   SOURCE is a picture (PNG, TGA, JPEG, BMP, DDS) or a colour "#RRGGBB" or
//   "#AARRGGBB"; F is dxt1 (default), dxt3, dxt5, argb, xrgb, rgb565, argb4444 or
//   argb1555; --size resizes a picture and gives a colour its size (4x4 unless
//   given); the full mip chain is made unless --no-mips.
// dds info FILE.dds
//   prints the header fields and what the reader makes of the file.
// dds topng FILE.dds OUT.png [--level N] [--face N]
//   writes one level of one face as PNG.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image/ImageDds.h"
#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"

using namespace Platform::Image;

namespace {

// Returns 2 so that a caller can end with "return Usage()"; that keeps a wrong command line apart
// from a failed read, conversion or write, which exit with 1.
int Usage() {
  std::fprintf(stderr,
               "usage: dds make SOURCE OUT.dds [--format dxt1|dxt3|dxt5|argb|xrgb|rgb565|argb4444|argb1555]"
               " [--no-mips] [--size WxH]\n"
               "       dds info FILE.dds\n"
               "       dds topng FILE.dds OUT.png [--level N] [--face N]\n");
  return 2;
}

// False means the file could not be opened; an empty file gives true and an empty vector, which is
// left to the decoders to judge.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  // The open is not tested separately: writing to a stream that failed to open leaves it failed,
  // so the one test of the stream below covers both.
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

struct FormatName {
  const char* name;
  uint32_t format;
};
// Read in both directions: Make looks up a format by name, FormatText a name by format. The rgb24
// entry serves only the second, since Make refuses it as a target.
constexpr FormatName kFormats[] = {
    {"dxt1", kPixDXT1},         {"dxt3", kPixDXT3},         {"dxt5", kPixDXT5},
    {"argb", kPixA8R8G8B8},     {"xrgb", kPixX8R8G8B8},     {"rgb565", kPixR5G6B5},
    {"argb4444", kPixA4R4G4B4}, {"argb1555", kPixA1R5G5B5}, {"rgb24", kPixR8G8B8},
};

const char* FormatText(uint32_t format) {
  for (const FormatName& f : kFormats)
    if (f.format == format) return f.name;
  return "unknown";
}

// Writes w and h only on success, so they are set together or not at all. "64x32" stops first at
// the x and then at the end of the text; "64x" has no second number and "64x32x" has text left
// over, so both fail. Zero is refused, which lets Make use a width of 0 for "no size given".
bool ParseSize(const char* text, uint32_t& w, uint32_t& h) {
  char* end = nullptr;
  const unsigned long a = std::strtoul(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  const unsigned long b = std::strtoul(second, &end, 10);
  if (end == second || *end || a == 0 || b == 0 || a > 16384 || b > 16384) return false;
  w = uint32_t(a);
  h = uint32_t(b);
  return true;
}

// "#RRGGBB" or "#AARRGGBB" to RGBA bytes.
bool ParseColour(const std::string& text, uint8_t rgba[4]) {
  // Only the length and the digits are checked here; the caller has already seen the leading '#'.
  if (text.size() != 7 && text.size() != 9) return false;
  // strtoul would stop quietly at the first character that is no hex digit, so each one is tested
  // beforehand. The cast matters because isxdigit is undefined for negative char values.
  for (size_t i = 1; i < text.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  const uint32_t v = uint32_t(std::strtoul(text.c_str() + 1, nullptr, 16));
  const bool withAlpha = text.size() == 9;
  // "#80FF0000" gives v = 0x80FF0000 and so the bytes FF, 00, 00, 80: the alpha comes first in the
  // text but last in the array.
  rgba[0] = uint8_t(v >> 16);
  rgba[1] = uint8_t(v >> 8);
  rgba[2] = uint8_t(v);
  // With six digits the top byte of v is 0, which would make the colour fully transparent, so
  // opaque is set instead.
  rgba[3] = withAlpha ? uint8_t(v >> 24) : 255;
  return true;
}

// Both kinds of source end as an Image, and PrepareImage then does the resizing, the mip chain and
// the format conversion for either.
int Make(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string source = argv[2], target = argv[3];
  uint32_t format = kPixDXT1, width = 0, height = 0;
  bool mips = true;
  for (int i = 4; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-mips")) {
      mips = false;
    } else if (!std::strcmp(argv[i], "--format") && i + 1 < argc) {
      // Cleared first, so that a name missing from the table leaves 0 and is told apart from the
      // DXT1 default.
      format = 0;
      for (const FormatName& f : kFormats)
        if (!std::strcmp(argv[i + 1], f.name) && f.format != kPixR8G8B8) format = f.format;
      if (!format) return Usage();
      ++i;
    } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      if (!ParseSize(argv[++i], width, height)) return Usage();
    } else {
      return Usage();
    }
  }
  Image image;
  uint8_t colour[4];
  if (!source.empty() && source[0] == '#') {
    if (!ParseColour(source, colour)) {
      std::fprintf(stderr, "dds: not a colour: %s\n", source.c_str());
      return 1;
    }
    // Testing the width is enough, because ParseSize sets both sides or neither.
    if (!width) width = height = 4;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // i % 4 repeats the four channel bytes for each pixel: byte 6 is the blue of the second pixel,
    // colour[2].
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = colour[i % 4];
    image.format = kPixA8R8G8B8;
    image.width = width;
    image.height = height;
    image.levels = 1;
    image.data.resize(1);
    FromRgba(image.format, rgba.data(), width, height, image.data[0]);
  } else {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFile(source, bytes)) {
      std::fprintf(stderr, "dds: cannot read %s\n", source.c_str());
      return 1;
    }
    if (!DecodeImageFile(bytes.data(), bytes.size(), image, &error)) {
      std::fprintf(stderr, "dds: %s: %s\n", source.c_str(), error.c_str());
      return 1;
    }
    if (!width) {
      width = image.width;
      height = image.height;
    }
  }
  // A level count of 0 asks for the full mip chain, 1 for the top level alone.
  if (!PrepareImage(image, width, height, mips ? 0 : 1, format)) {
    std::fprintf(stderr, "dds: cannot convert %s\n", source.c_str());
    return 1;
  }
  std::vector<uint8_t> file;
  // The encoding comes first, so if it fails the target is never opened and an existing file there
  // keeps its contents.
  if (!EncodeDds(image, file) || !WriteFile(target, file)) {
    std::fprintf(stderr, "dds: cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}

int Info(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::vector<uint8_t> bytes;
  if (!ReadFile(argv[2], bytes)) {
    std::fprintf(stderr, "dds: cannot read %s\n", argv[2]);
    return 1;
  }
  // The raw header is printed before CheckDds judges the file, so a file the reader refuses still
  // shows its fields, followed by the reason and exit status 1.
  DdsHeader h;
  if (!ReadDdsHeader(bytes.data(), bytes.size(), h)) {
    std::fprintf(stderr, "dds: %s: not a DDS file\n", argv[2]);
    return 1;
  }
  std::printf("flags 0x%x\nheight %u\nwidth %u\npitchOrLinearSize %u\ndepth %u\nmipCount %u\n", h.flags,
              h.height, h.width, h.pitchOrLinearSize, h.depth, h.mipCount);
  std::printf("pixel format flags 0x%x\nFourCC 0x%08x\nRGB bit count %u\nmasks 0x%x 0x%x 0x%x 0x%x\n", h.pfFlags,
              h.fourCC, h.rgbBitCount, h.rMask, h.gMask, h.bMask, h.aMask);
  std::printf("caps 0x%x\ncaps2 0x%x\n", h.caps, h.caps2);
  Image shape;
  uint32_t layout = 0;
  std::string error;
  if (!CheckDds(bytes.data(), bytes.size(), shape, layout, &error)) {
    std::printf("unreadable: %s\n", error.c_str());
    return 1;
  }
  std::printf("layout %s\nlevels %u\n%s\n", FormatText(layout), shape.levels, shape.cube ? "cube" : "2D");
  return 0;
}

int ToPng(int argc, char** argv) {
  if (argc < 4) return Usage();
  uint32_t level = 0, face = 0;
  // Options are taken in pairs of name and value. A last name without a value never enters the
  // loop: with argc 5 it does not run, and the parity test after it reports the usage.
  for (int i = 4; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--level")) level = uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--face")) face = uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    else return Usage();
  }
  if ((argc - 4) % 2) return Usage();
  std::vector<uint8_t> bytes;
  Image image;
  std::string error;
  if (!ReadFile(argv[2], bytes) || !DecodeDds(bytes.data(), bytes.size(), image, &error)) {
    // If the read fails, DecodeDds is not called and error stays empty, hence the substitute text.
    std::fprintf(stderr, "dds: %s: %s\n", argv[2], error.empty() ? "cannot read" : error.c_str());
    return 1;
  }
  std::vector<uint8_t> rgba, png;
  if (!LevelToRgba(image, face, level, rgba)) {
    std::fprintf(stderr, "dds: %s has no level %u of face %u\n", argv[2], level, face);
    return 1;
  }
  // rgba holds just the chosen level, so the PNG takes that level's width and height and not those
  // of the whole image.
  if (!EncodeImageFile(FileType::kPng, rgba.data(), image.LevelWidth(level), image.LevelHeight(level), png) ||
      !WriteFile(argv[3], png)) {
    std::fprintf(stderr, "dds: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

}  // namespace

// Each command gets the full argv, so its own arguments start at argv[2]; this is why Make and
// ToPng need an argc of at least 4 for their two file arguments.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "make") return Make(argc, argv);
  if (command == "info") return Info(argc, argv);
  if (command == "topng") return ToPng(argc, argv);
  return Usage();
}
