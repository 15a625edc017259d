// What the start-up needs to know of the machine it runs on: the user's special
// folders, the executable, the application's title and language, and how a
// message reaches the user before any window exists. Each answer is a hook so
// that tests (and a later system-queries layer) can put their own in place.
#pragma once
#include <functional>
#include <string>

namespace ZMB {

struct HostQueries {
  // The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share).
  std::function<std::string()> appDataFolder;
  // The user's pictures folder, empty when there is none ($XDG_PICTURES_DIR,
  // else ~/Pictures when it exists).
  std::function<std::string()> picturesFolder;
  // The user's documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents, else home).
  std::function<std::string()> documentsFolder;
  // The full path of the running executable (/proc/self/exe), at most 1024 bytes.
  std::function<std::string()> executablePath;
  // The application's title (folder name below the application-data folder).
  std::function<std::string()> appTitle;
  // The language name that selects the packs of "Local/".
  std::function<std::string()> language;
  // Shows a message to the user: a box when a display exists, else the log and
  // standard error.
  std::function<void(const char* title, const char* text)> showMessage;
};

// The process-wide hooks; every member is set (defaults as described above; the
// title defaults to the application name given to SetAppName, the language to
// "English").
HostQueries& GetHostQueries();
// Puts every hook back to its default.
void ResetHostQueries();

// The application name given to the application's Init.
void SetAppName(const std::string& name);
const std::string& GetAppName();

// The folder of the running executable, with its trailing '/'.
std::string GetExecutableFolder();

// Appends '/' to a text that does not end in '/' or '\'; an empty text stays empty.
std::string EnsureTrailingSlash(const std::string& folder);

}  // namespace ZMB
