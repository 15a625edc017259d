/*
 * Draws one index range of a grass slot as a render operation with its own material copy,
 * transform and light list. Create builds the object, and SetBounds then supplies the world box
 * that UpdateForDistance needs to gather lights. UpdateForDistance refreshes texture requests,
 * depth and lights, Submit queues the object, and Setup and OnRenderCallback hand its parameters
 * and cull mode to the shader and device. A separate mutex-guarded map keeps per-mesh flags that
 * mark upward normals.
 */
#include "vnx/grass/grGrassRenderObj.h"

#include <algorithm>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/grass/grGrassVertex.h"
#include "vnx/object/vnxPointLights.h"
#include "vnx/queue/reRenderQueue.h"

namespace VNX {

// The material's opacity is a percentage: fade 0.5 with opacity 80 gives 0.4.
float GrassRenderObj::GetOpacity() { return GetFade() * static_cast<float>(m_material.opacity) * 0.01f; }

bool GrassRenderObj::IsTransparent() { return (m_material.flags & kMtlBlended) != 0; }

// Copies into the object's own material, so the pointer given to the render operation in Create
// stays valid. A null argument leaves the present material in place.
void GrassRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  if (material) m_material.Assign(*material);
}

namespace {

// Shared by all grass objects and only stored here, never released; null until
// SetVertexDeclaration is called.
Platform::Gfx::VertexDeclaration* g_declaration = nullptr;

// The index is the position in this table, so its order must match the Name(0) to Name(4) calls in
// Create.
const QTK::StringId& Name(int i) {
  static const QTK::StringId names[] = {QTK::StringId("UnpackCoef"), QTK::StringId("ColorModifier"),
                                        QTK::StringId("Opacity"), QTK::StringId("LightPos"),
                                        QTK::StringId("LightParams")};
  return names[i];
}

}  // namespace

void GrassRenderObj::SetVertexDeclaration(Platform::Gfx::VertexDeclaration* declaration) {
  g_declaration = declaration;
}
Platform::Gfx::VertexDeclaration* GrassRenderObj::GetGrassDeclaration() { return g_declaration; }
Platform::Gfx::VertexDeclaration* GrassRenderObj::GetVertexDeclaration() { return g_declaration; }

// The buffers are pointers into the slot, so the slot must outlive the object; a null slot leaves
// them null and adds no cell offset. The material is copied before its flags and blend mode are
// read for the class data and shader key.
GrassRenderObj* GrassRenderObj::Create(GrassSlot* slot, u32 startVertex, u32 endVertexCount, u32 startIndex,
                                       u32 endIndexCount, const Material& material,
                                       const QTK::Matrix4F& frameInverse, const float radius[4]) {
  auto* r = new GrassRenderObj();
  // 2.
  r->m_slot = slot;
  r->m_indices = slot ? &slot->indexBuffer : nullptr;
  r->m_vertices = slot ? &slot->vertexBuffer : nullptr;
  r->m_startVertex = startVertex;
  r->m_endVertexCount = endVertexCount;
  r->m_startIndex = startIndex;
  r->m_endIndexCount = endIndexCount;
  // 3.
  r->m_material.Assign(material);
  // 4. The frame's inverse, moved to the cell's origin.
  r->m_transform = MatrixTo3x4(frameInverse);
  if (slot) {
    // Cells are 32 units wide: cellX = 3 moves the object by 96.
    r->m_transform.position.x += static_cast<float>(slot->cellX) * 32.0f;
    r->m_transform.position.y += static_cast<float>(slot->cellY) * 32.0f;
  }
  // Has to follow the cell offset, because SetBounds transforms the box with m_world.
  r->UpdateWorldMatrix();
  // 5.
  r->SetFade(1.0f);
  for (int i = 0; i < 4; ++i) r->m_radius[i] = radius ? radius[i] : 0.0f;
  r->m_unpackCoef[3] = frameInverse.m[0][0];
  // 6.
  r->AddToOpsList(Name(0), kOpParamVector, r->m_unpackCoef, 1);
  r->AddToOpsList(Name(1), kOpParamVector, r->m_colorModifier, 1);
  r->AddToOpsList(Name(2), kOpParamFloat, &r->m_fFade, 1);
  // Both light arrays are registered at full length whatever the number of lights, which is why
  // UpdateForDistance zeroes the unused entries.
  r->AddToOpsList(Name(3), kOpParamVector, r->m_lightPos, kMaxLights);
  r->AddToOpsList(Name(4), kOpParamVector, r->m_lightParams, kMaxLights);
  // 7.
  r->m_classData = (r->m_material.flags & kMtlAlphaTest) ? 1 : 0;
  // 8.
  const bool twoPass = Var::SinglePassGrass.Get() == 0 && r->m_material.blendMode != kBlendNone;
  // The two-pass effect needs both SinglePassGrass at 0 and a blend mode; a material without
  // blending gets the single-pass effect regardless of the setting.
  r->m_material.BuildShaderKey(twoPass ? kEffect : kSinglePassEffect);
  // 9.
  r->IRenderObj::m_nFlags = kRenderHeightFog;
  r->IRenderOp::m_nFlags = kRenderHeightFog;
  r->IRenderOp::SetMaterial(&r->m_material);
  // 10.
  r->SetOpsParam(r);
  // 11.
  RenderOp::MakeSortKey(r, r->m_vertices, r->m_indices, 0, startIndex);
  return r;
}

