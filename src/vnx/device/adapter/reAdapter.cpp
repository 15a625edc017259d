/*
 * Answers questions about adapter 0 through short-lived system objects, with no render device
 * needed. GetAdapterInfo fills a process-wide cache that the version getters, the description and
 * the hardware hash share. The ini and profile memory readings, GetShaderVersion and
 * IsNoInstancingAdapter bypass that cache and query again on each call. ResetAdapterInfo drops the
 * cache together with the GPU class's stored shader version, since both describe the same adapter.
 */
#include "vnx/device/adapter/reAdapter.h"

#include <cstring>
#include <utility>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"

namespace VNX {
namespace {

namespace Gfx = Platform::Gfx;

struct AdapterCache {
  bool loaded = false;
  Gfx::AdapterIdentifier identifier;
  Gfx::Caps caps;
};
AdapterCache g_cache;
QTK::RCPtr<QTK::IVersion> g_version;

// A system object for the queries and its release. Null when none can be
// made or it has no adapter 0.
struct QuerySystem {
  // This initializer runs before the constructor body, so the body can already test the pointer.
  Gfx::System* system = Gfx::CreateSystem(nullptr);
  QuerySystem() {
    if (system && system->GetAdapterCount() == 0) {
      system->Release();
      system = nullptr;
    }
  }
  ~QuerySystem() {
    if (system) system->Release();
  }
  // A copy would release the same system object twice.
  QuerySystem(const QuerySystem&) = delete;
  QuerySystem& operator=(const QuerySystem&) = delete;
};

// Builds the word by shifts, so the result does not depend on the host's byte order or on
// alignment: bytes 78 56 34 12 give 0x12345678.
QTK::u32 LittleEndianWord(const QTK::u8* bytes) {
  return QTK::u32(bytes[0]) | QTK::u32(bytes[1]) << 8 | QTK::u32(bytes[2]) << 16 | QTK::u32(bytes[3]) << 24;
}


}  // namespace

bool GetAdapterInfo() {
  if (g_cache.loaded) return true;
  QuerySystem query;
  if (!query.system) return false;
  // A query that fails leaves its record zero.
  Gfx::AdapterIdentifier identifier;
  if (Gfx::Failed(query.system->GetAdapterIdentifier(0, 0, &identifier))) identifier = Gfx::AdapterIdentifier();
  Gfx::Caps caps;
  if (Gfx::Failed(query.system->GetDeviceCaps(0, Gfx::kDevTypeHal, &caps))) {
    caps = Gfx::Caps();
    caps.pixelShaderVersion = caps.vertexShaderVersion = 0;
  }
  g_cache.identifier = identifier;
  g_cache.caps = caps;
  // Set even when a query failed, so the zero records stand until ResetAdapterInfo. Only a missing
  // system object or adapter leaves it false.
  g_cache.loaded = true;
  return true;
}

QTK::u32 GetAdapterPixelShaderVersion() { return GetAdapterInfo() ? g_cache.caps.pixelShaderVersion & 0xFFFF : 0; }
QTK::u32 GetAdapterVertexShaderVersion() { return GetAdapterInfo() ? g_cache.caps.vertexShaderVersion & 0xFFFF : 0; }

std::string GetAdapterDescription() {
  if (!GetAdapterInfo()) return std::string();
  const char* text = g_cache.identifier.description;
  // The length is bounded by the array, so a description that fills it without a terminator is
  // still read correctly.
  return std::string(text, strnlen(text, sizeof(g_cache.identifier.description)));
}

QTK::u32 GetHardwareHash() {
  if (!GetAdapterInfo()) return 0xFFFFFFFFu;
  const Gfx::AdapterIdentifier& id = g_cache.identifier;
  // Everything is folded in by XOR. Vendor 0x1002 gives 0x10020000; with an all-zero identifier
  // and device 0x7100 the hash is 0x10027100 before the version parts.
  QTK::u32 hash = id.vendorId << 16;
  for (int word = 0; word < 4; ++word) hash ^= LittleEndianWord(id.deviceIdentifier + word * 4);
  hash ^= id.deviceId;
  if (g_version) {
    hash ^= static_cast<QTK::u32>(g_version->GetMajor());
    hash ^= static_cast<QTK::u32>(g_version->GetMinor());
    hash ^= static_cast<QTK::u32>(g_version->GetNumber());
    hash ^= static_cast<QTK::u32>(g_version->GetBuild());
  }
  return hash;
}

void SetHardwareHashVersion(QTK::RCPtr<QTK::IVersion> version) { g_version = std::move(version); }

QTK::i32 GetIniVideoMemory() {
  try {
    QTK::RCPtr<QTK::IIni> ini = QTK::LoadIni("AppData/options.ini");
    return ini ? ini->GetInt("Device", "VideoMem") : 0;
  } catch (const QTK::Exception&) {
    return 0;
  }
}

QTK::i32 GetDxDiagVideoMemory() {
  QuerySystem query;
  if (!query.system) return 0;
  return static_cast<QTK::i32>(query.system->GetProfile().videoMemoryMB);
}

QTK::u32 GetShaderVersion() {
  QuerySystem query;
  if (!query.system) return 0;
  Gfx::Caps caps;
  if (Gfx::Failed(query.system->GetDeviceCaps(0, Gfx::kDevTypeHal, &caps))) return 0;
  return caps.pixelShaderVersion & 0xFFFF;
}

bool IsNoInstancingAdapter() {
  QuerySystem query;
  if (!query.system) return false;
  Gfx::AdapterIdentifier id;
  if (Gfx::Failed(query.system->GetAdapterIdentifier(0, 0, &id))) return false;
  // strstr needs a terminated string, so the last byte is forced to zero before the search.
  id.description[sizeof(id.description) - 1] = 0;
  if (id.vendorId != 0x1002) return false;
  for (const char* model : {"9250", "9200", "9000"})
    if (std::strstr(id.description, model)) return true;
  return false;
}

void ResetGpuClassVersion();

void ResetAdapterInfo() {
  g_cache = AdapterCache();
  ResetGpuClassVersion();
}

}  // namespace VNX
