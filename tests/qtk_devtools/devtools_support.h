// Temporary folders and the global file system for the development-tool tests.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/system/crSystem.h"

namespace DevToolsTest {

// A folder made with mkdtemp and removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtk_devtools_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The operating-system file system as the global one for the test's lifetime.
struct GlobalOSFS {
  GlobalOSFS() { QTK::FS::Init(QTK::CreateOSFileSystem()); }
  ~GlobalOSFS() { QTK::FS::Done(); }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct RunResult {
  QTK::u32 exitCode = 0;
  std::string out;
  std::string err;
};

// Runs a program with its arguments and collects its output.
inline RunResult Run(const std::vector<std::string>& argv, const char* folder = nullptr) {
  QTK::RCPtr<QTK::IBlock> in = QTK::CreateMemBlock(256), out = QTK::CreateMemBlock(256),
                          err = QTK::CreateMemBlock(256);
  RunResult result;
  result.exitCode = QTK::RunProcess(folder, argv, in, out, err);
  result.out.resize(out->GetSize());
  if (!result.out.empty()) out->Read(0, result.out.data(), static_cast<QTK::u32>(result.out.size()));
  result.err.resize(err->GetSize());
  if (!result.err.empty()) err->Read(0, result.err.data(), static_cast<QTK::u32>(result.err.size()));
  return result;
}

}  // namespace DevToolsTest
