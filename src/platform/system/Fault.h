// Fault signals for the crash guard: handlers installed with sigaction on an
// alternate signal stack per thread, reads of memory that may not be mapped,
// the current thread's stack bounds and the loaded modules of /proc/self/maps.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

using FaultHandler = void (*)(int signal, siginfo_t* info, void* context);

// The signals treated as faults: SIGSEGV, SIGBUS, SIGFPE, SIGILL.
const std::vector<int>& FaultSignals();

// Installs the handler for every fault signal (SA_SIGINFO | SA_ONSTACK |
// SA_NODEFER), keeping the previous actions for ChainToPrevious. Idempotent.
void InstallFaultHandlers(FaultHandler handler);
// Puts the signal back to the action in force before InstallFaultHandlers and
// returns it to the system: a handler of an earlier owner runs, otherwise the
// default action ends the process once the handler returns and the fault repeats.
void ChainToPrevious(int signal, siginfo_t* info, void* context);

// An alternate signal stack for the calling thread, removed (and the one it
// replaced put back) when the object goes away. Construct and destroy on the
// same thread.
class AltSignalStack {
 public:
  explicit AltSignalStack(size_t size = 256 * 1024);
  ~AltSignalStack();
  AltSignalStack(const AltSignalStack&) = delete;
  AltSignalStack& operator=(const AltSignalStack&) = delete;
  bool IsActive() const { return m_memory != nullptr; }

 private:
  void* m_memory = nullptr;
  size_t m_size = 0;
  stack_t m_previous{};
  bool m_hadPrevious = false;
};

// The calling thread's stack: lowest address and the address just above it.
bool GetThreadStack(uintptr_t& low, uintptr_t& high);

// Copies size bytes from our own address space; false (nothing guaranteed in the
// buffer) when any of them is not readable. Safe for any address.
bool SafeRead(const void* address, void* buffer, size_t size);

// A mapped file image: the lowest mapping of a file (offset 0), its path, the
// end of its last mapping, and whether it starts with the ELF signature.
struct Module {
  uintptr_t base = 0;
  uintptr_t end = 0;
  std::string path;
};
// The modules of the process in ascending base order (files mapped at offset 0).
std::vector<Module> ListModules();
// The executable's load bias: the value to subtract from a code address to get
// its link-time address (0 for a fixed-address executable).
uintptr_t ExecutableLoadBias();

}  // namespace Platform
