/*
 * Hashes and compares texture names through one ASCII-lowering helper, so names that compare equal
 * also hash equal, as hashed containers require.
 */
#include "vnx/device/tex/txNameHash.h"

namespace VNX {

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

uint32_t TextureNameHash(std::string_view name) {
  uint32_t hash = 0xdeadbeef;
  const size_t n = name.size();
  if (n == 0) return hash;
  const size_t step = n / 16 + 1;
  // A 40-byte name has step 3 and adds bytes 0, 3 and so on to 36.
  for (size_t i = 0; i + step <= n; i += step)
    hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(LowerAscii(name[i]))));
  return hash;
}

bool TextureNameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace VNX
