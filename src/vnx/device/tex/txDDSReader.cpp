/*
 * Fills textures from DDS files through requests that advance only when they are polled. BeginRead
 * starts the level reads at once if the header is cached; otherwise it reads the header, and a
 * later Poll parses it, caches it and starts the levels. The file reader writes straight into
 * locked levels of a pooled staging texture, which stay locked until the results are in and the
 * levels can be copied to the destination. Finished and dropped requests both end in Abandon,
 * which cancels reads before it gives up their memory. Requests, pool and header cache have no
 * lock here, so calls must not overlap.
 */
#include "vnx/device/tex/txDDSReader.h"

#include "qtk/fs/io/ioQtkAsyncReader.h"
#include "qtk/sys/log/crDebug.h"

namespace VNX {

using Platform::Gfx::Device;
using Platform::Gfx::Failed;
using Platform::Gfx::LockedRect;
using Platform::Gfx::Surface;
using Platform::Gfx::SurfaceDesc;
using Platform::Gfx::Texture;
namespace Img = Platform::Image;
namespace Gfx = Platform::Gfx;

namespace {

// Zero needs its own test because 0 & (0 - 1) is 0 too. For 64 the masked value is 0; for 96 it is
// 64.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

uint32_t GetDDSFormat(const Img::DdsHeader& h) {
  // The FourCC flag is looked at first and decides alone, even if the RGB flag is set too.
  if (h.pfFlags & Img::kDdpfFourCC) return Gfx::IsCompressed(h.fourCC) ? h.fourCC : 0;
  if (!(h.pfFlags & Img::kDdpfRgb)) return 0;
  switch (h.rgbBitCount) {
    case 16: return Gfx::kFmtA4R4G4B4;
    case 24: return Gfx::kFmtR8G8B8;
    case 32: return Gfx::kFmtA8R8G8B8;
    default: return 0;
  }
}

bool ParseDDSHeader(const void* bytes, DDSHeaderInfo* info, size_t size) {
  Img::DdsHeader h;
  if (!info || !Img::ReadDdsHeader(bytes, size, h)) return false;
  *info = DDSHeaderInfo{h.flags, h.height, h.width, h.pitchOrLinearSize, h.depth, h.mipCount, GetDDSFormat(h)};
  return true;
}

// For 256x256 the derived size is 32768 for DXT1 and 65536 for the other compressed formats, both
// for the whole level, but 1024 for A8R8G8B8, which is one row. Other combinations keep 0 and
// return false, as does a header that has the mip-count flag with a count of 0.
bool CompleteDDSHeaderInfo(DDSHeaderInfo& info, uint32_t format) {
  if (info.pitchOrLinearSize == 0 && IsPowerOfTwo(info.width) && IsPowerOfTwo(info.height)) {
    const bool pitch = (info.flags & Img::kDdsdPitch) != 0;
    if (format == Gfx::kFmtA8R8G8B8 && pitch) info.pitchOrLinearSize = info.width * 4;
    else if (format == Gfx::kFmtDXT1 && !pitch) info.pitchOrLinearSize = info.width * info.height / 2;
    else if (Gfx::IsCompressed(format) && format != Gfx::kFmtDXT1 && !pitch) info.pitchOrLinearSize = info.width * info.height;
  }
  if (!(info.flags & Img::kDdsdMipMapCount)) info.mipCount = 1;
  return info.pitchOrLinearSize != 0 && info.mipCount >= 1;
}

CDDSHeaderManager::CDDSHeaderManager() : m_reader(QTK::CreateSyncReader()) {}

CDDSHeaderManager::~CDDSHeaderManager() { delete m_reader; }

const DDSHeaderInfo* CDDSHeaderManager::GetHeader(const char* fileName, bool readOnMiss) {
  if (!fileName) return nullptr;
  auto found = m_headers.find(std::string_view(fileName));
  if (found != m_headers.end()) return &found->second;
  if (!readOnMiss) return nullptr;
  uint8_t bytes[Img::kDdsHeaderBytes];
  // This read blocks the caller. BeginRead passes readOnMiss as false to avoid it.
  if (m_reader->ReadNow(fileName, 0, sizeof bytes, bytes) != QTK::rsDone) return nullptr;
  return AddHeader(fileName, bytes);
}

const DDSHeaderInfo* CDDSHeaderManager::AddHeader(const char* fileName, const void* bytes) {
  DDSHeaderInfo info;
  // Parsing comes before the lookup, so bytes that are no DDS header leave an older entry as it
  // was.
  if (!fileName || !ParseDDSHeader(bytes, &info)) return nullptr;
  auto found = m_headers.find(std::string_view(fileName));
  if (found != m_headers.end()) {
    // The entry is overwritten in place: pointers handed out earlier stay valid but now show the
    // new values.
    found->second = info;
    return &found->second;
  }
  return &m_headers.emplace(fileName, info).first->second;
}

CAsyncDDSReader::CAsyncDDSReader(bool background)
    : m_reader(background ? QTK::CQtkAsyncReader::Create() : QTK::CreateSyncReader()) {}

CAsyncDDSReader::CAsyncDDSReader(QTK::IAsyncReader* reader) : m_reader(reader) {}

CAsyncDDSReader::~CAsyncDDSReader() {
  // Order matters: reads are cancelled while the reader still exists, and the staging textures go
  // last because running reads write into their memory.
  for (auto& [id, request] : m_requests) Abandon(request);
  m_requests.clear();
  delete m_reader;
  for (StagingTexture& staging : m_staging)
    if (staging.texture) staging.texture->Release();
}

// A free texture is reused only on an exact match of size and format; otherwise the pool grows,
// and it shrinks only in the destructor. The result is an index, since push_back may move the
// entries.
int32_t CAsyncDDSReader::TakeStaging(Device* device, uint32_t size, uint32_t format) {
  for (size_t i = 0; i < m_staging.size(); ++i)
    if (!m_staging[i].inUse && m_staging[i].size == size && m_staging[i].format == format) {
      m_staging[i].inUse = true;
      return int32_t(i);
    }
  Texture* texture = nullptr;
  if (!device || Failed(device->CreateTexture(size, size, 0, 0, format, Gfx::kPoolSystemMem, &texture)))
    return -1;
  m_staging.push_back(StagingTexture{texture, format, true, size});
  return int32_t(m_staging.size() - 1);
}

// False means the file does not suit the destination. True can still leave reads empty, when no
// staging texture or lock was available, so callers test both.
bool CAsyncDDSReader::StartLevelReads(Request& request, const DDSHeaderInfo* cached) {
  request.reads.clear();
  request.done.clear();
  request.levels.clear();
  if (!cached || !request.destination) return false;
  SurfaceDesc desc;
  if (Failed(request.destination->GetLevelDesc(0, &desc))) return false;
  // Works on a copy, so the derived sizes do not get into the header cache.
  DDSHeaderInfo info = *cached;
  if (info.height != info.width || desc.width != desc.height || info.format != desc.format ||
      !CompleteDDSHeaderInfo(info, desc.format))
    return false;
  const bool compressed = Gfx::IsCompressed(desc.format);
  const uint64_t minBytes = desc.format == Gfx::kFmtDXT1 ? 8 : 16;
  // With the pitch flag the size is that of one row and is multiplied by the number of rows, which
  // equals the width of a square file: 1024 * 256 = 262144.
  const uint64_t topBytes = uint64_t(info.pitchOrLinearSize) * (info.flags & Img::kDdsdPitch ? info.width : 1);
  const uint32_t maxSize = desc.width;
  const uint32_t levelCount = request.destination->GetLevelCount();

  // The levels to read and where they lie in the file. The byte counts come from
  // the file's header but land in staging levels sized by the destination: a
  // level that would not fit fails the request before anything is read.
  struct Planned {
    uint32_t level;
    uint64_t offset, bytes;
  };
  std::vector<Planned> plan;
  {
    uint64_t levelBytes = topBytes, offset = Img::kDdsHeaderBytes;
    uint32_t m = info.width, stagingLevel = 0;
    // Levels larger than the destination only move the offset. A 1024 DXT1 file for a 256 texture
    // skips 524288 and 131072 bytes, so staging level 0 is read from 128 + 655360 = 655488.
    for (uint32_t fileLevel = 0; fileLevel < info.mipCount && stagingLevel < levelCount && m >= 1; ++fileLevel) {
      if (m <= maxSize) {
        const uint32_t side = maxSize >> stagingLevel ? maxSize >> stagingLevel : 1;
        if (levelBytes > Gfx::LevelBytes(desc.format, side, side) || offset + levelBytes > 0xFFFFFFFFu) return false;
        plan.push_back(Planned{stagingLevel, offset, levelBytes});
        ++stagingLevel;
      }
      offset += levelBytes;
      m /= 2;
      levelBytes /= 4;
      // A compressed level takes at least one 4x4 block. In DXT1 the 4x4 level has 8 bytes, and
      // the 2x2 and 1x1 levels have 8 each as well, not 2 and 0.
      if (compressed && levelBytes < minBytes) levelBytes = minBytes;
    }
  }

  request.stagingIndex = TakeStaging(request.destination->GetDevice(), maxSize, desc.format);
  if (request.stagingIndex < 0) return true;  // no staging texture: no read is issued
  Texture* staging = m_staging[size_t(request.stagingIndex)].texture;
  for (const Planned& p : plan) {
    LockedRect locked;
    if (Failed(staging->LockRect(p.level, &locked, nullptr, 0))) continue;  // skipped without a read
    const uint32_t id = m_reader->Request(request.fileName.c_str(), uint32_t(p.offset), uint32_t(p.bytes), locked.bits);
    if (id == 0) QTK_LOG(QTK::g_dcDebug, "async read failed");
    // The three vectors grow together, so one index names the read, its state and its level. A
    // refused read with id 0 is recorded too, which gets its level unlocked later.
    request.reads.push_back(id);
    request.done.push_back(false);
    request.levels.push_back(p.level);
  }
  return true;
}

int32_t CAsyncDDSReader::FinishLevelReads(Request& request) {
  bool failed = false, lost = false, pending = false;
  for (size_t i = 0; i < request.reads.size(); ++i) {
    if (request.done[i]) continue;
    const int r = m_reader->GetResult(request.reads[i]);
    if (r == QTK::rsFailed) failed = true;
    else if (r == QTK::rsNone) lost = true;
    else if (r == QTK::rsPending) pending = true;
    if (r != QTK::rsPending) request.done[i] = true;
  }
  // One failed or lost read ends the request at once, without waiting for the others; pending
  // reads alone keep it running.
  if (!failed && !lost && pending) return 1;

  StagingTexture& staging = m_staging[size_t(request.stagingIndex)];
  bool copying = !failed && !lost;
  for (size_t i = 0; i < request.reads.size(); ++i) {
    // A read still in flight ends before its staging level is let go.
    if (failed || lost) {
      m_reader->Cancel(request.reads[i]);
      request.done[i] = true;
    }
    const uint32_t level = request.levels[i];
    // Each level is unlocked before it is copied, and the loop goes on after a failure because the
    // remaining levels are still locked.
    staging.texture->UnlockRect(level);
    if (!copying) continue;
    Surface* from = nullptr;
    Surface* to = nullptr;
    if (Failed(request.destination->GetSurfaceLevel(level, &to))) {
      copying = false;
      continue;
    }
    if (!Failed(staging.texture->GetSurfaceLevel(level, &from))) {
      const Gfx::Point2 origin{0, 0};
      request.destination->GetDevice()->UpdateSurface(from, nullptr, to, &origin);
      from->Release();
    }
    to->Release();
  }
  // With the levels cleared and the index reset, the Abandon call that follows in Poll neither
  // unlocks twice nor returns the texture a second time.
  request.levels.clear();
  staging.inUse = false;
  request.stagingIndex = -1;
  return failed ? -1 : lost ? 0 : 2;
}

void CAsyncDDSReader::Abandon(Request& request) {
  // The header read is held in the same vector, so this also stops it before its buffer is deleted
  // below.
  for (size_t i = 0; i < request.reads.size(); ++i)
    if (!request.done[i]) m_reader->Cancel(request.reads[i]);
  if (request.stagingIndex >= 0 && size_t(request.stagingIndex) < m_staging.size()) {
    StagingTexture& staging = m_staging[size_t(request.stagingIndex)];
    for (uint32_t level : request.levels) staging.texture->UnlockRect(level);
    staging.inUse = false;
  }
  request.levels.clear();
  request.stagingIndex = -1;
  delete[] request.headerBuffer;
  request.headerBuffer = nullptr;
}

int32_t CAsyncDDSReader::BeginRead(const char* fileName, Texture* destination) {
  if (!fileName || !destination) return -1;
  Request request;
  request.destination = destination;
  request.fileName = fileName;
  if (const DDSHeaderInfo* info = m_headers.GetHeader(fileName, false)) {
    if (!StartLevelReads(request, info)) {
      Abandon(request);
      return -1;
    }
  } else {
    request.headerBuffer = new uint8_t[Img::kDdsHeaderBytes];
    request.reads.push_back(m_reader->Request(fileName, 0, Img::kDdsHeaderBytes, request.headerBuffer));
    request.done.push_back(false);
  }
  // StartLevelReads can succeed without issuing a read. Such a request would have nothing to wait
  // for, so it is refused here.
  if (request.reads.empty()) {
    Abandon(request);
    return -1;
  }
  // Ids count up, skipping -1 and, after a wrap, ids whose request still runs.
  int32_t id = m_nextRequestId;
  while (id == -1 || m_requests.count(id)) id = int32_t(uint32_t(id) + 1);
  // The step is done unsigned because signed overflow is undefined: 2147483647 is followed by
  // -2147483648. After -2 the next id would be -1, the failure value, so it becomes 0.
  m_nextRequestId = int32_t(uint32_t(id) + 1);
  if (m_nextRequestId == -1) m_nextRequestId = 0;
  // Moving the request is allowed while its header read runs, because the buffer is a separate
  // heap block whose address does not change.
  m_requests.emplace(id, std::move(request));
  return id;
}

int32_t CAsyncDDSReader::Poll(int32_t requestId) {
  auto found = m_requests.find(requestId);
  if (found == m_requests.end()) return 0;
  Request& request = found->second;
  int32_t result;
  if (request.headerBuffer) {
    const int r = m_reader->GetResult(request.reads[0]);
    if (r == QTK::rsPending) return 1;
    request.done[0] = true;
    if (r == QTK::rsDone) {
      const DDSHeaderInfo* info = m_headers.AddHeader(request.fileName.c_str(), request.headerBuffer);
      delete[] request.headerBuffer;
      // A null headerBuffer is what marks the level phase for the next Poll. If the header did not
      // parse, info is null and StartLevelReads refuses it, which gives -1.
      request.headerBuffer = nullptr;
      if (StartLevelReads(request, info) && !request.reads.empty()) return 1;
      result = -1;
    } else {
      // The reader's own code is passed on as the answer, so its values for failed and forgotten
      // reads have to agree with those Poll promises.
      result = r;
    }
  } else {
    result = FinishLevelReads(request);
    if (result == 1) return 1;
  }
  // The result is held in a local because erase destroys the request that the reference points to.
  Abandon(request);
  m_requests.erase(found);
  return result;
}

void CAsyncDDSReader::Release(int32_t requestId) {
  auto found = m_requests.find(requestId);
  if (found == m_requests.end()) return;
  Abandon(found->second);
  m_requests.erase(found);
}

}  // namespace VNX