// The box is minimum x, y, z then maximum x, y, z, and the sphere's fourth value is its radius.
// Call it after Create, since it uses the transform's scale and the world matrix.
void GrassRenderObj::SetBounds(const float box[6], const float sphere[4]) {
  std::copy(box, box + 6, m_localBox);
  std::copy(sphere, sphere + 4, m_localSphere);
  // The squared radius in renderer units, as the depth pre-pass compares it
  // with the operation's distance.
  const float radius = sphere[3] * m_transform.scale;
  m_fSize = radius * radius;
  const QTK::Vector3F lo = QTK::TransformCoord(QTK::Vector3F{box[0], box[1], box[2]}, m_world);
  const QTK::Vector3F hi = QTK::TransformCoord(QTK::Vector3F{box[3], box[4], box[5]}, m_world);
  // Renderer units become integer world units, a hundred to one. The cast truncates, so the 0.1
  // keeps a value that rounding left at 299.99 from dropping to 299.
  const auto world = [](float v) { return static_cast<QTK::i32>(v * 100.0f + 0.1f); };
  m_worldBox = QTK::Box(QTK::Point(world(lo.x), world(lo.y), world(lo.z)),
                        QTK::Point(world(hi.x), world(hi.y), world(hi.z)));
}

void GrassRenderObj::UpdateForDistance(float distance) {
  // 1., 2.
  const float radius = m_radius[3];
  // Distance to the near side of the sphere, held at 1 or more so that a viewpoint inside it gives
  // no zero or negative divisor.
  const float d = std::max(distance - radius, 1.0f);
  // Approximate width on screen in pixels: back buffer 1920, distance 50 and radius 10 give 1920 /
  // 40 * 10 * 2 = 960.
  const float projected = static_cast<float>(g_Device.params.backBufferWidth) / d * radius * 2.0f;
  // 3.
  if (TextureManager::IsDTMEnabled() &&
      projected > static_cast<float>(CDynamicTextureManager::GetScaledMinSize()))
    m_material.RequestTextures(projected);
  // 4.
  m_fDepth = distance;
  // 5.
  const u32 frame = RenderDevice::GetFrameCount();
  // The light search runs once per frame number; further calls in the same frame reuse the ids.
  if (m_lightFrame != frame) {
    m_lightIds.clear();
    PointLights::CollectForBox(m_worldBox, static_cast<QTK::i32>(kMaxLights), m_lightIds);
    // Keeps the count within the fixed arrays that the loop below writes.
    if (m_lightIds.size() > kMaxLights) m_lightIds.resize(kMaxLights);
    m_lightCount = static_cast<u32>(m_lightIds.size());
    m_lightFrame = frame;
  }
  // 6.
  for (u32 i = 0; i < kMaxLights; ++i) m_lightPos[i] = m_lightParams[i] = QTK::Vector4F{0, 0, 0, 0};
  // Parameters are fetched again on each call, even when the ids are reused.
  for (u32 i = 0; i < m_lightCount; ++i) PointLights::GetParams(m_lightIds[i], m_lightPos[i], m_lightParams[i]);
}

// A queue that is not a RenderQueue fails the cast, skips the pass test and still receives the
// object.
void GrassRenderObj::Submit(IRenderQueue* queue) {
  if (!queue || Var::RenderGrass.Get() == 0) return;
  // The water-reflection view's queues draw pass 1.
  if (auto* q = dynamic_cast<RenderQueue*>(queue); q && q->GetPass() == 1) return;
  queue->Add(this);
}

// The first two values form a ramp over squared distance: out[0] + out[1] * s is 0 at lo squared
// and 1 at hi squared. With lo = 20 and hi = 60 the range is 3200, so out[0] = -0.125 and out[1] =
// 0.0003125. Equal limits give zeros instead of a division by zero.
void GrassRenderObj::ComputeGrassCoef(float out[4]) const {
  const QTK::i64 lo = Var::GrassFadeRangeMin.Get(), hi = Var::GrassFadeRangeMax.Get();
  const float range = static_cast<float>(hi * hi - lo * lo);
  const float a = range != 0.0f ? 1.0f / range : 0.0f;
  out[0] = -a * static_cast<float>(lo * lo);
  out[1] = a;
  // Dividing by the world matrix's x scale brings the deviation into the mesh's own units: 2 at
  // scale 0.5 becomes 4.
  const float unit = m_world.m[0][0];
  out[2] = unit != 0.0f ? static_cast<float>(Var::GrassDeviation.Get()) / unit : 0.0f;
  out[3] = 0.0f;
}

