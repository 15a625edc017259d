/*
 * Packs loaded model vertices into the ten GPU vertex formats, driven by one table that pairs each
 * format's source members with its GPU elements. Find picks the format whose source layout equals
 * a mesh's, and Convert then reads every vertex into a neutral record and writes it in packed
 * form. GrannyVF_Init fills the shared slots with the device's vertex declarations; until then
 * GetDeclaration gives null and IsPositionCompressed false. The member lists, the element tables
 * and the writing code describe the same bytes and have to change together.
 */
#include "vnx/mesh/meGrannyVF.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "vnx/device/crLog.h"
#include "vnx/mesh/meStaticMesh.h"

namespace VNX::GrannyVF {

namespace Gfx = Platform::Gfx;
using Platform::Model::MemberType;
using QTK::i16;
using QTK::i32;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

// One member of a source vertex; width counts components, so a Real32 of width 3 takes 12 bytes
// and the byte types take one byte each.
struct SourceMember {
  const char* name;
  MemberType type;
  u32 width;
};

constexpr SourceMember kP = {"Position", MemberType::Real32, 3};
constexpr SourceMember kN = {"Normal", MemberType::Real32, 3};
constexpr SourceMember kT = {"Tangent", MemberType::Real32, 3};
constexpr SourceMember kB = {"Binormal", MemberType::Real32, 3};
constexpr SourceMember kUV0 = {"TextureCoordinates0", MemberType::Real32, 2};
constexpr SourceMember kUV1 = {"TextureCoordinates1", MemberType::Real32, 2};
constexpr SourceMember kUV2 = {"TextureCoordinates2", MemberType::Real32, 2};
constexpr SourceMember kW = {"BoneWeights", MemberType::NormalUInt8, 4};
constexpr SourceMember kI = {"BoneIndices", MemberType::UInt8, 4};

// The order here is the byte order in the source vertex, and Find compares it member by member.
// Position stays first in each list because GetPositionBounds reads the first 12 bytes. The sizes
// add up to the source stride: for this list 12 + 12 + 8 = 32.
constexpr SourceMember kSrcNUV[] = {kP, kN, kUV0};
constexpr SourceMember kSrcNUV2[] = {kP, kN, kUV0, kUV1};
constexpr SourceMember kSrcTSUV[] = {kP, kN, kT, kB, kUV0};
constexpr SourceMember kSrcTSUV2[] = {kP, kN, kT, kB, kUV0, kUV1};
constexpr SourceMember kSrcTSUV3[] = {kP, kN, kT, kB, kUV0, kUV1, kUV2};
constexpr SourceMember kSrcSkinNUV[] = {kP, kW, kI, kN, kUV0};
constexpr SourceMember kSrcSkinNUV2[] = {kP, kW, kI, kN, kUV0, kUV1};
constexpr SourceMember kSrcSkinTSUV[] = {kP, kW, kI, kN, kT, kB, kUV0};

constexpr Gfx::VertexElement E(u16 offset, u8 type, u8 usage, u8 index = 0) {
  return {0, offset, type, 0, usage, index};
}
constexpr u8 kS4 = Gfx::kDeclShort4, kS2 = Gfx::kDeclShort2, kC = Gfx::kDeclColor;

// Offsets must match those used in Write. Position comes first in each table, as GrannyVF_Init
// looks at element 0 to learn whether positions are packed.
constexpr Gfx::VertexElement kElNUV[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS2, Gfx::kUsageTexCoord),
                                         E(12, kC, Gfx::kUsageColor), Gfx::kDeclEnd};
constexpr Gfx::VertexElement kElNUVS[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS4, Gfx::kUsageTexCoord),
                                          E(16, kC, Gfx::kUsageColor), Gfx::kDeclEnd};
constexpr Gfx::VertexElement kElNUV2S[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS4, Gfx::kUsageTexCoord),
                                           E(16, kS2, Gfx::kUsageTexCoord, 1), E(20, kC, Gfx::kUsageColor),
                                           Gfx::kDeclEnd};
// Serves both TSUVS and TSUV2. The bytes are laid out alike, but the second half of the texture
// coordinate holds sway terms in the first and a second UV set in the other.
constexpr Gfx::VertexElement kElTSUVS[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS4, Gfx::kUsageTexCoord),
                                           E(16, kC, Gfx::kUsageColor), E(20, kC, Gfx::kUsageColor, 1),
                                           Gfx::kDeclEnd};
