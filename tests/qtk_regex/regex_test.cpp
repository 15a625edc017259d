/*
 * Pins down the behaviour of the regular expression wrapper: searching, groups, flags, splitting
 * and joining, wildcard masks and errors. Matches come back as pairs of pointers into the searched
 * text, which SubMatchToString and SubMatchToInt turn into values, so that text has to outlive
 * them. Several cases fix choices a caller might not expect, such as empty matches that count and
 * mask characters that keep their pattern meaning.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qtk/sys/regex/dtRegex.h"

using namespace QTK;

TEST(Regex, FindFirstIsMatchAndGroups) {
  RCPtr<Regex> re = Regex::Create("(\\d+)-(x)?(\\w+)");
  const char* text = "ab 12-cd ef";
  Regex::Range whole = re->FindFirst(text);
  EXPECT_EQ(Regex::SubMatchToString(whole), "12-cd");
  EXPECT_TRUE(re->IsMatch(text));
  EXPECT_STREQ(re->GetPattern(), "(\\d+)-(x)?(\\w+)");

  RCPtr<Regex::MatchResults> results;
  re->FindAll(results, text);
  ASSERT_EQ(results->GetCount(), 1);
  RCPtr<Regex::Match> m;
  results->GetMatch(m, 0);
  // Group 0 is the whole match, so three pairs of parentheses give 4 groups and index 4 is already
  // out of range.
  ASSERT_EQ(m->GetGroupCount(), 4);
  EXPECT_EQ(Regex::SubMatchToInt(m->GetGroup(1)), 12);
  EXPECT_EQ(Regex::SubMatchToString(m->GetGroup(2)), "");  // took no part
  EXPECT_EQ(Regex::SubMatchToString(m->GetGroup(3)), "cd");
  EXPECT_THROW(m->GetGroup(4), std::out_of_range);
  EXPECT_THROW(m->GetGroup(-1), std::out_of_range);
}

TEST(Regex, NoMatch) {
  RCPtr<Regex> re = Regex::Create("z+");
  RCPtr<Regex::MatchResults> results;
  re->FindAll(results, "abc");
  EXPECT_EQ(results->GetCount(), 0);
  // A failed search gives two null pointers, which differs from an empty match, whose pointers lie
  // in the text.
  EXPECT_EQ(re->FindFirst("abc"), Regex::Range(nullptr, nullptr));
  std::vector<std::string> pieces;
  // Without a separator the whole text comes back as one piece.
  Regex::Split(re, "abc", pieces);
  EXPECT_EQ(pieces, std::vector<std::string>{"abc"});
}

TEST(Regex, EmptyMatchesEndAndEmptyTextMatches) {
  EXPECT_TRUE(Regex::IsMatchPattern("", "a*"));
  EXPECT_TRUE(Regex::IsMatch(Regex::Create(WildcardToRegex("*").c_str()), ""));
  RCPtr<Regex::MatchResults> results;
  Regex::Create("x*")->FindAll(results, "abc");
  EXPECT_EQ(results->GetCount(), 4);  // before a, b, c and at the end
  std::vector<std::string> pieces;
  // The separator matches empty at 0, "xx" at 1, empty at 3 and empty at the end. The text before
  // each match and the rest after the last one give the five pieces.
  Regex::Split("x*", "axxb", pieces);
  // An empty match right after a non-empty one counts too: each search is fresh.
  EXPECT_EQ(pieces, (std::vector<std::string>{"", "a", "", "b", ""}));
}

TEST(Regex, FlagsFollowPerlModifiers) {
  // Each flag is paired with the same pattern and text without it, so the change in the result
  // comes from the flag alone.
  struct Case {
    const char* pattern;
    i32 flags;
    const char* text;
    bool match;
  } cases[] = {
      {"abc", 0, "ABC", false},
      {"abc", Regex::kIgnoreCase, "ABC", true},
      {"^b$", 0, "a\nb\nc", false},
      {"^b$", Regex::kMultiLine, "a\nb\nc", true},
      {"a.b", 0, "a\nb", false},
      {"a.b", Regex::kSingleLine, "a\nb", true},
      {"a b", Regex::kExtended, "ab", true},
      {"a b", 0, "ab", false},
      {"a+?", 64, "aaa", true},  // other bits are ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex::Create(c.pattern, c.flags)->IsMatch(c.text), c.match) << c.pattern << " / " << c.flags;
  }
}

TEST(Regex, SplitAndJoin) {
  std::vector<std::string> pieces;
  Regex::Split(",", "one,two,,four", pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"one", "two", "", "four"}));
  // The separator is inserted literally, and the empty piece leaves two of them side by side.
  EXPECT_EQ(Regex::Join(pieces, "%r"), "one%rtwo%r%rfour");
  // Separators at the edges give empty pieces, so n separators yield n + 1 pieces and Join can
  // restore the text.
  Regex::Split(",", ",a,", pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"", "a", ""}));
  EXPECT_EQ(Regex::Join({}, ","), "");
  EXPECT_EQ(Regex::Join({"x"}, ","), "x");
}

TEST(Regex, ConsoleLocationPatternIgnoresCase) {
  // No flag is passed, yet the lower-case ".lua" in the pattern finds "LUA": RegexMatch ignores
  // case by itself, while Create does so only on request.
  RCPtr<Regex::MatchResults> results =
      RegexMatch("^([\\s\\w\\d\\\\/]+?\\.lua)\\((\\d+)\\)", "DATA/ZMB/AUTORUN.LUA(42): attempt to call nil");
  ASSERT_EQ(results->GetCount(), 1);
  RCPtr<Regex::Match> m;
  results->GetMatch(m, 0);
  EXPECT_EQ(Regex::SubMatchToString(m->GetGroup(1)), "DATA/ZMB/AUTORUN.LUA");
  EXPECT_EQ(Regex::SubMatchToInt(m->GetGroup(2)), 42);
}

TEST(Regex, InvalidPatternThrowsWithTheThrowSite) {
  try {
    Regex::Create("(");
    // Reached only if Create accepts the unclosed group; without it the test would pass although
    // nothing was thrown.
    FAIL() << "no exception";
  } catch (const Regex::ExInvalidSyntax& e) {
    EXPECT_NE(e.GetFile(), nullptr);
    EXPECT_GT(e.GetLine(), 0);
    EXPECT_NE(e.What().find("("), std::string::npos);
  }
  EXPECT_THROW(Regex::IsMatchPattern("x", "[a-"), Regex::ExInvalidSyntax);
}

TEST(Regex, WildcardToRegex) {
  EXPECT_EQ(WildcardToRegex("*.lua"), "^.*\\.lua$");
  EXPECT_EQ(WildcardToRegex("a?c"), "^a.c$");
  // The anchors make a mask cover the whole name, so "*.lua" rejects "autorun.luac", and the
  // escaped dot rejects "autorunXlua". As '+' is not escaped, "a+b.txt" means one or more a's
  // before the b.
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.lua", "autorun.lua", true},  {"*.lua", "autorun.luac", false}, {"*.lua", "autorunXlua", false},
      {"a?c", "abc", true},            {"a?c", "ac", false},             {"*", "", true},
      {"a+b.txt", "a+b.txt", false},  // '+' keeps its pattern meaning
      {"a+b.txt", "aab.txt", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex::IsMatchPattern(c.name, WildcardToRegex(c.mask)), c.match) << c.mask << " vs " << c.name;
  }
}

TEST(Regex, SubMatchToIntFollowsAtoi) {
  const char text[] = "  -12ab";
  // Leading blanks and a sign are accepted and reading stops at the first other character, giving
  // -12. The range from offset 5 is "ab", which has no digits and gives 0, as does an empty range.
  EXPECT_EQ(Regex::SubMatchToInt({text, text + 7}), -12);
  EXPECT_EQ(Regex::SubMatchToInt({text + 5, text + 7}), 0);
  EXPECT_EQ(Regex::SubMatchToInt({text, text}), 0);
}
