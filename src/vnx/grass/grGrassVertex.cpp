/*
 * Packs grass meshes into 16-bit vertices in a slot's memory arrays and copies them to its device
 * buffers. ComputeGrassFrame must first see all instances of a cell, since its scaling makes their
 * positions fit the packed range. AppendInstance then transforms one instance at a time, adding
 * wind offsets, normals and terrain light, and moves the slot's counts and bounds forward. The
 * device buffers receive the result when Upload runs.
 */
#include "vnx/grass/grGrassVertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/grass/grGrassRenderObj.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reVertexPack.h"
#include "vnx/shader/reShader.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

namespace {

using QTK::Vector3F;

constexpr double kPi = 3.14159265358979323846;

// Nearest integer, halves to even, cut to 16 bits.
i16 Round16(double v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(std::lrint(v)))); }

// sin and cos of 2 pi i / 512.
struct WindTable {
  float sine[512], cosine[512];
  WindTable() {
    for (int i = 0; i < 512; ++i) {
      sine[i] = static_cast<float>(std::sin(2.0 * kPi * i / 512.0));
      cosine[i] = static_cast<float>(std::cos(2.0 * kPi * i / 512.0));
    }
  }
};
// The table is filled on the first call and shared afterwards.
const WindTable& GetWindTable() {
  static const WindTable table;
  return table;
}

// Vectors multiply from the left here, so row 2 of a rotation is where it takes the z axis.
Vector3F Row(const QTK::Matrix4F& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

u32 Pack3(const Vector3F& v) {
  const float n[3] = {v.x, v.y, v.z};
  return PackNormal(n);
}

}  // namespace

// Scales a percentage to 0..4095, dropping the fraction: 100 gives 4095, and 50 gives 204750 / 100
// = 2047.
i32 GrassDensityThreshold(i32 density) {
  // Wraps like the 32-bit product it is.
  const i32 product = static_cast<i32>(static_cast<u32>(density) * 4095u);
  return product / 100;
}

// Mixes higher bits into lower ones, with the product wrapping at 32 bits. For 4096 the product is
// 32 * 512 = 16384, xor 64 gives 16448, shifted right by 5 gives 514, and the result is 4610.
// Values below 128 come back unchanged.
u32 GrassInstanceHash(u32 u) { return ((((u >> 7) * (u >> 3)) ^ (u >> 6)) >> 5) ^ u; }

GrassFrame ComputeGrassFrame(const std::vector<ZMB::GrassRecord>& instances) {
  GrassFrame f;
  i32 lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool first = true;
  for (const ZMB::GrassRecord& r : instances) {
    const i32 p[3] = {r.x, r.y, r.z};
    for (int a = 0; a < 3; ++a) {
      if (first || p[a] < lo[a]) lo[a] = p[a];
      if (first || p[a] > hi[a]) hi[a] = p[a];
    }
    first = false;
  }
  // The minimum side keeps a single instance, whose extent is 0, from causing a division by zero
  // below.
  f.size = 1000;
  for (int a = 0; a < 3; ++a) f.size = std::max(f.size, hi[a] - lo[a]);
  const float side = static_cast<float>(f.size) / 100.0f;
  float c[3];
  for (int a = 0; a < 3; ++a)
    c[a] = (static_cast<float>(lo[a] + f.size) / 100.0f + static_cast<float>(lo[a]) / 100.0f) / 2.0f;
  f.centre = {c[0], c[1], c[2]};
  // Instance positions land within 59.95 of the centre, which AppendInstance stores as at most
  // 17985. The rest of the 16-bit range leaves room for mesh parts reaching outside the cube.
  f.scale = 119.9f / side;
  f.matrix = QTK::MatrixTranslation(-c[0], -c[1], -c[2]) * QTK::MatrixScaling(f.scale, f.scale, f.scale);
  const float inv = 1.0f / f.scale;
  // Undoes the matrix above in reverse order: first the scale, then the move.
  f.inverse = QTK::MatrixScaling(inv, inv, inv) * QTK::MatrixTranslation(c[0], c[1], c[2]);
  return f;
}

