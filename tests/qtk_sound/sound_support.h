// Shared set-up of the sound tests: an in-memory global file system and capture
// of the "Debug" category's error lines.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/sound/sndSystem.h"

namespace SoundTest {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> lines;
  return lines;
}
inline void Collect(const char* line) { Log().push_back(line); }

class MemFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs = new QTK::CMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(fs));
    Log().clear();
    savedFlags = QTK::g_dcDebug.flags;
    QTK::g_dcDebug.flags |= 1u;
    QTK::Debug::SetConsoleEchoLog(Collect);
  }
  void TearDown() override {
    QTK::DestroySoundSystem();
    QTK::Debug::SetConsoleEchoLog(nullptr);
    QTK::g_dcDebug.flags = savedFlags;
    QTK::FS::Done();
  }
  bool Logged(const std::string& part) const {
    for (const std::string& line : Log()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  QTK::CMemFS* fs = nullptr;  // held by the global file system
  QTK::u32 savedFlags = 0;
};

}  // namespace SoundTest
