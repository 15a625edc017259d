// Ini loading speed, key lookups with 10,000 keys, and the cost of a log call
// into a disabled category.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"

namespace {

constexpr int kKeys = 10000;

// 100 sections of 100 keys, with comments now and then.
std::string MakeIniText() {
  std::string text;
  // Key names repeat from section to section, so a key is identified only together with its
  // section. Values follow s * 131 + k: Key5 in Section2 is 267.
  for (int s = 0; s < kKeys / 100; ++s) {
    text += "[Section" + std::to_string(s) + "] ;section comment\r\n";
    for (int k = 0; k < 100; ++k) {
      text += "Key" + std::to_string(k) + " = " + std::to_string(s * 131 + k);
      // One key in ten carries a trailing comment, starting with Key0, so the parser also has to
      // separate values from comments.
      if (k % 10 == 0) text += " ; a comment";
      text += "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

void BM_IniLoad(benchmark::State& state) {
  std::string text = MakeIniText();
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(text.data(), static_cast<QTK::u32>(text.size()));
  // One ini object takes all the loads, so passes after the first load into an object that has
  // already been filled.
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  for (auto _ : state) {
    ini->LoadFromStream(block);
    benchmark::DoNotOptimize(ini->HasSection("Section0"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniLoad);

void BM_IniSave(benchmark::State& state) {
  std::string text = MakeIniText();
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  // Parsing happens once, outside the timed loop, so only saving is measured.
  ini->LoadFromText(text.data(), text.size());
  std::string out;
  for (auto _ : state) {
    ini->SaveToText(out);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate uses the size of the saved text, which need not equal that of the source text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_IniSave);

void BM_IniLookup(benchmark::State& state) {
  std::string text = MakeIniText();
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromText(text.data(), text.size());
  // Names in other letter case than the file's, as callers often write them.
  std::vector<std::pair<std::string, std::string>> names;
  // Names are built beforehand to keep string building out of the timing. The multipliers scatter
  // the order, and the modulo keeps both numbers within 0 to 99, so the names match generated ones
  // apart from case: i = 1 asks for SECTION19 and key29. The largest product, 9999 * 104729, still
  // fits an int.
  for (int i = 0; i < kKeys; ++i)
    names.emplace_back("SECTION" + std::to_string((i * 7919) % 100), "key" + std::to_string((i * 104729) % 100));
  size_t i = 0;
  for (auto _ : state) {
    // The modulo starts the list again when the loop runs longer than it.
    const auto& n = names[i++ % names.size()];
    benchmark::DoNotOptimize(ini->GetInt(n.first.c_str(), n.second.c_str()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel("lookups, 10,000 keys");
}
BENCHMARK(BM_IniLookup);

QTK::DebugCategory g_dcBenchOff(0, "BenchOff");

void BM_LogDisabledCategory(benchmark::State& state) {
  // Set before the loop so that each timed call meets a disabled category.
  g_dcBenchOff.enabled = 0;
  int value = 0;
  for (auto _ : state) {
    QTK_LOG(g_dcBenchOff, "value %d", ++value);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LogDisabledCategory);

void BM_LogFormatLine(benchmark::State& state) {
  int value = 0;
  // The number changes on each pass, so the formatted arguments are not constant.
  for (auto _ : state) benchmark::DoNotOptimize(QTK::Debug::FormatLogS("[Bench] value %d of %s at #t\n", ++value, "x"));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LogFormatLine);

}  // namespace
