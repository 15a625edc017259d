// Throughput of the persistence streams: a ring of plain nodes sharing leaves,
// written and read back.
#include <benchmark/benchmark.h>

#include <vector>

#include "qtk_persist/persist_test_classes.h"
#include "qtk_persist/persist_test_util.h"

using namespace PersistTest;

namespace {

struct Ring {
  // Nodes point at each other by raw address, so this vector must not grow or be reallocated once
  // the links are set.
  std::vector<Node> nodes;
  std::vector<QTK::RCPtr<Leaf>> leaves;
  explicit Ring(size_t n) : nodes(n) {
    // There are fewer leaves than nodes, so they are shared: 1000 nodes get 126 leaves, and node
    // 126 uses leaf 0 again.
    for (size_t i = 0; i < n / 8 + 1; ++i) leaves.emplace_back(new Leaf());
    for (size_t i = 0; i < n; ++i) {
      nodes[i].value = static_cast<QTK::i32>(i);
      // The modulo links the last node back to the first, so each node can be reached from node 0
      // and the graph has a cycle.
      nodes[i].next = &nodes[(i + 1) % n];
      nodes[i].other = &nodes[(i * 7) % n];
      nodes[i].leaf = leaves[i % leaves.size()];
    }
  }
};

void WriteRing(benchmark::State& state) {
  RegisterTestClasses();
  Ring ring(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    ByteVec out = WriteAll([&](QTK::IPersistStream* s) { s->ObjectRef(&ring.nodes[0]); });
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ReadRing(benchmark::State& state) {
  RegisterTestClasses();
  Ring ring(static_cast<size_t>(state.range(0)));
  // The stream is written once, before timing, and each pass reads the same bytes.
  const ByteVec data = WriteAll([&](QTK::IPersistStream* s) { s->ObjectRef(&ring.nodes[0]); });
  for (auto _ : state) {
    auto reader = MakeReader(data);
    Node* root = nullptr;
    QTK::PersistObjectRef(reader.Get(), root);
    benchmark::DoNotOptimize(root);
    // Deletes what this pass created while its reader still exists; root must not be used
    // afterwards. This cleanup is part of the measured time.
    reader->DeleteObjectsRead();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(WriteRing)->Arg(1000)->Arg(10000);
BENCHMARK(ReadRing)->Arg(1000)->Arg(10000);
