// The render-device layer: objects shaped like Direct3D 9's system object,
// device, buffers, textures, surfaces, declarations and state blocks, over one
// of two back-ends:
//  - GL: OpenGL 3.3 core (through GLVND) on the game window's context or on a
//    headless EGL surfaceless context. The back buffer is an FBO blitted
//    upside down to the window at Present, so that row 0 of every target and
//    texture is the top row; depth runs 0..1.
//  - Recording: no GPU. Resources are CPU memory, Clear fills targets, copies
//    move bytes and every call is recorded; capability profiles and simulated
//    device loss let tests drive every path of the code above.
//
// All objects are reference counted (AddRef / Release, the creator holds the
// first reference) and keep their device alive. A device is used only on the
// thread that created it; a call from another thread fails with
// kErrInvalidCall. As with Direct3D 9, Reset fails while any DEFAULT-pool
// resource is alive.
//
// Programs: the GL shaders the effect layer drives. Vertex sources declare
// their inputs with the locations VNX_POSITION0 ... VNX_TEXCOORD5 (the fixed
// locations the declarations bind) and write gl_Position; pixel sources write
// their colour to `vnx_Color` (further targets declare their own outputs at
// locations 1 to 3). Both keep `void main()`. The layer adds the version line
// and its epilogues: clip planes, the origin and depth-range fix when the
// driver has no clip control, and the alpha test as a discard. Matrices are
// uploaded so that `M * v` in GLSL gives the row-vector product v * M.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace Platform::Gfx {

class Device;
class Backend;

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual uint32_t AddRef() { return ++m_refs; }
  virtual uint32_t Release();
  uint32_t GetRefCount() const { return m_refs; }

 protected:
  virtual ~Object() = default;

 private:
  uint32_t m_refs = 1;
};

// Back-end data attached to a resource (GL names); null on the recording back-end.
struct BackendData {
  virtual ~BackendData() = default;
};

class Resource : public Object {
 public:
  Device* GetDevice() const { return m_device; }
  uint32_t GetPool() const { return m_pool; }
  uint32_t GetUsage() const { return m_usage; }
  uint32_t GetType() const { return m_type; }
  // Back-end use.
  std::unique_ptr<BackendData> backend;
  // Counted as a live DEFAULT-pool resource (the layer's own buffers are not).
  bool counted = false;
  bool registered = false;
  void DetachFromDevice() { m_device = nullptr; }

 protected:
  Resource(Device* device, uint32_t type, uint32_t pool, uint32_t usage);
  ~Resource() override;
  Device* m_device;
  uint32_t m_type, m_pool, m_usage;
};

// Vertex and index buffers. Lock hands out the buffer's CPU copy (MANAGED and
// SYSTEMMEM keep it for the buffer's life, DEFAULT uses it as staging); Unlock
// uploads what was locked. DISCARD orphans the GPU storage, NOOVERWRITE writes
// without waiting for draws.
class Buffer : public Resource {
 public:
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  Result Unlock();
  Result GetDesc(BufferDesc* desc) const;
  uint32_t GetSize() const { return m_size; }
  bool IsLocked() const { return m_locked; }
  // The CPU copy (the recording back-end's contents).
  const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
  uint32_t GetIndexFormat() const { return m_format; }
  // Back-end use: the range of the last lock and whether it discarded.
  uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
  // Back-end use: the GPU copy must be uploaded whole before the next draw.
  bool gpuStale = false;

 protected:
  friend class Device;
  Buffer(Device* device, uint32_t type, uint32_t size, uint32_t usage, uint32_t format, uint32_t fvf, uint32_t pool);
  uint32_t m_size, m_format, m_fvf;
  bool m_locked = false;
  std::vector<uint8_t> m_bytes;
};
class VertexBuffer final : public Buffer {
  friend class Device;
  using Buffer::Buffer;
};
class IndexBuffer final : public Buffer {
  friend class Device;
  using Buffer::Buffer;
};

class BaseTexture;

