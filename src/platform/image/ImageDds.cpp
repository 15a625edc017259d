/*
 * Converts between DDS files and images in memory. Both directions share the header routines,
 * which work at fixed byte offsets, and the mask table, which ties a pixel layout to its bit count
 * and channel masks. Reading goes through CheckDds, which validates the header and the total size
 * before DecodeDds allocates or copies. Writing checks the image against its own dimensions first,
 * then fills a header and appends the levels in storage order.
 */
#include "platform/image/ImageDds.h"

#include <cstring>

#include "platform/image/ImagePixels.h"

namespace Platform::Image {

namespace {

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters. The bytes 44 44 53 20 (hex) give 0x20534444, which is kMagic.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kMaxSide = 65536;

// Returns false so that a caller can record the reason and leave in one statement; error may be
// null.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// One uncompressed layout. An alpha mask of 0 means the layout has no alpha, which is all that
// separates X8R8G8B8 from A8R8G8B8 here.
struct Masks {
  uint32_t format, bits, r, g, b, a;
};

// The uncompressed layouts the writer makes and the reader recognises.
constexpr Masks kMasks[] = {
    {kPixA8R8G8B8, 32, 0xff0000, 0xff00, 0xff, 0xff000000},
    {kPixX8R8G8B8, 32, 0xff0000, 0xff00, 0xff, 0},
    {kPixR8G8B8, 24, 0xff0000, 0xff00, 0xff, 0},
    {kPixR5G6B5, 16, 0xf800, 0x7e0, 0x1f, 0},
    {kPixA4R4G4B4, 16, 0xf00, 0xf0, 0xf, 0xf000},
    {kPixA1R5G5B5, 16, 0x7c00, 0x3e0, 0x1f, 0x8000},
};

}  // namespace

bool ReadDdsHeader(const void* data, size_t size, DdsHeader& out) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The size is tested before any byte is read, and out is untouched on failure. Offsets count
  // from the start of the file, so they include the four magic bytes.
  if (!p || size < kDdsHeaderBytes || Get32(p) != kMagic || Get32(p + 4) != 124) return false;
  out.flags = Get32(p + 8);
  out.height = Get32(p + 12);
  out.width = Get32(p + 16);
  out.pitchOrLinearSize = Get32(p + 20);
  out.depth = Get32(p + 24);
  out.mipCount = Get32(p + 28);
  out.pfFlags = Get32(p + 80);
  out.fourCC = Get32(p + 84);
  out.rgbBitCount = Get32(p + 88);
  out.rMask = Get32(p + 92);
  out.gMask = Get32(p + 96);
  out.bMask = Get32(p + 100);
  out.aMask = Get32(p + 104);
  out.caps = Get32(p + 108);
  out.caps2 = Get32(p + 112);
  return true;
}

void WriteDdsHeader(const DdsHeader& h, uint8_t out[kDdsHeaderBytes]) {
  // Clears the reserved fields, which are not written below.
  std::memset(out, 0, kDdsHeaderBytes);
  Put32(out, kMagic);
  Put32(out + 4, 124);
  Put32(out + 8, h.flags);
  Put32(out + 12, h.height);
  Put32(out + 16, h.width);
  Put32(out + 20, h.pitchOrLinearSize);
  Put32(out + 24, h.depth);
  Put32(out + 28, h.mipCount);
  Put32(out + 76, 32);  // pixel-format size
  Put32(out + 80, h.pfFlags);
  Put32(out + 84, h.fourCC);
  Put32(out + 88, h.rgbBitCount);
  Put32(out + 92, h.rMask);
  Put32(out + 96, h.gMask);
  Put32(out + 100, h.bMask);
  Put32(out + 104, h.aMask);
  Put32(out + 108, h.caps);
  Put32(out + 112, h.caps2);
}

