// Screenshots of the back buffer, the upsampled-screenshot accumulation and
// the TGA writer, with the five script functions that drive them.
#include <strings.h>

#include <cstring>

#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/blkStream.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "zmb/lua/call/luaCheck.h"

#include "lua.h"

namespace VNX {

namespace {

namespace Image = Platform::Image;

constexpr u32 kWriteFlags = QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate;

// The file type a name's last four characters choose; kUnknown for a name of
// four characters or fewer or another ending.
Image::FileType ScreenshotType(const char* name) {
  const size_t n = name ? std::strlen(name) : 0;
  // A null name counts as length 0 and ends here too. The check keeps name + n - 4 inside the
  // string and asks for at least one character before the ending, so a bare ".png" is unknown.
  if (n <= 4) return Image::FileType::kUnknown;
  const char* ext = name + n - 4;
  if (strcasecmp(ext, ".jpg") == 0) return Image::FileType::kJpg;
  if (strcasecmp(ext, ".tga") == 0) return Image::FileType::kTga;
  if (strcasecmp(ext, ".png") == 0) return Image::FileType::kPng;
  if (strcasecmp(ext, ".bmp") == 0) return Image::FileType::kBmp;
  return Image::FileType::kUnknown;
}

// The pixels of a system-memory A8R8G8B8 or X8R8G8B8 surface, top row first.
struct LockedPixels {
  // The lock is tried only once the description is known. A null surface or a failed call leaves
  // locked false and the size at zero, so callers must test locked before they use At.
  explicit LockedPixels(Gfx::Surface* s) : surface(s) {
    Gfx::SurfaceDesc desc;
    if (!s || Gfx::Failed(s->GetDesc(&desc))) return;
    if (Gfx::Failed(s->LockRect(&rect, nullptr, Gfx::kLockReadOnly))) return;
    width = desc.width;
    height = desc.height;
    locked = true;
  }
  // The surface must still be alive here, so users keep this object in an inner block that ends
  // before they release the surface.
  ~LockedPixels() {
    if (locked) surface->UnlockRect();
  }
  // There is no bounds check. Rows are stepped by pitch, which can be larger than width * 4, and
  // memcpy reads the pixel without any demand on alignment.
  u32 At(u32 x, u32 y) const {
    u32 p;
    std::memcpy(&p, static_cast<const u8*>(rect.bits) + size_t(y) * size_t(rect.pitch) + size_t(x) * 4, 4);
    return p;
  }
  Gfx::Surface* surface;
  Gfx::LockedRect rect;
  u32 width = 0, height = 0;
  bool locked = false;
};

// A system-memory X8R8G8B8 copy of a surface of another format; null when it
// cannot be converted.
Gfx::Surface* ConvertToX8R8G8B8(Gfx::Device* device, Gfx::Surface* source) {
  Gfx::SurfaceDesc desc;
  if (Gfx::Failed(source->GetDesc(&desc))) return nullptr;
  Gfx::LockedRect in;
  if (Gfx::Failed(source->LockRect(&in, nullptr, Gfx::kLockReadOnly))) return nullptr;
  // ToRgba is given no pitch, so the rows are first copied together without the padding that a
  // locked surface can have between them.
  std::vector<uint8_t> packed;
  const size_t rowBytes = size_t(Image::LevelBytes64(desc.format, desc.width, 1));
  for (u32 y = 0; y < desc.height; ++y) {
    const u8* row = static_cast<const u8*>(in.bits) + size_t(y) * size_t(in.pitch);
    packed.insert(packed.end(), row, row + rowBytes);
  }
  source->UnlockRect();
  std::vector<uint8_t> rgba;
  if (!Image::ToRgba(desc.format, packed.data(), packed.size(), desc.width, desc.height, rgba)) return nullptr;
  Gfx::Surface* out = nullptr;
  if (Gfx::Failed(device->CreateOffscreenPlainSurface(desc.width, desc.height, Gfx::kFmtX8R8G8B8, Gfx::kPoolSystemMem,
                                                      &out)))
    return nullptr;
  Gfx::LockedRect o;
  if (Gfx::Failed(out->LockRect(&o, nullptr, 0))) {
    out->Release();
    return nullptr;
  }
  for (u32 y = 0; y < desc.height; ++y)
    for (u32 x = 0; x < desc.width; ++x) {
      const u8* p = &rgba[(size_t(y) * desc.width + x) * 4];
      // ToRgba delivers bytes in the order R, G, B, A. Bytes 12, 34, 56 (hex) become 0xFF123456;
      // the source's alpha is dropped and the top byte is set to opaque.
      const u32 argb = 0xFF000000u | u32(p[0]) << 16 | u32(p[1]) << 8 | u32(p[2]);
      std::memcpy(static_cast<u8*>(o.bits) + size_t(y) * size_t(o.pitch) + size_t(x) * 4, &argb, 4);
    }
  out->UnlockRect();
  return out;
}

// Writes the bytes to the name through the engine's file system; false when it
// cannot be opened there.
bool WriteThroughFileSystem(const char* name, const std::vector<uint8_t>& bytes) {
  // Failure can arrive as a null block or as an exception, and both become false. An exception
  // from SetSize or Write also ends here, so the caller then falls back to the system path.
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(name, kWriteFlags);
    if (!block) return false;
    block->SetSize(u32(bytes.size()));
    if (!bytes.empty()) block->Write(0, bytes.data(), u32(bytes.size()));
    return true;
  } catch (const QTK::Exception&) {
    return false;
  }
}

// The same file written to the operating-system path.
void WriteToOsPath(const char* name, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(name, "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace

// One request is shared by the whole program and created on the first call. There is no queue: a
// new request overwrites the fields of the one before it.
ScreenshotRequest& GetScreenshotRequest() {
  static ScreenshotRequest request;
  return request;
}

// This only records what is wanted and captures nothing itself. The coordinates are stored
// unchecked, the interface setting is sampled now rather than at capture time, and pending is
// raised after the other fields are filled.
void RequestScreenshotSample(i32 x, i32 y) {
  ScreenshotRequest& request = GetScreenshotRequest();
  request.kind = 2;
  request.x = x;
  request.y = y;
  request.withInterface = Var::InterfaceInScreenshot.Get() != 0 ? 1 : 0;
  request.pending = 1;
}

// The result is a system-memory copy in the back buffer's own format, or null on failure. The
// caller owns the one reference and must release it.
Gfx::Surface* RenderDevice::ReadBackBuffer() {
  Gfx::Device* d = g_Device.device;
  RenderTarget* back = GetRenderTarget(0);
  if (!d || !back || !back->colorSurface) return nullptr;
  Gfx::SurfaceDesc desc;
  if (Gfx::Failed(back->colorSurface->GetDesc(&desc))) return nullptr;
  Gfx::Surface* source = back->colorSurface;
  Gfx::Surface* resolved = nullptr;
  // A multisampled back buffer is first resolved into a single-sample target of the same size and
  // format, and the read-back then uses that target as its source.
  if (desc.multiSampleType != Gfx::kMultiSampleNone) {
    if (Gfx::Failed(d->CreateRenderTarget(desc.width, desc.height, desc.format, Gfx::kMultiSampleNone, 0, false,
                                          &resolved)))
      return nullptr;
    d->StretchRect(back->colorSurface, nullptr, resolved, nullptr, Gfx::kFilterNone);
    source = resolved;
  }
  Gfx::Surface* copy = nullptr;
  const bool made = !Gfx::Failed(
      d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Gfx::kPoolSystemMem, &copy));
  // A failed transfer does not return at once, because the temporary resolve target still has to
  // be released below.
  if (made && Gfx::Failed(d->GetRenderTargetData(source, copy))) {
    copy->Release();
    copy = nullptr;
  }
  if (resolved) resolved->Release();
  return copy;
}

// False means the request was refused: unknown file type, null surface or no device. True means
// only that the arguments were accepted, since later failures to copy, convert or encode also
// return true. The caller keeps its own reference to the surface.
bool SaveSurfaceToFile(Gfx::Surface* surface, const char* fileName, bool keepAlpha) {
  const Image::FileType type = ScreenshotType(fileName);
  Gfx::Device* d = g_Device.device;
  if (type == Image::FileType::kUnknown || !surface || !d) return false;
  Gfx::SurfaceDesc desc;
  if (Gfx::Failed(surface->GetDesc(&desc))) return true;
  // A system-memory copy, converted to 32 bits when the target has another format.
  Gfx::Surface* copy = nullptr;
  // A surface already in system memory is used directly. The extra reference balances the
  // copy->Release() calls below, which would otherwise take away the caller's reference.
  if (desc.pool == Gfx::kPoolSystemMem) {
    copy = surface;
    copy->AddRef();
  } else if (Gfx::Failed(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Gfx::kPoolSystemMem,
                                                          &copy)) ||
             Gfx::Failed(d->GetRenderTargetData(surface, copy))) {
    if (copy) copy->Release();
    return true;
  }
  // This is decided from the original format, before a conversion can replace the copy by one
  // without alpha.
  const bool alpha = keepAlpha && desc.format == Gfx::kFmtA8R8G8B8;
  if (desc.format != Gfx::kFmtA8R8G8B8 && desc.format != Gfx::kFmtX8R8G8B8) {
    Gfx::Surface* converted = ConvertToX8R8G8B8(d, copy);
    copy->Release();
    copy = converted;
    if (!copy) return true;
  }
  std::vector<uint8_t> rgba, file;
  {
    // The inner block ends the lock before copy->Release() runs.
    LockedPixels pixels(copy);
    if (pixels.locked) {
      rgba.resize(size_t(pixels.width) * pixels.height * 4);
      for (u32 y = 0; y < pixels.height; ++y)
        for (u32 x = 0; x < pixels.width; ++x) {
          const u32 p = pixels.At(x, y);
          u8* o = &rgba[(size_t(y) * pixels.width + x) * 4];
          // The packed pixel is split from the top byte down: 0x80FF4020 gives FF, 40, 20,
          // followed by 80 when alpha is kept and by 255 otherwise.
          o[0] = u8(p >> 16);
          o[1] = u8(p >> 8);
          o[2] = u8(p);
          o[3] = alpha ? u8(p >> 24) : 255;
        }
      // An empty file vector stands for failure. A failed lock leaves it empty as well, so the one
      // test after the block covers both cases.
      if (!Image::EncodeImageFile(type, rgba.data(), pixels.width, pixels.height, file)) file.clear();
    }
  }
  copy->Release();
  if (file.empty()) return true;
  // Every format goes through the engine's file system, so that mounted
  // folders work; a name it cannot open is written to the system path.
  if (!WriteThroughFileSystem(fileName, file)) WriteToOsPath(fileName, file);
  return true;
}

// The name is checked before the back buffer is read, so a bad ending costs no transfer from the
// device.
void RenderDevice::SaveScreenshot(const char* fileName) {
  if (ScreenshotType(fileName) == Image::FileType::kUnknown) {
    QTK_LOG_ERROR(g_dcVNX, "Please specify one of *.png, *.tga or *.jpg for screenshot file name\n");
    return;
  }
  Gfx::Surface* shot = ReadBackBuffer();
  if (!shot) return;
  SaveSurfaceToFile(shot, fileName);
  shot->Release();
}

// Each back-buffer pixel gets scale x scale cells of three 32-bit counters. At 1920x1080 and scale
// 4 that is 1920 * 1080 * 16 * 3 = 99,532,800 counters, about 398 MB. An earlier accumulation is
// dropped even when this call then fails.
void RenderDevice::BeginUpsampledScreenshot(i32 scale) {
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  // The old counters are let go before the new ones are allocated, so that two large buffers need
  // not exist together.
  m_accum.clear();
  m_accum.shrink_to_fit();
  m_accumActive = false;
  RenderTarget* back = GetRenderTarget(0);
  if (scale < 1 || !back || !back->colorSurface) return;
  Gfx::SurfaceDesc desc;
  if (Gfx::Failed(back->colorSurface->GetDesc(&desc))) return;
  // In 64 bits: a huge scale fails the allocation instead of wrapping.
  const uint64_t counters = uint64_t(desc.width) * desc.height * uint64_t(scale) * uint64_t(scale) * 3u;
  try {
    // assign would throw std::length_error above max_size, which the handler below does not catch.
    // Throwing bad_alloc here sends both cases to the same cleanup, and the check also keeps the
    // cast to size_t from cutting the count.
    if (counters > m_accum.max_size()) throw std::bad_alloc();
    m_accum.assign(size_t(counters), 0u);
  } catch (const std::bad_alloc&) {
    QTK_LOG_ERROR(g_dcVNX, "Upsampled screenshot: cannot allocate %llu counters", (unsigned long long)counters);
    m_accum.clear();
    m_accum.shrink_to_fit();
    return;
  }
  m_accumScale = scale;
  m_accumWidth = desc.width;
  m_accumHeight = desc.height;
  m_accumActive = true;
}

// x and y choose the cell inside each pixel's scale x scale block, so both must lie in 0 to scale
// - 1. A sample outside that range, or one without an active accumulation, is ignored.
void RenderDevice::AddScreenshotSample(i32 x, i32 y) {
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  if (!m_accumActive || x < 0 || y < 0 || x >= m_accumScale || y >= m_accumScale) return;
  Gfx::Surface* shot = ReadBackBuffer();
  if (!shot) return;
  Gfx::SurfaceDesc desc;
  shot->GetDesc(&desc);
  if (desc.format != Gfx::kFmtA8R8G8B8 && desc.format != Gfx::kFmtX8R8G8B8) {
    Gfx::Surface* converted = ConvertToX8R8G8B8(g_Device.device, shot);
    shot->Release();
    shot = converted;
    if (!shot) return;
  }
  {
    LockedPixels pixels(shot);
    // The index below assumes the size recorded at the start. If the back buffer was resized
    // since, the sample is skipped, because its pixels would land in wrong cells or outside the
    // counters.
    if (pixels.locked && (pixels.width != m_accumWidth || pixels.height != m_accumHeight)) {
      QTK_LOG_ERROR(g_dcVNX, "Upsampled screenshot: sample of %ux%u skipped, the accumulation is %ux%u",
                    pixels.width, pixels.height, m_accumWidth, m_accumHeight);
    } else if (pixels.locked) {
      const uint64_t scale = uint64_t(m_accumScale), rowPixels = scale * m_accumWidth;
      for (u32 r = 0; r < pixels.height; ++r)
        for (u32 c = 0; c < pixels.width; ++c) {
          const u32 p = pixels.At(c, r);
          // With scale 2, width 4, r = 1, c = 3, x = 1 and y = 0, rowPixels is 8 and the cell is
          // (2 + 0) * 8 + 6 + 1 = 23, so its counters start at 69.
          const uint64_t index = ((scale * r + uint64_t(y)) * rowPixels + scale * c + uint64_t(x)) * 3u;
          // Channels are kept in the order blue, green, red, which is what a 24-bit TGA stores.
          // Samples for the same cell add up, and the divisor b at the end brings them back to a
          // byte.
          m_accum[size_t(index)] += p & 0xFF;
          m_accum[size_t(index) + 1] += (p >> 8) & 0xFF;
          m_accum[size_t(index) + 2] += (p >> 16) & 0xFF;
        }
    }
  }
  shot->Release();
}

// Writes a TGA whatever the name's ending is. With a above 1 the image shrinks back to back-buffer
// size; otherwise it keeps the full scaled size.
void RenderDevice::EndUpsampledScreenshot(const char* fileName, i32 a, i32 b) {
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  if (!m_accumActive) return;
  const size_t scale = size_t(m_accumScale);
  size_t width = m_accumWidth * scale, height = m_accumHeight * scale;
  // Each scale x scale block is summed into one pixel and divided by a. At scale 2, cells of 10,
  // 20, 30 and 40 add up to 100, and a = 4 gives their mean, 25. The block size comes from the
  // stored scale, not from a.
  if (a > 1) {
    std::vector<u32> down(size_t(m_accumWidth) * m_accumHeight * 3u, 0u);
    for (size_t r = 0; r < height; ++r)
      for (size_t c = 0; c < width; ++c)
        for (size_t k = 0; k < 3; ++k) down[((r / scale) * m_accumWidth + c / scale) * 3 + k] += m_accum[(r * width + c) * 3 + k];
    for (u32& v : down) v /= u32(a);
    m_accum.swap(down);
    width = m_accumWidth;
    height = m_accumHeight;
  }
  const u32 divisor = b < 1 ? 1u : u32(b);
  std::vector<u8> bytes(width * height * 3);
  // The cast keeps only the low eight bits, so b has to bring the sums down to 255 or less: two
  // samples of 200 in one cell make 400, and b = 2 gives 200.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = u8(m_accum[i] / divisor);
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(fileName, kWriteFlags);
    WriteTga(bytes.data(), block, u32(width), u32(height), 24);
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(g_dcVNX, "Upsampled screenshot: cannot write '%s': %s", fileName, e.What().c_str());
  }
  // The accumulation ends even when the file could not be written; another attempt has to start
  // from BeginUpsampledScreenshot.
  m_accum.clear();
  m_accum.shrink_to_fit();
  m_accumActive = false;
}

