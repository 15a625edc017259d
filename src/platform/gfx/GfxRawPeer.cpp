// Issues OpenGL calls straight on the device's context, bypassing the device's own draw and state
// calls, for small draws, buffer uploads, uniform updates, a textured patch grid and pixel reads.
// Each constructor makes the context current and, except for the pixel reader, builds the GL
// objects its class owns. The other methods and the destructors rely on that context still being
// current on the calling thread. Bindings are left as set, so objects used in turn can disturb one
// another. The define must precede the GL header, which declares function prototypes only when it
// is set.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/GfxRawPeer.h"

#include <GL/glcorearb.h>

#include <string>
#include <vector>

#include "platform/gfx/GfxInternal.h"

namespace Platform::Gfx {

// Clip-space x, y, z, w per vertex: a quad over x -1 to -0.5 and y 0.5 to 1. On the 64x64 target
// that is the 16x16 pixels at the top left.
const float kRawMeshPositions[kRawMeshVertices * 4] = {-1.0f, 1.0f, 0.5f, 1.0f, -0.5f, 1.0f, 0.5f, 1.0f,
                                                        -1.0f, 0.5f, 0.5f, 1.0f, -0.5f, 0.5f, 0.5f, 1.0f};
// Two triangles sharing edge 1-2. Both wind clockwise, which GL treats as back-facing by default,
// so culling has to be off.
const uint16_t kRawMeshIndexData[kRawMeshIndices] = {0, 1, 2, 2, 1, 3};

// Zero names and a location of -1 are values GL ignores in its delete and uniform calls.
struct RawGLDraws::Impl {
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0, fbo = 0, color = 0;
  GLint tint = -1;
  bool ok = false;
};

namespace {
// Compile errors are not reported here; a stage that failed to compile makes the later link fail.
// The caller owns the returned shader.
GLuint Shader(GLenum type, const char* source) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}
// The linked program of the two stages, 0 when it does not link.
GLuint LinkProgram(const char* vertex, const char* pixel) {
  const GLuint v = Shader(GL_VERTEX_SHADER, vertex);
  const GLuint f = Shader(GL_FRAGMENT_SHADER, pixel);
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  // Deleting an attached shader only flags it; GL frees it once the program goes.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    program = 0;
  }
  return program;
}
}  // namespace

// Leaves the program, vertex array and framebuffer bound, because Draw binds none of them itself.
RawGLDraws::RawGLDraws(Device& device) : m_impl(new Impl()) {
  device.GetBackend().MakeCurrent();
  Impl& m = *m_impl;
  const GLuint v = Shader(GL_VERTEX_SHADER,
                          "#version 330 core\nlayout(location = 0) in vec4 pos;\nvoid main() { gl_Position = pos; }\n");
  const GLuint f = Shader(GL_FRAGMENT_SHADER,
                          "#version 330 core\nuniform vec4 tint;\nout vec4 color;\nvoid main() { color = tint; }\n");
  m.program = glCreateProgram();
  glAttachShader(m.program, v);
  glAttachShader(m.program, f);
  glLinkProgram(m.program);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint linked = 0;
  glGetProgramiv(m.program, GL_LINK_STATUS, &linked);
  m.tint = glGetUniformLocation(m.program, "tint");
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kRawMeshPositions), kRawMeshPositions, GL_STATIC_DRAW);
  // Records the currently bound vertex buffer in the vertex array; the stride of 16 is four
  // floats.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(0);
  glGenBuffers(1, &m.ibo);
  // The index buffer binding is part of the vertex array's state, so the array must already be
  // bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kRawMeshIndexData), kRawMeshIndexData, GL_STATIC_DRAW);
  glGenRenderbuffers(1, &m.color);
  glBindRenderbuffer(GL_RENDERBUFFER, m.color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
  glGenFramebuffers(1, &m.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.color);
  glViewport(0, 0, 64, 64);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  // The framebuffer has no depth attachment, so the test passes whatever function Draw selects.
  glEnable(GL_DEPTH_TEST);
  glUseProgram(m.program);
  m.ok = linked && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

RawGLDraws::~RawGLDraws() {
  Impl& m = *m_impl;
  glDeleteFramebuffers(1, &m.fbo);
  glDeleteRenderbuffers(1, &m.color);
  glDeleteBuffers(1, &m.vbo);
  glDeleteBuffers(1, &m.ibo);
  glDeleteVertexArrays(1, &m.vao);
  glDeleteProgram(m.program);
}

bool RawGLDraws::Ok() const { return m_impl->ok; }

// Changes state on each consecutive call: even i selects LEQUAL, odd i LESS, and red follows the
// low eight bits. For example, 51 gives 0.2, 255 gives 1.0 and 256 wraps to 0.
void RawGLDraws::Draw(uint32_t i) {
  glDepthFunc((i & 1) ? GL_LESS : GL_LEQUAL);
  glUniform4f(m_impl->tint, float(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f);
  // With an index buffer bound, the null pointer means byte offset 0 in it.
  glDrawElements(GL_TRIANGLES, kRawMeshIndices, GL_UNSIGNED_SHORT, nullptr);
}

void RawGLDraws::Finish() { glFinish(); }

RawGLUpload::RawGLUpload(Device& device, uint32_t size) {
  device.GetBackend().MakeCurrent();
  GLuint id = 0;
  glGenBuffers(1, &id);
  glBindBuffer(GL_COPY_WRITE_BUFFER, id);
  // Null data allocates the storage and leaves its contents undefined until Upload writes them.
  glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, GL_STATIC_DRAW);
  m_buffer = id;
}

RawGLUpload::~RawGLUpload() {
  const GLuint id = m_buffer;
  glDeleteBuffers(1, &id);
}

// The copy-write target leaves vertex and index bindings alone. The range must fit the size given
// at construction, or GL raises an error and writes nothing.
void RawGLUpload::Upload(const void* data, uint32_t offset, uint32_t size) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, m_buffer);
  glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
}

