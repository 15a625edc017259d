/*
 * Turns image bytes into an Image and back, choosing the codec by the file's signature: DDS goes
 * to CheckDds and DecodeDds, the other kinds to stb. A decode reads the header through
 * GetImageInfo first and the pixels after that; the image can then go to PrepareImage for a wanted
 * size, format and level count. RGBA bytes are the meeting point of the steps: LevelToRgba unpacks
 * a stored level, ResizeLinear filters it and FromRgba packs it again. No state is kept between
 * calls.
 */
#include "platform/image/ImageFile.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/image/ImagePixels.h"

namespace Platform::Image {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// stb hands over an encoded file in several pieces, in order, so each call has to append; context
// is the caller's output vector.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// stb's own limits on the input size are int-sized.
bool FitsStb(size_t size) { return size > 0 && size <= 0x7fffffff; }

}  // namespace

FileType DetectFileType(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The size test stands before the read in each condition, so short or empty data falls through
  // to kUnknown without being touched.
  if (size >= 4 && std::memcmp(p, "DDS ", 4) == 0) return FileType::kDds;
  if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return FileType::kPng;
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return FileType::kJpg;
  if (size >= 2 && p[0] == 'B' && p[1] == 'M') return FileType::kBmp;
  return FileType::kUnknown;
}

FileType FileTypeFromName(const std::string& name) {
  // The last dot decides, so "a.b.PNG" gives "png". A name ending in a dot, or one like
  // "dir.x/name", leaves a text that matches nothing below and gives kUnknown.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return FileType::kUnknown;
  std::string ext = name.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, which a signed char above 127 would
  // become without the cast.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "dds") return FileType::kDds;
  if (ext == "png") return FileType::kPng;
  if (ext == "jpg" || ext == "jpeg") return FileType::kJpg;
  if (ext == "tga") return FileType::kTga;
  if (ext == "bmp") return FileType::kBmp;
  return FileType::kUnknown;
}

bool GetImageInfo(const void* data, size_t size, ImageInfo& out) {
  FileType type = DetectFileType(data, size);
  if (type == FileType::kDds) {
    // The header alone could claim levels the file does not hold; the reader's
    // checks decide, so that info and loading agree.
    Image image;
    uint32_t layout = 0;
    if (!CheckDds(data, size, image, layout)) return false;
    out = ImageInfo{image.width, image.height, image.format, image.levels, image.cube, type};
    return true;
  }
  // stb takes the length as an int, so this has to come before the int(size) conversion below.
  if (!FitsStb(size)) return false;
  int w = 0, h = 0, comp = 0;
  const auto* bytes = static_cast<const stbi_uc*>(data);
  if (!stbi_info_from_memory(bytes, int(size), &w, &h, &comp) || w <= 0 || h <= 0) return false;
  if (type == FileType::kUnknown) type = FileType::kTga;  // the only kind stb reads without a signature here
  // stb counts 1 channel for grey, 2 for grey with alpha, 3 for RGB and 4 for RGBA, so 2 and 4 are
  // the kinds that carry alpha.
  out = ImageInfo{uint32_t(w), uint32_t(h), comp == 2 || comp == 4 ? uint32_t(kPixA8R8G8B8) : uint32_t(kPixX8R8G8B8),
                  1, false, type};
  return true;
}

bool DecodeImageFile(const void* data, size_t size, Image& out, std::string* error) {
  const FileType type = DetectFileType(data, size);
  if (type == FileType::kDds) return DecodeDds(data, size, out, error);
  ImageInfo info;
  // The header is read first so that the pixel limit applies before stb allocates the picture. DDS
  // data has already returned above and does not meet this limit.
  if (!GetImageInfo(data, size, info)) return Fail(error, "not an image file this program reads");
  // The product needs 64 bits: 65536 x 65536 would wrap to 0 in 32. A picture of 8192 x 8192 is
  // exactly at the limit and passes.
  if (uint64_t(info.width) * info.height > kMaxDecodedPixels) return Fail(error, "picture too large");
  int w = 0, h = 0, comp = 0;
  // Four channels are asked for whatever the file holds, because FromRgba reads four bytes a
  // pixel. The format still comes from info, which looked at the file's own channel count.
  stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size), &w, &h, &comp, 4);
  if (!pixels) return Fail(error, std::string("cannot decode the picture: ") + stbi_failure_reason());
  Image image;
  image.format = info.format;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.levels = 1;
  image.data.resize(1);
  FromRgba(image.format, pixels, image.width, image.height, image.data[0]);
  stbi_image_free(pixels);
  out = std::move(image);
  return true;
}

