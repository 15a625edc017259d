/*
 * Checks how an ini object parses text, writes it back, finds keys, converts values, merges and
 * reloads. Most tests build an object with FromText, change or query it, and compare the result of
 * Saved with exact bytes; Sections and Keys list names through Walk. The saved form these bytes
 * fix has CR LF line ends, no blanks around the equals sign, one blank before a trailing comment
 * and an empty line after each section. Lookups ignore letter case, and of several equal names the
 * last one counts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtk/sys/ini/crIni.h"

namespace {

using QTK::RCPtr;

RCPtr<QTK::IIni> FromText(const std::string& text) {
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromText(text.data(), text.size());
  return ini;
}

std::string Saved(const RCPtr<QTK::IIni>& ini) {
  std::string text;
  ini->SaveToText(text);
  return text;
}

// Binary mode keeps the CR LF pairs that the byte comparisons depend on. A file that cannot be
// opened yields an empty string, not an error.
std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(VOSTREL_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Next must be called before the first GetName, as the enumerator starts in front of the first
// entry. The names are copied into strings, so the result outlives the enumerator. Past the end
// Next must stay false and GetName must be null.
std::vector<std::string> Walk(RCPtr<QTK::IIni::IEnum> e) {
  std::vector<std::string> names;
  while (e->Next()) names.emplace_back(e->GetName());
  EXPECT_FALSE(e->Next());  // and from then on
  EXPECT_EQ(e->GetName(), nullptr);
  return names;
}

std::vector<std::string> Sections(const RCPtr<QTK::IIni>& ini) {
  RCPtr<QTK::IIni::IEnum> e;
  ini->EnumSections(e);
  return Walk(e);
}

// EnumKeys has to supply an enumerator even for a section that does not exist, because Walk calls
// Next on it without a null check.
std::vector<std::string> Keys(const RCPtr<QTK::IIni>& ini, const char* section) {
  RCPtr<QTK::IIni::IEnum> e;
  ini->EnumKeys(section, e);
  return Walk(e);
}

TEST(IniFormat, GoldenFileRoundTripsByteIdentical) {
  std::string golden = ReadFixture("golden.ini");
  ASSERT_FALSE(golden.empty());
  RCPtr<QTK::IIni> ini = FromText(golden);
  EXPECT_EQ(Saved(ini), golden);
  EXPECT_STREQ(ini->GetString("general", "NAME"), "Vostrel");
  // The fixture writes this value as 0x1F, which is 1 * 16 + 15 = 31.
  EXPECT_EQ(ini->GetInt("General", "Speed"), 31);
  EXPECT_TRUE(ini->HasSection(" Spaced Name "));
  EXPECT_FALSE(ini->HasSection("Spaced Name"));
  // The key exists with nothing after the equals sign, so the result is an empty string; null is
  // kept for keys that are not found.
  EXPECT_STREQ(ini->GetString(" Spaced Name ", "Key"), "");
  EXPECT_EQ(Sections(ini), (std::vector<std::string>{"General", "Video", "Empty", " Spaced Name "}));
  EXPECT_EQ(Keys(ini, "General"), (std::vector<std::string>{"Name", "Speed", "Color"}));
}

// The name is printed when a case fails; input is the raw text and saved the exact bytes expected
// after one load and save.
struct NormaliseCase {
  const char* name;
  const char* input;
  const char* saved;
};

TEST(IniFormat, OtherFilesComeBackNormalised) {
  // Blanks around keys and values go, while a comment keeps its inner and trailing blanks. A
  // bracketed line is a header only if it holds no equals sign, and blanks inside the brackets
  // belong to the name. CR, LF and CR LF each end a line, and empty lines vanish. Lines before the
  // first header have no section to live in and are lost, so a text without a header saves as
  // nothing.
  const NormaliseCase cases[] = {
      {"spacing around = and before ;", "[S]\n  key   =  some value  ;  the comment \n",
       "[S]\r\nkey=some value ;  the comment \r\n\r\n"},
      {"lines before the first header are dropped", "x=1\n;c\n[A]\ny=2\n", "[A]\r\ny=2\r\n\r\n"},
      {"blank lines and mixed line ends", "[A]\r\n\r\n\na=1\r\rb=2\n\n\n[B]\rc=3", "[A]\r\na=1\r\nb=2\r\n\r\n[B]\r\nc=3\r\n\r\n"},
      {"key without = gets an empty value", "[A]\nflag\n", "[A]\r\nflag=\r\n\r\n"},
      {"comment lines stay in place", "[A]\n; one\na=1\n   ;two  \n", "[A]\r\n; one\r\na=1\r\n;two  \r\n\r\n"},
      {"header comment", "[A];note\n", "[A] ;note\r\n\r\n"},
      {"header only, no line end", "[Only]", "[Only]\r\n\r\n"},
      {"bracketed line with = is a key line", "[A]\n[b=c]\n", "[A]\r\n[b=c]\r\n\r\n"},
      {"bracketed line with = before the header is dropped", "[b=c]\n[A]\n", "[A]\r\n\r\n"},
      {"blanks around and inside the brackets", "   [ x y ]   \n", "[ x y ]\r\n\r\n"},
      {"quotes are part of the value", "[A]\nq = \"v\" \n", "[A]\r\nq=\"v\"\r\n\r\n"},
      {"no header at all", "a=1\nb=2\n", ""},
      {"empty input", "", ""},
      {"only line ends", "\r\n\r\n\n", ""},
      {"empty header name", "[]\na=1\n", "[]\r\na=1\r\n\r\n"},
      {"value with = keeps the rest", "[A]\nk=a=b\n", "[A]\r\nk=a=b\r\n\r\n"},
  };
  for (const NormaliseCase& c : cases) {
    RCPtr<QTK::IIni> ini = FromText(c.input);
    EXPECT_EQ(Saved(ini), c.saved) << c.name;
    // The saved form is stable.
    EXPECT_EQ(Saved(FromText(Saved(ini))), c.saved) << c.name;
  }
}

TEST(IniFormat, KeyLineWithSpacesAndComment) {
  // The first semicolon starts the comment and later ones are part of it. Tabs count as blanks
  // when the key and value are trimmed, but the double blank inside the comment survives.
  RCPtr<QTK::IIni> ini = FromText("[S]\n \t key \t=\t value x \t;  keep  this ;too\n");
  EXPECT_STREQ(ini->GetString("S", "key"), "value x");
  EXPECT_EQ(Saved(ini), "[S]\r\nkey=value x ;  keep  this ;too\r\n\r\n");
}

TEST(IniFormat, ChangeTouchesOnlyItsLine) {
  std::string golden = ReadFixture("golden.ini");
  RCPtr<QTK::IIni> ini = FromText(golden);
  // The line is found without regard to case but rewritten with the key as passed, so Speed
  // becomes speed. Its trailing comment stays, and the section header keeps its own spelling.
  ini->SetString("GENERAL", "speed", "12");
  std::string expected = golden;
  const std::string before = "Speed=0x1F ;hex\r\n";
  // If the fixture ever loses this line, find returns npos and replace throws, so the test cannot
  // pass by accident.
  expected.replace(expected.find(before), before.size(), "speed=12 ;hex\r\n");
  EXPECT_EQ(Saved(ini), expected);

  ini->SetInt("Video", "Width", -640);
  EXPECT_EQ(ini->GetInt("Video", "Width"), -640);
  // The search text spans the neighbouring Height line, which shows that Width kept its place and
  // was not moved to the end of the section.
  EXPECT_NE(Saved(ini).find("\r\nWidth=-640\r\nHeight=768\r\n"), std::string::npos);
}

TEST(IniFormat, NewKeyInNewSectionIsAppendedAtTheEnd) {
  RCPtr<QTK::IIni> ini = FromText("[A]\na=1\n");
  // A new key goes behind the last line of its own section, not to the end of the text; only a new
  // section is added there.
  ini->SetString("A", "b", "2");
  ini->SetString("New", "k", "v");
  EXPECT_EQ(Saved(ini), "[A]\r\na=1\r\nb=2\r\n\r\n[New]\r\nk=v\r\n\r\n");
}

TEST(IniFormat, LongLinesAreDividedWithoutLosingText) {
  std::string longValue(5000, 'v');
  RCPtr<QTK::IIni> ini = FromText("[A]\nk=" + longValue + "\nnext=1\n");
  // The first 4,095 characters form one line, the rest the following one.
  const char* first = ini->GetString("A", "k");
  ASSERT_NE(first, nullptr);
  // Two of the 4,095 characters are taken by "k=", which leaves 4,093 for the value.
  EXPECT_EQ(std::strlen(first), 4093u);
  // The remaining 5000 - 4093 = 907 characters make a line without an equals sign, which reads as
  // a key with an empty value.
  EXPECT_TRUE(ini->HasKey("A", std::string(5000 - 4093, 'v').c_str()));
  EXPECT_EQ(ini->GetInt("A", "next"), 1);
  // Values set in code are saved whole, however long.
  ini->SetString("A", "big", longValue.c_str());
  EXPECT_NE(Saved(ini).find("big=" + longValue + "\r\n"), std::string::npos);
}

TEST(IniFormat, NulBytesDoNotCutTheLine) {
  // The explicit length keeps the string from ending at the embedded NUL. It covers the 16 bytes
  // of text and the literal's own terminator, so a NUL also follows the last line end.
  std::string text("[A]\nk=a\0b;c\nz=1\n", 17);
  RCPtr<QTK::IIni> ini = FromText(text);
  // The NUL is read as a blank, and the text behind it, including the comment mark, is still
  // parsed.
  EXPECT_STREQ(ini->GetString("A", "k"), "a b");
  EXPECT_EQ(ini->GetInt("A", "z"), 1);
}

TEST(IniLookup, DuplicateKeyInOtherCaseResolvesToTheLast) {
  RCPtr<QTK::IIni> ini = FromText("[S]\nVolume=1\nVOLUME=2\n");
  EXPECT_STREQ(ini->GetString("S", "volume"), "2");
  EXPECT_STREQ(ini->GetString("s", "Volume"), "2");
  // Both lines are kept on saving; the duplicate matters for lookup alone.
  EXPECT_EQ(Saved(ini), "[S]\r\nVolume=1\r\nVOLUME=2\r\n\r\n");
  // Setting replaces the last occurrence; deleting it reveals the first.
  ini->SetInt("S", "volume", 3);
  EXPECT_EQ(Saved(ini), "[S]\r\nVolume=1\r\nvolume=3\r\n\r\n");
  ini->DeleteKey("S", "VOLUME");
  EXPECT_STREQ(ini->GetString("S", "volume"), "1");
}

TEST(IniLookup, SecondSectionOfTheSameNameHidesTheFirst) {
  RCPtr<QTK::IIni> ini = FromText("[S]\nonlyFirst=1\nboth=1\n[Other]\nx=0\n[s]\nboth=2\n");
  // Sections of the same name are not merged: a key that exists in the hidden one alone is not
  // found at all.
  EXPECT_EQ(ini->GetString("S", "onlyFirst"), nullptr);
  EXPECT_STREQ(ini->GetString("S", "both"), "2");
  EXPECT_EQ(Keys(ini, "S"), (std::vector<std::string>{"both"}));
  EXPECT_EQ(Saved(ini), "[S]\r\nonlyFirst=1\r\nboth=1\r\n\r\n[Other]\r\nx=0\r\n\r\n[s]\r\nboth=2\r\n\r\n");
  // Setters pick the same section as the getters, so the new key lands in the later [s], not the
  // first [S].
  ini->SetString("S", "added", "y");
  EXPECT_EQ(Saved(ini), "[S]\r\nonlyFirst=1\r\nboth=1\r\n\r\n[Other]\r\nx=0\r\n\r\n[s]\r\nboth=2\r\nadded=y\r\n\r\n");
  // Deleting the later section makes the earlier one the one found.
  ini->DeleteSection("S");
  EXPECT_STREQ(ini->GetString("S", "onlyFirst"), "1");
  EXPECT_STREQ(ini->GetString("S", "both"), "1");
  ini->DeleteSection("S");
  EXPECT_FALSE(ini->HasSection("S"));
  ini->DeleteSection("S");  // nothing left: no effect
  EXPECT_EQ(Saved(ini), "[Other]\r\nx=0\r\n\r\n");
}

TEST(IniLookup, CommentLinesAreNeverKeys) {
  // Section D holds a line whose key is empty. Asking for an empty name must find neither that
  // line nor the comment lines of section C.
  RCPtr<QTK::IIni> ini = FromText("[C]\n;one\n;two\n[D]\n=hidden ;c\n");
  EXPECT_TRUE(Keys(ini, "C").empty());
  EXPECT_TRUE(Keys(ini, "missing").empty());
  EXPECT_FALSE(ini->HasKey("C", ""));
  EXPECT_EQ(ini->GetString("D", ""), nullptr);
  EXPECT_TRUE(Sections(FromText("")).empty());
}

TEST(IniLookup, DeleteKeyKeepsTheEmptySection) {
  RCPtr<QTK::IIni> ini = FromText("[A]\nk=1 ;c\n");
  // Deleting a key or from a section that does not exist is a silent no-op.
  ini->DeleteKey("A", "missing");
  ini->DeleteKey("missing", "k");
  ini->DeleteKey("A", "K");
  EXPECT_TRUE(ini->HasSection("A"));
  EXPECT_FALSE(ini->HasKey("A", "k"));
  // The trailing comment goes with its key, while the header remains even though nothing is left
  // under it.
  EXPECT_EQ(Saved(ini), "[A]\r\n\r\n");
}

TEST(IniSetters, ValueTakenFromTheLineBeingReplacedIsCopiedFirst) {
  RCPtr<QTK::IIni> ini = FromText("[A]\nkey=some longer value ;c\n");
  // Both texts point into the line record that the call replaces.
  const char* value = ini->GetString("A", "key");
  RCPtr<QTK::IIni::IEnum> keys;
  ini->EnumKeys("A", keys);
  ASSERT_TRUE(keys->Next());
  // The offset skips "some " (5 characters), so the new value is a tail of the old one. SetString
  // must copy name and value before it releases the old record, or it would read freed memory.
  ini->SetString("A", keys->GetName(), value + 5);
  EXPECT_STREQ(ini->GetString("A", "key"), "longer value");
  EXPECT_EQ(Saved(ini), "[A]\r\nkey=longer value ;c\r\n\r\n");
}

// The value is set as text in code, so it reaches GetInt without the trimming a file load would
// do.
struct IntCase {
  const char* value;
  QTK::i32 expected;
};

TEST(IniGetters, GetIntReadsSignsHexAndRejectsJunk) {
  // Leading blanks and one sign are accepted, and the hex prefix must have a small x. One bad
  // character makes the whole result 0, so 12abc is not 12. Large numbers wrap modulo 2^32:
  // 4294967297 is 2^32 + 1 and gives 1, while 2147483648 gives the smallest i32. That one is
  // spelled -2147483647 - 1 because 2147483648 does not fit an int literal.
  const IntCase cases[] = {
      {"42", 42},          {"-42", -42},        {"+42", 42},        {"  \t 7", 7},
      {"0x1f", 31},        {"0x1F", 31},        {"0X1F", 0},        {"-0x10", -16},
      {"+0xff", 255},      {"12abc", 0},        {"1.5", 0},         {"", 0},
      {"-", 0},            {"0x", 0},           {"--5", 0},         {"+-5", 0},
      {"0xffffffff", -1},  {"2147483648", -2147483647 - 1},         {"4294967297", 1},
      {"0x7fffffff", 2147483647},               {"007", 7},         {"0xg", 0},
  };
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  for (const IntCase& c : cases) {
    ini->SetString("N", "v", c.value);
    EXPECT_EQ(ini->GetInt("N", "v"), c.expected) << '"' << c.value << '"';
  }
  // A value read back from a file keeps its trailing blanks trimmed, so "7 " in
  // a file is a number; set in code, the blank is part of the value.
  ini->SetString("N", "v", "7 ");
  EXPECT_EQ(ini->GetInt("N", "v"), 0);
  EXPECT_EQ(FromText("[N]\nv = 7 \n")->GetInt("N", "v"), 7);
  EXPECT_EQ(ini->GetInt("N", "missing"), 0);
  EXPECT_EQ(ini->GetInt("missing", "v"), 0);
}

// The first three components go to bits 16, 8 and 0 of the expected word, the fourth to bit 24.
struct ColorCase {
  const char* value;
  QTK::u32 expected;
};

TEST(IniGetters, GetColorTakesComponentsModulo256) {
  // Each component keeps its low byte: 300 - 256 = 44 gives 0x2c, -1 gives 0xff, and 99999999999
  // is 0x174876e7ff, which ends in 0xff. A missing fourth component counts as 0xff but other
  // missing ones as 0, so "10, 20" becomes 0xff0a1400. Text that is no number reads as 0.
  const ColorCase cases[] = {
      {"255, 128, 0", 0xffff8000u}, {"1,2,3,4", 0x04010203u},  {"300, 0, 0", 0xff2c0000u},
      {"200", 0xffc80000u},         {"10, 20", 0xff0a1400u},   {"-1, 0, 0", 0xffff0000u},
      {"0, 0, 0, 0", 0x00000000u},  {"a, b, c", 0xff000000u},  {"1,2,3,256", 0x00010203u},
      {"99999999999, 1, 1", 0xffff0101u},
  };
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  for (const ColorCase& c : cases) {
    ini->SetString("C", "c", c.value);
    EXPECT_EQ(ini->GetColor("C", "c"), c.expected) << c.value;
  }
  // A missing key gives plain 0, without the 0xff that a present value of fewer than four
  // components gets in the top byte.
  EXPECT_EQ(ini->GetColor("C", "missing"), 0u);
}

TEST(IniGetters, GetFloatsReadsWhatIsThere) {
  RCPtr<QTK::IIni> ini = FromText("[F]\ntwo=1.5, -2.25\nbad=abc\n");
  float values[3] = {9, 9, 9};
  // Two of three values exist: they are stored, the third slot keeps its 9, and the result is
  // false because the count was not reached. Callers can therefore fill the array with defaults
  // first.
  EXPECT_FALSE(ini->GetFloats("F", "two", values, 3));
  EXPECT_FLOAT_EQ(values[0], 1.5f);
  EXPECT_FLOAT_EQ(values[1], -2.25f);
  EXPECT_FLOAT_EQ(values[2], 9.0f);
  EXPECT_TRUE(ini->GetFloats("F", "two", values, 2));
  float untouched = 7;
  EXPECT_FALSE(ini->GetFloats("F", "missing", &untouched, 1));
  EXPECT_FALSE(ini->GetFloat("F", "missing", untouched));
  EXPECT_FLOAT_EQ(untouched, 7.0f);
  // Text that is no number still counts as a value: the call succeeds and stores 0. False is
  // reserved here for a key that is missing.
  EXPECT_TRUE(ini->GetFloat("F", "bad", untouched));
  EXPECT_FLOAT_EQ(untouched, 0.0f);
  EXPECT_FLOAT_EQ(ini->GetFloat("F", "two"), 1.5f);
  EXPECT_FLOAT_EQ(ini->GetFloat("F", "missing"), 0.0f);
}

TEST(IniGetters, SetFloatsRoundTripsExactlyInAnyLocale) {
  // The set includes numbers with no exact binary form, a very small one and the largest float, so
  // a writer that rounds would fail the exact comparison below.
  const float values[] = {0.1f, -3.0f, 1e-20f, 123456.789f, 3.4028235e38f, 0.0f};
  const int count = sizeof values / sizeof values[0];
  // A locale with a decimal comma must not change how numbers are written or read.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The text returned by setlocale may be overwritten by the next call, so it is copied before the
  // locale is changed.
  std::string saved = old ? old : "C";
  bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->SetFloats("F", "v", values, count);
  float back[count] = {};
  EXPECT_TRUE(ini->GetFloats("F", "v", back, count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(back[i], values[i]) << i;
  const char* text = ini->GetString("F", "v");
  // This is the exact decimal value of 0.1f: two characters for "0." and 27 digits make 29. The
  // decimal mark must stay a point, as the comma separates values.
  EXPECT_EQ(std::string(text).substr(0, 29), "0.100000001490116119384765625");
  EXPECT_NE(std::string(text).find(", -3, "), std::string::npos) << text;
  // The locale belongs to the whole process. The checks above use EXPECT, which does not leave the
  // function, so this line is reached even when one fails.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!commaLocale) GTEST_LOG_(INFO) << "no de_DE locale here; checked in the C locale only";
}

TEST(IniMerge, LaterFilesOverwriteAndAppend) {
  RCPtr<QTK::IIni> chain = FromText("[A]\na=1 ;kept\nb=2\n[B]\nx=1\n");
  // The [a] section merges into [A], whose header keeps its spelling. The line b=2 takes key and
  // value from the second object and becomes B=20 without that object's comment. The key c joins
  // the end of [A], and New becomes the last section.
  RCPtr<QTK::IIni> user = FromText("[a]\nB=20 ;not copied\nc=30\n[New]\nn=1\n");
  QTK::MergeIni(chain, user);
  EXPECT_EQ(Saved(chain), "[A]\r\na=1 ;kept\r\nB=20\r\nc=30\r\n\r\n[B]\r\nx=1\r\n\r\n[New]\r\nn=1\r\n\r\n");
  QTK::MergeIni(chain, chain);  // the same object: nothing changes
  EXPECT_EQ(Saved(chain), "[A]\r\na=1 ;kept\r\nB=20\r\nc=30\r\n\r\n[B]\r\nx=1\r\n\r\n[New]\r\nn=1\r\n\r\n");
}

TEST(IniLoad, ReloadReplacesEverything) {
  RCPtr<QTK::IIni> ini = FromText("[A]\na=1\n");
  std::string text = "[B]\nb=2\n";
  ini->LoadFromText(text.data(), text.size());
  EXPECT_FALSE(ini->HasSection("A"));
  EXPECT_EQ(ini->GetInt("B", "b"), 2);
  // Empty text is a valid load and clears the object; it does not leave the former contents in
  // place.
  ini->LoadFromText("", 0);
  EXPECT_EQ(Saved(ini), "");
}

TEST(IniLoad, ManySectionsAndKeysAcrossReadChunks) {
  // Larger than one 32 KiB read chunk, with lines crossing chunk borders.
  std::string text;
  for (int s = 0; s < 40; ++s) {
    text += "[Section" + std::to_string(s) + "]\r\n";
    // The value encodes its position, so a line assigned to the wrong section or key shows:
    // section 39, key 98 holds 39098.
    for (int k = 0; k < 100; ++k) text += "key" + std::to_string(k) + " = " + std::to_string(s * 1000 + k) + "\r\n";
  }
  ASSERT_GT(text.size(), 32768u + 16384u);
  RCPtr<QTK::IIni> ini = FromText(text);
  for (int s = 0; s < 40; ++s)
    for (int k = 0; k < 100; k += 7)
      ASSERT_EQ(ini->GetInt(("section" + std::to_string(s)).c_str(), ("KEY" + std::to_string(k)).c_str()),
                s * 1000 + k);
  // The loop above samples every seventh key; this count shows that the last section lost none and
  // gained none at a chunk border.
  EXPECT_EQ(Keys(ini, "Section39").size(), 100u);
}

}  // namespace
