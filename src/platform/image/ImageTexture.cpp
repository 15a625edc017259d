/*
 * Carries pictures between files in memory and the device's textures and surfaces. On the way in,
 * LoadImage decodes and fits the picture, the device creates a texture of exactly the resulting
 * size, format and level count, and FillLevels copies the levels in. On the way out, SurfaceToRgba
 * gets the texels from a CPU copy or the device, and EncodeImageFile makes the file, which the
 * ToFile functions then write. Objects created or fetched on the way are released here on failure;
 * on success a created one passes to the caller.
 */
#include "platform/image/ImageTexture.h"

#include <cstring>
#include <fstream>
#include <type_traits>

#include "platform/image/ImagePixels.h"

namespace Platform::Image {

using namespace Platform::Gfx;

namespace {

Result Fail(std::string* error, const std::string& text, Result result = kErrInvalidCall) {
  if (error) *error = text;
  return result;
}

// Decodes the file and fits it to the asked size, levels and format.
bool LoadImage(const void* data, size_t size, uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
               Image& image, std::string* error) {
  if (!DecodeImageFile(data, size, image, error)) return false;
  // Each side is settled separately, so giving just one changes the picture's proportions.
  if (width == kFromFile || width == 0) width = image.width;
  if (height == kFromFile || height == 0) height = image.height;
  // PrepareImage takes 0 as the full chain, so kFromFile does not mean the number of levels stored
  // in the file.
  if (levels == kFromFile) levels = 0;
  if (!PrepareImage(image, width, height, levels, format == kFmtUnknown ? 0 : format)) {
    if (error) *error = "cannot convert the image to the texture's size or format";
    return false;
  }
  return true;
}

// Expects a texture made with the image's size, format and level count. When a lock fails, the
// levels before it are already filled and unlocked, and the caller is left to release the texture.
template <class T>
Result FillLevels(T* texture, const Image& image) {
  for (uint32_t face = 0; face < image.Faces(); ++face)
    for (uint32_t level = 0; level < image.levels; ++level) {
      LockedRect locked;
      Result r;
      // The cube's LockRect takes a face as well; if constexpr keeps the call that does not fit
      // the type from being compiled.
      if constexpr (std::is_same_v<T, CubeTexture>) r = texture->LockRect(face, level, &locked, nullptr, 0);
      else r = texture->LockRect(level, &locked, nullptr, 0);
      if (Failed(r)) return r;
      const std::vector<uint8_t>& bytes = image.Level(face, level);
      // The level goes over in one copy, so the locked rows must be packed as tightly as the
      // image's own.
      std::memcpy(locked.bits, bytes.data(), bytes.size());
      if constexpr (std::is_same_v<T, CubeTexture>) texture->UnlockRect(face, level);
      else texture->UnlockRect(level);
    }
  return kOk;
}

}  // namespace

Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t width, uint32_t height,
                                     uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool, Texture** out,
                                     std::string* error) {
  // Without out there is nowhere to put a texture. Once it is known to be there it is cleared, so
  // every later failure leaves it null.
  if (!out) return kErrInvalidCall;
  *out = nullptr;
  if (!device) return Fail(error, "no device");
  Image image;
  // LoadImage has already given the reason, so its text is not replaced here.
  if (!LoadImage(data, size, width, height, levels, format, image, error)) return kErrInvalidCall;
  // Whether the file is a cube is known only after decoding, and a 2D texture has room for a
  // single face.
  if (image.cube) return Fail(error, "a cube file is not a 2D texture");
  Texture* texture = nullptr;
  Result r = device->CreateTexture(image.width, image.height, image.levels, usage, image.format, pool, &texture);
  // The device's own code is passed on, so a caller can tell its failures from the kErrInvalidCall
  // of bad input.
  if (Failed(r)) return Fail(error, "the device cannot create the texture", r);
  r = FillLevels(texture, image);
  if (Failed(r)) {
    // The texture has not been handed out yet, so nobody else could release it.
    texture->Release();
    return Fail(error, "the texture's levels cannot be locked", r);
  }
  *out = texture;
  return kOk;
}

Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, size_t size, CubeTexture** out,
                                         std::string* error) {
  if (!out) return kErrInvalidCall;
  *out = nullptr;
  if (!device) return Fail(error, "no device");
  Image image;
  if (!LoadImage(data, size, kFromFile, kFromFile, kFromFile, 0, image, error)) return kErrInvalidCall;
  if (!image.cube) return Fail(error, "not a cube file");
  CubeTexture* texture = nullptr;
  // One edge length is enough, because PrepareImage refuses a cube whose faces are not square.
  Result r = device->CreateCubeTexture(image.width, image.levels, 0, image.format, kPoolManaged, &texture);
  if (Failed(r)) return Fail(error, "the device cannot create the cube texture", r);
  r = FillLevels(texture, image);
  if (Failed(r)) {
    texture->Release();
    return Fail(error, "the texture's levels cannot be locked", r);
  }
  *out = texture;
  return kOk;
}

