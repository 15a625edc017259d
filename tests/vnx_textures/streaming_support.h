// The streaming tests' fixture: the texture manager with streaming on over a
// recording device, the streaming variables at their defaults, a settings file
// with the video memory, a clock the test moves, and streamed DDS files.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "manager_support.h"
#include "vnx/device/texmgr/reDynamicTextures.h"

namespace TexTest {

inline uint32_t g_testTicks = 0;
inline uint32_t TestTicks() { return g_testTicks; }

inline void ResetStreamingVars() {
  namespace Var = VNX::Var;
  Var::DTM_max_size.Set(1024);
  Var::DTM_min_size.Set(64);
  Var::DTM_max_vidmem_usage.Set(50);
  Var::DTM_dxt1.Set(50);
  Var::DTM_dxt3.Set(50);
  for (int k = 0; k < 11; ++k) {
    Var::DTM_num[k].Set(2);
    Var::DTM_forced_dxt1[k].Set(0);
    Var::DTM_forced_dxt3[k].Set(0);
  }
  VNX::CDynamicTextureManager::SetPriorityBoost(1.7f);
  VNX::CDynamicTextureManager::SetAccurate(true);
  VNX::g_DtmSlotsRequest.store(false);
}

// The variable index of a size (4096 is 0).
inline int SizeIndex(uint32_t size) {
  int k = 0;
  for (uint32_t s = 4096; s > size; s /= 2) ++k;
  return k;
}

class Streaming : public Manager {
 protected:
  void SetUp() override {
    Manager::SetUp();
    ResetStreamingVars();
    g_testTicks = 10000;
    VNX::CDynamicTextureManager::SetTickSource(&TestTicks);
    // The synchronous reader: a read ends within a few polls.
    VNX::SetUseAsyncReader(false);
    SetVideoMemory(256);
    Write("Textures/Fallback/atlas.dds", SolidDds(16, 16, 0xFF102030));
    WriteText("Textures/Fallback/index.xml", "<atlases></atlases>");
  }
  void TearDown() override {
    VNX::CDynamicTextureManager::SetTickSource(nullptr);
    ResetStreamingVars();
    Manager::TearDown();
  }

 public:
  void SetVideoMemory(int megabytes) {
    WriteText("AppData/options.ini", "[Device]\nVideoMem=" + std::to_string(megabytes) + "\n");
  }

 protected:
  // Starts the manager with streaming on: the slots are made with the device.
  void Start() {
    VNX::TextureManager::Create(true);
    VNX::TextureManager::LoadAtlases();
    VNX::TextureManager::SetDevice(gpu.device);
  }
  static VNX::CDynamicTextureManager& Dtm() { return *VNX::CDynamicTextureManager::Get(); }
  // A streamed DDS file of the format with its full chain, registered.
  int32_t Streamed(const std::string& name, uint32_t size, uint32_t format = kPixDXT1) {
    uint32_t levels = 1;
    for (uint32_t s = size; s > 1; s /= 2) ++levels;
    Write(name, DdsFile(PatternImage(format, size, size, levels)));
    return VNX::TextureManager::GetTextureId(name.c_str(), VNX::TextureKind::Dynamic);
  }
  // One frame as the engine runs it: the texture manager's step (requests back
  // to none), the requests of this frame, then the streaming step.
  void Frame(const std::vector<std::pair<int32_t, float>>& requests) {
    VNX::TextureManager::Update();
    for (const auto& [id, priority] : requests) VNX::TextureManager::RequestTexture(id, priority);
    VNX::TextureManager::UpdateDTM();
  }
  // Frames until the texture shows from a slot (at most 10); the frames taken.
  int FramesUntilResident(int32_t id, float priority) {
    for (int frame = 1; frame <= 10; ++frame) {
      Frame({{id, priority}});
      if (Dtm().GetSlotOfTexture(id) != -1) return frame;
    }
    return -1;
  }
  // Per size, the DXT1 and DXT5 slot counts.
  static std::map<uint32_t, std::pair<int, int>> SlotCounts() {
    std::map<uint32_t, std::pair<int, int>> counts;
    for (const VNX::CDynamicTextureManager::Slot& s : Dtm().GetSlots()) {
      auto& c = counts[s.size];
      (s.format == Gfx::kFmtDXT1 ? c.first : c.second)++;
    }
    return counts;
  }
  static uint32_t SlotSize(int32_t slot) { return Dtm().GetSlots()[size_t(slot)].size; }
};

}  // namespace TexTest
