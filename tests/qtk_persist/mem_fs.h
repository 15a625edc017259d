// A flat in-memory file system for tests: files by name, opened as memory blocks
// over a copy of their content. Only what the tested code asks is supported.
#pragma once
#include <map>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"

namespace PersistTest {

class MemFS : public QTK::IFileSystem, public virtual QTK::CRefCounted {
 public:
  std::map<std::string, std::string> files;
  bool failOpen = false;  // Open throws FS::ExAccessDenied, as for an unreadable file

  void Open(QTK::RCPtr<QTK::IBlock>& block, const char* path, QTK::u32) override {
    if (failOpen) QTK_THROW(QTK::FS::ExAccessDenied());
    auto found = files.find(path);
    if (found == files.end()) QTK_THROW(QTK::FS::ExFileNotFound());
    block = QTK::CreateMemBlock();
    block->SetSize(static_cast<QTK::u32>(found->second.size()));
    if (!found->second.empty()) block->Write(0, found->second.data(), static_cast<QTK::u32>(found->second.size()));
  }
  void Enum(QTK::RCPtr<QTK::FS::IEnum>&, const char*) override { QTK_THROW(QTK::FS::ExPathNotFound()); }
  bool Exists(const char* path) override { return files.count(path) != 0; }
  QTK::u32 GetSize(const char* path) override {
    auto found = files.find(path);
    return found == files.end() ? 0 : static_cast<QTK::u32>(found->second.size());
  }
  void Delete(const char* path) override { files.erase(path); }
  void Rename(const char*, const char*) override { QTK_THROW(QTK::FS::ExAccessDenied()); }
  QTK::u32 GetAttributes(const char*) override { return 0; }
  void SetAttributes(const char*, QTK::u32, QTK::u32) override {}
  void CreatePath(const char*) override {}
  bool ReservedA(const char*, QTK::u32, QTK::u32) override { return false; }
  void GetAttribute(QTK::RCPtr<QTK::IBlock>& value, const char*, QTK::StringId) override { value = nullptr; }
  bool ReservedB(const char*, QTK::u32, QTK::u32) override { return false; }
  bool SetAttribute(const char*, QTK::StringId, QTK::RCPtr<QTK::IBlock>) override { return false; }
  void Flush() override {}
  void GetInnerFS(QTK::RCPtr<QTK::IFileSystem>& inner) override { inner = nullptr; }
};

}  // namespace PersistTest
