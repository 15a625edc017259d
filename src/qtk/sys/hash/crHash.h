// Small shared functions: a fast 32-bit hash of byte strings, file-name and
// extension lookup in '/'-separated paths, joining a folder and a name, the
// highest set bit and packed HSV to RGB conversion.
#pragma once
#include <cstddef>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// SuperFastHash of the bytes; 0 for a null pointer.
u32 SuperFastHash(const void* data, u32 length);
// SuperFastHash of the text without its terminator; 0 for a null text.
u32 HashString(const char* text);

// Just past the last '/' (backslashes are not separators), the path itself when
// it has none, null for an empty or null path.
const char* FindFileName(const char* path);
// Just past the last '.' of the whole path, or null when there is none.
const char* FindExtension(const char* path);
// Writes folder, '/' unless the folder is empty or ends in '/' or '\', then name.
// The output may be the folder's own buffer; the caller provides room.
void JoinPath(char* output, const char* folder, const char* name);
// The same into a buffer of the given capacity (terminator included); false,
// leaving an empty text, when the result does not fit.
bool JoinPath(char* output, size_t capacity, const char* folder, const char* name);

// Index (0 to 31) of the highest set bit; 0 for 0.
u32 HighestBit(u32 value);
// Hue in bits 20-29, saturation 10-19, value 0-9 (each 0 to 1023) to 0xRRGGBB.
u32 HsvToRgb(u32 hsv);

}  // namespace QTK
