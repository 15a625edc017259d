// The layered file system and its merged listing.
#include "qtk/fs/multi/fsMulti.h"

namespace QTK {

namespace {

// Answers calls on a path by asking the layers from the last added to the first and passing the
// call to the first whose Exists agrees. Open with fCreate, Delete, Rename and CreatePath are
// refused outright. A listing walks its own copy of the layer list, so adding or removing layers
// later does not disturb it, and a case-blind map of the names already given out drops repeats
// from earlier layers.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The root folder exists in every layer; pack files do not answer Exists for the
// empty path, so the root is listed without asking.
bool HasFolder(IFileSystem& layer, const std::string& folder) {
  return folder.empty() || layer.Exists(folder.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Merged listing.

size_t CMultiFS::Enum::NoCaseHash::operator()(const std::string& s) const {
  // FNV-1a over the lowered bytes, so that names differing only in case hash alike.
  size_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(LowerAscii(c));
    h *= 1099511628211ull;
  }
  return h;
}

// Must fold case just as NoCaseHash does: the map finds a repeat only if equal names also hash
// alike.
bool CMultiFS::Enum::NoCaseEqual::operator()(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// m_cursor takes its start from the member m_layers, which is already filled, so m_layers must
// stay declared before it.
CMultiFS::Enum::Enum(Layers layers, std::string folder)
    : m_layers(std::move(layers)), m_cursor(m_layers.size()), m_folder(std::move(folder)) {
  NextLayer();
  // Next records only the names it moves to, so the first one is recorded here.
  if (m_inner) m_names.emplace(m_inner->GetName(), 1);
}

// m_cursor counts the layers still to be asked: with three layers the indexes visited are 2, 1 and
// 0. When none is left m_inner stays null, which IsValid reports as the end.
void CMultiFS::Enum::NextLayer() {
  m_inner = nullptr;
  while (m_cursor > 0) {
    IFileSystem& layer = *m_layers[--m_cursor];
    if (!HasFolder(layer, m_folder)) continue;
    RCPtr<FS::IEnum> listing;
    try {
      layer.Enum(listing, m_folder.c_str());
    } catch (const FS::ExPathNotFound&) {
      continue;  // the path names a file there, or the folder went away
    }
    if (listing && listing->IsValid()) {
      m_inner = listing;
      return;
    }
  }
}

void CMultiFS::Enum::Next() {
  if (!m_inner) QTK_THROW(FS::Exception());
  while (true) {
    m_inner->Next();
    if (!m_inner->IsValid()) {
      NextLayer();
      if (!m_inner) return;
    }
    // A layer just entered already stands on its first entry, so that entry is tested without
    // another step. If the upper layer lists a.txt and B.txt and the lower one b.txt and c.txt,
    // the result is a.txt, B.txt, c.txt.
    auto inserted = m_names.emplace(m_inner->GetName(), 1);
    if (inserted.second) return;
    ++inserted.first->second;
  }
}

const char* CMultiFS::Enum::GetName() {
  if (!m_inner) QTK_THROW(FS::Exception());
  return m_inner->GetName();
}

const char* CMultiFS::Enum::GetPath() {
  if (!m_inner) QTK_THROW(FS::Exception());
  return m_inner->GetPath();
}

u32 CMultiFS::Enum::GetAttributes() { return m_inner ? m_inner->GetAttributes() : 0; }

// ---------------------------------------------------------------------------
// The file system.

void CMultiFS::AddLayer(RCPtr<IFileSystem> fs) {
  if (!fs) QTK_THROW(Exception());
  m_layers.push_back(std::move(fs));
}

void CMultiFS::RemoveLayer(RCPtr<IFileSystem> fs) {
  for (auto it = m_layers.begin(); it != m_layers.end(); ++it) {
    // The object's identity decides; of a layer added twice, only the earlier place is removed.
    if (it->Get() == fs.Get()) {
      m_layers.erase(it);
      return;
    }
  }
  QTK_THROW(FS::ExPathNotFound());
}

RCPtr<IFileSystem> CMultiFS::FindLayer(const char* path) {
  for (size_t i = m_layers.size(); i > 0; --i)
    if (m_layers[i - 1]->Exists(path)) return m_layers[i - 1];
  return RCPtr<IFileSystem>();
}

RCPtr<IFileSystem> CMultiFS::Require(const char* path) {
  RCPtr<IFileSystem> layer = FindLayer(path);
  if (!layer) QTK_THROW(FS::ExPathNotFound());
  return layer;
}

void CMultiFS::Open(RCPtr<IBlock>& block, const char* path, u32 flags) {
  if (flags & FS::fCreate) QTK_THROW(FS::ExAccessDenied());
  Require(path)->Open(block, path, flags);
}

void CMultiFS::Enum(RCPtr<FS::IEnum>& listing, const char* folder) {
  // The class keyword is needed because the method of the same name hides the type here. A null
  // folder means the root.
  listing = new class Enum(m_layers, folder ? folder : "");
}

bool CMultiFS::Exists(const char* path) { return static_cast<bool>(FindLayer(path)); }

u32 CMultiFS::GetSize(const char* path) { return Require(path)->GetSize(path); }

void CMultiFS::Delete(const char*) { QTK_THROW(FS::ExAccessDenied()); }

void CMultiFS::Rename(const char*, const char*) { QTK_THROW(FS::ExAccessDenied()); }

u32 CMultiFS::GetAttributes(const char* path) { return Require(path)->GetAttributes(path); }

void CMultiFS::SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) {
  Require(path)->SetAttributes(path, bitsToSet, bitsToClear);
}

void CMultiFS::CreatePath(const char*) { QTK_THROW(FS::ExAccessDenied()); }

bool CMultiFS::ReservedA(const char* path, u32 a, u32 b) { return Require(path)->ReservedA(path, a, b); }

void CMultiFS::GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) {
  Require(path)->GetAttribute(value, path, id);
}

bool CMultiFS::ReservedB(const char* path, u32 a, u32 b) { return Require(path)->ReservedB(path, a, b); }

bool CMultiFS::SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) {
  return Require(path)->SetAttribute(path, id, value);
}

void CMultiFS::Flush() {
  // The copy holds a reference to each layer, so the loop stays valid even if m_layers changes
  // meanwhile.
  const Layers layers = m_layers;
  for (size_t i = layers.size(); i > 0; --i) layers[i - 1]->Flush();
}

void CreateMultiFS(RCPtr<IMultiFS>& fs) { fs = new CMultiFS(); }

RCPtr<IMultiFS> CreateMultiFS() {
  RCPtr<IMultiFS> fs;
  CreateMultiFS(fs);
  return fs;
}

}  // namespace QTK
