// The realms list: the playable realms a world offers in its "realms.xml"
// (name, folder and description of each, and which one is the default), read
// into one process-wide list. The game state loads the list of the configured
// world and starts the selected entry; the scripts list the realms and read the
// default realm of any world.
//
// Called on the main thread while no game runs, or under the global Lua lock.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/xml/dtXMLParser.h"

namespace ZMB {

// One entry of a realms file.
struct RealmInfo {
  RealmInfo() = default;
  RealmInfo(const QTK::StringId& name, const std::string& folder, const std::string& description)
      : name(name), folder(folder), description(description) {}

  QTK::StringId name;       // the empty text's id: no name
  std::string folder;       // the file's folder, '/', the entry's dir, a final '/'
  std::string description;  // free text
};
using RealmInfoList = std::vector<RealmInfo>;

// The reader the XML parser feeds with the elements of a realms file: "realm"
// elements become entries (or are logged and skipped), "default" names the
// entry to select. Element and attribute names match letter case exactly.
class CBReader : public QTK::IXmlReader {
 public:
  CBReader(RealmInfoList& list, const std::string& fileFolder) : m_list(list), m_folder(fileFolder) {}
  void ReadElement(QTK::IXmlElement* element) override;
  void EndRead(QTK::IXmlElement*) override {}
  const QTK::StringId& GetDefaultName() const { return m_defaultName; }

 private:
  RealmInfoList& m_list;
  QTK::StringId m_defaultName;  // the empty text's id until a "default" element
  std::string m_folder;
};

// Reads the realms file at the path (a virtual file system path) into the list,
// appending, and sets the selected index: the first entry named by the file's
// last "default" element, else 0. False (logged in "realms_browser") when the
// file does not exist; XML errors throw the parser's exceptions, and entries
// read before the error stay in the list.
bool LoadRealmsXml(const char* path, RealmInfoList& list, QTK::i32& selected);
// The selected entry of the file, read into a list of its own; false when the
// file does not exist or holds no valid entry. The global list is untouched.
bool GetDefaultRealm(const char* path, RealmInfo& out);

// The process-wide list, its selected index and the loaded flag.
RealmInfoList& GetRealmsList();
QTK::i32& GetSelectedRealmIndex();
bool IsRealmsListLoaded();
// The selected entry, or null when the index lies outside the list.
const RealmInfo* GetCurrentRealmInfo();
// The first entry whose name equals the text in any letter case, or null.
const RealmInfo* FindRealmInfo(const char* name);
// The first entry with that name id, or null.
const RealmInfo* FindRealmById(const QTK::StringId& name);
// Selects entry 0 and sets the loaded flag.
void MarkRealmsListLoaded();
// Empties the list, selects entry 0 and clears the loaded flag.
void ClearRealmsList();

}  // namespace ZMB