// A 2D image: a texture level or cube face, a render target, a depth-stencil
// surface, or an offscreen plain surface in system memory.
class Surface final : public Resource {
 public:
  Result GetDesc(SurfaceDesc* desc) const;
  // Only surfaces with a CPU copy lock: system memory, lockable targets, and
  // levels of MANAGED, SYSTEMMEM and dynamic textures.
  Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
  Result UnlockRect();
  BaseTexture* GetContainer() const { return m_texture; }
  uint32_t GetLevel() const { return m_level; }
  uint32_t GetFace() const { return m_face; }
  uint32_t GetWidth() const { return m_desc.width; }
  uint32_t GetHeight() const { return m_desc.height; }
  uint32_t GetFormat() const { return m_desc.format; }
  // The CPU pixels (top row first), empty when the surface keeps none.
  std::vector<uint8_t>& Bytes();
  bool HasCpuCopy() const;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // Back-end use: the surface is the device's implicit back buffer or depth.
  bool implicit = false;

 private:
  friend class Device;
  friend class BaseTexture;
  Surface(Device* device, const SurfaceDesc& desc, BaseTexture* texture, uint32_t face, uint32_t level, bool lockable);
  ~Surface() override;
  SurfaceDesc m_desc;
  BaseTexture* m_texture;  // not held: the texture owns its level surfaces
  uint32_t m_face, m_level;
  bool m_lockable;
  bool m_locked = false;
  Rect m_lockRect;
  std::vector<uint8_t> m_bytes;  // own pixels when not a texture level
};

class BaseTexture : public Resource {
 public:
  uint32_t GetLevelCount() const { return m_levels; }
  uint32_t GetFormat() const { return m_format; }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
  // The texture's CPU copy of a face's level (empty for DEFAULT textures that
  // are not dynamic).
  std::vector<uint8_t>& LevelBytes(uint32_t face, uint32_t level);
  bool HasCpuCopy() const { return !m_bytes.empty(); }
  uint32_t GetFaceCount() const { return m_faces; }
  uint32_t GetLevelWidth(uint32_t level) const;
  uint32_t GetLevelHeight(uint32_t level) const;
  // Back-end use: level surfaces whose CPU copy changed since the last upload.
  std::vector<uint8_t> dirtyLevels;  // one byte per face*levels + level
  bool gpuStale = false;             // the whole texture must be uploaded again
  Surface* LevelSurface(uint32_t face, uint32_t level) { return m_surfaces[face * m_levels + level]; }

 protected:
  friend class Device;
  BaseTexture(Device* device, uint32_t type, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
              uint32_t usage, uint32_t format, uint32_t pool);
  ~BaseTexture() override;
  Result GetSurface(uint32_t face, uint32_t level, Surface** surface);
  Result LockLevel(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags);
  Result UnlockLevel(uint32_t face, uint32_t level);
  void MarkDirty(uint32_t face, uint32_t level);
  uint32_t m_width, m_height, m_levels, m_faces, m_format;
  std::vector<std::vector<uint8_t>> m_bytes;  // per face and level
  std::vector<Surface*> m_surfaces;           // owned level surfaces
  friend class Surface;
};

class Texture final : public BaseTexture {
 public:
  Result GetSurfaceLevel(uint32_t level, Surface** surface) { return GetSurface(0, level, surface); }
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    return LockLevel(0, level, locked, rect, flags);
  }
  Result UnlockRect(uint32_t level) { return UnlockLevel(0, level); }
  // Marks the rectangle of level 0 for the next UpdateTexture (null: all of it).
  Result AddDirtyRect(const Rect* rect);
  const std::vector<Rect>& GetDirtyRects() const { return m_dirty; }
  void ClearDirtyRects() { m_dirty.clear(); m_allDirty = false; }
  bool IsAllDirty() const { return m_allDirty; }

 private:
  friend class Device;
  using BaseTexture::BaseTexture;
  std::vector<Rect> m_dirty;
  bool m_allDirty = true;
};

enum CubeFace : uint32_t { kFacePosX = 0, kFaceNegX, kFacePosY, kFaceNegY, kFacePosZ, kFaceNegZ };
class CubeTexture final : public BaseTexture {
 public:
  Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface** surface) { return GetSurface(face, level, surface); }
  Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    return LockLevel(face, level, locked, rect, flags);
  }
  Result UnlockRect(uint32_t face, uint32_t level) { return UnlockLevel(face, level); }

 private:
  friend class Device;
  using BaseTexture::BaseTexture;
};

class VertexDeclaration final : public Object {
 public:
  const std::vector<VertexElement>& GetElements() const { return m_elements; }

 private:
  friend class Device;
  explicit VertexDeclaration(std::vector<VertexElement> elements) : m_elements(std::move(elements)) {}
  std::vector<VertexElement> m_elements;
};

