// One quad covering the whole target, drawn with a material: what the
// renderer's stand-in shows each frame until scenes are drawn. Device thread.
#pragma once
#include "platform/gfx/GfxDevice.h"
#include "vnx/device/reBuffers.h"

namespace VNX {

class Material;
class RenderDevice;
class RenderParams;

class MaterialQuad {
 public:
  MaterialQuad() = default;
  MaterialQuad(const MaterialQuad&) = delete;
  MaterialQuad& operator=(const MaterialQuad&) = delete;
  ~MaterialQuad();

  // The quad's buffers and vertex declaration on the render device: clip-space
  // corners facing the eye, texture coordinates 0..1 from the top-left corner.
  bool Create();
  // Builds the material's shader keys from its base effect with the defines of
  // its textures and switches, as a mesh does for the materials it draws.
  static void PrepareMaterial(Material& material);
  // Draws the quad with the material's shader for render flags 0 through the
  // current render parameter block: BeginShader, SetGlobalParams, SetWorld
  // (identity), then per pass BeginPass, CommitChanges, the draw, EndPass, and
  // EndShader. Nothing without a material or shader.
  void Draw(RenderDevice& device, Material* material);
  // Scene values under which the quad shows its texture unchanged: identity
  // view and projection, a white sun shining along the view, no sky light and
  // no fog, the eye just in front of the quad.
  static void SetPlainScene(RenderParams& block);

 private:
  VertexBuffer m_vertices;
  IndexBuffer m_indices;
  Platform::Gfx::VertexDeclaration* m_declaration = nullptr;
};

}  // namespace VNX