constexpr Gfx::VertexElement kElTSUV2S[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS4, Gfx::kUsageTexCoord),
                                            E(16, kS2, Gfx::kUsageTexCoord, 1), E(20, kC, Gfx::kUsageColor),
                                            E(24, kC, Gfx::kUsageColor, 1), Gfx::kDeclEnd};
constexpr Gfx::VertexElement kElTSUV3S[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS4, Gfx::kUsageTexCoord),
                                            E(16, kS4, Gfx::kUsageTexCoord, 1), E(24, kC, Gfx::kUsageColor),
                                            E(28, kC, Gfx::kUsageColor, 1), Gfx::kDeclEnd};
constexpr Gfx::VertexElement kElSkinNUV[] = {E(0, kS4, Gfx::kUsagePosition), E(8, kS4, Gfx::kUsageTexCoord),
                                             E(16, kC, Gfx::kUsageNormal), E(20, kC, Gfx::kUsageBlendIndices),
                                             E(24, kC, Gfx::kUsageBlendWeight), Gfx::kDeclEnd};
constexpr Gfx::VertexElement kElSkinTSUV[] = {E(0, kS4, Gfx::kUsagePosition),     E(8, kS4, Gfx::kUsageTexCoord),
                                              E(16, kC, Gfx::kUsageTangent),      E(20, kC, Gfx::kUsageBinormal),
                                              E(24, kC, Gfx::kUsageBlendIndices), E(28, kC, Gfx::kUsageBlendWeight),
                                              Gfx::kDeclEnd};

// Convert steps by the two strides while Read follows the member list, so sourceStride must be the
// sum of the member sizes and targetStride must cover the elements.
struct Format {
  const char* name;
  u32 flags;
  u32 sourceStride;
  u32 targetStride;
  const SourceMember* source;
  u32 members;
  const Gfx::VertexElement* elements;
};

#define VNX_SRC(a) a, u32(sizeof(a) / sizeof(a[0]))
// Rows are indexed by the format constants, so their order must follow those constants. It also
// decides which format Find returns when several share a source layout.
constexpr Format kFormats[kFormatCount] = {
    {"NUV", 1, 32, 16, VNX_SRC(kSrcNUV), kElNUV},
    {"NUVS", 3, 32, 24, VNX_SRC(kSrcNUV), kElNUVS},
    {"NUV2S", 3, 40, 24, VNX_SRC(kSrcNUV2), kElNUV2S},
    {"TSUVS", 3, 56, 24, VNX_SRC(kSrcTSUV), kElTSUVS},
    {"TSUV2", 1, 64, 24, VNX_SRC(kSrcTSUV2), kElTSUVS},
    {"TSUV2S", 3, 64, 32, VNX_SRC(kSrcTSUV2), kElTSUV2S},
    {"TSUV3S", 3, 72, 32, VNX_SRC(kSrcTSUV3), kElTSUV3S},
    {"SKINNUVS", 2, 40, 28, VNX_SRC(kSrcSkinNUV), kElSkinNUV},
    {"SKINNUV2", 0, 48, 28, VNX_SRC(kSrcSkinNUV2), kElSkinNUV},
    {"SKINTSUVS", 2, 64, 32, VNX_SRC(kSrcSkinTSUV), kElSkinTSUV},
};
#undef VNX_SRC

// Written by GrannyVF_Init and read by the getters; an empty slot means the declaration could not
// be made or has been released.
struct Slots {
  Gfx::VertexDeclaration* declaration[kFormatCount] = {};
  bool positionCompressed[kFormatCount] = {};
};
Slots g_slots;

// Ignores case, and both names must end together: "position" matches "Position", but "Position2"
// does not.
bool SameName(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return !a[i] && i == b.size();
}

// One source vertex, read by the format's member list.
struct Source {
  // Everything starts at zero, so a member the format lacks is read as zero by the writing code.
  float p[3] = {}, n[3] = {}, t[3] = {}, b[3] = {}, uv[3][2] = {};
  u8 weights[4] = {}, bones[4] = {};
};

