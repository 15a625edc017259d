/*
 * Turns a model file into sub-meshes ready to draw: it parses the bytes, checks them against the
 * limits, picks a vertex format per mesh, scales positions around one box shared by the whole
 * model, and fills buffers from the pools set by SetGrannyPools. The steps of Load build on each
 * other, since packing needs the finished box and the buffers need the packing; a failure in one
 * of them clears the mesh. ShaderKeyOf later combines a sub-mesh's format and bone count with its
 * material into a shader key, which BuildShaderKey gives to materials without shaders.
 */
#include "vnx/mesh/meGrannyMesh.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/material/reMaterial.h"
#include "vnx/mesh/meGrannyVF.h"
#include "vnx/mesh/meMeshFile.h"
#include "vnx/render/reVertexPack.h"

namespace VNX {

namespace Model = Platform::Model;
using QTK::i32;
using QTK::u16;
using QTK::u32;
using QTK::u64;
using QTK::u8;

namespace {

// Borrowed pointers: nothing here frees them, and buffer creation fails without a vertex pool.
struct Pools {
  VertexBufferList* vertices = nullptr;
  IndexBufferList* indices = nullptr;
};
Pools g_pools;

// Mesh bones and skeleton bones both pass through here, so names that differ only in case give the
// same id.
QTK::StringId LowerName(const std::string& s) {
  std::string lower;
  for (char c : s) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return QTK::StringId(lower.c_str());
}

// The folder part of a virtual path, with its separator.
std::string FolderOf(const char* path) {
  const std::string p = path ? path : "";
  // "units/tank.glb" gives "units/"; a bare file name gives an empty folder.
  const size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

}  // namespace

void SetGrannyPools(VertexBufferList* vertexPool, IndexBufferList* indexPool) {
  g_pools.vertices = vertexPool;
  g_pools.indices = indexPool;
}

// Takes the extension without its dot, in either case: "GLB" matches, ".glb" does not.
bool IsModelExtension(const char* extension) {
  if (!extension) return false;
  std::string e;
  for (const char* c = extension; *c; ++c) e += char(std::tolower(static_cast<unsigned char>(*c)));
  return e == "gr2" || e == "glb" || e == "gltf";
}

// Runs at the start of Load and again when it fails, so a failed load leaves no sub-meshes or
// skeleton behind.
void GrannyMesh::Clear() {
  m_meshes.clear();
  m_vertexCount = m_triangleCount = 0;
  m_skeletonNames.clear();
  m_skeleton.clear();
  m_modelName.clear();
}

// Reads from the stream's current position to its end and loads one copy, with buffers but no CPU
// copies.
bool GrannyMesh::Load(QTK::IReadStream& stream, const char* name, MeshGeometry*) {
  const u64 left = GetStreamBytesLeft(stream);
  std::vector<u8> bytes;
  if (left > 0x7FFFFFFFu) return false;
  bytes.resize(size_t(left));
  if (!bytes.empty() && !stream.Read(bytes.data(), u32(bytes.size()))) return false;
  return Load(bytes.data(), bytes.size(), name, kModelCreateBuffers, 1);
}

bool GrannyMesh::Load(const u8* data, size_t size, const char* name, i32 flags, u32 copies) {
  SetName(name ? name : "");
  const char* label = m_name.c_str();
  Clear();
  m_copies = copies ? copies : 1;
  // Marks where this load's uploads begin in the queue, so that a failure can drop them and leave
  // earlier ones alone.
  const u32 firstUpload = BufferUpload::GetQueueLength();
  auto fail = [&]() {
    // The staging goes first, before Clear destroys the sub-meshes whose buffers the uploads were
    // given.
    if (!RenderDevice::IsDeviceThread()) BufferUpload::FreeStaging(firstUpload);
    Clear();
    return false;
  };

  // 1. The file, external buffers from the model's own folder.
  const std::string folder = FolderOf(name);
  const Model::ReadFile readFile = [&](const std::string& file, std::vector<u8>& out) {
    const std::string path = folder + file;
    return ReadMeshFile(path.c_str(), [&](QTK::IReadStream& s, u64 bytes) {
      if (bytes > 0x7FFFFFFFu) return false;
      out.resize(size_t(bytes));
      return out.empty() || s.Read(out.data(), u32(out.size()));
    });
  };
  Model::Model model;
  std::string error;
  switch (Model::Read(data, size, model, error, readFile)) {
    case Model::ReadResult::Ok: break;
    case Model::ReadResult::MultipleModels:
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - multiple models per file!", label);
      return fail();
    case Model::ReadResult::Broken:
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - broken model file: %s", label, error.c_str());
      return fail();
  }

  // 2. Validation.
  if (model.meshes.size() > kModelMaxMeshes) {
    QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) meshes in a model!", label,
                  int(model.meshes.size()), int(kModelMaxMeshes));
    return fail();
  }
  if (model.meshes.empty()) {
    QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - no mesh found inside the file!", label);
    return fail();
  }
  if (model.skeleton.size() > kModelMaxSkeletonBones) {
    QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) bones in the skeleton!", label,
                  int(model.skeleton.size()), int(kModelMaxSkeletonBones));
    return fail();
  }
  for (Model::Mesh& mesh : model.meshes) {
    if (mesh.materialCount != 1) {
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - multiple materials (%d) per mesh (%s)!", label,
                    int(mesh.materialCount), mesh.name.c_str());
      return fail();
    }
    if (!mesh.extended) {
      QTK_LOG_ERROR(g_dcGrMesh,
                    "GrannyMesh::Load(%s) - material for mesh (%s) don't contain extended data! Preprocess mesh "
                    "first!",
                    label, mesh.name.c_str());
      return fail();
    }
    if (!mesh.indices16) {
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - no 16-bit indices found for mesh '%s'!", label,
                    mesh.name.c_str());
      // Not fatal: the mesh stays without indices, so it adds no triangles and gets no index
      // buffer.
      mesh.indices.clear();
    }
    if (mesh.bones.size() > kModelMaxMeshBones) {
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) bones bound to mesh '%s'!", label,
                    int(mesh.bones.size()), int(kModelMaxMeshBones), mesh.name.c_str());
      return fail();
    }
  }

  // 3. Sub-meshes, formats, totals and the box.
  for (size_t i = 0; i < model.meshes.size(); ++i) m_meshes.emplace_back();
  bool haveBox = false;
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    const Model::Mesh& src = model.meshes[i];
    // The list is complete by now and grows no more, so this reference and the address of
    // sub.vertices passed to the upload in step 5 stay valid.
    GrannySubMesh& sub = m_meshes[i];
    sub.name = src.name;
    sub.maxBonesPerVertex = src.maxBonesPerVertex;
    sub.materialIndex = src.materialIndex;
    sub.wind = src.wind;
    // Wind data and more than one copy each demand a format with that flag; a mesh without a match
    // fails the load.
    const u32 required = (src.wind ? GrannyVF::kWind : 0) | (m_copies > 1 ? GrannyVF::kInstanced : 0);
    sub.format = GrannyVF::Find(src.layout, required);
    if (sub.format < 0) {
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - unable to find appropriate vertex format for mesh '%s'!",
                    label, src.name.c_str());
      return fail();
    }
    sub.declaration = GrannyVF::GetDeclaration(sub.format);
    sub.vertexCount = src.vertexCount;
    sub.indexCount = u32(src.indices.size());
    // The totals count one copy, whatever m_copies is.
    m_vertexCount += src.vertexCount;
    m_triangleCount += sub.indexCount / 3;
    // Empty meshes are left out of the box; the first one with vertices sets it and later ones
    // widen it.
    if (src.vertexCount) {
      float lo[3], hi[3];
      GrannyVF::GetPositionBounds(src, lo, hi);
      for (int k = 0; k < 3; ++k) {
        m_boxMin[k] = haveBox ? std::min(m_boxMin[k], lo[k]) : lo[k];
        m_boxMax[k] = haveBox ? std::max(m_boxMax[k], hi[k]) : hi[k];
      }
      haveBox = true;
    }
  }

  // 4. Packing from the box: c its centre, H the largest half extent rounded
  // up to whole units (at least 1, so a flat point still divides).
  float c[3];
  float extent = 0;
  for (int k = 0; k < 3; ++k) {
    c[k] = (m_boxMin[k] + m_boxMax[k]) * 0.5f;
    extent = std::max(extent, (m_boxMax[k] - m_boxMin[k]) * 0.5f);
  }
  const float h = std::max(1.0f, std::ceil(extent));
  // With x from -3 to 7 as the widest axis, c is 2 and h is 5, so scale is 6553.4: 7 packs to 7 *
  // 6553.4 - 2 * 6553.4 = 32767 and -3 to -32767. Unpacking gives 32767 * 5 / 32767 + 2 = 7.
  const float scale = 32767.0f / h;
  const float scales[3] = {scale, scale, scale};
  const float offsets[3] = {-c[0] * scale, -c[1] * scale, -c[2] * scale};
  // The centre and factor that undo the packing, held here as four floats and below as a matrix
  // with the centre in row 3; both must follow any change to the scale.
  m_unpackCoef[0] = c[0];
  m_unpackCoef[1] = c[1];
  m_unpackCoef[2] = c[2];
  m_unpackCoef[3] = h / 32767.0f;
  m_unpack = QTK::Matrix4F();
  for (int k = 0; k < 3; ++k) {
    m_unpack.m[k][k] = h / 32767.0f;
    m_unpack.m[3][k] = c[k];
  }
  const float d[3] = {m_boxMax[0] - c[0], m_boxMax[1] - c[1], m_boxMax[2] - c[2]};
  m_sphere[0] = c[0];
  m_sphere[1] = c[1];
  m_sphere[2] = c[2];
  // Half the box's diagonal: half extents of 3, 4 and 12 give a radius of 13.
  m_sphere[3] = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

  // 5. Buffers, bone bindings and copies.
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    const Model::Mesh& src = model.meshes[i];
    GrannySubMesh& sub = m_meshes[i];
    for (const std::string& b : src.bones) sub.bones.push_back(LowerName(b));
    // The products are 64-bit, so a large copy count cannot wrap around and slip under the limit
    // below.
    const u64 vertices = u64(m_copies) * sub.vertexCount, indices = u64(m_copies) * sub.indexCount;
    if (flags & kModelKeepCopies) {
      sub.sourceVertices = src.vertices;
      sub.sourceIndices.reserve(size_t(indices));
      for (u32 k = 0; k < m_copies; ++k)
        for (u16 ix : src.indices) sub.sourceIndices.push_back(u16(ix + k * sub.vertexCount));
    }
    if (!(flags & kModelCreateBuffers)) continue;
    const u32 stride = GrannyVF::GetTargetStride(sub.format);
    // The copies are addressed by 16-bit indices: all of them must fit.
    if (vertices > 65536 || !g_pools.vertices ||
        (vertices && !g_pools.vertices->Alloc(sub.vertices, u32(vertices), stride, kVBStatic))) {
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - can not allocate %d vertices for mesh '%s'!", label,
                    int(vertices), src.name.c_str());
      return fail();
    }
    if (indices && (!g_pools.indices || !g_pools.indices->Alloc(sub.indices, u32(indices), kVBStatic))) {
      QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", label,
                    int(indices), src.name.c_str());
      return fail();
    }
    if (vertices) {
      // Handed over to the upload and not freed here; a failure off the device thread releases it
      // through FreeStaging.
      void* staging = QTK::Alloc(size_t(vertices) * stride);
      GrannyVF::Convert(sub.format, src.vertices.data(), staging, sub.vertexCount, scales, offsets, m_copies);
      BufferUpload::UploadVertices(&sub.vertices, staging, RenderDevice::IsDeviceThread());
    }
    if (indices) {
      auto* out = static_cast<u16*>(QTK::Alloc(size_t(indices) * 2));
      // Each copy's indices are shifted to its own vertices: with 100 vertices, index 5 in copy 2
      // becomes 205.
      for (u32 k = 0; k < m_copies; ++k)
        for (u32 j = 0; j < sub.indexCount; ++j)
          out[size_t(k) * sub.indexCount + j] = u16(src.indices[j] + k * sub.vertexCount);
      if (!WriteMeshIndices(sub.indices, out, u32(indices))) {
        QTK_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", label,
                      int(indices), src.name.c_str());
        return fail();
      }
    }
  }

  // 6, 7. The skeleton's names; the skeleton itself only while a mesh has
  // bones per vertex.
  for (const Model::Bone& b : model.skeleton) m_skeletonNames.push_back(LowerName(b.name));
  const bool skinned =
      std::any_of(m_meshes.begin(), m_meshes.end(), [](const GrannySubMesh& s) { return s.maxBonesPerVertex != 0; });
  if (skinned) m_skeleton = std::move(model.skeleton);
  m_modelName = model.name;
  return true;
}

