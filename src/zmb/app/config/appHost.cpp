#include "zmb/app/config/appHost.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qtk/sys/log/crDebug.h"

#if __has_include("qtk/sys/system/crSystem.h")
#include "qtk/sys/system/crSystem.h"
#define ZMB_HAVE_SYSTEM_QUERIES 1
#endif

namespace ZMB {
namespace {

std::string g_appName;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::string(value) : fallback;
}

std::string HomeFolder() { return EnvOr("HOME", "/tmp"); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DefaultAppData() { return EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share"); }

std::string DefaultPictures() {
  std::string dir = EnvOr("XDG_PICTURES_DIR", "");
  if (!dir.empty()) return dir;
  dir = HomeFolder() + "/Pictures";
  return IsFolder(dir) ? dir : std::string();
}

std::string DefaultDocuments() {
  std::string dir = EnvOr("XDG_DOCUMENTS_DIR", "");
  if (!dir.empty()) return dir;
  dir = HomeFolder() + "/Documents";
  return IsFolder(dir) ? dir : HomeFolder();
}

std::string DefaultExecutablePath() {
  char buffer[1024];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

void DefaultShowMessage(const char* title, const char* text) {
  QTK::Debug::SetLogSite(__FILE__, __LINE__);
  QTK::Debug::PrintError(&QTK::g_dcDebug, "%s", text);
  if (HasDisplay() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr) == 0) return;
  // Without a box the message must still reach the user: the log copies its
  // lines to standard error only while that output is switched on.
  if (!QTK::g_dcDebug.enabled || !QTK::Debug::GetDebuggerOutput()) std::fprintf(stderr, "%s\n", text);
}

HostQueries MakeDefaults() {
  HostQueries q;
#ifdef ZMB_HAVE_SYSTEM_QUERIES
  q.appDataFolder = [] { return QTK::GetAppDataFolder(); };
  q.picturesFolder = [] { return QTK::GetMyPicturesFolder(); };
  q.documentsFolder = [] { return QTK::GetMyDocumentsFolder(); };
  q.appTitle = [] { return QTK::GetAppName(); };
  q.language = [] { return QTK::GetLanguage(); };
#else
  q.appDataFolder = DefaultAppData;
  q.picturesFolder = DefaultPictures;
  q.documentsFolder = DefaultDocuments;
  q.appTitle = [] { return g_appName; };
  q.language = [] { return std::string("English"); };
#endif
  q.executablePath = DefaultExecutablePath;
  q.showMessage = DefaultShowMessage;
  return q;
}

}  // namespace

HostQueries& GetHostQueries() {
  static HostQueries queries = MakeDefaults();
  return queries;
}

void ResetHostQueries() { GetHostQueries() = MakeDefaults(); }

void SetAppName(const std::string& name) {
  g_appName = name;
#ifdef ZMB_HAVE_SYSTEM_QUERIES
  QTK::SetAppName(name.c_str());
#endif
}
const std::string& GetAppName() { return g_appName; }

std::string GetExecutableFolder() {
  std::string path = GetHostQueries().executablePath();
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string EnsureTrailingSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

}  // namespace ZMB
