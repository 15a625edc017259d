// The recording back-end as the render device's system maker, with a profile
// tests may change before each Init.
#pragma once
#include "platform/gfx/GfxDevice.h"

namespace VNXTest {

inline Platform::Gfx::Profile g_profile;

inline Platform::Gfx::System* RecordingFactory(Platform::Gfx::WindowHandle) {
  Platform::Gfx::System* s = nullptr;
  Platform::Gfx::CreateRecordingSystem(g_profile, &s);
  return s;
}

}  // namespace VNXTest
