/*
 * Loads model and animation files through two caches, extracts plain CPU geometry from simple
 * models, and reports the model runtime's cost. LoadMesh and LoadAnim ask a cache by name; the
 * caches' Load overrides read the whole file into memory and let a new mesh or animation object
 * parse it. The caches, the stats provider and a running flag sit in one module object, filled by
 * Init and emptied by GrannyShutdown. Outside that span the loaders and the getters return null.
 */
#include "vnx/mesh/meGranny.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/model/Model.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/mesh/meGrannyVF.h"
#include "vnx/mesh/meMeshFile.h"

namespace VNX {

using QTK::i32;
using QTK::u32;
using QTK::u64;
using QTK::u8;

namespace {

struct Module {
  bool running = false;
  std::unique_ptr<GrannyAnimCache> anims;
  std::unique_ptr<GrannyMeshCache> meshes;
  std::unique_ptr<GrannyStatsSender> stats;
};
Module g_module;

// The whole file's bytes through the virtual file system; false when missing
// or unreadable.
bool ReadWhole(const char* path, std::vector<u8>& bytes) {
  return ReadMeshFile(path, [&](QTK::IReadStream& s, u64 size) {
    // Refused before the size is narrowed to 32 bits for the read.
    if (size > 0x7FFFFFFFu) return false;
    bytes.resize(size_t(size));
    return bytes.empty() || s.Read(bytes.data(), u32(bytes.size()));
  });
}

}  // namespace

bool GrannyMeshCache::Load(const char* path, Handle& out, int) {
  out = nullptr;
  std::vector<u8> bytes;
  if (!ReadWhole(path, bytes)) return false;
  QTK::RCPtr<GrannyMesh> mesh(new GrannyMesh());
  // loadMode starts as -1, with every flag bit set, so a load before LoadMesh has changed it both
  // keeps CPU copies and creates buffers.
  if (!mesh->Load(bytes.data(), bytes.size(), path, loadMode, u32(instanceCount > 0 ? instanceCount : 1)))
    return false;
  out = mesh;
  return true;
}

bool GrannyMeshCache::LoadGeometry(const char* path, MeshGeometry& geometry) {
  std::vector<u8> bytes;
  if (!ReadWhole(path, bytes)) return false;
  QTK::RCPtr<GrannyMesh> mesh(new GrannyMesh());
  // Keeping copies without creating buffers needs no pools, and the temporary mesh is released on
  // return.
  if (!mesh->Load(bytes.data(), bytes.size(), path, kModelKeepCopies, 1)) return false;
  if (mesh->GetSubMeshes().size() != 1) return false;
  const GrannySubMesh& sub = mesh->GetSubMeshes()[0];
  const bool tangents = sub.format == GrannyVF::kTSUVS;
  if (sub.format != GrannyVF::kNUV && sub.format != GrannyVF::kNUVS && !tangents) return false;
  const u32 stride = GrannyVF::GetSourceStride(sub.format);
  // Guards the loop below, which reads one stride per vertex.
  if (sub.sourceVertices.size() < size_t(sub.vertexCount) * stride) return false;
  geometry.vertexCount = i32(sub.vertexCount);
  geometry.indexCount = i32(sub.sourceIndices.size());
  geometry.hasTangentFrame = tangents ? 1 : 0;
  geometry.indices = sub.sourceIndices;
  geometry.vertices.assign(sub.vertexCount, GeometryVertex());
  for (u32 v = 0; v < sub.vertexCount; ++v) {
    float f[14];
    // 14 floats (56 bytes) with tangents, 8 (32 bytes) without; whatever else the stride holds is
    // skipped.
    std::memcpy(f, sub.sourceVertices.data() + size_t(v) * stride, tangents ? 56 : 32);
    GeometryVertex& g = geometry.vertices[v];
    std::copy(f, f + 3, g.position);
    if (tangents) {
      // Position, normal, tangent, binormal, uv: the tangent's three values
      // and the binormal's x as the frame.
      std::copy(f + 6, f + 9, g.tangentFrame);
      g.tangentFrame[3] = f[9];
      std::copy(f + 9, f + 12, g.binormal);
      std::copy(f + 12, f + 14, g.texCoord);
    } else {
      std::copy(f + 3, f + 6, g.normal);
      std::copy(f + 6, f + 8, g.texCoord);
    }
  }
  std::copy(mesh->GetSphere(), mesh->GetSphere() + 4, geometry.sphere);
  return true;
}

bool GrannyAnim::Load(const u8* data, size_t size, const char* name) {
  SetName(name ? name : "");
  std::vector<Platform::Model::Animation> animations;
  std::string error;
  if (Platform::Model::ReadAnimations(data, size, animations, error) != Platform::Model::ReadResult::Ok) {
    QTK_LOG_ERROR(g_dcGrAnim, "GrannyAnim::Load: %s is broken: %s\n", m_name.c_str(), error.c_str());
    return false;
  }
  if (animations.empty()) return false;
  if (animations.size() > 1)
    QTK_LOG_ERROR(g_dcGrAnim, "GrannyAnim::Load: Multiple or zero animations found in %s\n", m_name.c_str());
  animationName = animations[0].name;
  durationSeconds = animations[0].duration;
  // Moved last, because name and duration are read from the same element.
  animation = std::move(animations[0]);
  const double ms = durationSeconds * 1000.0;
  // 1.5 s gives 1500; durations from 2147483.647 s up are capped, as converting a larger double to
  // i32 is undefined.
  m_duration = ms >= 2147483647.0 ? 0x7FFFFFFF : i32(ms);
  return true;
}

bool GrannyAnimCache::Load(const char* path, Handle& out, int) {
  out = nullptr;
  std::vector<u8> bytes;
  if (!ReadWhole(path, bytes)) return false;
  QTK::RCPtr<GrannyAnim> anim(new GrannyAnim());
  if (!anim->Load(bytes.data(), bytes.size(), path)) return false;
  out = anim;
  return true;
}

std::string GrannyStatsSender::GetStats(float, int frames) {
  const Platform::Model::Stats s = Platform::Model::CaptureStats();
  // With no frames the total time is shown instead of dividing by zero; allocations and kilobytes
  // are printed undivided.
  const double perFrame = frames > 0 ? s.milliseconds / frames : s.milliseconds;
  char text[256];
  std::snprintf(text, sizeof text, "Granny: %f ms, %d allocs, %d KB\n", perFrame, int(s.allocations),
                int(s.bytes / 1024));
  std::string out = text;
  std::snprintf(text, sizeof text, "Granny: %d inst, %d max inst/model, %d bones, %d max bones/model\n",
                s.instances, s.maxInstancesPerModel, s.bones, s.maxBonesPerModel);
  out += text;
  // Reset only after the capture, so the next report covers a new interval.
  Platform::Model::ResetStats();
  return out;
}

namespace Granny {

void Init(VertexBufferList* vertexPool, IndexBufferList* indexPool) {
  SetGrannyPools(vertexPool, indexPool);
  g_module.anims = std::make_unique<GrannyAnimCache>();
  g_module.meshes = std::make_unique<GrannyMeshCache>();
  g_module.stats = std::make_unique<GrannyStatsSender>();
  g_module.running = true;
  GrannyVF_Init(RenderDevice::GetDevice());
}

void Done() { GrannyShutdown(); }

QTK::RCPtr<IMesh> LoadMesh(const char* name, i32 instanceCount) {
  QTK::RCPtr<IMesh> out;
  if (!g_module.meshes || !name) return out;
  // Load takes these two from the cache object, not from arguments, so they must be set before
  // Get, and they stay set for later loads.
  g_module.meshes->loadMode = kModelCreateBuffers;
  g_module.meshes->instanceCount = instanceCount;
  g_module.meshes->Get(name, out);
  return out;
}

QTK::RCPtr<IRenderAnim> LoadAnim(const char* name) {
  QTK::RCPtr<IRenderAnim> out;
  if (g_module.anims && name) g_module.anims->Get(name, out);
  return out;
}

GrannyMeshCache* GetMeshCache() { return g_module.meshes.get(); }
GrannyAnimCache* GetAnimCache() { return g_module.anims.get(); }
GrannyStatsSender* GetStatsSender() { return g_module.stats.get(); }

}  // namespace Granny

void GrannyShutdown() {
  if (!g_module.running) return;
  ReleaseStaticObjectTable();
  g_module.stats.reset();
  g_module.meshes.reset();
  g_module.anims.reset();
  // Cleared after the caches are gone; from here a load that creates buffers fails until Init
  // supplies pools again.
  SetGrannyPools(nullptr, nullptr);
  g_module.running = false;
}

}  // namespace VNX