// A GL program: vertex and pixel sources with the layer's epilogues.
class Program final : public Object {
 public:
  // The location of a uniform, -1 when the program has none of that name.
  int GetUniform(const char* name) const;
  // Uniform values take effect for the draws after them while the program is set.
  void SetFloats(int location, const float* values, uint32_t count);   // count floats
  void SetVectors(int location, const float* values, uint32_t count);  // count vec4
  void SetInts(int location, const int32_t* values, uint32_t count);
  // Row-vector matrices (see the file comment).
  void SetMatrices(int location, const Matrix* values, uint32_t count);
  // Floats of any GLSL shape: rows 1 is a float or vecN of `columns`
  // components; otherwise the values are row-major rows x columns matrices
  // (a matCxR uniform) uploaded so that GLSL `v * M` is the row-vector product.
  void SetFloatShape(int location, uint32_t rows, uint32_t columns, const float* values, uint32_t count);
  // Points the sampler uniform at a texture unit (the stage of SetTexture).
  bool SetSampler(const char* name, uint32_t unit);
  Device* GetDevice() const { return m_device; }
  std::unique_ptr<BackendData> backend;
  // Recording back-end: the uniform names the sources declare.
  std::vector<std::string> uniformNames;

 private:
  friend class Device;
  explicit Program(Device* device);
  ~Program() override;
  bool Usable() const;
  Device* m_device;
};

struct DeviceState;
class StateBlock final : public Object {
 public:
  Result Capture();
  Result Apply();

 private:
  friend class Device;
  StateBlock(Device* device, uint32_t type);
  ~StateBlock() override;
  Device* m_device;
  uint32_t m_type;
  std::unique_ptr<DeviceState> m_state;
};

// A capability profile of the recording back-end.
struct Profile {
  bool noAdapter = false;  // CreateSystem gives a system with no adapter
  uint32_t pixelShaderVersion = PixelShaderVersion(3, 0);
  uint32_t vertexShaderVersion = VertexShaderVersion(3, 0);
  uint32_t vendorId = 0x10DE, deviceId = 0x0001;
  std::string description = "Recording device";
  std::array<uint8_t, 16> deviceIdentifier{};
  // Dedicated video memory in megabytes as the driver reports it; 0 when it
  // cannot be measured.
  uint32_t videoMemoryMB = 0;
  uint32_t maxTextureWidth = 4096, maxTextureHeight = 4096;
  uint32_t maxAnisotropy = 16;
  uint32_t devCaps2 = 1;
  uint32_t maxStreams = 16;
  uint32_t displayFormat = kFmtX8R8G8B8;
  uint32_t displayWidth = 1024, displayHeight = 768, displayRefresh = 60;
  std::vector<uint32_t> depthFormats = {kFmtD16, kFmtD24S8, kFmtD24X8, kFmtD32};
  std::vector<uint32_t> renderTargetFormats = {kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtR5G6B5, kFmtR32F,
                                               kFmtA16B16G16R16F, kFmtG16R16F};
  // Quality levels of non-maskable multisampling per back-buffer format
  // (0: not supported).
  uint32_t multiSampleQualityLevels = 4;
  uint32_t availableTextureMem = 256u << 20;
  // Checks a failing call: the named system or device call returns this result.
  std::string failCall;
  Result failResult = kErrNotAvailable;
};

// Recorded calls and the loss simulation of the recording back-end.
class Recorder {
 public:
  // One line per call: name and arguments, e.g. "Clear 3 ff000000 1 0".
  std::vector<std::string> calls;
  // False: calls are not kept (benchmarks that only need a device that does nothing).
  bool keep = true;
  // The next `lostChecks` TestCooperativeLevel calls report the device lost,
  // the following ones not reset until a Reset succeeds; the next
  // `failingResets` Reset calls fail.
  void SimulateLoss(uint32_t lostChecks, uint32_t failingResets);
  uint32_t CountCalls(const std::string& prefix) const;
  bool lost = false;
  uint32_t lostChecks = 0;
  uint32_t failingResets = 0;
};

// What the GL back-end may use of the driver; switching a feature off makes it
// take its fallback (tests run both ways).
struct GLOptions {
  bool clipControl = true;  // off: the vertex epilogue fixes origin and depth range
  bool s3tc = true;         // off: DXTn textures are decoded with libsquish
};

