// The copy-on-write shadow file.
#include "qtk/fs/fsShadow.h"

#include <algorithm>
#include <cstring>

#include "qtk/sys/memAlloc.h"

namespace QTK {

namespace {

// Lets a file be read, written and resized while its base stays untouched until Commit. A list of
// segments maps ranges of the file to ranges of the shadow; what no segment covers is read from
// the base. Write has AddSegment reserve uncovered ranges at the end of the used shadow, then puts
// its data there. The lookups are binary searches, so segments must stay sorted by offset and must
// not overlap. Commit copies the segments into the base and Discard drops them; both leave the
// list and the shadow empty.
constexpr u64 kMaxFileSize = 0xFFFFFFFFull;
// Longest piece copied at once, so filling and committing need a fixed amount of memory whatever
// the file's size.
constexpr u32 kCopyChunk = 32768;

inline u64 SegmentEnd(const CShadowFile::Segment& s) { return u64(s.offset) + s.length; }

}  // namespace

CShadowFile::CShadowFile(RCPtr<IBlock> base, RCPtr<IBlock> shadow, u32 alignment)
    : m_base(std::move(base)), m_shadow(std::move(shadow)), m_alignment(alignment) {
  m_committedSize = m_size = m_base->GetSize();
  // No segment refers to old shadow content, so it is dropped.
  if (m_shadow->GetSize() != 0) m_shadow->SetSize(0);
}

CShadowFile::~CShadowFile() = default;

// The segment that covers the position, else the first one after it (or the count).
size_t CShadowFile::FindSegment(u32 position) const {
  auto it = std::lower_bound(m_segments.begin(), m_segments.end(), position,
                             [](const Segment& s, u32 p) { return s.offset < p; });
  size_t index = static_cast<size_t>(it - m_segments.begin());
  // The search finds the first segment starting at or after the position, but the one before may
  // still reach over it. With [0,10) and [20,30), position 5 steps back to 0, while 15 stays at 1
  // and 35 gives 2, the count. Callers compare the segment's offset with the position to tell
  // covered from not.
  if (index > 0 && SegmentEnd(m_segments[index - 1]) > position) --index;
  return index;
}

void CShadowFile::EnsureShadow(u64 size) {
  const u32 current = m_shadow->GetSize();
  if (size <= current) return;
  // Doubling keeps a long run of small writes linear.
  u64 grown = std::max<u64>(size, u64(current) * 2);
  // Near the 32-bit limit the doubled size would not survive the cast, so just the size asked for
  // is taken.
  if (grown > kMaxFileSize) grown = size;
  m_shadow->SetSize(static_cast<u32>(grown));
}

u32 CShadowFile::ReadBase(u32 position, void* buffer, u32 size) {
  const u32 baseSize = m_base->GetSize();
  // The base can be shorter than the file once that has grown; the caller learns from the count
  // how much was really read.
  if (position >= baseSize) return 0;
  const u32 len = std::min(size, baseSize - position);
  m_base->Read(position, buffer, len);
  ++m_baseAccesses;
  return len;
}

// Fills shadow bytes of a range the caller does not write: the committed content
// below the current file size comes from the base, anything beyond it reads as zero.
void CShadowFile::FillFromBase(u32 shadowOffset, u32 fileOffset, u32 length) {
  if (length == 0) return;
  if (m_scratch.empty()) m_scratch.resize(kCopyChunk);
  // After a shrinking Truncate the base still holds the old bytes, which must not come back. With
  // a base of 100 bytes cut to 40 and a write at 60, bytes 40 to 59 are filled with zeros.
  const u32 visible = std::min(m_size, m_base->GetSize());
  while (length) {
    const u32 len = std::min<u32>(length, static_cast<u32>(m_scratch.size()));
    u32 got = 0;
    if (fileOffset < visible) {
      got = ReadBase(fileOffset, m_scratch.data(), std::min(len, visible - fileOffset));
      m_bytesCopied += got;
    }
    std::memset(m_scratch.data() + got, 0, len - got);
    m_shadow->Write(shadowOffset, m_scratch.data(), len);
    ++m_shadowAccesses;
    shadowOffset += len;
    fileOffset += len;
    length -= len;
  }
}

// Adds the segment [start, dataEnd) of which the caller writes [dataStart, dataEnd)
// at once; with an alignment the range widens to whole multiples of it (never into
// a neighbouring segment).
void CShadowFile::AddSegment(u64 start, u64 dataStart, u64 dataEnd) {
  auto it = std::lower_bound(m_segments.begin(), m_segments.end(), start,
                             [](const Segment& s, u64 p) { return s.offset < p; });
  const size_t index = static_cast<size_t>(it - m_segments.begin());
  const u64 prevEnd = index > 0 ? SegmentEnd(m_segments[index - 1]) : 0;
  const u64 nextStart = index < m_segments.size() ? m_segments[index].offset : kMaxFileSize;
  u64 from = start;
  u64 to = dataEnd;
  if (m_alignment > 1) {
    // With an alignment of 16, a write to [20,30) widens to [16,32). Had the previous segment
    // ended at 18, the range would start at 18, so that segments never overlap.
    from = std::max(from / m_alignment * m_alignment, prevEnd);
    to = std::min((to + m_alignment - 1) / m_alignment * m_alignment, nextStart);
  }
  const u32 length = static_cast<u32>(to - from);
  const u32 shadowOffset = m_shadowUsed;
  EnsureShadow(u64(shadowOffset) + length);

  Segment* prev = index > 0 ? &m_segments[index - 1] : nullptr;
  // Extending needs both ranges to be adjacent, in the file and in the shadow. Sequential writes
  // thus grow one segment; if another segment took shadow space in between, a new one is inserted.
  if (prev && SegmentEnd(*prev) == from && u64(prev->shadowOffset) + prev->length == shadowOffset) {
    prev->length += length;
  } else {
    if (m_segments.size() == m_segments.capacity()) m_segments.reserve(m_segments.size() + 256);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index),
                      Segment{static_cast<u32>(from), length, shadowOffset});
  }
  m_shadowUsed += length;
  // Only the margins are filled here, the caller writes the middle. In the example of [20,30)
  // widened to [16,32), this call fills 4 bytes and the next one 2 bytes at shadow offset 14 of
  // the segment.
  FillFromBase(shadowOffset, static_cast<u32>(from), static_cast<u32>(dataStart - from));
  FillFromBase(shadowOffset + static_cast<u32>(dataEnd - from), static_cast<u32>(dataEnd),
               static_cast<u32>(to - dataEnd));
}

