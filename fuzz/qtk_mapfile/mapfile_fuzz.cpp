// The map reader over arbitrary text: it loads or refuses, and every lookup of a
// loaded table stays inside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qtk/sys/crash/crMapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (QTK::MapFile::LoadFromText(text)) {
    std::string line;
    const QTK::u64 probes[] = {0, 1, 0x1000, 0x401000, 0x401010, 0xFFFFFFFFull, ~0ull};
    for (QTK::u64 address : probes) {
      const QTK::MapFile::Entry* entry = QTK::MapFile::Find(address);
      QTK::MapFile::FormatSymbol(entry, address, line);
      QTK::MapFile::GetBareName(entry);
      if (entry) QTK::MapFile::ReadableName(entry->name);
    }
  }
  QTK::MapFile::Free();
  return 0;
}
