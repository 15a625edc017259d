/*
 * Checks the table that links key names to virtual key codes, from name to code with GetKeyCode
 * and from code to a comma-joined list of names with GetKeyName. The table is shared by the whole
 * process and stays empty once released, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "qtk/sys/terminal/crTerminal.h"

using namespace QTK;
namespace T = QTK::Terminal;

namespace {
class KeyNames : public ::testing::Test {
 protected:
  void SetUp() override { T::Detail::ResetKeyNameTable(); }
};

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

TEST_F(KeyNames, TableHasEveryNameOnceAndResolvesBothWays) {
  const auto& entries = T::GetKeyNameTable().Entries();
  EXPECT_EQ(entries.size(), 183u);
  std::set<std::string> names;
  for (const auto& [name, code] : entries) {
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(T::GetKeyCode(name.c_str()), code) << name;
    // Only names longer than one character are tried in lower case.
    if (name.size() > 1) {
      EXPECT_EQ(T::GetKeyCode(Lower(name).c_str()), code) << name;
    }
    // Commas at both ends make the search match whole names: ",F1," is not found in ",F10,".
    const std::string joined = "," + T::GetKeyName(code) + ",";
    EXPECT_NE(joined.find("," + name + ","), std::string::npos) << name;
  }
}

TEST_F(KeyNames, RangesAndRows) {
  // Code 0 means no such name. Blanks are not trimmed, so "F1 " misses.
  struct Case {
    const char* name;
    i32 code;
  } cases[] = {
      {"a", 0x41},      {"Z", 0x5A},       {"0", 0x30},         {"9", 0x39},       {"NUMPAD0", 0x60},
      {"numpad9", 0x69}, {"F1", 0x70},     {"f24", 0x87},       {"ShIfT", 0x10},   {"numpad+", 0x6B},
      {"enter", 0x0D},  {" ", 0x20},       {"'", 0xDE},         {"\"", 0xDE},      {"\\", 0xDC},
      {"|", 0xDC},      {"~", 0xC0},       {"lcontrol", 0xA2},  {"CapsLock", 0x14}, {"numpadenter", 0x6C},
      {"F1 ", 0},       {" F1", 0},        {"", 0},             {"NOSUCHKEY", 0},  {"F25", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(T::GetKeyCode(c.name), c.code) << '"' << c.name << '"';
  EXPECT_EQ(T::GetKeyCode(nullptr), 0);
}

TEST_F(KeyNames, NamesOfACode) {
  EXPECT_EQ(T::GetKeyName(0x41), "a,A");
  EXPECT_EQ(T::GetKeyName(0x0D), "RETURN,ENTER");
  EXPECT_EQ(T::GetKeyName(0xBB), "EQUALS,PLUS,+,=");
  // The second name is the blank character itself.
  EXPECT_EQ(T::GetKeyName(0x20), "SPACE, ");
  for (i32 unnamed : {0x05, 0x06, 0x07, 0x2A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x00, 0xFF}) {
    EXPECT_EQ(T::GetKeyName(unnamed), "") << unnamed;
  }
}

TEST_F(KeyNames, ReleasedTableIsNotBuiltAgain) {
  EXPECT_EQ(T::GetKeyCode("SHIFT"), 0x10);
  T::ReleaseKeyNameTable();
  // Building after a release does nothing, and lookups then miss quietly.
  T::BuildKeyNameTable();
  EXPECT_TRUE(T::GetKeyNameTable().Empty());
  EXPECT_EQ(T::GetKeyCode("SHIFT"), 0);
  EXPECT_EQ(T::GetKeyName(0x10), "");
}