void Read(const Format& f, const u8* in, Source& s) {
  for (u32 m = 0; m < f.members; ++m) {
    const SourceMember& member = f.source[m];
    float* floats = nullptr;
    if (member.type == MemberType::Real32) {
      // Comparing pointers is enough because the member lists are copies of the constants above
      // and share their name pointers. A new Real32 member needs its own branch, or it would land
      // in the third UV set.
      if (member.name == kP.name) floats = s.p;
      else if (member.name == kN.name) floats = s.n;
      else if (member.name == kT.name) floats = s.t;
      else if (member.name == kB.name) floats = s.b;
      else if (member.name == kUV0.name) floats = s.uv[0];
      else if (member.name == kUV1.name) floats = s.uv[1];
      else floats = s.uv[2];
      std::memcpy(floats, in, member.width * 4);
      in += member.width * 4;
    } else {
      // Four single bytes either way; the type alone tells weights from bone indices.
      std::memcpy(member.type == MemberType::NormalUInt8 ? s.weights : s.bones, in, 4);
      in += 4;
    }
  }
}

void Put16(u8* out, i32 v) {
  // Keeps the low 16 bits, so negative values are stored in two's complement. The copy through
  // memcpy avoids any need for alignment.
  const u16 u = u16(v);
  std::memcpy(out, &u, 2);
}
i32 Trunc(double v) {
  // Converting a NaN or an out-of-range value to an integer is undefined, so those give 0. The
  // test is written in the negative because a NaN fails both comparisons.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return i32(v);
}
void PutCoord(u8* out, const float uv[2]) {
  // Fixed point with 4000 steps per unit: 1.5 becomes 6000. A signed 16-bit value reaches to about
  // 8.19 in either direction.
  Put16(out, Trunc(double(uv[0]) * 4000.0));
  Put16(out + 2, Trunc(double(uv[1]) * 4000.0));
}
u8 DirectionByte(float c, bool wide) {
  // The narrow scale maps -1, 0 and 1 to 0, 127 and 254; the wide one maps them to 18, 128 and
  // 238. Whoever unpacks the byte must know which was used.
  const i32 v = wide ? Trunc(double(c) * 110.0 + 128.0) : Trunc((double(c) + 1.0) * 127.0);
  return u8(v);
}
// z in byte 0, y in 1, x in 2, `w` in 3.
void PutDirection(u8* out, const float d[3], bool wide, u8 w) {
  // With the narrow scale the direction (0, 0, 1) is stored as 254, 127, 127, followed by w.
  out[0] = DirectionByte(d[2], wide);
  out[1] = DirectionByte(d[1], wide);
  out[2] = DirectionByte(d[0], wide);
  out[3] = w;
}
// Tells on which side of the tangent plane the normal lies, from the sign of n · (t × b). The
// formats with tangents do not store the normal itself, so this byte preserves its side. With t =
// (1, 0, 0), b = (0, 1, 0) and n = (0, 0, 1) the product is 1 and the byte 254 (255 when wide); a
// mirrored frame gives 0.
u8 Handedness(const Source& s, bool wide) {
  const float c[3] = {s.t[1] * s.b[2] - s.t[2] * s.b[1], s.t[2] * s.b[0] - s.t[0] * s.b[2],
                      s.t[0] * s.b[1] - s.t[1] * s.b[0]};
  const float d = s.n[0] * c[0] + s.n[1] * c[1] + s.n[2] * c[2];
  // The small negative tolerance makes a product of zero, as from missing tangents, count as the
  // positive side.
  return d > -0.00001f ? (wide ? 255 : 254) : 0;
}
void PutWind(u8* out, const float p[3]) {
  u16 sine = 0, cosine = 0;
  // Takes the position before packing, so the terms do not depend on the model's scale and offset.
  GetSwayTerms(p, sine, cosine);
  std::memcpy(out, &sine, 2);
  std::memcpy(out + 2, &cosine, 2);
}
// Bytes 0 and 2 exchanged; indices x 3.
void PutBones(u8* out, const Source& s) {
  // A bone takes three registers in the palette, so index 5 is stored as 15, its first register.
  // The largest index that fits in a byte is 85, giving 255.
  out[0] = u8(s.bones[2] * 3);
  out[1] = u8(s.bones[1] * 3);
  out[2] = u8(s.bones[0] * 3);
  out[3] = u8(s.bones[3] * 3);
  // The weights undergo the same exchange as the indices, which keeps each weight paired with its
  // bone.
  out[4] = s.weights[2];
  out[5] = s.weights[1];
  out[6] = s.weights[0];
  out[7] = s.weights[3];
}

