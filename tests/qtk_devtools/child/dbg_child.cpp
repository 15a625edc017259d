// Runs with the debug allocator as its process allocator. Modes:
//   overrun  - checks the static initialiser's block, catches a one-byte overrun,
//              leaks one marked block and exits (the exit reports the leak);
//   crash    - leaks a marked block after the crash handler's hook: no report;
//   threads  - allocates and frees from several threads at once.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qtk/sys/mem/memDbgAlloc.h"
#include "qtk/sys/memAlloc.h"

QTK_SELECT_ALLOCATOR("debug");

namespace {
// Allocated by a static initialiser, before main.
std::vector<int>* g_early = new std::vector<int>(100, 7);
}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  QTK::CDbgAllocator* debug = QTK::FindDbgAllocator(QTK::g_pAllocator);
  if (!debug) {
    std::printf("NO DEBUG ALLOCATOR\n");
    return 2;
  }
  std::printf("early block valid: %d\n", debug->IsValidBlock(g_early->data()) ? 1 : 0);

  if (mode == "overrun") {
    char* block = new char[10];
    const bool before = debug->IsValidBlock(block) && debug->CheckAll();
    volatile size_t past = 10;  // one byte past the end: lands on the back guard
    block[past] = 'x';
    const bool after = debug->IsValidBlock(block) || debug->CheckAll();
    std::printf("overrun caught: %d\n", (before && !after) ? 1 : 0);
    block[past] = static_cast<char>(0xCD);
    delete[] block;
  } else if (mode == "threads") {
    const unsigned before = debug->GetBlockCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        std::vector<std::string> kept;
        for (int i = 0; i < 20000; ++i) {
          kept.emplace_back(static_cast<size_t>(20 + (i + t) % 50), 'a');
          if (kept.size() > 64) kept.erase(kept.begin());
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    threads.shrink_to_fit();
    std::printf("threads balanced: %d intact: %d\n", debug->GetBlockCount() == before ? 1 : 0,
                debug->CheckAll() ? 1 : 0);
  } else if (mode == "crash") {
    QTK::EndAllocWindowOnCrash();
  }
  char* leak = static_cast<char*>(QTK::Alloc(12));
  std::memcpy(leak, "LEAK-MARKER", 12);
  std::fflush(stdout);
  return 0;
}