void RenderDevice::CancelUpsampledScreenshot() {
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  m_accum.clear();
  m_accum.shrink_to_fit();
  m_accumActive = false;
}

// The lock covers only the read of the flag, so another thread may change the state once this has
// returned.
bool RenderDevice::HasUpsampledScreenshot() {
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  return m_accumActive;
}

// Expects tightly packed rows, top row first, with the channels already in file order. A null
// block gives false without a log entry.
bool WriteTga(const u8* pixels, QTK::RCPtr<QTK::IBlock> block, u32 width, u32 height, u32 bitsPerPixel) {
  if (!block) return false;
  // The header holds each dimension in 16 bits, so a width of 65536 would be stored as 0.
  if (width > 0xFFFF || height > 0xFFFF) {
    QTK_LOG_ERROR(g_dcVNX, "WriteTga: %ux%u does not fit a TGA header", width, height);
    return false;
  }
  block->SetSize(0);
  QTK::RCPtr<QTK::IWriteStream> out = QTK::CreateWriteStream(block);
  // Type 2 is uncompressed true colour. Sizes are stored low byte first: 1920 is 0x0780 and
  // becomes 80, 07. The last byte, 0, places the origin at the bottom left.
  const u8 header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(width), u8(width >> 8), u8(height), u8(height >> 8),
                         u8(bitsPerPixel), 0};
  out->Write(header, sizeof(header));
  const size_t rowBytes = size_t(width) * (bitsPerPixel / 8);
  // Because of that origin the bottom row is written first. The test comes before the decrement,
  // so the unsigned counter visits 1 and 0 for a height of 2 and nothing for a height of 0.
  for (u32 row = height; row-- > 0;)
    if (rowBytes) out->Write(pixels + size_t(row) * rowBytes, u32(rowBytes));
  return true;
}

