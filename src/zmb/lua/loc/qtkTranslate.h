// Translation of the texts the player sees. Every such text is a bracketed key
// "[[id][default text][context]]"; the scripts' TranslateText turns it into the
// current language. The process-wide table makes that call; texts with
// numbered placeholders (%D1 number, %S2 text translated, %R3 raw text, %%)
// get their arguments substituted in the translation.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// One argument of a formatted text: a number (shown as "%d") or a text.
struct TranslateArg {
  TranslateArg(i32 n) : isNumber(true), number(n) {}
  TranslateArg(const char* t) : text(t ? t : "") {}
  TranslateArg(const std::string& t) : text(t.c_str()) {}
  bool isNumber = false;
  i32 number = 0;
  const char* text = "";
};

class ITranslationTable {
 public:
  virtual ~ITranslationTable() = default;
  // TranslateText(text) of the scripts under the global Lua lock; a failed call
  // or a result that is not a string gives "".
  virtual std::string Translate(const std::string& text) = 0;
  // "" for an empty text without calling the scripts.
  virtual std::string Translate(const char* text) = 0;
  // The translation of a bracketed text with its placeholders replaced by the
  // arguments; an unbracketed text comes back as "[[NOT_IN_BRACKETS][text][]]".
  virtual std::string FormatArgs(const char* text, const TranslateArg* args, size_t count) = 0;
  virtual void SetAltLanguage(bool on) = 0;

  template <class... A>
  std::string Format(const char* text, const A&... args) {
    const TranslateArg list[] = {TranslateArg(args)..., TranslateArg("")};
    return FormatArgs(text, list, sizeof...(A));
  }
};

class CTranslationTable : public ITranslationTable {
 public:
  std::string Translate(const std::string& text) override;
  std::string Translate(const char* text) override;
  std::string FormatArgs(const char* text, const TranslateArg* args, size_t count) override;
  void SetAltLanguage(bool on) override { m_altLanguage = on; }
  bool GetAltLanguage() const { return m_altLanguage; }

 private:
  bool m_altLanguage = false;
};

// The process-wide table (null until ResetTranslationTable).
extern ITranslationTable* g_pTranslationTable;
void ResetTranslationTable();
void DestroyTranslationTable();

void SetAltLanguage(bool on);
bool IsAltLanguage();

// Whether the text has the bracketed form (the empty text counts as bracketed).
bool IsBracketedText(const char* text);

// The free functions work on the global table (a default table while none is set).
std::string TranslateString(const std::string& text);
std::string Translate(const char* text);
std::string TranslateFormatArgs(const char* text, const TranslateArg* args, size_t count);
template <class... A>
std::string TranslateFormat(const char* text, const A&... args) {
  const TranslateArg list[] = {TranslateArg(args)..., TranslateArg("")};
  return TranslateFormatArgs(text, list, sizeof...(A));
}
// Substitution with an argument list of texts already prepared.
std::string Translatef(const char* text, const std::vector<std::string>& args);
// "format@@@arg1@@@arg2...": "%d" in the format becomes "%r"; at most six
// arguments are used.
std::string TranslateTuple(const char* tuple);
std::string Entangle(const char* text);
std::string Disentangle(const char* text);
bool IsEntangled(const char* text);

// The translatable date and time texts, built before main.
struct DateTimeTexts {
  std::string am, pm;
  std::vector<std::string> days;    // 32: [0] empty, 1..31
  std::vector<std::string> months;  // 13: [0] empty, 1..12
  std::vector<std::string> years;   // 41: 2000..2040
  std::vector<std::string> hours;   // 24: 00..23
};
const DateTimeTexts& GetDateTimeTexts();

}  // namespace QTK
