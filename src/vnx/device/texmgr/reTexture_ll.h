// The texture table: one entry per registered texture name, indexed by a small
// stable id. Each entry keeps the name as first asked for, the file it resolved
// to, the image size and format once read, and the device texture once made.
// Textures are made on first use (or, for names registered for background
// reading, when their read completes); entries are never removed.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crPoint.h"
#include "vnx/device/tex/txDDSReader.h"
#include "vnx/device/tex/txNameHash.h"

namespace QTK {
class IAsyncReader;
}

namespace VNX {

namespace Gfx = Platform::Gfx;

// How a name is registered; the same name under two kinds gives two ids.
enum class TextureKind : int32_t {
  Static = 0,   // made synchronously on first use
  Dynamic = 1,  // as Static; a ".dds" file is marked for streaming
  Async = 2,    // the file is read in the background from registration on
};

struct TextureEntry {
  std::string name;      // exactly as first requested
  std::string fileName;  // empty when no file was found (served from an atlas only)
  bool dynamic = false;
  Gfx::BaseTexture* texture = nullptr;  // one reference owned; null until made
  QTK::Point size;                      // {0, 0, no z} until read
  uint32_t format = 0;
  bool infoLoaded = false;  // also after a failed read, so it is not retried
  bool aliasResolved = false;
  int32_t aliasId = -1;
  bool async = false;
  uint8_t* readBuffer = nullptr;  // contents of the background read (process allocator)
  uint32_t readSize = 0;
  int32_t readRequest = -1;
  // The file reader the outstanding read went to, so that its result is asked of
  // the same reader even when the reader in use is switched meanwhile.
  QTK::IAsyncReader* readReader = nullptr;
};

// The background reader is used while this is set (initially true); the
// streaming script library switches it.
bool GetUseAsyncReader();
void SetUseAsyncReader(bool on);

// Extension test of texture file names: the text after the last '.'.
bool HasDdsExtensionNoCase(const std::string& fileName);

class CTextureLowLevel {
 public:
  CTextureLowLevel();
  virtual ~CTextureLowLevel();
  CTextureLowLevel(const CTextureLowLevel&) = delete;
  CTextureLowLevel& operator=(const CTextureLowLevel&) = delete;

  // Find-or-create of the entry of the kind's key; see the .cpp for the rules.
  int32_t GetId(const char* name, TextureKind kind);
  // The name's id under any kind (Dynamic, then Static, then Async); -1 for none.
  int32_t FindRequested(const char* name) const;
  // The id last registered for this resolved file name, -1 for none.
  int32_t FindFile(const char* fileName) const;
  // The first of name, stem+"tga", stem+"dds" and the same three under
  // "Textures/<texture set>/" that exists; empty when none does.
  std::string ResolveFileName(const char* name) const;

  // The entry's texture, made from its file on first need (not for background
  // entries or entries without a file); may stay null.
  Gfx::BaseTexture* GetTexture(int32_t id);
  // A new texture made from the file (caller owns it), null on failure.
  Gfx::BaseTexture* LoadFromFile(const std::string& fileName);
  // The width and height to make the file's texture with: scaled down to the
  // device limits keeping the aspect ratio, or both "from the file".
  void ClampLoadSize(const void* data, uint32_t size, uint32_t& width, uint32_t& height) const;
  void ReleaseTexture(int32_t id);
  // Reads size and format once (not for background entries or entries without a
  // file); a failure is not retried.
  void LoadTextureInfo(int32_t id);
  // The entry with its info loaded (where that applies).
  TextureEntry* GetEntry(int32_t id);
  TextureEntry& Entry(int32_t id) { return m_entries[size_t(id)]; }
  int32_t GetCount() const { return int32_t(m_entries.size()); }

  // A streaming slot texture: square, full chain, dynamic, DEFAULT pool.
  Gfx::Texture* CreateDynamicTexture(uint32_t edge, uint32_t format);
  // The streaming reads of the DDS reader in use.
  int32_t BeginDDSRead(int32_t id, Gfx::Texture* destination);
  int32_t PollDDSRead(int32_t requestId);
  void ReleaseDDSRead(int32_t requestId);

  // Background reads of the table's Async entries.
  void StartRead(int32_t id);
  void PollRead(int32_t id);
  void PollReads();
  const std::vector<int32_t>& GetPending() const { return m_pending; }

  void SetDevice(Gfx::Device* device) { m_device = device; }
  Gfx::Device* GetDevice() const { return m_device; }
  CDDSHeaderManager& GetHeaders() { return *m_headers; }
  // The DDS reader in use (background or synchronous).
  CAsyncDDSReader& GetReaderInUse() { return GetUseAsyncReader() ? *m_asyncReader : *m_syncReader; }

 private:
  void LogInfoError(const TextureEntry& e) const;

  CDDSHeaderManager* m_headers;
  CAsyncDDSReader* m_syncReader;
  CAsyncDDSReader* m_asyncReader;
  std::vector<TextureEntry> m_entries;
  std::unordered_map<std::string, int32_t, TextureNameHasher, TextureNameEq> m_keys;
  std::unordered_map<std::string, int32_t, TextureNameHasher, TextureNameEq> m_files;
  std::vector<int32_t> m_pending;
  Gfx::Device* m_device = nullptr;
};

// The process-wide table (null while no texture manager exists).
extern CTextureLowLevel* g_TextureLowLevel;

// Scales (w, h) into the limits keeping the aspect ratio: first the width, then
// the height of the width-scaled size (unsigned 32-bit, truncating). False when
// neither step applied.
bool ClampToLimits(uint32_t& w, uint32_t& h, uint32_t maxWidth, uint32_t maxHeight);

}  // namespace VNX
