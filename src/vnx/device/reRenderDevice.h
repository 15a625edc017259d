// The render device: the one device of the process, made from the engine's
// render settings, checked before every frame, reset after a loss or a mode
// change (letting every DeviceLostRestorer release and rebuild its DEFAULT-pool
// resources), with thin state and draw wrappers that count the frame's draw
// calls, primitives and vertices. Everything runs on the device thread.
#pragma once
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"

namespace VNX {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u32;
using QTK::u8;

// Device creation flags (built by the engine from [Engine]).
enum DeviceFlags : u32 {
  kDeviceDepth16 = 0x1,
  kDeviceDepth24 = 0x2,
  kDeviceColor16 = 0x4,
  kDeviceColor32 = 0x8,
  kDeviceRefRast = 0x100,
  kDeviceVSync = 0x200,
  kDeviceFullscreen = 0x400,
};

// Owner of DEFAULT-pool resources. Render targets restore in pass 1 (flag
// bit 0), everything else in pass 2 (bit 1).
class DeviceLostRestorer {
 public:
  explicit DeviceLostRestorer(u8 restoreFlags);
  virtual ~DeviceLostRestorer();
  DeviceLostRestorer(const DeviceLostRestorer&) = delete;
  DeviceLostRestorer& operator=(const DeviceLostRestorer&) = delete;
  virtual void OnDeviceLost() = 0;
  virtual bool OnDeviceReset(int pass) = 0;
  u8 m_restoreFlags;
};

// A named event counter in the statistics report.
class RCounter : public QTK::StatsSender {
 public:
  explicit RCounter(const char* name);
  void Update() override {}
  std::string GetStats(float seconds, int frames) override;
  void Add(u32 n = 1) { m_count += n; }
  u32 m_count = 0;
  const char* m_name;
  u8 m_perFrame = 0;
  u8 m_perSecond = 0;
};

struct Camera;

// The process-wide device state every renderer part reads.
struct DeviceState {
  Gfx::System* d3d = nullptr;
  Gfx::Device* device = nullptr;
  Gfx::PresentParameters params;
  Gfx::StateBlock* stateBlock = nullptr;
  Gfx::Result lastCooperativeLevel = 0;
  std::thread::id deviceThread;
  u32 fillMode = Gfx::kFillSolid;
  u32 pixelShaderVersion = 0;   // major*10+minor
  u32 vertexShaderVersion = 0;  // major*10+minor
  u32 maxStreams = 0;
  bool streamOffsets = false;
  u32 clearColor = 0;
  float clearDepth = 1.0f;
  u32 clearStencil = 0;
  Camera* camera = nullptr;
  u32 frameCounter = 0;
  u32 frameDrawCalls = 0, frameVertices = 0, framePrimitives = 0;
  u32 sumFrames = 0, sumDrawCalls = 0, sumPrimitives = 0, sumVertices = 0;
  u32 resetCounter = 0;
  u8 initialised = 0;
  u8 resourcesLost = 0;
  class RenderDevice* deviceObject = nullptr;
};
extern DeviceState g_Device;
// Held by Reset for its whole run and around the screenshot accumulation buffer.
std::recursive_mutex& GetDeviceLock();

// major*10+minor of a Direct3D shader version word.
inline u32 ShaderVersionToInt(u32 version) { return ((version >> 8) & 0xFF) * 10 + (version & 0xFF); }

class RenderDevice : public QTK::StatsSender {
 public:
  RenderDevice();
  ~RenderDevice() override;

  bool Init(i32 width, i32 height, u32 flags, i32 refreshRate);
  bool CheckDevice();
  bool Reset();
  bool ChangeMode(i32 width, i32 height, i32 colorBits, i32 refreshRate, bool fullscreen, i32 antialiasing);
  bool Done();
  static void AddDeviceLostCallback(void (*callback)());
  static void AddDeviceResetCallback(bool (*callback)());

  void BeginScene();
  void Clear(u32 flags);
  void DrawIndexedPrimitive(u32 type, u32 startIndex, u32 vertexCount, u32 primitiveCount);
  void EndScene();
  Gfx::Result Present();
  void RestoreStates();

  void SetRenderState(u32 state, u32 value);
  void SetTransform(u32 state, const Gfx::Matrix& matrix);
  void SetFVF(u32 fvf);
  void DisableTextureTransform(u32 stage);
  Gfx::Result SetViewport(const Gfx::Viewport& viewport);
  void SetMipLodBias(float bias);
  void SetAnisotropy(i32 mode);
  void SetWireframe(bool on);
  void SetClearColor(u32 argb);
  void EvictManagedResources();

  static Gfx::System* GetD3D() { return g_Device.d3d; }
  static Gfx::Device* GetDevice() { return g_Device.device; }
  static u32 GetPixelShaderVersion() { return g_Device.pixelShaderVersion; }
  static u32 GetFrameCount() { return g_Device.frameCounter; }
  static u32 GetResetCount() { return g_Device.resetCounter; }
  static Camera* GetCamera() { return g_Device.camera; }
  static void SetCamera(Camera* camera) { g_Device.camera = camera; }
  static bool IsDeviceThread() { return std::this_thread::get_id() == g_Device.deviceThread; }
  static bool IsInitialised() { return g_Device.initialised != 0; }

  void Update() override;
  std::string GetStats(float seconds, int frames) override;
  void GetFrameAverages(int& drawCalls, int& kiloPrimitives, int& kiloVertices) const;

  u32 m_adapterId = 0;
  std::thread::id m_creatingThread;
  char m_adapterDescription[512] = {};
  u8 m_modeChange = 0;

 private:
  bool ReadCaps();
  void FailInit(const char* message);
};

namespace Detail {
// The restorer and callback lists (tests look at them).
std::vector<DeviceLostRestorer*>& Restorers();
std::vector<void (*)()>& DeviceLostCallbacks();
std::vector<bool (*)()>& DeviceResetCallbacks();
}  // namespace Detail

}  // namespace VNX