void RawGLUpload::Finish() { glFinish(); }

// Generates a vertex shader with count uniforms, all added into the position: a count of 2 yields
// "pos + P0 + P1". Using each one in the output keeps the linker from dropping it, which would
// make its location -1.
RawGLUniforms::RawGLUniforms(Device& device, uint32_t count) {
  device.GetBackend().MakeCurrent();
  std::string vs = "#version 330 core\nlayout(location = 0) in vec4 pos;\n";
  std::string sum = "pos";
  for (uint32_t i = 0; i < count; ++i) {
    vs += "uniform vec4 P" + std::to_string(i) + ";\n";
    sum += " + P" + std::to_string(i);
  }
  vs += "void main() { gl_Position = " + sum + "; }\n";
  m_program = LinkProgram(vs.c_str(), "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n");
  // After a failed link the location list stays empty, so no index is valid for Set.
  if (!m_program) return;
  for (uint32_t i = 0; i < count; ++i) m_locations.push_back(glGetUniformLocation(m_program, ("P" + std::to_string(i)).c_str()));
}

RawGLUniforms::~RawGLUniforms() {
  if (m_program) glDeleteProgram(m_program);
}

void RawGLUniforms::Use() { glUseProgram(m_program); }

// Writes to the program in use, so Use comes first; index must be below the constructor's count.
void RawGLUniforms::Set(uint32_t index, const float* v4) { glUniform4fv(m_locations[index], 1, v4); }

RawGLWorldUniforms::RawGLWorldUniforms(Device& device) {
  device.GetBackend().MakeCurrent();
  m_program = LinkProgram(
      "#version 330 core\nlayout(location = 0) in vec4 pos;\nuniform mat4 World;\n"
      "uniform mat4 WorldViewProjection;\nuniform vec4 SunDirModel;\nout float lit;\n"
      "void main() { gl_Position = pos * WorldViewProjection; lit = dot((pos * World).xyz, SunDirModel.xyz); }\n",
      "#version 330 core\nin float lit;\nout vec4 color;\nvoid main() { color = vec4(lit); }\n");
  if (!m_program) return;
  m_world = glGetUniformLocation(m_program, "World");
  m_wvp = glGetUniformLocation(m_program, "WorldViewProjection");
  m_sun = glGetUniformLocation(m_program, "SunDirModel");
}

RawGLWorldUniforms::~RawGLWorldUniforms() {
  if (m_program) glDeleteProgram(m_program);
}

void RawGLWorldUniforms::Use() { glUseProgram(m_program); }

// Needs Use first. The untransposed upload makes each group of four floats a column, and the
// shader's pos * matrix dots the position with each column. Floats 0 to 3 therefore produce x,
// with the x translation in float 3.
void RawGLWorldUniforms::Set(const float* world16, const float* wvp16, const float* sunDir4) {
  glUniformMatrix4fv(m_world, 1, GL_FALSE, world16);
  glUniformMatrix4fv(m_wvp, 1, GL_FALSE, wvp16);
  glUniform4fv(m_sun, 1, sunDir4);
}

// Here indices is the number of indices per patch, while ibo names the buffer holding them.
struct RawGLPatchDraws::Impl {
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0, fbo = 0, color = 0, depth = 0, texture = 0;
  GLint offset = -1;
  uint32_t perSide = 0, size = 0, indices = 0;
  bool ok = false;
};

