// The compiled effect: "VNXF", u32 version 1, then the file names, the
// parameters, the annotations and the techniques, every field fixed-width
// little-endian, strings as u32 length and bytes.
#include <cstring>

#include "platform/fx/FxEffect.h"

namespace Platform::Fx {

namespace {

// Raise this whenever the field order changes: the data has no tags, so a reader finds fields by
// position alone.
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxCount = 1u << 20;

class Writer {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void List(const std::vector<uint32_t>& v) {
    U32(static_cast<uint32_t>(v.size()));
    for (uint32_t x : v) U32(x);
  }
  std::vector<uint8_t> bytes;
};

// Thrown by Reader when data runs out, so that the reading code needs no check after each field;
// LoadEffect catches it.
struct Truncated {};

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : m_data(d), m_size(n) {}
  uint32_t U32() {
    // m_pos never exceeds m_size, so the difference cannot wrap below zero.
    if (m_size - m_pos < 4) throw Truncated();
    uint32_t v = 0;
    // The cast comes before the shift: a byte promotes to int, and one of 128 or more shifted by
    // 24 would not fit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A count whose items take at least `itemBytes` each must fit in what is left.
  uint32_t Count(size_t itemBytes) {
    // Callers size containers from this count, so a corrupt one is refused before memory is
    // allocated: 1000 parameters at 48 bytes need 48000 bytes to be left.
    const uint32_t n = U32();
    if (n > kMaxCount || static_cast<uint64_t>(n) * itemBytes > m_size - m_pos) throw Truncated();
    return n;
  }
  std::string Str() {
    // Count(1) has already made sure that n bytes are left, so the copy needs no check.
    const uint32_t n = Count(1);
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }
  std::vector<uint32_t> List() {
    std::vector<uint32_t> v(Count(4));
    for (uint32_t& x : v) x = U32();
    return v;
  }
  bool AtEnd() const { return m_pos == m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Parameters and annotations share this layout. The order must match ReadParameter field by field.
// desc.annotations is not written, since the reader derives it from the length of the list.
void WriteParameter(Writer& w, const Parameter& p) {
  const ParameterDesc& d = p.desc;
  w.Str(d.name);
  w.Str(d.semantic);
  w.U32(d.paramClass);
  w.U32(d.type);
  w.U32(d.rows);
  w.U32(d.columns);
  w.U32(d.elements);
  w.List(p.words);
  w.Str(p.text);
  w.List(p.annotations);
  w.I32(p.textureParam);
  w.U32(static_cast<uint32_t>(p.samplerStates.size()));
  for (const auto& s : p.samplerStates) {
    w.U32(s.first);
    w.U32(s.second);
  }
  w.U32(p.unit);
}

// Always returns false, so that a check can set the message and leave in one statement.
bool Bad(std::string& errors, const std::string& text) {
  errors = "compiled effect: " + text;
  return false;
}

void ReadParameter(Reader& r, Parameter& p) {
  ParameterDesc& d = p.desc;
  d.name = r.Str();
  d.semantic = r.Str();
  d.paramClass = r.U32();
  d.type = r.U32();
  d.rows = r.U32();
  d.columns = r.U32();
  d.elements = r.U32();
  p.words = r.List();
  p.text = r.Str();
  p.annotations = r.List();
  d.annotations = static_cast<uint32_t>(p.annotations.size());
  p.textureParam = r.I32();
  const uint32_t n = r.Count(8);
  p.samplerStates.resize(n);
  for (auto& s : p.samplerStates) {
    s.first = r.U32();
    s.second = r.U32();
  }
  p.unit = r.U32();
}

// The shape rules the effect object relies on.
bool CheckParameter(const Parameter& p, size_t parameters, size_t annotations, bool isAnnotation, std::string& errors) {
  const ParameterDesc& d = p.desc;
  const bool numeric = p.IsNumeric();
  if (d.paramClass > kClassObject) return Bad(errors, "bad class of '" + d.name + "'");
  if (numeric) {
    // The shape is bounded before Count() is compared with the number of words. elements may be 0.
    if (d.rows < 1 || d.rows > 4 || d.columns < 1 || d.columns > 4 || d.elements > 4096) return Bad(errors, "bad shape of '" + d.name + "'");
    if (p.words.size() != p.Count()) return Bad(errors, "bad value size of '" + d.name + "'");
  } else if (d.type != kTypeString && d.type != kTypeTexture && d.type != kTypeTexture2D && d.type != kTypeTextureCube &&
             d.type != kTypeSampler2D && d.type != kTypeSamplerCube) {
    return Bad(errors, "bad type of '" + d.name + "'");
  } else if (!p.words.empty()) {
    return Bad(errors, "values on '" + d.name + "'");
  }
  // Annotations are kept one level deep.
  if (isAnnotation && !p.annotations.empty()) return Bad(errors, "annotated annotation");
  for (uint32_t a : p.annotations)
    if (a >= annotations) return Bad(errors, "bad annotation index");
  const bool sampler = d.type == kTypeSampler2D || d.type == kTypeSamplerCube;
  // -1 stands for no texture. The count is cast to int64_t so that the comparison stays signed;
  // against a size_t, -1 would turn into a huge value. Only samplers may name a texture parameter.
  if (p.textureParam < -1 || p.textureParam >= static_cast<int64_t>(parameters) || (!sampler && p.textureParam != -1))
    return Bad(errors, "bad texture of '" + d.name + "'");
  if (sampler && p.unit >= Gfx::kMaxSamplers) return Bad(errors, "bad unit of '" + d.name + "'");
  for (const auto& s : p.samplerStates)
    if (!sampler || s.first >= Gfx::kSamplerStateCount) return Bad(errors, "bad sampler state of '" + d.name + "'");
  return true;
}

}  // namespace

std::vector<uint8_t> SaveEffect(const EffectDesc& desc) {
  Writer w;
  w.bytes = {'V', 'N', 'X', 'F'};
  w.U32(kVersion);
  w.U32(static_cast<uint32_t>(desc.files.size()));
  for (const std::string& f : desc.files) w.Str(f);
  w.U32(static_cast<uint32_t>(desc.parameters.size()));
  for (const Parameter& p : desc.parameters) WriteParameter(w, p);
  w.U32(static_cast<uint32_t>(desc.annotations.size()));
  for (const Parameter& p : desc.annotations) WriteParameter(w, p);
  w.U32(static_cast<uint32_t>(desc.techniques.size()));
  for (const Technique& t : desc.techniques) {
    w.Str(t.name);
    w.List(t.annotations);
    w.U32(static_cast<uint32_t>(t.passes.size()));
    for (const Pass& p : t.passes) {
      w.Str(p.name);
      w.List(p.annotations);
      w.U32(static_cast<uint32_t>(p.states.size()));
      for (const PassState& s : p.states) {
        w.U32(s.state);
        w.U32(s.value);
        w.I32(s.param);
      }
      w.Str(p.vertexUnit);
      w.Str(p.pixelUnit);
      w.Str(p.vertexGlsl);
      w.Str(p.pixelGlsl);
    }
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole buffer
  // would be copied.
  return std::move(w.bytes);
}

// Reads into d first and checks indices only afterwards, because parameters refer to annotations
// that come later in the data. out is filled as the last step, so after a failure it is empty.
bool LoadEffect(const uint8_t* data, size_t size, EffectDesc& out, std::string& errors) {
  out = EffectDesc();
  errors.clear();
  // The size test comes first, so memcmp never reads past a short buffer; 8 bytes cover the magic
  // and the version.
  if (size < 8 || std::memcmp(data, "VNXF", 4) != 0) return Bad(errors, "no VNXF header");
  Reader r(data + 4, size - 4);
  EffectDesc d;
  try {
    if (r.U32() != kVersion) return Bad(errors, "unknown version");
    d.files.resize(r.Count(4));
    for (std::string& f : d.files) f = r.Str();
    // The argument is a lower bound for one item. An empty parameter has 13 fields of 4 bytes, 52
    // in all, so 48 refuses no valid data; likewise an empty technique takes 12 bytes and an empty
    // pass 28.
    d.parameters.resize(r.Count(48));
    for (Parameter& p : d.parameters) ReadParameter(r, p);
    d.annotations.resize(r.Count(48));
    for (Parameter& p : d.annotations) ReadParameter(r, p);
    d.techniques.resize(r.Count(12));
    for (Technique& t : d.techniques) {
      t.name = r.Str();
      t.annotations = r.List();
      t.passes.resize(r.Count(28));
      for (Pass& p : t.passes) {
        p.name = r.Str();
        p.annotations = r.List();
        p.states.resize(r.Count(12));
        for (PassState& s : p.states) {
          s.state = r.U32();
          s.value = r.U32();
          s.param = r.I32();
        }
        p.vertexUnit = r.Str();
        p.pixelUnit = r.Str();
        p.vertexGlsl = r.Str();
        p.pixelGlsl = r.Str();
      }
    }
  } catch (const Truncated&) {
    return Bad(errors, "truncated");
  }
  // Data that parses but has bytes left over is rejected as well, as the lengths then do not
  // describe the whole buffer.
  if (!r.AtEnd()) return Bad(errors, "trailing bytes");
  if (d.techniques.empty()) return Bad(errors, "no technique");
  for (const Parameter& p : d.parameters)
    if (!CheckParameter(p, d.parameters.size(), d.annotations.size(), false, errors)) return false;
  for (const Parameter& p : d.annotations)
    if (!CheckParameter(p, d.parameters.size(), d.annotations.size(), true, errors)) return false;
  for (const Technique& t : d.techniques) {
    if (t.passes.empty()) return Bad(errors, "technique without pass");
    for (uint32_t a : t.annotations)
      if (a >= d.annotations.size()) return Bad(errors, "bad annotation index");
    for (const Pass& p : t.passes) {
      for (uint32_t a : p.annotations)
        if (a >= d.annotations.size()) return Bad(errors, "bad annotation index");
      for (const PassState& s : p.states) {
        if (s.state >= Gfx::kRenderStateCount) return Bad(errors, "bad render state");
        if (s.param < -1 || s.param >= static_cast<int64_t>(d.parameters.size())) return Bad(errors, "bad state parameter");
        if (s.param >= 0) {
          // A param of -1 means that the state has no parameter; any other must index a numeric
          // one, and the range check above makes this access valid.
          const Parameter& q = d.parameters[static_cast<size_t>(s.param)];
          if (!q.IsNumeric()) return Bad(errors, "bad state parameter");
        }
      }
    }
  }
  out = std::move(d);
  return true;
}

}  // namespace Platform::Fx
