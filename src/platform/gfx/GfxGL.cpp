// The GL back-end: OpenGL 3.3 core through GLVND, on an SDL window's context
// or on EGL's surfaceless platform. Row 0 of every target is its top row:
// glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) where the driver has it, else
// the vertex epilogue negates y and maps z from 0..1 to -1..1 (and the facing
// is swapped). The back buffer is an FBO blitted upside down to the window.
#include <EGL/egl.h>
#include <EGL/eglext.h>
// Must come before glcorearb.h: with it the header declares the GL functions as prototypes to link
// against, without it just their pointer types, and the direct calls below would not compile.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <squish.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/gfx/GfxInternal.h"
#include "platform/sdl/SdlVideo.h"
#include "qtk/sys/hash/crMD5.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY
// The core header may lack these tokens, as anisotropic filtering entered core OpenGL only in 4.6.
// The guard tests the first name and defines the pair.
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// S3TC is an extension outside core OpenGL, so the core header has no names for it. The RGBA
// variant is used for DXT1 too, which keeps that format's one-bit alpha.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace Platform::Gfx {

// --- contexts --------------------------------------------------------------------

struct System::Context {
  // Virtual because System owns its context through a pointer to this base, while the object is an
  // EglContext or a WindowContext.
  virtual ~Context() = default;
  virtual bool MakeCurrent() = 0;
  virtual void Swap() = 0;
  virtual bool HasWindow() const = 0;
  virtual void DrawableSize(uint32_t& w, uint32_t& h) = 0;
  // Does nothing by default: a context without a window has no swap to pace.
  virtual void SetSwapInterval(int) {}
  // CreateGLSystem fills the flags and maxSamples once the context is open. They have to be set
  // before FillProfile and the back-end's constructor read them, because shader epilogues, facing
  // and format choices are derived from them.
  bool clipControl = false;
  bool s3tc = false;
  bool anisotropic = false;
  bool robustness = false;
  int maxSamples = 0;
};

namespace {

// The context last made current on this thread through MakeCurrent. GlBackend::Ensure compares
// against it to avoid a driver call for every operation, so code that switches the GL context by
// another route leaves it stale.
thread_local System::Context* t_current = nullptr;

// EGL's surfaceless display, initialised; EGL_NO_DISPLAY (and the reason) when
// there is none.
EGLDisplay OpenSurfacelessDisplay(std::string& error) {
  // The entry point belongs to an EGL extension, so it is looked up at run time rather than
  // linked. A null result is the first sign that the platform cannot be used.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error = "EGL has no eglGetPlatformDisplayEXT";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    error = "EGL surfaceless platform is not available";
    return EGL_NO_DISPLAY;
  }
  return display;
}

class EglContext final : public System::Context {
 public:
  // Leaves the context current on success, which the GL queries in CreateGLSystem rely on. On
  // failure the object can simply be destroyed, since the destructor checks whether a context was
  // made.
  bool Open(std::string& error) {
    m_display = OpenSurfacelessDisplay(error);
    if (m_display == EGL_NO_DISPLAY) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) {
      error = "EGL has no OpenGL";
      return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config is passed, because the context is never paired with an EGL surface: drawing goes
    // to framebuffer objects.
    m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT) {
      error = "EGL could not create an OpenGL 3.3 core context";
      return false;
    }
    return MakeCurrent();
  }
  // EGL puts off destroying a context for as long as it is current, so it is released from the
  // thread first. The display is left initialised: EGL hands out the same display for the same
  // request, and terminating it here would pull it away from other users such as a second context.
  ~EglContext() override {
    if (m_context != EGL_NO_CONTEXT) {
      if (t_current == this) {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_current = nullptr;
      }
      eglDestroyContext(m_display, m_context);
    }
  }
  bool MakeCurrent() override {
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) return false;
    t_current = this;
    return true;
  }
  // There is nothing to swap without a window, but the flush still sends the queued commands to
  // the driver, as a swap would.
  void Swap() override { glFlush(); }
  bool HasWindow() const override { return false; }
  // A fixed size stands in for the missing window. It becomes the display size in the profile and
  // the default back-buffer size in GLFillDefaultSize.
  void DrawableSize(uint32_t& w, uint32_t& h) override {
    w = 1024;
    h = 768;
  }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
};

class WindowContext final : public System::Context {
 public:
  explicit WindowContext(Sdl::Window* window) : m_window(window) {}
  bool Open(std::string& error) {
    m_context = Sdl::CreateGLContext(m_window, error);
    return m_context && MakeCurrent();
  }
  // Clearing t_current matters beyond this object's life: a later context allocated at the same
  // address would otherwise pass for the current one, and Ensure would skip making it current.
  ~WindowContext() override {
    if (t_current == this) t_current = nullptr;
    Sdl::DeleteGLContext(m_context);
  }
  bool MakeCurrent() override {
    if (!Sdl::MakeGLCurrent(m_window, m_context)) return false;
    t_current = this;
    return true;
  }
  void Swap() override { Sdl::SwapGLWindow(m_window); }
  bool HasWindow() const override { return true; }
  void DrawableSize(uint32_t& w, uint32_t& h) override {
    int32_t iw = 0, ih = 0;
    Sdl::GetGLDrawableSize(m_window, iw, ih);
    // Negative sizes are clamped before the cast, as -1 would turn into 4294967295. A result of
    // zero makes Present skip its blit.
    w = static_cast<uint32_t>(std::max(0, iw));
    h = static_cast<uint32_t>(std::max(0, ih));
  }
  void SetSwapInterval(int interval) override { Sdl::SetGLSwapInterval(interval); }

 private:
  Sdl::Window* m_window;
  Sdl::GLContext m_context = nullptr;
};

// Core profiles dropped the single extension string, so the names are fetched one by one and
// compared whole. A whole comparison also avoids matching a longer name that merely contains this
// one. Needs a current context.
bool HasExtension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

// --- format tables -----------------------------------------------------------------

struct GlFormat {
  // An internal format of 0 marks a format without a GL counterpart; CreateSurface and ReadSurface
  // test for it. The swizzle says which stored channel each of r, g, b and a reads in a shader,
  // identity unless FormatOf overrides it.
  GLenum internal = 0, format = 0, type = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool compressed = false;
};

// Direct3D names channels from the highest bits down while GL names them in memory order, so on a
// little-endian machine A8R8G8B8 is uploaded as BGRA bytes. Channels a format does not store are
// supplied by the swizzle: X formats read alpha as 1, L8 repeats red into r, g and b, A8 reads
// black with its value in alpha, and the one- and two-channel float formats read 1 in the rest.
GlFormat FormatOf(uint32_t f) {
  GlFormat g;
  switch (f) {
    case kFmtA8R8G8B8: g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    case kFmtX8R8G8B8: g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}}; break;
    case kFmtA8B8G8R8: g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    case kFmtR8G8B8: g = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; break;
    case kFmtR5G6B5: g = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; break;
    case kFmtX1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}}; break;
    case kFmtA1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; break;
    case kFmtA4R4G4B4: g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; break;
    case kFmtA8: g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}}; break;
    case kFmtL8: g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}}; break;
    case kFmtA8L8: g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}}; break;
    case kFmtR16F: g = {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}}; break;
    case kFmtG16R16F: g = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}}; break;
    case kFmtA16B16G16R16F: g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; break;
    case kFmtR32F: g = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}}; break;
    case kFmtA32B32G32R32F: g = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; break;
    case kFmtDXT1: g = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0}; g.compressed = true; break;
    // DXT2 and DXT3 share one block layout and differ just in whether colour is premultiplied by
    // alpha, which does not concern the upload. The same holds for DXT4 and DXT5 below.
    case kFmtDXT2: case kFmtDXT3: g = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}; g.compressed = true; break;
    case kFmtDXT4: case kFmtDXT5: g = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}; g.compressed = true; break;
    case kFmtD16: case kFmtD16Lockable: g = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT}; break;
    case kFmtD32: g = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}; break;
    // D24X8 is stored with stencil bits as well, so one packed format serves both, and
    // DepthAttachment has to treat both as depth-stencil.
    case kFmtD24S8: case kFmtD24X8: g = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}; break;
    default: break;
  }
  return g;
}

// Meant for the DXT formats: a value that is not DXT1, DXT2 or DXT3 is taken as DXT5.
int SquishFlags(uint32_t f) {
  if (f == kFmtDXT1) return squish::kDxt1;
  if (f == kFmtDXT2 || f == kFmtDXT3) return squish::kDxt3;
  return squish::kDxt5;
}