u32 CShadowFile::Read(void* buffer, u32 size, u32& count) {
  ++m_operations;
  count = 0;
  // At or past the end the result is 1 with a count of 0; otherwise it is 0, and the count says
  // how much was read.
  if (m_position >= m_size) return 1;
  u32 remaining = std::min(size, m_size - m_position);
  u8* out = static_cast<u8*>(buffer);
  while (remaining) {
    const size_t index = FindSegment(m_position);
    u32 got = 0;
    if (index == m_segments.size()) {
      got = ReadBase(m_position, out, remaining);
    } else {
      const Segment& s = m_segments[index];
      if (m_position < s.offset) {
        // Stops where the next segment begins, since from there the shadow holds the newer bytes.
        got = ReadBase(m_position, out, std::min(remaining, s.offset - m_position));
      } else {
        const u32 within = m_position - s.offset;
        const u32 at = s.shadowOffset + within;
        const u32 shadowSize = m_shadow->GetSize();
        u32 len = std::min(remaining, s.length - within);
        len = at < shadowSize ? std::min(len, shadowSize - at) : 0;
        if (len) {
          m_shadow->Read(at, out, len);
          ++m_shadowAccesses;
        }
        got = len;
      }
    }
    // A source that delivers nothing ends the read with a short count; without this the loop would
    // never finish.
    if (got == 0) break;
    out += got;
    m_position += got;
    count += got;
    remaining -= got;
  }
  return 0;
}

u32 CShadowFile::Write(const void* data, u32 size, u32& count) {
  ++m_operations;
  count = 0;
  // Checked before anything changes; it also keeps the 32-bit position from wrapping in the loop.
  if (u64(m_position) + size > kMaxFileSize) QTK_THROW(FS::Exception());
  const u8* in = static_cast<const u8*>(data);
  u32 remaining = size;
  while (remaining) {
    const size_t index = FindSegment(m_position);
    const bool covered = index < m_segments.size() && m_segments[index].offset <= m_position;
    // Reserves the range, then goes round again, when it is found as covered. With [0,10) and
    // [20,30) and no alignment, 15 bytes at 10 first reserve [10,20) and fill it, then the last 5
    // go into the existing segment at 20.
    if (!covered) {
      const u64 dataEnd = index < m_segments.size()
                              ? std::min<u64>(m_segments[index].offset, u64(m_position) + remaining)
                              : u64(m_position) + remaining;
      // A write beyond the end also covers the gap up to it, which reads as zero.
      u64 start = m_position;
      if (m_position > m_size) {
        const u64 prevEnd = index > 0 ? SegmentEnd(m_segments[index - 1]) : 0;
        // An aligned segment may reach past the file's end, and its surplus is already zero. With
        // size 30, a segment [16,32) and a write at 40, the gap to fill starts at 32.
        start = std::min<u64>(std::max<u64>(m_size, prevEnd), m_position);
      }
      AddSegment(start, m_position, dataEnd);
      continue;
    }
    const Segment& s = m_segments[index];
    const u32 within = m_position - s.offset;
    const u32 len = std::min(remaining, s.length - within);
    EnsureShadow(u64(s.shadowOffset) + within + len);
    m_shadow->Write(s.shadowOffset + within, in, len);
    ++m_shadowAccesses;
    in += len;
    m_position += len;
    count += len;
    remaining -= len;
  }
  // Raised only after the loop, because FillFromBase needs the old size to know which bytes must
  // read as zero.
  m_size = std::max(m_size, m_position);
  return 0;
}

