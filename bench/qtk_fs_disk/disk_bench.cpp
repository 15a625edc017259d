#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/CaseFold.h"

namespace {
// A folder of 200 files in two levels, created once.
const std::string& Tree() {
  static std::string root = [] {
    char dir[] = "/tmp/vostrel-bench-XXXXXX";
    std::string r = mkdtemp(dir);
    for (int d = 0; d < 10; ++d) {
      std::filesystem::create_directories(r + "/Data/Folder" + std::to_string(d));
      for (int f = 0; f < 20; ++f) {
        std::ofstream(r + "/Data/Folder" + std::to_string(d) + "/File" + std::to_string(f) + ".txt") << "x";
      }
    }
    return r;
  }();
  return root;
}
}  // namespace

// The exact spelling: one stat, as the fast path takes.
static void BM_PlainStat(benchmark::State& state) {
  const std::string path = Tree() + "/Data/Folder3/File7.txt";
  for (auto _ : state) {
    struct stat st {};
    benchmark::DoNotOptimize(::stat(path.c_str(), &st));
  }
}
BENCHMARK(BM_PlainStat);

static void BM_ResolveExactCase(benchmark::State& state) {
  const std::string path = Tree() + "/Data/Folder3/File7.txt";
  for (auto _ : state) benchmark::DoNotOptimize(Platform::ResolveCase(path));
}
BENCHMARK(BM_ResolveExactCase);

// Another case with warm folder listings.
static void BM_ResolveOtherCaseWarm(benchmark::State& state) {
  const std::string path = Tree() + "/DATA/folder3/FILE7.TXT";
  Platform::ResolveCase(path);
  for (auto _ : state) benchmark::DoNotOptimize(Platform::ResolveCase(path));
}
BENCHMARK(BM_ResolveOtherCaseWarm);

// Another case with the listings read anew each time.
static void BM_ResolveOtherCaseCold(benchmark::State& state) {
  const std::string path = Tree() + "/DATA/folder3/FILE7.TXT";
  for (auto _ : state) {
    Platform::ForgetAllFolders();
    benchmark::DoNotOptimize(Platform::ResolveCase(path));
  }
}
BENCHMARK(BM_ResolveOtherCaseCold);
