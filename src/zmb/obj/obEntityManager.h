// The set of entity description files to load: entity name -> file path,
// ordered by the names' bytes. Filled by RegisterEntityFiles for each entity
// folder before the entities load; a later file of a name replaces the path.
#pragma once
#include <cstring>
#include <map>
#include <string>

#include "qtk/sys/crStringId.h"

namespace ZMB {

class EntityManager {
 public:
  struct NameLess {
    bool operator()(const QTK::StringId& a, const QTK::StringId& b) const {
      return std::strcmp(a.c_str(), b.c_str()) < 0;
    }
  };
  using FileMap = std::map<QTK::StringId, std::string, NameLess>;

  void SetFile(const QTK::StringId& name, const std::string& path) { m_files[name] = path; }
  const FileMap& GetFiles() const { return m_files; }

 private:
  FileMap m_files;
};

}  // namespace ZMB