// The world matrix is refreshed first because both SetWorld and ComputeGrassCoef read it. The
// grass binder is created when the shader has none yet.
void GrassRenderObj::Setup(Shader* shader, u32 pass) {
  if (!shader) return;
  // 1.
  UpdateWorldMatrix();
  shader->SetWorld(m_world, m_pMaterial, m_params, m_nParams, GetFlags(), pass);
  // 2., 3.
  float coef[4];
  ComputeGrassCoef(coef);
  // 4.
  if (!shader->GetShaderData()) shader->SetShaderData(new GrassShaderData());
  // A shader already holding another kind of data fails the cast; its world is set by then, but
  // the grass parameters are skipped.
  auto* data = dynamic_cast<GrassShaderData*>(shader->GetShaderData());
  Platform::Fx::Effect* fx = shader->GetEffect();
  if (!data || !fx) return;
  // 5.
  if (data->handles[GrassShaderData::kGrassCoef]) fx->SetVector(data->handles[GrassShaderData::kGrassCoef], coef);
  if (data->handles[GrassShaderData::kShadowRangeSq]) {
    const RenderParams* block = Shader::GetRenderParams();
    // Without a parameter block the range is 0; otherwise it is passed squared, 50 as 2500.
    const float range = block ? block->GetFloat(RenderParams::kShadowmapRange) : 0.0f;
    fx->SetFloat(data->handles[GrassShaderData::kShadowRangeSq], range * range);
  }
}

// Sets the cull mode in both cases, since the device keeps the mode of the previous draw.
void GrassRenderObj::OnRenderCallback(Shader*) {
  if (Platform::Gfx::Device* device = RenderDevice::GetDevice())
    device->SetRenderState(Platform::Gfx::kRsCullMode, (m_material.flags & kMtlTwoSided)
                                                           ? static_cast<u32>(Platform::Gfx::kCullNone)
                                                           : static_cast<u32>(Platform::Gfx::kCullCCW));
}

// m_endIndexCount is an end position, so the start is subtracted: 300 to 900 gives 600 indices, or
// 200 triangles. The vertex count is not reduced, matching the start vertex of 0 from
// GetVertexData.
void GrassRenderObj::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                                  u32* primitiveType) {
  *vertexCount = m_endVertexCount;
  *indices = m_indices;
  *startIndex = m_startIndex;
  *indexCount = m_endIndexCount - m_startIndex;
  *primitiveType = 4;  // triangle list
}

void GrassRenderObj::GetVertexData(VertexBuffer** vertices, u32* startVertex) {
  *vertices = m_vertices;
  *startVertex = 0;
}

// The order must follow the handle constants, as Bind fills handles by position.
const char* const GrassShaderData::kNames[kCount] = {"GrassCoef", "ShadowRangeSq"};

// A missing shader or effect sets all handles to 0, which makes Setup skip those parameters.
void GrassShaderData::Bind(Shader* shader) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  for (int i = 0; i < kCount; ++i) handles[i] = fx ? fx->GetParameterByName(0, kNames[i]) : 0;
}

GrassHashMap& GrassHashMap::Get() {
  static GrassHashMap map;
  return map;
}

// Null means nothing is stored for the mesh. The lock ends on return, so the pointer must not be
// used after Clear.
const GrassHashMap::Flags* GrassHashMap::Find(const void* mesh) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(mesh);
  return it == m_entries.end() ? nullptr : &it->second;
}

// The first entry wins: for a mesh already present the new flags are not stored and the existing
// ones are returned.
const GrassHashMap::Flags* GrassHashMap::Insert(const void* mesh, Flags flags) {
  std::lock_guard<std::mutex> guard(m_lock);
  return &m_entries.try_emplace(mesh, std::move(flags)).first->second;
}

// An unknown mesh gets an empty entry. The lock covers the lookup, not later writes through the
// reference.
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

// Expects three packed floats per normal and writes one flag each: (0, 0, 1) gives 1, (0.1, 0,
// 0.995) gives 0. A count of zero leaves the output empty.
void GrassHashMap::ComputeFlags(const float* normals, std::size_t count, Flags& out) {
  out.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const float* n = normals + 3 * i;
    out[i] = n[0] < 0.001f && n[1] < 0.001f && n[2] > 0.999f ? 1 : 0;
  }
}

}  // namespace VNX
