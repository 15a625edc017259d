// Pixel formats of images in memory, by their Direct3D 9 numbers, and the
// conversions between each format's bytes and 8-bit RGBA. Levels are stored with
// tightly packed rows (block rows of 4 x 4 texels for DXTn).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace Platform::Image {

// The formats the conversions know, by the render-device layer's numbers.
inline constexpr uint32_t kPixUnknown = Gfx::kFmtUnknown;
inline constexpr uint32_t kPixR8G8B8 = Gfx::kFmtR8G8B8;  // a DDS file's 24-bit layout; loaded as X8R8G8B8
inline constexpr uint32_t kPixA8R8G8B8 = Gfx::kFmtA8R8G8B8;
inline constexpr uint32_t kPixX8R8G8B8 = Gfx::kFmtX8R8G8B8;
inline constexpr uint32_t kPixR5G6B5 = Gfx::kFmtR5G6B5;
inline constexpr uint32_t kPixA1R5G5B5 = Gfx::kFmtA1R5G5B5;
inline constexpr uint32_t kPixA4R4G4B4 = Gfx::kFmtA4R4G4B4;
inline constexpr uint32_t kPixDXT1 = Gfx::kFmtDXT1;
inline constexpr uint32_t kPixDXT2 = Gfx::kFmtDXT2;
inline constexpr uint32_t kPixDXT3 = Gfx::kFmtDXT3;
inline constexpr uint32_t kPixDXT4 = Gfx::kFmtDXT4;
inline constexpr uint32_t kPixDXT5 = Gfx::kFmtDXT5;

namespace Gfx = Platform::Gfx;

// Whether the conversions below know the format.
bool IsKnownFormat(uint32_t format);
// Bytes of one level of that size (64-bit, so that no size can wrap).
uint64_t LevelBytes64(uint32_t format, uint32_t width, uint32_t height);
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
