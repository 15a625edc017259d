#include "zmb/app/config/appConfig.h"

#include <strings.h>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/crMain.h"
#include "zmb/app/config/appHost.h"

#include "qtk/sys/reg/crReg.h"

namespace ZMB {

QTK::RCPtr<QTK::IIni> g_Config;
bool g_Developer = false;

namespace {

IRegistryWriter* g_registry = nullptr;
bool g_configWarningShown = false;

// The ini of a file of the chain, or null when it is missing or cannot be read.
// The name may come from the command line, so a name no file system accepts
// counts as missing.
QTK::RCPtr<QTK::IIni> TryLoad(const char* path) {
  try {
    if (!QTK::FS::Exists(path)) return QTK::RCPtr<QTK::IIni>();
    return QTK::LoadIni(path);
  } catch (const QTK::Exception&) {
    return QTK::RCPtr<QTK::IIni>();
  }
}

void MergeFile(const QTK::RCPtr<QTK::IIni>& config, const char* path) {
  if (QTK::RCPtr<QTK::IIni> ini = TryLoad(path)) QTK::MergeIni(config, ini);
}

// The file named by the first "-ini=" argument, or empty when there is none.
std::string CommandLineIniFile() {
  static const char kPrefix[] = "-ini=";
  const size_t prefixLength = sizeof kPrefix - 1;
  for (QTK::i32 i = 0; i < QTK::GetArgCount(); ++i) {
    const char* arg = QTK::GetArg(i);
    if (!arg || ::strncasecmp(arg, kPrefix, prefixLength) != 0) continue;
    std::string name = arg + prefixLength;
    if (name.size() < 4 || ::strcasecmp(name.c_str() + name.size() - 4, ".ini") != 0) name += ".ini";
    return name;
  }
  return std::string();
}

}  // namespace

bool IsTruthWord(const char* text) {
  if (!text) return false;
  return ::strcasecmp(text, "yes") == 0 || ::strcasecmp(text, "1") == 0 || ::strcasecmp(text, "true") == 0;
}

bool GetConfigFlag(const char* section, const char* key) {
  return g_Config && IsTruthWord(g_Config->GetString(section, key));
}

void LoadConfigChain() {
  // Everything reads settings through this object, so a configuration that cannot
  // be loaded leaves an empty one whose getters answer their defaults.
  QTK::RCPtr<QTK::IIni> config = TryLoad(kConfigFileName);
  if (!config) config = QTK::CreateIni();

  bool developerGate = true;
  QTK::RCPtr<QTK::IIni> user = TryLoad("user.ini");
  if (user) {
    const char* developer = user->GetString("System", "Developer");
    if (developer && !IsTruthWord(developer)) developerGate = false;
  }
  MergeFile(config, "AppData/options.ini");
  if (developerGate) MergeFile(config, "developer.ini");
  if (user) QTK::MergeIni(config, user);
  const std::string extra = CommandLineIniFile();
  if (!extra.empty()) MergeFile(config, extra.c_str());

  g_Config = config;  // releases the previous object
}

bool CheckConfigFilePresent() {
  if (QTK::FS::Exists(kConfigFileName)) return true;
  if (!g_configWarningShown) {
    g_configWarningShown = true;
    GetHostQueries().showMessage("Wrong Folder", kConfigMissingMessage);
  }
  return false;
}

void ResetConfigMissingWarning() { g_configWarningShown = false; }

// ---------------------------------------------------------------------------

void SetRegistryWriter(IRegistryWriter* writer) { g_registry = writer; }

namespace {
// The system library's registry keys.
class CRegKeyWriter : public IRegistryWriter {
 public:
  bool SetString(const std::string& key, const std::string& name, const std::string& value) override {
    try {
      QTK::RegKey opened = QTK::RegKey::Open(QTK::RegKey(), key);
      return opened.WriteString(name, value);
    } catch (const QTK::Exception&) {
      return false;
    }
  }
};
}  // namespace

void WriteRegistryEntries(QTK::IVersion& version, const char* configFileName, const std::string& appName) {
  CRegKeyWriter fallback;
  IRegistryWriter& registry = g_registry ? *g_registry : fallback;

  const std::string appKey = std::string(kRegistryRoot) + appName;
  registry.SetString(appKey, "Version", version.GetString());

  std::string folder;
  try {
    if (QTK::FS::GetOSPath(folder, configFileName)) {
      const size_t separator = folder.find_last_of("/\\");
      folder = separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
    } else {
      folder.clear();
    }
  } catch (const QTK::Exception&) {
    folder.clear();
  }
  registry.SetString(appKey, "Path", folder);

  const std::string executable = GetHostQueries().executablePath();
  // The root key without its trailing separator, as the registry names keys.
  std::string rootKey = kRegistryRoot;
  rootKey.pop_back();
  registry.SetString(rootKey, "LastRun", executable);
  registry.SetString(rootKey, "LastRunPath", folder);
}

}  // namespace ZMB
