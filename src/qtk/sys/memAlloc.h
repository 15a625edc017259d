// The process allocator: every dynamic allocation outside the script heap goes
// through one IAllocator reached by one global pointer, so that a debugging
// allocator can stand in without any caller changing.
#pragma once
#include <atomic>
#include <cstddef>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IAllocator {
 public:
  // Returns a block of at least `size` bytes, or null when the heap is exhausted.
  virtual void* Alloc(size_t size) = 0;
  // Frees a block; null is accepted and ignored.
  virtual void Free(void* block) = 0;
  // Writes the report of blocks still allocated.
  virtual void ReportLeaks() = 0;
  // Writes the current usage statistics.
  virtual void PrintStats() = 0;
  // Bytes currently allocated.
  virtual u32 GetUsedMemory() { return 0; }
  // From now on ReportLeaks and PrintStats write nothing.
  virtual void SuppressReports() = 0;
  // Whether the block's guard words are intact.
  virtual bool IsValidBlock(const void* block) = 0;
  // Whether every live block's guard words are intact.
  virtual bool CheckAll() = 0;
  virtual ~IAllocator() = default;
};

// Passes every request to the C runtime heap.
class CStdAllocator : public virtual IAllocator {
 public:
  void* Alloc(size_t size) override;
  void Free(void* block) override;
  void ReportLeaks() override {}
  void PrintStats() override {}
  void SuppressReports() override {}
  bool IsValidBlock(const void*) override { return true; }
  bool CheckAll() override { return true; }
};

// The process allocator pointer: null at start, set once by InitAllocator.
extern IAllocator* g_pAllocator;

// Installs the process allocator when none is installed yet: the standard one,
// unless the program selected another (QTK_SELECT_ALLOCATOR, or a development
// build configured with VOSTREL_DEBUG_ALLOCATOR, where the environment variable
// VOSTREL_ALLOCATOR may also name one). Opens the debug allocator's leak window.
void InitAllocator();

inline IAllocator* GetAllocator() {
  if (!g_pAllocator) InitAllocator();
  return g_pAllocator;
}

// Allocation through the process allocator (null on exhaustion).
inline void* Alloc(size_t size) { return GetAllocator()->Alloc(size); }
inline void Free(void* block) { GetAllocator()->Free(block); }

// Called by the crash handler after the crash report: no leak report follows a crash.
void EndAllocWindowOnCrash();
// Runs at process exit: reports leaks unless a crash is in progress.
void ReportLeaksAtExit();

namespace Debug {
// Set by the crash handler while a crash report is being written.
extern std::atomic<bool> g_crashInProgress;
}  // namespace Debug

}  // namespace QTK

// Selects the process allocator of a program at link time: "debug", "stats",
// "debug+stats" or "std". Use once, at namespace scope, in the program's sources.
#define QTK_SELECT_ALLOCATOR(name)                  \
  extern "C" {                                      \
  const char* g_qtkAllocatorSelection = name;       \
  }                                                 \
  static_assert(true, "QTK_SELECT_ALLOCATOR")