void Write(int format, const Source& s, u8* out, const float scale[3], const float offset[3], u32 instance) {
  // Position times scale plus offset, truncated towards zero: 2 with scale 100 and offset -50
  // becomes 150. The caller has to choose both so that the whole mesh fits in 16 bits.
  for (int k = 0; k < 3; ++k) Put16(out + 2 * k, Trunc(double(s.p[k]) * scale[k] + offset[k]));
  // The fourth component carries the copy number in instanced formats, letting the shader tell the
  // copies apart; other formats store 0.
  Put16(out + 6, (kFormats[format].flags & kInstanced) ? i32(instance) : 0);
  u8* tex = out + 8;
  PutCoord(tex, s.uv[0]);
  switch (format) {
    case kNUV:
      PutDirection(out + 12, s.n, false, 0);
      break;
    case kNUVS:
      PutWind(tex + 4, s.p);
      PutDirection(out + 16, s.n, false, 0);
      break;
    case kNUV2S:
      PutCoord(tex + 4, s.uv[1]);
      PutWind(out + 16, s.p);
      PutDirection(out + 20, s.n, false, 0);
      break;
    case kTSUVS:
      PutWind(tex + 4, s.p);
      PutDirection(out + 16, s.t, false, Handedness(s, false));
      PutDirection(out + 20, s.b, false, 0);
      break;
    // The one format that uses the wide direction scale, for its tangent, binormal and handedness
    // byte alike.
    case kTSUV2:
      PutCoord(tex + 4, s.uv[1]);
      PutDirection(out + 16, s.t, true, Handedness(s, true));
      PutDirection(out + 20, s.b, true, 0);
      break;
    case kTSUV2S:
      PutCoord(tex + 4, s.uv[1]);
      PutWind(out + 16, s.p);
      PutDirection(out + 20, s.t, false, Handedness(s, false));
      PutDirection(out + 24, s.b, false, 0);
      break;
    case kTSUV3S:
      PutCoord(tex + 4, s.uv[1]);
      PutCoord(out + 16, s.uv[2]);
      PutWind(out + 20, s.p);
      PutDirection(out + 24, s.t, false, Handedness(s, false));
      PutDirection(out + 28, s.b, false, 0);
      break;
    case kSKINNUVS:
    case kSKINNUV2:
      // The two formats share one declaration and differ only in these four bytes: sway terms or
      // the second UV set.
      if (format == kSKINNUVS)
        PutWind(tex + 4, s.p);
      else
        PutCoord(tex + 4, s.uv[1]);
      PutDirection(out + 16, s.n, false, 0);
      PutBones(out + 20, s);
      break;
    case kSKINTSUVS:
      PutWind(tex + 4, s.p);
      PutDirection(out + 16, s.t, false, Handedness(s, false));
      PutDirection(out + 20, s.b, false, 0);
      PutBones(out + 24, s);
      break;
  }
}

bool Valid(int format) { return format >= 0 && format < kFormatCount; }

}  // namespace

int Find(const Platform::Model::Layout& layout, u32 required) {
  for (int f = 0; f < kFormatCount; ++f) {
    const Format& format = kFormats[f];
    // Equal member counts are required before the loop, so indexing the layout stays within its
    // bounds.
    if ((format.flags & required) != required || format.members != layout.size()) continue;
    bool same = true;
    for (u32 m = 0; m < format.members && same; ++m)
      same = format.source[m].type == layout[m].type && format.source[m].width == layout[m].width &&
             SameName(format.source[m].name, layout[m].name);
    // The first match wins. A position, normal and one-UV layout gives NUV when nothing is
    // required; requiring flag 2 passes over it and gives NUVS.
    if (same) return f;
  }
  return -1;
}

