// What the device front-end and its two back-ends share: the whole device
// state and the back-end interface. Not for use outside the layer.
#pragma once
#include <array>
#include <cstring>

#include "platform/gfx/GfxDevice.h"

namespace Platform::Gfx {

template <class T>
void AssignRef(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

struct StreamBinding {
  VertexBuffer* buffer = nullptr;
  uint32_t offset = 0;
  uint32_t stride = 0;
};

inline constexpr uint32_t kMaxStreams = 16;
inline constexpr uint32_t kMaxTargets = 4;
inline constexpr uint32_t kMaxClipPlanes = 6;
inline constexpr uint32_t kStages = 8;

// Transform slots: view, projection, world, texture 0-7.
int TransformSlot(uint32_t state);
inline constexpr int kTransformSlots = 11;

// Everything a state block captures and the back-ends read at a draw. Holds a
// reference to every object it names.
struct DeviceState {
  std::array<uint32_t, kRenderStateCount> rs{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kMaxSamplers> ss{};
  std::array<std::array<uint32_t, kTextureStageStateCount>, kStages> tss{};
  std::array<Matrix, kTransformSlots> transforms{};
  Viewport viewport;
  Rect scissor;
  float clip[kMaxClipPlanes][4] = {};
  std::array<BaseTexture*, kMaxSamplers> textures{};
  Program* program = nullptr;
  VertexDeclaration* declaration = nullptr;
  uint32_t fvf = 0;
  std::array<StreamBinding, kMaxStreams> streams{};
  IndexBuffer* indices = nullptr;
  std::array<Surface*, kMaxTargets> targets{};
  Surface* depth = nullptr;

  // Back-end bookkeeping (not captured): what changed since the last draw.
  std::array<bool, kRenderStateCount> rsDirty{};
  bool anyRsDirty = true;
  std::array<bool, kMaxSamplers> samplerDirty{};
  bool targetsDirty = true, viewportDirty = true, scissorDirty = true, inputDirty = true, programDirty = true;
  bool texturesDirty = true, clipDirty = true;

  DeviceState() = default;
  DeviceState(const DeviceState&) = delete;
  DeviceState& operator=(const DeviceState&) = delete;
  ~DeviceState() { ReleaseAll(); }
  // Copies every value and reference of the other state (the dirty flags are set).
  void CopyFrom(const DeviceState& o, bool targetsToo);
  void ReleaseAll();
  void MarkAllDirty();
};

struct DrawCall {
  uint32_t type = kTriangleList;
  int32_t baseVertex = 0;
  uint32_t startVertex = 0;
  uint32_t vertexCount = 0;
  uint32_t startIndex = 0;
  uint32_t primitiveCount = 0;
  bool indexed = false;
};

enum class UniformKind { Floats, Vectors, Ints, Matrices };

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Recorder* GetRecorder() { return nullptr; }
  bool IsRecording() { return GetRecorder() != nullptr; }
  virtual bool HasClipControl() const = 0;
  // Makes the back-end's context current on the calling thread (GL only).
  virtual void MakeCurrent() {}
  // Creates the storage of the implicit back buffer and depth surface.
  virtual Result InitDevice(Device& device) = 0;
  virtual Result TestCooperativeLevel(Device& device) = 0;
  // The implicit surfaces are already released; the new ones follow with InitDevice.
  virtual Result Reset(Device& device) = 0;
  virtual Result Present(Device& device) = 0;
  virtual uint32_t AvailableTextureMem() const = 0;

  virtual void CreateBuffer(Buffer& buffer) = 0;
  // The buffer's GPU contents (the CPU copy on the recording back-end).
  virtual Result ReadBuffer(Buffer& buffer, std::vector<uint8_t>& bytes) = 0;
  // Uploads [offset, offset + size) of the CPU copy; `discard` orphans the rest.
  virtual void UploadBuffer(Buffer& buffer, uint32_t offset, uint32_t size, bool discard) = 0;
  virtual void CreateTexture(BaseTexture& texture) = 0;
  // Uploads the rectangle (null: all) of a level from bytes laid out as the whole level.
  virtual void UploadTextureLevel(BaseTexture& texture, uint32_t face, uint32_t level, const uint8_t* bytes,
                                  const Rect* rect) = 0;
  virtual void CreateSurface(Surface& surface) = 0;
  virtual void DestroyResource(Resource& resource) = 0;
  // Drops the GPU copies of MANAGED resources (they come back at their next use).
  virtual void Evict(Device& device) = 0;

  virtual Result Clear(Device& device, const Rect& area, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil) = 0;
  virtual Result Draw(Device& device, const DrawCall& call) = 0;
  virtual Result Copy(Device& device, Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                      uint32_t filter) = 0;
  // The surface's pixels in its own format, top row first.
  virtual Result ReadSurface(Device& device, Surface& surface, std::vector<uint8_t>& bytes) = 0;
  // Writes pixels laid out as the whole surface into the rectangle.
  virtual Result WriteSurface(Device& device, Surface& surface, const uint8_t* bytes, const Rect& rect) = 0;

  virtual Result CompileProgram(Program& program, const char* vs, const char* ps, std::string* log) = 0;
  virtual int GetUniform(const Program& program, const char* name) const = 0;
  virtual void SetUniform(Program& program, int location, UniformKind kind, const void* data, uint32_t count) = 0;
  virtual bool SetSampler(Program& program, const char* name, uint32_t unit) = 0;
  virtual void SetUniformShape(Program& program, int location, uint32_t rows, uint32_t columns, const float* data,
                               uint32_t count) = 0;
};

std::unique_ptr<Backend> CreateRecordingBackend(const Profile& profile);

// Helpers shared by the back-ends.
// A texel of the format as A8R8G8B8 (for reading back and Clear fills).
uint32_t DecodeTexel(uint32_t format, const uint8_t* p);
void EncodeTexel(uint32_t format, uint32_t argb, uint8_t* p);
// Fills a rectangle of a CPU surface with a colour (or depth / stencil value).
void FillRect(std::vector<uint8_t>& bytes, uint32_t format, uint32_t width, const Rect& rect, uint32_t argb);
void FillDepth(std::vector<uint8_t>& bytes, uint32_t format, uint32_t width, const Rect& rect, float z,
               uint32_t stencil, bool depth, bool stencilToo);
// Copies (stretching by nearest texel) between CPU surfaces of one format.
void CopyRect(const std::vector<uint8_t>& src, uint32_t srcWidth, const Rect& s, std::vector<uint8_t>& dst,
              uint32_t dstWidth, const Rect& d, uint32_t format);
Rect FullRect(uint32_t width, uint32_t height);

}  // namespace Platform::Gfx
