/*
 * Hands fault signals to one handler while remembering what it replaced, and reads memory that may
 * be unmapped. InstallFaultHandlers fills per-signal tables under a lock; ChainToPrevious later
 * reads them without the lock. A handler can run after a stack overflow only on a thread that has
 * set up an AltSignalStack, since SA_ONSTACK has no effect elsewhere. The other functions report
 * stack bounds, modules and load bias and keep no changing state.
 */
#include "platform/system/Fault.h"

#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace Platform {
namespace {

constexpr int kMaxSignal = 65;
struct sigaction g_previous[kMaxSignal];
bool g_installed[kMaxSignal];
std::mutex g_installLock;

}  // namespace

const std::vector<int>& FaultSignals() {
  static const std::vector<int> signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  return signals;
}

void InstallFaultHandlers(FaultHandler handler) {
  std::lock_guard<std::mutex> guard(g_installLock);
  for (int signal : FaultSignals()) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    // SA_NODEFER leaves the signal unblocked while the handler runs, so a second fault inside it
    // reaches the handler again instead of ending the process at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) continue;
    // A repeated installation keeps the first previous action.
    if (!g_installed[signal] && previous.sa_sigaction != handler) g_previous[signal] = previous;
    g_installed[signal] = true;
  }
}

void ChainToPrevious(int signal, siginfo_t* info, void* context) {
  if (signal <= 0 || signal >= kMaxSignal) return;
  struct sigaction previous {};
  // A signal that was not installed keeps the zeroed action, whose null handler equals SIG_DFL,
  // and so takes the default path at the end.
  if (g_installed[signal]) previous = g_previous[signal];
  // The flag decides which of the two handler fields is valid. A previous SIG_IGN runs nothing and
  // also ends in the default action.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // A fault repeats on return and now ends the process; a sent signal is raised again.
  if (info && info->si_code <= 0) ::raise(signal);
}

AltSignalStack::AltSignalStack(size_t size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  stack.ss_flags = 0;
  if (::sigaltstack(&stack, &m_previous) != 0) {
    ::munmap(memory, size);
    return;
  }
  m_hadPrevious = !(m_previous.ss_flags & SS_DISABLE);
  // Set only once the stack is in force: a null m_memory tells the destructor to leave the
  // thread's signal stack alone.
  m_memory = memory;
  m_size = size;
}

AltSignalStack::~AltSignalStack() {
  if (!m_memory) return;
  if (m_hadPrevious) {
    ::sigaltstack(&m_previous, nullptr);
  } else {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  ::munmap(m_memory, m_size);
}

bool GetThreadStack(uintptr_t& low, uintptr_t& high) {
  low = high = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* address = nullptr;
  size_t size = 0;
  bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  low = reinterpret_cast<uintptr_t>(address);
  high = low + size;
  return true;
}

bool SafeRead(const void* address, void* buffer, size_t size) {
  if (size == 0) return true;
  iovec local{buffer, size};
  iovec remote{const_cast<void*>(address), size};
  // The kernel does the copying, so an unmapped address gives an error or a short count rather
  // than a SIGSEGV.
  ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(size)) return true;
  if (n < 0 && errno == ENOSYS) {
    // Without process_vm_readv: a pipe write fails with EFAULT on unreadable bytes.
    int fds[2];
    if (::pipe(fds) != 0) return false;
    bool ok = true;
    const char* from = static_cast<const char*>(address);
    char* to = static_cast<char*>(buffer);
    while (size > 0 && ok) {
      // A chunk of at most 4096 bytes fits into the empty pipe, so one thread can write it and
      // read it back without blocking. 10000 bytes go as 4096, 4096 and 1808.
      size_t chunk = size < 4096 ? size : 4096;
      ok = ::write(fds[1], from, chunk) == static_cast<ssize_t>(chunk) &&
           ::read(fds[0], to, chunk) == static_cast<ssize_t>(chunk);
      from += chunk;
      to += chunk;
      size -= chunk;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
  }
  return false;
}

std::vector<Module> ListModules() {
  std::vector<Module> modules;
  std::map<std::string, size_t> byPath;
  std::ifstream in("/proc/self/maps");
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long start = 0, end = 0, offset = 0;
    char perms[8] = {0};
    int pathAt = 0;
    // Device and inode are skipped and not counted, so 4 is a full match. %n gives the column
    // where the path starts.
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &start, &end, perms, &offset, &pathAt) < 4) continue;
    if (pathAt <= 0 || static_cast<size_t>(pathAt) >= line.size() || line[static_cast<size_t>(pathAt)] != '/')
      continue;
    std::string path = line.substr(static_cast<size_t>(pathAt));
    auto found = byPath.find(path);
    if (found == byPath.end()) {
      // The entry that opens a module must map offset 0; later ones only raise its end.
      // 0x1000-0x2000 followed by 0x2000-0x5000 gives one module from 0x1000 to 0x5000.
      if (offset != 0) continue;
      byPath[path] = modules.size();
      modules.push_back(Module{static_cast<uintptr_t>(start), static_cast<uintptr_t>(end), path});
    } else if (static_cast<uintptr_t>(end) > modules[found->second].end) {
      modules[found->second].end = static_cast<uintptr_t>(end);
    }
  }
  return modules;
}

uintptr_t ExecutableLoadBias() {
  uintptr_t bias = 0;
  // The first object dl_iterate_phdr reports is the executable itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        *static_cast<uintptr_t*>(data) = static_cast<uintptr_t>(info->dlpi_addr);
        return 1;
      },
      &bias);
  return bias;
}

}  // namespace Platform
