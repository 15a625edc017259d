// The recording back-end: no GPU. Surfaces keep CPU pixels that Clear fills
// and copies move; draws are only recorded (the front-end records every call).
#include <algorithm>

#include "platform/gfx/GfxInternal.h"

namespace Platform::Gfx {
namespace {

class RecordingBackend final : public Backend {
 public:
  explicit RecordingBackend(const Profile& profile) : m_profile(profile) {}
  Recorder* GetRecorder() override { return &m_recorder; }
  bool HasClipControl() const override { return true; }
  Result InitDevice(Device&) override { return kOk; }

  // While the recorder is marked lost, the first lostChecks calls answer kErrDeviceLost and count
  // down, and later ones answer kErrDeviceNotReset. With lostChecks at 2, the third call is the
  // first to say that a reset is possible. Nothing in this class clears the lost flag, not even
  // Reset.
  Result TestCooperativeLevel(Device&) override {
    if (!m_recorder.lost) return kOk;
    if (m_recorder.lostChecks > 0) {
      --m_recorder.lostChecks;
      return kErrDeviceLost;
    }
    return kErrDeviceNotReset;
  }

  Result Reset(Device&) override { return kOk; }
  Result Present(Device&) override { return m_recorder.lost ? kErrDeviceLost : kOk; }
  uint32_t AvailableTextureMem() const override { return m_profile.availableTextureMem; }

  void CreateBuffer(Buffer&) override {}
  // The buffer object's own bytes are the contents, so there is nothing to fetch first.
  Result ReadBuffer(Buffer& buffer, std::vector<uint8_t>& bytes) override {
    bytes = buffer.GetBytes();
    return kOk;
  }
  void UploadBuffer(Buffer&, uint32_t, uint32_t, bool) override {}
  void CreateTexture(BaseTexture&) override {}
  // `bytes` is the start of a whole level image even when `rect` is given, and as many bytes as
  // the level holds are read from it.
  void UploadTextureLevel(BaseTexture& t, uint32_t face, uint32_t level, const uint8_t* bytes, const Rect* rect) override {
    std::vector<uint8_t>& own = t.LevelBytes(face, level);
    // The caller may pass the level's own storage, and then the data is already in place.
    if (own.empty() || bytes == own.data()) return;
    // Block-compressed formats have no size per texel, so CopyRect would do nothing for them. The
    // whole level is replaced instead, whatever the rectangle.
    if (!rect || IsCompressed(t.GetFormat())) {
      std::copy(bytes, bytes + own.size(), own.begin());
      return;
    }
    const uint32_t w = t.GetLevelWidth(level);
    const std::vector<uint8_t> from(bytes, bytes + own.size());
    CopyRect(from, w, *rect, own, w, *rect, t.GetFormat());
  }
  void CreateSurface(Surface&) override {}
  void DestroyResource(Resource&) override {}
  void Evict(Device&) override {}

  Result Clear(Device& device, const Rect& area, uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
    DeviceState& s = device.State();
    if (flags & kClearTarget)
      for (Surface* t : s.targets)
        if (t) {
          // Targets can be smaller than the cleared area. FillRect checks only the end of the byte
          // array, so a right edge beyond the width would run on into the next row.
          const Rect r{area.left, area.top, std::min<int32_t>(area.right, t->GetWidth()),
                       std::min<int32_t>(area.bottom, t->GetHeight())};
          FillRect(t->Bytes(), t->GetFormat(), t->GetWidth(), r, color);
        }
    // Depth and stencil can share one texel, so a single pass gets both flags and keeps the bits
    // of the part not asked for.
    if ((flags & (kClearZBuffer | kClearStencil)) && s.depth)
      FillDepth(s.depth->Bytes(), s.depth->GetFormat(), s.depth->GetWidth(), area, z, stencil,
                (flags & kClearZBuffer) != 0, (flags & kClearStencil) != 0);
    return kOk;
  }

  // Checks a draw without drawing anything. A declaration must be set, and an index buffer too for
  // an indexed draw, because both are dereferenced without a test.
  Result Draw(Device& device, const DrawCall& call) override {
    const DeviceState& s = device.State();
    // The bound streams must hold the vertices drawn.
    for (const VertexElement& e : s.declaration->GetElements()) {
      // Stream 0xFF marks the end of the element list and is not an index into the streams.
      if (e.stream == 0xFF) break;
      const StreamBinding& b = s.streams[e.stream];
      if (!b.buffer) return kErrInvalidCall;
    }
    if (call.indexed) {
      const uint32_t size = s.indices->GetIndexFormat() == kFmtIndex16 ? 2 : 4;
      // The sum is made in 64 bits so that a large start index cannot wrap to a small end. Two
      // listed triangles from index 6 with 16-bit indices end at byte (6 + 6) * 2 = 24.
      const uint64_t end = (uint64_t(call.startIndex) + VertexCountOf(call.type, call.primitiveCount)) * size;
      if (end > s.indices->GetSize()) return kErrInvalidCall;
    }
    return kOk;
  }

