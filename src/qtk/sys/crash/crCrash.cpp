/*
 * Runs a function under a guard and turns a hardware fault or an escaping exception into a log
 * report, a dump file and copies of both, then ends the process. GuardedCall sets up the signal
 * handlers and a thread-local guard; FaultHandler and CrashFromException each build a record and a
 * register set and pass them to HandleCrash, which does not return. The report must come before
 * the copying, because it finds the failing function whose name selects the destination folder.
 * Just one thread gets to report, so the plain global strings are not locked.
 */
#include "qtk/sys/crash/crCrash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/system/Fault.h"
#include "platform/system/SysQuery.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crash/crMapFile.h"
#include "qtk/sys/memAlloc.h"
#include "qtk/sys/system/crSystem.h"

namespace QTK::Debug {
namespace {

// Limits the printed stack to 64 rows of 16 bytes, and with it the words searched for the call
// list.
constexpr u32 kStackReportBytes = 1024;
constexpr u32 kDumpStackBytes = 64 * 1024;
// Two rows of 16 in the report, which prints exactly that many.
constexpr u32 kCodeBytes = 32;

// Describes one active GuardedCall on a thread. It lives inside a GuardScope on that thread's
// stack, and outer links to the enclosing call when guards are nested. A stackLow of 0 switches
// the stack overflow test off.
struct Guard {
  CrashCallback callback = nullptr;
  uintptr_t stackLow = 0;
  uintptr_t stackHigh = 0;
  Guard* outer = nullptr;
};

// Null while the thread is outside any guarded call; FaultHandler then leaves the fault to the
// previous handler.
thread_local Guard* t_guard = nullptr;
// Set once by HandleCrash and not cleared, since the process ends there.
thread_local bool t_crashing = false;

std::atomic<GameLogicLoop> g_gameLogicLoop{nullptr};
std::atomic<ScriptLineHistory> g_scriptLineHistory{nullptr};

// The executable's image: its link-time addresses are the map's.
std::atomic<uintptr_t> g_exeBase{0}, g_exeEnd{0}, g_exeBias{0};

// Set by the report and read by CopyCrashFiles; empty when the function is unknown.
std::string g_failingFunction;
// The last successful copy of the log in the crash folder, or empty when there is none.
std::string g_crashCopyPath;
// The log file of the crash, taken before the log is closed.
std::string g_crashLogPath;

// ---------------------------------------------------------------------------
// Small helpers

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes one log line with CR LF added. Text beyond 2047 characters is cut, and nothing is written
// while the debug channel is off.
void Line(const char* format, ...) {
  if (!g_dcDebug.enabled) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Print(&g_dcDebug, "%s\r\n", text);
}

// Zero-padded to 16 digits, so columns line up: 0x1f gives "000000000000001f".
std::string Hex64(u64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Replaces an existing target. On a read or write error it returns false and leaves the partly
// written target in place.
bool CopyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // write may accept fewer bytes than asked, so the rest is offered again until the block is
    // through.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // close can still report a write error that was delayed, so its result counts.
  if (::close(out) != 0) ok = false;
  return ok;
}

// Creates the folder and its parents; true when it exists afterwards.
bool CreateFolders(const std::string& folder) {
  // Starts at 1 so that a leading '/' does not give an empty part. "/a/b" creates "/a" at 2 and
  // "/a/b" at 4.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // EEXIST is also returned for a plain file of that name, so the final check asks for a folder.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RememberExecutable() {
  // Runs at the start of each guarded call but does its work once; a nonzero end marks the values
  // as ready.
  if (g_exeEnd.load() != 0) return;
  std::string exe = Platform::ExecutablePath();
  for (const Platform::Module& m : Platform::ListModules()) {
    if (m.path != exe) continue;
    g_exeBias.store(Platform::ExecutableLoadBias());
    g_exeBase.store(m.base);
    // Stored last: a thread that sees the end set also sees the bias and the base.
    g_exeEnd.store(m.end);
    return;
  }
}

// The map's entry for a code address of the executable; null elsewhere.
const MapFile::Entry* FindCode(u64 address, u64& mapAddress) {
  // Before RememberExecutable has found the image both bounds are 0, so any address is refused.
  // With a bias of 0x555555554000, address 0x555555555139 is looked up as 0x1139.
  if (address < g_exeBase.load() || address >= g_exeEnd.load()) return nullptr;
  mapAddress = address - g_exeBias.load();
  return MapFile::Find(mapAddress);
}

// Formats the map's line for a run-time address. bareName is written on success only, so the
// caller must handle a false result itself.
bool SymbolLine(u64 address, std::string& line, std::string* bareName = nullptr) {
  u64 mapAddress = 0;
  const MapFile::Entry* entry = FindCode(address, mapAddress);
  if (!MapFile::FormatSymbol(entry, mapAddress, line)) return false;
  if (bareName) *bareName = MapFile::GetBareName(entry);
  return true;
}

std::string MapFilePath() {
  std::string file = GetMapFile();
  if (file.empty()) return file;
  // A relative name that exists from the working directory wins over the map folder. The folder is
  // joined without a separator, so it has to bring its own '/'.
  if (file[0] != '/' && !PathExists(file) && PathExists(GetMapFolder() + file)) return GetMapFolder() + file;
  return file;
}

// ---------------------------------------------------------------------------
// The dump file. All fields little-endian, fixed width:
//   "QTKDUMP1"                         8 bytes
//   version (1)                        u32
//   signal, exception code             u32, u32
//   fault address                      u64
//   parameter count, parameters[2]     u32, u64 x 2
//   process id, thread id              u32, u32
//   time (seconds since 1970)          u64
//   registers: rax rbx rcx rdx rsi rdi rbp rsp r8 .. r15 rip eflags
//              cs ss ds es fs gs       u64 x 24
//   code: address, count, bytes        u64, u32, count bytes (0 count when unreadable)
//   stack: address, count, bytes       u64, u32, count bytes (from rsp, up to 64 KiB)
//   modules: count, then per module    u32; u64 base, u64 size, u16 path length, path
class DumpWriter {
 public:
  explicit DumpWriter(int fd) : m_fd(fd) {}
  void U16(u16 v) { Bytes(&v, 2); }
  void U32(u32 v) { Bytes(&v, 4); }
  void U64(u64 v) { Bytes(&v, 8); }
  void Bytes(const void* data, size_t size) {
    // x86-64 is little-endian: the in-memory order is the file's.
    const u8* p = static_cast<const u8*>(data);
    // After the first failed write m_ok stays false and later fields are skipped, so no field
    // lands behind a gap.
    while (size > 0 && m_ok) {
      ssize_t n = ::write(m_fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_ok = false;
        break;
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
  }
  bool Ok() const { return m_ok; }

 private:
  int m_fd;
  bool m_ok = true;
};

// Reads what is readable of [address, address + size), shortening the range.
std::vector<u8> ReadMemory(u64 address, u32 size) {
  std::vector<u8> bytes(size);
  while (size > 0) {
    // SafeRead is asked for the whole range, so an unreadable end fails the attempt and a shorter
    // one from the same start follows.
    if (Platform::SafeRead(reinterpret_cast<const void*>(address), bytes.data(), size)) {
      bytes.resize(size);
      return bytes;
    }
    // 1024 bytes are tried as 1024, 512 and 256, then given up; a 32-byte request gets one
    // attempt.
    size = size > 256 ? size / 2 : 0;
  }
  return {};
}

// The end of the dumped stack: rsp + n, but not above the thread's stack.
u64 StackEnd(u64 rsp, u32 n) {
  u64 end = rsp + n;
  Guard* guard = t_guard;
  if (guard && rsp >= guard->stackLow && rsp < guard->stackHigh && end > guard->stackHigh) end = guard->stackHigh;
  return end;
}

// ---------------------------------------------------------------------------
// The crash path

[[noreturn]] void EndProcess() { ::_exit(-1); }

[[noreturn]] void HandleCrash(const ExceptionInfo& info, CrashCallback callback) {
  // Without this test a second fault would start the report again, and could go on doing so.
  if (t_crashing) EndProcess();  // a fault inside the report itself
  t_crashing = true;
  bool expected = false;
  if (!g_crashInProgress.compare_exchange_strong(expected, true)) {
    // Another thread is already reporting; it ends the process.
    for (;;) ::pause();
  }
  // Kept because CopyCrashFiles needs the path after Done has run.
  g_crashLogPath = GetLogFilePath();
  WriteCrashReport(info);
  if (callback) callback();
  Done();
  // Comes after the report and Done, because it renames and copies the finished log and uses the
  // function name the report found.
  CopyCrashFiles();
  // A second copy under a fixed name in the working directory, replacing that of an earlier crash.
  if (!g_crashCopyPath.empty()) CopyFile(g_crashCopyPath, "autotest.crash");
  EndAllocWindowOnCrash();
  FS::Done();
  // _exit runs no exit handlers or static destructors, which could touch state the crash left
  // broken. The status seen by the parent is 255.
  EndProcess();
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  if (!t_guard && !t_crashing) {
    // Not ours: the earlier owner of the signal (or the default action) decides.
    Platform::ChainToPrevious(signal, info, context);
    return;
  }
  ExceptionRecord record;
  ProcessorContext registers;
  RecordFromSignal(signal, info, context, record, registers);
  // Points to locals of this handler, which stay valid because HandleCrash does not return.
  ExceptionInfo exception{&record, &registers};
  HandleCrash(exception, t_guard ? t_guard->callback : nullptr);
}

// The registers where the language exception was caught.
void CaptureContext(ProcessorContext& context) {
  ucontext_t uc;
  if (getcontext(&uc) != 0) return;
  ExceptionRecord unused;
  // Signal 0 and a null info make RecordFromSignal fill in the registers and stop before choosing
  // a code.
  RecordFromSignal(0, nullptr, &uc, unused, context);
}

[[noreturn]] void CrashFromException() {
  ExceptionRecord record;
  // This code tells the report that rip belongs to the guard, not to the place of the throw.
  record.code = kExLanguage;
  ProcessorContext context;
  CaptureContext(context);
  record.address = context.rip;
  ExceptionInfo info{&record, &context};
  HandleCrash(info, t_guard ? t_guard->callback : nullptr);
}

// The part of a source path that names the file.
const char* FileNameOf(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// Keeps the guard record of the calling thread while the function runs.
class GuardScope {
 public:
  explicit GuardScope(CrashCallback callback) {
    m_guard.callback = callback;
    Platform::GetThreadStack(m_guard.stackLow, m_guard.stackHigh);
    m_guard.outer = t_guard;
    // Published last, so a fault handler on this thread finds a complete record.
    t_guard = &m_guard;
  }
  // Restores the enclosing guard, so after a nested call the outer callback applies again.
  ~GuardScope() { t_guard = m_guard.outer; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  Guard m_guard;
};

// For finished text: it goes through "%s", so percent signs in it are not read as formats.
void Report(const char* text) { Line("%s", text); }

}  // namespace

// ---------------------------------------------------------------------------

void RecordFromSignal(int signal, const siginfo_t* info, const void* ucontext, ExceptionRecord& record,
                      ProcessorContext& c) {
  // Both outputs are cleared first, so whatever the signal does not supply keeps its default. The
  // registers are filled in before the code is chosen, because the stack overflow test needs rsp.
  record = ExceptionRecord();
  c = ProcessorContext();
  record.signal = signal;
  u64 error = 0;
  if (ucontext) {
    const mcontext_t& m = static_cast<const ucontext_t*>(ucontext)->uc_mcontext;
#if defined(__x86_64__)
    c.rax = static_cast<u64>(m.gregs[REG_RAX]);
    c.rbx = static_cast<u64>(m.gregs[REG_RBX]);
    c.rcx = static_cast<u64>(m.gregs[REG_RCX]);
    c.rdx = static_cast<u64>(m.gregs[REG_RDX]);
    c.rsi = static_cast<u64>(m.gregs[REG_RSI]);
    c.rdi = static_cast<u64>(m.gregs[REG_RDI]);
    c.rbp = static_cast<u64>(m.gregs[REG_RBP]);
    c.rsp = static_cast<u64>(m.gregs[REG_RSP]);
    c.r8 = static_cast<u64>(m.gregs[REG_R8]);
    c.r9 = static_cast<u64>(m.gregs[REG_R9]);
    c.r10 = static_cast<u64>(m.gregs[REG_R10]);
    c.r11 = static_cast<u64>(m.gregs[REG_R11]);
    c.r12 = static_cast<u64>(m.gregs[REG_R12]);
    c.r13 = static_cast<u64>(m.gregs[REG_R13]);
    c.r14 = static_cast<u64>(m.gregs[REG_R14]);
    c.r15 = static_cast<u64>(m.gregs[REG_R15]);
    c.rip = static_cast<u64>(m.gregs[REG_RIP]);
    c.eflags = static_cast<u32>(m.gregs[REG_EFL]);
    // Four 16-bit selectors packed in one word: 0x002b000000000033 gives cs 0x33, gs 0, fs 0 and
    // ss 0x2b. DS and ES are not part of it and keep their defaults.
    u64 segments = static_cast<u64>(m.gregs[REG_CSGSFS]);
    c.cs = static_cast<u16>(segments);
    c.gs = static_cast<u16>(segments >> 16);
    c.fs = static_cast<u16>(segments >> 32);
    c.ss = static_cast<u16>(segments >> 48);  // newer kernels keep SS here
    error = static_cast<u64>(m.gregs[REG_ERR]);
#else
    (void)m;
#endif
  }
  record.address = c.rip;
  if (!info) return;
  u64 accessed = reinterpret_cast<u64>(info->si_addr);
  switch (signal) {
    case SIGSEGV: {
      record.code = kExAccessViolation;
      // A stack overflow also arrives as SIGSEGV. It is recognised by an address between 1 MiB
      // below and 64 KiB above the stack's low end, with rsp under that same upper limit. The 1
      // MiB is added to the address rather than subtracted from the limit, so the unsigned
      // arithmetic cannot drop below zero.
      Guard* guard = t_guard;
      // A fault just below the thread's stack, with the stack pointer there too.
      if (guard && guard->stackLow && accessed < guard->stackLow + 65536 && accessed + 1048576 >= guard->stackLow &&
          c.rsp < guard->stackLow + 65536) {
        record.code = kExStackOverflow;
        // Leaves the parameters at their defaults, so the report gives no accessed location for an
        // overflow.
        break;
      }
      record.numberParameters = 2;
      record.parameters[0] = (error & 2) ? 1 : 0;  // page-fault error code bit 1: a write
      record.parameters[1] = accessed;
      break;
    }
    case SIGBUS:
      record.code = info->si_code == BUS_ADRALN ? kExDatatypeMisalignment : kExInPageError;
      break;
    case SIGILL:
      record.code = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? kExPrivInstruction
                                                                                 : kExIllegalInstruction;
      break;
    case SIGFPE:
      // SIGFPE also covers integer division by zero, so si_code decides the name; an unlisted
      // value counts as an invalid float operation.
      switch (info->si_code) {
        case FPE_INTDIV: record.code = kExIntDivideByZero; break;
        case FPE_INTOVF: record.code = kExIntOverflow; break;
        case FPE_FLTDIV: record.code = kExFltDivideByZero; break;
        case FPE_FLTOVF: record.code = kExFltOverflow; break;
        case FPE_FLTUND: record.code = kExFltUnderflow; break;
        case FPE_FLTRES: record.code = kExFltInexactResult; break;
        case FPE_FLTINV: record.code = kExFltInvalidOperation; break;
        case FPE_FLTSUB: record.code = kExArrayBoundsExceeded; break;
        default: record.code = kExFltInvalidOperation; break;
      }
      break;
    default:
      // The signal number is still in the record, while the report says "Unknown exception".
      record.code = 0;
      break;
  }
}

const char* GetExceptionName(const ExceptionRecord& record) {
  switch (record.code) {
    case kExAccessViolation: return "Access violation";
    case kExDatatypeMisalignment: return "Datatype misalignment";
    case kExInPageError: return "In page error";
    case kExIllegalInstruction: return "Illegal instruction";
    case kExNoncontinuable: return "Noncontinuable exception";
    case kExInvalidDisposition: return "Invalid disposition";
    case kExArrayBoundsExceeded: return "Array bounds exceeded";
    case kExFltDenormalOperand: return "Float denormal operand";
    case kExFltDivideByZero: return "Float divide by zero";
    case kExFltInexactResult: return "Float inexact result";
    case kExFltInvalidOperation: return "Float invalid operation";
    case kExFltOverflow: return "Float overflow";
    case kExFltStackCheck: return "Float stack check";
    case kExFltUnderflow: return "Float underflow";
    case kExIntDivideByZero: return "Integer divide by zero";
    case kExIntOverflow: return "Integer overflow";
    case kExPrivInstruction: return "Privilege instruction";
    case kExStackOverflow: return "Stack overflow";
    default: return "Unknown exception";
  }
}

// Returns normally if the function does; an exception or a handled fault ends the process instead.
// The executable's range is looked up here, ahead of any fault. The alternate signal stack lets
// the handler run when the normal stack is exhausted, and the guard is set last, when everything
// it relies on is ready.
void GuardedCall(const std::function<void()>& function, CrashCallback callback) {
  RememberExecutable();
  Platform::InstallFaultHandlers(&FaultHandler);
  Platform::AltSignalStack altStack;
  GuardScope scope(callback);
  try {
    try {
      function();
    } catch (const Exception& e) {
      // The throw site has to be logged here, since the outer handler catches any type and cannot
      // read it.
      if (g_dcDebug.enabled) {
        SetLogSite(__FILE__, __LINE__);
        Print(&g_dcDebug, "%s(%d): QTK Exception fired\r\n", FileNameOf(e.GetFile()), e.GetLine());
      }
      // Rethrows the same object to the outer handler, so that known and unknown exception types
      // end on one path.
      throw;
    }
  } catch (...) {
    CrashFromException();
  }
}

void SetGameLogicLoop(GameLogicLoop loop) { g_gameLogicLoop.store(loop); }

void GuardedGameLogicLoop() {
  // Read once and captured by value, so a later SetGameLogicLoop does not affect the call in
  // progress.
  GameLogicLoop loop = g_gameLogicLoop.load();
  GuardedCall(
      [loop] {
        if (loop) loop();
      },
      GetCrashCallback());
}

void SetScriptLineHistory(ScriptLineHistory history) { g_scriptLineHistory.store(history); }

const std::string& GetFailingFunction() { return g_failingFunction; }
void SetFailingFunction(const std::string& name) { g_failingFunction = name; }
const std::string& GetCrashCopyPath() { return g_crashCopyPath; }

// Does nothing without a path, a record or a context, or when the file cannot be created; the text
// report goes on regardless. The write order is the file format described above DumpWriter, so a
// change here must be matched there and in readers of the file.
void WriteMiniDump(const ExceptionInfo& info) {
  std::string path = GetMiniDumpPath();
  if (path.empty() || !info.record || !info.context) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ExceptionRecord& r = *info.record;
  const ProcessorContext& c = *info.context;
  DumpWriter out(fd);
  out.Bytes("QTKDUMP1", 8);
  out.U32(1);
  out.U32(static_cast<u32>(r.signal));
  out.U32(r.code);
  out.U64(r.address);
  out.U32(r.numberParameters);
  // Both parameters are written even when the count is 0, which keeps the later fields at fixed
  // offsets.
  out.U64(r.parameters[0]);
  out.U64(r.parameters[1]);
  out.U32(static_cast<u32>(::getpid()));
  out.U32(static_cast<u32>(::syscall(SYS_gettid)));
  out.U64(static_cast<u64>(::time(nullptr)));
  // The order is part of the format. Narrower registers widen to 64 bits here, giving 24 equal
  // fields.
  const u64 registers[] = {c.rax, c.rbx, c.rcx, c.rdx, c.rsi, c.rdi, c.rbp, c.rsp, c.r8,  c.r9,  c.r10, c.r11,
                           c.r12, c.r13, c.r14, c.r15, c.rip, c.eflags, c.cs, c.ss, c.ds, c.es, c.fs,  c.gs};
  for (u64 v : registers) out.U64(v);
  std::vector<u8> code = ReadMemory(c.rip, kCodeBytes);
  out.U64(c.rip);
  // The size really read, which may be 0, so a reader knows how many bytes follow.
  out.U32(static_cast<u32>(code.size()));
  out.Bytes(code.data(), code.size());
  u64 stackEnd = StackEnd(c.rsp, kDumpStackBytes);
  std::vector<u8> stack = ReadMemory(c.rsp, static_cast<u32>(stackEnd - c.rsp));
  out.U64(c.rsp);
  out.U32(static_cast<u32>(stack.size()));
  out.Bytes(stack.data(), stack.size());
  std::vector<Platform::Module> modules = Platform::ListModules();
  out.U32(static_cast<u32>(modules.size()));
  for (const Platform::Module& m : modules) {
    out.U64(m.base);
    out.U64(m.end - m.base);
    // The length field has 16 bits, so a longer path is cut to 65,535 bytes and the count still
    // matches what follows.
    u16 length = static_cast<u16>(std::min<size_t>(m.path.size(), 0xFFFF));
    out.U16(length);
    out.Bytes(m.path.data(), length);
  }
  ::close(fd);
}

void WriteCrashReport(const ExceptionInfo& info) {
  // Stand in for a missing record or context, so the sections below need no null tests.
  static const ExceptionRecord noRecord;
  static const ProcessorContext noContext;
  const ExceptionRecord& r = info.record ? *info.record : noRecord;
  const ProcessorContext& c = info.context ? *info.context : noContext;

  // 1. The map.
  std::string mapPath = MapFilePath();
  const char* mapMessage =
      mapPath.empty() ? "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED" : "COULDN'T FIND OR PARSE MAP FILE";
  // Loaded before any section is printed, as the function and call sections look symbols up in it.
  // If that fails, they print mapMessage and the rest of the report is unaffected.
  bool mapLoaded = !mapPath.empty() && MapFile::Load(mapPath.c_str());

  // 2. The dump.
  WriteMiniDump(info);

  // 3. Header.
  Report(std::string(62, '-').c_str());
  Report("-- Exception Information");
  Report("--");
  Report("");

  // 4. Module.
  std::string module = "Unknown";
  for (const Platform::Module& m : Platform::ListModules()) {
    // The end is exclusive, so an address on the border of two modules belongs to the upper one.
    if (c.rip >= m.base && c.rip < m.end) {
      size_t slash = m.path.rfind('/');
      module = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
      break;
    }
  }
  Line("Module:        \t%s", module.c_str());
  Line("Address:       \t%04x:%s", c.cs, Hex64(c.rip).c_str());

  // 5. Function.
  std::string function;
  if (mapLoaded) {
    std::string bare;
    // An exception is raised outside our code (as the runtime raises it): the
    // registers are those of the guard that caught it, and no function is named.
    if (r.code != kExLanguage && SymbolLine(c.rip, function, &bare)) {
      g_failingFunction = bare;
    } else {
      function = "Unknown";
      // An empty name makes CopyCrashFiles use the crash folder itself instead of a subfolder.
      g_failingFunction.clear();
    }
  } else {
    function = mapMessage;
  }
  Line("Function:      \t%s", function.c_str());

  // 6. Error and remarks.
  Line("Error:         \t%s", GetExceptionName(r));
  if (r.code == kExAccessViolation && r.numberParameters >= 2)
    Line("Remarks:       \t%s location %s", r.parameters[0] == 0 ? "Read from" : "Write to",
         Hex64(r.parameters[1]).c_str());
  else
    Line("Remarks:       \tnone");

  // 7. Code bytes.
  Report("");
  Report("CS:RIP:");
  std::vector<u8> code = ReadMemory(c.rip, kCodeBytes);
  for (u32 row = 0; row < 2; ++row) {
    std::string text;
    for (u32 i = row * 16; i < row * 16 + 16; ++i) {
      char byte[4];
      if (i < code.size())
        std::snprintf(byte, sizeof byte, "%02x ", code[i]);
      else
        std::snprintf(byte, sizeof byte, "?? ");
      text += byte;
    }
    Report(text.c_str());
  }
  Report("");

  // 8. Registers.
  Report("Registers:");
  Line("RAX=%s CS=%04x RIP=%s EFLAGS=%08x", Hex64(c.rax).c_str(), c.cs, Hex64(c.rip).c_str(), c.eflags);
  Line("RBX=%s SS=%04x RSP=%s RBP=%s", Hex64(c.rbx).c_str(), c.ss, Hex64(c.rsp).c_str(), Hex64(c.rbp).c_str());
  Line("RCX=%s DS=%04x RSI=%s FS=%04x", Hex64(c.rcx).c_str(), c.ds, Hex64(c.rsi).c_str(), c.fs);
  Line("RDX=%s ES=%04x RDI=%s GS=%04x", Hex64(c.rdx).c_str(), c.es, Hex64(c.rdi).c_str(), c.gs);
  Line("R8=%s R9=%s R10=%s R11=%s", Hex64(c.r8).c_str(), Hex64(c.r9).c_str(), Hex64(c.r10).c_str(),
       Hex64(c.r11).c_str());
  Line("R12=%s R13=%s R14=%s R15=%s", Hex64(c.r12).c_str(), Hex64(c.r13).c_str(), Hex64(c.r14).c_str(),
       Hex64(c.r15).c_str());
  Report("");

  // 9. Stack.
  u64 stackEnd = StackEnd(c.rsp, kStackReportBytes);
  // At most 1024 bytes, so the difference fits 32 bits.
  std::vector<u8> stack = ReadMemory(c.rsp, static_cast<u32>(stackEnd - c.rsp));
  Report("Stack:");
  for (size_t at = 0; at < stack.size(); at += 16) {
    std::string text = Hex64(c.rsp + at) + ": ";
    size_t n = std::min<size_t>(16, stack.size() - at);
    for (size_t i = 0; i < n; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x ", stack[at + i]);
      text += byte;
    }
    // Pads a short row so the text column stays aligned: 5 bytes leave 11 * 3 = 33 blanks.
    text.append((16 - n) * 3, ' ');
    for (size_t i = 0; i < n; ++i) {
      u8 b = stack[at + i];
      // Bytes outside printable ASCII become '.', so control characters cannot upset the log.
      text += b < 32 || b >= 127 ? '.' : static_cast<char>(b);
    }
    Report(text.c_str());
  }
  Report("");
  Report("");

  // 10. Calls: the failing address, then every aligned word of the stack that
  // points into the code of a function.
  Report("Calls:");
  if (mapLoaded) {
    std::string text;
    if (!SymbolLine(c.rip, text)) text = "Unknown Function";
    Line("%s --> exception fired here.", text.c_str());
    // Starts at the first address divisible by 8: rsp ending in 4 gives 4, an aligned rsp gives 0.
    // The bound admits complete words only.
    for (size_t at = (8 - (c.rsp & 7)) & 7; at + 8 <= stack.size(); at += 8) {
      u64 word = 0;
      std::memcpy(&word, &stack[at], 8);
      // Any word that falls in a known function is listed, including old return addresses left on
      // the stack, so the result is a list of candidates and not an exact call chain.
      if (SymbolLine(word, text)) Report(text.c_str());
    }
  } else {
    Report(mapMessage);
  }
  Report("");

  // 11. Modules.
  Report("Modules:");
  for (const Platform::Module& m : Platform::ListModules()) {
    char magic[4] = {0};
    // Lists mappings that start with the ELF signature. SafeRead is used because a module's base
    // need not be readable.
    if (!Platform::SafeRead(reinterpret_cast<const void*>(m.base), magic, 4) || std::memcmp(magic, "\x7f" "ELF", 4) != 0)
      continue;
    struct stat st {};
    // Stays 0 when the path cannot be queried, as for a mapping without a file on disk.
    long long size = ::stat(m.path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    Line("%s, loaded at 0x%s, size %lld bytes", m.path.c_str(), Hex64(m.base).c_str(), size);
  }

  // 12. Script lines.
  Report("");
  Report("Last lua lines:");
  if (ScriptLineHistory history = g_scriptLineHistory.load())
    history(0xFFFFFFFFu, [](const char* line) {
      // One log line each, whether or not the text brings its own line end.
      std::string text = line ? line : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      Line("%s", text.c_str());
    });
  Report("");

  // 13.
  MapFile::Free();
}

// Renames the log in place, then copies it and the dump to the crash folder. For user "u1" and log
// "logs/game.log", the renamed file is based on "logs/u1-game.crash".
void CopyCrashFiles() {
  g_crashCopyPath.clear();
  std::string logPath = g_crashLogPath.empty() ? GetLogFilePath() : g_crashLogPath;
  std::string user = GetUserName();
  size_t slash = logPath.rfind('/');
  std::string logFolder = slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
  // Searches the file name alone, so a dot in a folder name is not taken for the extension.
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  std::string crashName = user + "-" + base;

  bool logExists = PathExists(logPath);
  if (logExists) {
    std::string renamed = MakeUniquePath(logFolder + crashName + ".crash");
    // If the rename fails, logPath keeps the old name and the copying below works from that.
    if (::rename(logPath.c_str(), renamed.c_str()) == 0) {
      logPath = renamed;
      g_crashLogPath = renamed;
    }
  }

  std::string crashFolder = GetCrashFolder();
  // Without a crash folder the renamed log and the dump stay where they are, and g_crashCopyPath
  // remains empty.
  if (crashFolder.empty()) return;
  if (crashFolder.back() != '/') crashFolder += '/';
  if (!CreateFolders(crashFolder)) return;

  std::string dumpPath = GetMiniDumpPath();
  auto copyInto = [&](const std::string& folder) {
    if (logExists) {
      std::string target = MakeUniquePath(folder + crashName + ".crash");
      // Recorded on success only, as HandleCrash uses a nonempty path to make its extra copy.
      if (CopyFile(logPath, target)) g_crashCopyPath = target;
    }
    if (PathExists(dumpPath)) CopyFile(dumpPath, MakeUniquePath(folder + crashName + ".dmp"));
  };

  if (!g_failingFunction.empty()) {
    // Works on a copy, leaving the stored name intact. Characters that are not portable in file
    // names become '_': "A::B" gives the folder "A__B".
    std::string name = g_failingFunction;
    for (char& ch : name)
      if (std::strchr("\\/:*?\"<>|", ch)) ch = '_';
    std::string sub = crashFolder + name + "/";
    // An existing folder is fine, so crashes in one function collect in one place. On another
    // error the files go to the crash folder itself.
    if (::mkdir(sub.c_str(), 0755) == 0 || errno == EEXIST) {
      copyInto(sub);
      return;
    }
  }
  copyInto(crashFolder);
}

}  // namespace QTK::Debug
