/*
 * Drives a render device from an effect description: it links one program per pass, holds numeric
 * parameter values as 32-bit words, and sends states, textures and uniforms to the device while a
 * pass is open. Numeric setters end in SetWords, which converts to the parameter's type and raises
 * its version; Upload compares that version with the one each pass last sent and skips uniforms
 * that have not changed. Lookups return integer handles whose range tells the kind of object and
 * whose offset is its index. Drawing must run Begin, BeginPass, EndPass, End, with CommitChanges
 * after values change inside a pass; Begin saves the states that End puts back.
 */
#include "platform/fx/FxEffect.h"
#include "platform/fx/FxStates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Platform::Fx {

namespace {

// Handle ranges: parameters from 1, annotations, techniques and passes above.
constexpr Handle kAnnotationBase = 0x100000;
constexpr Handle kTechniqueBase = 0x200000;
// Technique 2, pass 3 gives 0x302003; readers split it again by division and remainder with
// 0x1000, so a pass index has to stay below 0x1000.
constexpr Handle kPassBase = 0x300000;  // + technique * 0x1000 + pass

// Copies the bits rather than casting the pointer, which would break the aliasing rules of C++.
float AsFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Converts a word of one numeric type into another.
uint32_t Convert(uint32_t w, uint32_t from, uint32_t to) {
  // Equal types pass the word through untouched, so float bits survive exactly, NaN included.
  if (from == to) return w;
  // The signed cast matters: the int word 0xFFFFFFFD must become -3.0f, not 4294967293.0f.
  if (to == kTypeFloat) return Bits(from == kTypeBool ? (w ? 1.0f : 0.0f) : static_cast<float>(static_cast<int32_t>(w)));
  // Floats are compared by value, not by bits, so -0.0f (0x80000000) is false although its word is
  // not zero. NaN counts as true.
  if (to == kTypeBool) return from == kTypeFloat ? (AsFloat(w) != 0.0f ? 1u : 0u) : (w ? 1u : 0u);
  // to int
  if (from == kTypeBool) return w ? 1u : 0u;
  const float f = AsFloat(w);
  // Written as a negated range test so that NaN fails it too. Casting a float that does not fit
  // int32 is undefined, so such values become 0.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
  // The cast cuts toward zero: 2.9f gives 2 and -2.9f gives -2, stored as 0xFFFFFFFE.
  return static_cast<uint32_t>(static_cast<int32_t>(f));
}

}  // namespace

Effect::Effect(Gfx::Device* device, EffectDesc desc) : m_device(device), m_desc(std::move(desc)) {
  m_device->AddRef();
  // Versions start at 1 while each pass starts with an uploaded mark of 0, so the first Upload of
  // a pass sends every numeric uniform its program has.
  m_versions.assign(m_desc.parameters.size(), 1);
  m_textures.assign(m_desc.parameters.size(), nullptr);
  // Index 0 is valid from the start because Create refuses a description without techniques.
  m_technique = kTechniqueBase;
}

Effect::~Effect() {
  for (Gfx::BaseTexture* t : m_textures)
    if (t) t->Release();
  for (auto& list : m_programs)
    for (Gfx::Program* p : list)
      if (p) p->Release();
  // The device reference is dropped last, so textures and programs are released while the effect
  // still holds the device.
  m_device->Release();
}

