/*
 * Checks translation of bracketed texts through the script function TranslateText, including
 * placeholders, tuples and the language flag, and the keys of the date and time texts. A text is
 * first looked up by the script, then its placeholders are filled from the arguments. The fixture
 * replaces the script side with a small table and counts the lookups, so tests can tell whether
 * the script ran.
 */
#include "zmb/lua/loc/qtkTranslate.h"

#include "zmb_lua_call/harness.h"

namespace ZMBTest {
namespace {

class TranslateTest : public LuaFixture {
 protected:
  // The lookup uses the whole bracketed text as its key. For an unknown one the pattern cuts out
  // the second field, so "[[5][Tree][]]" gives "Tree"; text that does not match gives an empty
  // string.
  void SetUp() override {
    LuaFixture::SetUp();
    QTK::ResetTranslationTable();
    // The scripts' lookup: known keys from a table, others give their default text.
    ASSERT_TRUE(ZMB::LuaRunString(
        "calls = 0\n"
        "texts = { ['[[1][Hello %S1 and %D2][]]'] = 'Hallo %S1 und %D2', ['[[2][House][]]'] = 'Haus',\n"
        "          ['[[9][del %S1][]]'] = 'a\\127%S1', ['[[10][bad][]]'] = 'ab %X1' }\n"
        "function TranslateText(t)\n"
        "  calls = calls + 1\n"
        "  return texts[t] or t:match('^%[%[.-%]%[(.*)%]%[.-%]%]$') or ''\n"
        "end",
        nullptr, L));
  }
  // Undoes SetUp in reverse: the translation table goes while the Lua state still exists.
  void TearDown() override {
    QTK::DestroyTranslationTable();
    LuaFixture::TearDown();
  }
  int Calls() { return ZMB::LuaEval<int>(-1, "return calls"); }
};

TEST_F(TranslateTest, TranslateCallsTheScripts) {
  EXPECT_EQ(QTK::Translate("[[2][House][]]"), "Haus");
  EXPECT_EQ(QTK::TranslateString("[[5][Tree][]]"), "Tree");
  EXPECT_EQ(Calls(), 2);
  EXPECT_EQ(QTK::Translate(""), "");
  EXPECT_EQ(Calls(), 2) << "the empty text runs no script";
  // A script error, a result that is not text and a missing function all give an empty string and
  // leave nothing on the stack.
  ASSERT_TRUE(ZMB::LuaRunString("function TranslateText() error('broken') end", nullptr, L));
  EXPECT_EQ(QTK::Translate("[[2][House][]]"), "");
  ASSERT_TRUE(ZMB::LuaRunString("function TranslateText() return 5 end", nullptr, L));
  EXPECT_EQ(QTK::Translate("[[2][House][]]"), "");
  ASSERT_TRUE(ZMB::LuaRunString("TranslateText = nil", nullptr, L));
  EXPECT_EQ(QTK::Translate("[[2][House][]]"), "");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TranslateTest, FormatSubstitutesPlaceholders) {
  struct Case {
    std::string result;
    const char* expected;
  };
  // %S translates its argument, so the House key turns into "Haus", while %R inserts it as it is.
  // The letter does not restrict the argument's type: %D1 takes "text" and %R1 takes 42.
  // Characters 0x7F are dropped even inside a placeholder, so the split %D12 still picks the
  // twelfth argument. Unknown letters, a missing number and the number 0 give the error text
  // instead.
  const Case cases[] = {
      {QTK::TranslateFormat("[[1][Hello %S1 and %D2][]]", "[[2][House][]]", 5), "Hallo Haus und 5"},
      {QTK::TranslateFormat("plain text"), "[[NOT_IN_BRACKETS][plain text][]]"},
      {QTK::TranslateFormat("[[3][%R1-%R2-%D3][]]", "a", "b"), "a-b-"},
      {QTK::TranslateFormat("[[4][100%% %d1][]]", 7), "100% 7"},
      {QTK::TranslateFormat("[[10][bad][]]", 1), "Wrong formatting of text 'ab %X1' at pos 2!!!"},
      {QTK::TranslateFormat("[[6][%S][]]", "x"), "Wrong formatting of text '%S' at pos 1!!!"},
      {QTK::TranslateFormat("[[6][%D0][]]", 1), "Wrong formatting of text '%D0' at pos 1!!!"},
      {QTK::TranslateFormat("[[9][del %S1][]]", "[[2][House][]]"), "aHaus"},
      {QTK::TranslateFormat("[[7][%\x7f" "D1\x7f" "2][]]", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), "12"},
      // Fewer arguments than the text names: the missing ones are not read.
      {QTK::TranslateFormat("[[8][%S1 %S2 %D3][]]", "[[2][House][]]"), "Haus  "},
      {QTK::TranslateFormat("[[8][%D1][]]", "text"), "text"},
      {QTK::TranslateFormat("[[8][%R1][]]", 42), "42"},
      {QTK::TranslateFormat(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
  // A malformed placeholder in the untranslated text collects no argument.
  ASSERT_TRUE(ZMB::LuaRunString("texts['[[11][%Q1 %D2][]]'] = '%D2'", nullptr, L));
  EXPECT_EQ(QTK::TranslateFormat("[[11][%Q1 %D2][]]", 1, 2), "");
  // Here the arguments come as a list of strings. The same key is given twice to show the
  // difference: %S1 is translated, %R2 is not.
  EXPECT_EQ(QTK::Translatef("[[12][%S1/%R2][]]", {"[[2][House][]]", "[[2][House][]]"}), "Haus/[[2][House][]]");
}

TEST_F(TranslateTest, Tuples) {
  EXPECT_EQ(QTK::TranslateTuple(""), "");
  EXPECT_EQ(QTK::TranslateTuple("[[2][House][]]"), "Haus");
  // The text is split at "@@@": the first piece is the format and the others are its arguments.
  // They are never turned into numbers, which keeps the zeros of 007.
  EXPECT_EQ(QTK::TranslateTuple("[[20][%d1 items][]]@@@007"), "007 items") << "pieces stay text";
  // Only six arguments are used. %d7 therefore yields nothing and the last two pieces are ignored.
  EXPECT_EQ(QTK::TranslateTuple("[[21][%d1%d2%d3%d4%d5%d6%d7][]]@@@1@@@2@@@3@@@4@@@5@@@6@@@7@@@8"), "123456");
  EXPECT_EQ(QTK::TranslateTuple("[[22][%s1][]]@@@[[2][House][]]"), "Haus");
}

TEST_F(TranslateTest, BracketedTexts) {
  struct Case {
    const char* text;
    bool bracketed;
  };
  // Three fields between the outer brackets are required, and other text may surround them. The
  // empty text also counts as bracketed, and closing brackets placed before the opening ones do
  // not help.
  const Case cases[] = {{"", true},           {"[[a][b][c]]", true}, {"[[a][b]]", false}, {"[[a]]", false},
                        {"x[[a][b][c]]y", true}, {"]][[a][b][c", false}, {"[[][]]", false}, {"no", false}};
  for (const Case& c : cases) EXPECT_EQ(QTK::IsBracketedText(c.text), c.bracketed) << c.text;
}

TEST_F(TranslateTest, AltLanguageAndEntangling) {
  EXPECT_FALSE(QTK::IsAltLanguage());
  QTK::SetAltLanguage(true);
  EXPECT_TRUE(QTK::IsAltLanguage());
  EXPECT_TRUE(static_cast<QTK::CTranslationTable*>(QTK::g_pTranslationTable)->GetAltLanguage());
  // The flag survives a reset of the table, so the test switches it off again before it ends.
  QTK::ResetTranslationTable();
  EXPECT_TRUE(static_cast<QTK::CTranslationTable*>(QTK::g_pTranslationTable)->GetAltLanguage());
  QTK::SetAltLanguage(false);
  // Texts pass through both functions unchanged, and plain text already counts as entangled.
  EXPECT_EQ(QTK::Entangle("a"), "a");
  EXPECT_EQ(QTK::Disentangle("b"), "b");
  EXPECT_TRUE(QTK::IsEntangled("c"));
}

// Uses no fixture, because these texts are untranslated keys and need no Lua state.
TEST(DateTimeTexts, KeysAndDefaults) {
  const QTK::DateTimeTexts& t = QTK::GetDateTimeTexts();
  EXPECT_EQ(t.am, "[[QTK_1537][am][datetime_am]]");
  EXPECT_EQ(t.pm, "[[QTK_1538][pm][datetime_pm]]");
  // Entry 0 is empty so that a day from 1 to 31 can be used directly as the index; months work the
  // same way with 13 entries. Day d has the key number 1538 + d, so day 31 has 1569.
  ASSERT_EQ(t.days.size(), 32u);
  EXPECT_EQ(t.days[0], "");
  EXPECT_EQ(t.days[1], "[[QTK_1539][01][datetime_day]]");
  EXPECT_EQ(t.days[31], "[[QTK_1569][31][datetime_day]]");
  ASSERT_EQ(t.months.size(), 13u);
  EXPECT_EQ(t.months[3], "[[QTK_1572][Mar][datetime_month]]");
  EXPECT_EQ(t.months[12], "[[QTK_1581][Dec][datetime_month]]");
  // Years are indexed by their distance from 2000, so 2040 is entry 40 and there are 41 of them.
  ASSERT_EQ(t.years.size(), 41u);
  EXPECT_EQ(t.years[0], "[[QTK_1582][2000][datetime_year]]");
  EXPECT_EQ(t.years[40], "[[QTK_1622][2040][datetime_year]]");
  // Hours start at 0 and need no empty entry: hour h has the key number 1623 + h, so 13 gives
  // 1636.
  ASSERT_EQ(t.hours.size(), 24u);
  EXPECT_EQ(t.hours[13], "[[QTK_1636][13][datetime_hour]]");
  EXPECT_EQ(t.hours[23], "[[QTK_1646][23][datetime_hour]]");
}

}  // namespace
}  // namespace ZMBTest
