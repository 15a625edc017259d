// Bit streams of the page coders: bits most significant first within each byte,
// bytes in increasing order.
#pragma once
#include <cstring>

#include "qtk/sys/qtkTypes.h"

namespace QTK::Blk {

class BitWriter {
 public:
  // The output is expected zeroed: bits are ORed in.
  BitWriter(u8* out, u32 capacity) : m_out(out), m_capacity(capacity) {}
  // Appends the low `bits` bits of the value (at most 32). When they would need
  // byte `capacity` or beyond, nothing is written, the writer counts as
  // overflowed and the answer is false.
  bool Put(u32 value, u32 bits) {
    if ((m_bit + bits + 7) / 8 > m_capacity) {
      m_overflow = true;
      return false;
    }
    while (bits) {
      const u32 room = 8 - static_cast<u32>(m_bit & 7);
      const u32 take = bits < room ? bits : room;
      const u32 chunk = static_cast<u32>((static_cast<u64>(value) >> (bits - take)) & ((1u << take) - 1));
      m_out[m_bit >> 3] |= static_cast<u8>(chunk << (room - take));
      m_bit += take;
      bits -= take;
    }
    return true;
  }
  bool Overflow() const { return m_overflow; }
  // The bytes that hold written bits, the last partly filled one included.
  u32 Bytes() const { return static_cast<u32>((m_bit + 7) / 8); }

 private:
  u8* m_out;
  u32 m_capacity;
  u64 m_bit = 0;
  bool m_overflow = false;
};

// Bits past the end read as zero; callers test Fits before reading, or PastEnd
// after it.
class BitReader {
 public:
  BitReader(const u8* in, u32 size) : m_in(in), m_size(size) {}
  bool Fits(u32 bits) const { return m_bit + bits <= static_cast<u64>(m_size) * 8; }
  // The next `bits` bits (at most 32) without consuming them.
  u32 Peek(u32 bits) const {
    if (bits == 0) return 0;
    const u64 byte = m_bit >> 3;
    u64 window = 0;
    if (byte + 8 <= m_size) {
      std::memcpy(&window, m_in + byte, 8);
      window = __builtin_bswap64(window);
    } else {
      for (u64 i = 0; i < 8; ++i) window = (window << 8) | (byte + i < m_size ? m_in[byte + i] : 0u);
    }
    window <<= (m_bit & 7);
    return static_cast<u32>(window >> (64 - bits));
  }
  void Skip(u32 bits) { m_bit += bits; }
  // Moves to an absolute bit position.
  void Seek(u64 bit) { m_bit = bit; }
  u32 Get(u32 bits) {
    const u32 v = Peek(bits);
    m_bit += bits;
    return v;
  }
  u64 Position() const { return m_bit; }
  u64 ByteIndex() const { return m_bit >> 3; }
  bool PastEnd() const { return m_bit > static_cast<u64>(m_size) * 8; }

 private:
  const u8* m_in;
  u32 m_size;
  u64 m_bit = 0;
};

// Copies a match of `length` bytes that starts `distance` bytes (at least 1)
// before d, byte after byte in effect, so that a match may overlap what it
// writes. `room` is how many bytes may be written from d on (at least length);
// with room for a whole word past the match and a distance of a word or more,
// the copy goes by words, each reading only bytes written before it.
inline void CopyMatch(u8* d, u32 distance, u32 length, u64 room) {
  const u8* s = d - distance;
  if (distance == 1) {
    std::memset(d, *s, length);
  } else if (static_cast<u64>(length) + 7 > room) {
    for (u32 i = 0; i < length; ++i) d[i] = s[i];
  } else if (distance >= 8) {
    for (u32 i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
  } else {
    // A short distance repeats a pattern of `distance` bytes: the first word
    // goes byte by byte, the later ones copy a whole number of patterns back
    // (at least a word), so that each reads only bytes written before it.
    for (u32 i = 0; i < 8; ++i) d[i] = s[i];
    const u32 period = distance * ((8 + distance - 1) / distance);
    for (u32 i = 8; i < length; i += 8) std::memcpy(d + i, d + i - period, 8);
  }
}

}  // namespace QTK::Blk