std::unique_ptr<Effect> Effect::Create(Gfx::Device* device, EffectDesc desc, std::string& errors) {
  errors.clear();
  if (!device || desc.techniques.empty()) {
    errors = "no device or no technique";
    return nullptr;
  }
  // Built before any program is linked, so that a failure below only has to return: destroying fx
  // releases the programs stored so far. The constructor is private, hence the plain new.
  std::unique_ptr<Effect> fx(new Effect(device, std::move(desc)));
  // The argument has been moved from by now, so everything below reads the description the effect
  // owns.
  const EffectDesc& d = fx->m_desc;
  fx->m_programs.resize(d.techniques.size());
  fx->m_uniforms.resize(d.techniques.size());
  for (size_t t = 0; t < d.techniques.size(); ++t) {
    for (const Pass& pass : d.techniques[t].passes) {
      Gfx::Program* program = nullptr;
      std::string log;
      const Gfx::Result r = device->CreateProgram(pass.vertexGlsl.c_str(), pass.pixelGlsl.c_str(), &program, &log);
      if (r != Gfx::kOk || !program) {
        // The log is mapped back to effect files and lines; if that leaves nothing to show, the
        // pass name and result code stand in, so a link failure always comes with a message.
        errors = MapGlslLog(log, d.files);
        if (errors.empty()) {
          char code[16];
          std::snprintf(code, sizeof code, "%08x", r);
          errors = "pass '" + pass.name + "' does not link (" + code + ")";
        }
        return nullptr;
      }
      // The effect owns this reference from here on. Programs and uniform records are pushed in
      // pass order, so both lists share the same [technique][pass] index.
      fx->m_programs[t].push_back(program);
      PassUniforms u;
      // A location of -1 makes Upload skip the parameter; strings, textures and samplers keep it.
      u.locations.assign(d.parameters.size(), -1);
      u.uploaded.assign(d.parameters.size(), 0);
      for (size_t i = 0; i < d.parameters.size(); ++i) {
        const Parameter& p = d.parameters[i];
        // Numeric parameters get a location for later uploads. Samplers are tied to their texture
        // unit once, here; afterwards only the texture bound to that unit changes.
        if (p.IsNumeric()) u.locations[i] = program->GetUniform(p.desc.name.c_str());
        else if (p.desc.type == kTypeSampler2D || p.desc.type == kTypeSamplerCube) program->SetSampler(p.desc.name.c_str(), p.unit);
      }
      fx->m_uniforms[t].push_back(std::move(u));
    }
  }
  return fx;
}

// --- lookups -------------------------------------------------------------------------

Handle Effect::GetParameterByName(Handle parent, const char* name) const {
  // Parameters have no members to search, so a parent other than 0 finds nothing.
  if (parent != 0 || !name) return 0;
  for (size_t i = 0; i < m_desc.parameters.size(); ++i)
    if (m_desc.parameters[i].desc.name == name) return static_cast<Handle>(i + 1);
  return 0;
}

Handle Effect::GetParameter(Handle parent, uint32_t index) const {
  if (parent != 0 || index >= m_desc.parameters.size()) return 0;
  // Handles are the index plus one, which keeps 0 free for "none": index 0 is handle 1.
  return index + 1;
}

// Ranges are tested from the highest base down, because a pass handle is also above
// kTechniqueBase. An annotation handle matches no existing technique or pass and so yields 0.
Handle Effect::GetAnnotationByName(Handle object, const char* name) const {
  const std::vector<uint32_t>* list = nullptr;
  if (object >= 1 && object <= m_desc.parameters.size()) {
    list = &m_desc.parameters[object - 1].annotations;
  } else if (object >= kPassBase) {
    // For example 0x302003 less the base is 0x2003, which gives technique 2 and pass 3.
    const uint32_t t = (object - kPassBase) / 0x1000, p = (object - kPassBase) % 0x1000;
    if (t < m_desc.techniques.size() && p < m_desc.techniques[t].passes.size()) list = &m_desc.techniques[t].passes[p].annotations;
  } else if (object >= kTechniqueBase) {
    const uint32_t t = object - kTechniqueBase;
    if (t < m_desc.techniques.size()) list = &m_desc.techniques[t].annotations;
  }
  if (!list || !name) return 0;
  // The list holds indices into one annotation table shared by all objects. Searching only this
  // list lets two objects carry annotations of the same name with different handles.
  for (uint32_t a : *list)
    if (m_desc.annotations[a].desc.name == name) return kAnnotationBase + a;
  return 0;
}

Handle Effect::GetTechniqueByName(const char* name) const {
  // A null name fails the loop condition at once and falls through to 0.
  for (size_t i = 0; name && i < m_desc.techniques.size(); ++i)
    if (m_desc.techniques[i].name == name) return kTechniqueBase + static_cast<Handle>(i);
  return 0;
}
Handle Effect::GetTechnique(uint32_t index) const {
  return index < m_desc.techniques.size() ? kTechniqueBase + index : 0;
}
Handle Effect::GetPass(Handle technique, uint32_t index) const {
  // For a handle below the base this unsigned subtraction wraps around; the range tests that
  // follow reject the handle before t is used as an index.
  const uint32_t t = technique - kTechniqueBase;
  if (technique < kTechniqueBase || technique >= kPassBase || t >= m_desc.techniques.size() ||
      index >= m_desc.techniques[t].passes.size())
    return 0;
  return kPassBase + t * 0x1000 + index;
}
Handle Effect::GetPassByName(Handle technique, const char* name) const {
  const uint32_t t = technique - kTechniqueBase;
  if (technique < kTechniqueBase || technique >= kPassBase || t >= m_desc.techniques.size() || !name) return 0;
  const auto& passes = m_desc.techniques[t].passes;
  for (size_t i = 0; i < passes.size(); ++i)
    if (passes[i].name == name) return kPassBase + t * 0x1000 + static_cast<Handle>(i);
  return 0;
}