// --- script functions ----------------------------------------------------------

namespace {

// Can be null, so the script functions test the result and do nothing to the device without one.
RenderDevice* Device() { return g_Device.deviceObject; }

int LuaBeginUpsampledScreenshot(lua_State* L) {
  int scale = 0;
  ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<ZMB::LuaArg::number>(L, &scale);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    return 0;
  }
  if (RenderDevice* d = Device()) d->BeginUpsampledScreenshot(scale);
  return 0;
}

// Unlike its neighbours this does not call the device; it leaves a request behind, and a second
// call before that request is handled replaces it.
int LuaAddUpsampledScreenshotSample(lua_State* L) {
  int x = 0, y = 0;
  ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<ZMB::LuaArg::number, ZMB::LuaArg::number>(L, &x, &y);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    return 0;
  }
  RequestScreenshotSample(x, y);
  return 0;
}

int LuaEndUpsampledScreenshot(lua_State* L) {
  const char* file = nullptr;
  int a = 1, b = 1;
  ZMB::LuaCheckResult r;
  // The branch for a wrong argument count fills only the message, so the state for the error
  // report has to be set beforehand.
  r.state = L;
  // The file, then the optional divisors.
  const int n = lua_gettop(L);
  // A wrong count is checked against the nearest allowed one: 0 arguments against 1, and 5 against
  // 3. Divisors left out stay 1, which means no shrinking and no division.
  if (n < 1 || n > 3)
    ZMB::LuaCheckArgCount(L, n < 1 ? 1 : 3, r.message);
  else if (n == 3)
    r = ZMB::LuaCheckArgTypes<ZMB::LuaArg::string, ZMB::LuaArg::number, ZMB::LuaArg::number>(L, &file, &a, &b);
  else if (n == 2)
    r = ZMB::LuaCheckArgTypes<ZMB::LuaArg::string, ZMB::LuaArg::number>(L, &file, &a);
  else
    r = ZMB::LuaCheckArgTypes<ZMB::LuaArg::string>(L, &file);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    return 0;
  }
  if (RenderDevice* d = Device()) d->EndUpsampledScreenshot(file, a, b);
  return 0;
}

