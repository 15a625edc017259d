// Image files in memory: DDS through our reader and writer, JPEG, PNG, TGA and BMP
// through stb_image and stb_image_write; and the preparation of a decoded image
// for a texture (format conversion, linear resizing, generated mip levels).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/ImageDds.h"

namespace Platform::Image {

enum class FileType { kUnknown, kDds, kPng, kJpg, kTga, kBmp };

// By the file's first bytes; TGA has no signature and is not detected here.
FileType DetectFileType(const void* data, size_t size);
// By a file name's extension (any case): "dds", "png", "jpg"/"jpeg", "tga", "bmp".
FileType FileTypeFromName(const std::string& name);

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;  // the DDS layout (24-bit as X8R8G8B8); A8R8G8B8 or X8R8G8B8 for the others
  uint32_t levels = 0;
  bool cube = false;
  FileType type = FileType::kUnknown;
};

// Pictures decoded through stb may have at most this many pixels, so that a
// small file cannot ask for an unbounded buffer.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 26;

// Size, format, levels and kind of a file, without decoding its pixels (a DDS
// file is checked whole: its levels must be there).
bool GetImageInfo(const void* data, size_t size, ImageInfo& out);
// Decodes a file: DDS with its levels and faces; the others as one level of
// A8R8G8B8 (when the file has alpha) or X8R8G8B8. out is left as it was on
// failure.
bool DecodeImageFile(const void* data, size_t size, Image& out, std::string* error = nullptr);
// Encodes width x height RGBA pixels as a PNG, JPEG (quality 90), TGA or BMP file.
bool EncodeImageFile(FileType type, const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

// Makes the image fit a texture: each face converted to `format` (0 keeps the
// image's), level 0 resized with the linear filter to width x height when that
// differs, and `levels` levels (0: the full chain) of which those the image
// lacks are filtered down linearly from the level above. False when the format
// or a size is not one the conversions take.
bool PrepareImage(Image& image, uint32_t width, uint32_t height, uint32_t levels, uint32_t format);

// The RGBA pixels of one level of one face.
bool LevelToRgba(const Image& image, uint32_t face, uint32_t level, std::vector<uint8_t>& rgba);

}  // namespace Platform::Image
