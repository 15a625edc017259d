// What the options and the render configuration need from the rest of the
// program: the adapter facts the render device will provide, the display's
// modes, the renderer's video-mode requests, the sound system's voice-type
// volumes and the configuration chain. Each is a small interface or hook with a
// default that needs neither a window nor a GL context, so that the options can
// be read and written before (and without) a render device; the parts that own
// those facts install their own objects.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

// The primary adapter as the render device describes it.
struct AdapterInfo {
  std::string description;  // the adapter's name
  QTK::u32 vertexShader = 0;  // version as major * 256 + minor
  QTK::u32 pixelShader = 0;
};

class IRenderAdapter {
 public:
  virtual ~IRenderAdapter() = default;
  // 32-bit hash of the adapter and the program version; all bits set when the
  // adapter cannot be described.
  virtual QTK::u32 GetHardwareHash() = 0;
  // False when no adapter can be described (info untouched).
  virtual bool GetAdapterInfo(AdapterInfo& info) = 0;
  // Video memory in megabytes.
  virtual QTK::i32 GetVideoMemory() = 0;
};

// The default adapter: none can be described (hash 0xFFFFFFFF), video memory
// from SetDefaultVideoMemory (256 MB unless set).
IRenderAdapter& GetDefaultRenderAdapter();
void SetDefaultVideoMemory(QTK::i32 megabytes);

// The adapter in use (never null); null restores the default. Not owned.
IRenderAdapter& GetRenderAdapter();
void SetRenderAdapter(IRenderAdapter* adapter);

// The system's display modes.
struct SystemDisplayMode {
  QTK::i32 width = 0, height = 0, bits = 0, frequency = 0;
};

class IDisplaySource {
 public:
  virtual ~IDisplaySource() = default;
  // Mode `index` of the primary display (0, 1, ...), index -1 the current
  // settings; false when the system refuses the index.
  virtual bool GetMode(QTK::i32 index, SystemDisplayMode& mode) = 0;
  // The display's current mode (the desktop's); false when it cannot be read.
  virtual bool GetCurrentMode(SystemDisplayMode& mode) = 0;
  // The terminal's fullscreen flag.
  virtual bool IsFullScreen() = 0;
};

// The terminal's display (the default) and the one in use; null restores it.
IDisplaySource& GetDisplaySource();
void SetDisplaySource(IDisplaySource* source);

// The renderer's video-mode requests: recorded, applied by the frame loop.
class IVideoModeRequests {
 public:
  virtual ~IVideoModeRequests() = default;
  virtual void RequestVideoMode(QTK::i32 width, QTK::i32 height, QTK::i32 bits, QTK::i32 frequency,
                                QTK::i32 antialiasing, bool fullscreen) = 0;
  // 0 none pending or the last one succeeded, 1 waiting, 2 the last one failed.
  virtual QTK::i32 GetStatus() = 0;
};

// The renderer's engine object; null while none exists (requests are dropped,
// the status reads 0). Not owned.
IVideoModeRequests* GetVideoModeRequests();
void SetVideoModeRequests(IVideoModeRequests* requests);

// The sound system's volumes per voice type: a configured maximum and a current
// volume.
class ISoundVolumes {
 public:
  virtual ~ISoundVolumes() = default;
  // Every voice type id in the sound system's order.
  virtual std::vector<QTK::StringId> GetVoiceTypes() = 0;
  // The two volumes of a voice type; false for an id that is not one.
  virtual bool GetVolumes(QTK::StringId id, QTK::i32& maximum, QTK::i32& current) = 0;
  virtual void SetCurrentVolume(QTK::StringId id, QTK::i32 current) = 0;
};

// The volumes installed, else those of the process-wide sound system while it
// exists (a type's maximum is its configured volume), else null. Not owned.
ISoundVolumes* GetSoundVolumes();
void SetSoundVolumes(ISoundVolumes* volumes);

// The configuration chain and the shell's flags as the options see them.
struct OptionsHost {
  // Rebuilds the configuration chain; ZMB::LoadConfigChain by default.
  std::function<void()> loadConfigChain;
  // The configuration chain's ini, or null; ZMB::g_Config by default.
  std::function<QTK::IIni*()> config;
  // The developer flag; ZMB::g_Developer by default.
  std::function<bool()> developer;
  // The safe-mode flag; ZMB::g_SafeMode by default.
  std::function<bool()> safeMode;
};

// Every member set (defaults as described above).
OptionsHost& GetOptionsHost();
void ResetOptionsHost();

}  // namespace ZMB
