/*
 * Holds the process-wide hooks through which the options reach the render adapter, the display,
 * the sound system and the configuration. A getter returns the installed object, else a default;
 * video-mode requests have no default, and volumes have one only while the sound system exists.
 * The setters keep plain pointers, so an installed object must stay alive until it is replaced or
 * reset with null. OptionsHost is instead a set of functions held by value, which callers can
 * overwrite through the reference.
 */
#include "zmb/app/options/appOptionsLinks.h"

#include <mutex>

#include "qtk/sys/sound/sndSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/game/appGame.h"

namespace ZMB {
namespace {

QTK::i32 g_defaultVideoMemory = 256;

class DefaultRenderAdapter : public IRenderAdapter {
 public:
  QTK::u32 GetHardwareHash() override { return 0xFFFFFFFFu; }
  bool GetAdapterInfo(AdapterInfo&) override { return false; }
  QTK::i32 GetVideoMemory() override { return g_defaultVideoMemory; }
};

// The terminal numbers modes from 1 and reads the current settings as 0.
class TerminalDisplaySource : public IDisplaySource {
 public:
  bool GetMode(QTK::i32 index, SystemDisplayMode& mode) override {
    // Index 2 becomes terminal number 3, and -1 becomes 0, the current settings. Anything lower
    // would wrap to a huge number in the unsigned cast.
    if (index < -1) return false;
    QTK::u32 w = 0, h = 0, b = 0, f = 0;
    if (!QTK::Terminal::GetDisplayMode(static_cast<QTK::u32>(index + 1), w, h, b, f)) return false;
    mode = SystemDisplayMode{static_cast<QTK::i32>(w), static_cast<QTK::i32>(h), static_cast<QTK::i32>(b),
                             static_cast<QTK::i32>(f)};
    return true;
  }
  bool GetCurrentMode(SystemDisplayMode& mode) override {
    const QTK::u32 number = QTK::Terminal::GetDesktopMode();
    // Number 0 must stop here: passed on as index -1 it would read the current settings instead of
    // the desktop's mode.
    if (number == 0) return false;
    return GetMode(static_cast<QTK::i32>(number) - 1, mode);
  }
  bool IsFullScreen() override { return QTK::Terminal::IsFullscreen(); }
};

// The process-wide sound system: a voice type's maximum is its configured
// volume.
class SystemSoundVolumes : public ISoundVolumes {
 public:
  std::vector<QTK::StringId> GetVoiceTypes() override { return QTK::GetVoiceTypes(); }
  bool GetVolumes(QTK::StringId id, QTK::i32& maximum, QTK::i32& current) override {
    // Held through the lookup and both reads, so the two volumes belong together and the type is
    // not used outside the lock. The mutex is recursive, so a thread that already holds it can
    // call this.
    std::lock_guard<std::recursive_mutex> guard(QTK::SoundLock());
    QTK::CSoundSystem* system = QTK::GetSoundSystem();
    const QTK::VoiceType* type = system ? system->FindVoiceType(id) : nullptr;
    if (!type) return false;
    maximum = type->configuredVolume;
    current = type->currentVolume;
    return true;
  }
  void SetCurrentVolume(QTK::StringId id, QTK::i32 current) override {
    std::lock_guard<std::recursive_mutex> guard(QTK::SoundLock());
    QTK::CSoundSystem* system = QTK::GetSoundSystem();
    // An unknown id or a missing sound system is ignored silently.
    if (QTK::VoiceType* type = system ? system->FindVoiceType(id) : nullptr) type->currentVolume = current;
  }
};

SystemSoundVolumes g_systemVolumes;
DefaultRenderAdapter g_defaultAdapter;
IRenderAdapter* g_adapter = nullptr;
TerminalDisplaySource g_terminalDisplay;
IDisplaySource* g_display = nullptr;
IVideoModeRequests* g_videoRequests = nullptr;
ISoundVolumes* g_soundVolumes = nullptr;

OptionsHost MakeDefaultHost() {
  OptionsHost host;
  // The lambdas read the globals when called, so flags set after the host was built are still
  // seen.
  host.loadConfigChain = [] { LoadConfigChain(); };
  host.config = []() -> QTK::IIni* { return g_Config.Get(); };
  host.developer = [] { return g_Developer; };
  host.safeMode = [] { return g_SafeMode; };
  return host;
}

OptionsHost& Host() {
  // Built on first use, so it does not depend on the order in which source files initialise their
  // statics.
  static OptionsHost host = MakeDefaultHost();
  return host;
}

}  // namespace

IRenderAdapter& GetDefaultRenderAdapter() { return g_defaultAdapter; }
void SetDefaultVideoMemory(QTK::i32 megabytes) { g_defaultVideoMemory = megabytes; }
IRenderAdapter& GetRenderAdapter() { return g_adapter ? *g_adapter : g_defaultAdapter; }
void SetRenderAdapter(IRenderAdapter* adapter) { g_adapter = adapter; }

IDisplaySource& GetDisplaySource() { return g_display ? *g_display : g_terminalDisplay; }
void SetDisplaySource(IDisplaySource* source) { g_display = source; }

IVideoModeRequests* GetVideoModeRequests() { return g_videoRequests; }
void SetVideoModeRequests(IVideoModeRequests* requests) { g_videoRequests = requests; }

ISoundVolumes* GetSoundVolumes() {
  if (g_soundVolumes) return g_soundVolumes;
  // Asked anew on each call, so the answer changes as the sound system comes and goes; callers
  // test for null each time.
  return QTK::IsSoundSystemCreated() ? &g_systemVolumes : nullptr;
}
void SetSoundVolumes(ISoundVolumes* volumes) { g_soundVolumes = volumes; }

OptionsHost& GetOptionsHost() { return Host(); }
// Assigns into the same object, so references obtained earlier stay valid and see the defaults.
void ResetOptionsHost() { Host() = MakeDefaultHost(); }

}  // namespace ZMB
