#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/sys/hash/crBase64.h"
#include "qtk/sys/math/crRandom.h"

using namespace QTK;

namespace {

std::string Encode(const std::string& s) { return Base64Encode(s.data(), static_cast<u32>(s.size())); }

// What the script reader makes of the text: each backslash + line feed becomes a
// line feed.
std::string AsReadByScript(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

TEST(Base64, EncodesGroupsAndPadding) {
  EXPECT_EQ(Base64Alphabet(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  EXPECT_EQ(Encode("abc"), "YWJj");
  EXPECT_EQ(Encode("ab"), "YWI=");
  EXPECT_EQ(Encode("a"), "YQ==");
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, BreaksLinesAfter76And74Characters) {
  const std::string s57(57, 'x'), s56(56, 'x');
  const std::string e57 = Encode(s57);
  ASSERT_EQ(e57.size(), 78u);
  EXPECT_EQ(e57.substr(76), "\\\n");
  EXPECT_EQ(e57.find('\\'), 76u);
  const std::string e56 = Encode(s56);
  ASSERT_EQ(e56.size(), 78u);
  EXPECT_EQ(e56[74], 'g');
  EXPECT_EQ(e56.substr(75), "=\\\n");
  // Later full lines hold 74 characters, because the break counts toward the length.
  const std::string e = Encode(std::string(300, 'y'));
  size_t prev = 0;
  std::vector<size_t> lines;
  for (size_t at = e.find("\\\n"); at != std::string::npos; at = e.find("\\\n", prev)) {
    lines.push_back(at - prev);
    prev = at + 2;
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], 76u);
  EXPECT_EQ(lines[1], 74u);
  EXPECT_EQ(lines[2], 74u);
  // Padding of a group split by a break lands on the characters, not on the break:
  // breaks follow characters 76, 150, 224...; 112 bytes end with a group of
  // characters 149 to 152, the last two of which are padding.
  const std::string split = Encode(std::string(112, 'z'));
  ASSERT_GE(split.size(), 6u);
  EXPECT_EQ(split.substr(split.size() - 6), "eg\\\n==");
}

TEST(Base64, DecodesWithCapacityAndMeasuring) {
  u8 out[8] = {};
  EXPECT_EQ(Base64Decode("YWI=", nullptr, 0), 2);
  EXPECT_EQ(Base64Decode("YWI=", out, 2), 2);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
  EXPECT_EQ(out[2], 0);  // capacity 2: the group's third byte is not stored
  EXPECT_EQ(Base64Decode("YQ==", out, 8), 1);
  EXPECT_EQ(Base64Decode("YWJj", out, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  EXPECT_EQ(Base64Decode("", out, 8), 0);
  EXPECT_EQ(Base64Decode(nullptr, out, 8), 0);
  // A line feed anywhere changes nothing.
  EXPECT_EQ(Base64Decode("Y\nW\nJj\n", out, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  // Not the script's form: a backslash before the line feed is skipped as well.
  EXPECT_EQ(Base64Decode("YW\\\nJj", out, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  // Text ending inside a group still yields the group's three positions.
  EXPECT_EQ(Base64Decode("YWJjYQ", nullptr, 0), 6);
  // Padding alone never makes the length negative.
  EXPECT_EQ(Base64Decode("====", out, 8), 0);
  EXPECT_EQ(Base64Decode("YWJj========", out, 8), 3);
}

TEST(Base64, NeverWritesPastTheCapacity) {
  const std::string text = Encode(std::string(100, 'q'));
  for (u32 capacity = 0; capacity <= 110; ++capacity) {
    std::vector<u8> buffer(capacity + 16, 0xAB);
    const i32 n = Base64Decode(text.c_str(), buffer.data(), capacity);
    EXPECT_EQ(n, 100);
    for (u32 i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << capacity;
  }
}

TEST(Base64, RoundTripThroughTheScriptReader) {
  RandomGenMercenneTwister rng;
  rng.Seed(99);
  for (u32 size = 0; size < 400; size += (size < 130 ? 1 : 37)) {
    std::vector<u8> data(size);
    for (u8& b : data) b = static_cast<u8>(rng.Next());
    const std::string encoded = Base64Encode(data.data(), size);
    for (const std::string& text : {AsReadByScript(encoded), encoded}) {
      const i32 n = Base64Decode(text.c_str(), nullptr, 0);
      ASSERT_EQ(n, static_cast<i32>(size));
      std::vector<u8> back(size + 3);
      ASSERT_EQ(Base64Decode(text.c_str(), back.data(), static_cast<u32>(back.size())), n);
      back.resize(size);
      ASSERT_EQ(back, data) << size;
    }
  }
}
