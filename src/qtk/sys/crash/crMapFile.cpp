/*
 * Turns the text of a linker map into a process-wide table of symbols sorted by address, and
 * answers which symbol covers a given address. Load reads the file and hands its text to
 * LoadFromText, which parses line by line and installs the table only once the whole text has
 * parsed. Find, FormatSymbol and GetBareName then work on its entries. A pointer from Find points
 * into the table, so it is valid only until the next load or Free.
 */
#include "qtk/sys/crash/crMapFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

namespace QTK::MapFile {
namespace {

std::vector<Entry> g_entries;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(const std::string& line, size_t& at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
}

// Fails without a digit or with more than 16, leading zeros included, so the value always fits 64
// bits. Parsing stops at the first character that is not hex, which lets the caller check the ':'
// itself.
bool ParseHex(const std::string& line, size_t& at, u64& value) {
  SkipBlanks(line, at);
  if (at >= line.size() || HexValue(line[at]) < 0) return false;
  value = 0;
  int digits = 0;
  while (at < line.size() && HexValue(line[at]) >= 0) {
    if (++digits > 16) return false;
    value = value * 16 + static_cast<u64>(HexValue(line[at]));
    ++at;
  }
  return true;
}

// A token up to the next blank, `keep` characters of it kept.
bool ParseToken(const std::string& line, size_t& at, char* out, size_t keep) {
  SkipBlanks(line, at);
  size_t start = at;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  // Characters beyond `keep` are dropped but still consumed, so the next field starts in the right
  // place. The buffer needs keep + 1 bytes for the terminator.
  size_t length = std::min(at - start, keep);
  std::memcpy(out, line.data() + start, length);
  out[length] = '\0';
  return at > start;
}

bool ParseSymbol(const std::string& line, Entry& entry) {
  size_t at = 0;
  u64 segment = 0, offset = 0, address = 0;
  if (!ParseHex(line, at, segment) || segment > 0xFFFFFFFFu) return false;
  if (at >= line.size() || line[at] != ':') return false;
  ++at;
  if (!ParseHex(line, at, offset) || offset > 0xFFFFFFFFu) return false;
  if (!ParseToken(line, at, entry.name, sizeof entry.name - 1)) return false;
  if (!ParseHex(line, at, address)) return false;
  // After the address in " f   vostrel2", the blank, the flag and three blanks make the five
  // columns skipped here.
  if (line.size() - at < 5) return false;  // the flag columns
  at += 5;
  // The result is ignored on purpose: a symbol without an object is accepted with an empty name.
  ParseToken(line, at, entry.object, sizeof entry.object - 1);
  entry.segment = static_cast<u32>(segment);
  entry.offset = static_cast<u32>(offset);
  entry.address = address;
  return true;
}

bool IsSectionHeader(const std::string& line) {
  return (line.size() >= 10 && strncasecmp(line.c_str(), "  Address ", 10) == 0) ||
         (line.size() >= 15 && strncasecmp(line.c_str(), " Static symbols", 15) == 0);
}

}  // namespace

bool LoadFromText(const std::string& text) {
  // The old table goes first, so a parse error leaves an empty table and not the earlier symbols.
  Free();
  std::vector<Entry> entries;
  bool inSection = false, skipNext = false;
  size_t position = 0;
  for (;;) {
    size_t window = std::min(kLineBuffer, text.size() - position);
    size_t end = position;
    while (end < position + window && text[end] != '\r' && text[end] != '\n') ++end;
    if (end == position + window) break;  // no line end: the end of the file
    std::string line = text.substr(position, end - position);
    position = end + 1;
    // CR LF counts as one line end; otherwise the LF would read as an empty line and close the
    // section.
    if (text[end] == '\r' && position < text.size() && text[position] == '\n') ++position;

    if (!inSection) {
      if (IsSectionHeader(line)) inSection = skipNext = true;
      continue;
    }
    // The line after a header is dropped unread, so an empty one there does not end the section.
    if (skipNext) {
      skipNext = false;
      continue;
    }
    if (line.empty()) {
      inSection = false;
      continue;
    }
    Entry entry;
    if (!ParseSymbol(line, entry)) return false;
    entries.push_back(entry);
  }
  // Symbols sharing an address keep their file order, and Find returns the last of them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.address < b.address; });
  g_entries = std::move(entries);
  return true;
}

bool Load(const char* path) {
  Free();
  if (!path || !*path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream all;
  all << in.rdbuf();
  // An empty file is no error: it loads as true with no entries.
  if (in.bad()) return false;
  return LoadFromText(all.str());
}

const Entry* Find(u64 address) {
  if (g_entries.empty()) return nullptr;
  // With this range check the upper bound is never the first element, so stepping back one is
  // valid, even from end() for the last address.
  if (address < g_entries.front().address || address > g_entries.back().address) return nullptr;
  // The first entry above the address; the one before it holds the address.
  auto above = std::upper_bound(g_entries.begin(), g_entries.end(), address,
                                [](u64 a, const Entry& e) { return a < e.address; });
  return &*(above - 1);
}

std::string ReadableName(const char* decorated) {
  const char* p = decorated ? decorated : "";
  if (*p == '?') ++p;
  const char* at = std::strchr(p, '@');
  std::string name = at ? std::string(p, static_cast<size_t>(at - p)) : std::string(p);
  if (at) {
    const char* second = at + 1;
    const char* secondEnd = std::strchr(second, '@');
    size_t length = secondEnd ? static_cast<size_t>(secondEnd - second) : std::strlen(second);
    // An empty or overlong class part is left out. "?GuardedCall@QTK::Debug@@" gives
    // "QTK::Debug::GuardedCall", while "?main@@" gives "main".
    if (length > 0 && length < 118) {
      std::string result = std::string(second, length) + "::" + name;
      if (result.size() > 128) result.resize(128);
      return result;
    }
  }
  if (name.size() > 128) name.resize(128);
  return name;
}

bool FormatSymbol(const Entry* entry, u64 address, std::string& output) {
  // On false the output is left untouched. Address 0x1138 in an entry at 0x1130 ends in "+0x0008".
  if (!entry || entry->segment != 1 || address == entry->address) return false;
  char line[512];
  std::snprintf(line, sizeof line, "%08llx %s+0x%04llx (%s)", static_cast<unsigned long long>(address),
                ReadableName(entry->name).c_str(), static_cast<unsigned long long>(address - entry->address),
                entry->object);
  output = line;
  return true;
}

std::string GetBareName(const Entry* entry) {
  if (!entry) return std::string();
  const char* p = entry->name;
  if (*p == '?') ++p;
  const char* at = std::strchr(p, '@');
  std::string bare = at ? std::string(p, static_cast<size_t>(at - p)) : std::string(p);
  if (bare.size() > 1024) bare.resize(1024);
  return bare;
}

size_t GetCount() { return g_entries.size(); }

void Free() {
  g_entries.clear();
  g_entries.shrink_to_fit();
}

}  // namespace QTK::MapFile