class System;

class Device final : public Object {
 public:
  // --- device management
  Result TestCooperativeLevel();
  Result Reset(PresentParameters* params);
  Result Present(const Rect* src = nullptr, const Rect* dst = nullptr, WindowHandle window = nullptr,
                 const void* dirty = nullptr);
  Result BeginScene();
  Result EndScene();
  Result GetDeviceCaps(Caps* caps) const;
  Result GetCreationParameters(CreationParameters* params) const;
  Result GetDirect3D(System** system);
  uint32_t GetAvailableTextureMem() const;
  Result EvictManagedResources();
  const PresentParameters& GetPresentParameters() const { return m_params; }

  // --- resources
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer** out);
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer** out);
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                       uint32_t pool, Texture** out);
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                           CubeTexture** out);
  Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                            uint32_t quality, bool lockable, Surface** out);
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                   uint32_t quality, bool discard, Surface** out);
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool, Surface** out);
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
  Result CreateStateBlock(uint32_t type, StateBlock** out);
  // Compiles and links; on failure `log` says why.
  Result CreateProgram(const char* vertexSource, const char* pixelSource, Program** out, std::string* log);

  // --- targets and copies
  Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** out);
  Result GetRenderTarget(uint32_t index, Surface** out);
  Result SetRenderTarget(uint32_t index, Surface* surface);
  Result GetDepthStencilSurface(Surface** out);
  Result SetDepthStencilSurface(Surface* surface);
  Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter);
  Result UpdateSurface(Surface* src, const Rect* srcRect, Surface* dst, const Point2* dstPoint);
  // Copies the dirty part of a SYSTEMMEM texture into a DEFAULT one.
  Result UpdateTexture(BaseTexture* src, BaseTexture* dst);
  Result GetRenderTargetData(Surface* target, Surface* dst);
  Result ColorFill(Surface* surface, const Rect* rect, uint32_t color);

  // --- states
  Result SetRenderState(uint32_t state, uint32_t value);
  Result GetRenderState(uint32_t state, uint32_t* value) const;
  Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
  Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) const;
  Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
  Result GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) const;
  Result SetTransform(uint32_t state, const Matrix* matrix);
  Result GetTransform(uint32_t state, Matrix* matrix) const;
  Result SetViewport(const Viewport* viewport);
  Result GetViewport(Viewport* viewport) const;
  Result SetScissorRect(const Rect* rect);
  // Planes in clip space (a x + b y + c z + d w >= 0 is kept), enabled by
  // the bits of kRsClipPlaneEnable.
  Result SetClipPlane(uint32_t index, const float* plane);
  Result GetClipPlane(uint32_t index, float* plane) const;
  Result SetTexture(uint32_t stage, BaseTexture* texture);
  Result SetProgram(Program* program);
  Program* GetProgram() const;

  // --- geometry
  Result SetFVF(uint32_t fvf);
  Result SetVertexDeclaration(VertexDeclaration* declaration);
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
  Result SetIndices(IndexBuffer* buffer);
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
  Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
  Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                              uint32_t startIndex, uint32_t primitiveCount);
  // User-pointer draws go through an internal streaming buffer; stream 0 and
  // the index buffer are unset afterwards, as in Direct3D 9.
  Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
  Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                const void* indices, uint32_t indexFormat, const void* vertices, uint32_t stride);

  // --- layer extras
  // Reads a render target or the back buffer as 32-bit A8R8G8B8 texels, top row
  // first (tests and screenshots).
  Result ReadPixels(Surface* target, std::vector<uint32_t>& pixels);
  // Reads a buffer's GPU contents (tests).
  Result ReadBuffer(Buffer* buffer, std::vector<uint8_t>& bytes);
  // Null on the GL back-end.
  Recorder* GetRecorder();
  // Live DEFAULT-pool resources (the implicit back buffer excluded).
  uint32_t GetLiveDefaultResources() const { return m_liveDefault; }
  bool IsDeviceThread() const;
  bool HasClipControl() const;

  // Back-end and resource use.
  DeviceState& State() { return *m_state; }
  const DeviceState& State() const { return *m_state; }
  Backend& GetBackend() { return *m_backend; }
  void OnResourceCreated(Resource* r);
  void OnResourceDestroyed(Resource* r);
  void OnProgramDestroyed(Program* p);

 private:
  friend class System;
  friend class StateBlock;
  Device(System* system, std::unique_ptr<Backend> backend, const CreationParameters& creation,
         const PresentParameters& params);
  ~Device() override;
  Result Init();
  bool CheckThread() const;
  void ResetStates();
  Result CreateImplicitSurfaces();
  void ReleaseImplicitSurfaces();
  Result Draw(uint32_t type, int32_t baseVertex, uint32_t startVertex, uint32_t vertexCount, uint32_t startIndex,
              uint32_t primitiveCount, bool indexed);
  Result SetDeclarationFromFvf(uint32_t fvf);

  System* m_system;
  std::unique_ptr<Backend> m_backend;
  CreationParameters m_creation;
  PresentParameters m_params;
  std::unique_ptr<DeviceState> m_state;
  Surface* m_backBuffer = nullptr;
  Surface* m_autoDepth = nullptr;
  VertexBuffer* m_streamVB = nullptr;
  IndexBuffer* m_streamIB = nullptr;
  uint32_t m_streamVBUsed = 0, m_streamIBUsed = 0;
  uint32_t m_liveDefault = 0;
  bool m_inScene = false;
  std::thread::id m_thread;
  std::vector<Resource*> m_live;
  std::vector<Program*> m_programs;
  std::vector<std::pair<uint32_t, VertexDeclaration*>> m_fvfDecls;
};

