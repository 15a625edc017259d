// Helpers of the texture tests: a memory file system as the global one, DDS
// files made by our writer, a recording device, and file readers that log or
// script what they are asked.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/io/ioQtkAsyncReader.h"

namespace TexTest {

using namespace Platform::Image;
namespace Gfx = Platform::Gfx;

// Puts a memory disk behind the global file system for each test, so code that opens files through
// QTK::FS sees only what the test wrote. The disk is mounted at the empty prefix, hence paths need
// no mount name. A derived fixture with its own SetUp or TearDown has to call these.
class MemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::FS::CreatePath("textures");
  }
  void TearDown() override {
    dispatch = nullptr;
    disk = nullptr;
    QTK::FS::Done();
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Create and truncate together let a test write the same path again without old bytes staying
    // behind.
    QTK::RCPtr<QTK::IBlock> block =
        QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    block->SetSize(QTK::u32(bytes.size()));
    // An empty vector may have a null data pointer, so the write is skipped and a file of length
    // zero remains.
    if (!bytes.empty()) block->Write(0, bytes.data(), QTK::u32(bytes.size()));
  }
  QTK::RCPtr<QTK::CMemFS> disk;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
};

// A square or not image whose every byte tells its level and position.
inline Image PatternImage(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
  Image image;
  image.format = format;
  image.width = width;
  image.height = height;
  image.levels = levels;
  image.data.resize(levels);
  for (uint32_t level = 0; level < levels; ++level) {
    std::vector<uint8_t>& bytes = image.Level(0, level);
    bytes.resize(LevelBytes64(format, image.LevelWidth(level), image.LevelHeight(level)));
    // For level 1, byte 300: 37 + 3900 + 1 = 3938, stored as 98. Without the shifted term the
    // pattern would repeat every 256 bytes, and a copy from an offset wrong by 256 would go
    // unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(level * 37 + i * 13 + (i >> 8));
  }
  return image;
}

inline std::vector<uint8_t> DdsFile(const Image& image) {
  std::vector<uint8_t> file;
  // A failed encode marks the test as failed but does not stop it; the caller still gets the
  // vector.
  EXPECT_TRUE(EncodeDds(image, file));
  return file;
}

// Overwrites four bytes in little-endian order, as DDS headers store them: 0x11223344 becomes 44
// 33 22 11. The vector is not grown, so offset + 4 must lie within it.
inline void Patch32(std::vector<uint8_t>& file, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[offset + i] = uint8_t(v >> (8 * i));
}

struct RecordingDevice {
  RecordingDevice() {
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(Gfx::CreateRecordingSystem(Gfx::Profile{}, &system), Gfx::kOk);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = 4;
    pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    EXPECT_EQ(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device), Gfx::kOk);
  }
  ~RecordingDevice() {
    // The device goes before the system that created it.
    if (device) device->Release();
    system->Release();
  }
  // A streaming destination: DEFAULT pool, dynamic, full chain.
  Gfx::Texture* Destination(uint32_t width, uint32_t height, uint32_t format) {
    // The texture belongs to the caller; the destructor releases only the device and the system.
    Gfx::Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 0, Gfx::kUsageDynamic, format, Gfx::kPoolDefault, &t), Gfx::kOk);
    return t;
  }
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
};

struct ReadLog {
  std::string path;
  uint32_t offset, size;
};

// Forwards to a real reader and logs every Request.
class LoggingReader : public QTK::IAsyncReader {
 public:
  // Takes ownership of the inner reader and deletes it, but only borrows the log, which must
  // outlive this reader.
  LoggingReader(QTK::IAsyncReader* inner, std::vector<ReadLog>* log) : m_inner(inner), m_log(log) {}
  ~LoggingReader() override { delete m_inner; }
  int GetResult(QTK::u32 id) override { return m_inner->GetResult(id); }
  void Cancel(QTK::u32 id) override { m_inner->Cancel(id); }
  QTK::u32 Request(const char* path, QTK::u32 offset, QTK::u32 size, void* buffer) override {
    // Logged before forwarding, so a request that the inner reader turns down is listed too.
    // ReadNow is passed on without an entry.
    m_log->push_back({path, offset, size});
    return m_inner->Request(path, offset, size, buffer);
  }
  int ReadNow(const char* path, QTK::u32 offset, QTK::u32 size, void* buffer) override {
    return m_inner->ReadNow(path, offset, size, buffer);
  }

 private:
  QTK::IAsyncReader* m_inner;
  std::vector<ReadLog>* m_log;
};

// Reads only when told to, in the order the test chooses.
class ScriptedReader : public QTK::IAsyncReader {
 public:
  // The buffer is the requester's memory and is written only in Finish, so it must stay valid
  // until then.
  struct Pending {
    std::string path;
    uint32_t offset, size;
    void* buffer;
    bool finished = false;
  };
  // Done is reported once: the entry is erased with it, and asking again gives rsNone, as for an
  // unknown or cancelled id.
  int GetResult(QTK::u32 id) override {
    auto found = pending.find(id);
    if (found == pending.end()) return QTK::rsNone;
    if (!found->second.finished) return QTK::rsPending;
    pending.erase(found);
    return QTK::rsDone;
  }
  void Cancel(QTK::u32 id) override {
    pending.erase(id);
    // Counts the calls, also those for ids that are no longer pending.
    ++cancels;
  }
  QTK::u32 Request(const char* path, QTK::u32 offset, QTK::u32 size, void* buffer) override {
    pending[next] = Pending{path, offset, size, buffer};
    // Ids stay in this list after they finish or are cancelled, so a test can find the nth request
    // by its position.
    order.push_back(next);
    return next++;
  }
  int ReadNow(const char* path, QTK::u32 offset, QTK::u32 size, void* buffer) override {
    // Immediate reads go past the script and leave no pending entry; Finish uses this path to fill
    // its buffer.
    QTK::IAsyncReader* sync = QTK::CreateSyncReader();
    const int r = sync->ReadNow(path, offset, size, buffer);
    delete sync;
    return r;
  }
  // Performs the read of the id now.
  void Finish(QTK::u32 id) {
    // An unknown, cancelled or already collected id makes at() throw. After Finish the entry stays
    // until GetResult collects it.
    Pending& p = pending.at(id);
    EXPECT_EQ(ReadNow(p.path.c_str(), p.offset, p.size, p.buffer), QTK::rsDone);
    p.finished = true;
  }
  std::map<QTK::u32, Pending> pending;
  std::vector<QTK::u32> order;
  QTK::u32 next = 1;
  int cancels = 0;
};

}  // namespace TexTest