// Out-of-range formats, including the -1 a sub-mesh starts with, get an empty name here and zero,
// null or false from the getters below.
const char* GetName(int f) { return Valid(f) ? kFormats[f].name : ""; }
u32 GetFlags(int f) { return Valid(f) ? kFormats[f].flags : 0; }
u32 GetSourceStride(int f) { return Valid(f) ? kFormats[f].sourceStride : 0; }
u32 GetTargetStride(int f) { return Valid(f) ? kFormats[f].targetStride : 0; }
const Gfx::VertexElement* GetElements(int f) { return Valid(f) ? kFormats[f].elements : nullptr; }
Gfx::VertexDeclaration* GetDeclaration(int f) { return Valid(f) ? g_slots.declaration[f] : nullptr; }
bool IsPositionCompressed(int f) { return Valid(f) && g_slots.positionCompressed[f]; }

// Writes the whole vertex set once per copy, one copy after another, so copy k starts at vertex k
// × count. The target needs count × instanceCount × target stride bytes: 100 vertices in 3 copies
// of NUV take 4800.
void Convert(int format, const void* source, void* target, u32 count, const float scale[3], const float offset[3],
             u32 instanceCount) {
  if (!Valid(format)) return;
  const Format& f = kFormats[format];
  u8* out = static_cast<u8*>(target);
  for (u32 i = 0; i < instanceCount; ++i) {
    // Each copy reads the source again from its start, while the output pointer runs on.
    const u8* in = static_cast<const u8*>(source);
    for (u32 v = 0; v < count; ++v) {
      Source s;
      Read(f, in, s);
      Write(format, s, out, scale, offset, i & 0xFF);
      in += f.sourceStride;
      out += f.targetStride;
    }
  }
}

void GetPositionBounds(const Platform::Model::Mesh& mesh, float minimum[3], float maximum[3]) {
  for (int k = 0; k < 3; ++k) minimum[k] = maximum[k] = 0;
  // A mesh without vertices, with no room for a position, or with fewer bytes than it claims keeps
  // the zero box. The product is computed in size_t so that it does not wrap at 32 bits.
  if (mesh.vertexCount == 0 || mesh.vertexSize < 12 ||
      mesh.vertices.size() < size_t(mesh.vertexCount) * mesh.vertexSize)
    return;
  for (u32 v = 0; v < mesh.vertexCount; ++v) {
    float p[3];
    std::memcpy(p, mesh.vertices.data() + size_t(v) * mesh.vertexSize, 12);
    for (int k = 0; k < 3; ++k) {
      // The first vertex replaces the initial zeros; otherwise a mesh lying between 5 and 9 would
      // get a minimum of 0.
      if (v == 0 || p[k] < minimum[k]) minimum[k] = p[k];
      if (v == 0 || p[k] > maximum[k]) maximum[k] = p[k];
    }
  }
}

}  // namespace VNX::GrannyVF

namespace VNX {

// A failed declaration is logged and leaves its slot null, and the remaining formats are still
// tried. With a null device this happens for all of them. The slots are overwritten, so release
// the old declarations before initialising again.
void GrannyVF_Init(Platform::Gfx::Device* device) {
  using namespace GrannyVF;
  for (int f = 0; f < kFormatCount; ++f) {
    Platform::Gfx::VertexDeclaration* d = nullptr;
    if (!device || Platform::Gfx::Failed(device->CreateVertexDeclaration(kFormats[f].elements, &d)) || !d) {
      QTK_LOG_ERROR(g_dcGrVF, "GrannyVF_Init(): unable to create a vertex declaration for vertex format %d ('%s')!",
                    f, kFormats[f].name);
      d = nullptr;
    }
    g_slots.declaration[f] = d;
  }
  for (int f = 0; f < kFormatCount; ++f)
    g_slots.positionCompressed[f] = kFormats[f].elements[0].usage == Platform::Gfx::kUsagePosition &&
                                    kFormats[f].elements[0].type == Platform::Gfx::kDeclShort4;
}

// Clears each slot after releasing it, so a second call does nothing. Sub-meshes hold these
// pointers without owning them and must not be drawn afterwards.
void ReleaseStaticObjectTable() {
  using namespace GrannyVF;
  for (int f = 0; f < kFormatCount; ++f) {
    if (!g_slots.declaration[f]) continue;
    g_slots.declaration[f]->Release();
    g_slots.declaration[f] = nullptr;
  }
}

}  // namespace VNX
