// The hash and key comparison of the renderer's name-keyed tables (textures, the
// DDS header cache, the 2D interface's caches): names are the same key when they
// are equal after lowering ASCII letters; nothing else is normalised.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace VNX {

// 0xdeadbeef plus up to 15 sampled bytes (every n/16 + 1 th, each lowered and
// taken as a signed byte), with 32-bit wrap-around: "abc" and "ABC" give
// 0xdeadc015.
uint32_t TextureNameHash(std::string_view name);
// Equal length and equal bytes after lowering 'A' to 'Z'.
bool TextureNameEqual(std::string_view a, std::string_view b);

struct TextureNameHasher {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return TextureNameHash(name); }
};
struct TextureNameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return TextureNameEqual(a, b); }
};

}  // namespace VNX
