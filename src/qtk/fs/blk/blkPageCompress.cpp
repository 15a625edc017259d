/*
 * Gives random access to a block whose pages are stored packed inside another block, working
 * through a buffer that holds one plain page. Read and Write go through SelectPage, which stores
 * the old page if it is dirty and then loads the new one. A stored page that changes length shifts
 * the pages behind it, and the offsets in memory run ahead of the stored table until WriteHeader
 * updates it. ReadPageTable or InitEmpty has to come before any access, and Flush after the last
 * change if failures matter.
 */
#include "qtk/fs/blk/blkPageCompress.h"

#include <algorithm>
#include <cstring>

namespace QTK {

namespace {

constexpr u32 kNoPage = 0xFFFFFFFFu;
// The largest page size accepted from a stored header: every writer uses 32768;
// a larger figure from a damaged file must not make the page buffer huge.
constexpr u32 kMaxPageSize = 1u << 24;

u32 GetU32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

void PutU32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

}  // namespace

// Nothing can be written from here: the derived coder is already destroyed, and storing a page
// needs its EncodePage and TypeId. That is why the coders' own destructors call
// WriteHeaderOnDestruction.
CPageCompressBlock::~CPageCompressBlock() = default;

void CPageCompressBlock::WriteHeaderOnDestruction() noexcept {
  try {
    WriteHeader();
  } catch (...) {
    // A destructor must not throw; the owner that needs to know calls Flush first.
  }
}

// Only the last page can be short: 70000 bytes in pages of 32768 make three pages, the last with
// 70000 - 65536 = 4464. The result is right only while m_size and m_pageCount agree.
u32 CPageCompressBlock::PlainLength(u32 page) const {
  if (m_pageCount == 0) return 0;
  return page + 1 == m_pageCount ? m_size - m_pageSize * (m_pageCount - 1) : m_pageSize;
}

void CPageCompressBlock::ReadPageTable(RCPtr<IBlock> inner) {
  const u32 innerSize = inner->GetSize();
  if (innerSize < 12) QTK_THROW(ExInvalidFormat("shorter than its header"));
  u8 header[12];
  inner->Read(0, header, 12);
  if (GetU32(header) != TypeId()) QTK_THROW(ExInvalidFormat("type id"));
  const u32 size = GetU32(header + 4);
  const u32 pageSize = GetU32(header + 8);
  const u32 extra = ExtraHeaderSize();
  if (innerSize < 12 + extra) QTK_THROW(ExInvalidFormat("shorter than its header"));
  if (pageSize == 0 || pageSize > kMaxPageSize) QTK_THROW(ExInvalidFormat("page size"));
  ReadExtraHeader(inner, 12);

  std::vector<u32> offsets;
  u32 pageCount;
  // An empty block still counts one page, of plain length 0, so that m_pageCount - 1 is a valid
  // index in Resize.
  if (size == 0) {
    pageCount = 1;
    offsets.assign(2, 12 + extra);
  } else {
    pageCount = (size - 1) / pageSize + 1;
    // Computed in 64 bits, since a large size with a tiny page size would overflow 32. Checking it
    // against the inner size before allocating keeps a damaged size field from asking for a huge
    // table.
    const u64 tableEnd = 12ull + extra + 4ull * pageCount;
    if (tableEnd > innerSize) QTK_THROW(ExInvalidFormat("page table past the end"));
    std::vector<u8> table(4ull * pageCount);
    inner->Read(12 + extra, table.data(), static_cast<u32>(table.size()));
    offsets.resize(pageCount + 1);
    for (u32 i = 0; i < pageCount; ++i) offsets[i] = GetU32(&table[4ull * i]);
    if (offsets[0] != tableEnd) QTK_THROW(ExInvalidFormat("first page offset"));
    // Ascending offsets within the inner block keep the stored length, offsets[i + 1] -
    // offsets[i], from wrapping below zero.
    for (u32 i = 1; i < pageCount; ++i) {
      if (offsets[i] > innerSize || offsets[i - 1] > offsets[i]) QTK_THROW(ExInvalidFormat("page offsets"));
    }
  }
  offsets[pageCount] = innerSize;

  m_size = size;
  m_pageSize = pageSize;
  m_pageCount = pageCount;
  m_offsets.swap(offsets);
  m_pageBuffer.assign(MaxPackedSize(pageSize), 0);
  m_currentPage = kNoPage;
  m_pageDirty = false;
  m_headerDirty = false;
  // Set after all the checks: WriteHeader does nothing while m_inner is null, so a new block whose
  // opening failed writes nothing when destroyed.
  m_inner = inner;
}

void CPageCompressBlock::InitEmpty(RCPtr<IBlock> inner, u32 pageSize) {
  if (pageSize == 0 || pageSize > kMaxPageSize) QTK_THROW(ExInvalidFormat("page size"));
  inner->SetSize(12 + ExtraHeaderSize());
  u8 header[12];
  PutU32(header, TypeId());
  PutU32(header + 4, 0);
  PutU32(header + 8, pageSize);
  inner->Write(0, header, 12);
  WriteExtraHeader(inner, 12);
  ReadPageTable(inner);
}

void CPageCompressBlock::Read(u32 offset, void* buffer, u32 n) {
  if (offset > m_size || n > m_size - offset) QTK_THROW(Exception());
  u8* out = static_cast<u8*>(buffer);
  u32 page = offset / m_pageSize;
  u32 position = offset % m_pageSize;
  while (n) {
    if (page != m_currentPage) SelectPage(page, true);
    const u32 chunk = std::min(n, m_pageSize - position);
    std::memcpy(out, m_pageBuffer.data() + position, chunk);
    out += chunk;
    n -= chunk;
    ++page;
    position = 0;
  }
}

// Writing never extends the block; SetSize has to make room first. The bytes stay in the page
// buffer until another page is selected or WriteHeader runs.
void CPageCompressBlock::Write(u32 offset, const void* data, u32 n) {
  if (offset > m_size || n > m_size - offset) QTK_THROW(Exception());
  const u8* in = static_cast<const u8*>(data);
  u32 page = offset / m_pageSize;
  u32 position = offset % m_pageSize;
  while (n) {
    // A write that covers a whole page from its start need not decode it.
    if (page != m_currentPage) SelectPage(page, !(position == 0 && n >= m_pageSize));
    const u32 chunk = std::min(n, m_pageSize - position);
    std::memcpy(m_pageBuffer.data() + position, in, chunk);
    m_pageDirty = true;
    in += chunk;
    n -= chunk;
    ++page;
    position = 0;
  }
}

void CPageCompressBlock::SelectPage(u32 page, bool read) {
  if (m_currentPage != kNoPage && m_pageDirty) {
    const u32 cur = m_currentPage;
    const u32 plain = PlainLength(cur);
    std::vector<u8> encoded(m_pageBuffer.size());
    u32 encodedSize = static_cast<u32>(encoded.size());
    const u8* stored = m_pageBuffer.data();
    u32 storedSize = plain;
    if (plain) {
      EncodePage(m_pageBuffer.data(), plain, encoded.data(), encodedSize);
      // The coded form is kept only if it is strictly shorter, because SelectPage later tells
      // coded from plain pages by comparing the stored length with the plain length.
      if (encodedSize < plain) {
        stored = encoded.data();
        storedSize = encodedSize;
      }
    }
    const u32 oldEnd = m_offsets[cur + 1];
    const u64 newEnd = static_cast<u64>(m_offsets[cur]) + storedSize;
    if (newEnd != oldEnd) {
      // If a page at 100 to 200 now needs 150 bytes, d is 50: the tail moves from 200 to 250 and
      // each later offset gains 50. The inner block must grow before the move, to have room for
      // the tail, and shrink only after it, or the tail would be cut off.
      const i64 d = static_cast<i64>(newEnd) - static_cast<i64>(oldEnd);
      const u32 dataEnd = m_offsets[m_pageCount];
      const i64 newDataEnd = static_cast<i64>(dataEnd) + d;
      if (newDataEnd > 0xFFFFFFFFll) QTK_THROW(FS::Exception());
      const u32 tail = dataEnd - oldEnd;
      if (d > 0) m_inner->SetSize(static_cast<u32>(newDataEnd));
      if (tail) m_inner->Move(static_cast<u32>(newEnd), oldEnd, tail);
      if (d < 0) m_inner->SetSize(static_cast<u32>(newDataEnd));
      for (u32 i = cur + 1; i <= m_pageCount; ++i) m_offsets[i] = static_cast<u32>(m_offsets[i] + d);
      m_headerDirty = true;
    }
    if (storedSize) m_inner->Write(m_offsets[cur], stored, storedSize);
    m_pageDirty = false;
  }
  if (read && page != kNoPage) {
    const u32 plain = PlainLength(page);
    const u32 storedSize = m_offsets[page + 1] - m_offsets[page];
    if (storedSize == 0) {
      // A page that was never stored reads as zeros.
      std::memset(m_pageBuffer.data(), 0, m_pageSize);
    } else {
      if (storedSize > m_pageSize) QTK_THROW(ExInvalidFormat("stored page longer than a page"));
      if (storedSize < plain) {
        std::vector<u8> coded(storedSize);
        m_inner->Read(m_offsets[page], coded.data(), storedSize);
        u32 decoded = m_pageSize;
        DecodePage(coded.data(), storedSize, m_pageBuffer.data(), decoded);
        std::memset(m_pageBuffer.data() + decoded, 0, m_pageSize - decoded);
      } else {
        m_inner->Read(m_offsets[page], m_pageBuffer.data(), plain);
        std::memset(m_pageBuffer.data() + plain, 0, m_pageSize - plain);
      }
    }
  }
  m_currentPage = page;
}

void CPageCompressBlock::WriteHeader() {
  if (!m_inner) return;
  // The dirty page goes first, since storing it can change the offsets and set m_headerDirty.
  if (m_currentPage != kNoPage) SelectPage(m_currentPage, false);
  if (!m_headerDirty) return;
  const u32 entries = m_size ? m_pageCount : 0;  // an empty block stores no table
  const u32 tableEnd = 12 + ExtraHeaderSize() + 4 * entries;
  // Resize changes the page count without making room for the table, so the stored pages are
  // shifted here. Going from one page to three adds two entries, and the data moves up by 8 bytes.
  if (m_offsets[0] != tableEnd) {
    const i64 d = static_cast<i64>(tableEnd) - static_cast<i64>(m_offsets[0]);
    const u32 dataEnd = m_offsets[m_pageCount];
    const i64 newDataEnd = static_cast<i64>(dataEnd) + d;
    if (newDataEnd > 0xFFFFFFFFll) QTK_THROW(FS::Exception());
    if (d > 0) m_inner->SetSize(static_cast<u32>(newDataEnd));
    if (dataEnd > m_offsets[0]) m_inner->Move(tableEnd, m_offsets[0], dataEnd - m_offsets[0]);
    if (d < 0) m_inner->SetSize(static_cast<u32>(newDataEnd));
    for (u32& offset : m_offsets) offset = static_cast<u32>(offset + d);
  }
  u8 header[12];
  PutU32(header, TypeId());
  PutU32(header + 4, m_size);
  PutU32(header + 8, m_pageSize);
  m_inner->Write(0, header, 12);
  WriteExtraHeader(m_inner, 12);
  if (entries) {
    std::vector<u8> table(4ull * entries);
    for (u32 i = 0; i < entries; ++i) PutU32(&table[4ull * i], m_offsets[i]);
    m_inner->Write(12 + ExtraHeaderSize(), table.data(), static_cast<u32>(table.size()));
  }
  m_headerDirty = false;
}

void CPageCompressBlock::Flush() {
  WriteHeader();
  if (m_inner) m_inner->Flush();
}

// New pages start and end at the old end of the data, so they take no stored bytes and read as
// zeros. The caller must update m_size to match.
void CPageCompressBlock::SetPageCount(u32 count) {
  if (count == m_pageCount) return;
  const u32 old = m_pageCount;
  m_offsets.resize(static_cast<size_t>(count) + 1);
  if (old == 0) m_offsets[0] = 12 + ExtraHeaderSize();
  for (u32 i = old; i < count; ++i) m_offsets[i + 1] = m_offsets[i];
  m_pageCount = count;
}

void CPageCompressBlock::Resize(u32 size) {
  if (size == m_size) return;
  const u32 count = size == 0 ? 1 : (size - 1) / m_pageSize + 1;
  const bool growing = size > m_size;
  // Growing selects the old last page, because its plain length may increase and it must be stored
  // again: from 100 to 70000 bytes, page 0 goes from 100 to 32768. Shrinking selects the page that
  // becomes the last.
  const u32 page = growing ? m_pageCount - 1 : count - 1;
  if (page != m_currentPage) SelectPage(page, true);
  const u32 oldPlain = PlainLength(page);
  SetPageCount(count);
  m_pageDirty = true;
  m_size = size;
  m_headerDirty = true;
  // Bytes gained by growing read as zero, and bytes cut off never come back.
  const u32 keep = std::min(oldPlain, PlainLength(page));
  std::memset(m_pageBuffer.data() + keep, 0, m_pageSize - keep);
  // Drops the stored bytes of the pages cut off. Growing needs no change here, as the added pages
  // are still empty.
  if (!growing) m_inner->SetSize(m_offsets[count]);
}

}  // namespace QTK
