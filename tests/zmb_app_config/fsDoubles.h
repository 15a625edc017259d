// Small file systems standing in for the layered, pack, path-translating and
// decompressing file systems while the start-up is tested on its own.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "zmb/app/config/appMounts.h"

namespace TestFS {

using QTK::RCPtr;
using QTK::u32;

// Forwards every call to the inner file system with the path mapped.
template <class Base>
class CForwardFS : public Base, public virtual QTK::CRefCounted {
 public:
  explicit CForwardFS(RCPtr<QTK::IFileSystem> inner) : m_inner(inner) {}
  void Open(RCPtr<QTK::IBlock>& block, const char* path, u32 flags) override {
    m_inner->Open(block, Map(path).c_str(), flags);
  }
  void Enum(RCPtr<QTK::FS::IEnum>& listing, const char* folder) override {
    m_inner->Enum(listing, Map(folder).c_str());
  }
  bool Exists(const char* path) override { return m_inner->Exists(Map(path).c_str()); }
  u32 GetSize(const char* path) override { return m_inner->GetSize(Map(path).c_str()); }
  void Delete(const char* path) override { m_inner->Delete(Map(path).c_str()); }
  void Rename(const char* a, const char* b) override { m_inner->Rename(Map(a).c_str(), Map(b).c_str()); }
  u32 GetAttributes(const char* path) override { return m_inner->GetAttributes(Map(path).c_str()); }
  void SetAttributes(const char* path, u32 set, u32 clear) override {
    m_inner->SetAttributes(Map(path).c_str(), set, clear);
  }
  void CreatePath(const char* folder) override { m_inner->CreatePath(Map(folder).c_str()); }
  bool ReservedA(const char*, u32, u32) override { return false; }
  void GetAttribute(RCPtr<QTK::IBlock>& value, const char* path, QTK::StringId id) override {
    m_inner->GetAttribute(value, Map(path).c_str(), id);
  }
  bool ReservedB(const char*, u32, u32) override { return false; }
  bool SetAttribute(const char*, QTK::StringId, RCPtr<QTK::IBlock>) override { return false; }
  void Flush() override { m_inner->Flush(); }
  void GetInnerFS(RCPtr<QTK::IFileSystem>& inner) override { inner = m_inner; }

 protected:
  virtual std::string Map(const char* path) { return path ? path : ""; }
  RCPtr<QTK::IFileSystem> m_inner;
};

// The prefix is put in front of every path (plain concatenation).
class CTransFS : public CForwardFS<QTK::ITransFS> {
 public:
  CTransFS(const std::string& prefix, RCPtr<QTK::IFileSystem> inner) : CForwardFS(inner), m_prefix(prefix) {}

 protected:
  std::string Map(const char* path) override { return m_prefix + (path ? path : ""); }

 private:
  std::string m_prefix;
};

// Passes files through as stored; only the decoder registrations are recorded.
class CDecompressFS : public CForwardFS<QTK::IBlockDecompressFS> {
 public:
  using CForwardFS::CForwardFS;
  void RegisterDecoder(u32 typeId, DecoderFactory) override { registered.push_back(typeId); }
  std::vector<u32> registered;
};

// The layer added last serves a path first; new files go to that layer.
class CMultiFS : public QTK::IMultiFS, public virtual QTK::CRefCounted {
 public:
  void AddLayer(RCPtr<QTK::IFileSystem> fs) override { m_layers.push_back(fs); }
  void RemoveLayer(RCPtr<QTK::IFileSystem> fs) override {
    for (auto it = m_layers.begin(); it != m_layers.end(); ++it) {
      if (it->Get() == fs.Get()) {
        m_layers.erase(it);
        return;
      }
    }
    QTK_THROW(QTK::FS::ExPathNotFound());
  }
  void Open(RCPtr<QTK::IBlock>& block, const char* path, u32 flags) override {
    Serve(path, flags & QTK::FS::fCreate).Open(block, path, flags);
  }
  void Enum(RCPtr<QTK::FS::IEnum>& listing, const char* folder) override { Serve(folder).Enum(listing, folder); }
  bool Exists(const char* path) override {
    for (auto& layer : m_layers) {
      if (layer->Exists(path)) return true;
    }
    return false;
  }
  u32 GetSize(const char* path) override { return Serve(path).GetSize(path); }
  void Delete(const char* path) override { Serve(path).Delete(path); }
  void Rename(const char* a, const char* b) override { Serve(a).Rename(a, b); }
  u32 GetAttributes(const char* path) override { return Serve(path).GetAttributes(path); }
  void SetAttributes(const char* path, u32 set, u32 clear) override { Serve(path).SetAttributes(path, set, clear); }
  void CreatePath(const char* folder) override { Serve(folder, true).CreatePath(folder); }
  bool ReservedA(const char*, u32, u32) override { return false; }
  void GetAttribute(RCPtr<QTK::IBlock>& value, const char* path, QTK::StringId id) override {
    Serve(path, true).GetAttribute(value, path, id);
  }
  bool ReservedB(const char*, u32, u32) override { return false; }
  bool SetAttribute(const char*, QTK::StringId, RCPtr<QTK::IBlock>) override { return false; }
  void Flush() override {
    for (auto& layer : m_layers) layer->Flush();
  }
  void GetInnerFS(RCPtr<QTK::IFileSystem>& inner) override { inner = nullptr; }
  size_t GetLayerCount() const { return m_layers.size(); }

 private:
  QTK::IFileSystem& Serve(const char* path, bool creating = false) {
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
      if ((*it)->Exists(path)) return **it;
    }
    if (creating && !m_layers.empty()) return *m_layers.back();
    QTK_THROW(QTK::FS::ExPathNotFound());
  }
  std::vector<RCPtr<QTK::IFileSystem>> m_layers;
};

// A pack stand-in: a text file of "path=content" lines. A file that begins with
// "BAD" is refused with a file-system error, one that begins with "WORSE" with a
// plain engine error, as a damaged block pool is.
inline RCPtr<QTK::IFileSystem> OpenTextPack(RCPtr<QTK::IBlock> block) {
  std::string text(block->GetSize(), '\0');
  if (!text.empty()) block->Read(0, text.data(), static_cast<u32>(text.size()));
  if (text.rfind("BAD", 0) == 0) QTK_THROW(QTK::FS::Exception());
  if (text.rfind("WORSE", 0) == 0) QTK_THROW(QTK::Exception());
  RCPtr<QTK::CMemFS> fs = QTK::CreateMemFS();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fs->WriteFile(line.substr(0, eq).c_str(), line.substr(eq + 1));
  }
  return RCPtr<QTK::IFileSystem>(fs.Get());
}

// Puts the doubles into the start-up's parts (the operating-system and
// mount-point file systems stay the real ones).
inline void UseDoubles() {
  ZMB::FileSystemParts& parts = ZMB::GetFileSystemParts();
  parts.createMultiFS = [] { return RCPtr<QTK::IMultiFS>(new CMultiFS); };
  parts.createDecompressFS = [](RCPtr<QTK::IFileSystem> inner) {
    RCPtr<CDecompressFS> fs(new CDecompressFS(inner));
    return RCPtr<QTK::IFileSystem>(fs.Get());
  };
  parts.openPackFS = OpenTextPack;
  parts.createTransFS = [](const std::string& prefix, RCPtr<QTK::IFileSystem> inner) {
    return RCPtr<QTK::IFileSystem>(new CTransFS(prefix, inner));
  };
}

}  // namespace TestFS
