// A file tree in memory installed as the global file system for one test.
#pragma once
#include <string>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"

class MemTree {
 public:
  MemTree() : m_fs(new QTK::CMemFS()) { QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(m_fs.Get())); }
  ~MemTree() { QTK::FS::Done(); }
  MemTree(const MemTree&) = delete;
  MemTree& operator=(const MemTree&) = delete;

  void Write(const std::string& path, const std::string& text) { m_fs->WriteFile(path.c_str(), text); }
  void MakeFolder(const std::string& path) { m_fs->CreatePath(path.c_str()); }

 private:
  QTK::RCPtr<QTK::CMemFS> m_fs;
};
