// Texture streaming: DDS textures registered as streamed are never loaded at
// full size. A pool of square slot textures (DXT1 and DXT5, power-of-two sizes
// from "DTM.max_size" down to "DTM.min_size", within a share of the video
// memory) is made once; every frame the renderers say how large each streamed
// texture is wanted, and the manager fills slots with the mip levels needed
// through the DDS reader. Until its slot is filled, a streamed texture is drawn
// from its small copy in the fallback atlas set.
//
// One manager exists; the texture manager makes it with itself. Its operations
// are serialised by one lock of its own, so renderers and scripts on other
// threads may call them; the device calls (slot creation, and through the DDS
// reader the level copies) happen on the calling thread, which for the frame
// step, the texture lookups and slot creation is the device thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/stats/crStats.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureAtlasMgr.h"
#include "vnx/device/texmgr/reTexture_ll.h"

struct lua_State;

namespace VNX {

// Where the slot display draws: the 2D interface implements it; tests record.
class IStreamingDebugDraw {
 public:
  virtual ~IStreamingDebugDraw() = default;
  virtual void DrawSolidRect(const QTK::Box& box, uint32_t colour) = 0;
  virtual void DrawTextureRect(Gfx::Texture* texture, const QTK::Box& box) = 0;
  virtual void DrawText(const char* text, const char* font, uint32_t colour, const QTK::Point& at) = 0;
};
// The drawer the slot display uses (not owned; null draws nothing).
void SetStreamingDebugDraw(IStreamingDebugDraw* draw);
IStreamingDebugDraw* GetStreamingDebugDraw();

class CDynamicTextureManager : public DeviceLostRestorer {
 public:
  enum SlotState : int32_t { kFree = 0, kLoading = 1, kResident = 2 };

  struct Slot {
    int32_t state = kFree;
    uint32_t size = 0;
    uint32_t format = 0;  // DXT1 or DXT5
    // The content's texture id, -1 none; a free slot keeping an id still holds
    // that texture's levels ("stale").
    int32_t textureId = -1;
    float priority = 0.0f;
    Gfx::Texture* texture = nullptr;  // null while the device is lost
    int32_t requestId = -1;
    // The reader the running request went to: it is polled and released there
    // even when the reader in use is switched meanwhile.
    CAsyncDDSReader* reader = nullptr;
    uint32_t reloadUntil = 0;
    uint32_t droppedFrame = 0;
  };

  struct WorkItem {
    int32_t textureId;  // -1 once placed
    float priority;
  };

  // Registers the restorer (second pass) and the statistics provider, and the
  // error texture as a static texture of the table.
  CDynamicTextureManager(CTextureLowLevel* table, TextureAtlasMgr* fallback);
  ~CDynamicTextureManager() override;

  static CDynamicTextureManager* Get() { return s_instance.load(std::memory_order_acquire); }

  // Builds the slot pool anew from the "DTM." variables and "VideoMem".
  void CreateSlots();
  // The per-frame streaming step.
  void Update();
  // Every requested priority back to none (the texture manager's frame step).
  void ResetRequests();
  void Request(int32_t textureId, float priority);
  void Unload(int32_t textureId);
  // Every running read released and every slot freed; the slot textures stay.
  void Flush();
  // The texture to draw the id with, possibly null; draw it with GetRemap.
  Gfx::BaseTexture* GetTexture(int32_t textureId);
  const float* GetRemap(int32_t textureId);
  void DrawDebugInfo(const QTK::Box& box, uint32_t size);

  void OnDeviceLost() override;
  bool OnDeviceReset(int pass) override;

  // The process-wide streaming values the script library tunes.
  static int32_t GetScaledMinSize();
  static uint32_t GetNeededSize(uint32_t fullSize, float priority);
  static float GetPriorityBoost() { return s_priorityBoost.load(std::memory_order_relaxed); }
  static void SetPriorityBoost(float boost) { s_priorityBoost.store(boost, std::memory_order_relaxed); }
  static bool GetAccurate() { return s_accurate.load(std::memory_order_relaxed); }
  static void SetAccurate(bool on) { s_accurate.store(on, std::memory_order_relaxed); }
  static int32_t GetHalfMinSize() { return s_halfMinSize.load(std::memory_order_relaxed); }
  static uint64_t GetSlotBytes() { return s_slotBytes.load(std::memory_order_relaxed); }
  static int32_t GetErrorTextureId() { return s_errorTextureId.load(std::memory_order_relaxed); }
  // The rebuild request the application's main loop answers with CreateSlots.
  static void RequestRebuild();
  static bool IsRebuildRequested();