bool Effect::GetParameterDesc(Handle h, ParameterDesc& desc) const {
  const Parameter* p = Param(h);
  if (!p) return false;
  desc = p->desc;
  return true;
}

bool Effect::GetTechniqueDesc(Handle technique, std::string* name, uint32_t* passes, uint32_t* annotations) const {
  const uint32_t t = technique - kTechniqueBase;
  if (technique < kTechniqueBase || technique >= kPassBase || t >= m_desc.techniques.size()) return false;
  const Technique& tech = m_desc.techniques[t];
  // Each output is optional; a null pointer means the caller does not want that value.
  if (name) *name = tech.name;
  if (passes) *passes = static_cast<uint32_t>(tech.passes.size());
  if (annotations) *annotations = static_cast<uint32_t>(tech.annotations.size());
  return true;
}

bool Effect::GetPassDesc(Handle pass, std::string* name, uint32_t* annotations) const {
  if (pass < kPassBase) return false;
  const uint32_t t = (pass - kPassBase) / 0x1000, i = (pass - kPassBase) % 0x1000;
  if (t >= m_desc.techniques.size() || i >= m_desc.techniques[t].passes.size()) return false;
  const Pass& p = m_desc.techniques[t].passes[i];
  if (name) *name = p.name;
  if (annotations) *annotations = static_cast<uint32_t>(p.annotations.size());
  return true;
}

bool Effect::SetTechnique(Handle technique) {
  if (technique < kTechniqueBase || technique >= kPassBase || technique - kTechniqueBase >= m_desc.techniques.size())
    return false;
  // Begin, BeginPass and CommitChanges each read this handle when called, and Begin picks the
  // render states to save from it, so choose the technique before Begin.
  m_technique = technique;
  return true;
}
bool Effect::ValidateTechnique(Handle technique) const {
  // A range check is enough, since Create links the programs of every pass or returns no effect.
  return technique >= kTechniqueBase && technique < kPassBase && technique - kTechniqueBase < m_desc.techniques.size();
}

// --- values --------------------------------------------------------------------------

const Parameter* Effect::Param(Handle h, uint32_t*, uint32_t*) const {
  // Resolves both parameters and annotations, which is why most getters work on either. Setters
  // need their own check, because annotations may not be written.
  if (h >= 1 && h <= m_desc.parameters.size()) return &m_desc.parameters[h - 1];
  if (h >= kAnnotationBase && h - kAnnotationBase < m_desc.annotations.size()) return &m_desc.annotations[h - kAnnotationBase];
  return nullptr;
}
Parameter* Effect::Param(Handle h, uint32_t* a, uint32_t* b) {
  // Casting const away is legal here because this overload runs only on a non-const effect.
  return const_cast<Parameter*>(static_cast<const Effect*>(this)->Param(h, a, b));
}

void Effect::Touch(uint32_t index) {
  // One rise is seen separately by each pass, as every pass keeps its own uploaded marks.
  if (index < m_versions.size()) ++m_versions[index];
}

// Setters call this before they check anything, so refused calls are recorded as well, with "?"
// when the handle names no parameter.
void Effect::Record(const char* call, Handle h, uint32_t count) const {
  Gfx::Recorder* rec = m_device ? m_device->GetRecorder() : nullptr;
  if (!rec || !rec->keep) return;
  const char* name = h >= 1 && h <= m_desc.parameters.size() ? m_desc.parameters[h - 1].desc.name.c_str() : "?";
  char line[160];
  // Longer lines are cut to 159 characters plus the terminator.
  std::snprintf(line, sizeof(line), "Fx.%s %s %u", call, name, count);
  rec->calls.emplace_back(line);
}

