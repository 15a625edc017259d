// The DDS file layout (little-endian): the magic "DDS ", a 124-byte header, then
// each face's levels from the largest down, one directly after another. This is
// the one place that reads and writes those bytes; the renderer's header summary
// and the full reader below both start from ReadDdsHeader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Image {

inline constexpr uint32_t kDdsHeaderBytes = 128;

// Header flags.
inline constexpr uint32_t kDdsdCaps = 0x1;
inline constexpr uint32_t kDdsdHeight = 0x2;
inline constexpr uint32_t kDdsdWidth = 0x4;
inline constexpr uint32_t kDdsdPitch = 0x8;
inline constexpr uint32_t kDdsdPixelFormat = 0x1000;
inline constexpr uint32_t kDdsdMipMapCount = 0x20000;
inline constexpr uint32_t kDdsdLinearSize = 0x80000;
inline constexpr uint32_t kDdsdDepth = 0x800000;
// Pixel-format flags.
inline constexpr uint32_t kDdpfAlphaPixels = 0x1;
inline constexpr uint32_t kDdpfFourCC = 0x4;
inline constexpr uint32_t kDdpfRgb = 0x40;
// Caps.
inline constexpr uint32_t kDdsCapsComplex = 0x8;
inline constexpr uint32_t kDdsCapsTexture = 0x1000;
inline constexpr uint32_t kDdsCapsMipMap = 0x400000;
inline constexpr uint32_t kDdsCaps2CubeMap = 0x200;
inline constexpr uint32_t kDdsCaps2AllFaces = 0xFC00;
inline constexpr uint32_t kDdsCaps2Volume = 0x200000;

// The header fields, at file offsets 8 (flags) to 112 (caps2).
struct DdsHeader {
  uint32_t flags = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t pitchOrLinearSize = 0;
  uint32_t depth = 0;
  uint32_t mipCount = 0;
  uint32_t pfFlags = 0;     // offset 80
  uint32_t fourCC = 0;      // 84
  uint32_t rgbBitCount = 0; // 88
  uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
  uint32_t caps = 0;        // 108
  uint32_t caps2 = 0;       // 112
};

// False unless there are at least 128 bytes, the magic is "DDS " and the header
// size field is 124.
bool ReadDdsHeader(const void* data, size_t size, DdsHeader& out);
// The 128 bytes of magic and header (sizes 124 and 32 filled in, reserved zero).
void WriteDdsHeader(const DdsHeader& header, uint8_t out[kDdsHeaderBytes]);

// An image in memory: faces (6 for a cube, in the order +x, -x, +y, -y, +z, -z)
// of levels, each level's bytes in the format's layout.
struct Image {
  uint32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;
  bool cube = false;
  std::vector<std::vector<uint8_t>> data;  // face * levels + level

  uint32_t Faces() const { return cube ? 6 : 1; }
  uint32_t LevelWidth(uint32_t level) const { return width >> level ? width >> level : 1; }
  uint32_t LevelHeight(uint32_t level) const { return height >> level ? height >> level : 1; }
  std::vector<uint8_t>& Level(uint32_t face, uint32_t level) { return data[face * levels + level]; }
  const std::vector<uint8_t>& Level(uint32_t face, uint32_t level) const { return data[face * levels + level]; }
};

// The layout a DDS file's pixels have, by its pixel-format flags, FourCC, bit
// count and masks: DXT1 to DXT5, A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, A4R4G4B4,
// A1R5G5B5; 0 for anything else.
uint32_t DdsPixelLayout(const DdsHeader& header);

// Checks a DDS file as DecodeDds does and gives its shape (format, sizes, levels,
// cube; no level data) and the layout its pixels are stored in.
bool CheckDds(const void* data, size_t size, Image& shape, uint32_t& layout, std::string* error = nullptr);
// Reads a whole DDS file: 2D or a cube with all six faces, with its levels. The
// sizes come from the dimensions and the layout (the pitch field is not
// trusted) and must lie within the bytes given; 24-bit files become X8R8G8B8.
// On failure the reason goes to *error and out is left as it was.
bool DecodeDds(const void* data, size_t size, Image& out, std::string* error = nullptr);
// Writes the image as a DDS file (pitch for uncompressed layouts, linear size for
// DXTn, the mip count always): DXT1, DXT3, DXT5 and the 32- and 16-bit layouts.
// False for another layout or an image whose level sizes do not match.
bool EncodeDds(const Image& image, std::vector<uint8_t>& out);

}  // namespace Platform::Image
