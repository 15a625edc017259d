/*
 * Serves the tips from a single reader object whose existence is the on/off state of the service.
 * InitTips creates it, lets the XML parser fill its list and loads the progress; NextTip moves
 * through that list and updates the progress; DoneTips writes the progress back and destroys the
 * reader. The two progress globals therefore count only between InitTips and DoneTips, and the Lua
 * functions at the end are thin wrappers over the same calls.
 */
#include "zmb/app/tips/appTips.h"

#include <memory>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crRandom.h"
#include "zmb/app/options/appOptionsLinks.h"
#include "zmb/app/options/appRenderConfig.h"

namespace ZMB {

bool g_TipsAllShown = false;
QTK::i32 g_LastTip = -1;

namespace {

const QTK::StringId g_sidTip("tip");
const QTK::StringId g_sidText("text");
const QTK::StringId g_sidLink("link");
const QTK::StringId g_sidDeveloper("developer");

std::unique_ptr<CTipReader> g_tipReader;

}  // namespace

void CTipReader::ElementEnd(QTK::IXmlElement* element) {
  QTK::StringId name;
  element->GetNameId(name);
  if (name != g_sidText) return;
  Tip tip;
  bool developer = false;
  if (QTK::IXmlElement* parent = element->GetParent()) {
    QTK::StringId parentName;
    parent->GetNameId(parentName);
    if (parentName == g_sidTip) {
      tip.link = parent->GetAttributeString(g_sidLink);
      developer = parent->GetAttributeInt(g_sidDeveloper) != 0;
    }
  }
  // The marks must be equal, so a developer run gets only the marked tips, not both kinds. A text
  // outside a "tip" element counts as unmarked.
  if (developer != m_developer) return;
  tip.text.assign(element->GetText(), element->GetTextLength());
  m_tips.push_back(std::move(tip));
}

CTipReader* GetTipReader() { return g_tipReader.get(); }

// Tips are appended and nothing here empties the list, so a second call on the same reader would
// add them again.
void LoadTips() {
  if (!g_tipReader) return;
  QTK::RCPtr<QTK::IXmlParser> parser = QTK::CreateXmlParser();
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(kTipsPath, QTK::FS::fRead | QTK::FS::fShareRead);
    parser->Parse(block, g_tipReader.get());
  } catch (const QTK::XML::ExXmlException&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Tips xml parsing error %s, line %d, char %d",
                  parser->GetErrorString() ? parser->GetErrorString() : "", parser->GetErrorLine(),
                  parser->GetErrorColumn());
  } catch (const QTK::FS::Exception&) {
    // Without a readable tips file there are no tips (or only those read so far).
  }
}

void InitTips() {
  if (g_tipReader) return;
  g_tipReader = std::make_unique<CTipReader>(GetOptionsHost().developer());
  LoadTips();
  g_TipsAllShown = false;
  g_LastTip = -1;
  if (QTK::RCPtr<QTK::IIni> ini = LoadOptionsFile()) {
    g_TipsAllShown = ini->GetInt("Tips", "AllShown") != 0;
    // A missing key has to become -1, because 0 would mean that the first tip was already shown.
    g_LastTip = ini->HasKey("Tips", "LastTip") ? ini->GetInt("Tips", "LastTip") : -1;
  }
}

void NextTip(std::string& text, std::string& link) {
  text.clear();
  link.clear();
  if (!g_tipReader || g_tipReader->Tips().empty()) return;
  const std::vector<Tip>& tips = g_tipReader->Tips();
  const QTK::i64 count = static_cast<QTK::i64>(tips.size());
  if (g_LastTip < -1) g_LastTip = -1;
  if (!g_TipsAllShown) {
    // Compared before adding, so that a stored index near the top of the range
    // cannot wrap.
    if (g_LastTip + QTK::i64{1} < count) {
      // With 3 tips and last index 1, this call shows index 2; the next finds 3 < 3 false and goes
      // over to random choice.
      ++g_LastTip;
      text = tips[static_cast<size_t>(g_LastTip)].text;
      link = tips[static_cast<size_t>(g_LastTip)].link;
      return;
    }
    g_TipsAllShown = true;
  }
  const QTK::i32 previous = g_LastTip;
  const QTK::u32 n = static_cast<QTK::u32>(count);
  QTK::u32 index = static_cast<QTK::u32>(QTK::CrtRand()) % n;
  // A repeat moves on to the following tip, wrapping at the end: of 3 tips, drawing 2 after 2
  // gives 0. A single tip has no other to move to and is shown again.
  if (static_cast<QTK::i64>(index) == previous) index = (index + 1) % n;
  g_LastTip = static_cast<QTK::i32>(index);
  text = tips[index].text;
  link = tips[index].link;
}

void DoneTips() {
  if (!g_tipReader) return;
  // The options are loaded afresh and just two keys changed, so the other settings are written
  // back as loaded.
  if (QTK::RCPtr<QTK::IIni> ini = LoadOptionsFile()) {
    ini->SetInt("Tips", "AllShown", g_TipsAllShown ? 1 : 0);
    ini->SetInt("Tips", "LastTip", g_LastTip);
    WriteOptionsFile(*ini, !GetOptionsHost().developer());
  }
  g_tipReader.reset();
}

namespace {

int LuaInitTips(lua_State*) {
  InitTips();
  return 0;
}

int LuaGetNextTip(lua_State* L) {
  std::string text, link;
  NextTip(text, link);
  lua_pushlstring(L, text.data(), text.size());
  lua_pushlstring(L, link.data(), link.size());
  return 2;
}

int LuaDoneTips(lua_State*) {
  DoneTips();
  return 0;
}

const luaL_Reg kTipsFunctions[] = {
    {"InitTips", LuaInitTips},
    {"DoneTips", LuaDoneTips},
    {"GetNextTip", LuaGetNextTip},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaTips(lua_State* L) {
  // luaL_register leaves the library table on the stack; the pop after it restores the balance.
  luaL_register(L, "tips", kTipsFunctions);
  lua_pop(L, 1);
}

}  // namespace ZMB
