/*
 * Tests the LZSS and LZIS coders on plain buffers, the paged compressed blocks built on them and
 * on zlib, and the file systems that wrap another one. Generators with fixed seeds supply the
 * data, and results are compared with that data or with bytes read straight from the inner block.
 * The paged tests put a coding block over a memory block, write through it, flush or release it,
 * and then inspect the inner layout or open it again. The wrapping tests work in the same way over
 * an in-memory file system.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qtk/fs/blk/blkCoders.h"
#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/wrap/fsWrap.h"

using namespace QTK;

namespace {

using Bytes = std::vector<u8>;

// The seed is fixed, so Text(a) is a prefix of Text(b) for a < b. Tests rely on this when they
// call Text again for the expected bytes instead of keeping a copy.
Bytes Text(size_t n) {
  static const char* words[] = {"the ", "realm ", "of ", "stone ", "and ", "river ", "builds ", "a ", "city\n"};
  Bytes b;
  std::mt19937 rng(7);
  while (b.size() < n) {
    const char* w = words[rng() % 9];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}
// Noise that the coders cannot shrink, for the largest coded sizes and for pages that are stored
// plain.
Bytes Random(size_t n, unsigned seed = 1) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (u8& x : b) x = static_cast<u8>(rng());
  return b;
}
Bytes Repeated(size_t n, u8 v) { return Bytes(n, v); }
// Bytes with a skewed distribution: runs and repeats of varied lengths.
Bytes Mixed(size_t n) {
  Bytes b;
  std::mt19937 rng(3);
  while (b.size() < n) {
    if (rng() % 3 == 0 && b.size() > 40) {
      // The copy starts 1 to 40 bytes back and is 3 to 62 bytes long, so it may overlap its own
      // output: distance 1 with length 5 repeats the last byte five times. The size check above
      // keeps from at 1 or more (41 - 1 - 39 = 1).
      const size_t from = b.size() - 1 - rng() % 40, len = 3 + rng() % 60;
      for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
    } else {
      b.push_back(static_cast<u8>('a' + rng() % 6));
    }
  }
  b.resize(n);
  return b;
}

Bytes ReadAll(IBlock& block) {
  Bytes b(block.GetSize());
  // An empty vector need not have storage to point to, so an empty block is not read at all.
  if (!b.empty()) block.Read(0, b.data(), static_cast<u32>(b.size()));
  return b;
}

void WriteAll(IBlock& block, const Bytes& b) {
  // The size comes first because a block refuses writes past its end; it also cuts off the rest of
  // a longer old content.
  block.SetSize(static_cast<u32>(b.size()));
  if (!b.empty()) block.Write(0, b.data(), static_cast<u32>(b.size()));
}

u32 U32At(IBlock& block, u32 offset) {
  u8 b[4];
  block.Read(offset, b, 4);
  // Built byte by byte, so the result does not depend on the host's byte order. The top byte is
  // widened first because shifting an int by 24 could reach its sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
}

}  // namespace

// Bits are packed from the top of each byte. A 1 starts a literal of 8 bits: 'a' is 1 01100001, so
// "abc" takes 27 bits and 5 zero bits fill the fourth byte. A 0 starts a match with 12 offset bits
// and 4 length bits. In "aaaaaa" the first literal is followed by 0, 4095 and 3, which means
// distance 4096 - 4095 = 1 and length 3 + 2 = 5.
TEST(LZSS, ByteExamples) {
  struct Case {
    const char* text;
    Bytes coded;
  } cases[] = {{"abc", {0xB0, 0xD8, 0xAC, 0x60}}, {"aaaaaa", {0xB0, 0xBF, 0xFC, 0xC0}}};
  for (const Case& c : cases) {
    const u32 n = static_cast<u32>(std::strlen(c.text));
    // A literal costs 9 bits, so n literals need n * 9 / 8 bytes, rounded up. For n = 3 that is 4
    // bytes, and the buffer has 3 + 2 = 5.
    Bytes out(n * 9 / 8 + 2);
    // The size argument is the capacity on the way in and the number of bytes produced on the way
    // out.
    u32 size = static_cast<u32>(out.size());
    ASSERT_TRUE(LZSSEncode(reinterpret_cast<const u8*>(c.text), n, out.data(), size, 0xC4));
    out.resize(size);
    EXPECT_EQ(out, c.coded) << c.text;
    Bytes back(64);
    u32 backSize = 64;
    ASSERT_TRUE(LZSSDecode(c.coded.data(), static_cast<u32>(c.coded.size()), back.data(), backSize, 0xC4));
    EXPECT_EQ(std::string(back.begin(), back.begin() + backSize), c.text);
  }
  u32 size = 16;
  u8 dummy[16];
  // An empty stream is valid and decodes to nothing, even with a null source.
  EXPECT_TRUE(LZSSDecode(nullptr, 0, dummy, size, 0xC4));
  EXPECT_EQ(size, 0u);
  const Bytes abc = cases[0].coded;
  size = 16;
  EXPECT_FALSE(LZSSDecode(abc.data(), 4, dummy, size, 0xC6));  // no such parameter
}

TEST(LZSS, DecoderRefusesStreamsOutsideItsBounds) {
  // A match at distance 1 before any output, and one past the capacity.
  const u8 early[] = {0x7F, 0xF8, 0x00, 0x00};  // 0, o=4095, l=0
  u8 out[64];
  u32 size = sizeof out;
  EXPECT_FALSE(LZSSDecode(early, sizeof early, out, size, 0xC4));
  const u8 abc[] = {0xB0, 0xD8, 0xAC, 0x60};
  // Only two bytes fit, so the third literal must be refused rather than written.
  size = 2;
  EXPECT_FALSE(LZSSDecode(abc, sizeof abc, out, size, 0xC4));
}

TEST(Coders, RoundTripEveryParameterAndLevel) {
  // The lengths range from a full page down to a single byte; 7232 is what 40000 bytes leave for a
  // second page of 32768.
  const std::vector<Bytes> pages = {Text(32768), Random(32768), Repeated(32768, 0), Mixed(32768), Text(1),
                                    Random(7232), Mixed(1000)};
  std::vector<u8> parameters;
  // The high half of a parameter is the width of the offset and the low half that of the length,
  // which gives the values 0xA1 to 0xC5.
  for (u8 o = 10; o <= 12; ++o) {
    for (u8 l = 1; l <= 5; ++l) parameters.push_back(static_cast<u8>(o << 4 | l));
  }
  ASSERT_EQ(parameters.size(), 15u);
  for (const Bytes& page : pages) {
    const u32 n = static_cast<u32>(page.size());
    for (u8 p : parameters) {
      Bytes coded(n * 9 / 8 + 2);
      u32 size = static_cast<u32>(coded.size());
      ASSERT_TRUE(LZSSEncode(page.data(), n, coded.data(), size, p));
      Bytes back(n);
      // The decoder gets room for exactly n bytes, so a stream that yields one byte too many
      // fails.
      u32 backSize = n;
      ASSERT_TRUE(LZSSDecode(coded.data(), size, back.data(), backSize, p)) << int(p);
      EXPECT_EQ(backSize, n);
      EXPECT_EQ(back, page) << "LZSS parameter " << int(p);
    }
    for (u32 level = 1; level <= 3; ++level) {
      // The fixed 218 bytes matter for short pages, where the code tables outweigh the data: a
      // page of one byte gets 1 + 218 = 219 bytes.
      Bytes coded(n * 4 / 3 + 218);
      u32 size = static_cast<u32>(coded.size());
      ASSERT_TRUE(LZISEncode(page.data(), n, coded.data(), size, level));
      Bytes back(n);
      u32 backSize = n;
      // The decoder is not told the level; the stream has to be readable without it.
      ASSERT_TRUE(LZISDecode(coded.data(), size, back.data(), backSize)) << "level " << level;
      EXPECT_EQ(backSize, n);
      EXPECT_EQ(back, page) << "LZIS level " << level;
    }
  }
}

TEST(LZIS, StreamDetails) {
  // Text without repeats: a distance table of 60 zero lengths behind selector 0.
  const std::string unique = "abcdefghijklmnopqrstuvwxyz0123456789";
  Bytes coded(1000);
  u32 size = 1000;
  ASSERT_TRUE(LZISEncode(reinterpret_cast<const u8*>(unique.data()), static_cast<u32>(unique.size()), coded.data(),
                         size, 2));
  // Bit i of the stream, counted from the top of byte 0: i = 10 is the bit of value 32 in byte 1.
  auto bit = [&](u64 i) { return (coded[i >> 3] >> (7 - (i & 7))) & 1; };
  const u32 s1 = bit(0) << 1 | bit(1);
  // After its 2-bit selector the first table holds 286 code lengths of s1 + 2 bits. With s1 = 2
  // the distance table starts at bit 2 + 286 * 4 = 1146.
  const u64 distanceStart = 2 + 286ull * (s1 + 2);
  EXPECT_EQ(bit(distanceStart) << 1 | bit(distanceStart + 1), 0);
  // Selector 0 means 2 bits for a length, so 60 lengths take 120 bits.
  for (u64 i = 0; i < 120; ++i) ASSERT_EQ(bit(distanceStart + 2 + i), 0) << i;
  // One extra byte after the padding is refused.
  Bytes longer(coded.begin(), coded.begin() + size);
  longer.push_back(0);
  u8 out[64];
  u32 outSize = sizeof out;
  EXPECT_FALSE(LZISDecode(longer.data(), static_cast<u32>(longer.size()), out, outSize));
  outSize = sizeof out;
  EXPECT_TRUE(LZISDecode(coded.data(), size, out, outSize));
  EXPECT_EQ(std::string(out, out + outSize), unique);
  // Too small a capacity fails the decode.
  outSize = 10;
  EXPECT_FALSE(LZISDecode(coded.data(), size, out, outSize));
}

TEST(LZIS, SkewedPagesNeverNeedCodesTooLongToDecode) {
  // Frequencies that follow the Fibonacci numbers make the deepest Huffman trees.
  Bytes page;
  u32 a = 1, b = 1;
  // The counts run 1, 1, 2, 3, 5 and so on. The first 21 symbols fill 28656 bytes, and the 22nd is
  // cut to 4112 to end the page at 32768.
  for (u8 symbol = 0; symbol < 24 && page.size() < 32768; ++symbol) {
    for (u32 i = 0; i < a && page.size() < 32768; ++i) page.push_back(static_cast<u8>(symbol * 7 + (i & 1) * 200));
    const u32 c = a + b;
    a = b;
    b = c;
  }
  // Shuffling breaks up the repeats, which would otherwise be coded as matches and take literals
  // out of the counts.
  std::shuffle(page.begin(), page.end(), std::mt19937(5));
  Bytes coded(page.size() * 4 / 3 + 218);
  u32 size = static_cast<u32>(coded.size());
  ASSERT_TRUE(LZISEncode(page.data(), static_cast<u32>(page.size()), coded.data(), size, 1));
  Bytes back(page.size());
  u32 backSize = static_cast<u32>(back.size());
  ASSERT_TRUE(LZISDecode(coded.data(), size, back.data(), backSize));
  EXPECT_EQ(back, page);
}

// The inner block starts with a 4-byte id, the size at 4 and the page size at 8. The coder's 2
// bytes follow at 12 and the page table at 14, where an entry is the inner offset of its page.
TEST(PagedBlock, LayoutOfNewAndWrittenBlocks) {
  struct Coder {
    const char* name;
    u32 extra;
    RCPtr<IBlock> (*create)(RCPtr<IBlock>);
    // Opening takes no settings, because the inner block carries them.
    RCPtr<IBlock> (*open)(RCPtr<IBlock>);
  } coders[] = {
      {"LZSS", 2, [](RCPtr<IBlock> i) { return CreateLZSSBlock(i, 32768, 0xC4); },
       [](RCPtr<IBlock> i) { return OpenLZSSBlock(i); }},
      {"LZIS", 2, [](RCPtr<IBlock> i) { return CreateLZISBlock(i, 32768, 2); },
       [](RCPtr<IBlock> i) { return OpenLZISBlock(i); }},
  };
  for (const Coder& c : coders) {
    RCPtr<IBlock> inner = CreateMemBlock();
    {
      RCPtr<IBlock> block = c.create(inner);
      // Creating the block writes these 14 bytes at once, and flushing it while empty adds no
      // table.
      EXPECT_EQ(inner->GetSize(), 12 + c.extra);
      block->Flush();
      EXPECT_EQ(inner->GetSize(), 12 + c.extra) << c.name;
    }
    Bytes head = ReadAll(*inner);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), c.name);
    EXPECT_EQ(U32At(*inner, 4), 0u);
    EXPECT_EQ(U32At(*inner, 8), 32768u);

    const Bytes data = Mixed(40000);
    {
      RCPtr<IBlock> block = c.open(inner);
      WriteAll(*block, data);
      block->Flush();
    }
    EXPECT_EQ(U32At(*inner, 4), 40000u);
    EXPECT_EQ(U32At(*inner, 12 + c.extra), 12 + c.extra + 8);  // two table entries
    const u32 page1 = U32At(*inner, 12 + c.extra + 4);
    // The last page has no end entry and runs to the end of the inner block. It may not take more
    // room than its plain 40000 - 32768 = 7232 bytes.
    EXPECT_LE(inner->GetSize() - page1, 7232u) << c.name;
    RCPtr<IBlock> back = c.open(inner);
    EXPECT_EQ(ReadAll(*back), data) << c.name;

    // Shrinking to one page leaves a table of one entry with the page after it.
    back->SetSize(100);
    back->Flush();
    back = nullptr;
    EXPECT_EQ(U32At(*inner, 12 + c.extra), 12 + c.extra + 4);
    RCPtr<IBlock> shrunk = c.open(inner);
    EXPECT_EQ(ReadAll(*shrunk), Bytes(data.begin(), data.begin() + 100));
  }
}

TEST(PagedBlock, PlainPagesRangesGrowthAndExactMultiples) {
  RCPtr<IBlock> inner = CreateMemBlock();
  const Bytes noise = Random(65536, 9);
  {
    RCPtr<IBlock> block = CreateLZISBlock(inner, 32768, 2);
    WriteAll(*block, noise);  // an exact multiple: a full last page
    char c = 0;
    // The end is exclusive: this write and the read below both pass the size by one byte.
    EXPECT_THROW(block->Write(65536, &c, 1), QTK::Exception);
    EXPECT_THROW(block->Read(65535, &c, 2), QTK::Exception);
    // The extra byte opens a third page. No Flush follows, so releasing the block has to leave the
    // inner one complete.
    block->SetSize(65537);
    block->Write(65536, "z", 1);
  }
  // Incompressible pages are stored plain: 32768 bytes each.
  EXPECT_EQ(U32At(*inner, 18) - U32At(*inner, 14), 32768u);
  RCPtr<IBlock> block = OpenLZISBlock(inner);
  Bytes back = ReadAll(*block);
  ASSERT_EQ(back.size(), 65537u);
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), back.begin()));
  EXPECT_EQ(back[65536], 'z');
  // Bytes gained by growing read as zero, also after a cut.
  block->SetSize(10);
  block->SetSize(40000);
  Bytes grown = ReadAll(*block);
  EXPECT_TRUE(std::equal(noise.begin(), noise.begin() + 10, grown.begin()));
  EXPECT_TRUE(std::all_of(grown.begin() + 10, grown.end(), [](u8 x) { return x == 0; }));
}

TEST(PagedBlock, DamagedHeadersAndTablesAreRefused) {
  RCPtr<IBlock> inner = CreateMemBlock();
  {
    RCPtr<IBlock> block = CreateLZSSBlock(inner, 32768, 0xC4);
    WriteAll(*block, Text(70000));
  }
  const Bytes good = ReadAll(*inner);
  // Opens a fresh copy and reads all of it, so damage counts as refused whether the open or the
  // read reports it, and good stays intact for the next case.
  auto openWith = [&](const Bytes& bytes) {
    RCPtr<IBlock> copy = CreateMemBlock();
    WriteAll(*copy, bytes);
    RCPtr<IBlock> block = OpenLZSSBlock(copy);
    return ReadAll(*block);
  };
  EXPECT_EQ(openWith(good), Text(70000));
  auto patched = [&](u32 offset, u32 value) {
    Bytes b = good;
    std::memcpy(&b[offset], &value, 4);
    return b;
  };
  EXPECT_THROW(openWith(Bytes(good.begin(), good.begin() + 11)), CPageCompressBlock::ExInvalidFormat);
  EXPECT_THROW(openWith(patched(0, kTypeLZIS)), CPageCompressBlock::ExInvalidFormat);
  // 70000 bytes make three pages, so the first one must start at 14 + 3 * 4 = 26; 27 is refused.
  EXPECT_THROW(openWith(patched(14, U32At(*inner, 14) + 1)), CPageCompressBlock::ExInvalidFormat);
  EXPECT_THROW(openWith(patched(22, U32At(*inner, 18) - 1)), CPageCompressBlock::ExInvalidFormat);  // decreasing
  EXPECT_THROW(openWith(patched(8, 0)), CPageCompressBlock::ExInvalidFormat);                       // page size 0
  // This size would need 131072 pages and a table of 524288 bytes, far more than the inner block
  // holds.
  EXPECT_THROW(openWith(patched(4, 0xFFFFFFFF)), CPageCompressBlock::ExInvalidFormat);              // huge table
  Bytes badParameter = good;
  badParameter[12] = 0xC6;  // coded pages no longer decode
  EXPECT_THROW(openWith(badParameter), CPageCompressBlock::ExInvalidFormat);

  // An LZIS block whose level is 4 is refused when it is opened.
  RCPtr<IBlock> lzis = CreateMemBlock();
  // The returned block is dropped at once; the 14-byte header stays behind, with the level at
  // offset 12.
  CreateLZISBlock(lzis, 32768, 2);
  u8 four = 4;
  lzis->Write(12, &four, 1);
  EXPECT_THROW(OpenLZISBlock(lzis), CPageCompressBlock::ExInvalidFormat);
}

TEST(PagedBlock, ZlibBlocksOpenWriteAndStayReadableByZlib) {
  RCPtr<IBlock> inner = CreateMemBlock();
  // An empty block written by hand, with size 0 and page size 0x8000 = 32768, low byte first. It
  // has no coder bytes, so the table starts at 12.
  const u8 header[12] = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0x80, 0, 0};
  WriteAll(*inner, Bytes(header, header + 12));
  const Bytes text = Text(50000);
  {
    RCPtr<IBlock> block = OpenZlibBlock(inner);
    WriteAll(*block, text);
  }
  RCPtr<IBlock> back = OpenZlibBlock(inner);
  EXPECT_EQ(ReadAll(*back), text);
  // Page 0 is a plain zlib stream.
  const u32 start = U32At(*inner, 12), end = U32At(*inner, 16);
  Bytes stream(end - start);
  inner->Read(start, stream.data(), end - start);
  Bytes plain(32768);
  uLongf plainSize = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &plainSize, stream.data(), stream.size()), Z_OK);
  EXPECT_EQ(plainSize, 32768u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), text.begin()));
}

TEST(WrappingFS, DecompressingOpensDecodeUnlessRawOrWrite) {
  RCPtr<CMemFS> mem = CreateMemFS();
  const Bytes text = Text(40000);
  {
    RCPtr<IBlock> file;
    mem->Open(file, "save.bin", FS::fRead | FS::fWrite | FS::fCreate | FS::fTruncate);
    RCPtr<IBlock> block = CreateLZISBlock(file, 32768, 2);
    WriteAll(*block, text);
  }
  // Neither file can hold a 4-byte id, so both must open unchanged even with decoders registered.
  for (const char* name : {"short", "empty"}) {
    RCPtr<IBlock> f;
    mem->Open(f, name, FS::fWrite | FS::fCreate | FS::fTruncate);
    if (std::strcmp(name, "short") == 0) WriteAll(*f, {'L', 'Z', 'I'});
  }
  RCPtr<IBlockDecompressFS> fs = CreateBlockDecompressFS(mem.Get());
  // This has to come before the registration; afterwards the same call answers the decoded size,
  // 40000.
  EXPECT_EQ(fs->GetSize("save.bin"), mem->GetSize("save.bin"));  // no decoder yet
  RegisterStandardDecoders(*fs);
  RCPtr<IBlock> decoded;
  fs->Open(decoded, "save.bin", 0x11);
  EXPECT_EQ(ReadAll(*decoded), text);
  EXPECT_EQ(fs->GetSize("save.bin"), 40000u);
  RCPtr<IBlock> raw;
  // 0x51 differs from 0x11 only by the bit 0x40, and with it the open returns the stored bytes.
  fs->Open(raw, "save.bin", 0x51);
  EXPECT_EQ(raw->GetSize(), mem->GetSize("save.bin"));
  raw = nullptr;
  decoded = nullptr;
  RCPtr<IBlock> writable;
  fs->Open(writable, "save.bin", FS::fRead | FS::fWrite);
  EXPECT_EQ(writable->GetSize(), mem->GetSize("save.bin"));
  writable = nullptr;
  RCPtr<IBlock> small;
  fs->Open(small, "short", 0x11);
  EXPECT_EQ(small->GetSize(), 3u);
  fs->Open(small, "empty", 0x11);
  EXPECT_EQ(small->GetSize(), 0u);
  RCPtr<IFileSystem> innerOfFs;
  fs->GetInnerFS(innerOfFs);
  EXPECT_EQ(innerOfFs.Get(), static_cast<IFileSystem*>(mem.Get()));
}

namespace {
// Nothing resets this counter; the test below is its only user and expects exactly 1.
int g_factoryCalls = 0;
void CountingFactory(RCPtr<IBlock>& out, RCPtr<IBlock> source) {
  ++g_factoryCalls;
  out = source;
}
}  // namespace

TEST(WrappingFS, RegisteringAnIdAgainReplacesItsFactory) {
  RCPtr<CMemFS> mem = CreateMemFS();
  {
    RCPtr<IBlock> f;
    mem->Open(f, "z", FS::fWrite | FS::fCreate | FS::fTruncate);
    WriteAll(*f, {'Z', 'L', 'I', 'B', 1, 2, 3});
  }
  RCPtr<IBlockDecompressFS> fs = CreateBlockDecompressFS(mem.Get());
  // The cast picks the overload with two arguments; the one used in the tests above takes only the
  // source and returns the block.
  fs->RegisterDecoder(kTypeZLIB, static_cast<void (*)(RCPtr<IBlock>&, RCPtr<IBlock>)>(&OpenZlibBlock));
  fs->RegisterDecoder(kTypeZLIB, &CountingFactory);
  RCPtr<IBlock> b;
  fs->Open(b, "z", 0x11);
  EXPECT_EQ(g_factoryCalls, 1);
  // The file has the ZLIB id but ends before a full 12-byte header, so getting its 7 bytes shows
  // that the replaced factory was not used.
  EXPECT_EQ(b->GetSize(), 7u);
}

TEST(WrappingFS, TranslatedPaths) {
  RCPtr<CMemFS> mem = CreateMemFS();
  mem->CreatePath("data/a");
  {
    RCPtr<IBlock> f;
    mem->Open(f, "data/a/b", FS::fWrite | FS::fCreate | FS::fTruncate);
  }
  // The prefix is put before paths on the way in, a/b becoming data/a/b, and is taken off the
  // paths that an enumeration returns.
  RCPtr<IFileSystem> trans = CreateTransFS("data/", mem.Get());
  EXPECT_TRUE(trans->Exists("a/b"));
  RCPtr<IBlock> b;
  trans->Open(b, "a/b", FS::fRead);
  b = nullptr;
  RCPtr<FS::IEnum> e;
  trans->Enum(e, "a");
  ASSERT_TRUE(e->IsValid());
  EXPECT_STREQ(e->GetPath(), "a/b");
  EXPECT_STREQ(e->GetName(), "b");
  trans->Rename("a/b", "a/c");
  EXPECT_TRUE(mem->Exists("data/a/c"));
}

TEST(WrappingFS, StatisticsCountAndReport) {
  RCPtr<CMemFS> mem = CreateMemFS();
  for (const char* name : {"f", "data.TPK"}) {
    RCPtr<IBlock> f;
    mem->Open(f, name, FS::fWrite | FS::fCreate | FS::fTruncate);
    WriteAll(*f, Bytes(4096, 1));
  }
  RCPtr<IStatFS> stat = CreateStatFS(mem.Get());
  std::string report;
  // Without reads the averages are reported as 0.
  stat->GetReport(report);
  EXPECT_EQ(report,
            "Calls (Open/Exists/FindFirst: 0 / 0 / 0\nTotal reads: 0\nWhole file reads: 0\n"
            "Total size/time of reads: 0 KB, 0.00 sec\nAverage read rate: 0 bytes/s\nAverage read size: 0 bytes\n");
  {
    RCPtr<IBlock> f;
    stat->Open(f, "f", 0x11);
    u8 buffer[4096];
    // Sizes are added up in whole KB for each read: ten times 0, then 4 + 2 + 2 = 8. Adding bytes
    // first would give 18202 / 1024 = 17.
    for (int i = 0; i < 10; ++i) f->Read(0, buffer, 1000);  // each rounds down to 0 KB
    f->Read(0, buffer, 4096);                                 // a whole-file read
    f->Read(0, buffer, 2048);
    f->Read(2048, buffer, 2048);  // halves: not whole-file reads
    RCPtr<IBlock> pack;
    stat->Open(pack, "data.TPK", 0x11);
    pack->Read(0, buffer, 10);
  }
  EXPECT_THROW(
      {
        RCPtr<IBlock> missing;
        stat->Open(missing, "missing", 0x11);
      },
      FS::Exception);
  EXPECT_TRUE(stat->Exists("f"));
  stat->GetReport(report);
  // The failed open of "missing" counts too, hence 3.
  EXPECT_NE(report.find("Calls (Open/Exists/FindFirst: 3 / 1 / 0\n"), std::string::npos) << report;
  // 10 + 1 + 2 reads of f and one of data.TPK.
  EXPECT_NE(report.find("Total reads: 14\n"), std::string::npos);
  EXPECT_NE(report.find("Whole file reads: 1\n"), std::string::npos);
  // The searched text stops before the time, which varies between runs.
  EXPECT_NE(report.find("Total size/time of reads: 8 KB"), std::string::npos) << report;
  std::string files;
  stat->ListReadFiles(files);
  // data.TPK was read as well but does not appear in this list.
  EXPECT_EQ(files, "f\n");
  std::string log;
  stat->GetAccessLog(log);
  EXPECT_NE(log.find(", open, missing\n"), std::string::npos);
  EXPECT_NE(log.find(", read, f, 2048, 2048, 4096\n"), std::string::npos);
  stat->Reset();
  stat->GetAccessLog(log);
  EXPECT_EQ(log, "");
}
