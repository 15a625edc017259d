#include <algorithm>
#include <cstring>
#include <vector>

#include "qtk/fs/blk/blkBits.h"
#include "qtk/fs/blk/blkCoders.h"

namespace QTK {

namespace {

constexpr u32 kLiteralSymbols = 286;  // 0-255 bytes, 256-284 lengths, 285 the end
constexpr u32 kEndSymbol = 285;
constexpr u32 kDistanceSymbols = 60;
constexpr u32 kMaxMatch = 258;
constexpr u32 kWindow = 32768;
// The longest code the encoder writes: decoders with two-level 8-bit tables hold 16 bits.
constexpr u32 kMaxCodeLength = 16;

const u16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const u8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const u16 kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u8 kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

u32 LengthCode(u32 length) {
  u32 k = 28;
  while (kLengthBase[k] > length) --k;
  return k;
}

u32 DistanceCode(u32 distance) {
  u32 j = 29;
  while (kDistanceBase[j] > distance) --j;
  return j;
}

u32 DistanceRestBits(u32 j) { return kDistanceExtra[j] ? kDistanceExtra[j] - 1u : 0u; }

// Per symbol, what the decoding loop needs besides the symbol, as base | extra
// bits << 16: for a length symbol its base length and extra bits, for a
// distance symbol 2j + o its base distance plus o and the bits of the rest.
struct SymbolInfo {
  u32 literal[kLiteralSymbols] = {};
  u32 distance[kDistanceSymbols] = {};
  SymbolInfo() {
    for (u32 k = 0; k < 29; ++k) literal[256 + k] = kLengthBase[k] | (static_cast<u32>(kLengthExtra[k]) << 16);
    for (u32 s = 0; s < kDistanceSymbols; ++s)
      distance[s] = (kDistanceBase[s / 2] + (s & 1)) | (DistanceRestBits(s / 2) << 16);
  }
};
const SymbolInfo g_symbolInfo;

struct Level {
  u32 nice, lazy, ringBits;
};
bool LevelSettings(u32 level, Level& out) {
  switch (level) {
    case 1: out = {0, 0, 1}; return true;
    case 2: out = {50, 4, 5}; return true;
    case 3: out = {255, 255, 8}; return true;
    default: return false;
  }
}

using Blk::BitReader;
using Blk::BitWriter;

// Canonical codes: lengths 1 up, symbols of one length in increasing order.
// Returns false for a table that is over-full or not complete (the final code
// must be 0 or a power of two).
bool CanonicalCodes(const std::vector<u8>& lengths, std::vector<u32>& codes) {
  codes.assign(lengths.size(), 0);
  u32 count[256] = {};
  u32 longest = 0;
  for (u8 l : lengths) {
    ++count[l];
    longest = std::max<u32>(longest, l);
  }
  u64 next[256] = {};
  u64 code = 0;
  for (u32 len = 1; len <= longest; ++len) {
    code <<= 1;
    next[len] = code;
    code += count[len];
    if (code > (1ull << len)) return false;
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s]) codes[s] = static_cast<u32>(next[lengths[s]]++);
  }
  return code == 0 || (code & (code - 1)) == 0;
}

// Code lengths by repeated merging of the two least frequent groups.
void BuildLengths(const std::vector<u32>& frequencies, std::vector<u8>& lengths) {
  const size_t n = frequencies.size();
  lengths.assign(n, 0);
  std::vector<u32> freq(frequencies);
  for (;;) {
    std::vector<u32> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<u32>(i);
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return freq[a] > freq[b]; });
    if (freq[order[0]] == 0) return;  // no symbol occurs
    size_t used = 0;
    while (used < n && freq[order[used]] > 0) ++used;
    std::vector<u32> frequency(order.begin(), order.begin() + used);
    for (u32& f : frequency) f = freq[f];
    if (used == 1 && n > 1) {
      // One symbol alone: the next one in the order joins it, so two codes exist.
      frequency.push_back(1);
      ++used;
    }
    std::vector<std::vector<u32>> groups(used);
    for (size_t i = 0; i < used; ++i) groups[i].push_back(order[i]);
    std::vector<u8> len(n, 0);
    while (groups.size() > 1) {
      const size_t a = groups.size() - 2, b = groups.size() - 1;
      const u32 sum = frequency[a] + frequency[b];
      for (u32 s : groups[a]) ++len[s];
      for (u32 s : groups[b]) ++len[s];
      groups[a].insert(groups[a].end(), groups[b].begin(), groups[b].end());
      groups.pop_back();
      frequency.pop_back();
      frequency[a] = sum;
      // Move the merged entry forward past every entry of strictly smaller frequency.
      size_t at = a;
      while (at > 0 && frequency[at - 1] < sum) {
        std::swap(frequency[at - 1], frequency[at]);
        std::swap(groups[at - 1], groups[at]);
        --at;
      }
    }
    u32 longest = 0;
    for (u8 l : len) longest = std::max<u32>(longest, l);
    if (longest <= kMaxCodeLength) {
      lengths = len;
      return;
    }
    // Too deep for the decoder's tables: flatten the frequencies and build again.
    for (u32& f : freq) {
      if (f) f = (f + 1) / 2;
    }
  }
}