bool SurfaceToRgba(Surface* surface, std::vector<uint8_t>& rgba) {
  if (!surface) return false;
  const uint32_t w = surface->GetWidth(), h = surface->GetHeight();
  // The CPU copy needs no round trip through the device and may be in any format ToRgba knows; the
  // read-back below gives 32-bit pixels instead.
  if (surface->HasCpuCopy()) {
    const std::vector<uint8_t>& bytes = surface->Bytes();
    return ToRgba(surface->GetFormat(), bytes.data(), bytes.size(), w, h, rgba);
  }
  std::vector<uint32_t> pixels;
  // The count must match the surface's size, because SaveSurfaceToMemory has the encoder read
  // width x height pixels from the result.
  if (!surface->GetDevice() || Failed(surface->GetDevice()->ReadPixels(surface, pixels)) ||
      pixels.size() != size_t(w) * h)
    return false;
  rgba.resize(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Alpha is in the top byte, then red, green and blue: 0x80FF4020 becomes FF, 40, 20, 80.
    rgba[i * 4] = uint8_t(pixels[i] >> 16);
    rgba[i * 4 + 1] = uint8_t(pixels[i] >> 8);
    rgba[i * 4 + 2] = uint8_t(pixels[i]);
    rgba[i * 4 + 3] = uint8_t(pixels[i] >> 24);
  }
  return true;
}

bool SaveSurfaceToMemory(Surface* surface, FileType type, std::vector<uint8_t>& out) {
  std::vector<uint8_t> rgba;
  if (!SurfaceToRgba(surface, rgba)) return false;
  return EncodeImageFile(type, rgba.data(), surface->GetWidth(), surface->GetHeight(), out);
}

bool SaveTextureToMemory(Texture* texture, FileType type, std::vector<uint8_t>& out) {
  if (!texture) return false;
  Surface* level = nullptr;
  // GetSurfaceLevel hands out a reference, which has to be given back whether or not the encoding
  // works; hence the result is stored before the release.
  if (Failed(texture->GetSurfaceLevel(0, &level))) return false;
  const bool ok = SaveSurfaceToMemory(level, type, out);
  level->Release();
  return ok;
}

namespace {
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // A failed open leaves the stream in an error state in which write does nothing, so the test at
  // the end covers the open as well.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}
}  // namespace

bool SaveSurfaceToFile(const std::string& path, Surface* surface, FileType type) {
  std::vector<uint8_t> bytes;
  // Encoding comes first, so a surface that cannot be read or encoded leaves an existing file at
  // the path untouched.
  return SaveSurfaceToMemory(surface, type, bytes) && WriteFile(path, bytes);
}

bool SaveTextureToFile(const std::string& path, Texture* texture, FileType type) {
  std::vector<uint8_t> bytes;
  return SaveTextureToMemory(texture, type, bytes) && WriteFile(path, bytes);
}

Result ConvertSurfaceToX8R8G8B8(Surface* surface, Surface** out) {
  if (!out) return kErrInvalidCall;
  *out = nullptr;
  std::vector<uint8_t> rgba;
  // The device is checked even for a surface with a CPU copy, since the new surface is created on
  // the same device.
  if (!surface || !surface->GetDevice() || !SurfaceToRgba(surface, rgba)) return kErrInvalidCall;
  Surface* converted = nullptr;
  Result r = surface->GetDevice()->CreateOffscreenPlainSurface(surface->GetWidth(), surface->GetHeight(),
                                                               kFmtX8R8G8B8, kPoolSystemMem, &converted);
  if (Failed(r)) return r;
  std::vector<uint8_t> bytes;
  // The format is one FromRgba knows, so its result needs no check. The source's alpha is dropped
  // and the unused byte set to 255.
  FromRgba(kFmtX8R8G8B8, rgba.data(), surface->GetWidth(), surface->GetHeight(), bytes);
  LockedRect locked;
  r = converted->LockRect(&locked, nullptr, 0);
  if (Failed(r)) {
    converted->Release();
    return r;
  }
  std::memcpy(locked.bits, bytes.data(), bytes.size());
  converted->UnlockRect();
  *out = converted;
  return kOk;
}

}  // namespace Platform::Image