std::string GrannyMesh::ShaderKeyOf(u32 mesh, Material* material) const {
  if (mesh >= m_meshes.size() || !material) return {};
  const GrannySubMesh& sub = m_meshes[mesh];
  // Index 0 means the material itself, and n means its sub-material n - 1.
  Material* m = sub.materialIndex ? material->GetSubMaterial(sub.materialIndex - 1) : material;
  if (!m) return {};
  if (m->flags & kMtlWater) return "vnx/GrannyWaterObj.fx";
  // A format named NUVS with 4 bones per vertex and 8 instances gives
  // vnx/MeshShader.fx|VNUVS|BONES4|MAX_INST 8.
  std::string key = std::string("vnx/MeshShader.fx|V") + GrannyVF::GetName(sub.format);
  if (sub.maxBonesPerVertex) key += "|BONES" + std::to_string(sub.maxBonesPerVertex);
  if (m->numInstances > 1) key += "|MAX_INST " + std::to_string(m->numInstances);
  return key;
}

bool GrannyMesh::BuildShaderKey(Material* material) {
  if (!material) return true;
  for (u32 i = 0; i < m_meshes.size(); ++i) {
    const GrannySubMesh& sub = m_meshes[i];
    Material* m = sub.materialIndex ? material->GetSubMaterial(sub.materialIndex - 1) : material;
    // A missing material, or one that already has shaders, is passed over and the method still
    // returns true.
    if (!m || m->HasShaders()) continue;
    // ShaderKeyOf gets the top material because it repeats the sub-material lookup; with m found,
    // the key is never empty.
    const std::string key = ShaderKeyOf(i, material);
    m->BuildShaderKey(key.c_str());
  }
  return true;
}

}  // namespace VNX
