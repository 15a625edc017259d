// The recording system maker both test files install, over one profile.
#pragma once
#include "platform/gfx/GfxDevice.h"

namespace VnxAdapterTest {

inline Platform::Gfx::Profile g_profile;
inline int g_systemsMade = 0;

inline Platform::Gfx::System* RecordingFactory(Platform::Gfx::WindowHandle) {
  ++g_systemsMade;
  Platform::Gfx::System* s = nullptr;
  Platform::Gfx::CreateRecordingSystem(g_profile, &s);
  return s;
}

}  // namespace VnxAdapterTest