bool Effect::SetWords(Handle h, const uint32_t* words, uint32_t count, uint32_t sourceType) {
  if (h < 1 || h > m_desc.parameters.size()) return false;  // annotations are read-only
  Parameter& p = m_desc.parameters[h - 1];
  if (!p.IsNumeric() || count == 0) return false;
  // Surplus words are dropped, and a short set leaves the rest as it was: one float written to a
  // float[4] changes element 0 only.
  const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(p.words.size()));
  for (uint32_t i = 0; i < n; ++i) p.words[i] = Convert(words[i], sourceType, p.desc.type);
  // Raised even when the new words equal the old ones; values are not compared.
  Touch(h - 1);
  return true;
}

bool Effect::GetWords(Handle h, uint32_t* words, uint32_t count, uint32_t wantedType) const {
  const Parameter* p = Param(h);
  if (!p || !p->IsNumeric()) return false;
  const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(p->words.size()));
  for (uint32_t i = 0; i < n; ++i) words[i] = Convert(p->words[i], p->desc.type, wantedType);
  // Clears what the parameter cannot fill, so GetVector on a float3 returns 0 in its fourth
  // component.
  for (uint32_t i = n; i < count; ++i) words[i] = 0;
  return true;
}

bool Effect::SetBool(Handle h, bool v) {
  Record("SetBool", h, 1);
  const uint32_t w = v ? 1 : 0;
  return SetWords(h, &w, 1, kTypeBool);
}
bool Effect::SetInt(Handle h, int32_t v) {
  Record("SetInt", h, 1);
  const uint32_t w = static_cast<uint32_t>(v);
  return SetWords(h, &w, 1, kTypeInt);
}
bool Effect::SetFloat(Handle h, float v) {
  Record("SetFloat", h, 1);
  const uint32_t w = Bits(v);
  return SetWords(h, &w, 1, kTypeFloat);
}
bool Effect::SetVector(Handle h, const float* v4) {
  Record("SetVector", h, 1);
  uint32_t w[4];
  // Reads four floats whatever the parameter's size, so v4 must point to four even for a float2.
  std::memcpy(w, v4, 16);
  const Parameter* p = Param(h);
  if (!p) return false;
  // Capped at one element; on a float2 array the third and fourth floats would otherwise spill
  // into the second element.
  return SetWords(h, w, std::min<uint32_t>(4, p->desc.rows * p->desc.columns), kTypeFloat);
}
bool Effect::SetFloatArray(Handle h, const float* v, uint32_t count) {
  Record("SetFloatArray", h, count);
  std::vector<uint32_t> w(count);
  // With a count of 0 the copy is skipped, so v may then be null; SetWords refuses the empty set.
  if (count) std::memcpy(w.data(), v, count * 4u);
  return SetWords(h, w.data(), count, kTypeFloat);
}
bool Effect::SetIntArray(Handle h, const int32_t* v, uint32_t count) {
  Record("SetIntArray", h, count);
  std::vector<uint32_t> w(v, v + count);
  return SetWords(h, w.data(), count, kTypeInt);
}
bool Effect::SetBoolArray(Handle h, const int32_t* v, uint32_t count) {
  Record("SetBoolArray", h, count);
  std::vector<uint32_t> w(count);
  // Any value other than zero is stored as 1, so a bool word is 0 or 1.
  for (uint32_t i = 0; i < count; ++i) w[i] = v[i] ? 1 : 0;
  return SetWords(h, w.data(), count, kTypeBool);
}
bool Effect::SetVectorArray(Handle h, const float* v4, uint32_t count) {
  Record("SetVectorArray", h, count);
  // Each element takes as many components as it has, from vectors of four.
  const Parameter* p = Param(h);
  if (!p || !p->IsNumeric()) return false;
  const uint32_t per = p->desc.rows * p->desc.columns;
  std::vector<uint32_t> w;
  for (uint32_t e = 0; e < count; ++e)
    for (uint32_t c = 0; c < per; ++c) {
      // The source always steps by four: for a float3 array, element 1 reads v4[4] to v4[6] and
      // v4[7] is passed over. Elements with more than four components get zeros for the rest.
      const float f = c < 4 ? v4[e * 4 + c] : 0.0f;
      w.push_back(Bits(f));
    }
  return SetWords(h, w.data(), static_cast<uint32_t>(w.size()), kTypeFloat);
}
bool Effect::SetMatrixArray(Handle h, const Gfx::Matrix* m, uint32_t count) {
  Record("SetMatrixArray", h, count);
  return SetMatrices(h, m, count);
}
bool Effect::SetMatrices(Handle h, const Gfx::Matrix* m, uint32_t count) {
  // Row-major: each element takes its rows x columns corner of a 4x4 matrix.
  const Parameter* p = Param(h);
  if (!p || !p->IsNumeric()) return false;
  // Elements are packed without gaps: a 3x3 parameter takes nine words per matrix, leaving out the
  // fourth row and column.
  std::vector<uint32_t> w;
  for (uint32_t e = 0; e < count; ++e)
    for (uint32_t r = 0; r < p->desc.rows; ++r)
      for (uint32_t c = 0; c < p->desc.columns; ++c) w.push_back(Bits(m[e].m[r][c]));
  return SetWords(h, w.data(), static_cast<uint32_t>(w.size()), kTypeFloat);
}
bool Effect::SetMatrix(Handle h, const Gfx::Matrix& m) {
  Record("SetMatrix", h, 1);
  return SetMatrices(h, &m, 1);
}
bool Effect::SetMatrixTranspose(Handle h, const Gfx::Matrix& m) {
  Record("SetMatrixTranspose", h, 1);
  Gfx::Matrix t;
  // Transposed in full first, so the corner SetMatrices takes is that of the transposed matrix,
  // which matters when rows and columns differ.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
  return SetMatrices(h, &t, 1);
}