u32 CShadowFile::Seek(u32 position) {
  // Positions past the end are accepted: Read reports the end there, Write fills the gap, and
  // Truncate grows the file.
  m_position = position;
  return 0;
}

u32 CShadowFile::Truncate() {
  const u32 at = m_position;
  if (at > m_size) {
    // Growing by truncation: the new bytes read as zero, like a gap.
    const u64 prevEnd = m_segments.empty() ? 0 : SegmentEnd(m_segments.back());
    const u64 start = std::max<u64>(m_size, prevEnd);
    // No data follows, so the whole range counts as margin and is zeroed. Nothing is needed when
    // an aligned segment already reaches the new end.
    if (start < at) AddSegment(start, at, at);
  } else {
    while (!m_segments.empty() && m_segments.back().offset >= at) m_segments.pop_back();
    if (!m_segments.empty() && SegmentEnd(m_segments.back()) > at) {
      Segment& s = m_segments.back();
      u64 end = at;
      if (m_alignment > 1)
        end = std::min<u64>((end + m_alignment - 1) / m_alignment * m_alignment, SegmentEnd(s));
      // With an alignment of 16, cutting [0,32) at 10 keeps 16 bytes, of which the last 6 are
      // zeroed below. The shadow space given up is not reused before Commit or Discard.
      s.length = static_cast<u32>(end - s.offset);
      // The kept tail past the cut reads as zero should the file grow again.
      const u32 tail = static_cast<u32>(end - at);
      if (tail) {
        const std::vector<u8> zeros(tail, 0);
        m_shadow->Write(s.shadowOffset + (at - s.offset), zeros.data(), tail);
        ++m_shadowAccesses;
      }
    }
  }
  m_size = at;
  return 0;
}

u32 CShadowFile::Flush() {
  // The base is left alone; changes reach it through Commit.
  m_shadow->Flush();
  return 0;
}

u32 CShadowFile::Discard() {
  // Since just Commit alters the base, forgetting the segments and restoring the size undoes
  // everything. The position stays where it was.
  m_size = m_committedSize;
  m_segments.clear();
  m_shadowUsed = 0;
  m_shadow->SetSize(0);
  return 0;
}

u32 CShadowFile::Commit() {
  u8* buffer = static_cast<u8*>(QTK::Alloc(kCopyChunk));
  if (!buffer) return 2;
  try {
    // Grown first, so that the writes below fall inside the base.
    if (m_base->GetSize() < m_size) m_base->SetSize(m_size);
    for (const Segment& s : m_segments) {
      if (s.offset >= m_size) continue;
      // Only what lies inside the file reaches the base.
      u32 left = std::min<u32>(s.length, m_size - s.offset);
      u32 from = s.shadowOffset;
      u32 to = s.offset;
      while (left) {
        const u32 len = std::min(left, kCopyChunk);
        m_shadow->Read(from, buffer, len);
        m_base->Write(to, buffer, len);
        ++m_shadowAccesses;
        ++m_baseAccesses;
        from += len;
        to += len;
        left -= len;
      }
    }
    // Cuts the base after a shrinking Truncate.
    if (m_base->GetSize() != m_size) m_base->SetSize(m_size);
  } catch (...) {
    // The buffer is freed by hand on both ways out. Segments and shadow are reset only after a
    // full copy, so a failure leaves the pending changes in place for another Commit.
    QTK::Free(buffer);
    throw;
  }
  QTK::Free(buffer);
  // From here on Discard returns to this size.
  m_committedSize = m_size;
  m_segments.clear();
  m_shadowUsed = 0;
  m_shadow->SetSize(0);
  return 0;
}

}  // namespace QTK
