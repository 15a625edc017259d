// Path resolutions per second through the dispatch file system with 1, 10 and 50
// mounts, straight to the dispatcher and through the free functions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"

namespace {

using namespace QTK;

// Mounts "" and then mounts-1 folders "mount00".."mountNN"; the paths asked are
// spread over all of them, one component deeper than the mount.
RCPtr<CDispatchFS> MakeDispatch(int mounts, std::vector<std::string>& paths) {
  RCPtr<CDispatchFS> dispatch(new CDispatchFS());
  RCPtr<CMemFS> leaf = CreateMemFS();
  leaf->WriteFile("file.txt", "x");
  dispatch->Mount(RCPtr<IFileSystem>(leaf), "");
  paths = {"file.txt"};
  for (int i = 1; i < mounts; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Data/mount%02d", i);
    dispatch->Mount(RCPtr<IFileSystem>(leaf), name);
    paths.push_back(std::string("data/MOUNT") + (name + 10) + "/file.txt");
  }
  return dispatch;
}

void BM_DispatchResolve(benchmark::State& state) {
  std::vector<std::string> paths;
  RCPtr<CDispatchFS> dispatch = MakeDispatch(static_cast<int>(state.range(0)), paths);
  size_t i = 0;
  for (auto _ : state) {
    CDispatchFS::Lookup at = dispatch->Find(paths[i].c_str());
    benchmark::DoNotOptimize(at.rest);
    if (++i == paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("resolutions");
}
BENCHMARK(BM_DispatchResolve)->Arg(1)->Arg(10)->Arg(50);

// FS::Exists under the global lock: lookup plus the leaf's own answer.
void BM_GlobalExists(benchmark::State& state) {
  std::vector<std::string> paths;
  RCPtr<CDispatchFS> dispatch = MakeDispatch(static_cast<int>(state.range(0)), paths);
  FS::Init(RCPtr<IFileSystem>(dispatch));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FS::Exists(paths[i].c_str()));
    if (++i == paths.size()) i = 0;
  }
  FS::Done();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("resolutions");
}
BENCHMARK(BM_GlobalExists)->Arg(1)->Arg(10)->Arg(50);

}  // namespace