uint32_t DdsPixelLayout(const DdsHeader& h) {
  if (h.pfFlags & kDdpfFourCC) return Gfx::IsCompressed(h.fourCC) ? h.fourCC : 0;
  if (!(h.pfFlags & kDdpfRgb)) return 0;
  // The alpha mask counts only when its flag is set. A 32-bit file with mask 0xff000000 but no
  // flag is therefore read as X8R8G8B8.
  const uint32_t alpha = h.pfFlags & kDdpfAlphaPixels ? h.aMask : 0;
  for (const Masks& m : kMasks)
    if (h.rgbBitCount == m.bits && h.rMask == m.r && h.gMask == m.g && h.bMask == m.b && alpha == m.a)
      return m.format;
  return 0;
}

// On failure layout, and for a file that is too short also shape, may already have been written,
// so callers must use them only after true.
bool CheckDds(const void* data, size_t size, Image& shape, uint32_t& layout, std::string* error) {
  DdsHeader h;
  if (!ReadDdsHeader(data, size, h)) return Fail(error, "not a DDS file (magic or header size)");
  layout = DdsPixelLayout(h);
  if (!layout) return Fail(error, "unsupported DDS pixel format");
  if (h.width == 0 || h.height == 0) return Fail(error, "DDS file of zero size");
  // Larger sides than any device takes; the limit keeps every size sum in 64 bits.
  if (h.width > kMaxSide || h.height > kMaxSide) return Fail(error, "DDS file too large");
  if ((h.caps2 & kDdsCaps2Volume) || ((h.flags & kDdsdDepth) && h.depth > 1))
    return Fail(error, "volume DDS files are not supported");
  const bool cube = (h.caps2 & kDdsCaps2CubeMap) != 0;
  if (cube && (h.caps2 & kDdsCaps2AllFaces) != kDdsCaps2AllFaces)
    return Fail(error, "cube DDS file without all six faces");
  if (cube && h.width != h.height) return Fail(error, "cube DDS file with faces that are not square");
  // A missing flag or a count of 0 both mean the top level alone.
  const uint32_t levels = (h.flags & kDdsdMipMapCount) && h.mipCount ? h.mipCount : 1;
  // Must come before the level loop, because the level number is used as a shift count on 32-bit
  // sizes.
  if (levels > FullChainLevels(h.width, h.height)) return Fail(error, "DDS mip count larger than the chain");

  shape = Image{};
  // The shape names the format after decoding, while layout keeps the one in the file. They differ
  // only for 24-bit files, and the size sum below needs the file's.
  shape.format = layout == kPixR8G8B8 ? uint32_t(kPixX8R8G8B8) : layout;
  shape.width = h.width;
  shape.height = h.height;
  shape.levels = levels;
  shape.cube = cube;
  uint64_t total = 0;
  for (uint32_t level = 0; level < levels; ++level)
    total += LevelBytes64(layout, shape.LevelWidth(level), shape.LevelHeight(level));
  // Each face has the same chain. A 4x4 image of 32-bit texels with three levels takes 64 + 16 + 4
  // = 84 bytes, and a cube of it 504.
  total *= shape.Faces();
  // The subtraction cannot wrap, since ReadDdsHeader has already required 128 bytes.
  if (total > size - kDdsHeaderBytes) return Fail(error, "DDS file shorter than its levels");
  return true;
}

