// The crash guard: a fault signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) on a thread
// inside GuardedCall, or an exception that leaves the guarded function, writes
// the crash report into the debug log and a dump file, calls the crash callback,
// closes the log, files copies of both in the crash folder below the name of the
// function that failed, and ends the process with exit code -1 (255). Signals
// run on an alternate stack per guarded thread, so a stack overflow is reported
// too. Faults are described with the exception codes of the Windows family, so
// that every platform names them alike.
#pragma once
#include <signal.h>

#include <functional>
#include <string>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK::Debug {

enum : u32 {
  kExAccessViolation = 0xC0000005u,
  kExDatatypeMisalignment = 0x80000002u,
  kExInPageError = 0xC0000006u,
  kExIllegalInstruction = 0xC000001Du,
  kExNoncontinuable = 0xC0000025u,
  kExInvalidDisposition = 0xC0000026u,
  kExArrayBoundsExceeded = 0xC000008Cu,
  kExFltDenormalOperand = 0xC000008Du,
  kExFltDivideByZero = 0xC000008Eu,
  kExFltInexactResult = 0xC000008Fu,
  kExFltInvalidOperation = 0xC0000090u,
  kExFltOverflow = 0xC0000091u,
  kExFltStackCheck = 0xC0000092u,
  kExFltUnderflow = 0xC0000093u,
  kExIntDivideByZero = 0xC0000094u,
  kExIntOverflow = 0xC0000095u,
  kExPrivInstruction = 0xC0000096u,
  kExStackOverflow = 0xC00000FDu,
  kExLanguage = 0xE06D7363u,  // an exception thrown and not caught
};

struct ExceptionRecord {
  u32 code = 0;
  i32 signal = 0;           // the signal that carried it, 0 for an exception
  u64 address = 0;          // where it happened
  u32 numberParameters = 0;
  u64 parameters[2] = {0, 0};  // access violation: 0 read / 1 write, the address accessed
};

// The x86-64 registers at the fault.
struct ProcessorContext {
  u64 rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
  u64 r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  u64 rip = 0;
  u32 eflags = 0;
  u16 cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

struct ExceptionInfo {
  const ExceptionRecord* record = nullptr;
  const ProcessorContext* context = nullptr;
};

// Runs the function inside the guard. A QTK::Exception leaving it logs
// "<file>(<line>): QTK Exception fired" (when "Debug" is enabled) and then, like
// any other exception or a fault, takes the crash path, which never returns:
// report, dump, callback, Debug::Done, CopyCrashFiles, "autotest.crash", the
// allocator's reports suppressed, FS::Done, exit code -1.
void GuardedCall(const std::function<void()>& function, CrashCallback callback = nullptr);

// The game-logic loop the engine registers, run by GuardedGameLogicLoop inside
// the guard with the crash callback of SetCrashCallback.
using GameLogicLoop = void (*)();
void SetGameLogicLoop(GameLogicLoop loop);
void GuardedGameLogicLoop();

// The script line history the scripting core registers: hands up to `count` of
// the last recorded lines, oldest first, to the output.
using ScriptLineOutput = void (*)(const char* line);
using ScriptLineHistory = void (*)(u32 count, ScriptLineOutput output);
void SetScriptLineHistory(ScriptLineHistory history);

void WriteCrashReport(const ExceptionInfo& info);
// Writes the dump file (see crCrash.cpp for its layout) to the minidump path;
// nothing without a path.
void WriteMiniDump(const ExceptionInfo& info);
const char* GetExceptionName(const ExceptionRecord& record);
// Renames the closed log to "<user>-<base>.crash" and copies it and the dump
// into the crash folder, below the failing function's name when known.
void CopyCrashFiles();

// The failing function's bare name found by the last report ("" when unknown).
const std::string& GetFailingFunction();
void SetFailingFunction(const std::string& name);
// Where the last CopyCrashFiles put the log's copy ("" when none was made).
const std::string& GetCrashCopyPath();

// A fault signal described as an exception record and a context.
void RecordFromSignal(int signal, const siginfo_t* info, const void* ucontext, ExceptionRecord& record,
                      ProcessorContext& context);

}  // namespace QTK::Debug