  // Formats must match because texels are moved as raw bytes. The rectangles may differ in size,
  // in which case CopyRect picks the nearest source texels; the last argument is ignored.
  Result Copy(Device&, Surface& src, const Rect& s, Surface& dst, const Rect& d, uint32_t) override {
    if (src.GetFormat() != dst.GetFormat() || IsCompressed(src.GetFormat())) return kErrInvalidCall;
    CopyRect(src.Bytes(), src.GetWidth(), s, dst.Bytes(), dst.GetWidth(), d, dst.GetFormat());
    return kOk;
  }

  Result ReadSurface(Device&, Surface& surface, std::vector<uint8_t>& bytes) override {
    bytes = surface.Bytes();
    return kOk;
  }

  // Follows the same convention as UploadTextureLevel: `bytes` covers the whole surface, and
  // `rect` selects the part taken from it.
  Result WriteSurface(Device&, Surface& surface, const uint8_t* bytes, const Rect& rect) override {
    std::vector<uint8_t>& own = surface.Bytes();
    if (own.empty() || bytes == own.data()) return kOk;
    const std::vector<uint8_t> from(bytes, bytes + own.size());
    if (IsCompressed(surface.GetFormat())) own = from;
    else CopyRect(from, surface.GetWidth(), rect, own, surface.GetWidth(), rect, surface.GetFormat());
    return kOk;
  }

  Result CompileProgram(Program& program, const char* vs, const char* ps, std::string* log) override {
    // Uniforms are the names the sources declare ("uniform <type> <name>").
    program.uniformNames.clear();
    // A name declared in both sources is stored once, so the two stages share one location.
    for (const char* src : {vs, ps}) {
      std::string text(src);
      size_t at = 0;
      while ((at = text.find("uniform ", at)) != std::string::npos) {
        // Steps over the 8 characters of "uniform ". In "uniform vec4 P0;" the type then ends at
        // 12 and the name runs from 13 up to 15, giving "P0".
        at += 8;
        const size_t typeEnd = text.find(' ', at);
        if (typeEnd == std::string::npos) break;
        size_t nameEnd = typeEnd + 1;
        while (nameEnd < text.size() && (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_'))
          ++nameEnd;
        const std::string name = text.substr(typeEnd + 1, nameEnd - typeEnd - 1);
        if (!name.empty() && std::find(program.uniformNames.begin(), program.uniformNames.end(), name) == program.uniformNames.end())
          program.uniformNames.push_back(name);
        at = nameEnd;
      }
    }
    // This is the one check on the sources. The names are collected before it, so they stay filled
    // in when it fails.
    if (std::string(vs).find("main") == std::string::npos || std::string(ps).find("main") == std::string::npos) {
      if (log) *log = "no main function";
      return kErrInvalidCall;
    }
    return kOk;
  }

  // A uniform's location is its position in the list CompileProgram built, or -1 for an unknown
  // name.
  int GetUniform(const Program& program, const char* name) const override {
    for (size_t i = 0; i < program.uniformNames.size(); ++i)
      if (program.uniformNames[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Logs the location and count but not the values, and only while the recorder keeps calls.
  void SetUniform(Program&, int location, UniformKind, const void*, uint32_t count) override {
    char line[64];
    if (!m_recorder.keep) return;
    std::snprintf(line, sizeof(line), "SetUniform %d %u", location, count);
    m_recorder.calls.emplace_back(line);
  }
  bool SetSampler(Program& program, const char* name, uint32_t) override { return GetUniform(program, name) >= 0; }
  // Goes through SetUniform, so it leaves the same log line and the shape is not recorded.
  void SetUniformShape(Program& program, int location, uint32_t, uint32_t, const float* data, uint32_t count) override {
    SetUniform(program, location, UniformKind::Floats, data, count);
  }

 private:
  Profile m_profile;
  Recorder m_recorder;
};

}  // namespace

std::unique_ptr<Backend> CreateRecordingBackend(const Profile& profile) {
  return std::make_unique<RecordingBackend>(profile);
}

}  // namespace Platform::Gfx