// The system object: adapters, modes, format checks and device creation.
class System final : public Object {
 public:
  uint32_t GetAdapterCount() const;
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) const;
  uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const;
  Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode* out) const;
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) const;
  Result CheckDeviceType(uint32_t adapter, uint32_t type, uint32_t displayFormat, uint32_t backBufferFormat,
                         bool windowed) const;
  Result CheckDeviceFormat(uint32_t adapter, uint32_t type, uint32_t adapterFormat, uint32_t usage,
                           uint32_t resourceType, uint32_t format) const;
  Result CheckDepthStencilMatch(uint32_t adapter, uint32_t type, uint32_t adapterFormat, uint32_t targetFormat,
                                uint32_t depthFormat) const;
  Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t type, uint32_t format, bool windowed,
                                    uint32_t multiSample, uint32_t* qualityLevels) const;
  Result GetDeviceCaps(uint32_t adapter, uint32_t type, Caps* caps) const;
  // The focus window is the window the device presents to (null: headless).
  Result CreateDevice(uint32_t adapter, uint32_t type, WindowHandle focusWindow, uint32_t behaviorFlags,
                      PresentParameters* params, Device** out);

  bool IsRecording() const { return m_recording; }
  const Profile& GetProfile() const { return m_profile; }
  // Recording profiles can name one call that fails.
  bool Fails(const char* call) const { return m_recording && m_profile.failCall == call; }
  struct Context;  // the GL context the system opened (GL back-end)

 private:
  friend Result CreateGLSystem(WindowHandle window, System** out, std::string* error, const GLOptions& options);
  friend Result CreateRecordingSystem(const Profile& profile, System** out);

// The whole GLSL the GL back-end compiles for a program's two sources: the
// version line, the locations, the epilogues (with or without clip control).
void ProgramSources(const char* vs, const char* ps, bool clipControl, std::string& vertex, std::string& pixel);
  System();
  ~System() override;
  bool m_recording = false;
  Profile m_profile;  // the recording profile, or what the GL context reports
  std::unique_ptr<Context> m_context;
  uint32_t m_adapters = 1;
};

// Opens OpenGL 3.3 core on the window (an SDL window of the terminal) or, with
// no window, on EGL's surfaceless platform. On failure `error` says why.
Result CreateGLSystem(WindowHandle window, System** out, std::string* error, const GLOptions& options = GLOptions{});
Result CreateRecordingSystem(const Profile& profile, System** out);

// The whole GLSL the GL back-end compiles for a program's two sources: the
// version line, the locations, the epilogues (with or without clip control).
void ProgramSources(const char* vs, const char* ps, bool clipControl, std::string& vertex, std::string& pixel);

// The system maker the renderer calls (Direct3DCreate9's place): by default the
// GL back-end on the given window; tests install a recording maker.
using SystemFactory = System* (*)(WindowHandle window);
void SetSystemFactory(SystemFactory factory);
System* CreateSystem(WindowHandle window);
// The reason the last CreateSystem returned null.
const std::string& GetCreateSystemError();

}  // namespace Platform::Gfx
