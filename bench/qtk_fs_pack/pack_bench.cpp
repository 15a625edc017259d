// Reading files from a pack (over the pack file on disk, and preloaded into
// memory) against reading the same files loose from disk: MB/s of whole-file
// reads and opens per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "tpkLib.h"

namespace {

using namespace QTK;

// 300 files of 1 to 64 KiB in 10 folders, loose in a temporary folder and packed
// beside them; removed when the program ends.
struct Data {
  std::string root;
  std::vector<std::string> files;
  u64 bytes = 0;
  // Three routes to the same files, read by the same relative paths, so the benchmarks differ only
  // in the file system they are handed.
  RCPtr<IFileSystem> loose, packOnDisk, packInMemory;

  Data() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtk_pack_bench_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    // A fixed seed repeats the same sizes and contents on each run, which keeps results
    // comparable.
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
      const std::string rel = "folder" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".bin";
      std::filesystem::create_directories(root + "/loose/folder" + std::to_string(i % 10));
      // Sizes run from 1024 to 65535 bytes, so the largest file still fits the 64 KiB read buffer
      // in BM_ReadWholeFiles.
      std::vector<char> content(1024 + rng() % (63 * 1024));
      for (char& c : content) c = static_cast<char>(rng());
      // The stream is a temporary that closes at the end of the statement, so the data is written
      // out before the pack is built from the folder.
      std::ofstream(root + "/loose/" + rel, std::ios::binary).write(content.data(), static_cast<long>(content.size()));
      files.push_back(rel);
      bytes += content.size();
    }
    // Must follow the loop, since the pack is made from the finished loose folder. It is written
    // beside that folder, not inside it.
    Tpk::CreatePackFile(root + "/data.tpk", root + "/loose");
    RCPtr<IFileSystem> os = CreateOSFileSystem();
    loose = CreateTransFS(root + "/loose/", os);
    RCPtr<IBlock> packFile;
    os->Open(packFile, (root + "/data.tpk").c_str(), FS::fRead | FS::fShareRead | FS::fShareWrite);
    packOnDisk = CreatePackFS(OpenBlockPool(packFile));
    packInMemory = CreatePackFS(OpenBlockPool(Tpk::LoadFile(root + "/data.tpk")));
  }
  ~Data() {
    // The file systems are released before the files beneath them are deleted.
    loose = packOnDisk = packInMemory = nullptr;
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Data& GetData() {
  // Built on the first call and destroyed at program exit. Both benchmarks reach it through Source
  // before their timed loops, so the setup is not measured.
  static Data data;
  return data;
}

// The index is the benchmark argument and must keep the same order as kNames: 0 loose, 1 pack
// file, 2 pack in memory.
IFileSystem& Source(int which) {
  Data& d = GetData();
  return which == 0 ? *d.loose : which == 1 ? *d.packOnDisk : *d.packInMemory;
}

const char* kNames[] = {"loose", "pack file", "pack in memory"};

void BM_ReadWholeFiles(benchmark::State& state) {
  IFileSystem& fs = Source(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  std::vector<u8> buffer(64 * 1024);
  for (auto _ : state) {
    for (const std::string& path : GetData().files) {
      // Declared inside the loop so that each file is released before the next is opened; the
      // timing covers open, read and release.
      RCPtr<IBlock> b;
      fs.Open(b, path.c_str(), FS::fRead | FS::fShareRead);
      const u32 size = b->GetSize();
      b->Read(0, buffer.data(), size);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GetData().bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * GetData().files.size()));
}
// DenseRange includes both ends, giving one run for each of the three sources.
BENCHMARK(BM_ReadWholeFiles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_OpenAndClose(benchmark::State& state) {
  IFileSystem& fs = Source(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    for (const std::string& path : GetData().files) {
      RCPtr<IBlock> b;
      fs.Open(b, path.c_str(), FS::fRead | FS::fShareRead);
      benchmark::DoNotOptimize(b.Get());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * GetData().files.size()));
}
BENCHMARK(BM_OpenAndClose)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
