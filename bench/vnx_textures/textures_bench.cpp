// The texture manager's per-frame lookups (the texture to bind and its remap
// rectangle for 10,000 ids whose textures exist) and its registrations (key,
// up to six existence checks, the DDS header from the cache), against looking
// the same names up in, and inserting them into, a plain hash map of strings.
// Files live in a memory file system; textures on the recording device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/texmgr/reTextureManager.h"

namespace {

namespace Gfx = Platform::Gfx;
namespace Img = Platform::Image;
using VNX::TextureManager;

// Every benchmark here counts this many items per iteration, so their items per second compare
// directly.
constexpr int kNames = 10000;

// Everything the benchmarks share. The file system has to be initialised before the first
// CreatePath or Open below, and the device made before a benchmark passes it to SetDevice.
struct World {
  World() {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(mem.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    Img::Image image;
    image.format = Img::kPixA8R8G8B8;
    image.width = image.height = 4;
    image.levels = 1;
    // One level of 4 x 4 pixels at 4 bytes each makes the 64 bytes; a new size or format needs a
    // new count here.
    image.data.assign(1, std::vector<uint8_t>(64, 0x7f));
    std::vector<uint8_t> dds;
    Img::EncodeDds(image, dds);
    QTK::FS::CreatePath("Textures/bench");
    // All files hold the same DDS bytes and differ in name alone, t00000 to t09999, so no name is
    // registered twice in a pass.
    for (int i = 0; i < kNames; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Textures/bench/t%05d.dds", i);
      names.emplace_back(name);
      QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(name, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate);
      block->SetSize(uint32_t(dds.size()));
      block->Write(0, dds.data(), uint32_t(dds.size()));
    }
    QTK::FS::CreatePath("Common/ui/system");
    // The error texture's name exists as an empty file, without a DDS header.
    QTK::FS::Open(VNX::kErrorTextureName, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate)->SetSize(0);
    Gfx::CreateRecordingSystem(Gfx::Profile{}, &system);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device);
  }
  std::vector<std::string> names;
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
};

// Built on the first call and shared afterwards. Each benchmark calls this before its timed loop,
// so writing the files is never measured.
World& GetWorld() {
  static World world;
  return world;
}

// Ids are valid for the manager that gave them, so each run creates its own, registers all names,
// and destroys it at the end, leaving none behind for the next run.
void BM_ManagerLookups(benchmark::State& state) {
  World& w = GetWorld();
  TextureManager::Create(false);
  TextureManager::SetDevice(w.device);
  std::vector<int32_t> ids;
  for (const std::string& name : w.names) ids.push_back(TextureManager::GetTextureId(name.c_str()));
  for (int32_t id : ids) TextureManager::GetD3DTexture(id);  // made once, as at the first frame
  for (auto _ : state) {
    for (int32_t id : ids) {
      benchmark::DoNotOptimize(TextureManager::GetD3DTexture(id));
      benchmark::DoNotOptimize(TextureManager::GetTextureRemap(id));
    }
  }
  // A texture and its remap rectangle together count as one item.
  state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
  TextureManager::Destroy();
}
BENCHMARK(BM_ManagerLookups)->Unit(benchmark::kMicrosecond);

void BM_HashMapLookups(benchmark::State& state) {
  World& w = GetWorld();
  static const float kRemap[4] = {0, 0, 1, 1};
  std::unordered_map<std::string, std::pair<void*, const float*>> map;
  // The values are placeholders, two pointers to read back as the manager's two calls do; nothing
  // dereferences them.
  for (const std::string& name : w.names) map.emplace(name, std::make_pair(static_cast<void*>(&map), kRemap));
  for (auto _ : state) {
    for (const std::string& name : w.names) {
      // Always found, since the map was filled from the same names, hence no check against end().
      // Each find hashes the whole string, where the manager is handed an integer id.
      auto found = map.find(name);
      benchmark::DoNotOptimize(found->second.first);
      benchmark::DoNotOptimize(found->second.second);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
}
BENCHMARK(BM_HashMapLookups)->Unit(benchmark::kMicrosecond);

// A fresh manager for each iteration makes every GetTextureId a first registration; with a kept
// one, later rounds would only find existing names. Creating and destroying it happens with the
// timer paused.
void BM_ManagerRegistrations(benchmark::State& state) {
  World& w = GetWorld();
  for (auto _ : state) {
    state.PauseTiming();
    TextureManager::Create(false);
    TextureManager::SetDevice(w.device);
    state.ResumeTiming();
    for (const std::string& name : w.names) benchmark::DoNotOptimize(TextureManager::GetTextureId(name.c_str()));
    state.PauseTiming();
    TextureManager::Destroy();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
}
BENCHMARK(BM_ManagerRegistrations)->Unit(benchmark::kMillisecond);

void BM_HashMapInserts(benchmark::State& state) {
  World& w = GetWorld();
  for (auto _ : state) {
    // Starts empty and without a reserve, so growing and rehashing are timed, and so is freeing
    // the map at the end of the iteration.
    std::unordered_map<std::string, int32_t> map;
    int32_t next = 0;
    for (const std::string& name : w.names) benchmark::DoNotOptimize(map.emplace(name, next++).first);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
}
BENCHMARK(BM_HashMapInserts)->Unit(benchmark::kMillisecond);

}  // namespace
