// The renderer's log categories and its two reporters of device-layer failures.
#pragma once
#include "platform/gfx/GfxTypes.h"
#include "qtk/sys/log/crDebug.h"

namespace VNX {

extern QTK::DebugCategory g_dcCore;                 // "Core": the range sub-allocator
extern QTK::DebugCategory g_dcDX9;                  // "DX9": LogDXError
extern QTK::DebugCategory g_dcVNX;                  // "VNX": most renderer messages
extern QTK::DebugCategory g_dcRender;               // "render" (echoed)
extern QTK::DebugCategory g_dcEntityPrecacheDbg;    // "EntityPrecacheDbg" (echoed)
extern QTK::DebugCategory g_dcGameRenderObjectDbg;  // "GameRenderObjectDbg" (echoed)
extern QTK::DebugCategory g_dcVNXShader;            // "VNX_Shader"
extern QTK::DebugCategory g_dcDbgDTMCat;            // "dbgDTMCat" (echoed)
extern QTK::DebugCategory g_dcGrAnim;               // "GrAnim" (echoed)
extern QTK::DebugCategory g_dcGrMesh;               // "GrMesh" (echoed)
extern QTK::DebugCategory g_dcGrRObj;               // "GrRObj" (echoed)
extern QTK::DebugCategory g_dcGrVF;                 // "GrVF" (echoed)
extern QTK::DebugCategory g_dcParticleManager;      // "ParticleManager"

// Formats the message into one shared 8192-character buffer (cut when longer),
// appends " '<name>'.\n" with the result's name when it is not 0, and logs it
// as an error in "DX9" while that category is enabled. The caller goes on.
void LogDXError(Platform::Gfx::Result result, const char* format, ...);
// A device, buffer, target or texture could not be made: while "VNX" is
// enabled raises the fatal error with the translated "unspecified DirectX 9
// error" text (and does not return); otherwise returns to the caller's
// failure path. The caller's own message is not shown.
void DXFatalError(const char* format, ...);

}  // namespace VNX
