/*
 * Packs a buffer into a bit stream of literals and back-references, unpacks it again, and plugs
 * both into the paged block class. A token is a 1 flag with an 8-bit literal, or a 0 flag with an
 * offset and a length whose widths come from the parameter byte. Decoding needs the parameter used
 * for encoding, so CLZSSBlock keeps it in the extra header. The plain functions report failure as
 * false, which EncodePage and DecodePage turn into ExInvalidFormat.
 */
#include <cstring>
#include <vector>

#include "qtk/fs/blk/blkBits.h"
#include "qtk/fs/blk/blkCoders.h"

namespace QTK {

namespace {

// The high four bits give the offset width, the low four the length width: 0xC4 means 12 and 4, a
// window of 4096 bytes and lengths 2 to 17. The upper limits cap a match at 1 + 12 + 5 = 18 bits,
// which the three-token load in LZSSDecode relies on.
bool ValidParameter(u8 p) {
  const u32 o = p >> 4, l = p & 15;
  return o >= 10 && o <= 12 && l >= 1 && l <= 5;
}

using Blk::BitReader;
using Blk::BitWriter;

}  // namespace

bool LZSSDecode(const u8* source, u32 n, u8* destination, u32& size, u8 parameter) {
  const u32 capacity = size;
  if (n == 0) {
    size = 0;
    return true;
  }
  if (!ValidParameter(parameter)) return false;
  const u32 offsetBits = parameter >> 4, lengthBits = parameter & 15;
  const u32 matchBits = 1 + offsetBits + lengthBits;
  const u32 window = 1u << offsetBits;
  u32 out = 0;
  // Copies one match; false when it reaches outside the output.
  auto copy = [&](u32 o, u32 length) {
    if (length > capacity - out) return false;
    u8* d = destination + out;
    if (o == 0) {
      // Skipped bytes: nothing is written there, we leave zeros.
      std::memset(d, 0, length);
    } else {
      // The offset is stored as window minus distance: with 12 bits, 4091 means 5 bytes back.
      const u32 distance = window - o;
      if (distance > out) return false;  // before the start of the output
      Blk::CopyMatch(d, distance, length, capacity - out);
    }
    out += length;
    return true;
  };

  // While eight bytes can be read at the current byte, one load holds at least
  // 57 bits: three tokens of at most 18 bits each, whose bits are all there and
  // after which the stream has not reached its last byte.
  u64 bit = 0;
  if (n >= 8) {
    const u64 fastEnd = static_cast<u64>(n - 7) * 8;
    while (bit < fastEnd) {
      u64 w;
      std::memcpy(&w, source + (bit >> 3), 8);
      w = __builtin_bswap64(w) << (bit & 7);
      for (int token = 0; token < 3; ++token) {
        if (w >> 63) {
          if (out >= capacity) return false;
          destination[out++] = static_cast<u8>(w >> 55);
          w <<= 9;
          bit += 9;
        } else {
          const u32 o = static_cast<u32>((w << 1) >> (64 - offsetBits));
          const u32 l = static_cast<u32>((w << (1 + offsetBits)) >> (64 - lengthBits));
          w <<= matchBits;
          bit += matchBits;
          if (!copy(o, l + 2)) return false;
        }
      }
    }
  }

  // The last bytes, each read checked.
  BitReader in(source, n);
  in.Seek(bit);
  // A token takes at least 9 bits, so none can start in the last byte and the loop stops there.
  // The forced first pass makes a one-byte stream fail the bit checks instead of decoding to
  // nothing.
  bool first = bit == 0;
  while (first || in.ByteIndex() < static_cast<u64>(n) - 1) {
    first = false;
    if (!in.Fits(1)) return false;
    const u32 flag = in.Get(1);
    if (flag) {
      if (!in.Fits(8) || out >= capacity) return false;
      destination[out++] = static_cast<u8>(in.Get(8));
    } else {
      if (!in.Fits(offsetBits + lengthBits)) return false;
      const u32 o = in.Get(offsetBits);
      const u32 l = in.Get(lengthBits);
      if (!copy(o, l + 2)) return false;
    }
  }
  size = out;
  return true;
}

// A literal costs 9 bits, so input without matches grows by an eighth: 32768 bytes need 36864.
// With too little capacity the result is false and `size` keeps its value.
bool LZSSEncode(const u8* source, u32 n, u8* destination, u32& size, u8 parameter) {
  const u32 capacity = size;
  if (n == 0) {
    size = 0;
    return true;
  }
  if (!ValidParameter(parameter) || !source || !destination) return false;
  std::memset(destination, 0, capacity);
  const u32 offsetBits = parameter >> 4, lengthBits = parameter & 15;
  const u32 window = 1u << offsetBits;
  const u32 maxLength = (1u << lengthBits) + 1;
  // Greedy longest match, candidates found through chains of positions that start
  // with the same two bytes; the nearest of equally long matches wins.
  constexpr u32 kMaxCandidates = 128;
  std::vector<i32> head(65536, -1);
  std::vector<i32> previous(n, -1);
  auto insert = [&](u32 q) {
    if (q + 1 >= n) return;
    const u32 h = source[q] | (source[q + 1] << 8);
    previous[q] = head[h];
    head[h] = static_cast<i32>(q);
  };
  BitWriter out(destination, capacity);
  if (!out.Put(0x100u | source[0], 9)) return false;
  insert(0);
  u32 p = 1;
  while (p < n) {
    const u32 limit = std::min(n - p, maxLength);
    u32 bestLength = 0, bestPosition = 0;
    if (limit >= 2) {
      i32 candidate = head[source[p] | (source[p + 1] << 8)];
      for (u32 tries = 0; candidate >= 0 && tries < kMaxCandidates; ++tries) {
        const u32 c = static_cast<u32>(candidate);
        // Chains run from the nearest position to the farthest, so no later link can be in reach
        // either. The limit of window - 1 also keeps the stored offset above 0, which the decoder
        // takes as a run of zeros.
        if (p - c > window - 1) break;
        u32 length = 0;
        while (length < limit && source[c + length] == source[p + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestPosition = c;
          if (length == limit) break;
        }
        candidate = previous[c];
      }
    }
    u32 covered;
    // Two literals cost 18 bits and a match at most 18, so even a two-byte match never makes the
    // output longer.
    if (bestLength < 2) {
      if (!out.Put(0x100u | source[p], 9)) return false;
      covered = 1;
    } else {
      const u32 o = window - (p - bestPosition);
      if (!out.Put(0, 1) || !out.Put(o, offsetBits) || !out.Put(bestLength - 2, lengthBits)) return false;
      covered = bestLength;
    }
    // Positions inside a match are linked too, so later matches can start there. Linking after the
    // search keeps p from finding itself.
    for (u32 i = 0; i < covered; ++i) insert(p + i);
    p += covered;
  }
  size = out.Bytes();
  return true;
}

void CLZSSBlock::ReadExtraHeader(RCPtr<IBlock> inner, u32 offset) { inner->Read(offset, &m_parameter, 1); }

void CLZSSBlock::WriteExtraHeader(RCPtr<IBlock> inner, u32 offset) {
  const u8 bytes[2] = {m_parameter, 0};
  inner->Write(offset, bytes, 2);
}

void CLZSSBlock::EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) {
  if (!LZSSEncode(source, sourceSize, destination, destinationSize, m_parameter)) {
    QTK_THROW(ExInvalidFormat("LZSS could not encode a page"));
  }
}

void CLZSSBlock::DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) {
  if (!LZSSDecode(source, sourceSize, destination, destinationSize, m_parameter)) {
    QTK_THROW(ExInvalidFormat("damaged LZSS page"));
  }
}

// `block` is assigned last, so when ReadPageTable throws the caller's pointer is unchanged.
void OpenLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner) {
  RCPtr<CLZSSBlock> b(new CLZSSBlock());
  b->ReadPageTable(inner);
  block = b.Get();
}

RCPtr<IBlock> OpenLZSSBlock(RCPtr<IBlock> inner) {
  RCPtr<IBlock> b;
  OpenLZSSBlock(b, inner);
  return b;
}

void CreateLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner, u32 pageSize, u8 parameter) {
  RCPtr<CLZSSBlock> b(new CLZSSBlock(parameter));
  b->InitEmpty(inner, pageSize);
  block = b.Get();
}

RCPtr<IBlock> CreateLZSSBlock(RCPtr<IBlock> inner, u32 pageSize, u8 parameter) {
  RCPtr<IBlock> b;
  CreateLZSSBlock(b, inner, pageSize, parameter);
  return b;
}

}  // namespace QTK
