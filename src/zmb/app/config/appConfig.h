// The process-wide configuration: one ini object built by overlaying the
// configuration files in a fixed order, the developer-mode flag, and the values
// the program leaves in the registry at each start.
#pragma once
#include <string>

#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/version/crVersion.h"

namespace ZMB {

// The configuration object; every setting is read through it. Each rebuild
// replaces it as a whole, so nobody keeps the pointer across a rebuild. It is
// never null after the first LoadConfigChain.
extern QTK::RCPtr<QTK::IIni> g_Config;
// Developer mode, decided from [System] Developer when the user folders are mounted.
extern bool g_Developer;

// True only for "yes", "1" or "true" in any letter case; null is not set.
bool IsTruthWord(const char* text);
// [section] key of the configuration read as a truth word (false without a configuration).
bool GetConfigFlag(const char* section, const char* key);

inline constexpr const char* kConfigFileName = "config.ini";
inline constexpr const char* kConfigMissingMessage =
    "config.ini not found, are you running in the wrong folder?";

// Builds a new configuration object and installs it: "config.ini", then merged
// over it "AppData/options.ini", "developer.ini" (unless "user.ini" switches
// [System] Developer off), "user.ini" and the file of the first "-ini="
// argument (".ini" appended when missing). Files that are missing or cannot be
// loaded are skipped; without a loadable "config.ini" the chain starts from an
// empty object, so the getters give their defaults.
void LoadConfigChain();

// Shows kConfigMissingMessage once per process when "config.ini" does not
// exist; true when it exists. Start-up goes on either way.
bool CheckConfigFilePresent();
// Lets the next CheckConfigFilePresent show its message again (a new start).
void ResetConfigMissingWarning();

// ---------------------------------------------------------------------------
// Registry. The program writes four string values at each start and never reads
// them back.

// Where registry values go. Keys are paths below HKEY_LOCAL_MACHINE with '\'.
class IRegistryWriter {
 public:
  virtual ~IRegistryWriter() = default;
  // Creates the key when needed and sets the string value; false on failure.
  virtual bool SetString(const std::string& key, const std::string& name, const std::string& value) = 0;
};

inline constexpr const char* kRegistryRoot = "SOFTWARE\\Quenlor Games\\";

// The registry the start-up writes to; null means the system library's registry
// keys (QTK::RegKey). Not owned.
void SetRegistryWriter(IRegistryWriter* writer);

// Writes "Version" and "Path" under kRegistryRoot + application name, and
// "LastRun" (the executable) and "LastRunPath" (= "Path") under kRegistryRoot.
// "Path" is the operating-system folder of the configuration file with its
// trailing separator. Failures are ignored.
// The version is written in its long form, "%d.%02d.%03d" (IVersion::GetString).
void WriteRegistryEntries(QTK::IVersion& version, const char* configFileName, const std::string& appName);

}  // namespace ZMB
