/*
 * Turns bracketed text keys into the current language by calling the scripts' TranslateText under
 * the Lua lock, then puts numbered arguments into the result. The free translation functions go
 * through the process-wide table, or a plain fallback while none is set. For a formatted text, the
 * untranslated key decides how many arguments are taken and the translation decides where they go,
 * so a translation may reorder or repeat them. Arguments of kind S are themselves translated on
 * the way in. The AltLanguage flag is kept apart from the table, so it outlives a reset.
 */
#include "zmb/lua/loc/qtkTranslate.h"

#include <cstdio>
#include <cstring>

#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/regex/dtRegex.h"
#include "zmb/lua/luaBase.h"

namespace QTK {

ITranslationTable* g_pTranslationTable = nullptr;

namespace {

u8 g_altLanguage = 0;
constexpr char kDel = 127;

bool IsKind(char c) { return c == 'D' || c == 'd' || c == 'S' || c == 's' || c == 'R' || c == 'r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A placeholder read from text at the '%' at position pos: the kind letter (0
// when none), its number, and the position after it. After the kind letter,
// DEL bytes between the letter and the digits and between digits are skipped.
struct Placeholder {
  char kind = 0;
  u32 number = 0;
  bool hasDigits = false;
  size_t afterKind = 0;  // index after the kind letter (or after what stood there)
  size_t end = 0;
};

// Expects a '%' at pos. "%S12 x" read at 0 gives kind S, number 12, afterKind 2 and end 4; end is
// set only when a kind letter was found.
Placeholder ReadPlaceholder(const std::string& text, size_t pos) {
  Placeholder p;
  size_t i = pos + 1;
  if (i < text.size() && text[i] == kDel) ++i;
  if (i < text.size() && IsKind(text[i])) p.kind = text[i];
  p.afterKind = i + 1;
  if (!p.kind) return p;
  ++i;
  u64 number = 0;
  for (;;) {
    // A DEL is skipped only when a digit comes straight after it, so one that follows the number
    // stays in the text, and two in a row end the number.
    if (i < text.size() && text[i] == kDel && i + 1 < text.size() && IsDigit(text[i + 1])) {
      ++i;
      continue;
    }
    if (i < text.size() && IsDigit(text[i])) {
      p.hasDigits = true;
      // Growth stops once the value passes 32 bits, so a long run of digits cannot overflow the
      // u64; the result is then clamped to 0xffffffff.
      if (number < 0x100000000ull) number = number * 10 + static_cast<u64>(text[i] - '0');
      ++i;
      continue;
    }
    break;
  }
  p.number = number > 0xffffffffull ? 0xffffffffu : static_cast<u32>(number);
  p.end = i;
  return p;
}

// The argument list of a formatted text: as many arguments as the largest
// placeholder number of the untranslated text names (no more than were passed),
// each a number's decimal text or a copied text. A malformed placeholder
// collects nothing.
std::vector<std::string> CollectArgs(const std::string& text, const TranslateArg* args, size_t count) {
  u32 largest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    const Placeholder p = ReadPlaceholder(text, i);
    if (!p.kind || !p.hasDigits || p.number == 0) return {};
    if (p.number > largest) largest = p.number;
    i = p.end - 1;
  }
  std::vector<std::string> list;
  for (size_t n = 0; n < largest && n < count; ++n)
    list.push_back(args[n].isNumber ? FormatString("%d", args[n].number) : std::string(args[n].text));
  return list;
}

std::string Substitute(ITranslationTable& table, const char* text, const std::vector<std::string>& args) {
  if (!IsBracketedText(text)) {
    if (g_dcLocCat.enabled) Debug::PrintError(&g_dcLocCat, "Given non-bracketed text for translation");
    return std::string("[[NOT_IN_BRACKETS][") + text + "][]]";
  }
  const std::string translation = table.Translate(std::string(text));
  std::string result;
  for (size_t i = 0; i < translation.size(); ++i) {
    const char c = translation[i];
    if (c != '%') {
      result += c;
      continue;
    }
    if (i + 1 < translation.size() && translation[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    const Placeholder p = ReadPlaceholder(translation, i);
    if (!p.kind || !p.hasDigits || p.number == 0) {
      // One malformed placeholder replaces the whole text with this message; what was built so far
      // is dropped.
      return FormatString("Wrong formatting of text '%s' at pos %u!!!", translation.c_str(),
                          static_cast<unsigned>(p.afterKind / 2));
    }
    if (!result.empty() && result.back() == kDel) result.pop_back();
    // Numbers count from 1; one beyond the list inserts nothing.
    if (p.number <= args.size()) {
      const std::string& arg = args[p.number - 1];
      if (p.kind == 'S' || p.kind == 's')
        result += TranslateString(arg);
      else
        result += arg;
    }
    i = p.end - 1;
  }
  return result;
}

ITranslationTable& Table() {
  static CTranslationTable fallback;
  return g_pTranslationTable ? *g_pTranslationTable : fallback;
}

// Built before main: the bracketed keys of the date and time texts.
DateTimeTexts BuildDateTimeTexts() {
  DateTimeTexts t;
  // The counter ties each id to the order of the make calls: am is 1537, pm 1538, the days 1539 to
  // 1569, the months 1570 to 1581, the years 1582 to 1622 and the hours 1623 to 1646. A call added
  // or moved in between shifts the ids after it.
  int key = 1537;
  auto make = [&key](const std::string& text, const char* context) {
    return FormatString("[[QTK_%d][%s][%s]]", key++, text.c_str(), context);
  };
  t.am = make("am", "datetime_am");
  t.pm = make("pm", "datetime_pm");
  t.days.push_back(std::string());
  for (int d = 1; d <= 31; ++d) t.days.push_back(make(FormatString("%02d", d), "datetime_day"));
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  t.months.push_back(std::string());
  for (const char* m : kMonths) t.months.push_back(make(m, "datetime_month"));
  for (int y = 2000; y <= 2040; ++y) t.years.push_back(make(FormatString("%d", y), "datetime_year"));
  for (int h = 0; h < 24; ++h) t.hours.push_back(make(FormatString("%02d", h), "datetime_hour"));
  return t;
}

// Binding this reference calls the function during static initialisation, which builds the texts
// before main; an earlier caller in another file builds them on first use.
const DateTimeTexts& g_dateTimeTexts = GetDateTimeTexts();

}  // namespace

const DateTimeTexts& GetDateTimeTexts() {
  static const DateTimeTexts texts = BuildDateTimeTexts();
  return texts;
}

bool IsBracketedText(const char* text) {
  if (!text || !*text) return true;
  const std::string s(text);
  const size_t open = s.find("[[");
  const size_t firstSep = s.find("][");
  const size_t lastSep = s.rfind("][");
  const size_t close = s.rfind("]]");
  if (open == std::string::npos || firstSep == std::string::npos || close == std::string::npos) return false;
  // In "[[id][text][ctx]]" the four positions are 0, 4, 10 and 15. With a single "][" firstSep
  // equals lastSep and the test fails. Text around the brackets does not matter.
  return open < firstSep && firstSep < lastSep && lastSep < close;
}

// ---------------------------------------------------------------------------

std::string CTranslationTable::Translate(const std::string& text) {
  lua_State* L = ZMB::g_LuaState;
  if (!L) return std::string();
  CriticalSection::Scoped lock(ZMB::g_LuaLock);
  const int top = lua_gettop(L);
  std::string result;
  lua_getglobal(L, "TranslateText");
  lua_pushlstring(L, text.data(), text.size());
  // An undefined TranslateText fails here too and ends as the empty text.
  if (lua_pcall(L, 1, 1, 0) != 0) {
    if (g_dcDebug.enabled) {
      const char* error = lua_tostring(L, -1);
      Debug::Print(&g_dcDebug, "LuaEval %s", error ? error : "(error object is not a string)");
    }
  } else if (lua_type(L, -1) == LUA_TSTRING) {
    size_t n = 0;
    const char* translated = lua_tolstring(L, -1, &n);
    // Copied before lua_settop drops the Lua string, which may be collected afterwards.
    result.assign(translated, n);
  }
  lua_settop(L, top);
  return result;
}

std::string CTranslationTable::Translate(const char* text) {
  if (!text || !*text) return std::string();
  return Translate(std::string(text));
}

std::string CTranslationTable::FormatArgs(const char* text, const TranslateArg* args, size_t count) {
  if (!text) text = "";
  return Substitute(*this, text, CollectArgs(text, args, count));
}

// ---------------------------------------------------------------------------

void ResetTranslationTable() {
  // The table is owned here, so a pointer kept to the old one must not be used after this.
  delete g_pTranslationTable;
  CTranslationTable* table = new CTranslationTable;
  table->SetAltLanguage(g_altLanguage != 0);
  g_pTranslationTable = table;
}

void DestroyTranslationTable() {
  delete g_pTranslationTable;
  g_pTranslationTable = nullptr;
}

void SetAltLanguage(bool on) {
  // Kept even without a table; ResetTranslationTable hands it to the next one.
  g_altLanguage = on ? 1 : 0;
  if (g_pTranslationTable) g_pTranslationTable->SetAltLanguage(on);
}

bool IsAltLanguage() { return g_altLanguage != 0; }

std::string TranslateString(const std::string& text) { return Table().Translate(text); }

std::string Translate(const char* text) { return Table().Translate(text); }

std::string TranslateFormatArgs(const char* text, const TranslateArg* args, size_t count) {
  return Table().FormatArgs(text, args, count);
}

std::string Translatef(const char* text, const std::vector<std::string>& args) {
  // Takes the list as it stands, without CollectArgs' limit to the numbers named in the key.
  return Substitute(Table(), text ? text : "", args);
}

std::string TranslateTuple(const char* tuple) {
  if (!tuple || !*tuple) return std::string();
  std::vector<std::string> pieces;
  Regex::Split("@@@", tuple, pieces);
  std::string format = pieces[0];
  // "%d1" becomes "%r1", so its argument goes in as raw text; "%D1" is left alone.
  for (size_t at = format.find("%d"); at != std::string::npos; at = format.find("%d", at + 2)) format[at + 1] = 'r';
  // Without arguments the placeholders are not processed, so a "%%" stays doubled.
  if (pieces.size() == 1) return TranslateString(format);
  std::vector<TranslateArg> args;
  // TranslateArg keeps only a pointer into pieces, so pieces must live until the call below
  // returns.
  for (size_t i = 1; i < pieces.size() && i <= 6; ++i) args.emplace_back(pieces[i]);
  return TranslateFormatArgs(format.c_str(), args.data(), args.size());
}

// Both conversions give back the text unchanged, with null as the empty text.
std::string Entangle(const char* text) { return text ? text : ""; }
std::string Disentangle(const char* text) { return text ? text : ""; }
bool IsEntangled(const char*) { return true; }

}  // namespace QTK