bool Effect::SetTexture(Handle h, Gfx::BaseTexture* texture) {
  Record("SetTexture", h, texture ? 1 : 0);
  if (h < 1 || h > m_desc.parameters.size()) return false;
  const uint32_t t = m_desc.parameters[h - 1].desc.type;
  // Sampler handles are refused: a sampler gets its texture through the texture parameter it
  // refers to.
  if (t != kTypeTexture && t != kTypeTexture2D && t != kTypeTextureCube) return false;
  // Upload never touches these slots, since texture parameters have no uniform location.
  // ApplyStates binds what a slot holds at BeginPass and CommitChanges.
  Gfx::BaseTexture*& slot = m_textures[h - 1];
  // The new reference is taken before the old one is dropped; setting the same texture again could
  // otherwise free it in between. A null texture just empties the slot.
  if (texture) texture->AddRef();
  if (slot) slot->Release();
  slot = texture;
  Touch(h - 1);
  return true;
}

bool Effect::GetBool(Handle h, bool* v) const {
  uint32_t w;
  if (!v || !GetWords(h, &w, 1, kTypeBool)) return false;
  *v = w != 0;
  return true;
}
bool Effect::GetInt(Handle h, int32_t* v) const {
  uint32_t w;
  if (!v || !GetWords(h, &w, 1, kTypeInt)) return false;
  *v = static_cast<int32_t>(w);
  return true;
}
bool Effect::GetFloat(Handle h, float* v) const {
  uint32_t w;
  if (!v || !GetWords(h, &w, 1, kTypeFloat)) return false;
  *v = AsFloat(w);
  return true;
}
bool Effect::GetFloatArray(Handle h, float* v, uint32_t count) const {
  std::vector<uint32_t> w(count);
  if (!GetWords(h, w.data(), count, kTypeFloat)) return false;
  if (count) std::memcpy(v, w.data(), count * 4u);
  return true;
}
bool Effect::GetVector(Handle h, float* v4) const { return GetFloatArray(h, v4, 4); }
bool Effect::GetMatrix(Handle h, Gfx::Matrix* m) const {
  const Parameter* p = Param(h);
  if (!p || !p->IsNumeric() || !m) return false;
  // Sized for one element, so an array of matrices returns its first. Entries outside rows x
  // columns keep the values of a default Gfx::Matrix.
  std::vector<float> v(p->desc.rows * p->desc.columns);
  if (!GetFloatArray(h, v.data(), static_cast<uint32_t>(v.size()))) return false;
  *m = Gfx::Matrix();
  for (uint32_t r = 0; r < p->desc.rows; ++r)
    for (uint32_t c = 0; c < p->desc.columns; ++c) m->m[r][c] = v[r * p->desc.columns + c];
  return true;
}
// Lends a pointer into the effect's own string: the caller must not free it, nor use it once the
// effect is gone.
bool Effect::GetString(Handle h, const char** text) const {
  const Parameter* p = Param(h);
  if (!p || p->desc.type != kTypeString || !text) return false;
  *text = p->text.c_str();
  return true;
}
bool Effect::GetTexture(Handle h, Gfx::BaseTexture** texture) const {
  if (h < 1 || h > m_desc.parameters.size() || !texture) return false;
  *texture = m_textures[h - 1];
  // The caller receives its own reference and has to release it. An empty slot still succeeds,
  // with a null texture.
  if (*texture) (*texture)->AddRef();
  return true;
}

