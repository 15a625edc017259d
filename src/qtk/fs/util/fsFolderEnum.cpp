/*
 * Walks a tree with a stack of open listings, one for each level, the current entry being that of
 * the top one. Create and Next both end in Descend, which opens folders until it meets a
 * non-folder or an exhausted listing. Popping that listing uncovers the parent, still standing on
 * the folder just finished, and this puts a folder after its content. The list functions run one
 * loop over either a flat listing or such a walk.
 */
#include "qtk/fs/util/fsFolderEnum.h"

#include "qtk/sys/regex/dtRegex.h"

namespace QTK {

CFolderEnum::CFolderEnum(const char* folder) {
  std::string path = folder ? folder : "";
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  m_stack.push_back(FS::Enum(path.c_str()));
}

RCPtr<FS::IEnum> CFolderEnum::Create(const char* folder) {
  CFolderEnum* walk = new CFolderEnum(folder);
  // The reference is held before Descend runs, so the walk is released if opening a subfolder
  // throws.
  RCPtr<FS::IEnum> result(walk);
  walk->Descend();
  return result;
}

void CFolderEnum::Descend() {
  while (!m_stack.empty() && m_stack.back()->IsValid() && (m_stack.back()->GetAttributes() & FS::aFolder)) {
    m_stack.push_back(FS::Enum(m_stack.back()->GetPath()));
  }
  // One pop is enough, since the level below stands on a valid folder entry. An empty folder A is
  // pushed, popped and then reported itself; an empty root leaves the stack empty, which ends the
  // walk.
  if (!m_stack.empty() && !m_stack.back()->IsValid()) m_stack.pop_back();
}

bool CFolderEnum::IsValid() { return !m_stack.empty() && m_stack.back()->IsValid(); }

void CFolderEnum::Next() {
  if (m_stack.empty()) QTK_THROW(FS::Exception());
  // Moving past a folder the walk came back to never enters it again: Descend
  // enters only the entry Next moved to.
  m_stack.back()->Next();
  Descend();
}

const char* CFolderEnum::GetName() {
  if (m_stack.empty()) QTK_THROW(FS::Exception());
  return m_stack.back()->GetName();
}

const char* CFolderEnum::GetPath() {
  if (m_stack.empty()) QTK_THROW(FS::Exception());
  return m_stack.back()->GetPath();
}

u32 CFolderEnum::GetAttributes() { return m_stack.empty() ? 0 : m_stack.back()->GetAttributes(); }

namespace FS {

namespace {
std::vector<std::string> List(const char* folder, const char* mask, bool recursive) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() == '/') path.pop_back();
  RCPtr<IEnum> listing = recursive ? CFolderEnum::Create(path.c_str()) : FS::Enum(path.c_str());
  RCPtr<Regex> pattern = Regex::Create(WildcardToRegex(mask ? mask : "").c_str(), Regex::kIgnoreCase);
  std::vector<std::string> result;
  for (; listing->IsValid(); listing->Next()) {
    // The mask is tested against the name alone, while the path is returned; folders that fit are
    // listed as well.
    if (pattern->IsMatch(listing->GetName())) result.emplace_back(listing->GetPath());
  }
  return result;
}
}  // namespace

std::vector<std::string> ListFiles(const char* folder, const char* mask) { return List(folder, mask, false); }

std::vector<std::string> ListFilesRecursive(const char* folder, const char* mask) {
  return List(folder, mask, true);
}

}  // namespace FS
}  // namespace QTK
