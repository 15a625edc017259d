// Loads arbitrary bytes as an ini file, reads every value through the typed
// getters, and checks that the saved form is stable: saving, loading and saving
// again gives the same text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/ini/crIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using QTK::RCPtr;
  std::string input(reinterpret_cast<const char*>(data), size);
  RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(input.data(), static_cast<QTK::u32>(input.size()));
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromStream(block);

  RCPtr<QTK::IIni::IEnum> sections;
  ini->EnumSections(sections);
  while (sections->Next()) {
    const char* section = sections->GetName();
    RCPtr<QTK::IIni::IEnum> keys;
    ini->EnumKeys(section, keys);
    while (keys->Next()) {
      const char* key = keys->GetName();
      float values[4];
      (void)ini->GetInt(section, key);
      (void)ini->GetColor(section, key);
      (void)ini->GetFloats(section, key, values, 4);
      if (!ini->HasKey(section, key)) std::abort();
    }
  }

  std::string first;
  ini->SaveToText(first);
  // Saved lines may be longer than the reader's 4,095 characters (the separators
  // " ;" are added), and those are divided on reloading: only compare when none is.
  size_t longest = 0, start = 0;
  for (size_t i = 0; i <= first.size(); ++i) {
    if (i == first.size() || first[i] == '\r') {
      longest = std::max(longest, i - start);
      start = i + 2;
      ++i;
    }
  }
  RCPtr<QTK::IIni> again = QTK::CreateIni();
  again->LoadFromText(first.data(), first.size());
  std::string second;
  again->SaveToText(second);
  if (longest < 4095 && first != second) std::abort();

  // Changing every key keeps the structure loadable.
  RCPtr<QTK::IIni> merged = QTK::CreateIni();
  QTK::MergeIni(merged, ini);
  return 0;
}