// Indexed by the Direct3D comparison value: 1 is never, 4 is less-or-equal, 8 is always.
// kPixelEpilogue uses the same numbering for the alpha test. Zero and values above 8 let
// everything pass.
GLenum CmpOf(uint32_t c) {
  static const GLenum k[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return c <= 8 ? k[c] : GL_ALWAYS;
}

GLenum BlendOf(uint32_t b) {
  switch (b) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kBlendBlendFactor: return GL_CONSTANT_COLOR;
    case kBlendInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOpOf(uint32_t o) {
  switch (o) {
    case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin: return GL_MIN;
    case kBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// Values 4 and 5 clamp at the ends of the stencil range, 7 and 8 wrap round. Zero and values above
// 8 keep the stencil as it is.
GLenum StencilOpOf(uint32_t o) {
  static const GLenum k[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return o <= 8 ? k[o] : GL_KEEP;
}

GLenum AddressOf(uint32_t a) {
  switch (a) {
    case kAddrMirror: return GL_MIRRORED_REPEAT;
    case kAddrClamp: return GL_CLAMP_TO_EDGE;
    case kAddrBorder: return GL_CLAMP_TO_BORDER;
    // OpenGL 3.3 core has no mode that mirrors once and then clamps. Mirrored repeat gives the
    // same result for coordinates from -1 to 1 and goes on repeating outside them.
    case kAddrMirrorOnce: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// The default covers triangle lists, and unknown types with them.
GLenum ModeOf(uint32_t t) {
  switch (t) {
    case kPointList: return GL_POINTS;
    case kLineList: return GL_LINES;
    case kLineStrip: return GL_LINE_STRIP;
    case kTriangleStrip: return GL_TRIANGLE_STRIP;
    case kTriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

struct AttribFormat {
  // Arguments for glVertexAttribPointer. The size is a component count from 1 to 4, or GL_BGRA for
  // packed colours.
  GLint size;
  GLenum type;
  GLboolean normalized;
};
AttribFormat AttribOf(uint32_t t) {
  switch (t) {
    case kDeclFloat1: return {1, GL_FLOAT, GL_FALSE};
    case kDeclFloat2: return {2, GL_FLOAT, GL_FALSE};
    case kDeclFloat3: return {3, GL_FLOAT, GL_FALSE};
    case kDeclFloat4: return {4, GL_FLOAT, GL_FALSE};
    // GL_BGRA as the size swaps red and blue while fetching, so an A8R8G8B8 vertex colour arrives
    // in the shader as rgba. GL accepts it with normalized data only.
    case kDeclColor: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    // Unnormalized integers reach the shader as floats of the same value, so a byte of 255 reads
    // 255.0 here and 1.0 through the normalized type below.
    case kDeclUByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case kDeclUByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case kDeclShort2: return {2, GL_SHORT, GL_FALSE};
    case kDeclShort4: return {4, GL_SHORT, GL_FALSE};
    case kDeclShort2N: return {2, GL_SHORT, GL_TRUE};
    case kDeclShort4N: return {4, GL_SHORT, GL_TRUE};
    case kDeclUShort2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case kDeclUShort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case kDeclFloat16x2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case kDeclFloat16x4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
  }
}

// Float-valued states travel as the bit pattern of the float in a uint32_t: 0x3F800000 gives 1.0.
// The bits are copied because reading the integer through a float pointer would be undefined
// behaviour.
float FloatBits(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// --- back-end data -------------------------------------------------------------------

struct GlBuffer final : BackendData {
  // Not freed with this struct: DestroyResource and Evict delete the GL buffer before they drop
  // the data. Textures and renderbuffers follow the same pattern, while GlProgram deletes its own
  // name.
  GLuint id = 0;
};
struct GlTexture final : BackendData {
  GLuint id = 0;
  GLenum target = GL_TEXTURE_2D;
};
struct GlSurface final : BackendData {
  GLuint renderbuffer = 0;
  // Zero means single-sampled. SingleSampled uses it to decide whether a resolve is needed before
  // reading.
  GLsizei samples = 0;
};
struct GlProgram final : BackendData {
  GLuint id = 0;
  // Locations of the uniforms the epilogues add; -1 when the linker dropped one, in which case
  // Draw skips its upload.
  GLint alphaFunc = -1, alphaRef = -1, clipPlanes = -1;
  // The values last uploaded to this program. Uniforms belong to the program, so the cache does
  // too. The starting value matches no comparison function, which forces an upload at the first
  // draw.
  uint32_t lastAlphaFunc = 0xFFFFFFFF, lastAlphaRef = 0xFFFFFFFF;
  bool clipStale = true;
  ~GlProgram() override {
    if (id) glDeleteProgram(id);
  }
};

// The last define renames the author's main, which lets the epilogue supply the real main and call
// the renamed one. The numbers have to agree with what AttributeLocation returns, since ApplyInput
// binds attributes by it. The clip distance array is redeclared with its size because the epilogue
// writes it in a loop.
const char* kVertexPrelude =
    "#version 330 core\n"
    "#define VNX_POSITION0 0\n#define VNX_POSITION1 1\n#define VNX_BLENDWEIGHT 2\n#define VNX_BLENDINDICES 3\n"
    "#define VNX_NORMAL 4\n#define VNX_PSIZE 5\n#define VNX_COLOR0 6\n#define VNX_COLOR1 7\n#define VNX_TANGENT 8\n"
    "#define VNX_BINORMAL 9\n#define VNX_TEXCOORD0 10\n#define VNX_TEXCOORD1 11\n#define VNX_TEXCOORD2 12\n"
    "#define VNX_TEXCOORD3 13\n#define VNX_TEXCOORD4 14\n#define VNX_TEXCOORD5 15\n"
    "out float gl_ClipDistance[6];\n"
    "#define main vnx_user_main\n";
// Location 0 sends vnx_Color to the first draw buffer, and the epilogue reads its alpha back for
// the alpha test.
const char* kPixelPrelude =
    "#version 330 core\n"
    "layout(location = 0) out vec4 vnx_Color;\n"
    "#define main vnx_user_main\n";
// Alpha is brought to the 0..255 scale of the reference value before comparing: 0.5 becomes
// int(127.5 + 0.5) = 128, which passes greater-or-equal against a reference of 128. Function 0 or
// 8 matches no branch, so the pixel is kept; Draw sends "always" when the test is off.
const char* kPixelEpilogue =
    "\n#undef main\n"
    "uniform int vnx_AlphaFunc;\n"
    "uniform int vnx_AlphaRef;\n"
    "void main() {\n"
    "  vnx_user_main();\n"
    "  int a = int(clamp(vnx_Color.a, 0.0, 1.0) * 255.0 + 0.5);\n"
    "  bool pass = true;\n"
    "  if (vnx_AlphaFunc == 1) pass = false;\n"
    "  else if (vnx_AlphaFunc == 2) pass = a < vnx_AlphaRef;\n"
    "  else if (vnx_AlphaFunc == 3) pass = a == vnx_AlphaRef;\n"
    "  else if (vnx_AlphaFunc == 4) pass = a <= vnx_AlphaRef;\n"
    "  else if (vnx_AlphaFunc == 5) pass = a > vnx_AlphaRef;\n"
    "  else if (vnx_AlphaFunc == 6) pass = a != vnx_AlphaRef;\n"
    "  else if (vnx_AlphaFunc == 7) pass = a >= vnx_AlphaRef;\n"
    "  if (!pass) discard;\n"
    "}\n";

// GLSL wants the version line ahead of everything but blanks and comments, and the prelude brings
// its own. The removed line leaves an empty one behind, so "#version 330\nvoid main(){}" becomes
// "\nvoid main(){}". A source holding just a version line with no newline becomes empty.
std::string WithoutVersion(const char* src) {
  std::string s(src);
  const size_t start = s.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && s.compare(start, 8, "#version") == 0) {
    const size_t end = s.find('\n', start);
    s = end == std::string::npos ? std::string() : "\n" + s.substr(end + 1);
  }
  return s;
}

}  // namespace

// The clip distances are taken from gl_Position before the origin and depth fix, because the
// planes are given in Direct3D's clip space; after the fix the y and z terms would be wrong. The
// fix maps depth by z' = 2z - w, so z = 0 goes to -w and z = w stays at w, the range GL clips
// against by default.
void ProgramSources(const char* vs, const char* ps, bool clipControl, std::string& vertex, std::string& pixel) {
  vertex = kVertexPrelude + WithoutVersion(vs) +
           "\n#undef main\nuniform vec4 vnx_ClipPlanes[6];\nvoid main() {\n  vnx_user_main();\n"
           "  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(gl_Position, vnx_ClipPlanes[i]);\n";
  if (!clipControl) vertex += "  gl_Position.y = -gl_Position.y;\n  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
  vertex += "}\n";
  pixel = kPixelPrelude + WithoutVersion(ps) + kPixelEpilogue;
}

namespace {

// --- the back-end ---------------------------------------------------------------------

class GlBackend final : public Backend {
 public:
  // Sets up the state that stays for the back-end's life. Core profiles refuse to draw without a
  // vertex array object, so one is bound and ApplyInput keeps editing it. Each sampler object is
  // tied to its texture unit here, after which ApplySampler changes just its parameters.
  explicit GlBackend(System::Context& context) : m_context(context) {
    Ensure();
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenSamplers(kMaxSamplers, m_samplers);
    for (uint32_t i = 0; i < kMaxSamplers; ++i) glBindSampler(i, m_samplers[i]);
    if (m_context.clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Point sizes come from the vertex programs (gl_PointSize).
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Facing as Direct3D sees it on screen: with clip control the upper-left
    // origin keeps the winding, without it the negated y mirrors it.
    m_frontFace = m_context.clipControl ? GL_CW : GL_CCW;
    glFrontFace(m_frontFace);
    // Rows are tightly packed in the CPU copies. GL's default alignment of 4 would expect padding,
    // for example after the 6 bytes of a row of three R5G6B5 texels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenFramebuffers(1, &m_readFbo);
    glGenFramebuffers(1, &m_drawFbo);
  }

  // GL names are deleted in whatever context is current, so this one is made current first. The
  // context is held by reference and has to outlive the back-end.
  ~GlBackend() override {
    Ensure();
    for (auto& f : m_fbos) glDeleteFramebuffers(1, &f.second);
    glDeleteFramebuffers(1, &m_readFbo);
    glDeleteFramebuffers(1, &m_drawFbo);
    glDeleteSamplers(kMaxSamplers, m_samplers);
    glDeleteVertexArrays(1, &m_vao);
  }

  bool HasClipControl() const override { return m_context.clipControl; }
  void MakeCurrent() override { Ensure(); }

  // Called at the start of the operations that touch GL, because another device's context may have
  // become current on this thread since.
  void Ensure() {
    if (t_current != &m_context) m_context.MakeCurrent();
  }

  // GL keeps an error until it is asked for, so this check also catches one raised while the
  // constructor set up its objects.
  Result InitDevice(Device& device) override {
    Ensure();
    const PresentParameters& pp = device.GetPresentParameters();
    if (m_context.HasWindow())
      m_context.SetSwapInterval(pp.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
    return glGetError() == GL_NO_ERROR ? kOk : kErrNotAvailable;
  }

  // The driver is asked for a reset only when the context has robustness. The call that first sees
  // a reset reports the device lost, the following ones not reset, until Reset clears the flag.
  Result TestCooperativeLevel(Device&) override {
    Ensure();
    if (m_lost) return kErrDeviceNotReset;
    if (m_context.robustness && glGetGraphicsResetStatus() != GL_NO_ERROR) {
      m_lost = true;
      return kErrDeviceLost;
    }
    return kOk;
  }

  Result Reset(Device&) override {
    Ensure();
    m_lost = false;
    return kOk;
  }

  // The destination rectangle runs from the drawable's height down to 0, which flips the picture:
  // row 0 of the back buffer lands at the top of a window whose GL origin is the bottom left.
  // Equal sizes copy texel for texel, others are filtered. With a zero-sized drawable the blit is
  // skipped but the swap still happens.
  Result Present(Device& device) override {
    Ensure();
    Surface* back = nullptr;
    if (Failed(device.GetBackBuffer(0, 0, 0, &back))) return kErrInvalidCall;
    uint32_t dw = 0, dh = 0;
    m_context.DrawableSize(dw, dh);
    if (m_context.HasWindow() && dw > 0 && dh > 0 && back->GetWidth() > 0 && back->GetHeight() > 0) {
      // Blits are clipped by the scissor test, and the scissor left over from the last draw would
      // cut the picture.
      glDisable(GL_SCISSOR_TEST);
      GLuint from = SingleSampled(*back);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, back->GetWidth(), back->GetHeight(), 0, GLint(dh), GLint(dw), 0, GL_COLOR_BUFFER_BIT,
                        back->GetWidth() == dw && back->GetHeight() == dh ? GL_NEAREST : GL_LINEAR);
      Touched(device);
    }
    // GetBackBuffer added a reference for the caller; without this the back buffer would gain one
    // with every frame.
    back->Release();
    m_context.Swap();
    return glGetError() == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kOk;
  }

  // A constant of 268435456 bytes, not a measurement: it does not shrink as textures are created.
  uint32_t AvailableTextureMem() const override { return 256u << 20; }

  // Buffers.
  void CreateBuffer(Buffer& b) override {
    Ensure();
    auto data = std::make_unique<GlBuffer>();
    glGenBuffers(1, &data->id);
    // The copy targets are used for uploads since binding them disturbs neither the vertex array's
    // index buffer nor the binding vertex attributes are set up from.
    glBindBuffer(GL_COPY_WRITE_BUFFER, data->id);
    glBufferData(GL_COPY_WRITE_BUFFER, b.GetSize(), b.GetBytes().data(),
                 (b.GetUsage() & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    b.backend = std::move(data);
    b.gpuStale = false;
    if (b.GetPool() == kPoolManaged) m_managed.insert(&b);
  }

  // Sends one locked range in one of three ways. A discard gets new storage, of which just this
  // range is filled. A no-overwrite lock maps without synchronisation, so the caller promises that
  // no pending draw reads the range. The rest goes through glBufferSubData, which keeps the order
  // with earlier draws.
  void UploadBuffer(Buffer& b, uint32_t offset, uint32_t size, bool discard) override {
    Ensure();
    auto* data = static_cast<GlBuffer*>(b.backend.get());
    if (!data || b.gpuStale) return;  // uploaded whole at the next use
    glBindBuffer(GL_COPY_WRITE_BUFFER, data->id);
    const uint8_t* bytes = b.GetBytes().data();
    if (discard) {
      // Orphan the storage so that draws still reading the old contents keep it.
      glBufferData(GL_COPY_WRITE_BUFFER, b.GetSize(), nullptr, GL_DYNAMIC_DRAW);
      glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, bytes + offset);
    } else if (b.lockFlags & kLockNoOverwrite) {
      void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size,
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
      // Mapping can fail, in which case the range goes through the ordered upload instead.
      if (p) {
        std::memcpy(p, bytes + offset, size);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
      } else {
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, bytes + offset);
      }
    } else {
      glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, bytes + offset);
    }
  }

  Result ReadBuffer(Buffer& b, std::vector<uint8_t>& bytes) override {
    Ensure();
    const GLuint id = BufferId(b);
    if (!id) return kErrInvalidCall;
    bytes.resize(b.GetSize());
    glBindBuffer(GL_COPY_READ_BUFFER, id);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, b.GetSize(), bytes.data());
    return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
  }

  // Go through here for a buffer's GL name instead of reading the back-end data: after Evict that
  // data is gone until this call rebuilds it. Returns 0 when there is none.
  GLuint BufferId(Buffer& b) {
    if (b.gpuStale) CreateBuffer(b);
    auto* data = static_cast<GlBuffer*>(b.backend.get());
    return data ? data->id : 0;
  }

  // Textures.
  void CreateTexture(BaseTexture& t) override {
    Ensure();
    auto data = std::make_unique<GlTexture>();
    data->target = t.GetType() == kRtypeCubeTexture ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glGenTextures(1, &data->id);
    glBindTexture(data->target, data->id);
    const GlFormat g = FormatOf(t.GetFormat());
    glTexParameteri(data->target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level expects a mip chain down to 1x1, and a shorter one would count as
    // incomplete under a mipmapping filter. A texture with 3 levels sets 2 here.
    glTexParameteri(data->target, GL_TEXTURE_MAX_LEVEL, GLint(t.GetLevelCount()) - 1);
    if (!g.compressed) glTexParameteriv(data->target, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
    for (uint32_t f = 0; f < t.GetFaceCount(); ++f)
      for (uint32_t l = 0; l < t.GetLevelCount(); ++l) {
        // The six cube targets are consecutive in GL, in the order +X, -X, +Y, -Y, +Z, -Z, which
        // is the order of CubeFace, so the face number is a plain offset.
        const GLenum target = data->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
        const uint32_t w = t.GetLevelWidth(l), h = t.GetLevelHeight(l);
        const std::vector<uint8_t>& bytes = t.LevelBytes(f, l);
        if (g.compressed) {
          if (m_context.s3tc) {
            std::vector<uint8_t> zero;
            const uint8_t* p = bytes.data();
            // A compressed level without a CPU copy is filled with zero bytes. The uncompressed
            // path passes null instead, which allocates the level with undefined contents.
            if (bytes.empty()) {
              zero.assign(LevelBytes(t.GetFormat(), w, h), 0);
              p = zero.data();
            }
            glCompressedTexImage2D(target, l, g.internal, w, h, 0, LevelBytes(t.GetFormat(), w, h), p);
          } else {
            // Without S3TC the level is stored as plain RGBA8, four bytes for each texel.
            // UploadTextureLevel has to make the same choice, as a compressed update does not fit
            // an uncompressed level.
            std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
            if (!bytes.empty()) squish::DecompressImage(rgba.data(), int(w), int(h), bytes.data(), SquishFlags(t.GetFormat()));
            glTexImage2D(target, l, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
          }
        } else {
          glTexImage2D(target, l, g.internal, w, h, 0, g.format, g.type, bytes.empty() ? nullptr : bytes.data());
        }
      }
    t.backend = std::move(data);
    t.gpuStale = false;
    if (t.GetPool() == kPoolManaged) m_managed.insert(&t);
    // The texture was bound on the active unit in place of what the last draw had there, so the
    // next draw binds its textures again.
    m_boundDirty = true;
  }

  // `bytes` points at the start of the whole level even when a rectangle is given. Compressed
  // levels ignore the rectangle and are replaced whole. Nothing is sent for a stale texture,
  // because its rebuild uploads the CPU copy anyway.
  void UploadTextureLevel(BaseTexture& t, uint32_t face, uint32_t level, const uint8_t* bytes, const Rect* rect) override {
    Ensure();
    auto* data = static_cast<GlTexture*>(t.backend.get());
    if (!data || t.gpuStale) return;
    glBindTexture(data->target, data->id);
    m_boundDirty = true;
    const GlFormat g = FormatOf(t.GetFormat());
    const GLenum target = data->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    const uint32_t w = t.GetLevelWidth(level), h = t.GetLevelHeight(level);
    if (g.compressed) {
      if (m_context.s3tc) {
        glCompressedTexSubImage2D(target, level, 0, 0, w, h, g.internal, LevelBytes(t.GetFormat(), w, h), bytes);
      } else {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        squish::DecompressImage(rgba.data(), int(w), int(h), bytes, SquishFlags(t.GetFormat()));
        glTexSubImage2D(target, level, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      }
      return;
    }
    const Rect r = rect ? *rect : FullRect(w, h);
    // The row length lets GL step over the texels outside the rectangle. In a level 64 wide with 4
    // bytes to a texel, a rectangle at left 4, top 2 starts at byte (2 * 64 + 4) * 4 = 528. It is
    // set back to 0 afterwards, as the other uploads rely on rows being as wide as the image.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(w));
    const uint8_t* at = bytes + (size_t(r.top) * w + r.left) * BytesPerTexel(t.GetFormat());
    glTexSubImage2D(target, level, r.left, r.top, r.right - r.left, r.bottom - r.top, g.format, g.type, at);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  // The way to a texture's GL name after an eviction. The rebuild fills the levels from the CPU
  // copies, so textures with automatic mipmaps have their lower levels generated again from level
  // 0.
  GLuint TextureId(BaseTexture& t) {
    if (t.gpuStale) {
      CreateTexture(t);
      if (t.GetUsage() & kUsageAutoGenMipmap) GenerateMips(t);
    }
    auto* data = static_cast<GlTexture*>(t.backend.get());
    return data ? data->id : 0;
  }

  void GenerateMips(BaseTexture& t) {
    auto* data = static_cast<GlTexture*>(t.backend.get());
    if (!data) return;
    glBindTexture(data->target, data->id);
    glGenerateMipmap(data->target);
  }

  // Gives a surface that is not a texture level its own renderbuffer. Empty surfaces and formats
  // unknown to FormatOf get back-end data with renderbuffer 0, which Attach then treats as no
  // attachment.
  void CreateSurface(Surface& s) override {
    Ensure();
    auto data = std::make_unique<GlSurface>();
    const GlFormat g = FormatOf(s.GetFormat());
    SurfaceDesc d;
    s.GetDesc(&d);
    if (d.width == 0 || d.height == 0 || g.internal == 0) {
      s.backend = std::move(data);
      return;
    }
    glGenRenderbuffers(1, &data->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, data->renderbuffer);
    // Quality 0 gives 2 samples, 1 gives 4 and 2 gives 8, cut to the driver's maximum. FillProfile
    // counts its quality levels in the same doubling steps, so the two need to change together.
    if (d.multiSampleType != kMultiSampleNone && m_context.maxSamples > 1) {
      // Non-maskable quality q is 2 << q samples; a type names its own count.
      GLsizei samples = d.multiSampleType == kMultiSampleNonMaskable ? GLsizei(2u << d.multiSampleQuality)
                                                                     : GLsizei(d.multiSampleType);
      samples = std::min<GLsizei>(samples, m_context.maxSamples);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, g.internal, d.width, d.height);
      data->samples = samples;
    } else {
      glRenderbufferStorage(GL_RENDERBUFFER, g.internal, d.width, d.height);
    }
    s.backend = std::move(data);
  }

  // Cached framebuffers go before the GL object they refer to. The cache is keyed by surface
  // address, and a new surface allocated at an old address would otherwise be given a framebuffer
  // with a deleted attachment.
  void DestroyResource(Resource& r) override {
    Ensure();
    m_managed.erase(&r);
    if (r.GetType() == kRtypeTexture || r.GetType() == kRtypeCubeTexture) {
      auto& t = static_cast<BaseTexture&>(r);
      for (uint32_t f = 0; f < t.GetFaceCount(); ++f)
        for (uint32_t l = 0; l < t.GetLevelCount(); ++l) ForgetFbos(t.LevelSurface(f, l));
      if (auto* data = static_cast<GlTexture*>(r.backend.get())) glDeleteTextures(1, &data->id);
    } else if (r.GetType() == kRtypeSurface) {
      ForgetFbos(static_cast<Surface*>(&r));
      if (auto* data = static_cast<GlSurface*>(r.backend.get()))
        if (data->renderbuffer) glDeleteRenderbuffers(1, &data->renderbuffer);
    } else if (auto* data = static_cast<GlBuffer*>(r.backend.get())) {
      glDeleteBuffers(1, &data->id);
    }
    r.backend.reset();
  }

  // Frees the GL side of the MANAGED resources and leaves their CPU copies. Each is marked stale,
  // and BufferId or TextureId rebuilds it at its next use and lists it again.
  void Evict(Device& device) override {
    Ensure();
    for (Resource* r : std::vector<Resource*>(m_managed.begin(), m_managed.end())) {
      if (r->GetType() == kRtypeVertexBuffer || r->GetType() == kRtypeIndexBuffer) {
        auto* b = static_cast<Buffer*>(r);
        if (auto* data = static_cast<GlBuffer*>(b->backend.get())) glDeleteBuffers(1, &data->id);
        b->backend.reset();
        b->gpuStale = true;
      } else {
        auto* t = static_cast<BaseTexture*>(r);
        if (auto* data = static_cast<GlTexture*>(t->backend.get())) glDeleteTextures(1, &data->id);
        t->backend.reset();
        t->gpuStale = true;
      }
    }
    m_managed.clear();
    // Without these flags the next draw would see unchanged bindings, skip BufferId and TextureId,
    // and use the deleted names.
    device.State().inputDirty = device.State().texturesDirty = true;
  }

  // Framebuffers.
  using FboKey = std::array<Surface*, kMaxTargets + 1>;

  // A texture level is attached through its owner's GL texture, other surfaces through their
  // renderbuffer. A null surface detaches.
  void Attach(GLenum which, GLenum attachment, Surface* s) {
    if (!s) {
      glFramebufferRenderbuffer(which, attachment, GL_RENDERBUFFER, 0);
      return;
    }
    if (BaseTexture* t = s->GetContainer()) {
      auto* data = static_cast<GlTexture*>(t->backend.get());
      // TextureId replaces the back-end data while rebuilding, so the pointer has to be fetched
      // again.
      if (t->gpuStale) TextureId(*t), data = static_cast<GlTexture*>(t->backend.get());
      const GLenum target = data->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->GetFace() : GL_TEXTURE_2D;
      glFramebufferTexture2D(which, attachment, target, data->id, s->GetLevel());
    } else {
      auto* data = static_cast<GlSurface*>(s->backend.get());
      glFramebufferRenderbuffer(which, attachment, GL_RENDERBUFFER, data ? data->renderbuffer : 0);
    }
  }

  static GLenum DepthAttachment(Surface* s) {
    return s && (s->GetFormat() == kFmtD24S8 || s->GetFormat() == kFmtD24X8) ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                : GL_DEPTH_ATTACHMENT;
  }

  // Finds or builds the framebuffer for one combination of targets. The key holds the colour
  // surfaces by index and the depth surface in the last place. Building binds the new framebuffer
  // for reading and drawing alike, so fetch the names needed before binding either side.
  GLuint Fbo(const FboKey& key) {
    auto it = m_fbos.find(key);
    if (it != m_fbos.end()) return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[kMaxTargets];
    GLsizei count = 0;
    for (uint32_t i = 0; i < kMaxTargets; ++i) {
      if (!key[i]) continue;
      Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, key[i]);
      buffers[count++] = GL_COLOR_ATTACHMENT0 + i;
    }
    if (key[kMaxTargets]) Attach(GL_FRAMEBUFFER, DepthAttachment(key[kMaxTargets]), key[kMaxTargets]);
    // The draw buffer list is stored in the framebuffer, so setting it once at creation is enough.
    // A depth-only combination has no colour buffer to draw to and says so with GL_NONE.
    if (count) glDrawBuffers(count, buffers);
    else glDrawBuffer(GL_NONE);
    m_fbos.emplace(key, fbo);
    return fbo;
  }

  // A surface may be part of several combinations, so the whole cache is searched. Deleting the
  // bound framebuffer makes GL fall back to the default one; the invalid m_boundFbo makes
  // ApplyTargets bind again.
  void ForgetFbos(Surface* s) {
    for (auto it = m_fbos.begin(); it != m_fbos.end();) {
      if (std::find(it->first.begin(), it->first.end(), s) != it->first.end()) {
        glDeleteFramebuffers(1, &it->second);
        if (m_boundFbo == it->second) m_boundFbo = 0xFFFFFFFF;
        it = m_fbos.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A framebuffer to read the surface from, resolved when it is multisampled.
  GLuint SingleSampled(Surface& s) {
    FboKey key{};
    if (IsDepthFormat(s.GetFormat())) key[kMaxTargets] = &s;
    else key[0] = &s;
    // Fetched before the bindings below, since a first use creates the framebuffer and binds it.
    GLuint fbo = Fbo(key);
    auto* data = s.GetContainer() ? nullptr : static_cast<GlSurface*>(s.backend.get());
    if (!data || data->samples == 0) return fbo;
    // One resolve target is shared by all multisampled reads and reallocated when size or format
    // changes. Its contents last until the next resolve, so finish with the returned framebuffer
    // before asking for another surface.
    if (!m_resolveRb || m_resolveW != s.GetWidth() || m_resolveH != s.GetHeight() || m_resolveFormat != s.GetFormat()) {
      if (!m_resolveRb) glGenRenderbuffers(1, &m_resolveRb);
      if (!m_resolveFbo) glGenFramebuffers(1, &m_resolveFbo);
      glBindRenderbuffer(GL_RENDERBUFFER, m_resolveRb);
      glRenderbufferStorage(GL_RENDERBUFFER, FormatOf(s.GetFormat()).internal, s.GetWidth(), s.GetHeight());
      glBindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_resolveRb);
      m_resolveW = s.GetWidth();
      m_resolveH = s.GetHeight();
      m_resolveFormat = s.GetFormat();
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
    // Source and destination rectangles are equal because GL does not scale while resolving.
    // Callers that want another size blit a second time from the result.
    glBlitFramebuffer(0, 0, s.GetWidth(), s.GetHeight(), 0, 0, s.GetWidth(), s.GetHeight(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_boundFbo = 0xFFFFFFFF;
    return m_resolveFbo;
  }

  // Marks what a blit or clear disturbed so that the next draw sets it again.
  void Touched(Device& device) {
    DeviceState& s = device.State();
    s.targetsDirty = s.scissorDirty = true;
    s.rsDirty[kRsScissorTestEnable] = s.rsDirty[kRsColorWriteEnable] = s.rsDirty[kRsZWriteEnable] = true;
    s.rsDirty[kRsStencilWriteMask] = true;
    s.anyRsDirty = true;
    m_boundFbo = 0xFFFFFFFF;
  }

  // Rebinds when the device's targets changed or when the back-end lost track of the binding,
  // which 0xFFFFFFFF stands for. Clear and Draw share it.
  void ApplyTargets(DeviceState& s) {
    if (!s.targetsDirty && m_boundFbo != 0xFFFFFFFF) return;
    FboKey key{};
    for (uint32_t i = 0; i < kMaxTargets; ++i) key[i] = s.targets[i];
    key[kMaxTargets] = s.depth;
    const GLuint fbo = Fbo(key);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    m_boundFbo = fbo;
    s.targetsDirty = false;
  }

  Result Clear(Device& device, const Rect& area, uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
    Ensure();
    DeviceState& s = device.State();
    ApplyTargets(s);
    // glClear fills the whole target unless the scissor limits it, so the area is set as the
    // scissor rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
      // glClear obeys the write masks, so each one is opened for the buffer it clears; a draw that
      // had turned depth writes off would otherwise block the depth clear. The colour is split
      // from ARGB: ff336699 gives red 0.2, green 0.4, blue 0.6 and alpha 1.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                   (color >> 24) / 255.0f);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
      glDepthMask(GL_TRUE);
      glClearDepth(z);
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
      glStencilMask(0xFF);
      glClearStencil(GLint(stencil));
      mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    // Touched invalidates the binding, which is right after a blit but not here, so it is put back
    // and the next draw is spared the lookup.
    const GLuint bound = m_boundFbo;
    Touched(device);
    // The target binding itself stayed.
    m_boundFbo = bound;
    s.targetsDirty = false;
    return kOk;
  }

  // Sends one render state to GL. Where a GL call takes several states at once, each of their
  // cases sends the full group from the stored values, so the order in which dirty states are
  // visited does not matter.
  void ApplyRenderState(DeviceState& s, uint32_t i) {
    const uint32_t v = s.rs[i];
    switch (i) {
      case kRsZEnable: v ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST); break;
      case kRsZWriteEnable: glDepthMask(v ? GL_TRUE : GL_FALSE); break;
      case kRsZFunc: glDepthFunc(CmpOf(v)); break;
      case kRsFillMode: glPolygonMode(GL_FRONT_AND_BACK, v == kFillPoint ? GL_POINT : v == kFillWireframe ? GL_LINE : GL_FILL); break;
      case kRsCullMode:
        if (v == kCullCW || v == kCullCCW) {
          glEnable(GL_CULL_FACE);
          // Front faces are the ones clockwise on screen.
          glCullFace(v == kCullCW ? GL_FRONT : GL_BACK);
        } else {
          glDisable(GL_CULL_FACE);
        }
        break;
      case kRsAlphaBlendEnable: v ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
      case kRsSrcBlend: case kRsDestBlend:
        glBlendFunc(BlendOf(s.rs[kRsSrcBlend]), BlendOf(s.rs[kRsDestBlend]));
        break;
      case kRsBlendOp: glBlendEquation(BlendOpOf(v)); break;
      case kRsBlendFactor:
        glBlendColor(((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, (v >> 24) / 255.0f);
        break;
      case kRsStencilEnable: v ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST); break;
      case kRsStencilFunc: case kRsStencilRef: case kRsStencilMask:
        glStencilFunc(CmpOf(s.rs[kRsStencilFunc]), GLint(s.rs[kRsStencilRef]), s.rs[kRsStencilMask]);
        break;
      case kRsStencilFail: case kRsStencilZFail: case kRsStencilPass:
        glStencilOp(StencilOpOf(s.rs[kRsStencilFail]), StencilOpOf(s.rs[kRsStencilZFail]), StencilOpOf(s.rs[kRsStencilPass]));
        break;
      case kRsStencilWriteMask: glStencilMask(v); break;
      // Bits 0 to 3 enable red, green, blue and alpha: a value of 7 writes colour and leaves alpha
      // alone.
      case kRsColorWriteEnable: glColorMask(v & 1, (v >> 1) & 1, (v >> 2) & 1, (v >> 3) & 1); break;
      case kRsScissorTestEnable: v ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST); break;
      // Direct3D gives the constant bias in depth units from 0 to 1, GL in steps of the depth
      // buffer. The factor is 2^24 - 1, the number of steps in 24 bits, so a bias of 0.0001
      // becomes about 1678 steps. With both values zero the offset is switched off.
      case kRsDepthBias: case kRsSlopeScaleDepthBias: {
        const float bias = FloatBits(s.rs[kRsDepthBias]), slope = FloatBits(s.rs[kRsSlopeScaleDepthBias]);
        if (bias != 0.0f || slope != 0.0f) {
          glEnable(GL_POLYGON_OFFSET_FILL);
          glPolygonOffset(slope, bias * 16777215.0f);
        } else {
          glDisable(GL_POLYGON_OFFSET_FILL);
        }
        break;
      }
      // The vertex epilogue writes all the clip distances in every program; these switches decide
      // which ones clip. That way changing the enabled planes needs no other shader.
      case kRsClipPlaneEnable:
        for (uint32_t p = 0; p < kMaxClipPlanes; ++p)
          (v >> p) & 1 ? glEnable(GL_CLIP_DISTANCE0 + p) : glDisable(GL_CLIP_DISTANCE0 + p);
        break;
      default: break;
    }
  }

  // Works on the sampler object of the unit. While a sampler object is bound its settings replace
  // those stored in the texture, so one texture can be sampled differently on two units.
  void ApplySampler(DeviceState& s, uint32_t unit) {
    const auto& v = s.ss[unit];
    const GLuint id = m_samplers[unit];
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, AddressOf(v[kSampAddressU]));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, AddressOf(v[kSampAddressV]));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_R, AddressOf(v[kSampAddressW]));
    const uint32_t c = v[kSampBorderColor];
    const float border[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f};
    glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
    // The comparison also takes anisotropic as linear, the filter GL applies anisotropy on top of.
    const bool magLinear = v[kSampMagFilter] >= kFilterLinear, minLinear = v[kSampMinFilter] >= kFilterLinear;
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // GL folds the minification and mip filters into one value. With mip filtering off the plain
    // filter stays and just the base level is read; linear with a mip filter of point gives
    // GL_LINEAR_MIPMAP_NEAREST.
    GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (v[kSampMipFilter] == kFilterPoint) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (v[kSampMipFilter] >= kFilterLinear) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, minFilter);
    if (m_context.anisotropic) {
      const bool aniso = v[kSampMinFilter] == kFilterAnisotropic || v[kSampMagFilter] == kFilterAnisotropic;
      // GL rejects an anisotropy below 1, so a stored 0 is raised to 1. Units without anisotropic
      // filtering are set to 1, which undoes an earlier setting.
      glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, aniso ? float(std::max(1u, v[kSampMaxAnisotropy])) : 1.0f);
    }
    glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, FloatBits(v[kSampMipMapLodBias]));
    // Direct3D's maximum mip level is the index of the largest level to use, which in GL is the
    // lower limit of the level of detail: a value of 2 keeps levels 0 and 1 out.
    glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, float(v[kSampMaxMipLevel]));
  }

  // Brings GL up to the device state, sending just what is marked dirty, then issues the draw.
  // Targets come first because building a framebuffer may rebuild a texture and disturb texture
  // bindings, which the later texture step repairs through m_boundDirty.
  Result Draw(Device& device, const DrawCall& call) override {
    Ensure();
    DeviceState& s = device.State();
    if (!s.program || !s.program->backend) return kErrInvalidCall;
    ApplyTargets(s);
    if (s.viewportDirty) {
      glViewport(GLint(s.viewport.x), GLint(s.viewport.y), GLsizei(s.viewport.width), GLsizei(s.viewport.height));
      glDepthRange(s.viewport.minZ, s.viewport.maxZ);
      s.viewportDirty = false;
    }
    if (s.scissorDirty) {
      glScissor(s.scissor.left, s.scissor.top, s.scissor.right - s.scissor.left, s.scissor.bottom - s.scissor.top);
      s.scissorDirty = false;
    }
    if (s.anyRsDirty) {
      for (uint32_t i = 0; i < kRenderStateCount; ++i)
        if (s.rsDirty[i]) {
          ApplyRenderState(s, i);
          s.rsDirty[i] = false;
        }
      s.anyRsDirty = false;
    }
    auto* prog = static_cast<GlProgram*>(s.program->backend.get());
    // Compared by name as well as by flag, since SetUniform and SetSampler make other programs
    // current between draws without touching the device state.
    if (s.programDirty || m_usedProgram != prog->id) {
      glUseProgram(prog->id);
      m_usedProgram = prog->id;
      s.programDirty = false;
    }
    // A disabled alpha test is sent as "always", so the epilogue needs no separate switch.
    const uint32_t alphaFunc = s.rs[kRsAlphaTestEnable] ? s.rs[kRsAlphaFunc] : kCmpAlways;
    if (prog->alphaFunc >= 0 && prog->lastAlphaFunc != alphaFunc) {
      glUniform1i(prog->alphaFunc, GLint(alphaFunc));
      prog->lastAlphaFunc = alphaFunc;
    }
    if (prog->alphaRef >= 0 && prog->lastAlphaRef != s.rs[kRsAlphaRef]) {
      glUniform1i(prog->alphaRef, GLint(s.rs[kRsAlphaRef] & 0xFF));
      prog->lastAlphaRef = s.rs[kRsAlphaRef];
    }
    // Clip planes are uniforms and so have to reach each program that draws. A change raises the
    // generation, and a program uploads when the generation it last saw differs. A program not yet
    // in the map reads 0 while the counter starts at 1, so its first draw uploads.
    if (s.clipDirty) {
      ++m_clipGeneration;
      s.clipDirty = false;
    }
    if (prog->clipPlanes >= 0 && m_programClip[prog->id] != m_clipGeneration) {
      glUniform4fv(prog->clipPlanes, kMaxClipPlanes, &s.clip[0][0]);
      m_programClip[prog->id] = m_clipGeneration;
    }
    // Two flags because there are two causes: texturesDirty for changes of the device state,
    // m_boundDirty for bindings the back-end itself replaced while uploading.
    if (s.texturesDirty || m_boundDirty) {
      for (uint32_t i = 0; i < kMaxSamplers; ++i) {
        BaseTexture* t = s.textures[i];
        // A unit that is empty and was empty before needs no call. One that has just been emptied
        // is unbound for both targets, as the type of the texture it held is not remembered.
        if (!t && !m_boundTextures[i]) continue;
        glActiveTexture(GL_TEXTURE0 + i);
        if (t) {
          const GLuint id = TextureId(*t);
          glBindTexture(t->GetType() == kRtypeCubeTexture ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, id);
        } else {
          glBindTexture(GL_TEXTURE_2D, 0);
          glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        }
        m_boundTextures[i] = t != nullptr;
      }
      // Uploads bind on whichever unit is active, so unit 0 is made active again to keep the later
      // ones in one place.
      glActiveTexture(GL_TEXTURE0);
      s.texturesDirty = m_boundDirty = false;
    }
    for (uint32_t i = 0; i < kMaxSamplers; ++i)
      if (s.samplerDirty[i]) {
        ApplySampler(s, i);
        s.samplerDirty[i] = false;
      }
    if (s.inputDirty) {
      // The flag stays set when this fails, so the next draw tries the whole input setup again.
      if (!ApplyInput(s)) return kErrInvalidCall;
      s.inputDirty = false;
    }
    const GLenum mode = ModeOf(call.type);
    const GLsizei count = GLsizei(VertexCountOf(call.type, call.primitiveCount));
    if (call.indexed) {
      // The start index is turned into a byte offset by the index size: index 6 is byte 12 with
      // 16-bit indices and byte 24 with 32-bit ones. An indexed call expects an index buffer in
      // the state.
      const bool wide = s.indices->GetIndexFormat() == kFmtIndex32;
      glDrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(uintptr_t(call.startIndex) * (wide ? 4 : 2)),
                               call.baseVertex);
    } else {
      glDrawArrays(mode, GLint(call.startVertex), count);
    }
    return kOk;
  }

  // Translates the declaration and streams into attribute pointers. Returns false when an element
  // names a stream without a buffer, leaving the enabled arrays as they were.
  bool ApplyInput(DeviceState& s) {
    uint32_t enabled = 0;
    for (const VertexElement& e : s.declaration->GetElements()) {
      // Stream 0xFF is the end marker of a Direct3D 9 declaration; elements after it are not read.
      if (e.stream == 0xFF) break;
      const StreamBinding& b = s.streams[e.stream];
      if (!b.buffer) return false;
      const int loc = AttributeLocation(e.usage, e.usageIndex);
      // glVertexAttribPointer records the buffer bound at the time of the call, so the right one
      // has to be bound for each element.
      glBindBuffer(GL_ARRAY_BUFFER, BufferId(*b.buffer));
      const AttribFormat f = AttribOf(e.type);
      glVertexAttribPointer(GLuint(loc), f.size, f.type, f.normalized, GLsizei(b.stride),
                            reinterpret_cast<const void*>(uintptr_t(b.offset) + e.offset));
      enabled |= 1u << loc;
    }
    // Just the differences from the last mask are sent. An array left enabled from an earlier
    // declaration would go on reading a buffer that may be gone or too short.
    for (uint32_t loc = 0; loc < 16; ++loc) {
      const bool want = (enabled >> loc) & 1, had = (m_enabledAttribs >> loc) & 1;
      if (want && !had) glEnableVertexAttribArray(loc);
      if (!want && had) glDisableVertexAttribArray(loc);
    }
    m_enabledAttribs = enabled;
    // The index buffer binding is part of the vertex array object, so it is remembered between
    // draws and set with the rest of the input.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices ? BufferId(*s.indices) : 0);
    return true;
  }

  // Copies through a blit, which can scale and flip by its rectangles. A multisampled source is
  // resolved first. A destination with automatic mipmaps gets its lower levels generated again.
  Result Copy(Device& device, Surface& src, const Rect& sr, Surface& dst, const Rect& dr, uint32_t filter) override {
    Ensure();
    const bool depth = IsDepthFormat(src.GetFormat());
    const GLuint from = SingleSampled(src);
    FboKey key{};
    if (depth) key[kMaxTargets] = &dst;
    else key[0] = &dst;
    // Both framebuffers are obtained before either is bound, because Fbo binds a newly built one
    // to both targets and would replace the read binding.
    const GLuint to = Fbo(key);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    // GL allows nearest filtering alone for depth and stencil, whatever filter was asked for.
    // Stencil is copied for D24S8 but not for D24X8, whose stencil bits carry no meaning.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      depth ? GL_DEPTH_BUFFER_BIT | (src.GetFormat() == kFmtD24S8 ? GL_STENCIL_BUFFER_BIT : 0) : GL_COLOR_BUFFER_BIT,
                      depth || filter <= kFilterPoint ? GL_NEAREST : GL_LINEAR);
    Touched(device);
    if (BaseTexture* t = dst.GetContainer())
      if (t->GetUsage() & kUsageAutoGenMipmap) GenerateMips(*t);
    return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
  }

  // The result is tightly packed in the surface's own format, top row first, as rows need no
  // flipping here. Compressed and unknown formats fail; an empty surface succeeds with no bytes.
  Result ReadSurface(Device& device, Surface& s, std::vector<uint8_t>& bytes) override {
    Ensure();
    const GlFormat g = FormatOf(s.GetFormat());
    if (g.compressed || g.internal == 0) return kErrInvalidCall;
    if (s.GetWidth() == 0 || s.GetHeight() == 0) {
      bytes.clear();
      return kOk;
    }
    const GLuint fbo = SingleSampled(s);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    if (!IsDepthFormat(s.GetFormat())) glReadBuffer(GL_COLOR_ATTACHMENT0);
    bytes.resize(LevelBytes(s.GetFormat(), s.GetWidth(), s.GetHeight()));
    glReadPixels(0, 0, s.GetWidth(), s.GetHeight(), g.format, g.type, bytes.data());
    Touched(device);
    // X8 formats read their padding as stored; callers ignore it.
    return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
  }

  // `bytes` holds the whole surface, not just the rectangle, for both texture levels and render
  // targets. Compressed and depth render targets are refused.
  Result WriteSurface(Device& device, Surface& s, const uint8_t* bytes, const Rect& rect) override {
    Ensure();
    if (BaseTexture* t = s.GetContainer()) {
      UploadTextureLevel(*t, s.GetFace(), s.GetLevel(), bytes, &rect);
      return kOk;
    }
    // A render target: upload into a scratch texture and blit the rectangle.
    const GlFormat g = FormatOf(s.GetFormat());
    if (g.compressed || IsDepthFormat(s.GetFormat())) return kErrInvalidCall;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, g.internal, s.GetWidth(), s.GetHeight(), 0, g.format, g.type, bytes);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    FboKey key{};
    key[0] = &s;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Fbo(key));
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(rect.left, rect.top, rect.right, rect.bottom, rect.left, rect.top, rect.right, rect.bottom,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glDeleteTextures(1, &tex);
    m_boundDirty = true;
    Touched(device);
    return kOk;
  }

  // Appends to the log rather than replacing it, so text the caller put there stays. One byte of
  // the buffer is held back for the terminating zero, and longer messages are cut.
  static bool Compile(GLuint shader, const std::string& source, std::string* log) {
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok && log) {
      char buffer[4096] = {};
      glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
      *log += buffer;
    }
    return ok != 0;
  }

  Result CompileProgram(Program& program, const char* vs, const char* ps, std::string* log) override {
    Ensure();
    std::string vertex, pixel;
    ProgramSources(vs, ps, m_context.clipControl, vertex, pixel);
    const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    // The pixel shader is not compiled when the vertex shader fails, so the log then holds the
    // vertex errors alone.
    const bool compiled = Compile(v, vertex, log) && Compile(f, pixel, log);
    auto data = std::make_unique<GlProgram>();
    data->id = glCreateProgram();
    glAttachShader(data->id, v);
    glAttachShader(data->id, f);
    GLint linked = 0;
    if (compiled) {
      glLinkProgram(data->id);
      glGetProgramiv(data->id, GL_LINK_STATUS, &linked);
      if (!linked && log) {
        char buffer[4096] = {};
        glGetProgramInfoLog(data->id, sizeof(buffer) - 1, nullptr, buffer);
        *log += buffer;
      }
    }
    // Attached shaders are only marked here and go when the program is deleted. On a failed link
    // `data` leaves scope at the return and deletes the program, which takes them along.
    glDeleteShader(v);
    glDeleteShader(f);
    if (!linked) return kErrInvalidCall;
    data->alphaFunc = glGetUniformLocation(data->id, "vnx_AlphaFunc");
    data->alphaRef = glGetUniformLocation(data->id, "vnx_AlphaRef");
    data->clipPlanes = glGetUniformLocation(data->id, "vnx_ClipPlanes");
    // GL may hand out the name of a deleted program again. The old entry could make Draw believe
    // that the new program already has the current clip planes.
    m_programClip.erase(data->id);
    program.backend = std::move(data);
    return kOk;
  }

  int GetUniform(const Program& program, const char* name) const override {
    auto* data = static_cast<GlProgram*>(program.backend.get());
    return data ? glGetUniformLocation(data->id, name) : -1;
  }

  // glUniform calls act on the current program, so a program is made current before its values are
  // set. Recording it in m_usedProgram lets the next Draw notice that another program is current.
  void Use(GlProgram* data) {
    if (m_usedProgram != data->id) {
      glUseProgram(data->id);
      m_usedProgram = data->id;
    }
  }

  void SetUniform(Program& program, int location, UniformKind kind, const void* values, uint32_t count) override {
    auto* data = static_cast<GlProgram*>(program.backend.get());
    // A location of -1, which GetUniform returns for an unknown name, is ignored, so callers may
    // set uniforms the compiler dropped. The same applies to SetUniformShape.
    if (!data || location < 0 || count == 0) return;
    Ensure();
    Use(data);
    switch (kind) {
      case UniformKind::Floats: glUniform1fv(location, GLsizei(count), static_cast<const float*>(values)); break;
      case UniformKind::Vectors: glUniform4fv(location, GLsizei(count), static_cast<const float*>(values)); break;
      case UniformKind::Ints: glUniform1iv(location, GLsizei(count), static_cast<const GLint*>(values)); break;
      case UniformKind::Matrices:
        // Row-major row-vector matrices read as column-major are their
        // transposes, so that M * v in GLSL is v * M.
        glUniformMatrix4fv(location, GLsizei(count), GL_FALSE, &static_cast<const Matrix*>(values)->m[0][0]);
        break;
    }
  }

  void SetUniformShape(Program& program, int location, uint32_t rows, uint32_t columns, const float* values,
                       uint32_t count) override {
    auto* data = static_cast<GlProgram*>(program.backend.get());
    if (!data || location < 0 || count == 0 || rows < 1 || rows > 4 || columns < 1 || columns > 4) return;
    Ensure();
    Use(data);
    const GLsizei n = GLsizei(count);
    // A single row is a plain vector: 1 x 3 goes up as a vec3, and `count` is then the number of
    // vectors in the array.
    if (rows == 1) {
      switch (columns) {
        case 1: glUniform1fv(location, n, values); break;
        case 2: glUniform2fv(location, n, values); break;
        case 3: glUniform3fv(location, n, values); break;
        default: glUniform4fv(location, n, values); break;
      }
      return;
    }
    // Row-major rows x columns data with transpose: the rows of the GLSL
    // matCxR are the rows given, so `v * M` in GLSL is the row-vector product.
    using Upload = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);
    // The first index is rows - 2, the second columns - 2. GLSL names a matrix by columns first,
    // so 3 rows by 4 columns picks kUploads[1][2], which is glUniformMatrix4x3fv and reads 12
    // floats for each matrix.
    static const Upload kUploads[3][3] = {
        {[](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix2fv(l, c, t, v); },
         [](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix3x2fv(l, c, t, v); },
         [](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix4x2fv(l, c, t, v); }},
        {[](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix2x3fv(l, c, t, v); },
         [](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix3fv(l, c, t, v); },
         [](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix4x3fv(l, c, t, v); }},
        {[](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix2x4fv(l, c, t, v); },
         [](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix3x4fv(l, c, t, v); },
         [](GLint l, GLsizei c, GLboolean t, const GLfloat* v) { glUniformMatrix4fv(l, c, t, v); }},
    };
    kUploads[rows - 2][columns - 2](location, n, GL_TRUE, values);
  }

  // A sampler uniform holds the number of a texture unit, not a texture, so it needs setting once
  // and stays valid when the texture on that stage changes. False means the program has no such
  // uniform in use.
  bool SetSampler(Program& program, const char* name, uint32_t unit) override {
    auto* data = static_cast<GlProgram*>(program.backend.get());
    if (!data) return false;
    Ensure();
    const GLint loc = glGetUniformLocation(data->id, name);
    if (loc < 0) return false;
    Use(data);
    glUniform1i(loc, GLint(unit));
    return true;
  }

 private:
  System::Context& m_context;
  GLuint m_vao = 0;
  GLuint m_samplers[kMaxSamplers] = {};
  GLuint m_readFbo = 0, m_drawFbo = 0;
  GLuint m_resolveRb = 0, m_resolveFbo = 0;
  uint32_t m_resolveW = 0, m_resolveH = 0, m_resolveFormat = 0;
  GLenum m_frontFace = GL_CW;
  std::map<FboKey, GLuint> m_fbos;
  // 0xFFFFFFFF means the binding is not known. 0 would not do for that, being the name of the
  // window's own framebuffer.
  GLuint m_boundFbo = 0xFFFFFFFF;
  GLuint m_usedProgram = 0;
  uint32_t m_enabledAttribs = 0;
  bool m_boundTextures[kMaxSamplers] = {};
  bool m_boundDirty = true;
  uint64_t m_clipGeneration = 1;
  // The clip plane generation each program name last uploaded.
  std::map<GLuint, uint64_t> m_programClip;
  // The resources Evict may drop. They are not owned: DestroyResource takes a resource out before
  // it goes.
  std::set<Resource*> m_managed;
  bool m_lost = false;
};

// glGetString gives null on an error, and a std::string cannot be built from null.
std::string GLText(GLenum name) {
  const char* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "";
}

// A hexadecimal id ("0x10de") from a sysfs file; 0 when it cannot be read.
uint32_t ReadSysfsId(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  unsigned int value = 0;
  // The %x conversion accepts the 0x prefix, so "0x10de" reads as 4318.
  if (std::fscanf(f, "%x", &value) != 1) value = 0;
  std::fclose(f);
  return value;
}

// The PCI vendor and device ids of the DRM device behind EGL's surfaceless
// display, read from sysfs; both 0 when the display has no DRM device (a
// software renderer such as llvmpipe).
void QueryPciIds(uint32_t& vendor, uint32_t& device) {
  vendor = device = 0;
  std::string error;
  EGLDisplay display = OpenSurfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return;
  auto queryDisplay =
      reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto queryDevice = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!queryDisplay || !queryDevice) return;
  EGLAttrib attribute = 0;
  if (!queryDisplay(display, EGL_DEVICE_EXT, &attribute) || !attribute) return;
  auto eglDevice = reinterpret_cast<EGLDeviceEXT>(attribute);
  const char* extensions = queryDevice(eglDevice, EGL_EXTENSIONS);
  if (!extensions || !std::strstr(extensions, "EGL_EXT_device_drm")) return;
  const char* file = nullptr;
  // The render node has an extension of its own, so it is tried first and the primary node is the
  // fallback.
  if (std::strstr(extensions, "EGL_EXT_device_drm_render_node")) file = queryDevice(eglDevice, EGL_DRM_RENDER_NODE_FILE_EXT);
  if (!file) file = queryDevice(eglDevice, EGL_DRM_DEVICE_FILE_EXT);
  struct stat node {};
  // The device number means something for a character device only. Node 226:128, for example,
  // leads to /sys/dev/char/226:128/device/.
  if (!file || ::stat(file, &node) != 0 || !S_ISCHR(node.st_mode)) return;
  const std::string folder =
      "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev)) + "/device/";
  vendor = ReadSysfsId(folder + "vendor");
  device = ReadSysfsId(folder + "device");
}

// GLX_MESA_query_renderer's video memory of the X display's first renderer, in
// megabytes; 0 without an X display or the extension. X and GLX are loaded at
// run time so that headless builds need neither.
uint32_t QueryGlxVideoMemory() {
  // Without a display name there is no server to ask, so the libraries are not even loaded.
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return 0;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void* glx = dlopen("libGLX.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!x11 || !glx) return 0;
  using OpenDisplay = void* (*)(const char*);
  using CloseDisplay = int (*)(void*);
  using DefaultScreen = int (*)(void*);
  using GetProc = void* (*)(const unsigned char*);
  using QueryExtensions = const char* (*)(void*, int);
  using QueryRenderer = int (*)(void*, int, int, int, unsigned int*);
  auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  auto defaultScreen = reinterpret_cast<DefaultScreen>(dlsym(x11, "XDefaultScreen"));
  auto getProc = reinterpret_cast<GetProc>(dlsym(glx, "glXGetProcAddressARB"));
  auto queryExtensions = reinterpret_cast<QueryExtensions>(dlsym(glx, "glXQueryExtensionsString"));
  if (!openDisplay || !closeDisplay || !defaultScreen || !getProc || !queryExtensions) return 0;
  // The lookup may return an address even for a function the driver does not support, so the
  // extension string is checked as well before the call.
  auto queryRenderer = reinterpret_cast<QueryRenderer>(
      getProc(reinterpret_cast<const unsigned char*>("glXQueryRendererIntegerMESA")));
  void* display = openDisplay(name);
  if (!display) return 0;
  const int screen = defaultScreen(display);
  const char* extensions = queryExtensions(display, screen);
  unsigned int megabytes = 0;
  constexpr int kGlxRendererVideoMemory = 0x8187;
  // The query returns zero on failure, and the result is then reset in case it was partly written.
  if (queryRenderer && extensions && std::strstr(extensions, "GLX_MESA_query_renderer") &&
      !queryRenderer(display, screen, 0, kGlxRendererVideoMemory, &megabytes))
    megabytes = 0;
  closeDisplay(display);
  return megabytes;
}

// The dedicated video memory in megabytes: GLX_MESA_query_renderer where an X
// display is there, else GL_NVX_gpu_memory_info on the current context, else 0.
uint32_t MeasureVideoMemory() {
  if (const uint32_t megabytes = QueryGlxVideoMemory()) return megabytes;
  if (HasExtension("GL_NVX_gpu_memory_info")) {
    constexpr GLenum kDedicatedVideoMemoryNvx = 0x9047;  // in kilobytes
    GLint kilobytes = 0;
    glGetIntegerv(kDedicatedVideoMemoryNvx, &kilobytes);
    if (glGetError() == GL_NO_ERROR && kilobytes > 0) return uint32_t(kilobytes) / 1024;
  }
  return 0;
}

// Describes the driver in the terms of a capability profile. Needs the context current and its
// flags and maxSamples already set.
void FillProfile(System::Context& c, Profile& p) {
  const std::string vendor = GLText(GL_VENDOR), renderer = GLText(GL_RENDERER), version = GLText(GL_VERSION);
  p.description = vendor + " " + renderer;
  // Replaces the profile's default ids, with 0 when no device was found.
  QueryPciIds(p.vendorId, p.deviceId);
  // The identity changes with the driver: the digest of the three texts.
  QTK::MD5Hash digest;
  digest.Update(vendor.data(), vendor.size());
  digest.Update(renderer.data(), renderer.size());
  digest.Update(version.data(), version.size());
  digest.Final();
  std::memcpy(p.deviceIdentifier.data(), digest.GetDigest(), p.deviceIdentifier.size());
  p.videoMemoryMB = MeasureVideoMemory();
  // OpenGL 3.3 core runs shader model 3 programs.
  p.pixelShaderVersion = PixelShaderVersion(3, 0);
  p.vertexShaderVersion = VertexShaderVersion(3, 0);
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  p.maxTextureWidth = p.maxTextureHeight = uint32_t(size);
  // Stays at 1, meaning no anisotropy, unless the context supports the filter.
  p.maxAnisotropy = 1;
  if (c.anisotropic) {
    float a = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &a);
    p.maxAnisotropy = uint32_t(a);
  }
  p.devCaps2 = 1;
  p.maxStreams = 16;
  p.depthFormats = {kFmtD16, kFmtD24S8, kFmtD24X8, kFmtD32};
  p.renderTargetFormats = {kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtR5G6B5, kFmtA1R5G5B5, kFmtA4R4G4B4,
                           kFmtR32F, kFmtR16F, kFmtG16R16F, kFmtA16B16G16R16F, kFmtA32B32G32R32F};
  uint32_t levels = 0;
  // Counts the doublings up to the driver's maximum, at most four: a maximum of 8 samples gives 2,
  // 4 and 8, so three levels. With fewer than 2 samples the count is 0, which means multisampling
  // is not supported.
  for (int n = 2; n <= c.maxSamples && levels < 4; n *= 2) ++levels;
  p.multiSampleQualityLevels = levels;
  uint32_t w = 0, h = 0;
  c.DrawableSize(w, h);
  p.displayWidth = w;
  p.displayHeight = h;
  p.displayFormat = kFmtX8R8G8B8;
  p.displayRefresh = 60;
}

// Keeps the GL driver's libraries loaded until the process ends. SDL unloads
// its EGL or GLX library when its video stops, and with it the driver, whose
// live allocations the address sanitizer then reports as leaks; a driver kept
// loaded also spares the next window its loading.
void PinDriverLibraries() {
  static bool pinned = false;
  if (pinned) return;
  pinned = true;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        const char* name = info->dlpi_name;
        // Matched by part of the name, because the loader reports full paths with version
        // suffixes. RTLD_NOLOAD opens a library just if it is present, and RTLD_NODELETE marks it
        // to stay.
        if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libEGL_mesa") ||
                     std::strstr(name, "libGLX_mesa") || std::strstr(name, "libgallium") ||
                     std::strstr(name, "libglapi") || std::strstr(name, "libEGL.so") || std::strstr(name, "libGLX.so")))
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

}  // namespace