bool DecodeDds(const void* data, size_t size, Image& out, std::string* error) {
  // Decoding fills a local image that is moved to out only at the end, which keeps out intact on
  // failure.
  Image image;
  uint32_t layout = 0;
  // Every level must be there before anything is allocated.
  if (!CheckDds(data, size, image, layout, error)) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data) + kDdsHeaderBytes;
  image.data.resize(size_t(image.Faces()) * image.levels);
  for (uint32_t face = 0; face < image.Faces(); ++face) {
    for (uint32_t level = 0; level < image.levels; ++level) {
      const uint32_t w = image.LevelWidth(level), ht = image.LevelHeight(level);
      const uint64_t bytes = LevelBytes64(layout, w, ht);
      std::vector<uint8_t>& dst = image.Level(face, level);
      if (layout == kPixR8G8B8) {
        dst.resize(uint64_t(w) * ht * 4);
        // The three colour bytes keep their order (blue first, as the masks say for little-endian
        // data), and the unused fourth byte becomes 255.
        for (uint64_t i = 0; i < uint64_t(w) * ht; ++i) {
          dst[i * 4] = p[i * 3];
          dst[i * 4 + 1] = p[i * 3 + 1];
          dst[i * 4 + 2] = p[i * 3 + 2];
          dst[i * 4 + 3] = 255;
        }
      } else {
        dst.assign(p, p + bytes);
      }
      // Advances by the size in the file, not in memory: a 2x2 level of 24-bit texels takes 12
      // bytes here but fills 16 in dst.
      p += bytes;
    }
  }
  out = std::move(image);
  return true;
}

bool EncodeDds(const Image& image, std::vector<uint8_t>& out) {
  const uint32_t format = image.format;
  if (!IsKnownFormat(format) || format == kPixDXT2 || format == kPixDXT4 || format == kPixR8G8B8) return false;
  if (!image.width || !image.height || !image.levels || image.levels > FullChainLevels(image.width, image.height))
    return false;
  if (image.cube && image.width != image.height) return false;
  // Must hold before Level is called below, which indexes data without a check.
  if (image.data.size() != size_t(image.Faces()) * image.levels) return false;
  uint64_t total = 0;
  for (uint32_t face = 0; face < image.Faces(); ++face)
    for (uint32_t level = 0; level < image.levels; ++level) {
      const uint64_t bytes = LevelBytes64(format, image.LevelWidth(level), image.LevelHeight(level));
      // With each level exactly the expected size, total equals what the copy loop at the end
      // writes. All refusals come before out is changed.
      if (image.Level(face, level).size() != bytes) return false;
      total += bytes;
    }

  DdsHeader h;
  h.flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdMipMapCount;
  h.width = image.width;
  h.height = image.height;
  h.mipCount = image.levels;
  if (Gfx::IsCompressed(format)) {
    h.flags |= kDdsdLinearSize;
    // This field holds the whole top level's bytes for block-compressed data, but the bytes of one
    // row for the uncompressed layouts.
    h.pitchOrLinearSize = uint32_t(LevelBytes64(format, image.width, image.height));
    h.pfFlags = kDdpfFourCC;
    h.fourCC = format;
  } else {
    h.flags |= kDdsdPitch;
    h.pitchOrLinearSize = Gfx::RowPitch(format, image.width);
    h.pfFlags = kDdpfRgb;
    for (const Masks& m : kMasks)
      if (m.format == format) {
        h.rgbBitCount = m.bits;
        h.rMask = m.r;
        h.gMask = m.g;
        h.bMask = m.b;
        h.aMask = m.a;
        // Without this flag DdsPixelLayout would ignore the alpha mask when the file is read back.
        if (m.a) h.pfFlags |= kDdpfAlphaPixels;
      }
  }
  h.caps = kDdsCapsTexture;
  if (image.levels > 1) h.caps |= kDdsCapsComplex | kDdsCapsMipMap;
  if (image.cube) {
    // A cube needs the complex flag even with a single level, where the line for mip levels has
    // not set it.
    h.caps |= kDdsCapsComplex;
    h.caps2 = kDdsCaps2CubeMap | kDdsCaps2AllFaces;
  }
  out.resize(kDdsHeaderBytes + total);
  WriteDdsHeader(h, out.data());
  uint8_t* p = out.data() + kDdsHeaderBytes;
  // data is ordered by face and then by level, the same order as in the file, so it can be copied
  // straight through.
  for (const std::vector<uint8_t>& level : image.data) {
    if (!level.empty()) std::memcpy(p, level.data(), level.size());
    p += level.size();
  }
  return true;
}

}  // namespace Platform::Image
