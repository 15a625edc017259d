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
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"

struct lua_State;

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

struct RenderTargetDesc;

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

  // --- render targets (reRenderTargets.cpp), device thread
  // Makes the target from a copy of the description at once and stores it in
  // the first empty slot (or a new one); returns its id.
  static i32 CreateRenderTarget(const RenderTargetDesc& desc);
  // Ignored for 0, an invalid id or an empty slot; the current target gives way
  // to target 0 first.
  static void DestroyRenderTarget(i32 id);
  // Binds the target; ignored for an invalid, empty or already current id.
  static void SetRenderTarget(i32 id);
  // Copies the current target into the target's colour texture (linear filter).
  static void ResolveRenderTarget(i32 id);
  static void MarkRenderTargetResolved(i32 id);
  static void MarkRenderTargetFilled(i32 id);
  static bool IsRenderTargetFilled(i32 id);
  static Gfx::Texture* GetRenderTargetTexture(i32 id);
  static Gfx::Texture* GetRenderTargetDepthTexture(i32 id);
  static void GetRenderTargetSize(i32 id, u32& width, u32& height);
  static u32 GetBackBufferFormat();
  static u32 GetRenderTargetCount();
  // Writes the target's colour texture, with its alpha, to the file (".jpg",
  // ".tga", ".png", ".bmp" in any letter case; other names write nothing).
  static void SaveRenderTarget(i32 id, const char* fileName);
  // Entry 0 again from the device's back buffer and depth surface; target 0
  // becomes current.
  static void SetBackBufferTarget();

  // --- screenshots (reScreenshot.cpp)
  // A new system-memory copy of the back buffer (the caller releases it); null
  // when it cannot be read.
  Gfx::Surface* ReadBackBuffer();
  // Writes the back buffer to the file; the format follows the name's last
  // four characters (".jpg", ".tga", ".png", ".bmp", any letter case).
  void SaveScreenshot(const char* fileName);
  // Starts an accumulation of (width x scale) x (height x scale) pixels of the
  // back buffer's present size; a scale below 1 or a buffer that cannot be
  // allocated starts none.
  void BeginUpsampledScreenshot(i32 scale);
  // Adds the back buffer at the sub-pixel position; skipped (with a log line)
  // when the back buffer's size is not the accumulation's.
  void AddScreenshotSample(i32 x, i32 y);
  // Writes the accumulated image as a 24-bit TGA at the size the accumulation
  // began with (summed down to screen size and divided by `a` when a > 1,
  // every counter divided by `b`), then ends the accumulation.
  void EndUpsampledScreenshot(const char* fileName, i32 a, i32 b);
  void CancelUpsampledScreenshot();
  bool HasUpsampledScreenshot();

 private:
  bool ReadCaps();
  void FailInit(const char* message);

  // The accumulation (under the device lock): three counters per pixel (blue,
  // green, red), rows from the top; with the back-buffer size it began with.
  std::vector<u32> m_accum;
  bool m_accumActive = false;
  i32 m_accumScale = 0;
  u32 m_accumWidth = 0, m_accumHeight = 0;
};

// Writes a render-target surface's pixels as a picture file of the type the
// name's last four characters choose, through the engine's file system (the
// operating-system path when the name cannot be opened there); false when the
// name has no such ending. The alpha channel is written opaque unless kept
// and the surface has one (A8R8G8B8).
bool SaveSurfaceToFile(Gfx::Surface* surface, const char* fileName, bool keepAlpha = false);

// The one screenshot request: written by the requesters, taken and cleared by
// the frame.
struct ScreenshotRequest {
  u8 pending = 0;
  i32 withInterface = 1;  // 1: after the 2D interface is drawn, 0: before
  i32 kind = 0;           // 0: save the screen to fileName, 2: add a sample at (x, y)
  i32 x = 0, y = 0;
  std::string fileName;
};
ScreenshotRequest& GetScreenshotRequest();
// Asks the next frame to add its picture at the sub-pixel offset to the
// upsampled screenshot, before or after the interface as
// "vnx.InterfaceInScreenshot" says.
void RequestScreenshotSample(i32 x, i32 y);

// Writes an uncompressed true-colour TGA (origin lower left) of `pixels`, given
// top row first, into the block (emptied first); false (with a log line) for a
// size the header cannot hold.
bool WriteTga(const u8* pixels, QTK::RCPtr<QTK::IBlock> block, u32 width, u32 height, u32 bitsPerPixel);

// The script functions BeginUpsampledScreenshot, AddUpsampledScreenshotSample,
// EndUpsampledScreenshot, CancelUpsampledScreenshot and GetRenderStatistics.
void RegisterRenderLua(lua_State* L);

namespace Detail {
// The restorer and callback lists (tests look at them).
std::vector<DeviceLostRestorer*>& Restorers();
std::vector<void (*)()>& DeviceLostCallbacks();
std::vector<bool (*)()>& DeviceResetCallbacks();
}  // namespace Detail

}  // namespace VNX
