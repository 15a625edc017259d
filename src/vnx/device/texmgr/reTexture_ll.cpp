/*
 * Keeps the table that maps texture names to ids and ids to entries, and loads the textures behind
 * them. GetId registers a name and resolves its file; the id is the entry's index. Ordinary
 * entries are loaded on the calling thread at the first GetTexture, while async ones get a
 * background read at once and wait in m_pending until PollReads turns the finished buffer into a
 * texture. Streamed entries have their levels read into a caller's texture through the DDS
 * readers. Sizes are clamped to the device limits, both when info is read and when a flat texture
 * is created.
 */
#include "vnx/device/texmgr/reTexture_ll.h"

#include <atomic>
#include <cstring>

#include "platform/image/ImageFile.h"
#include "platform/image/ImageTexture.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/io/ioQtkAsyncReader.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"

namespace VNX {

namespace Img = Platform::Image;

CTextureLowLevel* g_TextureLowLevel = nullptr;

namespace {

// Relaxed access is enough, since no other data is published through this switch.
std::atomic<bool> g_useAsyncReader{true};

// The prefix keeps the kinds apart: "ui/a.tga" has the key "sui/a.tga" as static and "aui/a.tga"
// as async, and so two ids.
const char* KeyPrefix(TextureKind kind) {
  switch (kind) {
    case TextureKind::Dynamic: return "d";
    case TextureKind::Async: return "a";
    default: return "s";
  }
}

// The text after the last '.', or null when there is no '.'.
const char* Extension(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? nullptr : fileName.c_str() + dot + 1;
}

bool ExtensionIsExactlyDds(const std::string& fileName) {
  const char* ext = Extension(fileName);
  return ext && std::strcmp(ext, "dds") == 0;
}

// A whole file in a buffer of the process allocator, freed with the holder.
struct FileBytes {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // Also runs when a read throws, so the buffer is not leaked. The holder must not be copied, or
  // two of them would free one buffer.
  ~FileBytes() { QTK::Free(data); }
};

// File-system exceptions pass to the caller. False when no buffer could be had.
bool ReadWholeFile(const std::string& fileName, FileBytes& out) {
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(fileName.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
  out.size = block->GetSize();
  // An empty file still gets one byte, so a null buffer can only mean that the allocation failed.
  out.data = static_cast<uint8_t*>(QTK::Alloc(out.size ? out.size : 1));
  if (!out.data) return false;
  if (out.size) block->Read(0, out.data, out.size);
  return true;
}

bool DeviceLimits(Gfx::Device* device, uint32_t& maxWidth, uint32_t& maxHeight) {
  Gfx::Caps caps;
  if (!device || Gfx::Failed(device->GetDeviceCaps(&caps))) return false;
  maxWidth = caps.maxTextureWidth;
  maxHeight = caps.maxTextureHeight;
  return true;
}

}  // namespace

bool GetUseAsyncReader() { return g_useAsyncReader.load(std::memory_order_relaxed); }
void SetUseAsyncReader(bool on) { g_useAsyncReader.store(on, std::memory_order_relaxed); }

bool HasDdsExtensionNoCase(const std::string& fileName) {
  const char* ext = Extension(fileName);
  return ext && TextureNameEqual(ext, "dds");
}

// Keeps the proportions by scaling the other edge along, computed before the clamped edge is
// overwritten. The height test works on the result of the width test: 4096 x 8192 with limits of
// 2048 becomes 2048 x 4096 and then 1024 x 2048.
bool ClampToLimits(uint32_t& w, uint32_t& h, uint32_t maxWidth, uint32_t maxHeight) {
  bool applied = false;
  if (w > maxWidth) {
    h = h * maxWidth / w;
    w = maxWidth;
    applied = true;
  }
  if (h > maxHeight) {
    w = w * maxHeight / h;
    h = maxHeight;
    applied = true;
  }
  return applied;
}

CTextureLowLevel::CTextureLowLevel()
    : m_headers(new CDDSHeaderManager()),
      m_syncReader(new CAsyncDDSReader(false)),
      m_asyncReader(new CAsyncDDSReader(true)) {}

CTextureLowLevel::~CTextureLowLevel() {
  m_device = nullptr;
  // The background reader goes first: once it is deleted no worker writes into
  // a read buffer any more.
  delete m_asyncReader;
  delete m_syncReader;
  delete m_headers;
  for (TextureEntry& e : m_entries) {
    if (e.texture) e.texture->Release();
    e.texture = nullptr;
    QTK::Free(e.readBuffer);
    e.readBuffer = nullptr;
  }
}

int32_t CTextureLowLevel::GetId(const char* name, TextureKind kind) {
  std::string key = KeyPrefix(kind);
  key += name;
  auto found = m_keys.find(key);
  if (found != m_keys.end()) {
    const int32_t id = found->second;
    TextureEntry& e = m_entries[size_t(id)];
    if (kind == TextureKind::Dynamic && !e.dynamic && !e.fileName.empty() && HasDdsExtensionNoCase(e.fileName)) {
      QTK_LOG(QTK::g_dcDebug, "LowLevel::warring: texture %s switched to DTM\n", name);
      e.dynamic = true;
      // A streamed entry is drawn from slots, so its full-size texture is let go.
      ReleaseTexture(id);
    }
    // Reads an async texture again after it was released. The test for -1 keeps a second read from
    // replacing the buffer a running one still writes to.
    if (e.async && !e.texture && e.readRequest == -1) StartRead(id);
    return id;
  }
  const int32_t id = int32_t(m_entries.size());
  m_keys.emplace(std::move(key), id);
  m_entries.emplace_back();
  TextureEntry& e = m_entries.back();
  e.name = name;
  e.fileName = ResolveFileName(name);
  // Both flags need a file. A name without one is neither async nor streamed, which leaves it to
  // the main atlas set.
  e.async = kind == TextureKind::Async && !e.fileName.empty();
  e.dynamic = kind == TextureKind::Dynamic && !e.fileName.empty() && ExtensionIsExactlyDds(e.fileName);
  // When several names or kinds lead to one file, FindFile answers with the id registered last.
  m_files.insert_or_assign(e.fileName, id);
  if (e.async) StartRead(id);
  return id;
}

int32_t CTextureLowLevel::FindRequested(const char* name) const {
  for (const char* prefix : {"d", "s", "a"}) {
    auto found = m_keys.find(std::string(prefix) + name);
    if (found != m_keys.end()) return found->second;
  }
  return -1;
}

int32_t CTextureLowLevel::FindFile(const char* fileName) const {
  auto found = m_files.find(std::string_view(fileName));
  return found == m_files.end() ? -1 : found->second;
}

std::string CTextureLowLevel::ResolveFileName(const char* name) const {
  const std::string n = name;
  const size_t dot = n.rfind('.');
  // The stem keeps its dot, so an extension can be appended directly: "ui/a.psd" is tried as
  // "ui/a.psd", "ui/a.tga" and "ui/a.dds", then the same three below the texture set's folder. The
  // first file that exists wins.
  const std::string stem = dot == std::string::npos ? n : n.substr(0, dot + 1);
  const std::string dir = "Textures/" + Var::TextureSet.Get() + "/";
  for (const std::string& candidate :
       {n, stem + "tga", stem + "dds", dir + n, dir + stem + "tga", dir + stem + "dds"}) {
    if (QTK::FS::Exists(candidate.c_str())) return candidate;
  }
  return std::string();
}

Gfx::BaseTexture* CTextureLowLevel::GetTexture(int32_t id) {
  TextureEntry& e = m_entries[size_t(id)];
  // An async entry is never loaded here, so the caller does not block and may get null. A load
  // that fails also leaves null, and the next call tries again.
  if (e.texture || e.async || e.fileName.empty()) return e.texture;
  e.texture = LoadFromFile(e.fileName);
  return e.texture;
}

Gfx::BaseTexture* CTextureLowLevel::LoadFromFile(const std::string& fileName) {
  FileBytes bytes;
  if (!ReadWholeFile(fileName, bytes)) return nullptr;
  // The name decides, not the content: "sky.cube.dds" is made as a cube texture, and without the
  // size clamp.
  if (fileName.find(".cube") != std::string::npos) {
    Gfx::CubeTexture* cube = nullptr;
    if (Gfx::Failed(Img::CreateCubeTextureFromFileInMemory(m_device, bytes.data, bytes.size, &cube))) return nullptr;
    return cube;
  }
  uint32_t width = 0, height = 0;
  ClampLoadSize(bytes.data, bytes.size, width, height);
  Gfx::Texture* texture = nullptr;
  if (Gfx::Failed(Img::CreateTextureFromFileInMemory(m_device, bytes.data, bytes.size, width, height, Img::kFromFile,
                                                     0, Gfx::kFmtUnknown, Gfx::kPoolManaged, &texture)))
    return nullptr;
  return texture;
}

void CTextureLowLevel::ClampLoadSize(const void* data, uint32_t size, uint32_t& width, uint32_t& height) const {
  // Preset to "take the size from the file", which stays in force on each early return: an
  // unreadable image, unknown device limits or an image that fits.
  width = height = Img::kFromFile;
  Img::ImageInfo info;
  uint32_t maxWidth = 0, maxHeight = 0;
  if (!Img::GetImageInfo(data, size, info) || !DeviceLimits(m_device, maxWidth, maxHeight)) return;
  uint32_t w = info.width, h = info.height;
  if (!ClampToLimits(w, h, maxWidth, maxHeight)) return;
  width = w;
  height = h;
}

void CTextureLowLevel::ReleaseTexture(int32_t id) {
  if (id < 0 || id >= GetCount()) return;
  TextureEntry& e = m_entries[size_t(id)];
  // Only the texture goes; size, format and infoLoaded stay, so a later load need not read the
  // info again.
  if (!e.texture) return;
  e.texture->Release();
  e.texture = nullptr;
}

void CTextureLowLevel::LogInfoError(const TextureEntry& e) const {
  QTK_LOG_ERROR(QTK::g_dcDebug, "Can't get image info for texture %s (file name: %s)", e.name.c_str(),
                e.fileName.c_str());
}

void CTextureLowLevel::LoadTextureInfo(int32_t id) {
  if (id < 0) return;
  TextureEntry& e = m_entries[size_t(id)];
  if (e.infoLoaded || e.fileName.empty() || e.async) return;
  uint32_t width = 0, height = 0, format = 0;
  bool ok = false;
  // For a DDS file the header manager supplies size and format; other files are read whole to get
  // them.
  if (HasDdsExtensionNoCase(e.fileName)) {
    if (const DDSHeaderInfo* header = m_headers->GetHeader(e.fileName.c_str(), true)) {
      width = header->width;
      height = header->height;
      format = header->format;
      ok = true;
    }
  } else {
    FileBytes bytes;
    Img::ImageInfo info;
    if (ReadWholeFile(e.fileName, bytes) && Img::GetImageInfo(bytes.data, bytes.size, info)) {
      width = info.width;
      height = info.height;
      format = info.format;
      ok = true;
    }
  }
  if (ok) {
    uint32_t maxWidth = 0, maxHeight = 0;
    // The same clamp as in ClampLoadSize, so the recorded size matches the flat texture that
    // LoadFromFile makes.
    if (DeviceLimits(m_device, maxWidth, maxHeight)) ClampToLimits(width, height, maxWidth, maxHeight);
    e.size = QTK::Point(int32_t(width), int32_t(height));
    e.format = format;
  } else {
    LogInfoError(e);
  }
  // Set after a failure too, so a broken image is read and logged once and keeps its default size.
  // An exception from the file system skips this line, and the next use tries again.
  e.infoLoaded = true;
}

TextureEntry* CTextureLowLevel::GetEntry(int32_t id) {
  TextureEntry& e = m_entries[size_t(id)];
  if (!e.infoLoaded && !e.async) LoadTextureInfo(id);
  return &e;
}

Gfx::Texture* CTextureLowLevel::CreateDynamicTexture(uint32_t edge, uint32_t format) {
  // Managed textures have a copy in system memory and return when used, so evicting them can make
  // room for the new one in video memory.
  if (Var::EvictManagedAtCreate.Get() != 0 && g_Device.deviceObject) g_Device.deviceObject->EvictManagedResources();
  Gfx::Texture* texture = nullptr;
  // A level count of 0 asks for the full mip chain. Default-pool textures do not survive a lost
  // device: the owner has to release them before the reset and create them again.
  if (!m_device ||
      Gfx::Failed(m_device->CreateTexture(edge, edge, 0, Gfx::kUsageDynamic, format, Gfx::kPoolDefault, &texture)))
    return nullptr;
  return texture;
}

int32_t CTextureLowLevel::BeginDDSRead(int32_t id, Gfx::Texture* destination) {
  return GetReaderInUse().BeginRead(m_entries[size_t(id)].fileName.c_str(), destination);
}

// Request ids belong to the reader that issued them, so this needs the reader in use to be the one
// that began the read. A caller whose request may outlast a switch has to keep the reader itself,
// as the streaming slots do.
int32_t CTextureLowLevel::PollDDSRead(int32_t requestId) { return GetReaderInUse().Poll(requestId); }

void CTextureLowLevel::ReleaseDDSRead(int32_t requestId) { GetReaderInUse().Release(requestId); }

// --- Background reads ------------------------------------------------------------

void CTextureLowLevel::StartRead(int32_t id) {
  TextureEntry& e = m_entries[size_t(id)];
  QTK::IAsyncReader* reader = GetReaderInUse().GetFileReader();
  {
    // The inner scope drops the block before the background reader is given the same file.
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(e.fileName.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
    e.readSize = block->GetSize();
  }
  // A buffer that cannot be had leaves the entry without a read; the next poll
  // tries again.
  e.readBuffer = static_cast<uint8_t*>(QTK::Alloc(e.readSize ? e.readSize : 1));
  if (e.readBuffer) {
    // Kept with the request, because the reader in use may be switched before the result is
    // polled.
    e.readReader = reader;
    // From here the reader writes into the buffer; it must stay allocated until GetResult no
    // longer says pending.
    e.readRequest = int32_t(reader->Request(e.fileName.c_str(), 0, e.readSize, e.readBuffer));
  } else {
    e.readSize = 0;
  }
  // A retry from PollRead comes here with the id already listed; a second listing would poll it
  // twice.
  for (int32_t pending : m_pending)
    if (pending == id) return;
  m_pending.push_back(id);
}

void CTextureLowLevel::PollRead(int32_t id) {
  TextureEntry& e = m_entries[size_t(id)];
  if (!e.async) return;
  // No read is running, either because the last one failed or because no buffer could be had, so a
  // new one starts if the texture is still missing.
  if (e.readRequest == -1) {
    if (!e.texture) StartRead(id);
    return;
  }
  const int status = e.readReader->GetResult(uint32_t(e.readRequest));
  if (status == QTK::rsPending) return;
  // Any other finished status skips to the clean-up. The entry then has no request, and while it
  // stays listed the next poll reads the file again.
  if (status == QTK::rsDone) {
    uint32_t width = 0, height = 0;
    ClampLoadSize(e.readBuffer, e.readSize, width, height);
    Gfx::Texture* texture = nullptr;
    if (!Gfx::Failed(Img::CreateTextureFromFileInMemory(m_device, e.readBuffer, e.readSize, width, height,
                                                          Img::kFromFile, 0, Gfx::kFmtUnknown, Gfx::kPoolManaged,
                                                          &texture))) {
      Gfx::SurfaceDesc desc;
      if (!Gfx::Failed(texture->GetLevelDesc(0, &desc))) {
        // Taken from the texture as created, so a clamped size or a converted format is recorded
        // as it really is.
        e.size = QTK::Point(int32_t(desc.width), int32_t(desc.height));
        e.format = desc.format;
      }
      e.infoLoaded = true;
      if (e.texture) e.texture->Release();
      e.texture = texture;
    }
  }
  QTK::Free(e.readBuffer);
  e.readBuffer = nullptr;
  e.readSize = 0;
  // Back to -1 marks the entry as having no read, which is what lets GetId and PollRead start
  // another.
  e.readRequest = -1;
  e.readReader = nullptr;
}

void CTextureLowLevel::PollReads() {
  size_t i = 0;
  while (i < m_pending.size()) {
    const int32_t id = m_pending[i];
    PollRead(id);
    if (m_entries[size_t(id)].texture) {
      // The last id moves into the gap and the index stays put, so that the moved id is polled
      // too: with {4, 7, 9} and 4 finished, the list becomes {9, 7} and 9 is next.
      m_pending[i] = m_pending.back();
      m_pending.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace VNX