// Defined here rather than in the header because the unique_ptr member needs the complete Context
// type to destroy it.
System::System() = default;
System::~System() = default;

// The back-end keeps a reference, so the context has to outlive it.
std::unique_ptr<Backend> CreateGLBackend(System::Context& context) { return std::make_unique<GlBackend>(context); }

// Each side is filled on its own: a request of 800 x 0 on a drawable of 1024 x 768 becomes 800 x
// 768. Sizes already given are kept.
void GLFillDefaultSize(System::Context& context, PresentParameters& params) {
  if (params.backBufferWidth && params.backBufferHeight) return;
  uint32_t w = 0, h = 0;
  context.DrawableSize(w, h);
  if (!params.backBufferWidth) params.backBufferWidth = w;
  if (!params.backBufferHeight) params.backBufferHeight = h;
}

// Opens the context, checks what it offers, then hands it to a new System whose one reference
// belongs to the caller. `*out` is cleared first, so it stays null on the failures that follow.
Result CreateGLSystem(WindowHandle window, System** out, std::string* error, const GLOptions& options) {
  if (!out) return kErrInvalidCall;
  *out = nullptr;
  std::string why;
  std::unique_ptr<System::Context> context;
  if (window) {
    auto c = std::make_unique<WindowContext>(static_cast<Sdl::Window*>(window));
    if (!c->Open(why)) {
      if (error) *error = "OpenGL 3.3 core is not available on the window: " + why;
      return kErrNotAvailable;
    }
    context = std::move(c);
  } else {
    auto c = std::make_unique<EglContext>();
    if (!c->Open(why)) {
      if (error) *error = why;
      return kErrNotAvailable;
    }
    context = std::move(c);
  }
  PinDriverLibraries();
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version numbers are compared as one number, 3.3 as 33 and 4.5 as 45. A context request may be
  // answered with a higher version than asked for.
  if (major * 10 + minor < 33) {
    if (error) *error = "OpenGL 3.3 core is not available";
    return kErrNotAvailable;
  }
  // Each feature needs both the caller's option and the driver's support. Core OpenGL has clip
  // control from 4.5 on and anisotropic filtering from 4.6, so the extension is looked for just
  // below that; S3TC has to be listed.
  context->clipControl = options.clipControl && (major * 10 + minor >= 45 || HasExtension("GL_ARB_clip_control"));
  context->s3tc = options.s3tc && HasExtension("GL_EXT_texture_compression_s3tc");
  context->anisotropic = major * 10 + minor >= 46 || HasExtension("GL_EXT_texture_filter_anisotropic") ||
                         HasExtension("GL_ARB_texture_filter_anisotropic");
  context->robustness = false;  // contexts are made without reset notification
  glGetIntegerv(GL_MAX_SAMPLES, &context->maxSamples);
  auto* s = new System();
  // Runs before the context is moved into the system, while the local pointer still refers to it.
  FillProfile(*context, s->m_profile);
  s->m_context = std::move(context);
  *out = s;
  return kOk;
}

}  // namespace Platform::Gfx
