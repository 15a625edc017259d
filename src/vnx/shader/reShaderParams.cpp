// The shader's uploads: the scene values of the current render parameter
// block, the object's world, the render operation's own parameters, the
// material's textures, and the instanced batch.
#include <cstring>

#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShader.h"

namespace VNX {

namespace Gfx = Platform::Gfx;
using QTK::Matrix4F;
using QTK::Vector4F;
using RP = RenderParams;

// ToDevice copies matrices byte for byte, which needs both types to be the same size.
static_assert(sizeof(Gfx::Matrix) == sizeof(Matrix4F));

namespace {

// Borrowed from the caller of SetRenderParams and shared by all shaders, so it has to outlive its
// use here; null makes SetGlobalParams, SetWorld and AddInstance return early.
RenderParams* g_RenderParams = nullptr;

Gfx::Matrix ToDevice(const Matrix4F& m) {
  Gfx::Matrix out;
  std::memcpy(out.m, m.m, sizeof(out.m));
  return out;
}

// The one instanced batch; fixed arrays so that collecting allocates nothing.
struct InstanceBatch {
  static constexpr u32 kSlots = 4;
  // One parameter's values, one per instance; the handle comes from the batch's first instance.
  struct FloatSlot {
    FxHandle handle = 0;
    float values[Shader::kMaxInstances] = {};
  };
  struct VectorSlot {
    FxHandle handle = 0;
    Vector4F values[Shader::kMaxInstances];
  };
  u32 count = 0;
  Gfx::Matrix worlds[Shader::kMaxInstances];
  Gfx::Matrix transforms[Shader::kMaxInstances];
  Gfx::Matrix perspective[Shader::kMaxInstances];
  Vector4F sunDirs[Shader::kMaxInstances];
  Vector4F eyePositions[Shader::kMaxInstances];
  FloatSlot floats[kSlots];
  VectorSlot vectors[kSlots];
  u32 floatSlots = 0, vectorSlots = 0;
};
// AddInstance and CommitInstances have to be called on the same shader for one batch, since that
// shader's masks and handles decide what is filled and what is uploaded.
InstanceBatch g_Batch;

// The index has to be below 32. With mask 5, index 2 gives 5 >> 2 = 1, so true, and index 1 gives
// 2 & 1 = 0, so false.
bool Uses(u32 mask, u32 index) { return (mask >> index) & 1u; }

}  // namespace

void Shader::SetRenderParams(RenderParams* block) { g_RenderParams = block; }
RenderParams* Shader::GetRenderParams() { return g_RenderParams; }

void Shader::SetOverrideTextures(i32 white, i32 black, i32 red, i32 green) {
  g_WhiteTextureId = white;
  g_BlackTextureId = black;
  g_RedTextureId = red;
  g_GreenTextureId = green;
}

void Shader::SetGlobalParams() {
  RenderParams* block = g_RenderParams;
  if (!m_pFX || !block) return;
  // kSpecEnvmapTransform is uploaded here and again for each object in SetWorld.
  for (u32 i : {RP::kView, RP::kViewIT, RP::kProjection, RP::kViewProjection, RP::kLightView,
                RP::kLightProjection, RP::kLightViewProjection, RP::kSpecEnvmapTransform})
    if (Uses(m_matrixMask, i)) m_pFX->SetMatrix(m_matrices[i], ToDevice(block->GetMatrix(i)));
  if (m_textures[kTexShadowMap]) m_pFX->SetTexture(m_textures[kTexShadowMap], block->GetShadowMapTexture());
  if (m_textures[kTexEnvMap]) m_pFX->SetTexture(m_textures[kTexEnvMap], block->GetTexture());
  for (u32 i = 0; i < RP::kFloatCount; ++i)
    if (Uses(m_scalarMask, i)) m_pFX->SetFloat(m_scalars[i], block->GetFloat(i));
  // Vectors from kSunDirModel on are left to SetWorld, as they depend on the object's world.
  for (u32 i = 0; i <= RP::kHeightFogCoef; ++i)
    if (Uses(m_vectorMask, i)) m_pFX->SetVector(m_vectors[i], &block->GetVector(i).x);
}

void Shader::SetWorld(const Matrix4F& world, Material* material, const OpParam* entries, u32 count, u32 selector,
                      u32 pass) {
  RenderParams* block = g_RenderParams;
  if (!m_pFX || !block) return;
  // The world goes in first because the products and model-space vectors read from the block below
  // depend on it; it also stays in the block after the draw.
  block->SetMatrix(RP::kWorld, world);
  for (u32 i : {RP::kWorld, RP::kWorldIT, RP::kWorldView, RP::kWorldViewProjection, RP::kLightWorldView,
                RP::kLightWorldViewProjection, RP::kLightWorldViewProjectionPersp, RP::kSpecEnvmapTransform})
    if (Uses(m_matrixMask, i)) m_pFX->SetMatrix(m_matrices[i], ToDevice(block->GetMatrix(i)));
  // This handle sits among the textures but names a float.
  if (m_textures[kTexUniformScale]) m_pFX->SetFloat(m_textures[kTexUniformScale], 1.0f);
  // A pass outside the handle table uploads no operation parameters, while matrices and textures
  // still go up.
  for (u32 e = 0; e < count && pass < kRenderPasses; ++e) {
    const OpParam& p = entries[e];
    const FxHandle h = p.handles[pass];
    // Kinds past kOpParamInt are dropped here, so the default branch below sees only integers.
    if (!h || p.kind > kOpParamInt) continue;
    // A count of 0 is treated as a single value, so data has to point to at least one.
    const bool array = p.count > 1;
    switch (p.kind) {
      case kOpParamFloat:
        if (array) m_pFX->SetFloatArray(h, static_cast<const float*>(p.data), p.count);
        else m_pFX->SetFloat(h, *static_cast<const float*>(p.data));
        break;
      case kOpParamVector:
        if (array) m_pFX->SetVectorArray(h, static_cast<const float*>(p.data), p.count);
        else m_pFX->SetVector(h, static_cast<const float*>(p.data));
        break;
      case kOpParamMatrix:
        if (array) m_pFX->SetMatrixArray(h, static_cast<const Gfx::Matrix*>(p.data), p.count);
        else m_pFX->SetMatrix(h, *static_cast<const Gfx::Matrix*>(p.data));
        break;
      default:
        if (array) m_pFX->SetIntArray(h, static_cast<const int32_t*>(p.data), p.count);
        else m_pFX->SetInt(h, *static_cast<const int32_t*>(p.data));
        break;
    }
  }
  SetMaterialTextures(material, selector);
  for (u32 i = RP::kSunDirModel; i < RP::kVectorCount; ++i)
    if (Uses(m_vectorMask, i)) m_pFX->SetVector(m_vectors[i], &block->GetVector(i).x);
}

void Shader::SetMaterialTextures(Material* material, u32 selector) {
  // Without a material the textures and cull mode set earlier stay as they are.
  if (!material || !m_pFX) return;
  if (m_textures[kTexDiffuseMap]) {
    // The mask keeps the index within the four ids: selector 6 gives 6 & 3 = 2, the red texture.
    const i32 ids[4] = {material->textures[kSlotDiffuse], g_WhiteTextureId, g_RedTextureId, g_GreenTextureId};
    BindTexture(m_textures[kTexDiffuseMap], m_textures[kTexDiffuseRemap], ids[selector & 3], *material);
  }
  struct Map {
    int texture, remap, slot;
  } const maps[] = {{kTexNormalMap, kTexNormalRemap, kSlotNormal},
                    {kTexGlossMap, kTexGlossRemap, kSlotColorMask},
                    {kTexColorizationMap, kTexColorizationRemap, kSlotColorization},
                    {kTexAOMap, kTexAORemap, kSlotAmbientOcclusion},
                    {kTexSIMap, kTexSIRemap, kSlotSelfIllum}};
  for (const Map& m : maps)
    if (m_textures[m.texture]) BindTexture(m_textures[m.texture], m_textures[m.remap], material->textures[m.slot], *material);
  if ((material->flags & kMtlTwoSided) && GetStateDevice())
    GetStateDevice()->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
}

// Expects an effect to be present, which SetMaterialTextures has checked.
void Shader::BindTexture(FxHandle texture, FxHandle remap, i32 id, const Material& material) {
  m_pFX->SetTexture(texture, TextureManager::GetD3DTexture(id));
  if (!remap) return;
  const float* r = TextureManager::GetTextureRemap(id);
  // r holds the offset in its first two numbers and the scale in the last two. With r = (0.5,
  // 0.25, 0.5, 0.5), uOffset 0.5, vOffset 0, uSize 1 and vSize 2 the result is (0.75, 0.25, 0.5,
  // 1).
  const float v[4] = {r[0] + material.uOffset * r[2], r[1] + material.vOffset * r[3], material.uSize * r[2],
                      material.vSize * r[3]};
  m_pFX->SetVector(remap, v);
}

// ---------------------------------------------------------------------------
// Instancing.

u32 Shader::GetInstanceCount() { return g_Batch.count; }

void Shader::AddInstance(const Matrix4F& world, const OpParam* entries, u32 count, u32 pass) {
  RenderParams* block = g_RenderParams;
  InstanceBatch& b = g_Batch;
  if (!block || b.count >= kMaxInstances) return;
  const u32 n = b.count;
  if (Uses(m_matrixMask, RP::kWorld)) b.worlds[n] = ToDevice(world);
  // The batch's own worlds stand in for the block's: the transforms take the
  // block's world-free products.
  if (Uses(m_matrixMask, RP::kWorldViewProjection))
    b.transforms[n] = ToDevice(world * block->GetMatrix(RP::kViewProjection));
  if (Uses(m_matrixMask, RP::kLightViewProjection))
    b.transforms[n] = ToDevice(world * block->GetMatrix(RP::kLightViewProjection));
  if (Uses(m_matrixMask, RP::kLightWorldViewProjectionPersp))
    b.perspective[n] = ToDevice(world * block->GetMatrix(RP::kLightViewProjectionPersp));
  // The model-space vectors are taken from this instance's world.
  const bool sunDir = Uses(m_vectorMask, RP::kSunDirModel), eyePos = Uses(m_vectorMask, RP::kEyePosModel);
  // This overwrites the block's world, which afterwards is that of the last instance added here.
  if (sunDir || eyePos) block->SetMatrix(RP::kWorld, world);
  if (sunDir) b.sunDirs[n] = block->GetVector(RP::kSunDirModel);
  if (eyePos) b.eyePositions[n] = block->GetVector(RP::kEyePosModel);
  // Slots are filled by position within each kind: entries float, vector, float take floats[0],
  // vectors[0] and floats[1]. Each instance of a batch therefore has to list its parameters in the
  // same order, with the same ones skipped for a zero handle.
  u32 floats = 0, vectors = 0;
  for (u32 e = 0; e < count && pass < kRenderPasses; ++e) {
    const OpParam& p = entries[e];
    const FxHandle h = p.handles[pass];
    if (!h) continue;
    if (p.kind == kOpParamFloat) {
      // A fifth float parameter is left out of the batch.
      if (floats >= InstanceBatch::kSlots) continue;
      InstanceBatch::FloatSlot& slot = b.floats[floats++];
      if (n == 0) slot.handle = h;
      // Only the first value of an entry is taken, whatever its count; matrix and integer entries
      // are not batched.
      slot.values[n] = *static_cast<const float*>(p.data);
    } else if (p.kind == kOpParamVector) {
      if (vectors >= InstanceBatch::kSlots) continue;
      InstanceBatch::VectorSlot& slot = b.vectors[vectors++];
      if (n == 0) slot.handle = h;
      std::memcpy(&slot.values[n], p.data, sizeof(Vector4F));
    }
  }
  // The first instance fixes how many slots are uploaded, so a parameter that only a later
  // instance has is collected but not sent.
  if (n == 0) {
    b.floatSlots = floats;
    b.vectorSlots = vectors;
  }
  b.count = n + 1;
}

void Shader::CommitInstances() {
  InstanceBatch& b = g_Batch;
  if (m_pFX) {
    const u32 n = b.count;
    if (Uses(m_matrixMask, RP::kWorld)) m_pFX->SetMatrixArray(m_matrices[RP::kWorld], b.worlds, n);
    if (Uses(m_matrixMask, RP::kWorldViewProjection))
      m_pFX->SetMatrixArray(m_matrices[RP::kWorldViewProjection], b.transforms, n);
    if (Uses(m_matrixMask, RP::kLightWorldViewProjection))
      m_pFX->SetMatrixArray(m_matrices[RP::kLightWorldViewProjection], b.transforms, n);
    if (Uses(m_matrixMask, RP::kLightWorldViewProjectionPersp)) {
      m_pFX->SetMatrixArray(m_matrices[RP::kLightWorldViewProjectionPersp], b.perspective, n);
      // With height fog the effect also gets the block's own matrix, as a
      // single set (which sets the array's first element).
      if (Uses(m_vectorMask, RP::kHeightFogCoef) && g_RenderParams)
        m_pFX->SetMatrix(m_matrices[RP::kLightWorldViewProjectionPersp],
                         ToDevice(g_RenderParams->GetMatrix(RP::kLightWorldViewProjectionPersp)));
    }
    // Passing the first x hands the vectors over as one run of floats, so three instances are read
    // as 12 floats.
    if (Uses(m_vectorMask, RP::kSunDirModel)) m_pFX->SetVectorArray(m_vectors[RP::kSunDirModel], &b.sunDirs[0].x, n);
    if (Uses(m_vectorMask, RP::kEyePosModel))
      m_pFX->SetVectorArray(m_vectors[RP::kEyePosModel], &b.eyePositions[0].x, n);
    for (u32 i = 0; i < b.vectorSlots; ++i) m_pFX->SetVectorArray(b.vectors[i].handle, &b.vectors[i].values[0].x, n);
    for (u32 i = 0; i < b.floatSlots; ++i) m_pFX->SetFloatArray(b.floats[i].handle, b.floats[i].values, n);
  }
  // Runs even without an effect, so that the next batch starts empty; the old values stay in the
  // arrays until new instances overwrite them.
  b.count = b.floatSlots = b.vectorSlots = 0;
}

}  // namespace VNX
