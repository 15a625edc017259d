// The name hash and key comparison, the DDS header summary and its completion,
// and the header cache.
#include <gtest/gtest.h>

#include "textures_support.h"
#include "vnx/device/tex/txDDSReader.h"
#include "vnx/device/tex/txNameHash.h"

using namespace TexTest;
using VNX::DDSHeaderInfo;

// Pins down how texture names are hashed and compared, how a DDS header is boiled down to a short
// summary, and how that summary is cached by name. The hash looks at only part of a long name, so
// equal hashes do not prove equal names and the full comparison has to decide. A summary may lack
// its size or carry a level count that its flags do not back, which the completion step settles or
// rejects.
TEST(TextureNames, HashSamplesAtMostFifteenLoweredSignedBytes) {
  EXPECT_EQ(VNX::TextureNameHash(""), 0xdeadbeefu);
  // The lowered bytes are added to the seed: 97 + 98 + 99 = 294, or 0x126, and 0xdeadbeef + 0x126
  // = 0xdeadc015.
  EXPECT_EQ(VNX::TextureNameHash("abc"), 0xdeadc015u);
  EXPECT_EQ(VNX::TextureNameHash("ABC"), 0xdeadc015u);
  EXPECT_EQ(VNX::TextureNameHash("\xff"), 0xdeadbeeeu);  // a signed byte: -1
  // 40 characters: step 3, the bytes at 0, 3, ..., 36 (13 of them).
  std::string name(40, 'a');
  // A step of length / 16 + 1 with length / step samples fits both long names here: 40 gives step
  // 3 and 13 samples, 1000 gives step 63 and 15. Index 39 is a multiple of 3 but would be the
  // fourteenth sample, so it is left out.
  const uint32_t base = VNX::TextureNameHash(name);
  EXPECT_EQ(base, 0xdeadbeefu + 13 * 'a');
  name[1] = 'z';
  name[38] = 'z';
  EXPECT_EQ(VNX::TextureNameHash(name), base);  // not sampled
  name[36] = 'b';
  EXPECT_EQ(VNX::TextureNameHash(name), base + 1);
  const std::string longName(1000, 'x');
  EXPECT_EQ(VNX::TextureNameHash(longName), 0xdeadbeefu + 15 * 'x');  // step 63: 0 .. 882

  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Only the letters A to Z are folded, and separators are compared as they stand. The pairs \xc4
  // and \xe4, and [ and {, differ by 0x20 just as A and a do, so folding by setting that bit alone
  // would wrongly match them.
  for (const Case& c : {Case{"Units/House.dds", "units/house.DDS", true}, Case{"a/b", "a\\b", false},
                        Case{"a//b", "a/b", false}, Case{"abc", "abcd", false}, Case{"\xc4", "\xe4", false},
                        Case{"[", "{", false}, Case{"", "", true}})
    EXPECT_EQ(VNX::TextureNameEqual(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(DdsHeader, SummaryFormatRuleAndCompletion) {
  // The summary takes the bit count alone; the full reader looks at the masks.
  struct FormatCase {
    uint32_t pfFlags, fourCC, bits;
    uint32_t want;
  };
  // The FourCC flag is decisive: with it set, an unknown code yields 0 even when the RGB flag and
  // 32 bits are present. With neither flag the result is 0 too, whatever the other fields hold.
  for (const FormatCase& c : {FormatCase{kDdpfFourCC, kPixDXT1, 0, kPixDXT1}, FormatCase{kDdpfFourCC, kPixDXT2, 0, kPixDXT2},
                              FormatCase{kDdpfFourCC, kPixDXT5, 0, kPixDXT5}, FormatCase{kDdpfFourCC, 0x30315844, 0, 0},
                              FormatCase{kDdpfFourCC | kDdpfRgb, 0x30315844, 32, 0},
                              FormatCase{kDdpfRgb, 0, 16, Gfx::kFmtA4R4G4B4}, FormatCase{kDdpfRgb, 0, 24, Gfx::kFmtR8G8B8},
                              FormatCase{kDdpfRgb, 0, 32, Gfx::kFmtA8R8G8B8}, FormatCase{kDdpfRgb, 0, 8, 0},
                              FormatCase{0, kPixDXT1, 32, 0}}) {
    DdsHeader h;
    h.pfFlags = c.pfFlags;
    h.fourCC = c.fourCC;
    h.rgbBitCount = c.bits;
    EXPECT_EQ(VNX::GetDDSFormat(h), c.want) << c.pfFlags << " " << c.bits;
  }
  // A R5G6B5 file still reads as A4R4G4B4 in the summary.
  const std::vector<uint8_t> file = DdsFile(PatternImage(kPixR5G6B5, 8, 8, 4));
  DDSHeaderInfo info;
  ASSERT_TRUE(VNX::ParseDDSHeader(file.data(), &info));
  EXPECT_EQ(info.format, uint32_t(Gfx::kFmtA4R4G4B4));
  EXPECT_EQ(info.width, 8u);
  // One row of 8 pixels at 2 bytes each.
  EXPECT_EQ(info.pitchOrLinearSize, 16u);
  EXPECT_EQ(info.mipCount, 4u);
  std::vector<uint8_t> bad = file;
  // Offset 4 holds the header's own size, which must be 124.
  Patch32(bad, 4, 125);
  EXPECT_FALSE(VNX::ParseDDSHeader(bad.data(), &info));
  // The magic and the header take 4 + 124 = 128 bytes, so 100 are too few.
  EXPECT_FALSE(VNX::ParseDDSHeader(file.data(), &info, 100));

  struct CompleteCase {
    const char* name;
    uint32_t flags, width, height, size, mips, format;
    bool ok;
    uint32_t wantSize, wantMips;
  };
  const uint32_t mipFlag = kDdsdMipMapCount, pitch = kDdsdPitch;
  // A missing size is derived: 256 by 256 in DXT5 is 64 * 64 blocks of 16 bytes, 65536, while
  // A8R8G8B8 gets a row pitch, 16 * 4 = 64. At 300 by 300 nothing is derived, yet a size already
  // given is accepted. The level count is set to 1 without the mip flag even when the call fails
  // over the size.
  for (const CompleteCase& c : {
           CompleteCase{"DXT5 without pitch or size", mipFlag, 256, 256, 0, 9, kPixDXT5, true, 65536, 9},
           CompleteCase{"DXT5 300 wide", mipFlag, 300, 300, 0, 9, kPixDXT5, false, 0, 9},
           CompleteCase{"DXT1 derived", mipFlag, 64, 32, 0, 7, kPixDXT1, true, 1024, 7},
           CompleteCase{"DXT1 with the pitch flag", mipFlag | pitch, 64, 64, 0, 7, kPixDXT1, false, 0, 7},
           CompleteCase{"A8R8G8B8 pitch", pitch, 16, 16, 0, 5, Gfx::kFmtA8R8G8B8, true, 64, 1},
           CompleteCase{"A8R8G8B8 without the pitch flag", 0, 16, 16, 0, 5, Gfx::kFmtA8R8G8B8, false, 0, 1},
           CompleteCase{"size kept", mipFlag, 300, 300, 1234, 3, kPixDXT1, true, 1234, 3},
           CompleteCase{"no mip flag means one level", 0, 64, 64, 2048, 7, kPixDXT1, true, 2048, 1},
           CompleteCase{"mip flag with zero levels", mipFlag, 64, 64, 2048, 0, kPixDXT1, false, 2048, 0},
           CompleteCase{"zero width", mipFlag, 0, 64, 0, 1, kPixDXT1, false, 0, 1},
       }) {
    // The struct takes height before width, the reverse of the case table. The call changes it in
    // place, so the fields are compared afterwards, for failures as well.
    DDSHeaderInfo i{c.flags, c.height, c.width, c.size, 0, c.mips, c.format};
    EXPECT_EQ(VNX::CompleteDDSHeaderInfo(i, c.format), c.ok) << c.name;
    EXPECT_EQ(i.pitchOrLinearSize, c.wantSize) << c.name;
    EXPECT_EQ(i.mipCount, c.wantMips) << c.name;
  }
}

class HeaderCache : public MemFiles {};

TEST_F(HeaderCache, ReadsOnceAndServesEveryCaseOfTheName) {
  WriteFile("textures/a.DDS", DdsFile(PatternImage(kPixDXT1, 64, 64, 7)));
  VNX::CDDSHeaderManager headers;
  EXPECT_EQ(headers.GetHeader("textures/a.DDS", false), nullptr);  // cache only
  const DDSHeaderInfo* first = headers.GetHeader("textures/a.DDS", true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 64u);
  EXPECT_EQ(first->format, uint32_t(kPixDXT1));
  QTK::FS::Delete("textures/a.DDS");  // no file: a second read would fail
  // The same pointer has to come back, which shows that all spellings share one record.
  EXPECT_EQ(headers.GetHeader("Textures/A.dds", true), first);
  EXPECT_EQ(headers.GetHeader("TEXTURES/A.DDS", false), first);

  // Misses cache nothing, so a file that appears later is found.
  EXPECT_EQ(headers.GetHeader("textures/b.dds", true), nullptr);
  WriteFile("textures/b.dds", {'D', 'D', 'S', ' '});
  EXPECT_EQ(headers.GetHeader("textures/b.dds", true), nullptr);  // shorter than a header
  std::vector<uint8_t> notDds = DdsFile(PatternImage(kPixDXT1, 4, 4, 1));
  // Breaks the magic only; the rest of the header stays valid.
  notDds[0] = 'X';
  WriteFile("textures/b.dds", notDds);
  EXPECT_EQ(headers.GetHeader("textures/b.dds", true), nullptr);
  WriteFile("textures/b.dds", DdsFile(PatternImage(kPixA8R8G8B8, 8, 8, 1)));
  const DDSHeaderInfo* b = headers.GetHeader("textures/b.dds", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->format, uint32_t(Gfx::kFmtA8R8G8B8));

  // AddHeader replaces in place; a bad header stores nothing.
  const std::vector<uint8_t> other = DdsFile(PatternImage(kPixDXT5, 32, 32, 1));
  // The record keeps its address when overwritten, so a pointer handed out earlier sees the new
  // contents: first now reads DXT5 instead of DXT1.
  EXPECT_EQ(headers.AddHeader("TEXTURES/a.dds", other.data()), first);
  EXPECT_EQ(first->format, uint32_t(kPixDXT5));
  EXPECT_EQ(headers.AddHeader("textures/c.dds", notDds.data()), nullptr);
  EXPECT_EQ(headers.GetHeader("textures/c.dds", false), nullptr);
}