int LuaCancelUpsampledScreenshot(lua_State* L) {
  ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<>(L);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    return 0;
  }
  if (RenderDevice* d = Device()) d->CancelUpsampledScreenshot();
  return 0;
}

int LuaGetRenderStatistics(lua_State* L) {
  ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<>(L);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    return 0;
  }
  int draws = 0, kiloPrimitives = 0, kiloVertices = 0;
  // Without a device the three zeros are still pushed, so a script that passes the argument check
  // gets three numbers.
  if (RenderDevice* d = Device()) d->GetFrameAverages(draws, kiloPrimitives, kiloVertices);
  lua_pushnumber(L, draws);
  lua_pushnumber(L, kiloPrimitives);
  lua_pushnumber(L, kiloVertices);
  return 3;
}

}  // namespace

// The functions become Lua globals, so these strings are the names that scripts depend on.
void RegisterRenderLua(lua_State* L) {
  lua_register(L, "BeginUpsampledScreenshot", LuaBeginUpsampledScreenshot);
  lua_register(L, "AddUpsampledScreenshotSample", LuaAddUpsampledScreenshotSample);
  lua_register(L, "EndUpsampledScreenshot", LuaEndUpsampledScreenshot);
  lua_register(L, "CancelUpsampledScreenshot", LuaCancelUpsampledScreenshot);
  lua_register(L, "GetRenderStatistics", LuaGetRenderStatistics);
}

}  // namespace VNX
