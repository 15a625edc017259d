// Symbols of the executable's map file for crash reports.
//
// The map lists symbol sections, each opened by a header line that begins with
// "  Address " (or " Static symbols"), followed by one line that is skipped and
// then one symbol a line up to the first empty line:
//
//    0001:00001130       ?GuardedCall@QTK::Debug@@ 0000000000001130 f   vostrel2
//    segment:offset      decorated name            address        flags object
//
// Segment 1 is code. A decorated name "?name@class@@" reads "class::name"; a
// name without '@' stays as it is. The build writes this file for the programs
// that want symbol names in their crash reports (cmake/CrashMap.cmake, from
// "nm -nC"); its addresses are link-time addresses, so callers subtract the
// executable's load bias first.
#pragma once
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace QTK::MapFile {

struct Entry {
  u32 segment = 0;
  u32 offset = 0;
  u64 address = 0;
  char name[128] = {0};    // decorated name (127 characters kept)
  char object[64] = {0};   // object or library (63 characters kept)
};

constexpr size_t kLineBuffer = 10239;

// Reads the map into the process-wide table (replacing an earlier one); true when
// the file was read to its end without a parse error.
bool Load(const char* path);
// The same from text in memory (the file's content).
bool LoadFromText(const std::string& text);
// The entry at the address, else the last one below it; null when the table is
// empty or the address lies below the first or above the last entry.
const Entry* Find(u64 address);
// "%08x name+0x%04x (object)" of the address; false without an entry, for a
// segment other than 1, or when the address is the entry's own address.
bool FormatSymbol(const Entry* entry, u64 address, std::string& output);
// The readable name of a decorated name ("class::name", or the name alone).
std::string ReadableName(const char* decorated);
// The decorated name after a leading '?' up to the first '@' (1024 characters at most).
std::string GetBareName(const Entry* entry);
// The number of entries of the table.
size_t GetCount();
void Free();

}  // namespace QTK::MapFile
