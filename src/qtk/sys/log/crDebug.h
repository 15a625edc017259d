// The debug log: named categories switched in "config.ini", a small formatter
// of the log's own directives, a 64 KB buffered log file per run in the log
// folder, and a copy of every line on standard error (the debugger output).
//
// Call sites test the category's switch themselves, so a disabled category
// costs one byte test: use QTK_LOG / QTK_LOG_ERROR.
#pragma once
#include <cstdarg>
#include <string>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IIni;

// A named log category. Constructing one links it at the head of the one
// process-wide list (so the list runs in reverse order of registration); copies
// are not linked. Categories are normally global objects.
struct DebugCategory {
  u32 flags;   // bit 0: echo the category's lines to the in-game console
  u8 enabled;  // initially 1
  const char* name;
  DebugCategory* next;

  DebugCategory(u32 flags, const char* name);
  DebugCategory(const DebugCategory& other);
  DebugCategory& operator=(const DebugCategory&) = delete;
  ~DebugCategory();

  // The head of the category list.
  static DebugCategory* First();
  // The first category of that name (case-sensitive), or null.
  static DebugCategory* Find(const char* name);

 private:
  bool m_linked;
};

// The system library's own categories.
extern DebugCategory g_dcAssert;       // "Assert"
extern DebugCategory g_dcDebug;        // "Debug": start-up report, crash report, end marker
extern DebugCategory g_dcSystem;       // "System"
extern DebugCategory g_dcVersion;      // "Version"
extern DebugCategory g_dcFsPool;       // "fsPool"
extern DebugCategory g_dcMemDbgAlloc;  // "memDbgAlloc"
extern DebugCategory g_dcAllocStats;   // "AllocStats"
extern DebugCategory g_dcRegex;        // "Regex"
extern DebugCategory g_dcLocCat;       // "LocCat"

namespace Debug {

constexpr u32 kLogBufferSize = 65536;
// Logs kept in the log folder besides the new one.
constexpr u32 kLogsKept = 20;

// The log site (source file and line) that "#f" and "#l" print; set by each
// call site before it logs. Kept per thread, so that threads logging at once
// print their own sites.
void SetLogSite(const char* file, i32 line);
const char* GetLogSiteFile();
i32 GetLogSiteLine();

// Logs "[name] text" (or "path(line): [name] text" when the format begins with
// "%s(%d)"), adding a newline when the format has none; echoes to the console
// hook ConsoleEchoError when bit 0 of the category's flags is set. The caller
// tests `enabled`. Lines are never cut, however long.
void Print(DebugCategory* category, const char* format, ...);
// As Print with "[name Error] " and the console hook ConsoleEchoLog.
void PrintError(DebugCategory* category, const char* format, ...);
void LogError(DebugCategory category, const char* format, ...);

// The log's formatter. Directives: "##" "#", "#d" the link time stamp in hex,
// "#s" local date and time, "#f" the log site's file name, "#l" its line, "#t"
// milliseconds since start, "#c" CR LF. Conversions: %% %c %s %q (an engine
// path, shown as its operating-system path) %d %u %x (8 hex digits) %w (4) %b
// (2) %p (pointer and the 16 bytes it points to) %f. No widths or flags; any
// other directive is dropped.
std::string FormatLogV(const char* format, va_list args);
std::string FormatLogS(const char* format, ...);
// The same into a buffer of `size` bytes (cut to fit, always NUL-ended);
// returns the length of the whole text.
size_t FormatLog(char* out, size_t size, const char* format, va_list args);

// Sends the text to standard error (when the debugger-output switch is on) and
// to the log buffer (when the log file is open); the buffer is written to the
// file when the text does not fit in its free space. Safe from any thread.
void WriteLog(const char* text);
void WriteLog(const char* text, size_t length);

// Logs the formatted text without category or prefix and throws ExCritical with
// it, located at this file, line 394.
[[noreturn]] void Fatal(const char* format, ...);

// Stores the folders, creates the log folder (or the same text below the
// temporary folder), purges old logs down to 20, and creates the dated log file.
// Returns whether a log file is open. A second call first closes the old log.
bool Init(const char* logFolder, const char* crashFolder, const char* miniDumpPath);
// Applies sections "Debug" and "Debug Categories" of "config.ini" (loaded
// through the virtual file system), or of the given ini.
void ReadConfig();
void ReadConfig(IIni& config);
// Logs the end marker and the run time (when "Debug" is enabled), writes the
// buffer and closes the log file.
void Done();

// Standard error copy of every line ("OutputDebugString" in [Debug]).
void SetDebuggerOutput(bool on);
bool GetDebuggerOutput();

std::string GetLogFolder();
std::string GetLogFilePath();
std::string GetCrashFolder();
std::string GetMiniDumpPath();
std::string GetMapFolder();
std::string GetMapFile();
u32 GetLinkTimeStamp();
bool IsLogFileOpen();
u32 GetLogBufferFill();
// Milliseconds since the process started.
u32 GetRunTime();

// "$XDG_STATE_HOME/<app>/logs/" and ".../crashes/" ($HOME/.local/state when
// XDG_STATE_HOME is unset or not absolute).
std::string GetDefaultLogFolder(const char* app);
std::string GetDefaultCrashFolder(const char* app);

// The path unchanged when no file of it exists, else "base-n.ext" with the
// first free n = 1, 2, ...
std::string MakeUniquePath(const std::string& path);

// Hooks the application shell fills in; all default to nothing.
using ConsoleEcho = void (*)(const char* text);
using CrashCallback = void (*)();
using StartupReport = void (*)();
// Called by Print for echoing categories.
void SetConsoleEchoError(ConsoleEcho echo);
// Called by PrintError and LogError for echoing categories.
void SetConsoleEchoLog(ConsoleEcho echo);
void SetCrashCallback(CrashCallback callback);
CrashCallback GetCrashCallback();
// Written by Init into the new log file.
void SetStartupReport(StartupReport report);

}  // namespace Debug
}  // namespace QTK

#define QTK_LOG(category, ...)                                 \
  do {                                                         \
    if ((category).enabled) {                                  \
      ::QTK::Debug::SetLogSite(__FILE__, __LINE__);            \
      ::QTK::Debug::Print(&(category), __VA_ARGS__);           \
    }                                                          \
  } while (0)

#define QTK_LOG_ERROR(category, ...)                           \
  do {                                                         \
    if ((category).enabled) {                                  \
      ::QTK::Debug::SetLogSite(__FILE__, __LINE__);            \
      ::QTK::Debug::PrintError(&(category), __VA_ARGS__);      \
    }                                                          \
  } while (0)
