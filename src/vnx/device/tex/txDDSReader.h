// DDS files for the texture table without the image layer: the header facts of a
// file (size, pitch, levels, format) cached by name, and the reader that fills
// the levels of an existing square texture from a DDS file, through a file
// reader that works in the background or at once, into a pooled system-memory
// staging texture copied level by level into the destination.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/image/ImageDds.h"
#include "vnx/device/tex/txNameHash.h"

namespace QTK {
class IAsyncReader;
}

namespace VNX {

// The header facts of a DDS file, as the texture table keeps them.
struct DDSHeaderInfo {
  uint32_t flags = 0;              // the header flags word
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t pitchOrLinearSize = 0;  // may be completed by CompleteDDSHeaderInfo
  uint32_t depth = 0;
  uint32_t mipCount = 0;           // may be completed
  uint32_t format = 0;             // GetDDSFormat; 0 when not recognised
};

// False unless the bytes (at least 128: the start of a file) begin with "DDS "
// and a header size of 124; otherwise fills all seven fields.
bool ParseDDSHeader(const void* bytes, DDSHeaderInfo* info, size_t size = Platform::Image::kDdsHeaderBytes);
// DXT1 to DXT5 by FourCC; uncompressed files by bit count alone: 16 gives
// A4R4G4B4, 24 R8G8B8, 32 A8R8G8B8 (the masks are not looked at); else 0.
uint32_t GetDDSFormat(const Platform::Image::DdsHeader& header);
// A missing top-level size of a power-of-two file is derived (A8R8G8B8 with the
// pitch flag: width x 4; DXT1 without it: width x height / 2; DXT2 to DXT5
// without it: width x height), a missing mip-count flag means one level; true
// when the size is known and there is at least one level.
bool CompleteDDSHeaderInfo(DDSHeaderInfo& info, uint32_t format);

// Header facts by file name (ASCII case ignored), read on a miss with a
// synchronous reader of its own. Entries are never removed, so a pointer to one
// stays valid for the manager's life.
class CDDSHeaderManager {
 public:
  CDDSHeaderManager();
  virtual ~CDDSHeaderManager();
  CDDSHeaderManager(const CDDSHeaderManager&) = delete;
  CDDSHeaderManager& operator=(const CDDSHeaderManager&) = delete;

  // The cached entry; on a miss with readOnMiss, the file's first 128 bytes are
  // read and, when they are a DDS header, cached and returned. Null otherwise
  // (nothing is cached, so a later call tries again).
  const DDSHeaderInfo* GetHeader(const char* fileName, bool readOnMiss);
  // Parses a 128-byte header in memory and stores it under the name, replacing
  // an older entry; null (nothing stored) when it is not a DDS header.
  const DDSHeaderInfo* AddHeader(const char* fileName, const void* bytes);

 private:
  QTK::IAsyncReader* m_reader;
  std::unordered_map<std::string, DDSHeaderInfo, TextureNameHasher, TextureNameEq> m_headers;
};

// Fills the levels of a square texture from a DDS file. The destination keeps
// its size: larger file levels are skipped by offset, smaller ones fill the
// destination's levels from the top. Request ids count 0, 1, 2, ... and skip -1.
class CAsyncDDSReader {
 public:
  // True: reads in the background (the asynchronous file reader); false: at once.
  explicit CAsyncDDSReader(bool background);
  // Reads through the given file reader, which the DDS reader then owns.
  explicit CAsyncDDSReader(QTK::IAsyncReader* reader);
  virtual ~CAsyncDDSReader();
  CAsyncDDSReader(const CAsyncDDSReader&) = delete;
  CAsyncDDSReader& operator=(const CAsyncDDSReader&) = delete;

  // Starts filling the destination; a request id, or -1 when nothing started.
  int32_t BeginRead(const char* fileName, Platform::Gfx::Texture* destination);
  // 1 while running; 2 done (destination filled); -1 failed; 0 for an id with no
  // request or when the file reader has forgotten one of the reads. Any answer
  // but 1 removes the request.
  int32_t Poll(int32_t requestId);
  // Abandons a request: its reads are cancelled (the file reader's Cancel returns
  // only when no worker writes into the buffer any more), the staging levels
  // unlocked, a pending header buffer freed, and only then the staging texture
  // returned to the pool. An id without a request is ignored.
  void Release(int32_t requestId);

  CDDSHeaderManager& GetHeaders() { return m_headers; }
  // The file reader the DDS reader reads through (the texture table's whole-file
  // reads use it too).
  QTK::IAsyncReader* GetFileReader() const { return m_reader; }
  size_t GetStagingCount() const { return m_staging.size(); }
  bool IsStagingInUse(size_t index) const { return index < m_staging.size() && m_staging[index].inUse; }
  Platform::Gfx::Texture* GetStagingTexture(size_t index) const {
    return index < m_staging.size() ? m_staging[index].texture : nullptr;
  }
  size_t GetRequestCount() const { return m_requests.size(); }
  // The id the next request gets (to check how ids wrap).
  void SetNextRequestId(int32_t id) { m_nextRequestId = id; }

 private:
  struct StagingTexture {
    Platform::Gfx::Texture* texture = nullptr;  // square, full chain, SYSTEMMEM
    uint32_t format = 0;
    bool inUse = false;
    uint32_t size = 0;
  };
  struct Request {
    Platform::Gfx::Texture* destination = nullptr;  // not owned
    std::string fileName;
    uint8_t* headerBuffer = nullptr;  // 128 bytes while the header is awaited
    int32_t stagingIndex = -1;
    std::vector<uint32_t> reads;      // one per level read, or the header read
    std::vector<bool> done;           // the read's result has been taken
    std::vector<uint32_t> levels;     // the staging (and destination) level of each level read
  };

  bool StartLevelReads(Request& request, const DDSHeaderInfo* info);
  int32_t FinishLevelReads(Request& request);
  int32_t TakeStaging(Platform::Gfx::Device* device, uint32_t size, uint32_t format);
  // Cancels the outstanding reads, unlocks the locked levels, frees the header
  // buffer and gives the staging texture back.
  void Abandon(Request& request);

  QTK::IAsyncReader* m_reader;
  CDDSHeaderManager m_headers;
  std::unordered_map<int32_t, Request> m_requests;
  int32_t m_nextRequestId = 0;
  std::vector<StagingTexture> m_staging;
};

}  // namespace VNX