// --- drawing -------------------------------------------------------------------------

namespace {
// On the recording back-end: the effect calls that frame drawing, one line each.
void RecordEffectCall(Gfx::Device* device, const char* line) {
  Gfx::Recorder* rec = device ? device->GetRecorder() : nullptr;
  if (rec && rec->keep) rec->calls.emplace_back(line);
}
}  // namespace

Gfx::Result Effect::Begin(uint32_t* passes, uint32_t flags) {
  RecordEffectCall(m_device, "Fx.Begin");
  // Begin does not nest; End has to come before the next one.
  if (m_begun) return Gfx::kErrInvalidCall;
  const Technique& t = m_desc.techniques[m_technique - kTechniqueBase];
  if (passes) *passes = static_cast<uint32_t>(t.passes.size());
  m_flags = flags;
  m_savedRs.clear();
  m_savedSs.clear();
  // Covers all passes of the technique up front, before any of them changes the device, so the
  // values read are the caller's.
  if (!(flags & kDoNotSaveState)) {
    for (const Pass& p : t.passes)
      for (const PassState& s : p.states) {
        // Several passes may set the same state; it is read and later restored once.
        if (std::any_of(m_savedRs.begin(), m_savedRs.end(), [&](const auto& e) { return e.first == s.state; })) continue;
        uint32_t v = 0;
        m_device->GetRenderState(s.state, &v);
        m_savedRs.push_back({s.state, v});
      }
  }
  if (!(flags & kDoNotSaveSamplerState)) {
    // Goes through every parameter rather than the current technique, because ApplyStates sets the
    // states of all samplers in each pass.
    for (const Parameter& p : m_desc.parameters)
      for (const auto& s : p.samplerStates) {
        // The unit is part of the key: the same sampler state on units 0 and 1 is two separate
        // values.
        const auto key = std::make_pair(p.unit, s.first);
        if (std::any_of(m_savedSs.begin(), m_savedSs.end(), [&](const auto& e) { return e.first == key; })) continue;
        uint32_t v = 0;
        m_device->GetSamplerState(p.unit, s.first, &v);
        m_savedSs.push_back({key, v});
      }
  }
  m_begun = true;
  // -1 means no pass is open; BeginPass requires it, and CommitChanges and EndPass refuse it.
  m_pass = -1;
  return Gfx::kOk;
}

// BeginPass passes true to set everything. CommitChanges passes false, which leaves out fixed
// render states and sampler states, as setters cannot change those, and renews only states read
// from parameters and the texture bindings.
void Effect::ApplyStates(bool all) {
  const Pass& pass = m_desc.techniques[m_technique - kTechniqueBase].passes[static_cast<size_t>(m_pass)];
  for (const PassState& s : pass.states) {
    if (s.param < 0) {
      if (all) m_device->SetRenderState(s.state, s.value);
      continue;
    }
    const Parameter& p = m_desc.parameters[static_cast<size_t>(s.param)];
    const uint32_t w = p.words.empty() ? 0 : p.words[0];
    uint32_t v;
    // A parameter of 2.0f reaches a float state as 0x40000000 and any other state as the integer
    // 2. Bool and int words need no conversion.
    if (p.desc.type == kTypeFloat) {
      // Float states take the float's bits; the others its value as an integer.
      v = IsFloatState(s.state) ? w : Convert(w, kTypeFloat, kTypeInt);
    } else {
      v = w;
    }
    m_device->SetRenderState(s.state, v);
  }
  for (size_t i = 0; i < m_desc.parameters.size(); ++i) {
    const Parameter& p = m_desc.parameters[i];
    if (p.desc.type != kTypeSampler2D && p.desc.type != kTypeSamplerCube) continue;
    if (all)
      for (const auto& s : p.samplerStates) m_device->SetSamplerState(p.unit, s.first, s.second);
    // A sampler without a texture binds null, so a texture left on the unit by an earlier pass is
    // not sampled by mistake.
    m_device->SetTexture(p.unit, p.textureParam >= 0 ? m_textures[static_cast<size_t>(p.textureParam)] : nullptr);
  }
}