RawGLPatchDraws::RawGLPatchDraws(Device& device, uint32_t patchesPerSide, uint32_t size) : m_impl(new Impl()) {
  device.GetBackend().MakeCurrent();
  Impl& m = *m_impl;
  m.perSide = patchesPerSide;
  m.size = size;
  // The grid: x, y in patch sides (0..1) and the texture coordinates.
  std::vector<float> grid;
  // 17 x 17 points make 16 x 16 cells; the highest index, 288, fits 16 bits.
  for (int j = 0; j <= 16; ++j)
    for (int i = 0; i <= 16; ++i)
      for (float v : {i / 16.0f, j / 16.0f, i / 16.0f, j / 16.0f}) grid.push_back(v);
  std::vector<uint16_t> list;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      // Corners of one cell, a row being 17 vertices: j = 1, i = 2 gives 19, 20, 36 and 37. All
      // cells together make 1536 indices.
      const uint16_t a = uint16_t(j * 17 + i), b = uint16_t(a + 1), c = uint16_t(a + 17), d = uint16_t(c + 1);
      for (uint16_t k : {a, b, c, c, b, d}) list.push_back(k);
    }
  m.indices = uint32_t(list.size());
  // The offset's z is the scale: with 4 patches a side it is 0.5, so patch 3 spans 0.5 to 1. The
  // map sampler is never set and keeps its default, unit 0, where the texture is bound.
  m.program = LinkProgram(
      "#version 330 core\nlayout(location = 0) in vec4 pos;\nuniform vec3 offset;\nout vec2 uv;\n"
      "void main() { gl_Position = vec4((pos.xy + offset.xy) * offset.z - 1.0, 0.5, 1.0); uv = pos.zw; }\n",
      "#version 330 core\nuniform sampler2D map;\nin vec2 uv;\nout vec4 color;\n"
      "void main() { color = texture(map, uv); }\n");
  // Leaves ok false and the remaining names zero, which the destructor can still pass to GL.
  if (!m.program) return;
  m.offset = glGetUniformLocation(m.program, "offset");
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.size() * sizeof(float)), grid.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(0);
  glGenBuffers(1, &m.ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.size() * sizeof(uint16_t)), list.data(), GL_STATIC_DRAW);
  std::vector<uint32_t> texels(64 * 64);
  // A checkerboard of 8x8 texel squares: i / 8 has the parity of the column block and i / 512 is
  // the row block. Texel 8 is odd; texel 520, one block right and one down, is even again.
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = ((i / 8 + i / 512) & 1) ? 0xFF3CC828u : 0xFF28A0DCu;
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &m.texture);
  glBindTexture(GL_TEXTURE_2D, m.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The minifying filter reads mip levels; without them the texture would be incomplete.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenRenderbuffers(1, &m.color);
  glBindRenderbuffer(GL_RENDERBUFFER, m.color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(size), GLsizei(size));
  glGenRenderbuffers(1, &m.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, m.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(size), GLsizei(size));
  glGenFramebuffers(1, &m.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.color);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m.depth);
  m.ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

RawGLPatchDraws::~RawGLPatchDraws() {
  Impl& m = *m_impl;
  glDeleteFramebuffers(1, &m.fbo);
  glDeleteRenderbuffers(1, &m.color);
  glDeleteRenderbuffers(1, &m.depth);
  glDeleteTextures(1, &m.texture);
  glDeleteBuffers(1, &m.vbo);
  glDeleteBuffers(1, &m.ibo);
  glDeleteVertexArrays(1, &m.vao);
  if (m.program) glDeleteProgram(m.program);
}

bool RawGLPatchDraws::Ok() const { return m_impl->ok; }

// Sets the state it depends on every frame, so other GL work may run in between.
void RawGLPatchDraws::DrawFrame() {
  Impl& m = *m_impl;
  glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
  glViewport(0, 0, GLsizei(m.size), GLsizei(m.size));
  // Scissoring would also limit the clear, just as a false depth mask would block clearing depth.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glUseProgram(m.program);
  glBindVertexArray(m.vao);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m.texture);
  // Clip space is 2 wide, so this is one patch's side; the loops then cover -1 to 1 in both
  // directions with one draw per patch.
  const float scale = 2.0f / float(m.perSide);
  for (uint32_t y = 0; y < m.perSide; ++y)
    for (uint32_t x = 0; x < m.perSide; ++x) {
      glUniform3f(m.offset, float(x), float(y), scale);
      glDrawElements(GL_TRIANGLES, GLsizei(m.indices), GL_UNSIGNED_SHORT, nullptr);
    }
  // Blocks until the GPU has completed the frame, so its work falls inside this call.
  glFinish();
}

void RawGLFinish(Device& device) {
  device.GetBackend().MakeCurrent();
  glFinish();
}

RawGLReadPixels::RawGLReadPixels(Device& device) { device.GetBackend().MakeCurrent(); }

// Reads from the framebuffer currently bound for drawing, bottom row first. The output must hold
// width * height * 4 bytes, and the read binding stays changed afterwards.
void RawGLReadPixels::Read(uint32_t width, uint32_t height, uint8_t* out) {
  GLint drawn = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawn));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, out);
}

}  // namespace Platform::Gfx