u32 Selector(const std::vector<u8>& lengths) {
  u32 m = 0;
  for (u8 l : lengths) m = std::max<u32>(m, l);
  return m < 4 ? 0 : m < 8 ? 1 : m < 16 ? 2 : 3;
}

// A decoding table: one entry (symbol and code length) for every 10-bit prefix
// of the codes of up to 10 bits, the rest found by walking the canonical code
// ranges. The code is prefix-free (CanonicalCodes refuses an over-full table),
// so a pattern that matches no entry matches no code of up to 10 bits either.
class Decoder {
 public:
  // `info` gives each symbol's value for the decoding loop (a base and a count
  // of extra bits, see SymbolInfo), handed out with the symbol.
  bool Init(const std::vector<u8>& lengths, const u32* info) {
    m_info = info;
    std::vector<u32> codes;
    if (!CanonicalCodes(lengths, codes)) return false;
    std::fill(std::begin(m_fast), std::end(m_fast), kNone);
    std::fill(std::begin(m_count), std::end(m_count), 0u);
    m_longest = 0;
    for (size_t s = 0; s < lengths.size(); ++s) {
      const u32 l = lengths[s];
      m_longest = std::max(m_longest, l);
      if (l) ++m_count[l];
      if (l == 0 || l > kFastBits) continue;
      const u32 first = codes[s] << (kFastBits - l);
      const u64 entry = static_cast<u64>(s) | (static_cast<u64>(l) << 16) | (static_cast<u64>(info[s]) << 32);
      for (u32 i = 0; i < (1u << (kFastBits - l)); ++i) m_fast[first + i] = entry;
    }
    // For the longer codes: per length the first code and where its symbols
    // start in the list of symbols ordered by length, then by symbol.
    std::fill(std::begin(m_firstCode), std::end(m_firstCode), 0u);
    std::fill(std::begin(m_firstIndex), std::end(m_firstIndex), 0u);
    u32 place[33] = {};
    for (u32 l = 1, sorted = 0; l <= m_longest; ++l) {
      m_firstIndex[l] = place[l] = sorted;
      sorted += m_count[l];
    }
    for (size_t s = 0; s < lengths.size(); ++s) {
      const u32 l = lengths[s];
      if (l == 0) continue;
      if (place[l] == m_firstIndex[l]) m_firstCode[l] = codes[s];
      m_sorted[place[l]++] = static_cast<u16>(s);
    }
    return true;
  }
  // The symbol whose code begins the 64-bit window (most significant bit first),
  // with its length in `bits`; -1 when the bits are no code of the table.
  int Decode(u64 window, u32& bits, u32& info) const {
    const u64 entry = m_fast[window >> (64 - kFastBits)];
    if (entry != kNone) {
      bits = static_cast<u32>(entry >> 16) & 0xFFFF;
      info = static_cast<u32>(entry >> 32);
      return static_cast<int>(entry & 0xFFFF);
    }
    for (u32 l = kFastBits + 1; l <= m_longest; ++l) {
      const u32 code = static_cast<u32>(window >> (64 - l));
      if (m_count[l] && code >= m_firstCode[l] && code - m_firstCode[l] < m_count[l]) {
        bits = l;
        const u16 symbol = m_sorted[m_firstIndex[l] + (code - m_firstCode[l])];
        info = m_info[symbol];
        return symbol;
      }
    }
    return -1;
  }
  // The longest code of the table (up to 31 bits in a damaged stream).
  u32 Longest() const { return m_longest; }
  // The same from the reader, which it advances past the code.
  int Decode(BitReader& in) const {
    u32 bits = 0, info = 0;
    const int symbol = Decode(static_cast<u64>(in.Peek(32)) << 32, bits, info);
    if (symbol >= 0) in.Skip(bits);
    return symbol;
  }

