/*
 * Computes MD5 digests of data that arrives in pieces of any size. Init sets the starting state,
 * Update collects bytes in a 64-byte buffer and passes each full block to Transform, and Final
 * pads the message through Update itself before writing the digest and its hexadecimal text. The
 * bit count serves both as the message length and as the fill level of the buffer. Init must run
 * again before the next message, since Final leaves the state and the count as they are.
 */
#include "qtk/sys/hash/crMD5.h"

#include <cstring>

namespace QTK {

namespace {

// The count must stay between 1 and 31, as a shift by 32 would be undefined; the rounds use 4 to
// 23.
inline u32 Rotl(u32 x, u32 n) { return (x << n) | (x >> (32 - n)); }
inline u32 F(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }
inline u32 G(u32 x, u32 y, u32 z) { return (x & z) | (y & ~z); }
inline u32 H(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
inline u32 I(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }

inline void FF(u32& a, u32 b, u32 c, u32 d, u32 x, u32 s, u32 ac) { a = Rotl(a + F(b, c, d) + x + ac, s) + b; }
inline void GG(u32& a, u32 b, u32 c, u32 d, u32 x, u32 s, u32 ac) { a = Rotl(a + G(b, c, d) + x + ac, s) + b; }
inline void HH(u32& a, u32 b, u32 c, u32 d, u32 x, u32 s, u32 ac) { a = Rotl(a + H(b, c, d) + x + ac, s) + b; }
inline void II(u32& a, u32 b, u32 c, u32 d, u32 x, u32 s, u32 ac) { a = Rotl(a + I(b, c, d) + x + ac, s) + b; }

// Shifts rather than a memory copy keep the byte order the same on every processor.
void EncodeLE(u8* out, const u32* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[4 * i] = static_cast<u8>(in[i]);
    out[4 * i + 1] = static_cast<u8>(in[i] >> 8);
    out[4 * i + 2] = static_cast<u8>(in[i] >> 16);
    out[4 * i + 3] = static_cast<u8>(in[i] >> 24);
  }
}

}  // namespace

void MD5Hash::Init() {
  // The earlier digest and its text are not cleared here, so they stay readable until the next
  // Final.
  m_count[0] = m_count[1] = 0;
  m_state[0] = 0x67452301u;
  m_state[1] = 0xefcdab89u;
  m_state[2] = 0x98badcfeu;
  m_state[3] = 0x10325476u;
  std::memset(m_padding, 0, sizeof(m_padding));
  m_padding[0] = 0x80;
}

void MD5Hash::Update(const void* data, size_t count) {
  const u8* input = static_cast<const u8*>(data);
  while (count > 0) {
    // Fed in pieces whose bit count fits a 32-bit word.
    const u32 n = count > 0x10000000u ? 0x10000000u : static_cast<u32>(count);
    // The count is in bits, so shifting by 3 and masking gives the bytes waiting in the buffer.
    u32 index = (m_count[0] >> 3) & 0x3F;
    const u32 bits = n << 3;
    m_count[0] += bits;
    // A sum smaller than what was added means that the low word wrapped, so a carry goes to the
    // high word.
    if (m_count[0] < bits) ++m_count[1];
    m_count[1] += n >> 29;
    const u32 partLen = 64 - index;
    u32 i = 0;
    // With 60 bytes waiting and 10 new ones, 4 complete the block and the other 6 start the next.
    // Whole blocks after the first are read straight from the input without passing through the
    // buffer.
    if (n >= partLen) {
      std::memcpy(&m_buffer[index], input, partLen);
      Transform(m_buffer);
      for (i = partLen; i + 63 < n; i += 64) Transform(input + i);
      index = 0;
    }
    std::memcpy(&m_buffer[index], input + i, n - i);
    input += n;
    count -= n;
  }
}

void MD5Hash::Final() {
  u8 bits[8];
  // The length is saved before padding, because the Update calls below add the padding to m_count.
  EncodeLE(bits, m_count, 2);
  const u32 index = (m_count[0] >> 3) & 0x3F;
  // Leaves exactly 8 bytes of a block for the length. An index of 3 needs 53 bytes and 56 needs
  // 64, so the result is 1 to 64 and never exceeds m_padding.
  const u32 padLen = index < 56 ? 56 - index : 120 - index;
  Update(m_padding, padLen);
  // These 8 bytes complete the block, so Update runs the last Transform before the state is read.
  Update(bits, 8);
  EncodeLE(m_digest, m_state, 4);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    m_hex[2 * i] = kHex[m_digest[i] >> 4];
    m_hex[2 * i + 1] = kHex[m_digest[i] & 15];
  }
  m_hex[32] = 0;
}

