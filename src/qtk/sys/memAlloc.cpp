#include "qtk/sys/memAlloc.h"

#include <cstdlib>
#include <new>

namespace QTK {

IAllocator* g_pAllocator = nullptr;

namespace Debug {
std::atomic<bool> g_crashInProgress{false};
}

void* CStdAllocator::Alloc(size_t size) { return std::malloc(size); }

void CStdAllocator::Free(void* block) { std::free(block); }

namespace {
// The one standard allocator, constructed on first request and never destroyed.
CStdAllocator* StdAllocatorInstance() {
  alignas(CStdAllocator) static unsigned char storage[sizeof(CStdAllocator)];
  static CStdAllocator* instance = nullptr;
  if (!instance) instance = new (storage) CStdAllocator();
  return instance;
}
}  // namespace

void InitAllocator() {
  if (!g_pAllocator) g_pAllocator = StdAllocatorInstance();
}

void EndAllocWindowOnCrash() {
  if (g_pAllocator) g_pAllocator->SuppressReports();
}

void ReportLeaksAtExit() {
  if (g_pAllocator && !Debug::g_crashInProgress.load(std::memory_order_relaxed)) {
    g_pAllocator->ReportLeaks();
  }
}

namespace {
// Installs the allocator early in the start-up order and registers the leak report.
struct AllocatorStartup {
  AllocatorStartup() {
    InitAllocator();
    std::atexit(ReportLeaksAtExit);
  }
};
__attribute__((init_priority(101))) AllocatorStartup g_allocatorStartup;
}  // namespace

}  // namespace QTK

// Global new and delete allocate through the process allocator. Unlike the
// allocator's own Alloc, operator new throws std::bad_alloc on exhaustion: a null
// result would otherwise have a constructor run on it.
namespace {
void* AllocOrThrow(size_t size) {
  void* p = QTK::Alloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* AllocNoThrow(size_t size) noexcept { return QTK::Alloc(size ? size : 1); }
}  // namespace

void* operator new(size_t size) { return AllocOrThrow(size); }
void* operator new[](size_t size) { return AllocOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocNoThrow(size); }
void operator delete(void* p) noexcept { QTK::Free(p); }
void operator delete[](void* p) noexcept { QTK::Free(p); }
void operator delete(void* p, size_t) noexcept { QTK::Free(p); }
void operator delete[](void* p, size_t) noexcept { QTK::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { QTK::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { QTK::Free(p); }
