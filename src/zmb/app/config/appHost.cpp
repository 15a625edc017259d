/*
 * Answers questions about the host, such as folders, language and executable path, through one
 * process-wide table of replaceable functions. GetHostQueries builds the table with its defaults
 * on first use, and GetExecutableFolder asks through it, so a replaced entry takes effect there
 * too.
 */
#include "zmb/app/config/appHost.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/sdl/SdlVideo.h"
#include "qtk/sys/system/crSystem.h"

namespace ZMB {
namespace {

std::string DefaultExecutablePath() {
  char buffer[1024];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminating zero and cuts a long path silently, so a completely filled buffer
  // counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x && *x) || (wayland && *wayland);
}

void DefaultShowMessage(const char* title, const char* text) {
  if (HasDisplay() && Platform::Sdl::ShowWarningBox(title, text)) return;
  QTK::ErrorBox(title, "%s", text);  // the log and standard error
}

HostQueries MakeDefaults() {
  HostQueries q;
  q.appDataFolder = [] { return QTK::GetAppDataFolder(); };
  q.picturesFolder = [] { return QTK::GetMyPicturesFolder(); };
  q.documentsFolder = [] { return QTK::GetMyDocumentsFolder(); };
  q.appTitle = [] { return QTK::GetAppName(); };
  q.language = [] { return QTK::GetLanguage(); };
  q.executablePath = DefaultExecutablePath;
  q.showMessage = DefaultShowMessage;
  return q;
}

}  // namespace

HostQueries& GetHostQueries() {
  static HostQueries queries = MakeDefaults();
  return queries;
}

// Assigns into the existing table, so references obtained earlier stay valid and see the defaults.
void ResetHostQueries() { GetHostQueries() = MakeDefaults(); }

void SetAppName(const std::string& name) { QTK::SetAppName(name.c_str()); }
const std::string& GetAppName() { return QTK::GetAppNameRaw(); }

std::string GetExecutableFolder() {
  std::string path = GetHostQueries().executablePath();
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  // Keeps the slash: "/opt/game/run" gives "/opt/game/".
  return path.substr(0, slash + 1);
}

std::string EnsureTrailingSlash(const std::string& folder) {
  // An empty folder stays empty; adding a slash would turn it into the root directory.
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

}  // namespace ZMB
