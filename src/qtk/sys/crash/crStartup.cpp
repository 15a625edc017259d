/*
 * Gathers facts about the executable, processor, memory, disk and operating system and prints them
 * as the opening report of the debug log. InstallStartupReport registers a hook that calls
 * WriteStartupReport with the executable's path. The report fills a CPUInfo through GetCPUInfo
 * first, since the description, vendor, family and feature lines all read from it. Output goes
 * through Line and Empty, which print only while the debug channel is enabled.
 */
#include "qtk/sys/crash/crStartup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/system/SysQuery.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"

namespace QTK {
namespace {

// Text that does not fit is cut to size - 1 characters and still terminated.
void CopyText(char* out, size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

// Base family is bits 8 to 11 of the signature and base model bits 4 to 7; the extended fields are
// not added. Signature 0x306C3 gives family 6, model 12.
u32 Family(const CPUInfo& info) { return (info.signature >> 8) & 0xF; }
u32 Model(const CPUInfo& info) { return (info.signature >> 4) & 0xF; }

// Rounds up, so 1 byte counts as 1 and 1048577 bytes as 2, while 0 stays 0.
u32 MiB(u64 bytes) { return static_cast<u32>((bytes + 1048575u) / 1048576u); }

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text is passed as an argument and not as the format, so a percent sign in a path
  // or name prints as it is. Lines are cut at 1023 characters.
  if (g_dcDebug.enabled) Debug::Print(&g_dcDebug, "%s\r\n", text);
}

void Empty() {
  if (g_dcDebug.enabled) Debug::Print(&g_dcDebug, "\r\n");
}

void StartupReportHook() { Debug::WriteStartupReport(Platform::ExecutablePath().c_str()); }

}  // namespace

void GetCPUInfo(CPUInfo& info) {
  info = CPUInfo();
  u32 regs[4];
  Platform::CpuId(1, regs);
  info.signature = regs[0];
  info.features = regs[3];

  // The system's own field is preferred; the CPUID instruction is asked only when that is empty.
  std::string vendor = Platform::CpuInfoField("vendor_id");
  if (vendor.empty()) {
    u32 v[4];
    Platform::CpuId(0, v);
    char text[13] = {0};
    // CPUID leaf 0 spreads the vendor over EBX, EDX, ECX in that order, hence indices 1, 3, 2:
    // "Genu", "ineI", "ntel".
    std::memcpy(text, &v[1], 4);
    std::memcpy(text + 4, &v[3], 4);
    std::memcpy(text + 8, &v[2], 4);
    vendor = text;
  }
  CopyText(info.vendor, sizeof info.vendor, vendor);

  std::string name = Platform::CpuInfoField("model name");
  if (name.empty()) {
    u32 top[4];
    Platform::CpuId(0x80000000u, top);
    // Leaf 0x80000000 returns the highest extended leaf. The name occupies 0x80000002 to
    // 0x80000004, 16 bytes each, so all three must exist before they are read.
    if (top[0] >= 0x80000004u) {
      char text[49] = {0};
      for (u32 i = 0; i < 3; ++i) {
        u32 part[4];
        Platform::CpuId(0x80000002u + i, part);
        std::memcpy(text + i * 16, part, 16);
      }
      name = text;
      // Leading blanks used as padding are removed; a name of blanks alone becomes empty.
      size_t start = name.find_first_not_of(' ');
      name = start == std::string::npos ? std::string() : name.substr(start);
    }
  }
  CopyText(info.nameString, sizeof info.nameString, name);

  std::string mhz = Platform::CpuInfoField("cpu MHz");
  // Adding 0.5 before the cast rounds to the nearest whole number: "2893.6" gives 2894.
  if (!mhz.empty()) info.mhz = static_cast<u32>(std::strtod(mhz.c_str(), nullptr) + 0.5);
}

const char* GetVendorShortName(const char* vendor) {
  if (std::strcmp(vendor, "AuthenticAMD") == 0) return "AMD";
  if (std::strcmp(vendor, "CyrixInstead") == 0) return "Cyrix";
  if (std::strcmp(vendor, "GenuineIntel") == 0) return "Intel";
  return "Unknown processor";
}

// A listed vendor with an unlisted family or model yields "unknown family and model"; any other
// vendor yields an empty string.
std::string GetModelName(const CPUInfo& info) {
  u32 family = Family(info), model = Model(info);
  char text[64];
  if (std::strcmp(info.vendor, "GenuineIntel") == 0) {
    if (family == 6 && model == 1) return "Pentium Pro";
    // Tested before the plain family checks, because a family 6 processor with SSE would otherwise
    // be named Pentium II.
    if (info.features & kFeatureSSE) {
      std::snprintf(text, sizeof text, "Pentium III (Model %u)", model);
      return text;
    }
    if (family == 5) {
      std::snprintf(text, sizeof text, "Pentium (Model %u)", model);
      return text;
    }
    if (family == 6) {
      std::snprintf(text, sizeof text, "Pentium II (Model %u)", model);
      return text;
    }
    return "unknown family and model";
  }
  if (std::strcmp(info.vendor, "CyrixInstead") == 0) {
    if (family == 4 && model == 4) return "MediaGX (Model 4)";
    if (family == 5 && model == 2) return "6x86 (L) (Model 5)";
    if (family == 5 && model == 4) return "MediaGX MMX Enhaced (Model 4)";
    if (family == 6 && model == 0) return "M II (Model 0)";
    return "unknown family and model";
  }
  if (std::strcmp(info.vendor, "AuthenticAMD") == 0) {
    if (family == 4 && model == 0) return "486 or 5X86";
    if (family == 5 && model <= 3) {
      std::snprintf(text, sizeof text, "K5 (Model %u)", model);
      return text;
    }
    if (family == 5 && (model == 6 || model == 7)) {
      std::snprintf(text, sizeof text, "K6 (Model %u)", model);
      return text;
    }
    if (family == 5 && model == 8) return "K6-2 (Model 8)";
    if (family == 5 && model == 9) return "K6-3 (Model 9)";
    if (family == 6 && model == 0) return "K7 (Model 0) Engineering sample";
    if (family == 6 && model == 1) return "K7 (Model 1)";
    return "unknown family and model";
  }
  return std::string();
}

// The processor's own name string wins. Only without one is the name built from vendor and model,
// and only then is info.modelName filled, which is why info is not const.
std::string GetProcessorDescription(CPUInfo& info) {
  if (info.nameString[0]) return info.nameString;
  std::string model = GetModelName(info);
  CopyText(info.modelName, sizeof info.modelName, model);
  return std::string(GetVendorShortName(info.vendor)) + " " + model;
}

namespace Debug {

void WriteStartupReport(const char* executablePath) {
  if (!g_dcDebug.enabled) return;
  Line("*** executable info");
  Line("Name: %s", executablePath ? executablePath : "");
  u32 stamp = GetLinkTimeStamp();
  Line("Timestamp: %08x", stamp);
  time_t seconds = static_cast<time_t>(stamp);
  char date[64] = {0};
  if (ctime_r(&seconds, date)) {
    // ctime_r ends its text with a newline, removed here because Line adds its own line end. If
    // the conversion fails, the date stays empty.
    size_t n = std::strlen(date);
    if (n > 0 && date[n - 1] == '\n') date[n - 1] = '\0';
  }
  Line("Date: %s", date);
  Empty();

  CPUInfo cpu;
  GetCPUInfo(cpu);
  Line("*** hardware info");
  // The processor type of the system information: 8664 for x86-64 (AMD64).
  Line("Processor:   \t%d, count: %u", 8664, Platform::ProcessorCount());
  // The temporary string lives until the call ends, so its c_str() is valid while Line formats it.
  Line("CPU IdStr:   \t%s", GetProcessorDescription(cpu).c_str());
  Line("CPU Info:    \tVendor: %s, Family: %02x, Model: %02x", cpu.vendor, Family(cpu), Model(cpu));
  Line("MMX Present: \t%s", (cpu.features & kFeatureMMX) ? "Yes" : "No");
  Line("MyDocs folder: \t%s", GetMyDocumentsFolder().c_str());
  Line("AppData folder: \t%s", GetAppDataFolder().c_str());

  Platform::MemoryStatus memory;
  Platform::GetMemoryStatus(memory);
  Line("Phys. Memory  \t%u MBytes", MiB(memory.totalPhysical));
  Line("Memory In Use \t%u %%", memory.loadPercent);
  Line("Max Swap File \t%u MBytes", MiB(memory.totalSwap));
  Line("Free Swap File\t%u MBytes", MiB(memory.freeSwap));
  // The disk that holds the executable stands for the system drive.
  std::string folder = GetExecDirectory();
  // Without an absolute directory the root file system is measured instead. Free space is rounded
  // down, unlike the memory figures above.
  if (folder.empty() || folder[0] != '/') folder = "/";
  Line("Disk Free     \t%llu MBytes",
       static_cast<unsigned long long>(Platform::DiskFreeBytes(folder.c_str()) / 1048576u));
  Empty();
  Empty();

  Platform::OsVersion os;
  Platform::GetOsVersion(os);
  Line("*** OS info");
  Line("OS\t%s", os.name.empty() ? "Unknown" : os.name.c_str());
  Line("Version\t%u.%u.%u %s", os.major, os.minor, os.patch, os.version.c_str());
  Empty();
  Empty();

  Line("*** Debug::Init()");
  // The monotonic clock's milliseconds when the process started.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, with the fraction cut: 12 s and 345678901 ns give 12345.
  u64 nowMs = static_cast<u64>(now.tv_sec) * 1000u + static_cast<u64>(now.tv_nsec) / 1000000u;
  // Subtracting the run time so far moves the reading back to the start; the cast keeps the low 32
  // bits, which wrap after about 49.7 days.
  Line("Time (ms)\t %u", static_cast<u32>(nowMs - GetRunTime()));
  Empty();
  Empty();
}

// Only the hook's address is passed on; the executable path is looked up when the hook runs.
void InstallStartupReport() { SetStartupReport(&StartupReportHook); }

}  // namespace Debug
}  // namespace QTK
