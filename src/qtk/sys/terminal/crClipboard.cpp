#include "qtk/sys/terminal/crClipboard.h"

#include <string>

#include "platform/sdl/SdlVideo.h"

namespace QTK {
namespace {
std::string g_result;  // the text of the last successful read
}  // namespace

u32 GetKeyboardCodePage() { return 65001; }

bool IsClipboardTextAvailable() { return Platform::Sdl::HasClipboardText(); }

void SetClipboardText(const char* utf8) { Platform::Sdl::SetClipboardText(utf8 && *utf8 ? utf8 : ""); }

const char* GetClipboardText() {
  if (!Platform::Sdl::HasClipboardText()) return nullptr;
  // When the text cannot be fetched after all, the previous result stands.
  Platform::Sdl::GetClipboardText(g_result);
  return g_result.c_str();
}

}  // namespace QTK