void Effect::Upload() {
  const uint32_t t = m_technique - kTechniqueBase;
  Gfx::Program* program = m_programs[t][static_cast<size_t>(m_pass)];
  PassUniforms& u = m_uniforms[t][static_cast<size_t>(m_pass)];
  for (size_t i = 0; i < m_desc.parameters.size(); ++i) {
    // Marks are kept per pass because each program has its own uniforms. With a parameter at
    // version 3, a pass marked 3 skips it while a pass marked 2 sends it.
    if (u.locations[i] < 0 || u.uploaded[i] == m_versions[i]) continue;
    u.uploaded[i] = m_versions[i];
    const Parameter& p = m_desc.parameters[i];
    // An element count of 0 marks a parameter that is not an array; it is still one value to send.
    const uint32_t elements = p.desc.elements ? p.desc.elements : 1;
    if (p.desc.type == kTypeFloat)
      program->SetFloatShape(u.locations[i], p.desc.rows, p.desc.columns, reinterpret_cast<const float*>(p.words.data()), elements);
    else
      program->SetInts(u.locations[i], reinterpret_cast<const int32_t*>(p.words.data()), elements);
  }
}

Gfx::Result Effect::BeginPass(uint32_t pass) {
  // Needs a Begin and no open pass, so passes cannot overlap.
  if (!m_begun || m_pass >= 0) return Gfx::kErrInvalidCall;
  const uint32_t t = m_technique - kTechniqueBase;
  if (pass >= m_programs[t].size()) return Gfx::kErrInvalidCall;
  if (Gfx::Recorder* rec = m_device ? m_device->GetRecorder() : nullptr; rec && rec->keep)
    rec->calls.push_back("Fx.Pass " + std::to_string(pass));
  // Set before the calls below, since ApplyStates and Upload both use m_pass as an index.
  m_pass = static_cast<int32_t>(pass);
  m_device->SetProgram(m_programs[t][pass]);
  ApplyStates(true);
  Upload();
  return Gfx::kOk;
}

// Setters only change the effect's own copy. Inside an open pass this call must follow them,
// before the next draw, for the new values to reach the device.
Gfx::Result Effect::CommitChanges() {
  if (m_pass < 0) return Gfx::kErrInvalidCall;
  ApplyStates(false);
  Upload();
  return Gfx::kOk;
}

Gfx::Result Effect::EndPass() {
  if (m_pass < 0) return Gfx::kErrInvalidCall;
  // Only closes the pass; the device keeps its states until the next pass or End changes them.
  m_pass = -1;
  return Gfx::kOk;
}

Gfx::Result Effect::End() {
  RecordEffectCall(m_device, "Fx.End");
  if (!m_begun) return Gfx::kErrInvalidCall;
  // A pass left open is closed here, so the next Begin starts from a clear state.
  if (m_pass >= 0) EndPass();
  // Puts back the render and sampler states saved by Begin; if its flags suppressed saving, the
  // lists are empty and nothing is restored. The program and textures stay bound.
  for (const auto& s : m_savedRs) m_device->SetRenderState(s.first, s.second);
  for (const auto& s : m_savedSs) m_device->SetSamplerState(s.first.first, s.first.second, s.second);
  m_savedRs.clear();
  m_savedSs.clear();
  m_begun = false;
  return Gfx::kOk;
}

Gfx::Result Effect::OnLostDevice() { return Gfx::kOk; }
// Versions start at 1, so clearing the marks to 0 makes each pass see its uniforms as changed.
Gfx::Result Effect::OnResetDevice() {
  // Programs live through a reset; uniforms are uploaded again at the next pass.
  for (auto& list : m_uniforms)
    for (PassUniforms& u : list) std::fill(u.uploaded.begin(), u.uploaded.end(), 0);
  return Gfx::kOk;
}

}  // namespace Platform::Fx
