// The texture manager's test fixture: a memory file system that notes every
// existence check, a recording device, the process-wide texture manager, and
// the "Debug" lines collected from the log hooks.
#pragma once
#include <string>
#include <vector>

#include "platform/image/ImageFile.h"
#include "platform/image/ImageTexture.h"
#include "qtk/sys/log/crDebug.h"
#include "textures_support.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/texmgr/reTextureManager.h"

namespace TexTest {

// Reads runs of '/' as one separator, as the disk and pack file systems do (the
// memory file system refuses them), and notes each existence check.
class ExistsLogFS : public QTK::CMemFS {
 public:
  bool Exists(const char* path) override {
    checks.push_back(path);
    return QTK::CMemFS::Exists(Collapse(path).c_str());
  }
  void Open(QTK::RCPtr<QTK::IBlock>& block, const char* path, QTK::u32 flags) override {
    QTK::CMemFS::Open(block, Collapse(path).c_str(), flags);
  }
  static std::string Collapse(const char* path) {
    std::string out;
    for (const char* p = path; *p; ++p)
      if (*p != '/' || out.empty() || out.back() != '/') out += *p;
    return out;
  }
  std::vector<std::string> checks;
};

inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void CollectLine(const char* text) { LogLines().push_back(text); }

class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    files = new ExistsLogFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(files.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    LogLines().clear();
    savedFlags = QTK::g_dcDebug.flags;
    QTK::g_dcDebug.flags |= 1u;
    QTK::Debug::SetConsoleEchoError(&CollectLine);
    QTK::Debug::SetConsoleEchoLog(&CollectLine);
    VNX::Var::TextureSet.Set("");
    VNX::SetUseAsyncReader(true);
    // The error texture's file is resolved when the manager registers it.
    Write(VNX::kErrorTextureName, SolidDds(4, 4, 0xFFFF00FF));
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(gpu.device);
  }
  void TearDown() override {
    VNX::TextureManager::Destroy();
    QTK::Debug::SetConsoleEchoError(nullptr);
    QTK::Debug::SetConsoleEchoLog(nullptr);
    QTK::g_dcDebug.flags = savedFlags;
    VNX::SetUseAsyncReader(true);
    dispatch = nullptr;
    files = nullptr;
    QTK::FS::Done();
  }
  void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) QTK::FS::CreatePath(path.substr(0, slash).c_str());
    QTK::RCPtr<QTK::IBlock> block =
        QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    block->SetSize(QTK::u32(bytes.size()));
    if (!bytes.empty()) block->Write(0, bytes.data(), QTK::u32(bytes.size()));
  }
  void WriteText(const std::string& path, const std::string& text) {
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A small A8R8G8B8 DDS file of one colour with its mips.
  static std::vector<uint8_t> SolidDds(uint32_t width, uint32_t height, uint32_t argb = 0xFF00FF00) {
    Image image;
    image.format = kPixA8R8G8B8;
    image.width = width;
    image.height = height;
    image.levels = 1;
    image.data.resize(1);
    image.Level(0, 0).resize(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i)
      for (int c = 0; c < 4; ++c) image.Level(0, 0)[i * 4 + c] = uint8_t(argb >> (8 * c));
    return DdsFile(image);
  }
  // A picture file of one colour (PNG, TGA ...).
  static std::vector<uint8_t> Picture(FileType type, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0x80);
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeImageFile(type, rgba.data(), width, height, out));
    return out;
  }
  size_t CountLines(const std::string& part) const {
    size_t n = 0;
    for (const std::string& line : LogLines())
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }
  static VNX::CTextureLowLevel& Table() { return *VNX::g_TextureLowLevel; }
  static VNX::TextureEntry& EntryOf(int32_t id) { return Table().Entry(id); }

  RecordingDevice gpu;
  QTK::RCPtr<ExistsLogFS> files;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
  QTK::u32 savedFlags = 0;
};

}  // namespace TexTest