 private:
  static constexpr u32 kFastBits = 10;
  static constexpr u64 kNone = ~0ull;
  u64 m_fast[1u << kFastBits];
  const u32* m_info = nullptr;
  u32 m_count[33], m_firstCode[33], m_firstIndex[33];
  u16 m_sorted[kLiteralSymbols];
  u32 m_longest = 0;
};

}  // namespace

bool LZISEncode(const u8* in, u32 n, u8* out, u32& size, u32 levelNumber) {
  const u32 capacity = size;
  if (n == 0) {
    size = 0;
    return true;
  }
  Level level;
  if (!LevelSettings(levelNumber, level)) return false;
  if (level.nice < level.lazy || !in || !out || capacity <= 5) return false;
  const u32 slots = 1u << level.ringBits;

  std::vector<i32> buckets(4096u * slots, -1);
  std::vector<u8> counters(4096, 0);
  auto nib = [](u32 x) { return (x & 15u) ^ (x >> 4); };
  auto byteAt = [&](u32 q) -> u32 { return q < n ? in[q] : 0u; };
  auto hash = [&](u32 q) { return nib(byteAt(q + 1)) * 256 + nib(byteAt(q + 2)) * 16 + nib(byteAt(q)); };
  auto search = [&](u32 q, u32& bestPosition) -> u32 {
    if (q >= n) return 0;
    const u32 h = hash(q);
    const u32 limit = std::min(q + kMaxMatch, n) - q;
    u32 best = 0;
    for (u32 seen = 0; seen < slots; ++seen) {
      const u32 slot = (counters[h] + slots - 1 - seen) & (slots - 1);
      const i32 position = buckets[h * slots + slot];
      if (position < 0 || q - static_cast<u32>(position) > kWindow) break;
      const u32 p = static_cast<u32>(position);
      u32 length = 0;
      while (length < limit && in[p + length] == in[q + length]) ++length;
      if (seen == 0 ? length > 0 : length > best) {
        best = length;
        bestPosition = p;
      }
      if (seen >= 1 && best >= level.nice) break;
    }
    return best;
  };
  auto enter = [&](u32 q) {
    const u32 h = hash(q);
    buckets[h * slots + counters[h]] = static_cast<i32>(q);
    counters[h] = static_cast<u8>((counters[h] + 1) & (slots - 1));
  };

  std::vector<u16> symbols;
  symbols.reserve(2ull * n + 1);
  std::vector<u32> literalFreq(kLiteralSymbols, 0), distanceFreq(kDistanceSymbols, 0);
  auto literal = [&](u32 q) {
    symbols.push_back(in[q]);
    ++literalFreq[in[q]];
  };
  auto match = [&](u32 length, u32 distance) {
    const u32 k = LengthCode(length);
    symbols.push_back(static_cast<u16>((256 + k) | ((length - kLengthBase[k]) << 9)));
    ++literalFreq[256 + k];
    const u32 j = DistanceCode(distance);
    const u32 rest = distance - kDistanceBase[j];
    const u32 s = 2 * j + (rest & 1);
    symbols.push_back(static_cast<u16>(s));
    symbols.push_back(static_cast<u16>(rest >> 1));
    ++distanceFreq[s];
  };

  u32 p = 0;
  while (p < n) {
    u32 p0 = 0;
    const u32 l0 = search(p, p0);
    u32 consumed;
    if (l0 < 3) {
      literal(p);
      consumed = 1;
    } else if (l0 > level.lazy) {
      match(l0, p - p0);
      consumed = l0;
    } else {
      u32 p1 = 0, p2 = 0;
      const u32 l1 = search(p + l0, p1);
      const u32 l2 = search(p + 1, p2);
      if (l2 >= std::max(l0 + 1, l0 + l1 - 2)) {
        literal(p);
        match(l2, p + 1 - p2);
        consumed = 1 + l2;
      } else {
        match(l0, p - p0);
        consumed = l0;
      }
    }
    for (u32 i = 0; i < consumed; ++i) enter(p + i);
    p += consumed;
  }
  symbols.push_back(kEndSymbol);
  ++literalFreq[kEndSymbol];
  buckets.clear();
  buckets.shrink_to_fit();

  std::vector<u8> literalLengths, distanceLengths;
  BuildLengths(literalFreq, literalLengths);
  BuildLengths(distanceFreq, distanceLengths);
  std::vector<u32> literalCodes, distanceCodes;
  CanonicalCodes(literalLengths, literalCodes);
  CanonicalCodes(distanceLengths, distanceCodes);

  std::memset(out, 0, capacity);
  BitWriter w(out, capacity);
  const u32 s1 = Selector(literalLengths), s2 = Selector(distanceLengths);
  w.Put(s1, 2);
  for (u8 l : literalLengths) w.Put(l, s1 + 2);
  w.Put(s2, 2);
  for (u8 l : distanceLengths) w.Put(l, s2 + 2);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const u32 entry = symbols[i];
    const u32 symbol = entry & 0x1FF;
    w.Put(literalCodes[symbol], literalLengths[symbol]);
    if (symbol > 255 && symbol < kEndSymbol) {
      const u32 k = symbol - 256;
      w.Put(entry >> 9, kLengthExtra[k]);
      const u32 s = symbols[++i];
      w.Put(distanceCodes[s], distanceLengths[s]);
      w.Put(symbols[++i], DistanceRestBits(s / 2));
    }
  }
  if (w.Overflow()) return false;
  size = w.Bytes();
  return true;
}

