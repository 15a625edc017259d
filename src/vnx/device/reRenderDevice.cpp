/*
 * Creates and runs the Direct3D 9 device, and rebuilds it after a loss or mode change. Shared
 * state sits in g_Device, which Init fills and Done clears. CheckDevice tests the device and calls
 * Reset when it can be recovered; Reset tells the registered restorers and callbacks to let go,
 * resets the hardware and has them rebuild in two passes. In a frame, BeginScene zeroes the draw
 * counts, DrawIndexedPrimitive raises them, and Update adds them to the sums the statistics read.
 */
#include "vnx/device/reRenderDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderTargets.h"
#include "zmb/lua/loc/qtkTranslate.h"

namespace VNX {

DeviceState g_Device;

// Recursive because Reset holds it while running restorers and callbacks, which may take it again
// on the same thread.
std::recursive_mutex& GetDeviceLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace Detail {
// Built on first use, so a restorer in another source file can register during static
// initialisation.
std::vector<DeviceLostRestorer*>& Restorers() {
  static std::vector<DeviceLostRestorer*> list;
  return list;
}
std::vector<void (*)()>& DeviceLostCallbacks() {
  static std::vector<void (*)()> list;
  return list;
}
std::vector<bool (*)()>& DeviceResetCallbacks() {
  static std::vector<bool (*)()> list;
  return list;
}
}  // namespace Detail

namespace {

i32 g_counterKey = 150;

// Puts everything back to defaults except the thread and the device object. It releases nothing,
// so interface pointers must be released first or their references are lost.
void ResetDeviceState() {
  const std::thread::id thread = g_Device.deviceThread;
  RenderDevice* object = g_Device.deviceObject;
  g_Device = DeviceState{};
  g_Device.deviceThread = thread;
  g_Device.deviceObject = object;
}

void ClearLists() {
  Detail::Restorers().clear();
  Detail::DeviceLostCallbacks().clear();
  Detail::DeviceResetCallbacks().clear();
}

template <class T>
void ReleaseRef(T*& p) {
  // Nulling the pointer makes a second release harmless, so the shutdown and failure paths can
  // share it.
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Registers before the derived class is constructed, so the list must not be walked until
// construction is finished. Bits 1 and 2 of the flags choose the restore passes; 3 asks for both.
DeviceLostRestorer::DeviceLostRestorer(u8 restoreFlags) : m_restoreFlags(restoreFlags) {
  Detail::Restorers().push_back(this);
}

// Without this Reset would call a destroyed object. The list may already be empty, since the
// device's constructor and destructor clear it.
DeviceLostRestorer::~DeviceLostRestorer() {
  auto& list = Detail::Restorers();
  if (!list.empty()) list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Each counter takes the next key, 150, 151 and so on, in order of creation.
RCounter::RCounter(const char* name) : QTK::StatsSender(g_counterKey++), m_name(name) {}

// Per-frame and per-second counters start again at each report, so a figure covers only the time
// since the last one; a plain counter keeps its running total. No frames counts as one, to avoid
// dividing by zero.
std::string RCounter::GetStats(float seconds, int frames) {
  char line[256];
  if (m_perFrame) {
    std::snprintf(line, sizeof(line), "%s: %0.2f per frame\n", m_name, double(m_count) / (frames ? frames : 1));
    m_count = 0;
  } else if (m_perSecond) {
    std::snprintf(line, sizeof(line), "%s: %0.2f per sec\n", m_name, double(m_count) / seconds);
    m_count = 0;
  } else {
    std::snprintf(line, sizeof(line), "%s: %d\n", m_name, int(m_count));
  }
  return line;
}

RenderDevice::RenderDevice() : QTK::StatsSender(100), m_creatingThread(std::this_thread::get_id()) {
  // Stored before the reset because ResetDeviceState carries the thread over. ClearLists then
  // drops earlier registrations, so restorers must be made after the device object to be called.
  g_Device.deviceThread = m_creatingThread;
  ResetDeviceState();
  ClearLists();
}

RenderDevice::~RenderDevice() {
  Done();
  DestroyRenderTargets();
  {
    // The screenshot accumulation buffer lives under the device lock.
    std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  }
  ClearLists();
  // Another device object may have taken the slot by now, and its entry must stay.
  if (g_Device.deviceObject == this) g_Device.deviceObject = nullptr;
}

void RenderDevice::AddDeviceLostCallback(void (*callback)()) { Detail::DeviceLostCallbacks().push_back(callback); }
void RenderDevice::AddDeviceResetCallback(bool (*callback)()) { Detail::DeviceResetCallbacks().push_back(callback); }

// Releases the interface before reporting, so g_Device.d3d is already null if Init is tried again.
void RenderDevice::FailInit(const char* message) {
  ReleaseRef(g_Device.d3d);
  DXFatalError("%s", message);
}

// Needs g_Device.d3d to be set. On failure it releases that interface itself and only logs, so the
// caller just returns.
bool RenderDevice::ReadCaps() {
  Gfx::Caps caps;
  if (Gfx::Failed(g_Device.d3d->GetDeviceCaps(0, Gfx::kDevTypeHal, &caps))) {
    ReleaseRef(g_Device.d3d);
    QTK_LOG_ERROR(g_dcVNX, "getting device caps failed");
    return false;
  }
  g_Device.pixelShaderVersion = ShaderVersionToInt(caps.pixelShaderVersion);
  g_Device.vertexShaderVersion = ShaderVersionToInt(caps.vertexShaderVersion);
  g_Device.maxStreams = caps.maxStreams;
  g_Device.streamOffsets = (caps.devCaps2 & 1) != 0;
  return true;
}

bool RenderDevice::Init(i32 width, i32 height, u32 flags, i32 refreshRate) {
  // A second Init is refused until Done has run, as the reset below would lose the live interface
  // pointers.
  if (g_Device.initialised) return false;
  ResetDeviceState();
  Gfx::WindowHandle window = QTK::Terminal::GetWindowHandle();
  g_Device.d3d = Gfx::CreateSystem(window);
  if (!g_Device.d3d) {
    if (g_dcVNX.enabled)
      QTK::Debug::Fatal("%s", QTK::Translate("[[ZMB_D3D_FAILED][Failed to initialize graphics subsystem.\nPlease "
                                             "install DirectX 9.0c from the game CD.][]]")
                                  .c_str());
    return false;
  }
  Gfx::Caps caps;
  if (Gfx::Failed(g_Device.d3d->GetDeviceCaps(0, Gfx::kDevTypeHal, &caps))) {
    FailInit("RenderDevice::Init(): getting device caps failed");
    return false;
  }
  if (!ReadCaps()) return false;
  Gfx::PresentParameters& pp = g_Device.params;
  pp = Gfx::PresentParameters{};
  // Negative sizes become 0 before the cast, since -1 would turn into a huge unsigned width.
  pp.backBufferWidth = u32(std::max(0, width));
  pp.backBufferHeight = u32(std::max(0, height));
  pp.windowed = false;
  pp.swapEffect = Gfx::kSwapDiscard;
  pp.presentationInterval = Gfx::kPresentIntervalImmediate;
  Gfx::DisplayMode mode;
  if (Gfx::Failed(g_Device.d3d->GetAdapterDisplayMode(0, &mode))) {
    FailInit("RenderDevice::Init(): can not get adapter display mode!");
    return false;
  }
  if (QTK::Terminal::IsFullscreen()) pp.fullScreenRefreshRateInHz = u32(std::max(0, refreshRate));
  else pp.windowed = true;
  pp.backBufferFormat = mode.format;
  // The desktop format is the default. If both colour flags are set, 16-bit wins.
  if (flags & kDeviceColor16) pp.backBufferFormat = Gfx::kFmtR5G6B5;
  else if (flags & kDeviceColor32) pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
  pp.enableAutoDepthStencil = true;
  if (flags & kDeviceDepth16) {
    pp.autoDepthStencilFormat = Gfx::kFmtD16;
  } else {
    // Depth with stencil is used only if the adapter can pair it with the chosen colour format;
    // otherwise it falls back to 16-bit depth without stencil.
    pp.autoDepthStencilFormat =
        g_Device.d3d->CheckDepthStencilMatch(0, Gfx::kDevTypeHal, mode.format, pp.backBufferFormat, Gfx::kFmtD24S8) == Gfx::kOk
            ? Gfx::kFmtD24S8
            : Gfx::kFmtD16;
  }
  if (flags & kDeviceVSync) pp.presentationInterval = Gfx::kPresentIntervalDefault;
  // The choice rests on the pixel shader version in the caps, not on a vertex processing
  // capability.
  const u32 vertexProcessing = caps.pixelShaderVersion >= 0xFFFF0101u ? Gfx::kCreateHardwareVertexProcessing
                                                                      : Gfx::kCreateSoftwareVertexProcessing;
  const u32 deviceType = (flags & kDeviceRefRast) ? Gfx::kDevTypeRef : Gfx::kDevTypeHal;
  const i32 antialiasing = Var::Antialiasing.Get();
  if (antialiasing != 0) {
    u32 levels = 0;
    if (!Gfx::Failed(g_Device.d3d->CheckDeviceMultiSampleType(0, deviceType, pp.backBufferFormat, pp.windowed,
                                                              Gfx::kMultiSampleNonMaskable, &levels))) {
      if (antialiasing == 1) {
        pp.multiSampleType = Gfx::kMultiSampleNonMaskable;
        pp.multiSampleQuality = 0;
      } else if (antialiasing == 2) {
        pp.multiSampleType = Gfx::kMultiSampleNonMaskable;
        // Quality levels run from 0 to levels - 1, so with 4 levels setting 2 picks 3. The test
        // for 0 keeps the unsigned subtraction from wrapping.
        pp.multiSampleQuality = levels > 0 ? levels - 1 : 0;
      }
    }
  }
  Gfx::AdapterIdentifier id;
  if (!Gfx::Failed(g_Device.d3d->GetAdapterIdentifier(0, 0, &id))) {
    // Vendor goes in the upper 16 bits and device in the lower: 0x1234 and 0xABCD give 0x1234ABCD.
    m_adapterId = (id.vendorId << 16) | (id.deviceId & 0xFFFF);
    std::snprintf(m_adapterDescription, sizeof(m_adapterDescription), "%s", id.description);
    QTK_LOG(g_dcVNX, "Video hardware: %w,%w (%s)", id.vendorId, id.deviceId, m_adapterDescription);
  }
  if (Gfx::Failed(g_Device.d3d->CreateDevice(0, deviceType, window, vertexProcessing, &pp, &g_Device.device))) {
    g_Device.device = nullptr;
    FailInit("RenderDevice::Init(): can not create D3D9 device");
    return false;
  }
  Gfx::Device* d = g_Device.device;
  QTK_LOG(g_dcVNX, "Approx texture mem: %d", int(d->GetAvailableTextureMem()));
  const Gfx::Matrix identity;
  d->SetTransform(Gfx::kTsWorld, &identity);
  d->SetTransform(Gfx::kTsView, &identity);
  d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullCCW);
  d->SetRenderState(Gfx::kRsLighting, 0);
  d->SetRenderState(Gfx::kRsDitherEnable, 1);
  d->SetRenderState(Gfx::kRsZEnable, Gfx::kZbTrue);
  SetBackBufferTarget();
  // Records the device state as set up above, for RestoreStates to bring back. A state meant to be
  // part of that baseline must be set before this line.
  d->CreateStateBlock(Gfx::kSbtAll, &g_Device.stateBlock);
  g_Device.deviceObject = this;
  // Set last, so an Init that failed on the way does not block another try.
  g_Device.initialised = 1;
  return true;
}

bool RenderDevice::CheckDevice() {
  // With a zero-sized back buffer there is nothing to draw to, so this answers false without
  // asking the device or trying a reset.
  RenderTarget* back = GetRenderTarget(0);
  if (back && (back->desc.width == 0 || back->desc.height == 0)) {
    g_Device.lastCooperativeLevel = 0;
    return false;
  }
  if (!g_Device.device) return false;
  g_Device.lastCooperativeLevel = g_Device.device->TestCooperativeLevel();
  // A lost device cannot be reset yet, so the caller just tries again later. Any other result that
  // is not listed, such as "not reset", leads to Reset, whose success decides the answer.
  switch (g_Device.lastCooperativeLevel) {
    case Gfx::kErrDeviceLost:
    case Gfx::kErrDriverInternalError:
      return false;
    case Gfx::kOk:
      return true;
    default:
      return Reset();
  }
}

bool RenderDevice::Reset() {
  QTK_LOG(g_dcVNX, "RenderDevice::Reset begin\n");
  QTK_LOG(g_dcVNX, "  > RenderDevice::Reset - clearing DEFAULT resources...");
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  Gfx::Device* d = g_Device.device;
  if (!d) return false;
  u32 anisotropy[4] = {1, 1, 1, 1};
  // A failed hardware reset leaves this flag at 1, so the next attempt does not tell the owners a
  // second time. Direct3D 9 refuses a reset while default-pool resources or state blocks exist, so
  // they must all go first.
  if (!g_Device.resourcesLost) {
    // Walks a copy, because OnDeviceLost may create or destroy restorers and so change the list
    // under the loop.
    for (DeviceLostRestorer* r : std::vector<DeviceLostRestorer*>(Detail::Restorers())) r->OnDeviceLost();
    for (auto callback : std::vector<void (*)()>(Detail::DeviceLostCallbacks())) callback();
    ReleaseRef(g_Device.stateBlock);
    if (Var::EvictManagedAtReset.Get() != 0) EvictManagedResources();
    g_Device.resourcesLost = 1;
  }
  // A reset puts sampler states back to their defaults, so the anisotropy of the first four
  // samplers is read now and written back afterwards.
  for (u32 i = 0; i < 4; ++i) d->GetSamplerState(i, Gfx::kSampMaxAnisotropy, &anisotropy[i]);
  // The back buffer entry lets go of the old surfaces before the hardware reset.
  if (RenderTarget* back = GetRenderTarget(0)) back->OnDeviceLost();
  QTK_LOG(g_dcVNX, "  > RenderDevice::Reset - HW reset...");
  d->Reset(&g_Device.params);
  if (Gfx::Failed(d->Reset(&g_Device.params))) {
    QTK_LOG(g_dcVNX, "failed.\n");
    return false;
  }
  QTK_LOG(g_dcVNX, "  > RenderDevice::Reset - restoring DEFAULT resources...");
  for (u32 i = 0; i < 4; ++i) d->SetSamplerState(i, Gfx::kSampMaxAnisotropy, anisotropy[i]);
  SetBackBufferTarget();
  // Lighting and dithering differ from the Direct3D 9 defaults the reset brings back, so they are
  // set again, before the new state block records them.
  d->SetRenderState(Gfx::kRsLighting, 0);
  d->SetRenderState(Gfx::kRsDitherEnable, 1);
  bool ok = !Gfx::Failed(d->CreateStateBlock(Gfx::kSbtAll, &g_Device.stateBlock));
  EvictManagedResources();
  // Pass 2 starts after all of pass 1, so what it builds may rely on pass 1 resources; DynVBStack
  // is in pass 2. The first failure stops the remaining restorers and the callbacks.
  for (int pass = 1; pass <= 2; ++pass)
    for (DeviceLostRestorer* r : std::vector<DeviceLostRestorer*>(Detail::Restorers()))
      if (ok && (r->m_restoreFlags & (pass == 1 ? 1 : 2))) ok = r->OnDeviceReset(pass);
  for (auto callback : std::vector<bool (*)()>(Detail::DeviceResetCallbacks()))
    if (ok) ok = callback();
  ++g_Device.resetCounter;
  // Cleared even when a restorer failed, so the next Reset runs the loss side again over whatever
  // was rebuilt.
  g_Device.resourcesLost = 0;
  QTK_LOG(g_dcVNX, "RenderDevice::Reset end.\n");
  return ok;
}

// Edits the stored parameters and leaves the work to Reset. If that fails the new parameters stay,
// so a later reset from CheckDevice tries the new mode again.
bool RenderDevice::ChangeMode(i32 width, i32 height, i32 colorBits, i32 refreshRate, bool fullscreen, i32 antialiasing) {
  if (!m_modeChange || !g_Device.device) return false;
  Gfx::PresentParameters& pp = g_Device.params;
  // Kept to recognise below the targets that had the back buffer's size.
  const u32 oldWidth = pp.backBufferWidth, oldHeight = pp.backBufferHeight;
  pp.windowed = !fullscreen;
  pp.backBufferWidth = u32(std::max(0, width));
  pp.backBufferHeight = u32(std::max(0, height));
  pp.multiSampleType = Gfx::kMultiSampleNone;
  pp.multiSampleQuality = 0;
  pp.backBufferFormat = colorBits == 16 ? Gfx::kFmtR5G6B5 : Gfx::kFmtX8R8G8B8;
  // The new colour format may not pair with a stencil format. The change goes one way: a device on
  // 16-bit depth stays there.
  if (pp.autoDepthStencilFormat == Gfx::kFmtD24S8 &&
      Gfx::Failed(g_Device.d3d->CheckDepthStencilMatch(0, Gfx::kDevTypeHal, pp.backBufferFormat, pp.backBufferFormat,
                                                       Gfx::kFmtD24S8)))
    pp.autoDepthStencilFormat = Gfx::kFmtD16;
  // Direct3D 9 requires a refresh rate of 0 in windowed mode.
  pp.fullScreenRefreshRateInHz = fullscreen ? u32(std::max(0, refreshRate)) : 0;
  if (antialiasing == 1 || antialiasing == 2) {
    Gfx::CreationParameters creation;
    // Asks the device which adapter and type it was made with, since Init may have chosen the
    // reference device.
    g_Device.device->GetCreationParameters(&creation);
    u32 levels = 0;
    if (!Gfx::Failed(g_Device.d3d->CheckDeviceMultiSampleType(creation.adapterOrdinal, creation.deviceType,
                                                              pp.backBufferFormat, pp.windowed,
                                                              Gfx::kMultiSampleNonMaskable, &levels))) {
      pp.multiSampleType = Gfx::kMultiSampleNonMaskable;
      pp.multiSampleQuality = antialiasing == 2 && levels > 0 ? levels - 1 : 0;
    }
  }
  // Targets as large as the old back buffer follow it: going from 1024x768 to 1280x720 changes a
  // 1024x768 target but not a 512x512 one. This comes before Reset, so the restore steps see the
  // new sizes.
  for (RenderTarget* t : GetRenderTargets())
    if (t && t->desc.width == oldWidth && t->desc.height == oldHeight) {
      t->desc.width = pp.backBufferWidth;
      t->desc.height = pp.backBufferHeight;
    }
  return Reset();
}

// Releases what the device made before the device, and the device before the system interface. A
// second call returns false and does nothing, so the destructor may follow an explicit Done.
bool RenderDevice::Done() {
  if (!g_Device.initialised) return false;
  ReleaseRef(g_Device.stateBlock);
  if (RenderTarget* back = GetRenderTarget(0)) back->OnDeviceLost();
  ReleaseRef(g_Device.device);
  ReleaseRef(g_Device.d3d);
  ResetDeviceState();
  g_Device.initialised = 0;
  return true;
}

void RenderDevice::BeginScene() {
  Gfx::Device* d = g_Device.device;
  d->BeginScene();
  d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
  d->SetRenderState(Gfx::kRsZWriteEnable, 1);
  d->SetRenderState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
  // Update must have run before this, or the previous frame's counts never reach the sums.
  g_Device.frameDrawCalls = g_Device.frameVertices = g_Device.framePrimitives = 0;
}

void RenderDevice::Clear(u32 flags) {
  Gfx::Device* d = g_Device.device;
  u32 clear = 0;
  if (flags & 1) clear |= Gfx::kClearTarget;
  // Stencil is cleared along with depth only if the bound surface has it, because Direct3D 9
  // rejects a stencil clear without a stencil buffer.
  if (flags & 2) {
    clear |= Gfx::kClearZBuffer;
    Gfx::Surface* depth = nullptr;
    if (!Gfx::Failed(d->GetDepthStencilSurface(&depth))) {
      Gfx::SurfaceDesc desc;
      depth->GetDesc(&desc);
      if (desc.format == Gfx::kFmtD24S8) clear |= Gfx::kClearStencil;
      // GetDepthStencilSurface added a reference. Keeping it would make a later device reset fail.
      depth->Release();
    }
  }
  // Wireframe and single-triangle drawing leave most of the screen uncovered, so colour is cleared
  // even if not asked for; otherwise old frames would show through.
  if (g_Device.fillMode == Gfx::kFillWireframe || Var::RenderSingleTriangle.Get() != 0) clear |= Gfx::kClearTarget;
  d->Clear(0, nullptr, clear, g_Device.clearColor, g_Device.clearDepth, g_Device.clearStencil);
}

// SetWireframe only stores the mode, and it reaches the device here at the next draw. Base vertex
// and lowest index are 0, so indices count from the offset given to SetStreamSource. The
// statistics use the primitive count after the cut to one.
void RenderDevice::DrawIndexedPrimitive(u32 type, u32 startIndex, u32 vertexCount, u32 primitiveCount) {
  if (Var::RenderSingleTriangle.Get() != 0 && primitiveCount > 1) primitiveCount = 1;
  Gfx::Device* d = g_Device.device;
  u32 fill = 0;
  d->GetRenderState(Gfx::kRsFillMode, &fill);
  if (fill != g_Device.fillMode) d->SetRenderState(Gfx::kRsFillMode, g_Device.fillMode);
  d->DrawIndexedPrimitive(type, 0, 0, vertexCount, startIndex, primitiveCount);
  g_Device.frameDrawCalls += 1;
  g_Device.frameVertices += vertexCount;
  g_Device.framePrimitives += primitiveCount;
}

void RenderDevice::EndScene() { g_Device.device->EndScene(); }

// The frame is counted even when presenting fails; the caller gets the result and must act on it.
Gfx::Result RenderDevice::Present() {
  ++g_Device.frameCounter;
  return g_Device.device->Present(nullptr, nullptr, nullptr, nullptr);
}

void RenderDevice::RestoreStates() {
  if (g_Device.stateBlock) g_Device.stateBlock->Apply();
  // The state block holds the anisotropy from when it was recorded, so the current setting is
  // applied over it.
  SetAnisotropy(Var::Anisotropy.Get());
}

void RenderDevice::SetRenderState(u32 state, u32 value) { g_Device.device->SetRenderState(state, value); }
void RenderDevice::SetTransform(u32 state, const Gfx::Matrix& m) { g_Device.device->SetTransform(state, &m); }
void RenderDevice::SetFVF(u32 fvf) { g_Device.device->SetFVF(fvf); }
void RenderDevice::DisableTextureTransform(u32 stage) {
  g_Device.device->SetTextureStageState(stage, Gfx::kTssTextureTransformFlags, Gfx::kTtffDisable);
}
Gfx::Result RenderDevice::SetViewport(const Gfx::Viewport& v) { return g_Device.device->SetViewport(&v); }

void RenderDevice::SetMipLodBias(float bias) {
  u32 bits;
  // The device takes the float's bit pattern in an integer: 1.0 is passed as 0x3F800000, where a
  // cast would pass 1.
  std::memcpy(&bits, &bias, 4);
  for (u32 i = 0; i < 4; ++i) g_Device.device->SetSamplerState(i, Gfx::kSampMipMapLodBias, bits);
}

// Mode 1 asks for 2 samples and mode 2 for the device's maximum. Other modes, or a failed caps
// query, give 1, which means no anisotropy.
void RenderDevice::SetAnisotropy(i32 mode) {
  u32 n = 1;
  if (mode == 1) {
    n = 2;
  } else if (mode == 2) {
    Gfx::Caps caps;
    if (!Gfx::Failed(g_Device.device->GetDeviceCaps(&caps))) n = caps.maxAnisotropy;
  }
  for (u32 i = 0; i < 4; ++i) g_Device.device->SetSamplerState(i, Gfx::kSampMaxAnisotropy, n);
}

void RenderDevice::SetWireframe(bool on) { g_Device.fillMode = on ? Gfx::kFillWireframe : Gfx::kFillSolid; }
void RenderDevice::SetClearColor(u32 argb) { g_Device.clearColor = argb; }

void RenderDevice::EvictManagedResources() {
  // Made on the first call and never deleted, so it stays valid for the statistics until the
  // program ends.
  static RCounter* counter = new RCounter("EvictManagedResources");
  counter->Add();
  if (g_Device.device) g_Device.device->EvictManagedResources();
}

// Call once per frame after drawing; a second call would add the same counts again.
void RenderDevice::Update() {
  g_Device.sumFrames += 1;
  g_Device.sumDrawCalls += g_Device.frameDrawCalls;
  g_Device.sumPrimitives += g_Device.framePrimitives;
  g_Device.sumVertices += g_Device.frameVertices;
}

// Figures cover the time since the last call: 120 frames in 2 seconds give 60 fps and 16.67 ms. K
// and M are 1024 and 1048576 here.
std::string RenderDevice::GetStats(float seconds, int) {
  const double F = g_Device.sumFrames, D = g_Device.sumDrawCalls, P = g_Device.sumPrimitives, V = g_Device.sumVertices;
  const double s = seconds;
  // With no frame counted the per-frame figures are 0 rather than 0/0.
  const double perFrame = F > 0 ? 1.0 / F : 0.0;
  char text[512];
  std::snprintf(text, sizeof(text),
                "%0.2f fps %0.2f ms %0.1f DIPs/sec %0.2f MTris/sec %0.2f MVerts/sec\n    %0.2f DIPs/frame %0.2f "
                "KTris/frame %02.f KVerts/frame\n",
                F / s, F > 0 ? s / F * 1000.0 : 0.0, D / s, P / s / 1048576.0, V / s / 1048576.0, D * perFrame,
                P * perFrame / 1024.0, V * perFrame / 1024.0);
  std::string out = text;
  if (Var::PrintRT.Get() != 0) {
    const auto& table = GetRenderTargets();
    std::snprintf(text, sizeof(text), "  %d render targets\n", int(table.size()));
    out += text;
    for (RenderTarget* t : table) {
      if (!t) continue;
      out += "    " + t->desc.name + ",";
      if (t->desc.width != 0) {
        std::snprintf(text, sizeof(text), " color=%dx%d", int(t->desc.width), int(t->desc.height));
        out += text;
      }
      if (t->desc.depthWidth != 0 && t->desc.depthKind != 0) {
        std::snprintf(text, sizeof(text), " depth=%dx%d", int(t->desc.depthWidth), int(t->desc.depthHeight));
        out += text;
      }
      out += "\n";
    }
  }
  // Starts a new period, so GetFrameAverages returns zeros after this until Update runs again.
  g_Device.sumFrames = g_Device.sumDrawCalls = g_Device.sumPrimitives = g_Device.sumVertices = 0;
  return out;
}

void RenderDevice::GetFrameAverages(int& drawCalls, int& kiloPrimitives, int& kiloVertices) const {
  const u32 F = g_Device.sumFrames;
  if (F == 0) {
    drawCalls = kiloPrimitives = kiloVertices = 0;
    return;
  }
  // Averages are cut to whole numbers: 1000 calls over 3 frames give 333, and fewer than 1024
  // primitives a frame give 0.
  drawCalls = int(g_Device.sumDrawCalls / F);
  kiloPrimitives = int(double(g_Device.sumPrimitives) / F / 1024.0);
  kiloVertices = int(double(g_Device.sumVertices) / F / 1024.0);
}

}  // namespace VNX
