/*
 * Walks and converts zero-terminated UTF-8 by looking at lead and continuation bytes, without
 * validating sequences. Both buffer conversions check the room left before each write, include the
 * terminator and throw when space runs out. FromWide sizes a string for the worst case and leaves
 * the encoding to FromWideToBuffer.
 */
#include "qtk/sys/text/dtUtf8.h"

namespace QTK::UTF8 {
namespace {

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

u32 UnitsOf(const char16_t* text) {
  u32 n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

u32 Length(const char* text) {
  u32 count = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (!IsContinuation(*p)) ++count;
  }
  return count;
}

const char*& Advance(const char*& position, i32 n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
  for (; n > 0; --n) {
    if (*p == 0) break;
    ++p;
    while (*p != 0 && IsContinuation(*p)) ++p;
  }
  for (; n < 0; ++n) {
    // Steps back one byte, then over continuation bytes, to stop on the character's first byte.
    --p;
    while (IsContinuation(*p)) --p;
  }
  position = reinterpret_cast<const char*>(p);
  return position;
}

void ToWide(const char* text, char16_t* out, char16_t* outEnd) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    if (out == outEnd) QTK_THROW(ExBufferOverflow());
    const unsigned char lead = *p;
    if (lead < 0x80) {
      *out++ = lead;
      if (lead == 0) return;
      ++p;
      continue;
    }
    // Counts the leading one bits, which give the sequence length: 0xE2 has three, so its low four
    // bits are kept and up to two bytes follow.
    int k = 0;
    while (k < 8 && (lead & (0x80u >> k))) ++k;
    // The lead byte's bits below its leading ones, then 6 bits per following byte;
    // only the low 16 bits are kept.
    u32 value = lead & (0xFFu >> (k + 1 > 8 ? 8 : k + 1));
    ++p;
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    for (int i = 1; i < k && *p != 0; ++i, ++p) value = (value << 6) | (*p & 0x3Fu);
    *out++ = static_cast<char16_t>(value & 0xFFFF);
  }
}

void FromWideToBuffer(const char16_t* text, char* out, char* outEnd) {
  for (;; ++text) {
    const u32 unit = *text;
    const int bytes = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    // Checked for the whole unit, so no partial sequence is written.
    if (outEnd - out < bytes) QTK_THROW(ExBufferOverflow());
    if (bytes == 1) {
      *out++ = static_cast<char>(unit);
    } else if (bytes == 2) {
      *out++ = static_cast<char>(0xC0 | (unit >> 6));
      *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (unit >> 12));
      *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    }
    if (unit == 0) return;
  }
}

std::string FromWide(const char16_t* text) {
  const u32 units = UnitsOf(text);
  // A unit needs at most 3 bytes, so this always suffices; the resize below drops the spare bytes.
  std::string buffer(static_cast<size_t>(units) * 4 + 1, '\0');
  FromWideToBuffer(text, buffer.data(), buffer.data() + buffer.size());
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace QTK::UTF8