bool LZISDecode(const u8* source, u32 n, u8* out, u32& size) {
  const u32 capacity = size;
  if (n == 0) {
    size = 0;
    return true;
  }
  if (!source || !out || n < 6) return false;
  BitReader in(source, n);
  std::vector<u8> literalLengths(kLiteralSymbols), distanceLengths(kDistanceSymbols);
  const u32 s1 = in.Get(2);
  for (u8& l : literalLengths) l = static_cast<u8>(in.Get(s1 + 2));
  const u32 s2 = in.Get(2);
  for (u8& l : distanceLengths) l = static_cast<u8>(in.Get(s2 + 2));
  if (in.PastEnd()) return false;
  Decoder literals, distances;
  if (!literals.Init(literalLengths, g_symbolInfo.literal) || !distances.Init(distanceLengths, g_symbolInfo.distance))
    return false;

  u32 produced = 0;
  // Copies one match; false when it reaches outside the output.
  auto copy = [&](u32 length, u32 distance) {
    if (length > capacity - produced || distance > produced) return false;
    Blk::CopyMatch(out + produced, distance, length, capacity - produced);
    produced += length;
    return true;
  };

  // While eight bytes can be read at the current byte, one load holds at least
  // 57 bits, enough for a whole literal or match (a 16-bit code, 5 length bits,
  // a 16-bit distance code and 12 distance bits); none of those bits lies past
  // the end, and the stream goes on after the symbol. Tables with longer codes
  // (only a damaged stream has them) take the checked reader throughout.
  if (in.ByteIndex() + 8 <= n && literals.Longest() + distances.Longest() + 17 <= 56) {
    // The bits ahead, most significant first: `bits` of them are valid, and the
    // next byte to load is `next`. A refill loads whole bytes until at least 56
    // bits are valid, so the reader's position is 8 * next - bits.
    const u8* next = source + in.ByteIndex();
    const u8* const last = source + n - 8;
    u64 buffer = 0;
    u32 bits = 0;
    const u32 skip = static_cast<u32>(in.Position() & 7);
    auto refill = [&] {
      u64 w;
      std::memcpy(&w, next, 8);
      buffer |= __builtin_bswap64(w) >> bits;
      next += (63 - bits) >> 3;
      bits |= 56;
    };
    refill();
    buffer <<= skip;
    bits -= skip;
    while (next <= last) {
      refill();
      u32 codeBits = 0, info = 0;
      const int symbol = literals.Decode(buffer, codeBits, info);
      if (symbol < 0) return false;
      if (symbol == static_cast<int>(kEndSymbol)) break;  // the reader below ends it
      buffer <<= codeBits;
      bits -= codeBits;
      if (symbol < 256) {
        if (produced >= capacity) return false;
        out[produced++] = static_cast<u8>(symbol);
        continue;
      }
      const u32 lengthExtra = info >> 16;
      const u32 length = (info & 0xFFFF) + (lengthExtra ? static_cast<u32>(buffer >> (64 - lengthExtra)) : 0u);
      buffer <<= lengthExtra;
      bits -= lengthExtra;
      if (distances.Decode(buffer, codeBits, info) < 0) return false;
      buffer <<= codeBits;
      bits -= codeBits;
      const u32 restBits = info >> 16;
      const u32 rest = restBits ? static_cast<u32>(buffer >> (64 - restBits)) : 0u;
      buffer <<= restBits;
      bits -= restBits;
      if (!copy(length, (info & 0xFFFF) + 2 * rest)) return false;
    }
    in.Seek(static_cast<u64>(next - source) * 8 - bits);
  }

  // The last bytes, each read checked.
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 0 || in.PastEnd()) return false;
    if (symbol == static_cast<int>(kEndSymbol)) break;
    if (in.Position() >= static_cast<u64>(n) * 8) return false;  // the end symbol must follow
    if (symbol < 256) {
      if (produced >= capacity) return false;
      out[produced++] = static_cast<u8>(symbol);
      continue;
    }
    const u32 k = static_cast<u32>(symbol) - 256;
    const u32 length = kLengthBase[k] + in.Get(kLengthExtra[k]);
    const int ds = distances.Decode(in);
    if (ds < 0) return false;
    const u32 j = static_cast<u32>(ds) / 2;
    const u32 distance = kDistanceBase[j] + 2 * in.Get(DistanceRestBits(j)) + (static_cast<u32>(ds) & 1);
    if (in.PastEnd() || !copy(length, distance)) return false;
  }
  // The stream must end in its last byte: no trailing bytes.
  const u64 end = in.Position();
  if (end > static_cast<u64>(n) * 8 || end <= static_cast<u64>(n - 1) * 8) return false;
  size = produced;
  return true;
}

