/*
 * Works out the sizes of pixel formats, vertex elements and primitives, converts texels to and
 * from 32-bit ARGB, and fills and copies images held in byte vectors. The size helpers rest on
 * IsCompressed and BytesPerTexel, whose 0 for a format without a texel size makes FillRect and
 * CopyRect do nothing. Texel conversion passes through 8 bits per channel, so finer formats lose
 * precision on the way. The device state methods at the end change bound objects through AssignRef
 * and mark the whole state dirty after a bulk copy.
 */
#include <algorithm>
#include <cmath>

#include "platform/gfx/GfxInternal.h"

namespace Platform::Gfx {

// Searches a fixed table and never returns null; a code not in the table gives "Unknown".
const char* ResultName(Result r) {
  struct Entry {
    Result code;
    const char* name;
  };
  static const Entry kNames[] = {
      {kOk, "D3D_OK"},
      {kErrFail, "E_FAIL"},
      {kErrOutOfMemory, "E_OUTOFMEMORY"},
      {kErrInvalidArg, "E_INVALIDARG"},
      {kErrWrongTextureFormat, "D3DERR_WRONGTEXTUREFORMAT"},
      {kErrUnsupportedColorOperation, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
      {kErrConflictingRenderState, "D3DERR_CONFLICTINGRENDERSTATE"},
      {kErrUnsupportedTextureFilter, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
      {kErrDriverInternalError, "D3DERR_DRIVERINTERNALERROR"},
      {kErrNotFound, "D3DERR_NOTFOUND"},
      {kErrMoreData, "D3DERR_MOREDATA"},
      {kErrDeviceLost, "D3DERR_DEVICELOST"},
      {kErrDeviceNotReset, "D3DERR_DEVICENOTRESET"},
      {kErrNotAvailable, "D3DERR_NOTAVAILABLE"},
      {kErrOutOfVideoMemory, "D3DERR_OUTOFVIDEOMEMORY"},
      {kErrInvalidDevice, "D3DERR_INVALIDDEVICE"},
      {kErrInvalidCall, "D3DERR_INVALIDCALL"},
      {kErrWasStillDrawing, "D3DERR_WASSTILLDRAWING"},
  };
  for (const Entry& e : kNames)
    if (e.code == r) return e.name;
  return "Unknown";
}

bool IsCompressed(uint32_t f) {
  return f == kFmtDXT1 || f == kFmtDXT2 || f == kFmtDXT3 || f == kFmtDXT4 || f == kFmtDXT5;
}

bool IsDepthFormat(uint32_t f) {
  return f == kFmtD16 || f == kFmtD16Lockable || f == kFmtD24S8 || f == kFmtD24X8 || f == kFmtD32;
}

// Gives 0 for compressed and unknown formats, which callers must handle before they divide by it
// or address texels with it.
uint32_t BytesPerTexel(uint32_t f) {
  switch (f) {
    case kFmtA8R8G8B8: case kFmtX8R8G8B8: case kFmtA8B8G8R8: case kFmtD24S8: case kFmtD24X8: case kFmtD32:
    case kFmtR32F: case kFmtG16R16F: case kFmtIndex32:
      return 4;
    case kFmtR8G8B8:
      return 3;
    case kFmtR5G6B5: case kFmtX1R5G5B5: case kFmtA1R5G5B5: case kFmtA4R4G4B4: case kFmtA8L8: case kFmtD16:
    case kFmtD16Lockable: case kFmtR16F: case kFmtIndex16:
      return 2;
    case kFmtA8: case kFmtL8:
      return 1;
    case kFmtA16B16G16R16F:
      return 8;
    case kFmtA32B32G32R32F:
      return 16;
    default:
      return 0;
  }
}

// Compressed rows are counted in blocks 4 texels wide, of 8 bytes for DXT1 and 16 for the others.
// A DXT1 row 10 texels wide takes (10 + 3) / 4 = 3 blocks, or 24 bytes. The minimum of one block
// matters only for width 0. Other rows are packed without padding.
uint32_t RowPitch(uint32_t f, uint32_t width) {
  if (IsCompressed(f)) return std::max(1u, (width + 3) / 4) * (f == kFmtDXT1 ? 8u : 16u);
  return width * BytesPerTexel(f);
}

// Rows of blocks for compressed formats, rows of texels otherwise. A DXT1 level of 10 x 6 has 2
// such rows of 24 bytes, so LevelBytes gives 48.
uint32_t RowCount(uint32_t f, uint32_t height) { return IsCompressed(f) ? std::max(1u, (height + 3) / 4) : height; }

uint32_t LevelBytes(uint32_t f, uint32_t width, uint32_t height) { return RowPitch(f, width) * RowCount(f, height); }

// Vertices, or indices, that n primitives use. A strip of 4 triangles needs 6. The test for zero
// keeps an empty strip or fan from counting its 1 or 2 starting vertices.
uint32_t VertexCountOf(uint32_t type, uint32_t n) {
  switch (type) {
    case kPointList: return n;
    case kLineList: return n * 2;
    case kLineStrip: return n ? n + 1 : 0;
    case kTriangleList: return n * 3;
    case kTriangleStrip: case kTriangleFan: return n ? n + 2 : 0;
    default: return 0;
  }
}

// Gives each supported usage and index a fixed slot from 0 to 15 that no other pair shares, which
// fits the 16 vertex attributes GL guarantees. Anything else gets -1. Shader inputs have to be
// bound to these same numbers, so changing one here means changing it there.
int AttributeLocation(uint32_t usage, uint32_t index) {
  switch (usage) {
    case kUsagePosition: return index <= 1 ? static_cast<int>(index) : -1;
    case kUsageBlendWeight: return index == 0 ? 2 : -1;
    case kUsageBlendIndices: return index == 0 ? 3 : -1;
    case kUsageNormal: return index == 0 ? 4 : -1;
    case kUsagePSize: return index == 0 ? 5 : -1;
    case kUsageColor: return index <= 1 ? 6 + static_cast<int>(index) : -1;
    case kUsageTangent: return index == 0 ? 8 : -1;
    case kUsageBinormal: return index == 0 ? 9 : -1;
    case kUsageTexCoord: return index <= 5 ? 10 + static_cast<int>(index) : -1;
    default: return -1;
  }
}

// DeclarationFromFvf advances its offset by this size, so a type that returned 0 would make the
// next element overlap it.
uint32_t DeclTypeSize(uint32_t type) {
  switch (type) {
    case kDeclFloat1: return 4;
    case kDeclFloat2: return 8;
    case kDeclFloat3: return 12;
    case kDeclFloat4: return 16;
    case kDeclColor: case kDeclUByte4: case kDeclUByte4N: case kDeclShort2: case kDeclShort2N:
    case kDeclUShort2N: case kDeclFloat16x2:
      return 4;
    case kDeclShort4: case kDeclShort4N: case kDeclUShort4N: case kDeclFloat16x4:
      return 8;
    default: return 0;
  }
}

// Builds the element list for a packed vertex in stream 0. The order of the steps is the order of
// the fields in memory and must not change. Position, diffuse and one texture coordinate give
// offsets 0, 12 and 16 and a stride of 24. `out` and `stride` are meaningful only when this
// returns true, since a failure can leave `out` partly filled.
bool DeclarationFromFvf(uint32_t fvf, std::vector<VertexElement>& out, uint32_t& stride) {
  const uint32_t known = kFvfXyz | kFvfXyzRhw | kFvfNormal | kFvfPSize | kFvfDiffuse | kFvfSpecular | kFvfTexCountMask;
  // An unknown bit would mean a field of unknown size, and the offsets after it would be wrong.
  if (fvf & ~known) return false;
  out.clear();
  uint16_t offset = 0;
  // Places an element at the current offset and then moves the offset past it.
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
    out.push_back({0, offset, type, 0, usage, index});
    offset = static_cast<uint16_t>(offset + DeclTypeSize(type));
  };
  // If both position bits are set, the transformed position wins.
  if (fvf & kFvfXyzRhw) add(kDeclFloat4, kUsagePositionT, 0);
  else if (fvf & kFvfXyz) add(kDeclFloat3, kUsagePosition, 0);
  if (fvf & kFvfNormal) add(kDeclFloat3, kUsageNormal, 0);
  if (fvf & kFvfPSize) add(kDeclFloat1, kUsagePSize, 0);
  if (fvf & kFvfDiffuse) add(kDeclColor, kUsageColor, 0);
  if (fvf & kFvfSpecular) add(kDeclColor, kUsageColor, 1);
  const uint32_t tex = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  // AttributeLocation has slots for texture coordinates 0 to 5 only.
  if (tex > 6) return false;
  for (uint32_t i = 0; i < tex; ++i) add(kDeclFloat2, kUsageTexCoord, static_cast<uint8_t>(i));
  out.push_back(kDeclEnd);
  stride = offset;
  return true;
}

namespace {
// Scales a value of `bits` bits to 0..255, rounding to nearest, so that the largest value becomes
// exactly 255. For 5 bits, 16 becomes (4080 + 15) / 31 = 132. The test for 0 bits avoids a
// division by zero.
uint32_t Expand(uint32_t v, int bits) { return bits == 0 ? 0 : (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); }
// The reverse of Expand, also rounded: 132 goes back to (4092 + 127) / 255 = 16 in 5 bits.
uint32_t Shrink(uint32_t v, int bits) { return (v * ((1u << bits) - 1) + 127) / 255; }
// Moves the exponent from a bias of 127 to one of 15 and drops the low 13 mantissa bits without
// rounding. 1.0 has exponent 127, which becomes 15 and gives 0x3C00. Values too small for a normal
// half become zero with their sign, and values too large become infinity, as does NaN.
uint16_t ToHalf(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  int32_t e = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
  uint32_t m = x & 0x7FFFFF;
  if (e <= 0) return static_cast<uint16_t>(sign);
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00);
  return static_cast<uint16_t>(sign | (e << 10) | (m >> 13));
}
// The reverse of ToHalf: 0x3C00 has exponent 15, which becomes 127, so the result is 1.0.
// Subnormal halves are read as zero, while infinity and NaN are kept.
float FromHalf(uint16_t h) {
  const uint32_t sign = (h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FF;
  uint32_t x;
  if (e == 0) x = sign;
  else if (e == 31) x = sign | 0x7F800000 | (m << 13);
  else x = sign | ((e - 15 + 127) << 23) | (m << 13);
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}
// Clamping before scaling makes values above 1 saturate at 255 and not spill into the neighbouring
// channel.
uint32_t ClampByte(float f) { return static_cast<uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

// Returns the texel as 0xAARRGGBB. Formats without alpha read as opaque, and an unknown format
// gives 0. `p` must have BytesPerTexel(format) readable bytes.
uint32_t DecodeTexel(uint32_t format, const uint8_t* p) {
  uint32_t v = 0;
  switch (format) {
    case kFmtA8R8G8B8: std::memcpy(&v, p, 4); return v;
    case kFmtX8R8G8B8: std::memcpy(&v, p, 4); return v | 0xFF000000u;
    case kFmtA8B8G8R8:
      std::memcpy(&v, p, 4);
      // Alpha and green stay in place while red and blue trade places: 0xFF112233 becomes
      // 0xFF332211.
      return (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    case kFmtR8G8B8: return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    case kFmtR5G6B5: {
      const uint32_t s = p[0] | (p[1] << 8);
      return 0xFF000000u | (Expand(s >> 11, 5) << 16) | (Expand((s >> 5) & 63, 6) << 8) | Expand(s & 31, 5);
    }
    case kFmtX1R5G5B5: case kFmtA1R5G5B5: {
      const uint32_t s = p[0] | (p[1] << 8);
      // The X format ignores its top bit and is opaque; the A format has either full alpha or
      // none.
      const uint32_t a = format == kFmtX1R5G5B5 || (s & 0x8000) ? 0xFF : 0;
      return (a << 24) | (Expand((s >> 10) & 31, 5) << 16) | (Expand((s >> 5) & 31, 5) << 8) | Expand(s & 31, 5);
    }
    case kFmtA4R4G4B4: {
      const uint32_t s = p[0] | (p[1] << 8);
      return (Expand(s >> 12, 4) << 24) | (Expand((s >> 8) & 15, 4) << 16) | (Expand((s >> 4) & 15, 4) << 8) |
             Expand(s & 15, 4);
    }
    case kFmtA8: return uint32_t(p[0]) << 24;
    // The multiplication repeats the grey value in all three colour channels: 0x80 becomes
    // 0x808080.
    case kFmtL8: return 0xFF000000u | p[0] * 0x010101u;
    case kFmtA8L8: return (uint32_t(p[1]) << 24) | p[0] * 0x010101u;
    case kFmtR32F: {
      float f;
      std::memcpy(&f, p, 4);
      // The single channel goes into red; green and blue stay 0.
      return 0xFF000000u | (ClampByte(f) << 16);
    }
    case kFmtR16F: return 0xFF000000u | (ClampByte(FromHalf(uint16_t(p[0] | (p[1] << 8)))) << 16);
    case kFmtA16B16G16R16F: {
      float c[4];
      for (int i = 0; i < 4; ++i) c[i] = FromHalf(uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
      // The floats are stored in the order red, green, blue, alpha, so alpha is the last one.
      return (ClampByte(c[3]) << 24) | (ClampByte(c[0]) << 16) | (ClampByte(c[1]) << 8) | ClampByte(c[2]);
    }
    case kFmtA32B32G32R32F: {
      float c[4];
      std::memcpy(c, p, 16);
      return (ClampByte(c[3]) << 24) | (ClampByte(c[0]) << 16) | (ClampByte(c[1]) << 8) | ClampByte(c[2]);
    }
    default: return 0;
  }
}

// The counterpart of DecodeTexel. It writes BytesPerTexel(format) bytes to `p`, and nothing at all
// for an unknown format.
void EncodeTexel(uint32_t format, uint32_t argb, uint8_t* p) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  // Stores the low byte first, the order in which DecodeTexel puts it back together.
  auto put16 = [&](uint32_t s) { p[0] = uint8_t(s); p[1] = uint8_t(s >> 8); };
  switch (format) {
    case kFmtA8R8G8B8: case kFmtX8R8G8B8: std::memcpy(p, &argb, 4); break;
    case kFmtA8B8G8R8: {
      const uint32_t v = (argb & 0xFF00FF00u) | (r) | (b << 16);
      std::memcpy(p, &v, 4);
      break;
    }
    case kFmtR8G8B8: p[0] = uint8_t(b); p[1] = uint8_t(g); p[2] = uint8_t(r); break;
    case kFmtR5G6B5: put16((Shrink(r, 5) << 11) | (Shrink(g, 6) << 5) | Shrink(b, 5)); break;
    case kFmtX1R5G5B5: case kFmtA1R5G5B5:
      // One bit of alpha is left, so 128 and above count as opaque.
      put16(((a >= 128 ? 1u : 0u) << 15) | (Shrink(r, 5) << 10) | (Shrink(g, 5) << 5) | Shrink(b, 5));
      break;
    case kFmtA4R4G4B4: put16((Shrink(a, 4) << 12) | (Shrink(r, 4) << 8) | (Shrink(g, 4) << 4) | Shrink(b, 4)); break;
    case kFmtA8: p[0] = uint8_t(a); break;
    // Luminance is taken from red alone, which restores a grey texel exactly because its three
    // channels are equal.
    case kFmtL8: p[0] = uint8_t(r); break;
    case kFmtA8L8: p[0] = uint8_t(r); p[1] = uint8_t(a); break;
    case kFmtR32F: {
      const float f = r / 255.0f;
      std::memcpy(p, &f, 4);
      break;
    }
    case kFmtR16F: put16(ToHalf(r / 255.0f)); break;
    case kFmtA16B16G16R16F: {
      const float c[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
      for (int i = 0; i < 4; ++i) {
        const uint16_t h = ToHalf(c[i]);
        p[2 * i] = uint8_t(h);
        p[2 * i + 1] = uint8_t(h >> 8);
      }
      break;
    }
    case kFmtA32B32G32R32F: {
      const float c[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
      std::memcpy(p, c, 16);
      break;
    }
    default: break;
  }
}

Rect FullRect(uint32_t width, uint32_t height) {
  return Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// Encodes the colour once and stamps it over the rectangle. Texels past the end of the array are
// skipped, but a right edge beyond `width` would land in the next row, so the caller has to clip
// it.
void FillRect(std::vector<uint8_t>& bytes, uint32_t format, uint32_t width, const Rect& rect, uint32_t argb) {
  const uint32_t bpp = BytesPerTexel(format);
  if (bpp == 0) return;
  // 16 bytes hold the largest texel, four 32-bit floats.
  uint8_t texel[16];
  EncodeTexel(format, argb, texel);
  for (int32_t y = rect.top; y < rect.bottom; ++y)
    for (int32_t x = rect.left; x < rect.right; ++x) {
      const size_t at = (size_t(y) * width + x) * bpp;
      if (at + bpp <= bytes.size()) std::memcpy(&bytes[at], texel, bpp);
    }
}

// Writes depth, stencil or both, as the two flags ask, and leaves the other part of each texel as
// it was. The stencil flag has an effect for D24S8 only.
void FillDepth(std::vector<uint8_t>& bytes, uint32_t format, uint32_t width, const Rect& rect, float z,
               uint32_t stencil, bool depth, bool stencilToo) {
  const uint32_t bpp = BytesPerTexel(format);
  for (int32_t y = rect.top; y < rect.bottom; ++y)
    for (int32_t x = rect.left; x < rect.right; ++x) {
      const size_t at = (size_t(y) * width + x) * bpp;
      if (at + bpp > bytes.size()) continue;
      uint8_t* p = &bytes[at];
      if (format == kFmtD16 || format == kFmtD16Lockable) {
        if (depth) {
          // Depth 0..1 spans the whole 16-bit range: 0.5 gives 32767.5, which rounds to 32768.
          const uint16_t v = static_cast<uint16_t>(std::lround(std::clamp(z, 0.0f, 1.0f) * 65535.0f));
          std::memcpy(p, &v, 2);
        }
      } else if (format == kFmtD32) {
        if (depth) {
          // Done in double because a float would round 4294967295 up to 4294967296, which no
          // longer fits in 32 bits at depth 1.
          const uint32_t v = static_cast<uint32_t>(std::llround(double(std::clamp(z, 0.0f, 1.0f)) * 4294967295.0));
          std::memcpy(p, &v, 4);
        }
      } else {
        // Read first, so that the bits not being cleared survive the write below.
        uint32_t v;
        std::memcpy(&v, p, 4);
        // Depth fills the upper 24 bits and the low byte belongs to the stencil. Depth 1 with
        // stencil 1 gives 0xFFFFFF01.
        if (depth) v = (v & 0xFFu) | (static_cast<uint32_t>(std::lround(std::clamp(z, 0.0f, 1.0f) * 16777215.0f)) << 8);
        if (stencilToo && format == kFmtD24S8) v = (v & ~0xFFu) | (stencil & 0xFF);
        std::memcpy(p, &v, 4);
      }
    }
}

// Copies raw texels between images of one format, scaling without a filter if the rectangles
// differ in size.
void CopyRect(const std::vector<uint8_t>& src, uint32_t srcWidth, const Rect& s, std::vector<uint8_t>& dst,
              uint32_t dstWidth, const Rect& d, uint32_t format) {
  const uint32_t bpp = BytesPerTexel(format);
  const int32_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  // Also keeps the divisions below from dividing by zero.
  if (bpp == 0 || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (int32_t y = 0; y < dh; ++y) {
    const int32_t sy = s.top + static_cast<int32_t>(int64_t(y) * sh / dh);
    for (int32_t x = 0; x < dw; ++x) {
      // Maps a destination column back to a source column, rounding down: 2 columns stretched to 4
      // read 0, 0, 1, 1, and 4 shrunk to 2 read 0, 2. The 64-bit product cannot overflow.
      const int32_t sx = s.left + static_cast<int32_t>(int64_t(x) * sw / dw);
      const size_t from = (size_t(sy) * srcWidth + sx) * bpp, to = (size_t(d.top + y) * dstWidth + d.left + x) * bpp;
      if (from + bpp <= src.size() && to + bpp <= dst.size()) std::memcpy(&dst[to], &src[from], bpp);
    }
  }
}

// Packs the sparse transform state numbers into array slots: view, projection and world take 0 to
// 2 and the eight texture matrices 3 to 10, so texture 2 has slot 5. Callers must test for -1
// before indexing.
int TransformSlot(uint32_t state) {
  if (state == kTsView) return 0;
  if (state == kTsProjection) return 1;
  if (state == kTsWorld) return 2;
  if (state >= kTsTexture0 && state < kTsTexture0 + 8) return 3 + static_cast<int>(state - kTsTexture0);
  return -1;
}

// Clears every slot that holds an object. The loops take the pointers by reference so that the
// slots themselves become null. Plain values such as the viewport, the FVF code and the stream
// strides stay as they are.
void DeviceState::ReleaseAll() {
  for (BaseTexture*& t : textures) AssignRef<BaseTexture>(t, nullptr);
  AssignRef<Program>(program, nullptr);
  AssignRef<VertexDeclaration>(declaration, nullptr);
  for (StreamBinding& s : streams) AssignRef<VertexBuffer>(s.buffer, nullptr);
  AssignRef<IndexBuffer>(indices, nullptr);
  for (Surface*& s : targets) AssignRef<Surface>(s, nullptr);
  AssignRef<Surface>(depth, nullptr);
}

void DeviceState::MarkAllDirty() {
  rsDirty.fill(true);
  // A summary of rsDirty that has to be set along with it, or the flags above could go unnoticed.
  anyRsDirty = true;
  samplerDirty.fill(true);
  targetsDirty = viewportDirty = scissorDirty = inputDirty = programDirty = texturesDirty = clipDirty = true;
}

// Copies values directly but objects through AssignRef, because overwriting a pointer would bypass
// the reference the old object is held by. Without targetsToo, this state keeps its own render
// targets and depth surface.
void DeviceState::CopyFrom(const DeviceState& o, bool targetsToo) {
  rs = o.rs;
  ss = o.ss;
  tss = o.tss;
  transforms = o.transforms;
  viewport = o.viewport;
  scissor = o.scissor;
  std::memcpy(clip, o.clip, sizeof(clip));
  for (uint32_t i = 0; i < kMaxSamplers; ++i) AssignRef(textures[i], o.textures[i]);
  AssignRef(program, o.program);
  AssignRef(declaration, o.declaration);
  fvf = o.fvf;
  for (uint32_t i = 0; i < kMaxStreams; ++i) {
    // The binding is copied field by field, since assigning the whole struct would copy the buffer
    // pointer without AssignRef.
    AssignRef(streams[i].buffer, o.streams[i].buffer);
    streams[i].offset = o.streams[i].offset;
    streams[i].stride = o.streams[i].stride;
  }
  AssignRef(indices, o.indices);
  if (targetsToo) {
    for (uint32_t i = 0; i < kMaxTargets; ++i) AssignRef(targets[i], o.targets[i]);
    AssignRef(depth, o.depth);
  }
  // The fields were changed without setting their flags, so everything is marked, including
  // targets that were not copied.
  MarkAllDirty();
}

}  // namespace Platform::Gfx
