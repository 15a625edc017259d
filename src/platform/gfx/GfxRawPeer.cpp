#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/GfxRawPeer.h"

#include <GL/glcorearb.h>

#include <string>

#include "platform/gfx/GfxInternal.h"

namespace Platform::Gfx {

const float kRawMeshPositions[kRawMeshVertices * 4] = {-1.0f, 1.0f, 0.5f, 1.0f, -0.5f, 1.0f, 0.5f, 1.0f,
                                                        -1.0f, 0.5f, 0.5f, 1.0f, -0.5f, 0.5f, 0.5f, 1.0f};
const uint16_t kRawMeshIndexData[kRawMeshIndices] = {0, 1, 2, 2, 1, 3};

struct RawGLDraws::Impl {
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0, fbo = 0, color = 0;
  GLint tint = -1;
  bool ok = false;
};

namespace {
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
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(0);
  glGenBuffers(1, &m.ibo);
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

void RawGLDraws::Draw(uint32_t i) {
  glDepthFunc((i & 1) ? GL_LESS : GL_LEQUAL);
  glUniform4f(m_impl->tint, float(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f);
  glDrawElements(GL_TRIANGLES, kRawMeshIndices, GL_UNSIGNED_SHORT, nullptr);
}

void RawGLDraws::Finish() { glFinish(); }

RawGLUpload::RawGLUpload(Device& device, uint32_t size) {
  device.GetBackend().MakeCurrent();
  GLuint id = 0;
  glGenBuffers(1, &id);
  glBindBuffer(GL_COPY_WRITE_BUFFER, id);
  glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, GL_STATIC_DRAW);
  m_buffer = id;
}

RawGLUpload::~RawGLUpload() {
  const GLuint id = m_buffer;
  glDeleteBuffers(1, &id);
}

void RawGLUpload::Upload(const void* data, uint32_t offset, uint32_t size) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, m_buffer);
  glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
}

void RawGLUpload::Finish() { glFinish(); }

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
  if (!m_program) return;
  for (uint32_t i = 0; i < count; ++i) m_locations.push_back(glGetUniformLocation(m_program, ("P" + std::to_string(i)).c_str()));
}

RawGLUniforms::~RawGLUniforms() {
  if (m_program) glDeleteProgram(m_program);
}

void RawGLUniforms::Use() { glUseProgram(m_program); }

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

void RawGLWorldUniforms::Set(const float* world16, const float* wvp16, const float* sunDir4) {
  glUniformMatrix4fv(m_world, 1, GL_FALSE, world16);
  glUniformMatrix4fv(m_wvp, 1, GL_FALSE, wvp16);
  glUniform4fv(m_sun, 1, sunDir4);
}

RawGLReadPixels::RawGLReadPixels(Device& device) { device.GetBackend().MakeCurrent(); }

void RawGLReadPixels::Read(uint32_t width, uint32_t height, uint8_t* out) {
  GLint drawn = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawn));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, out);
}

}  // namespace Platform::Gfx
