#include "qtk/sys/memAlloc.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "qtk/sys/mem/memDbgAlloc.h"
#include "qtk/sys/mem/memStatsAlloc.h"

// The allocator a program chooses at link time: a program that defines this
// symbol (QTK_SELECT_ALLOCATOR) replaces the weak default below. Null or "std"
// is the standard allocator. Not a constant, so that no read of the weak default
// is folded into the code.
#ifdef VOSTREL_DEBUG_ALLOCATOR
extern "C" {
__attribute__((weak)) const char* g_qtkAllocatorSelection = "debug";
}
#else
extern "C" {
__attribute__((weak)) const char* g_qtkAllocatorSelection = nullptr;
}
#endif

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

namespace {

// The debug and statistics allocators take no lock of their own; as the process
// allocator they are called from every thread, so each slot runs under one
// recursive lock (recursive because the leak report logs, and logging allocates).
template <class Base>
class CSerialized final : public Base {
 public:
  using Base::Base;
  void* Alloc(size_t size) override {
    Guard guard(m_lock);
    return Base::Alloc(size);
  }
  void Free(void* block) override {
    Guard guard(m_lock);
    Base::Free(block);
  }
  void ReportLeaks() override {
    Guard guard(m_lock);
    Base::ReportLeaks();
  }
  void PrintStats() override {
    Guard guard(m_lock);
    Base::PrintStats();
  }
  u32 GetUsedMemory() override {
    Guard guard(m_lock);
    return Base::GetUsedMemory();
  }
  void SuppressReports() override {
    Guard guard(m_lock);
    Base::SuppressReports();
  }
  bool IsValidBlock(const void* block) override {
    Guard guard(m_lock);
    return Base::IsValidBlock(block);
  }
  bool CheckAll() override {
    Guard guard(m_lock);
    return Base::CheckAll();
  }

 private:
  struct Guard {
    explicit Guard(pthread_mutex_t& lock) : m(lock) { pthread_mutex_lock(&m); }
    ~Guard() { pthread_mutex_unlock(&m); }
    pthread_mutex_t& m;
  };
  // Statically initialised: usable before any constructor has run.
  pthread_mutex_t m_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// Builds an object in static storage that is never destroyed: allocators outlive
// every block, including those freed during static destruction.
template <class T, class... Args>
T* Construct(Args... args) {
  alignas(T) static unsigned char storage[sizeof(T)];
  return new (storage) T(args...);
}

AllocStats* StatsRecordInstance() {
  static AllocStats record;
  return &record;
}

// The allocator named by the selection: "debug", "stats" (counting over the
// standard allocator), "debug+stats" (counting over the debug allocator); anything
// else is the standard allocator.
IAllocator* SelectedAllocator() {
  const char* choice = g_qtkAllocatorSelection;
#ifdef VOSTREL_DEBUG_ALLOCATOR
  // Development builds let the environment override the built-in choice.
  if (const char* env = std::getenv("VOSTREL_ALLOCATOR")) choice = env;
#endif
  if (!choice) return StdAllocatorInstance();
  if (std::strcmp(choice, "debug") == 0) {
    return Construct<CSerialized<CDbgAllocator>>(static_cast<IAllocator*>(StdAllocatorInstance()));
  }
  if (std::strcmp(choice, "stats") == 0 || std::strcmp(choice, "debug+stats") == 0) {
    IAllocator* inner = StdAllocatorInstance();
    if (choice[0] == 'd') inner = Construct<CDbgAllocator>(inner);
    g_pAllocStats = StatsRecordInstance();
    return Construct<CSerialized<CStatsAllocator>>(inner, g_pAllocStats);
  }
  return StdAllocatorInstance();
}

}  // namespace

void InitAllocator() {
  if (!g_pAllocator) g_pAllocator = SelectedAllocator();
  if (CDbgAllocator* debug = FindDbgAllocator(g_pAllocator)) debug->OpenLeakWindow();
}

void EndAllocWindowOnCrash() {
  if (!g_pAllocator) return;
  if (CDbgAllocator* debug = FindDbgAllocator(g_pAllocator)) debug->CloseLeakWindow();
  g_pAllocator->SuppressReports();
}

void ReportLeaksAtExit() {
  if (g_pAllocator && !Debug::g_crashInProgress.load(std::memory_order_relaxed)) {
    if (CDbgAllocator* debug = FindDbgAllocator(g_pAllocator)) debug->CloseLeakWindow();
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
