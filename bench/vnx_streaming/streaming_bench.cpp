// The streaming frame step: with 1,000 streamed textures requested each frame
// at changing priorities and the default ten slots, one Update against the
// texture manager's per-frame step alone (the peer every frame pays anyway);
// and, as a counter, the frames a fresh request takes until its texture shows
// from a filled slot.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/texmgr/reTextureManager.h"

namespace {

namespace Gfx = Platform::Gfx;
namespace Img = Platform::Image;
using VNX::TextureManager;

constexpr int kTextures = 1000;

// Sizes the block before writing into it; an empty vector leaves a file of length zero and skips
// the write.
void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(name, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate);
  block->SetSize(uint32_t(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), uint32_t(bytes.size()));
}

std::vector<uint8_t> Dxt1File(uint32_t size) {
  Img::Image image;
  image.format = Img::kPixDXT1;
  image.width = image.height = size;
  image.levels = 0;
  // Counts a full mip chain down to 1 x 1: size 512 gives 10 levels, size 4 gives 3 (4, 2, 1).
  for (uint32_t s = size; s >= 1; s /= 2) ++image.levels;
  image.data.resize(image.levels);
  for (uint32_t level = 0; level < image.levels; ++level) {
    const uint32_t s = size >> level ? size >> level : 1;
    // Each level gets its own fill byte, 0, 17, 34 and so on up to 153 for the tenth. DXT1 stores
    // 4 x 4 blocks of 8 bytes, so the 2 x 2 and 1 x 1 levels still take a whole block.
    image.Level(0, level).assign(Img::LevelBytes64(image.format, s, s), uint8_t(level * 17));
  }
  std::vector<uint8_t> dds;
  Img::EncodeDds(image, dds);
  return dds;
}

// Everything the texture manager needs is set up in order: files in memory, then the device, then
// the manager, then the ids. The destructor takes them down in reverse, with the manager gone
// before the device is released and the file system closed last.
struct World {
  World() {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(mem.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::FS::CreatePath("Textures/bench");
    QTK::FS::CreatePath("Common/ui/system");
    QTK::FS::CreatePath("AppData");
    const std::string ini = "[Device]\nVideoMem=256\n";
    WriteFile("AppData/options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    WriteFile(VNX::kErrorTextureName, Dxt1File(4));
    const std::vector<uint8_t> dds = Dxt1File(512);
    // Makes 64 files more than a streaming frame requests, t1000 to t1063, which
    // BM_FramesUntilResident starts with.
    for (int i = 0; i < kTextures + 64; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Textures/bench/t%04d.dds", i);
      WriteFile(name, dds);
      names.emplace_back(name);
    }
    Gfx::CreateRecordingSystem(Gfx::Profile{}, &system);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device);
    device->GetRecorder()->keep = false;
    TextureManager::Create(true);
    TextureManager::SetDevice(device);
    // Keeps ids parallel to names: ids[i] is the texture of names[i].
    for (const std::string& name : names) ids.push_back(TextureManager::GetTextureId(name.c_str(), VNX::TextureKind::Dynamic));
  }
  ~World() {
    TextureManager::Destroy();
    device->Release();
    system->Release();
    QTK::FS::Done();
  }
  // The requests are made in both modes and only UpdateDTM is optional, so the difference between
  // the two timings is the cost of the streaming step.
  void Frame(int frame, int count, bool streaming) {
    TextureManager::Update();
    for (int i = 0; i < count; ++i)
      TextureManager::RequestTexture(ids[size_t(i)], float((i * 37 + frame * 11) % 400));
    if (streaming) TextureManager::UpdateDTM();
  }
  std::vector<std::string> names;
  std::vector<int32_t> ids;
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
};

void BM_StreamingFrame(benchmark::State& state) {
  // The reader mode is chosen before World creates the texture manager.
  VNX::SetUseAsyncReader(false);
  World world;
  const bool streaming = state.range(0) != 0;
  int frame = 0;
  for (auto _ : state) world.Frame(frame++, kTextures, streaming);
  state.SetLabel(streaming ? "texture manager step, 1000 requests and the streaming step"
                           : "texture manager step and 1000 requests (peer)");
}
BENCHMARK(BM_StreamingFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_FramesUntilResident(benchmark::State& state) {
  const bool background = state.range(0) != 0;
  VNX::SetUseAsyncReader(background);
  World world;
  double frames = 0, requests = 0;
  // Starts at the first extra texture and wraps round after the last: 1063 is followed by 1064 %
  // 1064 = 0.
  size_t next = kTextures;
  for (auto _ : state) {
    VNX::CDynamicTextureManager* dtm = VNX::CDynamicTextureManager::Get();
    // Flushing before each request keeps earlier iterations from shortening the wait; its cost is
    // part of the measured time.
    dtm->Flush();
    const int32_t id = world.ids[next++ % world.ids.size()];
    int n = 0;
    // A slot of -1 means the texture is not in one yet. The limit ends the wait for a request that
    // is never served, which then counts as 10,000 frames.
    while (dtm->GetSlotOfTexture(id) == -1 && n < 10000) {
      TextureManager::Update();
      TextureManager::RequestTexture(id, 150.0f);
      TextureManager::UpdateDTM();
      ++n;
      // Gives the reader thread time to work between frames; without it the count would mostly
      // show how fast this loop spins. The pause is included in the wall time.
      if (background) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    frames += n;
    ++requests;
  }
  // The mean per request: waits of 4, 5 and 6 frames give 15 / 3 = 5. With no requests it reports
  // 0 instead of dividing by zero.
  state.counters["frames"] = benchmark::Counter(requests ? frames / requests : 0);
  state.SetLabel(background ? "background reader" : "synchronous reader");
  VNX::SetUseAsyncReader(true);
}
BENCHMARK(BM_FramesUntilResident)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

