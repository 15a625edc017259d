/*
 * Caches the registry values and the executable's paths in file-level variables, and runs child
 * processes through temporary files in place of pipes. SetAppName comes before GetAppName and
 * GetLanguage, because the name is part of the registry path they read. RunProcess fills one file
 * with the input, lets the child write to two others, waits for its end and only then copies these
 * into the caller's blocks, so neither side can block on a full pipe. Paths and the user name pass
 * through AnsiToUtf8 on their way out.
 */
#include "qtk/sys/system/crSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/system/Spawn.h"
#include "platform/system/SysQuery.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/reg/crReg.h"

namespace QTK {

namespace Debug {
void InstallStartupReport();
}

namespace {

std::string g_appName;
// In both cached registry values, empty means not read yet.
std::string g_regAppName;
std::string g_regLanguage;

char g_execFilename[1024] = "GetExecFilename doesnt work in console builds";
char g_execDirectory[1024] = "GetExecDirectory doesnt work in console builds";
bool g_execComputed = false;

char g_errorBoxText[8192];

constexpr size_t kCommandLineBuffer = 32768;

// Reads one value of the application's key; any registry failure gives "".
// Reading creates no keys: a query leaves no file behind.
std::string ReadAppValue(const char* value) {
  try {
    RegKey root;
    RegKey software = RegKey::OpenExisting(root, "Software");
    RegKey maker = RegKey::OpenExisting(software, kRegistryMaker);
    RegKey app = RegKey::OpenExisting(maker, g_appName);
    std::string text = app.ReadString(value);
    app.Close();
    maker.Close();
    software.Close();
    return text;
  } catch (const Exception&) {
    return std::string();
  }
}

// Splits the path after its last slash: "/opt/game/run" gives the name "run" and the folder
// "/opt/game/". On failure both buffers keep their initial texts and g_execComputed stays false.
bool ComputeExecPaths() {
  std::string path = Platform::ExecutablePath();
  if (path.empty() || path.size() >= sizeof g_execDirectory) return false;
  path = AnsiToUtf8(path);
  ToForwardSlashes(path);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::snprintf(g_execFilename, sizeof g_execFilename, "%s", name.c_str());
  std::snprintf(g_execDirectory, sizeof g_execDirectory, "%s", folder.c_str());
  g_execComputed = true;
  return true;
}

// The longest form carries 16 bits, so it serves codes up to 0xFFFF. AnsiToUtf8 passes single
// bytes, which need two bytes at most: 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, u32 code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of a valid UTF-8 sequence at p (at most n bytes), or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  size_t length;
  u32 minimum;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are no lead bytes, since they could only begin overlong forms of codes below
  // 0x80.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (n < length) return 0;
  // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask
  // 0x0F, so the code grows from 2 to 0x82 to 0x20AC.
  u32 code = c & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms, surrogates and codes beyond Unicode: E0 80 80 yields 0, which is below
  // the minimum of 0x800 for three bytes.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string ErrnoText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "";
}

// Entries of -1 are skipped, so this also works when only some of the files were created.
void CloseAll(const int (&fds)[3]) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// A single write may take fewer bytes than offered, so the loop goes on from where the last one
// stopped. A result of 0 counts as failure, as retrying it might never end.
void WriteAllFd(int fd, const u8* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetThrowSite("crSystem", __LINE__);
      throw ExRunProcessFailed();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

i32 ClassifyOSVersion(u32 platform, u32 major, u32 minor, u32 build) {
  if (platform == 1) {
    if (major != 4) return kOSUnknown;
    if (minor < 10) return kOSWin95;
    // Windows 9x keeps the version number in the high word of the build, so only the low word is
    // compared: 0x040A08AE has the low word 2222 and gives kOSWin98SE.
    if (minor < 90) return (build & 0xFFFF) < 2222 ? kOSWin98 : kOSWin98SE;
    return kOSWinME;
  }
  if (platform == 2) {
    if (major < 4) return kOSNT3;
    if (major == 4) return minor == 0 ? kOSNT4 : kOSUnknown;
    if (major == 5) {
      if (minor == 0) return kOSWin2000;
      if (minor == 1) return kOSWinXP;
      if (minor == 2) return kOSWin2003;
      return kOSUnknown;
    }
    if (major == 6) return kOSModern;
    return kOSUnknown;
  }
  return kOSUnknown;
}

i32 GetOSVersion() { return kOSModern; }

// The range test relies on the 9x classes being numbered without a gap. With GetOSVersion fixed at
// kOSModern the answer is false.
bool IsWin9x() {
  i32 v = GetOSVersion();
  return v >= kOSWin95 && v <= kOSWinME;
}

// The cached values belong to the old name's registry key, so they are emptied and the next query
// reads the new key. A null name is stored as an empty one.
void SetAppName(const char* name) {
  g_appName = name ? name : "";
  g_regAppName.clear();
  g_regLanguage.clear();
  // Every log the application opens from now on starts with the start-up report.
  Debug::InstallStartupReport();
}

const std::string& GetAppNameRaw() { return g_appName; }

// While the cache is empty, each call reads the registry again. Once a call without noDefault has
// cached the application name, calls with noDefault return it too.
std::string GetAppName(bool noDefault) {
  if (g_regAppName.empty()) {
    g_regAppName = ReadAppValue("AppName");
    if (g_regAppName.empty() && !noDefault) g_regAppName = g_appName;
  }
  return g_regAppName;
}

std::string GetLanguage() {
  if (g_regLanguage.empty()) {
    g_regLanguage = ReadAppValue("Language");
    if (g_regLanguage.empty()) g_regLanguage = "English";
  }
  return g_regLanguage;
}

std::string GetSpecialFolder(i32 id) {
  std::string folder;
  switch (id) {
    case kFolderAppData:
      folder = Platform::DataHome();
      break;
    case kFolderMyDocuments:
      folder = Platform::UserDir("DOCUMENTS", "Documents");
      break;
    case kFolderMyPictures:
      folder = Platform::UserDir("PICTURES", "Pictures");
      break;
    default:
      return std::string();
  }
  // Only an absolute path is passed on; a relative one is treated like a folder that is not known.
  if (folder.empty() || folder[0] != '/') return std::string();
  return AnsiToUtf8(folder);
}

std::string GetAppDataFolder() { return GetSpecialFolder(kFolderAppData); }
std::string GetMyDocumentsFolder() { return GetSpecialFolder(kFolderMyDocuments); }
std::string GetMyPicturesFolder() { return GetSpecialFolder(kFolderMyPictures); }

const char* GetExecFilename() {
  if (!g_execComputed) ComputeExecPaths();
  return g_execFilename;
}

const char* GetExecDirectory() {
  if (!g_execComputed) ComputeExecPaths();
  return g_execDirectory;
}

std::string GetUserName() {
  std::string name;
  if (!Platform::UserName(name)) return "UNKNOWN";
  return AnsiToUtf8(name);
}

// The scan moves on by a whole sequence or, at a stray byte, by one, so it falls back into step
// after damaged text. Bytes C3 28 become C3 83 followed by an unchanged "(".
std::string AnsiToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (p[i] == 0) break;  // the result ends at the first zero byte
    size_t length = Utf8SequenceLength(p + i, n - i);
    if (length == 0) {
      AppendUtf8(out, p[i]);
      ++i;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), length);
      i += length;
    }
  }
  return out;
}

