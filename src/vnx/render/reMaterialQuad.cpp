/*
 * Builds a quad of four vertices and six indices once and draws it with any material's shader.
 * Create fills both buffers and makes the vertex declaration last, so a declaration that is
 * present means the buffers are ready, and Draw relies on that. The corners are already in clip
 * space, so the parameter block must hold identity view and projection, as SetPlainScene sets
 * them, for the quad to cover the target.
 */
#include "vnx/render/reMaterialQuad.h"

#include <cstring>

#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reStaticVertex.h"
#include "vnx/render/reVertexPack.h"
#include "vnx/shader/reShader.h"

namespace VNX {

namespace {

// Top-left, top-right, bottom-left, bottom-right (clip-space y points up), in
// the static vertex form the material's effect reads: positions x 300,
// texture coordinates x 5000 from the top-left corner, the normal facing the
// eye, copy 0, no sway.
StaticVertexA Corner(float x, float y, float u, float v) {
  const float n[3] = {0, 0, -1};
  StaticVertexA out = {};
  out.position[0] = PackFixed(x * kStaticPositionScale);
  out.position[1] = PackFixed(y * kStaticPositionScale);
  // Half way into the 0..1 clip depth range, so that neither the near nor the far plane cuts the
  // quad under identity matrices.
  out.position[2] = PackFixed(0.5 * kStaticPositionScale);
  out.normal = PackNormal(n);
  out.texCoords[0] = PackFixed(u * kStaticTexCoordScale);
  out.texCoords[1] = PackFixed(v * kStaticTexCoordScale);
  out.texCoords[2] = out.texCoords[3] = 1;
  return out;
}
// Two clockwise triangles on screen.
const QTK::u16 kIndices[6] = {0, 1, 2, 1, 3, 2};

}  // namespace

MaterialQuad::~MaterialQuad() {
  // The declaration is held as a counted reference from CreateVertexDeclaration and has to be
  // given back here.
  if (m_declaration) m_declaration->Release();
}

bool MaterialQuad::Create() {
  Gfx::Device* device = RenderDevice::GetDevice();
  // The tests stop at the first failure; the declaration then stays null and Draw does nothing.
  if (!device || !m_vertices.Create(4, sizeof(StaticVertexA), kVBStatic) || !m_indices.Create(6)) return false;
  void* v = m_vertices.Lock(0, 4, 0);
  if (!v) return false;
  const StaticVertexA corners[4] = {Corner(-1, 1, 0, 0), Corner(1, 1, 1, 0), Corner(-1, -1, 0, 1), Corner(1, -1, 1, 1)};
  std::memcpy(v, corners, sizeof(corners));
  m_vertices.Unlock();
  void* i = m_indices.Lock(0, 6, 0);
  if (!i) return false;
  std::memcpy(i, kIndices, sizeof(kIndices));
  m_indices.Unlock();
  return !Gfx::Failed(device->CreateVertexDeclaration(kStaticElementsA, &m_declaration));
}

void MaterialQuad::PrepareMaterial(Material& material) { material.BuildShaderKey(material.GetShaderName()); }

void MaterialQuad::Draw(RenderDevice& device, Material* material) {
  Gfx::Device* d = RenderDevice::GetDevice();
  Shader* shader = material && m_declaration ? material->GetShader(Material::GetShaderVariant(0)) : nullptr;
  if (!d || !shader) return;
  shader->BeginShader();
  shader->SetGlobalParams();
  shader->SetWorld(QTK::Matrix4F::Identity(), material, nullptr, 0, 0, 0);
  // Set once before the passes, as the geometry is the same for each of them.
  d->SetVertexDeclaration(m_declaration);
  m_vertices.SetStreamSource(0, 0, true);
  m_indices.Bind();
  for (u32 pass = 0; pass < shader->GetPassCount(); ++pass) {
    shader->BeginPass(pass);
    shader->CommitChanges();
    // The byte offset of the index buffer is halved into 16-bit indices; 4 vertices and 2
    // triangles make up the quad.
    device.DrawIndexedPrimitive(Gfx::kTriangleList, m_indices.m_start / 2, 4, 2);
    shader->EndPass();
  }
  shader->EndShader();
}

void MaterialQuad::SetPlainScene(RenderParams& block) {
  block.SetMatrix(RenderParams::kView, QTK::Matrix4F::Identity());
  block.SetMatrix(RenderParams::kProjection, QTK::Matrix4F::Identity());
  block.SetVector(RenderParams::kSunDirWorld, {0, 0, 1, 0});
  block.SetVector(RenderParams::kSunColor, {1, 1, 1, 1});
  block.SetVector(RenderParams::kSkyColor, {0, 0, 0, 1});
  block.SetVector(RenderParams::kFogColor, {0, 0, 0, 1});
  block.SetFloat(RenderParams::kFogStart, 0.0f);
  block.SetFloat(RenderParams::kFogEnd, 0.0f);
  block.SetVector3(RenderParams::kEyePosWorld, {0, 0, 0});
}

}  // namespace VNX
