/*
 * Forwards class questions to the global class manager, answering false or doing nothing while
 * there is none, and builds class lists from its answers. Text enters through SplitClassList,
 * which asks the manager about each word; a list can then be widened and filtered by
 * ExpandClassList or reduced to one mask by GetCommonClassEnumFlags. No result is kept here: the
 * manager is fetched anew on every call.
 */
#include "zmb/obj/obClassList.h"

namespace ZMB {

void ClassManagerEnumClasses(IClassEnum* visitor) {
  if (IClassManager* manager = GetClassManager(); manager && visitor) manager->EnumClasses(*visitor);
}

bool ClassManagerClassExists(const QTK::StringId& cls) {
  IClassManager* manager = GetClassManager();
  return manager && manager->ClassExists(cls);
}

bool ClassManagerIsDescendant(const QTK::StringId& cls, const QTK::StringId& base) {
  IClassManager* manager = GetClassManager();
  return manager && manager->IsDescendant(cls, base);
}

bool ClassManagerIsKindOf(const QTK::StringId& cls, const QTK::StringId& base) {
  IClassManager* manager = GetClassManager();
  return manager && manager->IsKindOf(cls, base);
}

bool ClassManagerIsKindOfAny(const QTK::StringId& cls, const ClassList& bases) {
  IClassManager* manager = GetClassManager();
  return manager && manager->IsKindOfAny(cls, bases);
}

void SplitClassList(const char* text, ClassList& list, std::string& errors) {
  list.clear();
  errors.clear();
  if (!text) return;
  const std::string all = text;
  size_t at = 0;
  while (at < all.size()) {
    // "Unit, Animal" gives 0 to 4 on the first pass and 6 to 12 on the second; trailing separators
    // leave nothing to find and end the loop.
    const size_t start = all.find_first_not_of(", ", at);
    if (start == std::string::npos) break;
    size_t end = all.find_first_of(", ", start);
    if (end == std::string::npos) end = all.size();
    const std::string word = all.substr(start, end - start);
    const QTK::StringId id(word.c_str());
    if (ClassManagerClassExists(id)) {
      list.push_back(id);
    } else {
      if (!errors.empty()) errors += ", ";
      errors += word;
    }
    at = end;
  }
}

ClassList ParseClassList(const char* text) {
  ClassList list;
  std::string errors;
  SplitClassList(text, list, errors);
  return list;
}

bool IsBaseClassWithoutEntity(const QTK::StringId& cls) {
  IClassManager* manager = GetClassManager();
  // A class without descendants is never a mere base, so ExpandClassList keeps it even when it has
  // no entity.
  if (!manager || !manager->HasDescendants(cls)) return false;
  const ClassInfo* info = GetClassInfo(cls);
  return !info || !info->entity;
}

ClassList ExpandClassList(const ClassList& input) {
  ClassList result;
  IClassManager* manager = GetClassManager();
  ClassList descendants;
  for (const QTK::StringId& cls : input) {
    if (manager) manager->GetDescendants(cls, descendants);
    result.insert(result.end(), descendants.begin(), descendants.end());
    // Emptied so that the next round cannot insert this class's descendants again, whether or not
    // GetDescendants clears its output.
    descendants.clear();
    result.push_back(cls);
  }
  ClassList kept;
  for (const QTK::StringId& cls : result)
    if (!IsBaseClassWithoutEntity(cls)) kept.push_back(cls);
  return kept;
}

QTK::u32 GetCommonClassEnumFlags(const ClassList& list) {
  if (list.empty()) return 0;
  // All bits set is the neutral start for the AND: flags 6 and 3 leave 2, and a list in which no
  // class has a record keeps all 32 bits.
  QTK::u32 flags = 0xFFFFFFFFu;
  for (const QTK::StringId& cls : list)
    if (const ClassInfo* info = GetClassInfo(cls)) flags &= info->enumFlags;
  return flags;
}

}  // namespace ZMB
