/*
 * Defines the log categories and two reporters with different outcomes: LogDXError builds its text
 * in a static buffer and prints it, while DXFatalError ignores its arguments and raises one fixed,
 * translated text. Both check their category's enabled flag before they report.
 */
#include "vnx/device/crLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zmb/lua/loc/qtkTranslate.h"

namespace VNX {

QTK::DebugCategory g_dcCore(0, "Core");
QTK::DebugCategory g_dcDX9(0, "DX9");
QTK::DebugCategory g_dcVNX(0, "VNX");
QTK::DebugCategory g_dcRender(1, "render");
QTK::DebugCategory g_dcEntityPrecacheDbg(1, "EntityPrecacheDbg");
QTK::DebugCategory g_dcGameRenderObjectDbg(1, "GameRenderObjectDbg");
QTK::DebugCategory g_dcVNXShader(0, "VNX_Shader");
QTK::DebugCategory g_dcDbgDTMCat(1, "dbgDTMCat");
QTK::DebugCategory g_dcGrAnim(1, "GrAnim");
QTK::DebugCategory g_dcGrMesh(1, "GrMesh");
QTK::DebugCategory g_dcGrRObj(1, "GrRObj");
QTK::DebugCategory g_dcGrVF(1, "GrVF");
QTK::DebugCategory g_dcParticleManager(0, "ParticleManager");

namespace {
char g_dxErrorBuffer[8192];
}

void LogDXError(Platform::Gfx::Result result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_dxErrorBuffer, sizeof(g_dxErrorBuffer), format, args);
  va_end(args);
  if (result != 0) {
    // vsnprintf ends the text with a zero even when it cuts it, so used is at most 8191 and
    // snprintf has at least one byte left; a full buffer loses the result's name.
    const size_t used = std::strlen(g_dxErrorBuffer);
    std::snprintf(g_dxErrorBuffer + used, sizeof(g_dxErrorBuffer) - used, " '%s'.\n", Platform::Gfx::ResultName(result));
  }
  if (g_dcDX9.enabled) {
    QTK::Debug::SetLogSite(__FILE__, __LINE__);
    QTK::Debug::PrintError(&g_dcDX9, "%s", g_dxErrorBuffer);
  }
}

void DXFatalError(const char*, ...) {
  if (!g_dcVNX.enabled) return;
  const std::string text = QTK::Translate(
      "[[ZMB_1650][Unspecified DirectX9 Error.\n\nYou need a supported 3D hardware accelerator with a recent driver "
      "to play this game.\nSee README.TXT file for list of supported chipsets.][]]");
  // Passed through %s so that a percent sign in a translation is not read as a format.
  QTK::Debug::Fatal("%s", text.c_str());
}

}  // namespace VNX