void CLZISBlock::ReadExtraHeader(RCPtr<IBlock> inner, u32 offset) {
  u8 level = 0;
  inner->Read(offset, &level, 1);
  if (level < 1 || level > 3) QTK_THROW(ExInvalidFormat("LZIS level"));
  m_level = level;
}

void CLZISBlock::WriteExtraHeader(RCPtr<IBlock> inner, u32 offset) {
  const u8 bytes[2] = {static_cast<u8>(m_level), 0};
  inner->Write(offset, bytes, 2);
}

void CLZISBlock::EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) {
  if (m_level < 1 || m_level > 3) QTK_THROW(ExInvalidFormat("LZIS level"));
  if (!LZISEncode(source, sourceSize, destination, destinationSize, m_level)) {
    QTK_THROW(ExInvalidFormat("LZIS could not encode a page"));
  }
}

void CLZISBlock::DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) {
  if (!LZISDecode(source, sourceSize, destination, destinationSize)) {
    QTK_THROW(ExInvalidFormat("damaged LZIS page"));
  }
}

void OpenLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner) {
  RCPtr<CLZISBlock> b(new CLZISBlock());
  b->ReadPageTable(inner);
  block = b.Get();
}

RCPtr<IBlock> OpenLZISBlock(RCPtr<IBlock> inner) {
  RCPtr<IBlock> b;
  OpenLZISBlock(b, inner);
  return b;
}

void CreateLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner, u32 pageSize, u32 level) {
  RCPtr<CLZISBlock> b(new CLZISBlock(level));
  b->InitEmpty(inner, pageSize);
  block = b.Get();
}

RCPtr<IBlock> CreateLZISBlock(RCPtr<IBlock> inner, u32 pageSize, u32 level) {
  RCPtr<IBlock> b;
  CreateLZISBlock(b, inner, pageSize, level);
  return b;
}

}  // namespace QTK
