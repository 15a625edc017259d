// The system object's queries, answered from the profile: the recording
// back-end's given profile, or what the GL context reported when it opened.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GfxInternal.h"

namespace Platform::Gfx {

std::unique_ptr<Backend> CreateGLBackend(System::Context& context);
// A zero-sized back buffer takes the size of the context's window.
void GLFillDefaultSize(System::Context& context, PresentParameters& params);

namespace {
bool Contains(const std::vector<uint32_t>& list, uint32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Accepts a fixed list of colour and compressed formats plus the depth formats. The profile is not
// consulted here.
bool IsTextureFormat(uint32_t f) {
  switch (f) {
    case kFmtR8G8B8: case kFmtA8R8G8B8: case kFmtX8R8G8B8: case kFmtR5G6B5: case kFmtX1R5G5B5: case kFmtA1R5G5B5:
    case kFmtA4R4G4B4: case kFmtA8: case kFmtA8B8G8R8: case kFmtL8: case kFmtA8L8: case kFmtR16F: case kFmtG16R16F:
    case kFmtA16B16G16R16F: case kFmtR32F: case kFmtA32B32G32R32F: case kFmtDXT1: case kFmtDXT2: case kFmtDXT3:
    case kFmtDXT4: case kFmtDXT5:
      return true;
    default:
      return IsDepthFormat(f);
  }
}

// Null means that CreateSystem uses DefaultFactory.
SystemFactory g_factory = nullptr;
// Text of the last failed creation. Only DefaultFactory has it filled, so it stays empty when an
// installed factory fails.
std::string g_createError;

System* DefaultFactory(WindowHandle window) {
  System* s = nullptr;
  if (Failed(CreateGLSystem(window, &s, &g_createError))) return nullptr;
  return s;
}
}  // namespace

uint32_t System::GetAdapterCount() const { return m_adapters; }

// A failure set for this call comes back as kErrInvalidCall, whereas the other queries that test
// Fails return the profile's failResult.
Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id) const {
  if (!id || adapter >= m_adapters || Fails("GetAdapterIdentifier")) return kErrInvalidCall;
  *id = AdapterIdentifier{};
  // snprintf cuts a long description to the field's size and still terminates it.
  std::snprintf(id->description, sizeof(id->description), "%s", m_profile.description.c_str());
  std::snprintf(id->driver, sizeof(id->driver), "%s", m_recording ? "recording" : "OpenGL");
  std::snprintf(id->deviceName, sizeof(id->deviceName), "%s", "DISPLAY1");
  id->vendorId = m_profile.vendorId;
  id->deviceId = m_profile.deviceId;
  std::memcpy(id->deviceIdentifier, m_profile.deviceIdentifier.data(), sizeof(id->deviceIdentifier));
  return kOk;
}

// Offers at most one mode per format: the desktop's own format and two common ones each have one,
// others none.
uint32_t System::GetAdapterModeCount(uint32_t adapter, uint32_t format) const {
  if (adapter >= m_adapters) return 0;
  return format == m_profile.displayFormat || format == kFmtX8R8G8B8 || format == kFmtR5G6B5 ? 1 : 0;
}

// A bad adapter or an unlisted format has a count of 0, so this one comparison rejects them along
// with any mode above 0. The mode returned has the desktop's size and refresh rate but the format
// asked for.
Result System::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode* out) const {
  if (!out || mode >= GetAdapterModeCount(adapter, format)) return kErrInvalidCall;
  *out = DisplayMode{m_profile.displayWidth, m_profile.displayHeight, m_profile.displayRefresh, format};
  return kOk;
}

Result System::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) const {
  if (!mode || adapter >= m_adapters) return kErrInvalidCall;
  if (Fails("GetAdapterDisplayMode")) return m_profile.failResult;
  *mode = DisplayMode{m_profile.displayWidth, m_profile.displayHeight, m_profile.displayRefresh, m_profile.displayFormat};
  return kOk;
}

// Only the device type and the back buffer format decide the answer. The display format and the
// windowed flag are ignored.
Result System::CheckDeviceType(uint32_t adapter, uint32_t type, uint32_t, uint32_t backBufferFormat, bool) const {
  if (adapter >= m_adapters) return kErrInvalidCall;
  if (type != kDevTypeHal && type != kDevTypeRef) return kErrNotAvailable;
  return Contains(m_profile.renderTargetFormats, backBufferFormat) ? kOk : kErrNotAvailable;
}

// The usage is tested before the format, and depth-stencil usage wins if both usage bits are set.
// A depth format asked for as a plain texture must still be in the profile's depth list, while
// other plain textures are judged by IsTextureFormat alone.
Result System::CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t usage, uint32_t, uint32_t format) const {
  if (adapter >= m_adapters) return kErrInvalidCall;
  if (Fails("CheckDeviceFormat")) return m_profile.failResult;
  if (usage & kUsageDepthStencil) return Contains(m_profile.depthFormats, format) ? kOk : kErrNotAvailable;
  if (usage & kUsageRenderTarget) return Contains(m_profile.renderTargetFormats, format) ? kOk : kErrNotAvailable;
  if (IsDepthFormat(format)) return Contains(m_profile.depthFormats, format) ? kOk : kErrNotAvailable;
  return IsTextureFormat(format) ? kOk : kErrNotAvailable;
}

