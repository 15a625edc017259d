/*
 * Converts single levels between their stored bytes and 8-bit RGBA, and resamples RGBA pixels.
 * ToRgba and FromRgba mirror each other: both size the level with LevelBytes64, hand compressed
 * formats to squish and walk the others texel by texel as packed rows. FromRgba splits the
 * compressed work by size, small levels going through CompressSerially and larger ones through the
 * library's own loop. The functions share no state and write their results to the caller's vector
 * or a returned one.
 */
#include "platform/image/ImagePixels.h"

#include <squish.h>

#include <algorithm>
#include <cmath>

namespace Platform::Image {

namespace {

// DXT2 and DXT4 have the same block layout as DXT3 and DXT5 and differ in that their colours are
// premultiplied by alpha. The conversions leave colours as they are, premultiplied or not.
int SquishFlags(uint32_t format) {
  switch (format) {
    case kPixDXT1: return squish::kDxt1;
    case kPixDXT2:
    case kPixDXT3: return squish::kDxt3;
    default: return squish::kDxt5;
  }
}

// Repeating the high bits in the low ones makes the range reach both ends: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
uint8_t Expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }
// Adding 127 rounds to the nearest step, so 255 gives max and 128 with max 31 gives 4095 / 255 =
// 16. A value widened by the Expand functions comes back unchanged.
uint32_t Reduce(uint8_t v, uint32_t max) { return (v * max + 127) / 255; }

}  // namespace

bool IsKnownFormat(uint32_t format) {
  switch (format) {
    case kPixR8G8B8: case kPixA8R8G8B8: case kPixX8R8G8B8: case kPixR5G6B5: case kPixA1R5G5B5: case kPixA4R4G4B4:
      return true;
    default:
      return Gfx::IsCompressed(format);
  }
}

uint64_t LevelBytes64(uint32_t format, uint32_t width, uint32_t height) {
  return uint64_t(Gfx::RowPitch(format, width)) * Gfx::RowCount(format, height);
}

uint32_t FullChainLevels(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  // Follows the longer side, as the shorter one stays at 1 once it gets there: 256 x 64 has 9
  // levels, 5 x 3 has 3 (5, 2, 1). A size of 0 still counts as one level.
  for (uint32_t m = std::max(width, height); m > 1; m /= 2) ++levels;
  return levels;
}

bool ToRgba(uint32_t format, const uint8_t* data, uint64_t size, uint32_t width, uint32_t height,
            std::vector<uint8_t>& rgba) {
  // Data longer than the level is accepted and the surplus ignored. On failure rgba keeps its old
  // contents.
  if (!IsKnownFormat(format) || size < LevelBytes64(format, width, height)) return false;
  const uint64_t texels = uint64_t(width) * height;
  rgba.assign(texels * 4, 0);
  if (Gfx::IsCompressed(format)) {
    if (texels) squish::DecompressImage(rgba.data(), int(width), int(height), data, SquishFlags(format));
    return true;
  }
  const uint32_t bpp = Gfx::BytesPerTexel(format);
  for (uint64_t i = 0; i < texels; ++i) {
    const uint8_t* s = data + i * bpp;
    uint8_t* d = &rgba[i * 4];
    // 16-bit texels are stored low byte first; putting them together by bytes also avoids an
    // unaligned read.
    const uint32_t v16 = bpp == 2 ? uint32_t(s[0]) | uint32_t(s[1]) << 8 : 0;
    switch (format) {
      // The format names run from the highest bits down, so in memory blue comes first and alpha
      // last.
      case kPixA8R8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = s[3]; break;
      case kPixX8R8G8B8:
      case kPixR8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
      case kPixR5G6B5:
        // Red sits in the top 5 bits, green in the middle 6, blue in the low 5: 0xF800 becomes
        // 255, 0, 0.
        d[0] = Expand5(v16 >> 11); d[1] = Expand6((v16 >> 5) & 63); d[2] = Expand5(v16 & 31); d[3] = 255;
        break;
      case kPixA1R5G5B5:
        d[0] = Expand5((v16 >> 10) & 31); d[1] = Expand5((v16 >> 5) & 31); d[2] = Expand5(v16 & 31);
        d[3] = v16 & 0x8000 ? 255 : 0;
        break;
      case kPixA4R4G4B4:
        d[0] = Expand4((v16 >> 8) & 15); d[1] = Expand4((v16 >> 4) & 15); d[2] = Expand4(v16 & 15);
        d[3] = Expand4(v16 >> 12);
        break;
    }
  }
  return true;
}

