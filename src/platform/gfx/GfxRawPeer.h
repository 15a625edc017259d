// The peer the device benchmark compares the layer with: the same draws made
// with plain GL calls on a GL device's context (benchmarks outside the
// platform layer cannot include GL headers). Each draw of the small indexed
// mesh changes one state (the depth function) and one uniform (a colour).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/GfxDevice.h"

namespace Platform::Gfx {

class RawGLDraws {
 public:
  // Sets up its own program, buffers and a 64x64 target on the device's context.
  explicit RawGLDraws(Device& device);
  ~RawGLDraws();
  bool Ok() const;
  void Draw(uint32_t i);
  // Waits until every draw is done.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Plain glBufferSubData into one buffer of the device's context, the peer of
// the layer's buffer uploads.
class RawGLUpload {
 public:
  RawGLUpload(Device& device, uint32_t size);
  ~RawGLUpload();
  void Upload(const void* data, uint32_t offset, uint32_t size);
  void Finish();

 private:
  uint32_t m_buffer = 0;
};

// Plain glUniform4fv calls on a program of its own with `count` vec4
// uniforms P0, P1, ..., the peer of the effect layer's parameter uploads.
class RawGLUniforms {
 public:
  RawGLUniforms(Device& device, uint32_t count);
  ~RawGLUniforms();
  bool Ok() const { return m_program != 0 && !m_locations.empty(); }
  // glUseProgram, as a pass does once.
  void Use();
  void Set(uint32_t index, const float* v4);

 private:
  uint32_t m_program = 0;
  std::vector<int> m_locations;
};

// Plain glUniformMatrix4fv and glUniform4fv calls on a program of its own
// with the per-object uniforms "World", "WorldViewProjection" (mat4) and
// "SunDirModel" (vec4), the peer of the shader's per-object upload.
class RawGLWorldUniforms {
 public:
  explicit RawGLWorldUniforms(Device& device);
  ~RawGLWorldUniforms();
  bool Ok() const { return m_program != 0 && m_world >= 0 && m_wvp >= 0 && m_sun >= 0; }
  void Use();
  // Row-major 4 x 4 matrices, uploaded as they are (as the layer does).
  void Set(const float* world16, const float* wvp16, const float* sunDir4);

 private:
  uint32_t m_program = 0;
  int m_world = -1, m_wvp = -1, m_sun = -1;
};

// The mesh both sides draw: four vertices of (x, y, z, w) positions and six
// 16-bit indices, a quad over an eighth of the target.
inline constexpr uint32_t kRawMeshVertices = 4;
inline constexpr uint32_t kRawMeshIndices = 6;
extern const float kRawMeshPositions[kRawMeshVertices * 4];
extern const uint16_t kRawMeshIndexData[kRawMeshIndices];

// The terrain drawing benchmark's peer: square patches of a 17 by 17 vertex
// grid drawn with plain GL calls, one indexed draw per patch (its offset a
// uniform) with one texture and no further passes, into a target of its own.
class RawGLPatchDraws {
 public:
  // patchesPerSide x patchesPerSide patches over a size x size target.
  RawGLPatchDraws(Device& device, uint32_t patchesPerSide, uint32_t size);
  ~RawGLPatchDraws();
  bool Ok() const;
  // Clears the target, draws every patch and waits until the frame is done.
  void DrawFrame();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// glFinish on the device's context: waits until every draw so far is done.
void RawGLFinish(Device& device);

// Plain glReadPixels of the framebuffer the device draws into, the peer of
// the layer's back-buffer read-back.
class RawGLReadPixels {
 public:
  explicit RawGLReadPixels(Device& device);
  // width x height BGRA bytes from the lower left corner into `out`.
  void Read(uint32_t width, uint32_t height, uint8_t* out);
};

}  // namespace Platform::Gfx
