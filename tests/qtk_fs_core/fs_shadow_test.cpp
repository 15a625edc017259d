// The shadow file: copy-on-write over a base block, Commit and Discard.
#include <gtest/gtest.h>

#include <string>

#include "fsTestUtil.h"
#include "qtk/fs/fsShadow.h"

namespace QTK {
namespace {

// Writes to a shadow file go to a separate block, while reads merge them with the base; the tests
// check that the base changes on Commit alone and that Discard brings the old view back. The
// helpers build blocks from strings and turn them back, so states are compared as text. ReadWhole
// and Put both move the file's position, so a test seeks before it depends on one. The last test
// repeats the checks over long random sequences against a string model.
RCPtr<IBlock> BlockOf(const std::string& text) {
  RCPtr<IBlock> block = CreateMemBlock();
  block->SetSize(static_cast<u32>(text.size()));
  if (!text.empty()) block->Write(0, text.data(), static_cast<u32>(text.size()));
  return block;
}

std::string Text(IBlock& block) { return QTK::Test::ReadAll(block); }

std::string ReadWhole(CShadowFile& file) {
  file.Seek(0);
  // Eight bytes more than the file holds are asked for, so the read has to stop by itself at the
  // end. The count it reports, not the requested length, decides the result.
  std::string out(file.GetSize() + 8, '?');
  u32 count = 0;
  file.Read(out.data(), static_cast<u32>(out.size()), count);
  out.resize(count);
  return out;
}

void Put(CShadowFile& file, u32 at, const std::string& text) {
  file.Seek(at);
  u32 count = 0;
  EXPECT_EQ(file.Write(text.data(), static_cast<u32>(text.size()), count), 0u);
  EXPECT_EQ(count, text.size());
}

struct ShadowFixture : ::testing::Test {
  RCPtr<IBlock> base = BlockOf("hello world");
  RCPtr<IBlock> shadow = CreateMemBlock();
};

TEST_F(ShadowFixture, ChangesStayInTheShadowUntilCommit) {
  CShadowFile file(base, shadow);
  Put(file, 6, "WORLD");
  Put(file, 0, "J");
  EXPECT_EQ(ReadWhole(file), "Jello WORLD");
  EXPECT_EQ(Text(*base), "hello world");
  // The ranges 6 to 10 and 0 to 0 do not touch, so they stay two segments.
  EXPECT_EQ(file.GetSegments().size(), 2u);
  EXPECT_EQ(file.Commit(), 0u);
  EXPECT_EQ(Text(*base), "Jello WORLD");
  EXPECT_TRUE(file.GetSegments().empty());
  EXPECT_EQ(shadow->GetSize(), 0u);
  EXPECT_EQ(file.GetCommittedSize(), 11u);
  EXPECT_EQ(ReadWhole(file), "Jello WORLD");
}

TEST_F(ShadowFixture, DiscardNeverTouchesTheBase) {
  CShadowFile file(base, shadow);
  Put(file, 6, "there, and more");
  file.Seek(3);
  file.Truncate();
  Put(file, 20, "!");
  // The cut at 3 came first, and the one-byte write at 20 then sets the size to 20 + 1.
  EXPECT_EQ(file.GetSize(), 21u);
  EXPECT_EQ(file.Discard(), 0u);
  EXPECT_EQ(Text(*base), "hello world");
  EXPECT_EQ(file.GetSize(), 11u);
  EXPECT_EQ(ReadWhole(file), "hello world");
  EXPECT_EQ(shadow->GetSize(), 0u);
}

TEST_F(ShadowFixture, WritingPastTheEndFillsTheGapWithZeros) {
  CShadowFile file(base, shadow);
  Put(file, 15, "X");
  EXPECT_EQ(file.GetSize(), 16u);
  // The length is passed because the text contains zero bytes, at which a plain string constructor
  // would stop: 11 + 4 zeros + 1 = 16.
  EXPECT_EQ(ReadWhole(file), std::string("hello world\0\0\0\0X", 16));
  EXPECT_EQ(base->GetSize(), 11u);
  file.Commit();
  EXPECT_EQ(Text(*base), std::string("hello world\0\0\0\0X", 16));
}

TEST_F(ShadowFixture, TruncateCutsAndStaleBytesDoNotComeBack) {
  CShadowFile file(base, shadow);
  file.Seek(5);
  file.Truncate();
  EXPECT_EQ(ReadWhole(file), "hello");
  // The base still holds " world", but a write past the new end sees zeros there.
  Put(file, 8, "Z");
  EXPECT_EQ(ReadWhole(file), std::string("hello\0\0\0Z", 9));
  EXPECT_EQ(Text(*base), "hello world");
  file.Commit();
  EXPECT_EQ(Text(*base), std::string("hello\0\0\0Z", 9));
}

TEST_F(ShadowFixture, ReadAtTheEndAnswersOne) {
  CShadowFile file(base, shadow);
  file.Seek(11);
  char c;
  // Starts at a value other than zero to show that the read resets it.
  u32 count = 7;
  EXPECT_EQ(file.Read(&c, 1, count), 1u);
  EXPECT_EQ(count, 0u);
  file.Seek(9);
  char two[4];
  // Only a read that gets nothing answers 1. With two of the four bytes available, 11 - 9, it
  // still answers 0.
  EXPECT_EQ(file.Read(two, 4, count), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(file.Tell(), 11u);
}

TEST_F(ShadowFixture, SequentialWritesExtendOneSegment) {
  CShadowFile file(base, shadow);
  // Each write starts where the one before ended, so the segment is lengthened from 1 to 20 bytes
  // and no shadow space is used twice.
  for (u32 i = 0; i < 20; ++i) Put(file, 4 + i, "#");
  EXPECT_EQ(file.GetSegments().size(), 1u);
  EXPECT_EQ(file.GetSegments()[0].length, 20u);
  EXPECT_EQ(file.GetShadowUsed(), 20u);
  EXPECT_EQ(ReadWhole(file), "hell" + std::string(20, '#'));
}

TEST_F(ShadowFixture, AlignmentWidensRangesWithBaseBytes) {
  CShadowFile file(base, shadow, 4);
  // With alignment 4 the byte at 5 widens to the range 4 to 7. The other three bytes, "o", "w" and
  // "o", are copied from the base, which is the count checked below.
  Put(file, 5, "_");
  ASSERT_EQ(file.GetSegments().size(), 1u);
  EXPECT_EQ(file.GetSegments()[0].offset, 4u);
  EXPECT_EQ(file.GetSegments()[0].length, 4u);
  EXPECT_EQ(file.GetBytesCopied(), 3u);
  EXPECT_EQ(ReadWhole(file), "hello_world");
  EXPECT_EQ(Text(*base), "hello world");
  file.Commit();
  EXPECT_EQ(Text(*base), "hello_world");
}

// A deterministic random walk over writes, seeks, truncations, commits and
// discards, checked against a plain string model.
TEST(ShadowFile, RandomOperationsMatchAPlainModel) {
  // The alignments include 0 and 1 as well as 3, which is no power of two.
  for (u32 alignment : {0u, 1u, 3u, 8u, 64u}) {
    std::string committed(300, '\0');
    for (size_t i = 0; i < committed.size(); ++i) committed[i] = char('a' + i % 26);
    RCPtr<IBlock> base = BlockOf(committed), shadow = CreateMemBlock();
    CShadowFile file(base, shadow, alignment);
    std::string current = committed;
    u32 seed = 12345 + alignment;
    auto next = [&seed](u32 n) {
      // The multiplication wraps in 32 bits, which is well defined for unsigned values. The result
      // is below n, and n must not be 0.
      seed = seed * 214013u + 2531011u;
      return ((seed >> 16) & 0x7fff) % n;
    };
    for (int step = 0; step < 2000; ++step) {
      // Of 20 values, 12 write, 2 truncate, 1 commits and 1 discards; the remaining 4 change
      // nothing and only repeat the checks.
      const u32 op = next(20);
      if (op < 12) {
        // The position may lie up to 39 bytes past the end, so gaps are exercised too.
        const u32 at = next(static_cast<u32>(current.size()) + 40);
        std::string text(next(50) + 1, char('A' + next(26)));
        Put(file, at, text);
        if (current.size() < at) current.resize(at, '\0');
        // The replaced length is clipped to what the model still holds. With size 10, position 8
        // and 5 new bytes, 2 are replaced and the size becomes 13.
        current.replace(at, std::min(text.size(), current.size() - at), text);
      } else if (op < 14) {
        const u32 at = next(static_cast<u32>(current.size()) + 20);
        file.Seek(at);
        file.Truncate();
        // The position may be past the end, where Truncate lengthens the file with zeros just as
        // resize does.
        current.resize(at, '\0');
      } else if (op < 15) {
        file.Commit();
        committed = current;
        ASSERT_EQ(Text(*base), committed) << step;
      } else if (op < 16) {
        file.Discard();
        // Discard goes back to the last commit, not to the original content.
        current = committed;
      }
      ASSERT_EQ(file.GetSize(), current.size()) << step;
      // Reading moves the position, which does no harm because writes and truncations in this loop
      // seek first.
      ASSERT_EQ(ReadWhole(file), current) << "alignment " << alignment << " step " << step;
      ASSERT_EQ(Text(*base), committed) << step;
    }
  }
}

}  // namespace
}  // namespace QTK