namespace {

// Images of up to this many blocks are encoded here block by block: the
// library's whole-image call runs a parallel region, whose start and end cost
// far more than a few blocks do (most of all on a busy machine).
constexpr uint64_t kSerialBlocks = 256;

// The library's whole-image encoding, one block after another: the texels
// outside the image are masked out of the last row and column of blocks.
void CompressSerially(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* out, int flags) {
  // A DXT1 block takes 8 bytes, the other kinds 16; out moves on by that much per block, row of
  // blocks after row of blocks.
  const size_t blockBytes = (flags & squish::kDxt1) ? 8 : 16;
  for (uint32_t y = 0; y < height; y += 4)
    for (uint32_t x = 0; x < width; x += 4, out += blockBytes) {
      uint8_t block[64] = {};
      int mask = 0;
      for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i)
          if (x + i < width && y + j < height) {
            const uint8_t* p = rgba + (size_t(y + j) * width + x + i) * 4;
            for (int c = 0; c < 4; ++c) block[(j * 4 + i) * 4 + c] = p[c];
            // One bit per texel, row by row from the lowest. In a 6 x 5 image the top right block
            // has two valid columns and gets mask 0x3333; the bottom right one also has a single
            // valid row and gets 0x0003.
            mask |= 1 << (j * 4 + i);
          }
      squish::CompressMasked(block, mask, out, flags);
    }
}

}  // namespace

// rgba must hold width x height x 4 bytes, which is not checked, and must not point into out,
// since out is refilled before the pixels are read.
bool FromRgba(uint32_t format, const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  if (!IsKnownFormat(format)) return false;
  out.assign(LevelBytes64(format, width, height), 0);
  const uint64_t texels = uint64_t(width) * height;
  if (Gfx::IsCompressed(format)) {
    // Partial blocks count as whole ones: 64 x 64 makes 256 blocks and is still done serially, 68
    // x 64 makes 272 and goes to the library.
    const uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
    if (texels && blocks <= kSerialBlocks) CompressSerially(rgba, width, height, out.data(), SquishFlags(format));
    else if (texels) squish::CompressImage(rgba, int(width), int(height), out.data(), SquishFlags(format));
    return true;
  }
  const uint32_t bpp = Gfx::BytesPerTexel(format);
  for (uint64_t i = 0; i < texels; ++i) {
    const uint8_t* s = rgba + i * 4;
    uint8_t* d = &out[i * bpp];
    uint32_t v16 = 0;
    switch (format) {
      case kPixA8R8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = s[3]; break;
      case kPixX8R8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
      case kPixR8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; break;
      case kPixR5G6B5: v16 = Reduce(s[0], 31) << 11 | Reduce(s[1], 63) << 5 | Reduce(s[2], 31); break;
      case kPixA1R5G5B5:
        // One bit of alpha remains: 128 and above become opaque, anything lower transparent.
        v16 = (s[3] >= 128 ? 0x8000u : 0u) | Reduce(s[0], 31) << 10 | Reduce(s[1], 31) << 5 | Reduce(s[2], 31);
        break;
      case kPixA4R4G4B4:
        v16 = Reduce(s[3], 15) << 12 | Reduce(s[0], 15) << 8 | Reduce(s[1], 15) << 4 | Reduce(s[2], 15);
        break;
    }
    if (bpp == 2) {
      d[0] = uint8_t(v16);
      d[1] = uint8_t(v16 >> 8);
    }
  }
  return true;
}

std::vector<uint8_t> ResizeLinear(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t newWidth,
                                  uint32_t newHeight) {
  std::vector<uint8_t> out(uint64_t(newWidth) * newHeight * 4);
  // Without source pixels the result is all zeros; going on would wrap height - 1 and read from an
  // empty buffer.
  if (!width || !height) return out;
  const double sx = double(width) / newWidth, sy = double(height) / newHeight;
  for (uint32_t y = 0; y < newHeight; ++y) {
    // The half steps map pixel centres to each other. From 4 rows to 2, row 0 lands on 0.5 and
    // mixes rows 0 and 1 equally; from 2 to 4 it lands on -0.25 and is clamped to 0.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(height - 1));
    const uint32_t y0 = uint32_t(fy), y1 = std::min(y0 + 1, height - 1);
    const double wy = fy - y0;
    for (uint32_t x = 0; x < newWidth; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(width - 1));
      const uint32_t x0 = uint32_t(fx), x1 = std::min(x0 + 1, width - 1);
      const double wx = fx - x0;
      const uint8_t* p00 = rgba + (uint64_t(y0) * width + x0) * 4;
      const uint8_t* p01 = rgba + (uint64_t(y0) * width + x1) * 4;
      const uint8_t* p10 = rgba + (uint64_t(y1) * width + x0) * 4;
      const uint8_t* p11 = rgba + (uint64_t(y1) * width + x1) * 4;
      uint8_t* d = &out[(uint64_t(y) * newWidth + x) * 4];
      // Channels are mixed independently, with colours not weighted by alpha. Both weights lie
      // between 0 and 1, so the rounded result stays within a byte without clamping.
      for (int c = 0; c < 4; ++c) {
        const double top = p00[c] + (p01[c] - p00[c]) * wx;
        const double bottom = p10[c] + (p11[c] - p10[c]) * wx;
        d[c] = uint8_t(top + (bottom - top) * wy + 0.5);
      }
    }
  }
  return out;
}

}  // namespace Platform::Image
