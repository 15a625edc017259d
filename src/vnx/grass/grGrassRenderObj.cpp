#include "vnx/grass/grGrassRenderObj.h"

namespace VNX {

float GrassRenderObj::GetOpacity() { return GetFade() * static_cast<float>(m_material.opacity) * 0.01f; }

bool GrassRenderObj::IsTransparent() { return (m_material.flags & kMtlBlended) != 0; }

void GrassRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  if (material) m_material.Assign(*material);
}

void GrassRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                                  u32* primitiveType) {
  *vertexCount = 0;
  *indices = nullptr;
  *startIndex = 0;
  *indexCount = 0;
  *primitiveType = 4;
}

void GrassRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = nullptr;
  *startVertex = 0;
}

const char* const GrassShaderData::kNames[kCount] = {"GrassCoef", "ShadowRangeSq"};

void GrassShaderData::Bind(Shader* shader) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  for (int i = 0; i < kCount; ++i) handles[i] = fx ? fx->GetParameterByName(0, kNames[i]) : 0;
}

GrassHashMap& GrassHashMap::Get() {
  static GrassHashMap map;
  return map;
}

const GrassHashMap::Flags* GrassHashMap::Find(const void* mesh) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(mesh);
  return it == m_entries.end() ? nullptr : &it->second;
}

const GrassHashMap::Flags* GrassHashMap::Insert(const void* mesh, Flags flags) {
  std::lock_guard<std::mutex> guard(m_lock);
  return &m_entries.try_emplace(mesh, std::move(flags)).first->second;
}

GrassHashMap::Flags& GrassHashMap::GetOrInsert(const void* mesh) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries[mesh];
}

void GrassHashMap::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_entries.clear();
}

std::size_t GrassHashMap::Size() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries.size();
}

void GrassHashMap::ComputeFlags(const float* normals, std::size_t count, Flags& out) {
  out.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const float* n = normals + 3 * i;
    out[i] = n[0] < 0.001f && n[1] < 0.001f && n[2] > 0.999f ? 1 : 0;
  }
}

}  // namespace VNX
