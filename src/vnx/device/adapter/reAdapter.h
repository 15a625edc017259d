// What the renderer knows of the primary adapter before (and apart from) its
// render device: each query opens a short-lived system object of the
// render-device layer, never the device itself, so that it works before the
// window exists and headless. The identifier and capabilities are read once
// per run; the shader version and the no-instancing test are read afresh.
#pragma once
#include <atomic>
#include <string>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/version/crVersion.h"

namespace VNX {

// True once the adapter's identifier and capabilities are cached; a failed
// attempt (no system object, no adapter) is tried again at the next call.
bool GetAdapterInfo();
// Low 16 bits of the cached shader versions (0x300 is 3.0); 0 without an adapter.
QTK::u32 GetAdapterPixelShaderVersion();
QTK::u32 GetAdapterVertexShaderVersion();
// The cached description; empty without an adapter.
std::string GetAdapterDescription();
// A 32-bit name of the adapter, its driver and the program version (the version
// given to SetHardwareHashVersion); 0xFFFFFFFF without an adapter.
QTK::u32 GetHardwareHash();
// The program version the hash includes (held; null leaves it out).
void SetHardwareHashVersion(QTK::RCPtr<QTK::IVersion> version);

// "VideoMem" of section "Device" of "AppData/options.ini", read anew each
// call; 0 when the file or the key is missing.
QTK::i32 GetIniVideoMemory();
// The video memory the driver reports, in megabytes; 0 when it cannot be
// measured.
QTK::i32 GetDxDiagVideoMemory();

// The pixel shader version read afresh (low 16 bits); 0 without an adapter.
QTK::u32 GetShaderVersion();
// An adapter whose instanced drawing must stay off: ATI (vendor 0x1002) with
// "9250", "9200" or "9000" in its description. Read afresh.
bool IsNoInstancingAdapter();

// Forgets the cached adapter information and the GPU class's shader version
// (for tests that change the system maker).
void ResetAdapterInfo();

}  // namespace VNX
