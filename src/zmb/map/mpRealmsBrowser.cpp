/*
 * Reads realms files into lists of entries and keeps one process-wide list with its selected index
 * and loaded flag. LoadRealmsXml has the parser feed a CBReader, which appends each valid entry to
 * the caller's list and remembers the default name. That name becomes an index only after the
 * parse, so the "default" element may stand before or after the entry it names. The loader touches
 * the process-wide state only when a caller passes it in; the lookups at the end read that state
 * alone.
 */
#include "zmb/map/mpRealmsBrowser.h"

#include <strings.h>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

namespace {

// The interned names of the file, in the order of g_sidRealmsListKeys.
const QTK::StringId& RealmElement() { return g_sidRealmsListKeys[0]; }
const QTK::StringId& DefaultElement() { return g_sidRealmsListKeys[1]; }
const QTK::StringId& NameAttribute() { return g_sidRealmsListKeys[2]; }
const QTK::StringId& DirAttribute() { return g_sidRealmsListKeys[3]; }
const QTK::StringId& DescAttribute() { return g_sidRealmsListKeys[4]; }
const QTK::StringId& DefaultRealmAttribute() { return g_sidRealmsListKeys[5]; }

RealmInfoList g_realms;
QTK::i32 g_selected = 0;
bool g_loaded = false;

}  // namespace

void CBReader::ReadElement(QTK::IXmlElement* element) {
  QTK::StringId id;
  element->GetNameId(id);
  if (id == DefaultElement()) {
    m_defaultName = QTK::StringId(element->GetAttributeString(DefaultRealmAttribute()).c_str());
    return;
  }
  if (id != RealmElement()) return;
  const std::string name = element->GetAttributeString(NameAttribute());
  const std::string dir = element->GetAttributeString(DirAttribute());
  const std::string desc = element->GetAttributeString(DescAttribute());
  // For a file in "worlds/a" and the dir "north" this gives "worlds/a/north/".
  std::string folder = m_folder + "/" + dir;
  if (folder.back() != '/') folder += '/';
  if (name.empty()) {
    QTK_LOG_ERROR(g_dcRealmsBrowser, "Realm name not set");
    return;
  }
  // Tested before the folder lookup, because an empty dir would make the path name the file's own
  // folder.
  if (dir.empty()) {
    QTK_LOG_ERROR(g_dcRealmsBrowser, "Realm directory not set");
    return;
  }
  // The folder is looked up without its final '/', which not every file
  // system accepts.
  if (!QTK::FS::Exists(folder.substr(0, folder.size() - 1).c_str())) {
    QTK_LOG_ERROR(g_dcRealmsBrowser, "Realm directory does not exist: %s", folder.c_str());
    return;
  }
  if (desc.empty()) {
    QTK_LOG_ERROR(g_dcRealmsBrowser, "Realm description not set");
    return;
  }
  // Names are not compared with earlier entries: a duplicate is stored too, but the lookups by
  // name stop at the first one.
  m_list.emplace_back(QTK::StringId(name.c_str()), folder, desc);
}

bool LoadRealmsXml(const char* path, RealmInfoList& list, QTK::i32& selected) {
  if (!path || !QTK::FS::Exists(path)) {
    QTK_LOG_ERROR(g_dcRealmsBrowser, "Realms xml file does not exist: %s\n", path ? path : "");
    return false;
  }
  const std::string file = path;
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead | QTK::FS::fShareWrite);
  QTK::RCPtr<QTK::IXmlParser> parser = QTK::CreateXmlParser();
  CBReader reader(list, folder);
  parser->Parse(block, &reader);
  selected = 0;
  // The search covers the whole list, including entries it held before the call. Without a
  // "default" element the name is the empty text's id, which no entry read here carries, since
  // empty names are rejected.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == reader.GetDefaultName()) {
      selected = static_cast<QTK::i32>(i);
      break;
    }
  return true;
}

bool GetDefaultRealm(const char* path, RealmInfo& out) {
  RealmInfoList list;
  QTK::i32 selected = 0;
  if (!LoadRealmsXml(path, list, selected)) return false;
  // A file without valid entries leaves index 0 on an empty list, which this test turns into false
  // with the output untouched.
  if (selected < 0 || static_cast<size_t>(selected) >= list.size()) return false;
  out = list[static_cast<size_t>(selected)];
  return true;
}

RealmInfoList& GetRealmsList() { return g_realms; }
QTK::i32& GetSelectedRealmIndex() { return g_selected; }
bool IsRealmsListLoaded() { return g_loaded; }

const RealmInfo* GetCurrentRealmInfo() {
  if (g_selected < 0 || static_cast<size_t>(g_selected) >= g_realms.size()) return nullptr;
  // The pointer aims into the vector, so it holds only until the list grows or is cleared.
  return &g_realms[static_cast<size_t>(g_selected)];
}

const RealmInfo* FindRealmInfo(const char* name) {
  if (!name) return nullptr;
  for (const RealmInfo& entry : g_realms)
    if (strcasecmp(entry.name.c_str(), name) == 0) return &entry;
  return nullptr;
}

const RealmInfo* FindRealmById(const QTK::StringId& name) {
  for (const RealmInfo& entry : g_realms)
    if (entry.name == name) return &entry;
  return nullptr;
}

void MarkRealmsListLoaded() {
  // This overwrites the index, so a selection other than 0 has to be stored after this call.
  g_selected = 0;
  g_loaded = true;
}

void ClearRealmsList() {
  g_realms.clear();
  g_selected = 0;
  g_loaded = false;
}

}  // namespace ZMB
