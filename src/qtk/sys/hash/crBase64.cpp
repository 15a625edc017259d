/*
 * Encodes bytes as Base64 text with line breaks and decodes such text again. The encoder indexes
 * the alphabet string directly, while the decoder uses a 256-entry table built from the same
 * string at compile time, so both directions agree. Decoding works on groups of four characters
 * and reports the length with or without an output.
 */
#include "qtk/sys/hash/crBase64.h"

#include <array>

namespace QTK {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr i8 kSkip = -2;
constexpr i8 kPad = -3;

constexpr std::array<i8, 256> MakeDecodeTable() {
  std::array<i8, 256> t{};
  for (int i = 0; i < 64; ++i) t[static_cast<u8>(kAlphabet[i])] = static_cast<i8>(i);
  t['\n'] = kSkip;
  t['\r'] = kSkip;
  t['\\'] = kSkip;
  t['='] = kPad;
  return t;
}
constexpr std::array<i8, 256> kDecode = MakeDecodeTable();

}  // namespace

const std::string& Base64Alphabet() {
  static const std::string alphabet(kAlphabet);
  return alphabet;
}

std::string Base64Encode(const void* data, u32 count) {
  const u8* in = static_cast<const u8*>(data);
  std::string out;
  out.reserve((static_cast<size_t>(count) + 2) / 3 * 4 * 78 / 74 + 4);
  size_t last[4] = {};  // where the final group's characters went
  for (u32 i = 0; i < count; i += 3) {
    const u32 b0 = in[i];
    const u32 b1 = i + 1 < count ? in[i + 1] : 0;
    const u32 b2 = i + 2 < count ? in[i + 2] : 0;
    const u32 v = (b0 << 16) | (b1 << 8) | b2;
    for (int k = 0; k < 4; ++k) {
      // The position is noted before a break can follow the character. For 56 bytes the last
      // character sits at index 75 and the break at 76 and 77, so '=' must replace index 75, not
      // the end of the text.
      last[k] = out.size();
      out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
      if (out.size() % 76 == 0) out.append("\\\n");
    }
  }
  if (count % 3 == 2) {
    out[last[3]] = '=';
  } else if (count % 3 == 1) {
    out[last[2]] = '=';
    out[last[3]] = '=';
  }
  return out;
}

i32 Base64Decode(const char* text, u8* output, u32 capacity) {
  if (!text) return 0;
  const u8* p = reinterpret_cast<const u8*>(text);
  u64 position = 0;
  u64 padding = 0;
  while (*p) {
    u32 value = 0;
    int chars = 0, pads = 0;
    while (chars < 4 && *p) {
      const i8 code = kDecode[*p++];
      if (code == kSkip) continue;
      if (code == kPad)
        ++pads;
      else if (code >= 0)
        value |= static_cast<u32>(code) << (18 - 6 * chars);
      ++chars;
    }
    // A group of nothing but padding yields no bytes and its padding is not
    // counted, so that the result never drops below zero.
    if (chars == pads) continue;
    // The position advances even when nothing is stored, which is how measuring works. "QQ=="
    // advances it by 3 and counts 2 pads, giving length 1; the two zero bytes after 0x41 are still
    // stored if capacity allows.
    for (int k = 0; k < 3; ++k, ++position)
      if (output && position < capacity) output[position] = static_cast<u8>(value >> (16 - 8 * k));
    padding += static_cast<u64>(pads);
  }
  const u64 length = position - padding;
  return length > 0x7fffffffu ? 0x7fffffff : static_cast<i32>(length);
}

}  // namespace QTK
