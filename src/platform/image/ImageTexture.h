// Textures and surfaces of the render-device layer from image files in memory,
// and back to files: what the renderer asked of D3DX's texture functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/image/ImageFile.h"

namespace Platform::Image {

// "Take it from the file" for sizes, level counts and formats (D3DX_DEFAULT).
inline constexpr uint32_t kFromFile = 0xFFFFFFFF;

// A texture made from a file in memory: width and height kFromFile (or 0) take
// the file's own size, otherwise the picture is resized to them with the linear
// filter; levels kFromFile (or 0) make the full chain, levels the file lacks
// being filtered down linearly; format 0 keeps the file's (24-bit DDS and
// pictures without alpha as X8R8G8B8). On failure *out is null and `error`
// (when given) says why.
Gfx::Result CreateTextureFromFileInMemory(Gfx::Device* device, const void* data, size_t size, uint32_t width,
                                          uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                          uint32_t pool, Gfx::Texture** out, std::string* error = nullptr);
// A cube texture from a DDS cube file, with the file's size and format and the
// full chain, MANAGED.
Gfx::Result CreateCubeTextureFromFileInMemory(Gfx::Device* device, const void* data, size_t size,
                                              Gfx::CubeTexture** out, std::string* error = nullptr);

// The texels of a surface as RGBA: levels with a CPU copy directly, render
// targets and the back buffer through the device's read-back.
bool SurfaceToRgba(Gfx::Surface* surface, std::vector<uint8_t>& rgba);
// A surface or level 0 of a texture as a JPEG, TGA, PNG or BMP file in memory,
// or written to a path of the operating system.
bool SaveSurfaceToMemory(Gfx::Surface* surface, FileType type, std::vector<uint8_t>& out);
bool SaveTextureToMemory(Gfx::Texture* texture, FileType type, std::vector<uint8_t>& out);
bool SaveSurfaceToFile(const std::string& path, Gfx::Surface* surface, FileType type);
bool SaveTextureToFile(const std::string& path, Gfx::Texture* texture, FileType type);
// A SYSTEMMEM plain surface of the same size in X8R8G8B8 with the surface's
// texels (the 2D interface's screenshots and thumbnails).
Gfx::Result ConvertSurfaceToX8R8G8B8(Gfx::Surface* surface, Gfx::Surface** out);

}  // namespace Platform::Image
