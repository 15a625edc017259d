/*
 * Turns printf-like messages into log lines and sends them to standard error and to a buffered log
 * file. Print, PrintError and LogError build a line format from category and message, FormatLogV
 * expands it, and WriteLog delivers the text under g_logLock. Init chooses the folder, purges old
 * logs and opens the file; ReadConfig then overrides paths and switches categories; Done flushes
 * and closes. Categories link themselves into one global list under a lock of their own. Before
 * Init and after Done lines can still reach standard error.
 */
#include "qtk/sys/log/crDebug.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebugPaths.h"

namespace QTK {

// ---------------------------------------------------------------------------
// Categories

namespace {
// Constant-initialised, so categories defined as static objects of any file
// can link themselves in whatever the order of initialisation.
constinit DebugCategory* g_firstCategory = nullptr;
// Guards the links of the list. ReadConfig also holds it while it changes the enabled flags.
constinit std::mutex g_categoryLock;
}  // namespace

// Pushes the category at the front, so the list runs from the newest to the oldest. Only the
// pointer to the name is kept, so the text must outlive the category. A new category starts
// enabled.
DebugCategory::DebugCategory(u32 flags_, const char* name_)
    : flags(flags_), enabled(1), name(name_), next(nullptr), m_linked(true) {
  std::lock_guard<std::mutex> guard(g_categoryLock);
  next = g_firstCategory;
  g_firstCategory = this;
}

// A copy stays out of the list, with m_linked false, so that its destructor leaves the list alone.
// LogError depends on this, since it takes its category by value.
DebugCategory::DebugCategory(const DebugCategory& other)
    : flags(other.flags), enabled(other.enabled), name(other.name), next(nullptr), m_linked(false) {}

DebugCategory::~DebugCategory() {
  if (!m_linked) return;
  std::lock_guard<std::mutex> guard(g_categoryLock);
  // Walks the addresses of the links rather than the nodes, so removing the first category needs
  // no special case: the link that pointed here, be it g_firstCategory or a neighbour's next, is
  // redirected.
  for (DebugCategory** at = &g_firstCategory; *at; at = &(*at)->next) {
    if (*at == this) {
      *at = next;
      break;
    }
  }
}

DebugCategory* DebugCategory::First() { return g_firstCategory; }

// Compares names exactly, case included. Of two categories with the same name the one constructed
// last is found, because it stands nearer the front.
DebugCategory* DebugCategory::Find(const char* wanted) {
  std::lock_guard<std::mutex> guard(g_categoryLock);
  for (DebugCategory* c = g_firstCategory; c; c = c->next)
    if (std::strcmp(c->name, wanted) == 0) return c;
  return nullptr;
}

// The built-in categories have flags 0, so bit 0, which PrintV tests before it calls a console
// echo, is clear.
DebugCategory g_dcAssert(0, "Assert");
DebugCategory g_dcDebug(0, "Debug");
DebugCategory g_dcSystem(0, "System");
DebugCategory g_dcVersion(0, "Version");
DebugCategory g_dcFsPool(0, "fsPool");
DebugCategory g_dcMemDbgAlloc(0, "memDbgAlloc");
DebugCategory g_dcAllocStats(0, "AllocStats");
DebugCategory g_dcRegex(0, "Regex");
DebugCategory g_dcLocCat(0, "LocCat");

namespace Debug {

namespace {

// The monotonic clock does not jump when the wall clock is set, so differences of two readings are
// true durations. For example, 12 s and 345678901 ns give 12345 ms.
u64 MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

// Taken when the process starts.
const u64 g_startTick = MonotonicMs();

// The source position that "#f" and "#l" print. It is kept per thread, so one thread's site does
// not show up in another's message.
thread_local const char* t_logFile = nullptr;
thread_local i32 t_logLine = 0;

// Everything below is guarded by g_logLock.
constinit std::mutex g_logLock;
std::string g_logFolder;
std::string g_logFilePath;
std::string g_crashFolder;
std::string g_miniDumpPath;
std::string g_mapFolder;
std::string g_mapFile;
// -1 means that no file is open; WriteLog then stops after standard error.
int g_logFile = -1;
// Text accepted for the file but not yet written: the first g_logFill bytes are in use, with no
// terminating zero.
char g_logBuffer[kLogBufferSize];
u32 g_logFill = 0;
// The atomics from here on are also read without g_logLock, for example by FormatLogV, which runs
// before WriteLog takes the lock.
std::atomic<bool> g_debuggerOutput{true};
std::atomic<u32> g_linkTimeStamp{0};

std::atomic<ConsoleEcho> g_echoError{nullptr};
std::atomic<ConsoleEcho> g_echoLog{nullptr};
std::atomic<CrashCallback> g_crashCallback{nullptr};
std::atomic<StartupReport> g_startupReport{nullptr};
std::atomic<bool> g_pureCallThrows{false};

// write may accept only part of the data, so the loop advances by what was taken and goes on. A
// signal that interrupts the call leads to a retry.
void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a failing write is ignored
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Caller holds g_logLock.
void FlushBufferLocked() {
  // The fill is reset even when no file is open, so buffered text is dropped in that case rather
  // than carried into a later file.
  if (g_logFile >= 0 && g_logFill > 0) WriteAll(g_logFile, g_logBuffer, g_logFill);
  g_logFill = 0;
}

void CloseLocked() {
  if (g_logFile < 0) return;
  FlushBufferLocked();
  ::close(g_logFile);
  // Marks the file as closed, which makes a second close, such as the one at process exit after
  // Done, do nothing.
  g_logFile = -1;
}

// A process that ends without Done still gets its buffered lines into the file.
struct CloseAtExit {
  ~CloseAtExit() {
    std::lock_guard<std::mutex> guard(g_logLock);
    CloseLocked();
  }
} g_closeAtExit;

// The digits are a minimum, padded with zeros; a larger value is not cut. With 4 digits, 0x2a
// gives "002a" and 0x12345 gives "12345".
void AppendHex(std::string& out, u32 value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  out += text;
}

template <class T>
void AppendDecimal(std::string& out, T value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// Accepts both kinds of slash: "src\log/a.cpp" gives "a.cpp". A null path, or one ending in a
// separator, gives an empty name.
const char* AfterLastSeparator(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

// Stores the pointer, not the text, so the file name must stay valid until the thread sets another
// site; a __FILE__ literal does.
void SetLogSite(const char* file, i32 line) {
  t_logFile = file;
  t_logLine = line;
}
const char* GetLogSiteFile() { return t_logFile; }
i32 GetLogSiteLine() { return t_logLine; }

// The cut to 32 bits makes the value start again from 0 after about 49.7 days.
u32 GetRunTime() { return static_cast<u32>(MonotonicMs() - g_startTick); }

// ---------------------------------------------------------------------------
// Formatter

std::string FormatLogV(const char* format, va_list args) {
  std::string out;
  if (!format) return out;
  // Two kinds of directive: '#' inserts context and takes no argument, '%' takes the next
  // argument, apart from "%%". Widths and precisions are not parsed: "%5d" drops "%5", prints a
  // plain "d" and leaves the integer for the next conversion, so the arguments after it shift.
  for (const char* p = format; *p; ++p) {
    char c = *p;
    if (c != '#' && c != '%') {
      out += c;
      continue;
    }
    char d = p[1];
    if (d == '\0') break;  // a directive character at the very end is dropped
    ++p;
    if (c == '#') {
      switch (d) {
        case '#': out += '#'; break;
        case 'd': {
          char text[16];
          std::snprintf(text, sizeof text, "%x", g_linkTimeStamp.load());
          out += text;
          break;
        }
        case 's': {
          DateTime now = DateTime::Now();
          char text[64];
          std::snprintf(text, sizeof text, "%02d%d%d %d%d%d", now.year % 100, now.month, now.day, now.hour,
                        now.minute, now.second);
          out += text;
          break;
        }
        case 'f': out += AfterLastSeparator(t_logFile); break;
        case 'l': AppendDecimal(out, t_logLine); break;
        case 't': AppendDecimal(out, GetRunTime()); break;
        case 'c': out += "\r\n"; break;
        default: break;
      }
      continue;
    }
    switch (d) {
      case '%': out += '%'; break;
      case 'c': out += static_cast<char>(va_arg(args, int)); break;
      case 's': {
        const char* text = va_arg(args, const char*);
        out += text ? text : "(null)";
        break;
      }
      // Like "%s", but the path goes through ResolveOSPath first. LineFormat uses it for the
      // source position at the head of a message.
      case 'q': {
        const char* path = va_arg(args, const char*);
        out += path ? ResolveOSPath(path) : std::string("(null)");
        break;
      }
      case 'd': AppendDecimal(out, static_cast<i32>(va_arg(args, int))); break;
      case 'u': AppendDecimal(out, static_cast<u32>(va_arg(args, unsigned))); break;
      // "%x", "%w" and "%b" each take one unsigned argument and differ only in the least number of
      // digits: 8, 4 and 2.
      case 'x': AppendHex(out, va_arg(args, unsigned), 8); break;
      case 'w': AppendHex(out, va_arg(args, unsigned), 4); break;
      case 'b': AppendHex(out, va_arg(args, unsigned), 2); break;
      case 'p': {
        const void* pointer = va_arg(args, const void*);
        char text[32];
        std::snprintf(text, sizeof text, "%p  ", pointer);
        out += text;
        // After the address come the 16 bytes it points to, in hex, so a pointer that is not null
        // must lead to at least 16 readable bytes. Null prints the address part alone.
        if (pointer) {
          const unsigned char* bytes = static_cast<const unsigned char*>(pointer);
          for (int i = 0; i < 16; ++i) {
            AppendHex(out, bytes[i], 2);
            if (i < 15) out += ' ';
          }
        }
        break;
      }
      case 'f': {
        // "%f" with six decimals, independent of the process locale.
        double value = va_arg(args, double);
        // Large enough for every finite double: the longest has a sign, 309 digits, the point and
        // 6 decimals, 317 characters.
        char text[400];
        auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
        if (result.ec == std::errc())
          out.append(text, result.ptr);
        break;
      }
      default: break;  // unknown conversions consume nothing
    }
  }
  return out;
}

std::string FormatLogS(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatLogV(format, args);
  va_end(args);
  return text;
}

// Works like vsnprintf: the result is the full length, even when the text was cut. With size 8 and
// a text of 20 characters, 7 are copied, a zero follows and 20 is returned. Size 0 leaves out
// untouched.
size_t FormatLog(char* out, size_t size, const char* format, va_list args) {
  std::string text = FormatLogV(format, args);
  if (size > 0) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

// ---------------------------------------------------------------------------
// Output

void WriteLog(const char* text) {
  if (text) WriteLog(text, std::strlen(text));
}

void WriteLog(const char* text, size_t length) {
  // Held across both outputs, so that lines of different threads do not mix and appear in the same
  // order in each.
  std::lock_guard<std::mutex> guard(g_logLock);
  if (g_debuggerOutput.load(std::memory_order_relaxed)) WriteAll(STDERR_FILENO, text, length);
  if (g_logFile < 0) return;
  // Flushing before the new text is added keeps the file in order, also for the oversized text
  // below, which bypasses the buffer. A text of exactly kLogBufferSize bytes still goes through
  // the emptied buffer.
  if (length > kLogBufferSize - g_logFill) FlushBufferLocked();
  if (length > kLogBufferSize) {
    // Longer than the whole buffer: written whole, straight to the file.
    WriteAll(g_logFile, text, length);
    return;
  }
  std::memcpy(g_logBuffer + g_logFill, text, length);
  g_logFill += static_cast<u32>(length);
}

namespace {

std::string LineFormat(const DebugCategory& category, const char* format, bool error) {
  std::string line;
  const char* rest = format ? format : "";
  const char* suffix = error ? " Error] " : "] ";
  // A message that starts with "%s(%d)" carries its source position, which moves in front of the
  // category. The replacement takes the same two arguments in the same order, so the argument list
  // still fits. For category "System", the error format "%s(%d)bad %u" becomes "%q(%d): [System
  // Error] bad %u" and a line end.
  if (std::strncmp(rest, "%s(%d)", 6) == 0) {
    line = "%q(%d): [";
    rest += 6;
  } else {
    line = "[";
  }
  // The category name is text, not format: its '%' and '#' are kept.
  for (const char* n = category.name; *n; ++n) {
    if (*n == '%' || *n == '#') line += *n;
    line += *n;
  }
  line += suffix;
  line += rest;
  // A format that already ends its line, with "\n" or "\r\n", gets no second line end. The suffix
  // guarantees that the line is not empty here.
  if (line.back() != '\n') line += '\n';
  return line;
}

// Does not look at category.enabled; callers that want the switch respected test it first, as Done
// does.
void PrintV(const DebugCategory& category, bool error, const char* format, va_list args) {
  std::string line = LineFormat(category, format, error);
  std::string text = FormatLogV(line.c_str(), args);
  WriteLog(text.data(), text.size());
  if (category.flags & 1u) {
    // The callback is loaded once into a local, so the null test and the call see the same pointer
    // even if another thread replaces it. It runs after WriteLog has released g_logLock.
    ConsoleEcho echo = (error ? g_echoLog : g_echoError).load();
    if (echo) echo(text.c_str());
  }
}

}  // namespace

void Print(DebugCategory* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(*category, false, format, args);
  va_end(args);
}

void PrintError(DebugCategory* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(*category, true, format, args);
  va_end(args);
}

void LogError(DebugCategory category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(category, true, format, args);
  va_end(args);
}

// Logs the text as it stands, without category or added line end, then leaves by throwing
// ExCritical. The line may still sit in the buffer at that point and reaches the file with a later
// flush.
void Fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatLogV(format, args);
  va_end(args);
  WriteLog(text.data(), text.size());
  SetThrowSite(__FILE__, 394);
  throw ExCritical(text.c_str());
}

// ---------------------------------------------------------------------------
// Settings

void SetDebuggerOutput(bool on) { g_debuggerOutput.store(on); }
bool GetDebuggerOutput() { return g_debuggerOutput.load(); }

// The getters return a copy made under the lock, because Init and ReadConfig may rewrite the
// strings while another thread reads them.
#define QTK_LOCKED_GETTER(Name, field)              \
  std::string Name() {                              \
    std::lock_guard<std::mutex> guard(g_logLock);   \
    return field;                                   \
  }
QTK_LOCKED_GETTER(GetLogFolder, g_logFolder)
QTK_LOCKED_GETTER(GetLogFilePath, g_logFilePath)
QTK_LOCKED_GETTER(GetCrashFolder, g_crashFolder)
QTK_LOCKED_GETTER(GetMiniDumpPath, g_miniDumpPath)
QTK_LOCKED_GETTER(GetMapFolder, g_mapFolder)
QTK_LOCKED_GETTER(GetMapFile, g_mapFile)
#undef QTK_LOCKED_GETTER

u32 GetLinkTimeStamp() { return g_linkTimeStamp.load(); }

bool IsLogFileOpen() {
  std::lock_guard<std::mutex> guard(g_logLock);
  return g_logFile >= 0;
}

u32 GetLogBufferFill() {
  std::lock_guard<std::mutex> guard(g_logLock);
  return g_logFill;
}

void SetConsoleEchoError(ConsoleEcho echo) { g_echoError.store(echo); }
void SetConsoleEchoLog(ConsoleEcho echo) { g_echoLog.store(echo); }
void SetCrashCallback(CrashCallback callback) { g_crashCallback.store(callback); }
CrashCallback GetCrashCallback() { return g_crashCallback.load(); }
void SetStartupReport(StartupReport report) { g_startupReport.store(report); }

namespace {

std::string StateHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules demand. With
  // HOME=/home/u the fallback is "/home/u/.local/state".
  if (state && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state";
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as an existing path and
  // MakeUniquePath avoids its name.
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates the folder and its missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& folder) {
  std::string path;
  size_t i = 0;
  // Makes one level per turn: "/a/b/" tries "/a", "/a/b" and "/a/b/". The empty part before the
  // leading slash is skipped, and levels that exist already are accepted through EEXIST.
  while (i <= folder.size()) {
    size_t slash = folder.find('/', i);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    if (!path.empty() && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    i = slash + 1;
  }
  // EEXIST is also reported for a plain file of that name, so the end result is checked to be a
  // folder. An empty name fails here.
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Keeps the newest kLogsKept "*.log" files of the folder, by creation time.
void PurgeOldLogs(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  struct Entry {
    i64 seconds;
    i64 nanoseconds;
    std::string path;
  };
  std::vector<Entry> logs;
  while (dirent* e = ::readdir(dir)) {
    size_t length = std::strlen(e->d_name);
    if (length < 4 || std::strcmp(e->d_name + length - 4, ".log") != 0) continue;
    // Plain joining, so the folder must end in a slash; Init ensures it with WithSlash.
    std::string path = folder + e->d_name;
    struct statx sx {};
    // Links are not followed, so the test for a regular file below leaves symbolic links named
    // "*.log" alone.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME | STATX_TYPE, &sx) != 0)
      continue;
    if (!S_ISREG(sx.stx_mode)) continue;
    // Not every file system records a creation time; the modification time stands in where it is
    // absent.
    statx_timestamp t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    logs.push_back({t.tv_sec, t.tv_nsec, path});
  }
  ::closedir(dir);
  if (logs.size() <= kLogsKept) return;
  // Oldest first. Equal times fall back to the path, so the choice of files to delete does not
  // depend on the order in which the folder was read.
  std::sort(logs.begin(), logs.end(), [](const Entry& a, const Entry& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return a.path < b.path;
  });
  // Deletes the size minus kLogsKept oldest files: with two too many, i takes the values 0 and 1.
  // A file that cannot be deleted is passed over.
  for (size_t i = 0; i + kLogsKept < logs.size(); ++i) ::unlink(logs[i].path.c_str());
}

std::string ExecutablePath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the string is built from the returned length. On failure
  // the path is empty, which gives link time 0 and an empty map folder in Init.
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

// The link time of the executable: the modification time of its file.
u32 ReadLinkTimeStamp(const std::string& exe) {
  struct stat st {};
  if (exe.empty() || ::stat(exe.c_str(), &st) != 0) return 0;
  return static_cast<u32>(st.st_mtime);
}

// The map file of the executable: its name with a three-letter extension
// replaced by "map", or with ".map" added when it has none.
std::string DefaultMapFile(const std::string& exeName) {
  size_t dot = exeName.rfind('.');
  // The dot and three letters make 4: "game.exe" becomes "game.map", while "game.debug" becomes
  // "game.debug.map".
  if (dot != std::string::npos && exeName.size() - dot == 4) return exeName.substr(0, exeName.size() - 3) + "map";
  return exeName + ".map";
}

std::string ToForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

std::string GetDefaultLogFolder(const char* app) { return StateHome() + "/" + app + "/logs/"; }
std::string GetDefaultCrashFolder(const char* app) { return StateHome() + "/" + app + "/crashes/"; }

std::string MakeUniquePath(const std::string& path) {
  if (!PathExists(path)) return path;
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name and is no extension: "/x.d/run" becomes
  // "/x.d/run-1", while "/x/run.log" becomes "/x/run-1.log".
  if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
  std::string base = dot == std::string::npos ? path : path.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
  for (u32 n = 1;; ++n) {
    std::string candidate = base + "-" + std::to_string(n) + extension;
    if (!PathExists(candidate)) return candidate;
  }
}

bool Init(const char* logFolder, const char* crashFolder, const char* miniDumpPath) {
  InstallPureCallHandler();
  std::unique_lock<std::mutex> lock(g_logLock);
  // Init may be called again: the earlier file gets its buffered lines and is closed before the
  // paths change.
  CloseLocked();
  g_logFolder = WithSlash(logFolder ? logFolder : "");
  g_crashFolder = crashFolder ? crashFolder : "";
  g_miniDumpPath = miniDumpPath ? miniDumpPath : "";
  g_logFilePath.clear();
  g_logFill = 0;

  std::string exe = ExecutablePath();
  g_linkTimeStamp.store(ReadLinkTimeStamp(exe));
  size_t slash = exe.rfind('/');
  g_mapFolder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  g_mapFile = DefaultMapFile(slash == std::string::npos ? exe : exe.substr(slash + 1));

  // If the folder cannot be made, the same path is rebuilt below the temporary folder:
  // "/opt/g/logs/" becomes "/tmp/opt/g/logs/" when TMPDIR is not set. An empty log folder ends up
  // as the temporary folder itself.
  if (!CreateFolders(g_logFolder)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string below = WithSlash(tmp && *tmp ? tmp : "/tmp");
    size_t start = g_logFolder.find_first_not_of('/');
    below += start == std::string::npos ? std::string() : g_logFolder.substr(start);
    if (!CreateFolders(below)) return false;  // only standard error receives lines
    g_logFolder = WithSlash(below);
  }
  // Runs before the new file is created, so the folder can hold kLogsKept older logs plus the
  // current one.
  PurgeOldLogs(g_logFolder);

  DateTime now = DateTime::Now();
  char name[128];
  std::snprintf(name, sizeof name, "%d%02d%02d-%02d.%02d.%02d-%08x.log", now.year, now.month, now.day, now.hour,
                now.minute, now.second, g_linkTimeStamp.load());
  // Two starts within the same second would produce the same name; the second then gets "-1", so
  // O_TRUNC does not wipe the first log.
  g_logFilePath = MakeUniquePath(g_logFolder + name);
  g_logFile = ::open(g_logFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_logFile < 0) return false;
  // The report may log, and WriteLog takes the same non-recursive lock, so it must be released
  // first. The report runs only when the file is open.
  lock.unlock();
  if (StartupReport report = g_startupReport.load()) report();
  return true;
}

void ReadConfig() {
  RCPtr<IIni> config = LoadIni("config.ini");
  ReadConfig(*config);
}

// Must come after Init, which sets the folders and map names afresh and provides the link time
// used below. Keys that are absent leave the current values in place.
void ReadConfig(IIni& config) {
  {
    std::lock_guard<std::mutex> guard(g_logLock);
    if (const char* value = config.GetString("Debug", "Crash folder")) g_crashFolder = ToForwardSlashes(value);
    if (const char* value = config.GetString("Debug", "MiniDump file")) g_miniDumpPath = ToForwardSlashes(value);
    const char* mapFolder = config.GetString("Debug", "Map folder");
    const char* mapFile = config.GetString("Debug", "Map file");
    // Either key replaces both values. With a folder alone, the file is named by the link time:
    // folder "maps" and time 0x1a2b give "maps/00001a2b.map". With a file alone, the folder
    // becomes empty.
    if (mapFolder || mapFile) {
      g_mapFolder = mapFolder ? WithSlash(ToForwardSlashes(mapFolder)) : std::string();
      if (mapFile) {
        g_mapFile = mapFile;
      } else {
        char name[16];
        std::snprintf(name, sizeof name, "%08x.map", g_linkTimeStamp.load());
        g_mapFile = g_mapFolder + name;
      }
    }
  }
  // The key is looked up as a string first, so that a missing key is not taken for 0 and does not
  // switch the output off.
  if (config.GetString("Debug", "OutputDebugString")) SetDebuggerOutput(config.GetInt("Debug", "OutputDebugString") != 0);

  RCPtr<IIni::IEnum> keys;
  config.EnumKeys("Debug Categories", keys);
  while (keys->Next()) {
    const char* key = keys->GetName();
    u8 on = config.GetInt("Debug Categories", key) != 0 ? 1 : 0;
    // Taken anew for each key, after the ini calls. Unlike Find, the loop does not stop at the
    // first match: all categories with this name are switched. Unknown names have no effect.
    std::lock_guard<std::mutex> guard(g_categoryLock);
    for (DebugCategory* c = g_firstCategory; c; c = c->next)
      if (std::strcmp(c->name, key) == 0) c->enabled = on;
  }
}

void Done() {
  if (g_dcDebug.enabled) {
    // The closing lines must be printed before g_logLock is taken, since Print ends in WriteLog,
    // which takes it too, and before the file closes.
    Print(&g_dcDebug, "\r\n");
    Print(&g_dcDebug, "\r\n");
    Print(&g_dcDebug, "*** Debug::Done()\r\n");
    Print(&g_dcDebug, "Time (ms)\t%u\r\n", GetRunTime());
    Print(&g_dcDebug, "\r\n");
    Print(&g_dcDebug, "\r\n");
  }
  std::lock_guard<std::mutex> guard(g_logLock);
  CloseLocked();
}

// ---------------------------------------------------------------------------
// Calls of pure virtual functions

void InstallPureCallHandler() { g_pureCallThrows.store(true); }

// Before Init has run, the message goes straight to standard error, without the formatter or the
// log lock, and the process aborts. Afterwards the call throws instead.
[[noreturn]] void PureCall() {
  if (g_pureCallThrows.load()) {
    SetThrowSite(__FILE__, 737);
    throw Exception();
  }
  static const char message[] = "pure virtual method called\n";
  WriteAll(STDERR_FILENO, message, sizeof message - 1);
  std::abort();
}

}  // namespace Debug
}  // namespace QTK

// Replaces the C++ runtime's handler: once the log is set up, a call of a pure
// virtual function raises an exception that the crash guard reports.
extern "C" void __cxa_pure_virtual() { QTK::Debug::PureCall(); }
