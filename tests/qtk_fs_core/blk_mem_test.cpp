// Memory blocks, the default move, the whole-block copy and the block streams.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "fsTestUtil.h"
#include "qtk/fs/blkStream.h"

namespace QTK {
namespace {

using Test::ThrownKind;

// A cast to a reference, so a block of another type raises std::bad_cast instead of giving a null
// pointer.
CMemBlock& Mem(const RCPtr<IBlock>& block) { return dynamic_cast<CMemBlock&>(*block); }

// The term i / 251 keeps the pattern from repeating every 256 bytes: byte 65536 is 5 while byte 0
// is 0. A move that mixes up 64 KiB chunks therefore shows.
RCPtr<IBlock> Counting(u32 size) {
  RCPtr<IBlock> block = CreateMemBlock();
  block->SetSize(size);
  for (u32 i = 0; i < size; ++i) {
    const u8 v = static_cast<u8>(i * 7 + i / 251);
    block->Write(i, &v, 1);
  }
  return block;
}

std::vector<u8> Bytes(IBlock& block) {
  std::vector<u8> out(block.GetSize());
  if (!out.empty()) block.Read(0, out.data(), static_cast<u32>(out.size()));
  return out;
}

// Steps of equal granularity share one block, so their order matters: 300 rounds up to 512, 100
// keeps the 512, 513 needs a third step of 256 and gives 768, and size 0 gives up the memory.
TEST(MemBlock, CapacityGrowsInGranularitySteps) {
  struct Step {
    u32 granularity, size, capacity;
  } steps[] = {
      {256, 300, 512}, {256, 100, 512}, {256, 512, 512}, {256, 513, 768}, {256, 0, 0},
      {65536, 1, 65536}, {1048576, 1048577, 2097152},
      {1000, 1, 1024},  // not a power of two: the next one
      {0, 1, 256},      // none given: the usual 256
  };
  RCPtr<IBlock> block;
  // No step uses this value, so the first step creates a block.
  u32 granularity = ~0u;
  for (const Step& s : steps) {
    if (s.granularity != granularity) block = CreateMemBlock(granularity = s.granularity);
    block->SetSize(s.size);
    EXPECT_EQ(block->GetSize(), s.size);
    EXPECT_EQ(Mem(block).GetCapacity(), s.capacity) << s.granularity << " " << s.size;
  }
  block = CreateMemBlock(256);
  block->SetSize(0);
  EXPECT_EQ(Mem(block).GetData(), nullptr);
}

TEST(MemBlock, GrowingKeepsTheContentAndShrinkingKeepsTheMemory) {
  RCPtr<IBlock> block = Counting(300);
  const std::vector<u8> before = Bytes(*block);
  const u8* data = Mem(block).GetData();
  block->SetSize(200);
  EXPECT_EQ(Mem(block).GetData(), data);
  block->SetSize(5000);
  std::vector<u8> after = Bytes(*block);
  // Only 200 bytes are compared, because the shrink gave up the rest.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 200, after.begin()));
}

TEST(MemBlock, AccessesOutsideTheSizeThrowAndChangeNothing) {
  RCPtr<IBlock> block = Counting(10);
  const std::vector<u8> before = Bytes(*block);
  struct Range {
    u32 offset, size;
    bool ok;
  } ranges[] = {{10, 0, true}, {11, 0, false}, {9, 1, true}, {9, 2, false},
                {0, 10, true}, {0, 11, false}, {0xFFFFFFFFu, 2, false}, {2, 0xFFFFFFFFu, false}};
  u8 buffer[16] = {};
  // The last two ranges wrap in 32 bits: 0xFFFFFFFF + 2 gives 1, which a check of the plain sum
  // against 10 would accept. An empty access is valid at offset 10 but not at 11.
  for (const Range& r : ranges) {
    const char* want = r.ok ? "" : "exception";  // plain QTK::Exception, not the file-system kind
    EXPECT_EQ(ThrownKind([&] { block->Read(r.offset, buffer, r.size); }), want) << r.offset;
    // Valid ranges write 0 bytes so that the content can be compared at the end; refused ones must
    // throw before they touch the 16-byte buffer.
    EXPECT_EQ(ThrownKind([&] { block->Write(r.offset, buffer, r.ok ? 0 : r.size); }), r.ok ? "" : want);
  }
  EXPECT_EQ(Bytes(*block), before);
  // Write of one byte at the end throws until the block has grown by one.
  EXPECT_EQ(ThrownKind([&] { block->Write(10, "x", 1); }), "exception");
  block->SetSize(11);
  block->Write(10, "x", 1);
}

TEST(MemBlock, StaticBlockReadsCallerMemoryAndNeverResizes) {
  char text[] = "static text";
  RCPtr<IBlock> block = CreateStaticMemBlock(text, 6);
  EXPECT_EQ(QTK::Test::ReadAll(*block), "static");
  block->Write(0, "S", 1);
  EXPECT_EQ(text[0], 'S');
  // Even setting the present size, 6, throws.
  for (u32 size : {0u, 6u, 7u})
    EXPECT_EQ(ThrownKind([&] { block->SetSize(size); }), "ExMemBlockNotSizable");
  EXPECT_EQ(block->GetSize(), 6u);
  block = nullptr;  // frees nothing of the caller's memory
  EXPECT_STREQ(text, "Static text");
}

// The reference for a move: memmove on a copy.
std::vector<u8> Moved(std::vector<u8> bytes, u32 dst, u32 src, u32 n) {
  std::memmove(bytes.data() + dst, bytes.data() + src, n);
  return bytes;
}

TEST(BlockMove, OverlappingMovesInBothDirectionsDoNotSmear) {
  struct Case {
    u32 size, dst, src, n;
  } cases[] = {
      {100, 0, 1, 99},  {100, 1, 0, 99},  // shift down and up by one byte
      {100, 10, 10, 50}, {100, 0, 0, 0}, {100, 100, 100, 0},
      {300000, 1000, 0, 200000},  // several 64 KiB chunks, overlapping upwards
      {300000, 0, 1000, 200000},  // and downwards
      {300000, 0, 150000, 150000},  // disjoint, adjacent
  };
  // With dst above src, a copy in chunks has to begin at the end. Moving 200000 bytes up by 1000
  // from the front would overwrite bytes 65536 to 66535 before the second chunk reads them.
  for (const Case& c : cases) {
    RCPtr<IBlock> block = Counting(c.size);
    const std::vector<u8> expected = Moved(Bytes(*block), c.dst, c.src, c.n);
    block->Move(c.dst, c.src, c.n);
    EXPECT_EQ(Bytes(*block), expected) << c.size << " " << c.dst << " " << c.src << " " << c.n;
  }
}

TEST(BlockMove, OutOfRangeMovesThrowAndChangeNothing) {
  RCPtr<IBlock> block = Counting(100);
  const std::vector<u8> before = Bytes(*block);
  struct Case {
    u32 dst, src, n;
  } cases[] = {{0, 1, 100}, {1, 0, 100}, {101, 0, 0}, {0, 101, 0}, {0xFFFFFFFFu, 0, 2}, {0, 50, 0xFFFFFFF0u}};
  // Both the source and the target range are checked, and an empty move at 101 is refused too. 50
  // + 0xFFFFFFF0 wraps to 34 and must still throw.
  for (const Case& c : cases)
    EXPECT_EQ(ThrownKind([&] { block->Move(c.dst, c.src, c.n); }), "exception") << c.dst << " " << c.src;
  EXPECT_EQ(Bytes(*block), before);
}

// Counts the reads made of a block and their largest size.
class ReadCounter : public CMemBlock {
 public:
  u32 reads = 0, largest = 0;
  void Read(u32 offset, void* buffer, u32 size) override {
    ++reads;
    largest = std::max(largest, size);
    CMemBlock::Read(offset, buffer, size);
  }
};

TEST(CopyBlock, CopiesInPiecesOfAtMostOneMebibyte) {
  RCPtr<ReadCounter> source(new ReadCounter());
  // Three full pieces and a rest of 5 bytes make the four reads expected below.
  source->SetSize(3 * 1048576 + 5);
  for (u32 i = 0; i < source->GetSize(); i += 4096) source->Write(i, &i, 1);
  RCPtr<IBlock> target = Counting(10);
  CopyBlock(RCPtr<IBlock>(source), target);
  // The counters are checked before the contents, because Bytes reads source once more and would
  // change them.
  EXPECT_EQ(source->reads, 4u);
  EXPECT_EQ(source->largest, 1048576u);
  EXPECT_EQ(Bytes(*target), Bytes(*source));

  RCPtr<ReadCounter> empty(new ReadCounter());
  // The target still holds the earlier copy, so an empty source has to cut it to 0 without a read.
  CopyBlock(RCPtr<IBlock>(empty), target);
  EXPECT_EQ(target->GetSize(), 0u);
  EXPECT_EQ(empty->reads, 0u);
}

TEST(WriteStream, GrowsBySmallStepsThenDoublingAndCutsBackWhenDestroyed) {
  RCPtr<IBlock> block = CreateMemBlock();
  RCPtr<IWriteStream> stream = CreateWriteStream(block);
  std::vector<u8> data(40000, 0x5a);
  struct Step {
    u32 bytes, sizeAfter;
  } steps[] = {{1, 8192}, {8192, 16384}, {40000, 8193 + 40000}};
  // The position goes to 1, 8193 and 48193. The first write grows the block to 8192, the second
  // doubles it to 16384, and the third needs more than 32768, so the block gets exactly 48193.
  for (const Step& s : steps) {
    stream->Write(data.data(), s.bytes);
    EXPECT_EQ(block->GetSize(), s.sizeAfter) << s.bytes;
  }
  stream = nullptr;
  EXPECT_EQ(block->GetSize(), 8193u + 40000u);

  // A stream that grew the block cuts it back to its position.
  stream = CreateWriteStream(block);
  stream->Write("ab", 2);
  EXPECT_EQ(block->GetSize(), 48193u);  // large enough: no growth
  stream = nullptr;
  EXPECT_EQ(block->GetSize(), 48193u);  // never grown: size left alone

  block->SetSize(10000);
  stream = CreateWriteBlockStream(block);  // appends
  stream->Write("z", 1);
  // One byte past 10000 doubles the block. The skip then moves the position to 10004, which is the
  // size left after the release.
  EXPECT_EQ(block->GetSize(), 20000u);
  stream->Skip(3);
  stream = nullptr;
  EXPECT_EQ(block->GetSize(), 10004u);
  u8 last = 0;
  block->Read(10000, &last, 1);
  EXPECT_EQ(last, 'z');
}

TEST(WriteStream, RefusesToPassThirtyTwoBitsAndStaticBlocks) {
  RCPtr<IBlock> block = CreateMemBlock();
  {
    // Adding 17 or 0x20 to 0xFFFFFFF0 would wrap to 1 or 0x10. The kind expected here is
    // "Exception", not the "exception" of the block checks.
    RCPtr<IWriteStream> stream(new CWriteBlockStream(block, 0xFFFFFFF0u));
    EXPECT_EQ(ThrownKind([&] { stream->Write("0123456789abcdefXYZ", 17); }), "Exception");
    EXPECT_EQ(ThrownKind([&] { stream->Skip(0x20); }), "Exception");
  }
  // The refused calls grew nothing, and releasing the stream did not resize the block to its huge
  // position.
  EXPECT_EQ(block->GetSize(), 0u);

  char text[4] = "abc";
  RCPtr<IBlock> fixed = CreateStaticMemBlock(text, 3);
  RCPtr<IWriteStream> stream = CreateWriteStream(fixed);
  // Three bytes fit without growth. The fourth needs a larger block, and the block's own exception
  // passes through the stream.
  stream->Write("xyz", 3);
  EXPECT_EQ(ThrownKind([&] { stream->Write("!", 1); }), "ExMemBlockNotSizable");
  // The stream never grew the block, so its release must leave the size alone; SetSize would throw
  // here.
  stream = nullptr;
  EXPECT_STREQ(text, "xyz");
}

TEST(ReadStream, ReturnsFalseAtTheEndAndKeepsItsPosition) {
  char text[] = "12345";
  RCPtr<IBlock> block = CreateStaticMemBlock(text, 5);
  RCPtr<IReadStream> stream = CreateReadStream(block);
  block = nullptr;  // the stream holds its block
  char buffer[8] = "-------";
  EXPECT_TRUE(stream->Read(buffer, 2));
  EXPECT_FALSE(stream->Read(buffer, 4));  // only 3 remain
  EXPECT_STREQ(buffer, "12-----");       // nothing was copied
  // The failed read left the position at 2, so this returns bytes 2 to 4.
  EXPECT_TRUE(stream->Read(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "345");
  EXPECT_FALSE(stream->Skip(1));
  // At the end, requests for 0 bytes still succeed.
  EXPECT_TRUE(stream->Skip(0));
  EXPECT_TRUE(stream->Read(buffer, 0));
  EXPECT_EQ(dynamic_cast<CReadBlockStream&>(*stream).GetPosition(), 5u);
  RCPtr<IReadStream> other = CreateReadStream(CreateStaticMemBlock(text, 5));
  EXPECT_TRUE(other->Skip(5));
  // 5 + 0xFFFFFFFF wraps to 4, which lies inside the block, yet the skip must fail.
  EXPECT_FALSE(other->Skip(0xFFFFFFFFu));
}

}  // namespace
}  // namespace QTK
