// The set of entity description files to load: entity name -> file path,
// ordered by the names' bytes. Filled by RegisterEntityFiles for each entity
// folder before the entities load; a later file of a name replaces the path.
#pragma once
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/load/crProgressiveLoad.h"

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

// The entity loader: one entity of the entity manager per step; the end loads
// the error entity, resolves every entity and publishes the "es..." state and
// "sp..." spot-type constants to the scripts. One object serves the process.
class EntityManagerProgressiveLoad : public QTK::IProgressiveLoad {
 public:
  void Begin() override;
  void Step() override;
  bool IsDone() override;
  void End() override;
};

// Empties the entity registry, adopts the manager (deleting an earlier one) and
// answers the loader, positioned at the manager's first name.
EntityManagerProgressiveLoad* ResetEntityManager(std::unique_ptr<EntityManager> manager);

}  // namespace ZMB