// Words are assembled byte by byte, low byte first, so the block may have any alignment and the
// host's byte order does not matter.
void MD5Hash::Transform(const u8 block[64]) {
  u32 x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<u32>(block[4 * i]) | (static_cast<u32>(block[4 * i + 1]) << 8) |
           (static_cast<u32>(block[4 * i + 2]) << 16) | (static_cast<u32>(block[4 * i + 3]) << 24);
  u32 a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

  FF(a, b, c, d, x[0], 7, 0xd76aa478); FF(d, a, b, c, x[1], 12, 0xe8c7b756);
  FF(c, d, a, b, x[2], 17, 0x242070db); FF(b, c, d, a, x[3], 22, 0xc1bdceee);
  FF(a, b, c, d, x[4], 7, 0xf57c0faf); FF(d, a, b, c, x[5], 12, 0x4787c62a);
  FF(c, d, a, b, x[6], 17, 0xa8304613); FF(b, c, d, a, x[7], 22, 0xfd469501);
  FF(a, b, c, d, x[8], 7, 0x698098d8); FF(d, a, b, c, x[9], 12, 0x8b44f7af);
  FF(c, d, a, b, x[10], 17, 0xffff5bb1); FF(b, c, d, a, x[11], 22, 0x895cd7be);
  FF(a, b, c, d, x[12], 7, 0x6b901122); FF(d, a, b, c, x[13], 12, 0xfd987193);
  FF(c, d, a, b, x[14], 17, 0xa679438e); FF(b, c, d, a, x[15], 22, 0x49b40821);

  // Each round visits all 16 words in its own order: this one steps by 5 from word 1, the next by
  // 3 from 5, the last by 7 from 0, all modulo 16.
  GG(a, b, c, d, x[1], 5, 0xf61e2562); GG(d, a, b, c, x[6], 9, 0xc040b340);
  GG(c, d, a, b, x[11], 14, 0x265e5a51); GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], 5, 0xd62f105d); GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xd8a1e681); GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], 5, 0x21e1cde6); GG(d, a, b, c, x[14], 9, 0xc33707d6);
  GG(c, d, a, b, x[3], 14, 0xf4d50d87); GG(b, c, d, a, x[8], 20, 0x455a14ed);
  GG(a, b, c, d, x[13], 5, 0xa9e3e905); GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
  GG(c, d, a, b, x[7], 14, 0x676f02d9); GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  HH(a, b, c, d, x[5], 4, 0xfffa3942); HH(d, a, b, c, x[8], 11, 0x8771f681);
  HH(c, d, a, b, x[11], 16, 0x6d9d6122); HH(b, c, d, a, x[14], 23, 0xfde5380c);
  HH(a, b, c, d, x[1], 4, 0xa4beea44); HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
  HH(c, d, a, b, x[7], 16, 0xf6bb4b60); HH(b, c, d, a, x[10], 23, 0xbebfbc70);
  HH(a, b, c, d, x[13], 4, 0x289b7ec6); HH(d, a, b, c, x[0], 11, 0xeaa127fa);
  HH(c, d, a, b, x[3], 16, 0xd4ef3085); HH(b, c, d, a, x[6], 23, 0x04881d05);
  HH(a, b, c, d, x[9], 4, 0xd9d4d039); HH(d, a, b, c, x[12], 11, 0xe6db99e5);
  HH(c, d, a, b, x[15], 16, 0x1fa27cf8); HH(b, c, d, a, x[2], 23, 0xc4ac5665);

  II(a, b, c, d, x[0], 6, 0xf4292244); II(d, a, b, c, x[7], 10, 0x432aff97);
  II(c, d, a, b, x[14], 15, 0xab9423a7); II(b, c, d, a, x[5], 21, 0xfc93a039);
  II(a, b, c, d, x[12], 6, 0x655b59c3); II(d, a, b, c, x[3], 10, 0x8f0ccc92);
  II(c, d, a, b, x[10], 15, 0xffeff47d); II(b, c, d, a, x[1], 21, 0x85845dd1);
  II(a, b, c, d, x[8], 6, 0x6fa87e4f); II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  II(c, d, a, b, x[6], 15, 0xa3014314); II(b, c, d, a, x[13], 21, 0x4e0811a1);
  II(a, b, c, d, x[4], 6, 0xf7537e82); II(d, a, b, c, x[11], 10, 0xbd3af235);
  II(c, d, a, b, x[2], 15, 0x2ad7d2bb); II(b, c, d, a, x[9], 21, 0xeb86d391);

  // Adding to the old state chains this block to the ones before it.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

std::unique_ptr<IHash> CreateMD5Hash() { return std::make_unique<MD5Hash>(); }

}  // namespace QTK