void ToForwardSlashes(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p) {
    if (*p != '\\') continue;
    // At worst p[1] is the terminating zero, so looking ahead stays inside the string.
    if (p[1] == '\\') {
      ++p;  // a pair stays as it is
      continue;
    }
    *p = '/';
  }
}

void ToForwardSlashes(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    // Skipping the second backslash keeps it from being seen as a single one. Of three in a row,
    // the first two stay and the third becomes '/'.
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      ++i;
      continue;
    }
    text[i] = '/';
  }
}

void ErrorBox(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_errorBoxText, sizeof g_errorBoxText, format ? format : "", args);
  va_end(args);
  std::string line = std::string(caption ? caption : "") + ": " + g_errorBoxText + "\n";
  Debug::WriteLog(line.c_str(), line.size());
  // Standard error stands for the box when the log does not copy lines there.
  if (!Debug::GetDebuggerOutput()) {
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
}

const char* GetErrorBoxText() { return g_errorBoxText; }

int CreateTempFile() {
  int fd = Platform::CreateAnonymousTempFile(Platform::TempFolder());
  if (fd >= 0) return fd;
  // The text is fetched before logging, which could overwrite errno.
  std::string message = ErrnoText(errno);
  QTK_LOG_ERROR(g_dcSystem, "Failed to create temp file chTempFilename: %s", message.c_str());
  SetThrowSite("crSystem", __LINE__);
  throw ExCantCreateTempFile();
}

