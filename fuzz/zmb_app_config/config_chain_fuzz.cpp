// Builds the configuration chain from arbitrary files and an arbitrary command
// line. The input is split at NUL bytes into: the command line, "config.ini",
// "AppData/options.ini", "developer.ini", "user.ini" and "extra.ini" (a missing
// part leaves that file out). The chain must always give an object, and building
// it twice must give the same content.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/crMain.h"
#include "zmb/app/config/appConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using QTK::RCPtr;
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  static const char* const kFiles[] = {"config.ini", "AppData/options.ini", "developer.ini", "user.ini",
                                       "extra.ini"};
  RCPtr<QTK::CMemFS> fs = QTK::CreateMemFS();
  for (size_t i = 1; i < parts.size() && i <= std::size(kFiles); ++i) fs->WriteFile(kFiles[i - 1], parts[i]);
  QTK::FS::Init(RCPtr<QTK::IFileSystem>(fs.Get()));
  QTK::SetCommandLine(parts[0].c_str());
  QTK::SplitCommandLine();

  ZMB::LoadConfigChain();
  if (!ZMB::g_Config) std::abort();
  std::string first;
  ZMB::g_Config->SaveToText(first);
  ZMB::LoadConfigChain();
  std::string second;
  ZMB::g_Config->SaveToText(second);
  if (first != second) std::abort();

  ZMB::g_Config = nullptr;
  QTK::FreeArgs();
  QTK::FS::Done();
  return 0;
}