bool EncodeImageFile(FileType type, const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  // AppendBytes adds to the end, so old contents would otherwise stand in front of the new file.
  out.clear();
  // The width limit keeps w * 4, the PNG row stride, within an int.
  if (!width || !height || width > 0x7fffffff / 4 || height > 0x7fffffff) return false;
  const int w = int(width), h = int(height);
  int ok = 0;
  switch (type) {
    case FileType::kPng: ok = stbi_write_png_to_func(AppendBytes, &out, w, h, 4, rgba, w * 4); break;
    // JPEG has no alpha channel, so the fourth byte of each pixel is lost here.
    case FileType::kJpg: ok = stbi_write_jpg_to_func(AppendBytes, &out, w, h, 4, rgba, 90); break;
    case FileType::kTga: ok = stbi_write_tga_to_func(AppendBytes, &out, w, h, 4, rgba); break;
    case FileType::kBmp: ok = stbi_write_bmp_to_func(AppendBytes, &out, w, h, 4, rgba); break;
    default: return false;
  }
  return ok != 0;
}

bool LevelToRgba(const Image& image, uint32_t face, uint32_t level, std::vector<uint8_t>& rgba) {
  if (face >= image.Faces() || level >= image.levels) return false;
  const std::vector<uint8_t>& bytes = image.Level(face, level);
  return ToRgba(image.format, bytes.data(), bytes.size(), image.LevelWidth(level), image.LevelHeight(level), rgba);
}

// Works in one of three ways. With size and format unchanged and enough levels, levels are moved
// over as they are; with only levels missing, the present ones are moved and the rest filtered
// from the last of them; with a new size or format, every level is encoded anew.
bool PrepareImage(Image& image, uint32_t width, uint32_t height, uint32_t levels, uint32_t format) {
  if (!format) format = image.format;
  if (!IsKnownFormat(format) || format == kPixR8G8B8 || !IsKnownFormat(image.format)) return false;
  if (!width || !height || !image.width || !image.height || !image.levels) return false;
  if (image.cube && width != height) return false;
  const uint32_t chain = FullChainLevels(width, height);
  // More levels than the size allows are cut to the full chain: for 256 x 64, a request of 0 or 20
  // gives 9.
  if (!levels || levels > chain) levels = chain;
  const bool resize = width != image.width || height != image.height;
  const bool convert = format != image.format;

  Image result;
  result.format = format;
  result.width = width;
  result.height = height;
  result.levels = levels;
  result.cube = image.cube;
  result.data.resize(size_t(result.Faces()) * levels);
  // Levels taken over unchanged from the image; the rest are made.
  const uint32_t kept = resize || convert ? 0 : std::min(levels, image.levels);
  for (uint32_t face = 0; face < result.Faces(); ++face) {
    // The move empties the source's level, so from here on the kept levels must be read from
    // result. Kept bytes are not decoded and encoded again, which would cost quality in the DXTn
    // formats.
    for (uint32_t level = 0; level < kept; ++level) result.Level(face, level) = std::move(image.Level(face, level));
    if (kept == levels) continue;
    std::vector<uint8_t> rgba;
    uint32_t w, h;
    if (kept == 0) {
      // Level 0 from the source's level 0, resized when asked.
      if (!LevelToRgba(image, face, 0, rgba)) return false;
      if (resize) rgba = ResizeLinear(rgba.data(), image.width, image.height, width, height);
      // With neither resize nor a level missing, the source's own levels are
      // converted instead of filtered again.
      for (uint32_t level = 0; level < levels; ++level) {
        w = result.LevelWidth(level);
        h = result.LevelHeight(level);
        if (level > 0) {
          // The source's smaller levels fit only when the size is unchanged. Converting a 3-level
          // image to 5 levels decodes levels 1 and 2 from it and filters 3 and 4 down from level
          // 2.
          if (!resize && level < image.levels) {
            if (!LevelToRgba(image, face, level, rgba)) return false;
          } else {
            // rgba still holds the level above as it was before encoding, so compression losses do
            // not add up down the chain.
            rgba = ResizeLinear(rgba.data(), result.LevelWidth(level - 1), result.LevelHeight(level - 1), w, h);
          }
        }
        FromRgba(format, rgba.data(), w, h, result.Level(face, level));
      }
    } else {
      // Starts from the last kept level: with 3 of 9 levels present, level 2 is decoded and levels
      // 3 to 8 follow from it.
      if (!LevelToRgba(result, face, kept - 1, rgba)) return false;
      for (uint32_t level = kept; level < levels; ++level) {
        w = result.LevelWidth(level);
        h = result.LevelHeight(level);
        rgba = ResizeLinear(rgba.data(), result.LevelWidth(level - 1), result.LevelHeight(level - 1), w, h);
        FromRgba(format, rgba.data(), w, h, result.Level(face, level));
      }
    }
  }
  image = std::move(result);
  return true;
}

}  // namespace Platform::Image
