/*
 * Holds independent helpers without shared state: a byte-string hash, lookups and joins on path
 * text, a bit search and an integer colour conversion. The lookups return pointers into the
 * caller's text, so they are valid as long as that text is. Both JoinPath forms measure first and
 * write second through the same two helpers, and the one with a capacity checks the measured
 * length in between.
 */
#include "qtk/sys/hash/crHash.h"

#include <cstring>

namespace QTK {

namespace {
inline u32 Read16(const u8* p) { return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8); }
}  // namespace

u32 SuperFastHash(const void* data, u32 length) {
  if (!data) return 0;
  const u8* p = static_cast<const u8*>(data);
  u32 h = length;
  for (u32 groups = length / 4; groups > 0; --groups, p += 4) {
    h += Read16(p);
    h = h ^ (Read16(p + 2) << 11) ^ (h << 16);
    h += h >> 11;
  }
  // The one to three bytes left after the groups of four get their own mixing, so no byte past
  // length is read.
  switch (length & 3) {
    case 3:
      h += Read16(p);
      h = h ^ (h << 16) ^ (static_cast<u32>(p[2]) << 18);
      h += h >> 11;
      break;
    case 2:
      h += Read16(p);
      h ^= h << 11;
      h += h >> 17;
      break;
    case 1:
      h += p[0];
      h ^= h << 10;
      h += h >> 1;
      break;
    default:
      break;
  }
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 2;
  h += h >> 15;
  h ^= h << 10;
  return h;
}

u32 HashString(const char* text) {
  if (!text) return 0;
  return SuperFastHash(text, static_cast<u32>(std::strlen(text)));
}

const char* FindFileName(const char* path) {
  if (!path || !*path) return nullptr;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* FindExtension(const char* path) {
  if (!path || !*path) return nullptr;
  const char* dot = std::strrchr(path, '.');
  return dot ? dot + 1 : nullptr;
}

namespace {
// Length of the result and whether a separator goes between folder and name.
size_t JoinedLength(const char* folder, const char* name, size_t& folderLen, bool& separator) {
  // The folder is measured before any writing, because the name may later land on the terminator
  // of a folder that shares the output buffer.
  folderLen = folder ? std::strlen(folder) : 0;
  separator = folderLen > 0 && folder[folderLen - 1] != '/' && folder[folderLen - 1] != '\\';
  return folderLen + (separator ? 1 : 0) + (name ? std::strlen(name) : 0);
}

void WriteJoined(char* output, const char* folder, size_t folderLen, bool separator, const char* name) {
  const size_t nameLen = name ? std::strlen(name) : 0;
  // The name is placed first (memmove), then the folder, so that either input
  // may share the output buffer.
  std::memmove(output + folderLen + (separator ? 1 : 0), name ? name : "", nameLen + 1);
  if (folderLen && output != folder) std::memmove(output, folder, folderLen);
  if (separator) output[folderLen] = '/';
}
}  // namespace

void JoinPath(char* output, const char* folder, const char* name) {
  size_t folderLen;
  bool separator;
  JoinedLength(folder, name, folderLen, separator);
  WriteJoined(output, folder, folderLen, separator, name);
}

bool JoinPath(char* output, size_t capacity, const char* folder, const char* name) {
  if (!output || capacity == 0) return false;
  size_t folderLen;
  bool separator;
  // The measured length excludes the terminator, hence >=. "data" and "a.ini" give 4 + 1 + 5 = 10
  // and need a capacity of 11.
  if (JoinedLength(folder, name, folderLen, separator) >= capacity) {
    output[0] = 0;
    return false;
  }
  WriteJoined(output, folder, folderLen, separator, name);
  return true;
}

u32 HighestBit(u32 value) {
  u32 result = 0;
  // Halves the search range at each step. For 0x50 the shifts 16 and 8 find nothing, 4 leaves 5, 2
  // leaves 1, and the result is 4 + 2 = 6.
  for (u32 shift = 16; shift > 0; shift >>= 1) {
    if (value >> shift) {
      result += shift;
      value >>= shift;
    }
  }
  return result;
}

u32 HsvToRgb(u32 hsv) {
  const i32 H = static_cast<i32>((hsv >> 20) & 1023);
  const i32 S = static_cast<i32>((hsv >> 10) & 1023);
  const i32 V = static_cast<i32>(hsv & 1023);
  const i32 W = V >> 2;
  i32 R, G, B;
  if (S == 0) {
    R = G = B = W;
  } else {
    // Each sector spans 170 hue steps, so six cover 0 to 1019. Hues 1020 to 1023 give sector 6 and
    // return 0, though without saturation they still give grey.
    const i32 sector = H / 170;
    if (sector == 6) return 0;
    // A factor of up to 1024 times a 10-bit value, shifted by 12, fits 8 bits. Hue 85 with S and V
    // at 1023 gives p 0, f 511 and t 127, so the result is 0xFF7F00.
    const i32 p = ((1024 - S) * V) >> 12;
    const i32 f = (H - 170 * sector) * S / 170;
    const i32 t = (((f - S + 1024) * V) >> 12) & 255;
    const i32 q = (((1024 - f) * V) >> 12) & 255;
    switch (sector) {
      case 0: R = W; G = t; B = p; break;
      case 1: R = q; G = W; B = p; break;
      case 2: R = p; G = W; B = t; break;
      case 3: R = p; G = q; B = W; break;
      case 4: R = t; G = p; B = W; break;
      default: R = W; G = p; B = q; break;
    }
  }
  return (static_cast<u32>(R) << 16) | (static_cast<u32>(G) << 8) | static_cast<u32>(B);
}

}  // namespace QTK