// The horizontal distance from the origin picks the angle and z sets the strength, so a vertex at
// z 0 gets no offset. For x = 3 and y = 4 the distance is 5 and the index is about 5 * 40.74,
// rounded to 204.
void GrassWindOffset(float x, float y, float z, i16 out[2]) {
  const float q = x * x + y * y;
  u32 index = 0;
  if (q != 0.0f) {
    i32 bits = 0;
    std::memcpy(&bits, &q, sizeof bits);
    // The bit trick and one Newton step approximate 1 / sqrt(q), so dividing by y1 multiplies by
    // the distance. It has no use for q = 0, which keeps index 0.
    const i32 guess = static_cast<i32>(0x5F375A86) - (bits >> 1);
    float y0 = 0;
    std::memcpy(&y0, &guess, sizeof y0);
    const float y1 = y0 * (1.5f - 0.5f * q * y0 * y0);
    index = static_cast<u32>(std::lrint(40.7437f / y1)) & 511u;
  }
  const WindTable& t = GetWindTable();
  const float h = z * 2048.0f;
  out[0] = Round16(static_cast<double>(t.sine[index] * h));
  out[1] = Round16(static_cast<double>(t.cosine[index] * h));
}

// The cache is keyed by address, so a geometry must stay where it is while its entry is in use.
const std::vector<u8>& GetGrassUpFlags(const GrassGeometry& geometry) {
  GrassHashMap& map = GrassHashMap::Get();
  if (const GrassHashMap::Flags* found = map.Find(&geometry)) return *found;
  GrassHashMap::Flags flags(geometry.vertices.size(), 0);
  // Other kinds keep all flags at 0; AppendInstance reads the flags for plain meshes only.
  if (geometry.hasTangentFrame == kGrassKindPlain) {
    std::vector<float> normals;
    normals.reserve(geometry.vertices.size() * 3);
    for (const GeometryVertex& v : geometry.vertices) normals.insert(normals.end(), v.normal, v.normal + 3);
    GrassHashMap::ComputeFlags(normals.data(), geometry.vertices.size(), flags);
  }
  return *map.Insert(&geometry, std::move(flags));
}

// Negative sizes count as 0. A vertex takes 24 bytes and an index 2, so 64 KB hold 2730 vertices
// or 32768 indices.
GrassSlot::GrassSlot(i32 vertexBufferKB, i32 indexBufferKB) {
  const i64 vertexBytes = static_cast<i64>(std::max(vertexBufferKB, 0)) * 1024;
  const i64 indexBytes = static_cast<i64>(std::max(indexBufferKB, 0)) * 1024;
  vertexCapacity = static_cast<u32>(std::min<i64>(vertexBytes / 24, 0xFFFFFFFFll));
  indexCapacity = static_cast<u32>(std::min<i64>(indexBytes / 2, 0xFFFFFFFFll));
  vertices.resize(vertexCapacity);
  indices.resize(indexCapacity);
  lastUsed = RenderDevice::GetFrameCount();
}

GrassSlot::~GrassSlot() { ReleaseBuffers(); }

// Succeeds with both buffers or leaves neither, so buffersCreated stands for the pair.
bool GrassSlot::CreateBuffers() {
  // A slot without room holds nothing and needs no device buffers.
  if (vertexCapacity == 0 || indexCapacity == 0) return false;
  if (!vertexBuffer.Create(vertexCapacity, sizeof(GrassVertex), kVBStatic)) return false;
  if (!indexBuffer.Create(indexCapacity)) {
    vertexBuffer.Release();
    return false;
  }
  buffersCreated = 1;
  return true;
}

void GrassSlot::ReleaseBuffers() {
  vertexBuffer.Release();
  indexBuffer.Release();
  buffersCreated = 0;
}