// The two formats are looked up separately, so each listed depth format matches each listed render
// target format.
Result System::CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t, uint32_t targetFormat,
                                      uint32_t depthFormat) const {
  if (adapter >= m_adapters) return kErrInvalidCall;
  if (Fails("CheckDepthStencilMatch")) return m_profile.failResult;
  if (!Contains(m_profile.depthFormats, depthFormat)) return kErrNotAvailable;
  return Contains(m_profile.renderTargetFormats, targetFormat) ? kOk : kErrNotAvailable;
}

Result System::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, uint32_t format, bool, uint32_t multiSample,
                                          uint32_t* qualityLevels) const {
  if (adapter >= m_adapters) return kErrInvalidCall;
  // Zeroed before the other checks so that a refused query reports no quality levels.
  if (qualityLevels) *qualityLevels = 0;
  // Drawing without multisampling is always available with one level, even when a failure is set
  // for this call.
  if (multiSample == kMultiSampleNone) {
    if (qualityLevels) *qualityLevels = 1;
    return kOk;
  }
  if (Fails("CheckDeviceMultiSampleType")) return m_profile.failResult;
  if (multiSample != kMultiSampleNonMaskable && multiSample > 16) return kErrInvalidCall;
  if (m_profile.multiSampleQualityLevels == 0 || !Contains(m_profile.renderTargetFormats, format)) return kErrNotAvailable;
  // The profile's level count applies to the non-maskable type only. With 4 levels in the profile,
  // that type reports 4 and a plain sample count such as 8 reports 1.
  if (qualityLevels) *qualityLevels = multiSample == kMultiSampleNonMaskable ? m_profile.multiSampleQualityLevels : 1;
  return kOk;
}

Result System::GetDeviceCaps(uint32_t adapter, uint32_t type, Caps* caps) const {
  if (!caps || adapter >= m_adapters) return kErrInvalidCall;
  if (Fails("GetDeviceCaps")) return m_profile.failResult;
  *caps = Caps{};
  // The caps were reset to their defaults just before, so a field not set below does not keep the
  // caller's old value.
  caps->deviceType = type;
  caps->adapterOrdinal = adapter;
  caps->devCaps2 = m_profile.devCaps2;
  caps->maxTextureWidth = m_profile.maxTextureWidth;
  caps->maxTextureHeight = m_profile.maxTextureHeight;
  caps->maxAnisotropy = m_profile.maxAnisotropy;
  caps->maxStreams = m_profile.maxStreams;
  caps->pixelShaderVersion = m_profile.pixelShaderVersion;
  caps->vertexShaderVersion = m_profile.vertexShaderVersion;
  return kOk;
}

// `params` is both input and output: a default size or format is replaced by the real one, which
// the caller can read back. Once the first check has passed, `out` is null on every failure.
Result System::CreateDevice(uint32_t adapter, uint32_t type, WindowHandle focusWindow, uint32_t behaviorFlags,
                            PresentParameters* params, Device** out) {
  if (!out || !params || adapter >= m_adapters) return kErrInvalidCall;
  *out = nullptr;
  if (Fails("CreateDevice")) return m_profile.failResult;
  if (type != kDevTypeHal && type != kDevTypeRef) return kErrNotAvailable;
  // A recording system is created without a context, so m_context may be dereferenced only on the
  // GL path.
  if (!m_recording) GLFillDefaultSize(*m_context, *params);
  if (params->backBufferFormat == kFmtUnknown) params->backBufferFormat = m_profile.displayFormat;
  // The depth format matters only if the device is to make its own depth buffer.
  if (params->enableAutoDepthStencil && !Contains(m_profile.depthFormats, params->autoDepthStencilFormat))
    return kErrInvalidCall;
  std::unique_ptr<Backend> backend = m_recording ? CreateRecordingBackend(m_profile) : CreateGLBackend(*m_context);
  if (!backend) return kErrNotAvailable;
  CreationParameters creation{adapter, type, focusWindow, behaviorFlags};
  auto* device = new Device(this, std::move(backend), creation, *params);
  const Result r = device->Init();
  if (Failed(r)) {
    // A device whose Init failed is given up through Release, as its other holders would do, and
    // not with delete.
    device->Release();
    return r;
  }
  *out = device;
  return kOk;
}

// The caller receives the new system through `out`. A profile with noAdapter gives an adapter
// count of 0, which makes the queries refuse even adapter 0.
Result CreateRecordingSystem(const Profile& profile, System** out) {
  if (!out) return kErrInvalidCall;
  auto* s = new System();
  // This flag later selects the recording back-end in CreateDevice and the driver name in
  // GetAdapterIdentifier.
  s->m_recording = true;
  s->m_profile = profile;
  s->m_adapters = profile.noAdapter ? 0 : 1;
  *out = s;
  return kOk;
}

// Passing null brings back the default GL system.
void SetSystemFactory(SystemFactory factory) { g_factory = factory; }

System* CreateSystem(WindowHandle window) {
  // Cleared first so that an error from an earlier attempt is not reported for this one.
  g_createError.clear();
  return g_factory ? g_factory(window) : DefaultFactory(window);
}

// Returns a reference to the shared string, so the next CreateSystem call changes what it reads.
const std::string& GetCreateSystemError() { return g_createError; }

}  // namespace Platform::Gfx
