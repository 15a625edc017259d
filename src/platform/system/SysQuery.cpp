/*
 * Answers questions about the user's folders, the processor, memory, disks and the kernel by
 * asking the system anew on each call; nothing is cached. The folder functions build on one
 * another: an absolute environment value wins, and otherwise the path is derived from HomeFolder,
 * which itself falls back to the password entry. Failures show as an empty string, zero, false or
 * a default value, so callers have no errno to interpret.
 */
#include "platform/system/SysQuery.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Platform {
namespace {

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

std::string PasswordHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // 16384 serves when the system names no limit. The strings of the entry lie inside this buffer,
  // so the folder is copied out before the function returns.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::string();
  return found->pw_dir;
}

// "/home/a//" becomes "/home/a", while the root folder "/" keeps its only slash.
std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string XdgHome(const char* variable, const char* below) {
  const char* value = std::getenv(variable);
  if (IsAbsolute(value)) return WithoutFinalSlash(value);
  return HomeFolder() + below;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return WithoutFinalSlash(home);
  return WithoutFinalSlash(PasswordHome());
}

std::string ConfigHome() { return XdgHome("XDG_CONFIG_HOME", "/.config"); }
std::string DataHome() { return XdgHome("XDG_DATA_HOME", "/.local/share"); }

std::string UserDir(const char* name, const char* fallback) {
  std::string variable = std::string("XDG_") + name + "_DIR";
  const char* value = std::getenv(variable.c_str());
  if (IsAbsolute(value)) return WithoutFinalSlash(value);
  std::string home = HomeFolder();
  // Lines of user-dirs.dirs read: XDG_DOCUMENTS_DIR="$HOME/Documents"
  std::ifstream in(ConfigHome() + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // The "=" is part of the comparison, so a longer variable name with the same beginning does
    // not match, nor does a commented line.
    if (line.compare(0, variable.size() + 1, variable + "=") != 0) continue;
    std::string text = line.substr(variable.size() + 1);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    // With the home /home/a, "$HOME/Documents" becomes /home/a/Documents. A value that is still
    // not absolute is passed over and the search goes on.
    if (text.compare(0, 5, "$HOME") == 0) text = home + text.substr(5);
    if (IsAbsolute(text.c_str())) return WithoutFinalSlash(text);
  }
  return home + "/" + fallback;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  if (IsAbsolute(tmp)) return WithoutFinalSlash(tmp);
  return "/tmp";
}

std::string ExecutablePath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the string is bounded by the length it returned.
  return std::string(path, static_cast<size_t>(n));
}

bool UserName(std::string& name) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name ||
      !*found->pw_name)
    return false;
  // Written only on success; a failed call leaves the caller's string as it was.
  name = found->pw_name;
  return true;
}

void CpuId(uint32_t leaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 for a leaf above the processor's maximum, and the zeros set above then
  // stand. The order is EAX, EBX, ECX, EDX.
  if (__get_cpuid(leaf, &a, &b, &c, &d)) {
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
  }
#else
  (void)leaf;
#endif
}

std::string CpuInfoField(const char* field) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  size_t length = std::strlen(field);
  while (std::getline(in, line)) {
    // This is only a prefix test: the field "model" also gets past it on a "model name" line,
    // which the check after the colon search then rejects.
    if (line.compare(0, length, field) != 0) continue;
    size_t colon = line.find(':', length);
    if (colon == std::string::npos) continue;
    // Only blanks and tabs may stand between the name and its colon.
    if (line.find_first_not_of(" \t", length) != colon) continue;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return std::string();
}

unsigned ProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

bool GetMemoryStatus(MemoryStatus& status) {
  status = MemoryStatus();
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return false;
  // sysinfo gives its amounts in multiples of mem_unit; a unit of 0 is taken as 1 so that the
  // products do not vanish.
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  status.totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
  status.freePhysical = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
  status.totalSwap = static_cast<uint64_t>(info.totalswap) * unit;
  status.freeSwap = static_cast<uint64_t>(info.freeswap) * unit;
  // Prefer the kernel's estimate of available memory, which counts the page cache.
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unitText;
  while (in >> key >> kib >> unitText) {
    if (key == "MemAvailable:") {
      status.freePhysical = kib * 1024u;
      break;
    }
  }
  // The two figures come from different sources, and a free amount above the total would make the
  // unsigned subtraction below wrap. With 8 GiB in total and 2 GiB free the load is 75.
  if (status.freePhysical > status.totalPhysical) status.freePhysical = status.totalPhysical;
  if (status.totalPhysical > 0)
    status.loadPercent =
        static_cast<unsigned>((status.totalPhysical - status.freePhysical) * 100u / status.totalPhysical);
  return true;
}

uint64_t DiskFreeBytes(const char* path) {
  struct statvfs fs {};
  if (!path || ::statvfs(path, &fs) != 0) return 0;
  // f_bavail counts blocks of f_frsize bytes, not of f_bsize: 1000 blocks of 4096 bytes give
  // 4096000.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

bool GetOsVersion(OsVersion& version) {
  version = OsVersion();
  struct utsname names {};
  if (::uname(&names) != 0) return false;
  version.name = names.sysname;
  version.release = names.release;
  version.version = names.version;
  unsigned parts[3] = {0, 0, 0};
  const char* p = names.release;
  for (int i = 0; i < 3 && *p; ++i) {
    char* end = nullptr;
    unsigned long value = std::strtoul(p, &end, 10);
    // "6.1.0-13-amd64" gives 6, 1 and 0 and stops at the dash; "5.15" leaves the patch number 0.
    if (end == p) break;
    parts[i] = static_cast<unsigned>(value);
    p = end;
    if (*p != '.') break;
    ++p;
  }
  version.major = parts[0];
  version.minor = parts[1];
  version.patch = parts[2];
  return true;
}

}  // namespace Platform