// Keeps the device buffers and the arrays for the next cell. The object list is emptied without
// deleting the objects, so the caller must have copied it first, as ReleaseCell does.
void GrassSlot::Reset() {
  free = 1;
  hidden = 0;
  vertexCount = indexCount = 0;
  std::fill(std::begin(sphere), std::end(sphere), 0.0f);
  std::fill(std::begin(box), std::end(box), 0.0f);
  boxValid = 0;
  objects.clear();
}

// boxValid comes along so that the next AppendInstance extends the copied box instead of starting
// a new one.
void GrassSlot::CopyBounds(const GrassSlot& other) {
  std::copy(std::begin(other.sphere), std::end(other.sphere), sphere);
  std::copy(std::begin(other.box), std::end(other.box), box);
  boxValid = other.boxValid;
}

// False means the slot is full and nothing was written, so the caller may retry in another slot.
// True also covers an instance that is skipped because its mesh cannot be used.
bool GrassSlot::AppendInstance(const GrassClassEntry& entry, const ZMB::GrassRecord& instance,
                               const Material& material, const GrassFrame& frame, const ZMB::Terrain* terrain) {
  // 1.
  const GrassGeometry* g = entry.geometry.get();
  if (!g) return true;
  // 2.
  const std::vector<u8>& up = GetGrassUpFlags(*g);
  // 3. The counts as 64-bit sums: a new count equal to the capacity is refused.
  const u32 gv = static_cast<u32>(std::max(g->vertexCount, 0));
  const u32 gi = static_cast<u32>(std::max(g->indexCount, 0));
  if (static_cast<u64>(vertexCount) + gv >= vertexCapacity || static_cast<u64>(indexCount) + gi >= indexCapacity)
    return false;
  // The loops below run to the declared counts, so a mesh with shorter arrays is skipped rather
  // than read past its end.
  if (g->vertices.size() < gv || g->indices.size() < gi) return true;
  // 4.
  const Vector3F p0{static_cast<float>(instance.x) / 100.0f, static_cast<float>(instance.y) / 100.0f,
                    static_cast<float>(instance.z) / 100.0f};
  // The scale is a percentage, so 150 gives 1.5; the axis components are fixed point with 4096 as
  // 1.
  const float k = static_cast<float>(static_cast<u32>(instance.scale)) / 100.0f;
  const Vector3F axis{static_cast<float>(instance.axis.x) / 4096.0f, static_cast<float>(instance.axis.y) / 4096.0f,
                      static_cast<float>(instance.axis.z) / 4096.0f};
  const QTK::Matrix4F R =
      QTK::MatrixRotationAxis(axis, static_cast<float>(instance.angle) * static_cast<float>(kPi / 180.0));
  // 5.
  i16 w = 1;
  if ((material.flags & kMtlTerrainShaded) != 0) {
    Vector3F n{0, 0, 1};
    if (terrain && terrain->IsAllocated())
      n = terrain->GetNormal(QTK::Point(cellX * 3200 + instance.x, cellY * 3200 + instance.y));
    Vector3F light{0, 0, 0};
    if (RenderParams* block = Shader::GetRenderParams()) block->GetSunDirection(light);
    const Vector3F L = QTK::Normalize3(-light);
    // The ground's sunlight is stored relative to level ground: a normal of (0, 0, 1) gives dot =
    // L.z and so w = 300. With the sun at or below the horizon w is 0, which also avoids dividing
    // by zero.
    w = 0;
    if (L.z > 0.0f) {
      const float dot = std::max(0.0f, n.x * L.x + n.y * L.y + n.z * L.z);
      w = Round16(static_cast<double>(dot / L.z * 300.0f));
    }
  }
  // 6.
  const u32 upColour = Pack3(Row(R, 2));
  // 7.
  GrassVertex* out = vertices.data() + vertexCount;
  for (u32 i = 0; i < gv; ++i) {
    const GeometryVertex& src = g->vertices[i];
    const Vector3F v{src.position[0], src.position[1], src.position[2]};
    GrassVertex& d = out[i];
    // The height passed is the mesh's own z, without the instance's height, so the foot of a plant
    // stays still wherever it stands.
    GrassWindOffset(v.x + p0.x, v.y + p0.y, v.z, d.wind);
    // Rotation comes first, then the scale, then the instance position, and last the cell frame.
    const Vector3F P = QTK::TransformCoord(QTK::TransformNormal(v, R) * k + p0, frame.matrix);
    d.position[0] = Round16(static_cast<double>(P.x) * 300.0);
    d.position[1] = Round16(static_cast<double>(P.y) * 300.0);
    d.position[2] = Round16(static_cast<double>(P.z) * 300.0);
    d.position[3] = w;
    // At 5000 steps per unit, 16 bits hold texture coordinates up to about 6.55 either way.
    d.texCoord[0] = Round16(static_cast<double>(src.texCoord[0]) * 5000.0);
    d.texCoord[1] = Round16(static_cast<double>(src.texCoord[1]) * 5000.0);
    if (g->hasTangentFrame == kGrassKindPlain) {
      d.color0 = up[i] ? upColour
                       : Pack3(QTK::TransformNormal(Vector3F{src.normal[0], src.normal[1], src.normal[2]}, R));
      d.color1 = 0;
    } else if (g->hasTangentFrame == kGrassKindTangent) {
      const Vector3F t =
          QTK::TransformNormal(Vector3F{src.tangentFrame[0], src.tangentFrame[1], src.tangentFrame[2]}, R);
      PackVector4(t.x, t.y, t.z, src.tangentFrame[3], d.color0);
      d.color1 = Pack3(QTK::TransformNormal(Vector3F{src.binormal[0], src.binormal[1], src.binormal[2]}, R));
    } else {
      d.color0 = d.color1 = 0;
    }
  }
  // 8.
  for (u32 j = 0; j < gi; ++j) indices[indexCount + j] = static_cast<u16>(g->indices[j] + vertexCount);
  // 9.
  vertexCount += gv;
  indexCount += gi;
  // 10. The instance's cube: the mesh sphere's centre goes through the
  // instance transform like the vertices, so rotated and scaled instances stay
  // inside the bounds.
  const float radius = g->sphere[3] * frame.scale * k;
  const Vector3F c = QTK::TransformCoord(
      QTK::TransformNormal(Vector3F{g->sphere[0], g->sphere[1], g->sphere[2]}, R) * k + p0, frame.matrix);
  const float lo[3] = {c.x - radius, c.y - radius, c.z - radius};
  const float hi[3] = {c.x + radius, c.y + radius, c.z + radius};
  // Without a valid box the first instance sets both corners; comparing with the zeros from Reset
  // would pull the origin into the bounds.
  for (int a = 0; a < 3; ++a) {
    if (!boxValid || lo[a] < box[a]) box[a] = lo[a];
    if (!boxValid || hi[a] > box[3 + a]) box[3 + a] = hi[a];
  }
  boxValid = 1;
  float d2 = 0;
  for (int a = 0; a < 3; ++a) {
    sphere[a] = (box[a] + box[3 + a]) / 2.0f;
    d2 += (box[3 + a] - sphere[a]) * (box[3 + a] - sphere[a]);
  }
  // The sphere is rebuilt around the whole box, with half its diagonal as the radius, so it
  // encloses every instance so far.
  sphere[3] = std::sqrt(d2);
  // 11.
  return true;
}

// Copies everything from the start of the arrays up to the current counts. An empty part is not
// locked, and a part whose lock fails is skipped.
void GrassSlot::Upload() {
  if (vertexCount > 0) {
    if (void* p = vertexBuffer.Lock(0, vertexCount, 0)) {
      std::memcpy(p, vertices.data(), static_cast<size_t>(vertexCount) * sizeof(GrassVertex));
      vertexBuffer.Unlock();
    }
  }
  if (indexCount > 0) {
    if (void* p = indexBuffer.Lock(0, indexCount, 0)) {
      std::memcpy(p, indices.data(), static_cast<size_t>(indexCount) * 2);
      indexBuffer.Unlock();
    }
  }
}

}  // namespace VNX