  // Script-tuned settings.
  void SetDecay(float decay);
  void SetReloadDelay(int32_t ms);
  void SetDebugTextures(bool on, int32_t mode);
  void SetStatsRecord(bool on);
  void SetForceFallbacks(bool on);
  void SetForceErrorTexture(bool on);

  // The tick source (milliseconds); tests set their own clock. Null restores
  // the system tick count.
  using TickSource = uint32_t (*)();
  static void SetTickSource(TickSource source);

  // Views for the tests and the benchmark (copies taken under the lock).
  std::vector<Slot> GetSlots();
  std::map<uint32_t, std::vector<int32_t>> GetSlotsBySize();
  int32_t GetSlotOfTexture(int32_t textureId);
  int32_t GetLoadingSlotOfTexture(int32_t textureId);
  bool GetDebugTextures();
  int32_t GetDebugMode();
  bool GetStatsRecord();
  float GetDecay();
  int32_t GetReloadDelay();
  uint32_t GetFrame();
  size_t GetReleaseQueueLength();

 private:
  class Stats : public QTK::StatsSender {
   public:
    Stats() : QTK::StatsSender(1100) {}
    void Update() override {}
    std::string GetStats(float, int) override { return std::string(); }
  };

  static uint32_t Now();
  static int32_t At(const std::vector<int32_t>& v, int32_t id) {
    return id >= 0 && size_t(id) < v.size() ? v[size_t(id)] : -1;
  }
  static void Put(std::vector<int32_t>& v, int32_t id, int32_t value);
  uint32_t WidthOf(int32_t textureId);
  uint32_t FormatOf(int32_t textureId);
  void MakeSlotTexture(uint32_t size, uint32_t format);
  void ReleaseRequest(Slot& slot);
  void FreeSlot(int32_t slot);
  void DropSlot(int32_t slot);
  void StartLoad(int32_t slot, int32_t textureId);
  void PollSlot(int32_t slot);
  void Place(uint32_t size);

  Stats m_stats;
  std::recursive_mutex m_lock;
  CTextureLowLevel* m_table;
  TextureAtlasMgr* m_fallback;
  std::map<uint32_t, std::vector<int32_t>> m_slotsBySize;
  std::vector<float> m_requested;
  std::vector<int32_t> m_slotOfTexture;
  std::vector<int32_t> m_loadingSlotOfTexture;
  std::vector<Slot> m_slots;
  std::vector<WorkItem> m_workList;
  std::list<int32_t> m_releaseQueue;
  // The placement's sets of one level, kept between frames.
  std::vector<int32_t> m_resident, m_stale, m_empty;
  float m_decay = 0.95f;
  bool m_debugTextures = false;
  bool m_statsRecord = false;
  bool m_forceFallbacks = false;
  bool m_forceErrorTexture = false;
  int32_t m_debugMode = 0;
  uint32_t m_frame = 0;
  int32_t m_reloadDelay = 1000;
  uint32_t m_now = 0;
  int32_t m_whiteId = -1;

  static std::atomic<CDynamicTextureManager*> s_instance;
  static std::atomic<float> s_priorityBoost;
  static std::atomic<int32_t> s_halfMinSize;
  static std::atomic<bool> s_accurate;
  static std::atomic<int32_t> s_errorTextureId;
  static std::atomic<uint64_t> s_slotBytes;
  static std::atomic<TickSource> s_tickSource;
};

// The slot memory of one slot texture of edge s in the format: every level down
// to 1 x 1, DXT1 at half a byte a texel (whole bytes per level), DXT3 and DXT5
// one, A8R8G8B8 four, other formats none.
uint64_t SlotTextureBytes(uint32_t size, uint32_t format);

// The scripts' table "DTM".
void RegisterLuaDtm(lua_State* L);

}  // namespace VNX
