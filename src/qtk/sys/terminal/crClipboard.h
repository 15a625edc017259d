// Clipboard text: copying and pasting UTF-8 text between the game's text fields
// and other programs.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace QTK {

// The code page of the text the keyboard delivers: always UTF-8 (65001) here.
u32 GetKeyboardCodePage();
// Whether the clipboard holds text; false when it cannot be reached.
bool IsClipboardTextAvailable();
// Replaces the clipboard's content by the text; an empty or null text empties it.
void SetClipboardText(const char* utf8);
// The clipboard's text, or null when it holds none. The text stays valid until
// the next call.
const char* GetClipboardText();

}  // namespace QTK
