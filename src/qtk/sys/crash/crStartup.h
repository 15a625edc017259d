// The start-up report at the top of every debug log, and the processor's
// identification.
#pragma once
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

struct CPUInfo {
  u32 reserved = 0;
  char vendor[16] = {0};       // "GenuineIntel", "AuthenticAMD", "CyrixInstead"
  u32 signature = 0;           // family in bits 8-11, model in bits 4-7
  u32 features = 0;            // bit 23 MMX, bit 25 SSE
  char nameString[48] = {0};   // the processor's own name, when it has one
  u32 mhz = 0;
  char modelName[64] = {0};    // composed by GetProcessorDescription
};

constexpr u32 kFeatureMMX = 1u << 23;
constexpr u32 kFeatureSSE = 1u << 25;

// Zeroes the record, then fills signature and features from cpuid leaf 1, and
// the vendor, the name string and the clock from /proc/cpuinfo ("vendor_id",
// "model name", "cpu MHz"), or from cpuid when /proc/cpuinfo lacks them.
void GetCPUInfo(CPUInfo& info);
// The name string when not empty; otherwise "<vendor short name> <model name>".
std::string GetProcessorDescription(CPUInfo& info);
// "AMD", "Cyrix", "Intel" or "Unknown processor".
const char* GetVendorShortName(const char* vendor);
// The model name of the vendor, family and model (empty for other vendors).
std::string GetModelName(const CPUInfo& info);

namespace Debug {

// Writes the report through category "Debug" (each line only while it is enabled).
void WriteStartupReport(const char* executablePath);
// Makes Debug::Init write the report into every new log.
void InstallStartupReport();

}  // namespace Debug
}  // namespace QTK
