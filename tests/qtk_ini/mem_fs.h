// A small file system in memory for tests: files are memory blocks kept by
// path (compared without regard to case); "OSPath" answers "/os/" + path.
#pragma once
#include <map>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"

// Open hands out the stored block itself, so what a caller writes is visible to Get and to later
// Open calls without closing or flushing. The map is a flat list of lowered path strings: folders
// do not exist as entries, so CreatePath has nothing to do.
class TestMemFS : public QTK::IFileSystem, public QTK::CRefCounted {
 public:
  std::map<std::string, QTK::RCPtr<QTK::IBlock>> files;

  // Stores a fresh block each time, so a block opened earlier under the same path keeps the old
  // bytes.
  void Put(const std::string& path, const std::string& text) {
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
    block->SetSize(static_cast<QTK::u32>(text.size()));
    if (!text.empty()) block->Write(0, text.data(), static_cast<QTK::u32>(text.size()));
    files[QTK::ToLower(path)] = block;
  }
  // A missing file answers with a marker text, so a failed comparison tells it apart from an empty
  // file.
  std::string Get(const std::string& path) {
    auto it = files.find(QTK::ToLower(path));
    if (it == files.end()) return "<missing>";
    std::string text(it->second->GetSize(), '\0');
    if (!text.empty()) it->second->Read(0, text.data(), static_cast<QTK::u32>(text.size()));
    return text;
  }

  // With fCreate an existing file is replaced by an empty block, so a shorter save leaves no tail
  // of the older text. Without it the path must already exist. Other flags are ignored.
  void Open(QTK::RCPtr<QTK::IBlock>& block, const char* path, QTK::u32 flags) override {
    std::string key = QTK::ToLower(path);
    if (flags & QTK::FS::fCreate) {
      files[key] = QTK::CreateMemBlock();
    } else if (!files.count(key)) {
      QTK_THROW(QTK::FS::ExFileNotFound());
    }
    block = files[key];
  }
  void Enum(QTK::RCPtr<QTK::FS::IEnum>&, const char*) override { QTK_THROW(QTK::FS::ExPathNotFound()); }
  bool Exists(const char* path) override { return files.count(QTK::ToLower(path)) != 0; }
  QTK::u32 GetSize(const char* path) override { return files.at(QTK::ToLower(path))->GetSize(); }
  void Delete(const char* path) override { files.erase(QTK::ToLower(path)); }
  void Rename(const char*, const char*) override { QTK_THROW(QTK::FS::ExAccessDenied()); }
  QTK::u32 GetAttributes(const char*) override { return 0; }
  void SetAttributes(const char*, QTK::u32, QTK::u32) override {}
  void CreatePath(const char*) override {}
  bool ReservedA(const char*, QTK::u32, QTK::u32) override { return false; }
  // The value is released first, so the caller gets null for another id or an unknown path, not a
  // leftover block. The answer keeps the path as the caller spelled it and has no terminating NUL;
  // its length is the block size.
  void GetAttribute(QTK::RCPtr<QTK::IBlock>& value, const char* path, QTK::StringId id) override {
    value.Release();
    if (id != QTK::FS::OSPathId() || !Exists(path)) return;
    std::string os = std::string("/os/") + path;
    value = QTK::CreateMemBlock();
    value->SetSize(static_cast<QTK::u32>(os.size()));
    value->Write(0, os.data(), static_cast<QTK::u32>(os.size()));
  }
  bool ReservedB(const char*, QTK::u32, QTK::u32) override { return false; }
  bool SetAttribute(const char*, QTK::StringId, QTK::RCPtr<QTK::IBlock>) override { return false; }
  void Flush() override {}
  void GetInnerFS(QTK::RCPtr<QTK::IFileSystem>& inner) override { inner.Release(); }
};

// Installs a TestMemFS at the root of the global file system for one scope.
class MountedMemFS {
 public:
  // The empty mount point makes the whole path reach fs unchanged, so tests can fill and inspect
  // files through that member.
  MountedMemFS() : fs(new TestMemFS()) {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(fs, "");
    QTK::FS::Init(dispatch);
  }
  ~MountedMemFS() { QTK::FS::Done(); }
  // The destructor shuts down the global file system, so a copy would do that a second time.
  MountedMemFS(const MountedMemFS&) = delete;
  MountedMemFS& operator=(const MountedMemFS&) = delete;
  QTK::RCPtr<TestMemFS> fs;
};