void CopyFileToBlock(int fd, const RCPtr<IBlock>& block) {
  struct stat st {};
  // Block sizes have 32 bits, so a file of 4 GiB or more is refused before the cast could cut its
  // length.
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<u64>(st.st_size) > 0xFFFFFFFFu) {
    SetThrowSite("crSystem", __LINE__);
    throw ExRunProcessFailed();
  }
  u32 size = static_cast<u32>(st.st_size);
  block->SetSize(size);
  std::vector<u8> buffer(65536);
  u32 done = 0;
  while (done < size) {
    size_t want = std::min<size_t>(buffer.size(), size - done);
    // pread takes its own offset, so the file position left by earlier writes plays no part.
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank: the rest stays as SetSize left it
    block->Write(done, buffer.data(), static_cast<u32>(n));
    done += static_cast<u32>(n);
  }
  if (done < size) block->SetSize(done);
}

u32 RunProcess(const char* folder, const char* commandLine, const RCPtr<IBlock>& input, const RCPtr<IBlock>& output,
               const RCPtr<IBlock>& error) {
  std::string line = commandLine ? commandLine : "";
  if (line.size() >= kCommandLineBuffer) line.resize(kCommandLineBuffer - 1);
  return RunProcess(folder, Platform::SplitCommandLine(line), input, output, error);
}

u32 RunProcess(const char* folder, const std::vector<std::string>& argv, const RCPtr<IBlock>& input,
               const RCPtr<IBlock>& output, const RCPtr<IBlock>& error) {
  // The joined text serves the log alone; the spawn receives argv itself, with its argument
  // boundaries intact.
  std::string shown;
  for (const std::string& a : argv) shown += (shown.empty() ? "" : " ") + a;
  if (!input || !output || !error) {
    QTK_LOG_ERROR(g_dcSystem, "Failed to run process %s %s: %s\n", "", shown.c_str(), "missing stream block");
    SetThrowSite("crSystem", __LINE__);
    throw ExRunProcessFailed();
  }
  int fds[3] = {-1, -1, -1};
  // Any exception from here on, including one thrown by a block, reaches the handler below, which
  // closes the files opened so far.
  try {
    for (int& fd : fds) fd = CreateTempFile();
    u32 inputSize = input->GetSize();
    // With an empty input block the file stays empty, and the child meets the end of its input at
    // once.
    if (inputSize != 0) {
      std::vector<u8> data(inputSize);
      input->Read(0, data.data(), inputSize);
      // Writing leaves the file position at the end, so it is set back to 0 for the child to read
      // from the start.
      WriteAllFd(fds[0], data.data(), data.size());
      ::lseek(fds[0], 0, SEEK_SET);
    }
    int pid = -1;
    int rc = Platform::SpawnProcess(folder, argv, fds[0], fds[1], fds[2], pid);
    if (rc != 0) {
      CloseAll(fds);
      // The throw below lands in this function's own handler. Without the reset it would close the
      // same numbers again, which by then may belong to other files.
      fds[0] = fds[1] = fds[2] = -1;
      std::string message = ErrnoText(rc);
      QTK_LOG_ERROR(g_dcSystem, "Failed to run process %s %s: %s\n", "", shown.c_str(), message.c_str());
      SetThrowSite("crSystem", __LINE__);
      throw ExRunProcessFailed();
    }
    // The copies must wait for the child's end, or they could miss output it has yet to write.
    u32 exitCode = Platform::WaitProcess(pid);
    CopyFileToBlock(fds[1], output);
    CopyFileToBlock(fds[2], error);
    CloseAll(fds);
    return exitCode;
  } catch (...) {
    CloseAll(fds);
    throw;
  }
}

}  // namespace QTK
