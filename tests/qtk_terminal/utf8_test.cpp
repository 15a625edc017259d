/*
 * Checks the conversions between UTF-8 and 16-bit units, and the counting and stepping by
 * characters. Decoding is lenient: malformed bytes yield a unit worked out from their bits, not an
 * error, and encoding treats each unit on its own. Writing into a buffer is bounded by an end
 * pointer, and running out of room throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/sys/text/dtUtf8.h"

using namespace QTK;

namespace {

// Decodes the bytes (with a terminator appended) from an exactly sized heap
// buffer, so that a read past the terminator is caught by the sanitizer.
std::u16string Decode(std::vector<unsigned char> bytes) {
  bytes.push_back(0);
  std::vector<char> text(bytes.begin(), bytes.end());
  // Prefilled with a non-zero unit, so a terminator that was not written would show up in the
  // result.
  std::vector<char16_t> out(text.size() + 1, u'\xFFFF');
  UTF8::ToWide(text.data(), out.data(), out.data() + out.size());
  return std::u16string(out.data());
}

}  // namespace

TEST(Utf8, DecodesAsDocumented) {
  // Some results worked out: F0 9F 98 80 is U+1F600, cut to 0xF600. A lone 0xA9 keeps its low six
  // bits, 0x29, which is ")". In C3 41 the lead gives 3 and the next byte 1, so (3 << 6) | 1 =
  // 0xC1.
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::u16string units;
  } cases[] = {
      {"ascii", {'a', 'b'}, u"ab"},
      {"e acute", {0xC3, 0xA9}, u"\u00E9"},
      {"euro", {0xE2, 0x82, 0xAC}, u"\u20AC"},
      {"four bytes keep the low 16 bits", {0xF0, 0x9F, 0x98, 0x80}, u"\uF600"},
      {"stray continuation byte is decoded from itself", {0xA9, 'x'}, u")x"},
      {"lead byte takes the next byte unchecked", {0xC3, 0x41}, std::u16string(1, char16_t((0x03 << 6) | 0x01))},
      {"sequence cut by the terminator", {'a', 0xE2, 0x82}, std::u16string(u"a") + char16_t((0x2 << 6) | 0x02)},
      {"lead byte of eight ones stops at the terminator", {0xFF, 0x81}, std::u16string(1, char16_t(0x01))},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.units) << c.what;
}

TEST(Utf8, LengthCountsLeadBytes) {
  EXPECT_EQ(UTF8::Length(""), 0u);
  EXPECT_EQ(UTF8::Length("\xC3\xA9"), 1u);
  EXPECT_EQ(UTF8::Length("a\xC3\xA9\xE2\x82\xAC"), 3u);
}

TEST(Utf8, EncodesAsDocumented) {
  // U+07FF is the last two-byte value and U+0800 the first with three bytes. A lone surrogate such
  // as 0xD83D is encoded like any other three-byte unit.
  struct Case {
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {std::u16string(1, char16_t(0xD83D)), "\xED\xA0\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(UTF8::FromWide(c.units.c_str()), c.bytes);
  // And back.
  std::vector<char16_t> out(2);
  UTF8::ToWide("\xC3\xA9", out.data(), out.data() + out.size());
  EXPECT_EQ(UTF8::FromWide(out.data()), "\xC3\xA9");
}

TEST(Utf8, OverflowThrowsWithoutWritingPastTheEnd) {
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  try {
    UTF8::ToWide("abc", wide, wide + 3);  // the terminator needs a fourth unit
    FAIL() << "no overflow";
  } catch (const UTF8::ExBufferOverflow& e) {
    EXPECT_NE(std::string(e.GetFile()).find("dtUtf8"), std::string::npos);
    EXPECT_FALSE(e.What().empty());
  }
  // The units that fitted were written before the throw.
  EXPECT_EQ(std::u16string(wide, 3), u"abc");
  EXPECT_EQ(wide[3], u'x');

  const char16_t euro[] = u"\u20AC";
  char bytes[5] = {'x', 'x', 'x', 'x', 'x'};
  // The euro sign takes three bytes: two are too few, three leave no room for the terminator, and
  // four suffice.
  EXPECT_THROW(UTF8::FromWideToBuffer(euro, bytes, bytes + 2), UTF8::ExBufferOverflow);
  EXPECT_EQ(std::string(bytes, 5), "xxxxx");  // a unit is written whole or not at all
  EXPECT_THROW(UTF8::FromWideToBuffer(euro, bytes, bytes + 3), UTF8::ExBufferOverflow);
  EXPECT_EQ(std::string(bytes, 5), "\xE2\x82\xACxx");  // no room for the terminator
  EXPECT_NO_THROW(UTF8::FromWideToBuffer(euro, bytes, bytes + 4));
  EXPECT_STREQ(bytes, "\xE2\x82\xAC");
}

TEST(Utf8, AdvanceMovesByCharacters) {
  const char* text = "a\xC3\xA9";
  const char* p = text;
  // Advance moves p itself and returns it. Two characters here are one byte plus two bytes.
  EXPECT_EQ(UTF8::Advance(p, 2), text + 3);
  EXPECT_EQ(*p, '\0');
  // Going back skips the continuation byte 0xA9 and lands on the lead byte 0xC3.
  EXPECT_EQ(UTF8::Advance(p, -1), text + 1);
  EXPECT_EQ(static_cast<unsigned char>(*p), 0xC3);
  EXPECT_EQ(UTF8::Advance(p, -1), text);
  // Forward moves stop at the terminator.
  p = text;
  EXPECT_EQ(UTF8::Advance(p, 10), text + 3);
}
