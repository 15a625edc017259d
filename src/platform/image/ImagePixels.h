// Pixel formats of images in memory, by their Direct3D 9 numbers, and the
// conversions between each format's bytes and 8-bit RGBA. Levels are stored with
// tightly packed rows (block rows of 4 x 4 texels for DXTn).
#pragma once
#include <cstdint>
#include <vector>

namespace Platform::Image {

enum PixelFormat : uint32_t {
  kPixUnknown = 0,
  kPixR8G8B8 = 20,  // a DDS file's 24-bit layout; loaded as X8R8G8B8
  kPixA8R8G8B8 = 21,
  kPixX8R8G8B8 = 22,
  kPixR5G6B5 = 23,
  kPixA1R5G5B5 = 25,
  kPixA4R4G4B4 = 26,
  kPixDXT1 = 0x31545844,  // the FourCC "DXT1" as a little-endian word
  kPixDXT2 = 0x32545844,
  kPixDXT3 = 0x33545844,
  kPixDXT4 = 0x34545844,
  kPixDXT5 = 0x35545844,
};

bool IsBlockCompressed(uint32_t format);
// Bytes per texel of an uncompressed format; 0 for DXTn and unknown formats.
uint32_t BytesPerPixel(uint32_t format);
// Whether the conversions below know the format.
bool IsKnownFormat(uint32_t format);
// Bytes of one level of that size (64-bit, so that no size can wrap).
uint64_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);
// Bytes of one row of texels, or of 4 x 4 blocks.
uint32_t RowBytes(uint32_t format, uint32_t width);
// The number of levels of a full chain down to 1 x 1.
uint32_t FullChainLevels(uint32_t width, uint32_t height);

// Decodes one level into width x height RGBA bytes (R, G, B, A); formats without
// alpha give 255. False for an unknown format or too few bytes.
bool ToRgba(uint32_t format, const uint8_t* data, uint64_t size, uint32_t width, uint32_t height,
            std::vector<uint8_t>& rgba);
// Encodes width x height RGBA bytes into one level of the format (DXTn through
// libsquish). False for an unknown format.
bool FromRgba(uint32_t format, const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

// Bilinear resampling of RGBA pixels (texel centres aligned, edges clamped):
// halving each side averages 2 x 2 texels.
std::vector<uint8_t> ResizeLinear(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t newWidth,
                                  uint32_t newHeight);

}  // namespace Platform::Image
