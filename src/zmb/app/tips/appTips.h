// The tips that the loading and interface screens show: read from
// "Data/tips.xml", handed out first once each in file order (continuing where
// the last run stopped) and then at random, never the same one twice in a row.
// The progress is kept in the [Tips] section of "AppData/options.ini". Scripts
// reach it through the library "tips".
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

inline constexpr const char* kTipsPath = "Data/tips.xml";

struct Tip {
  std::string text;
  std::string link;
};

// Collects the tips of a tips file: each "text" element ends as one tip, taking
// the "link" and the "developer" mark of a parent "tip" element; only tips whose
// mark matches the developer flag given at construction enter the list.
class CTipReader : public QTK::IXmlReader {
 public:
  explicit CTipReader(bool developer) : m_developer(developer) {}
  void ReadElement(QTK::IXmlElement*) override {}
  void EndRead(QTK::IXmlElement* element) override { ElementEnd(element); }
  void ElementEnd(QTK::IXmlElement* element);

  std::vector<Tip>& Tips() { return m_tips; }

 private:
  bool m_developer;
  std::vector<Tip> m_tips;
};

// Every tip has been shown once.
extern bool g_TipsAllShown;
// Index of the tip shown last; -1 when none has been.
extern QTK::i32 g_LastTip;

// Creates the tip reader, reads the tips file into it and the progress from the
// options file; nothing when a reader exists already.
void InitTips();
// Parses the tips file into the reader. A missing or unreadable file leaves the
// list as it is; an XML error is logged and keeps the tips read before it.
void LoadTips();
// The next tip; two empty texts without a reader or without tips.
void NextTip(std::string& text, std::string& link);
// Stores the progress in the options file (kept as it was when it cannot be
// loaded or written) and destroys the reader; nothing without a reader.
void DoneTips();
// The current reader, or null.
CTipReader* GetTipReader();

// Registers the library "tips": InitTips, DoneTips, GetNextTip.
void RegisterLuaTips(lua_State* L);

}  // namespace ZMB
