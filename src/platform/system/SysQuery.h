// Thin queries of the machine, the user and the standard folders over POSIX and
// Linux: XDG base directories, /proc/self/exe, getpwuid_r, cpuid and
// /proc/cpuinfo, sysinfo, statvfs and uname.
#pragma once
#include <cstdint>
#include <string>

namespace Platform {

// The user's home folder: $HOME when absolute, else the password entry's.
std::string HomeFolder();
// $XDG_CONFIG_HOME (when absolute), else <home>/.config. No final slash.
std::string ConfigHome();
// $XDG_DATA_HOME (when absolute), else <home>/.local/share. No final slash.
std::string DataHome();
// A user folder of xdg-user-dirs ("DOCUMENTS", "PICTURES"): $XDG_<name>_DIR
// when set, else the line of <config>/user-dirs.dirs, else <home>/<fallback>.
std::string UserDir(const char* name, const char* fallback);
// The user's temporary folder: $TMPDIR when absolute, else /tmp. No final slash.
std::string TempFolder();

// The running executable's full path, empty when /proc/self/exe cannot be read.
std::string ExecutablePath();
// The login name of the effective user; false when it cannot be read.
bool UserName(std::string& name);

// The processor identification instruction (all zero when unavailable).
void CpuId(uint32_t leaf, uint32_t regs[4]);
// The first value of the field in /proc/cpuinfo ("model name", "vendor_id",
// "cpu MHz"), empty when absent.
std::string CpuInfoField(const char* field);
// The number of online processors.
unsigned ProcessorCount();

struct MemoryStatus {
  uint64_t totalPhysical = 0;
  uint64_t freePhysical = 0;
  uint64_t totalSwap = 0;
  uint64_t freeSwap = 0;
  unsigned loadPercent = 0;  // share of physical memory in use
};
bool GetMemoryStatus(MemoryStatus& status);
// Free bytes for an unprivileged user on the file system that holds the path; 0 on failure.
uint64_t DiskFreeBytes(const char* path);

struct OsVersion {
  std::string name;     // "Linux"
  std::string release;  // "6.1.0-13-amd64"
  std::string version;  // the kernel's build text
  unsigned major = 0, minor = 0, patch = 0;
};
bool GetOsVersion(OsVersion& version);

}  // namespace Platform
