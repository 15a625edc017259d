// What the start-up needs to know of the machine it runs on: the user's special
// folders, the executable, the application's title and language, and how a
// message reaches the user before any window exists. Each answer is a hook over
// the system library's queries, so that tests can put their own in place.
#pragma once
#include <functional>
#include <string>

namespace ZMB {

struct HostQueries {
  // The user's application-data folder (QTK::GetAppDataFolder).
  std::function<std::string()> appDataFolder;
  // The user's pictures folder, empty when there is none (QTK::GetMyPicturesFolder).
  std::function<std::string()> picturesFolder;
  // The user's documents folder (QTK::GetMyDocumentsFolder).
  std::function<std::string()> documentsFolder;
  // The full path of the running executable (/proc/self/exe), at most 1024 bytes.
  std::function<std::string()> executablePath;
  // The application's title, the folder name below the application-data folder
  // (QTK::GetAppName: registry value "AppName", else the application name).
  std::function<std::string()> appTitle;
  // The language name that selects the packs of "Local/" (QTK::GetLanguage).
  std::function<std::string()> language;
  // Shows a message to the user: a box when a display exists, else the log and
  // standard error (QTK::ErrorBox).
  std::function<void(const char* title, const char* text)> showMessage;
};

// The process-wide hooks; every member is set (defaults as described above).
HostQueries& GetHostQueries();
// Puts every hook back to its default.
void ResetHostQueries();

// The application name given to the application's Init (QTK::SetAppName).
void SetAppName(const std::string& name);
const std::string& GetAppName();

// The folder of the running executable, with its trailing '/'.
std::string GetExecutableFolder();

// Appends '/' to a text that does not end in '/' or '\'; an empty text stays empty.
std::string EnsureTrailingSlash(const std::string& folder);

}  // namespace ZMB
