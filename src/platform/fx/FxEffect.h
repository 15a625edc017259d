// Effects: our own text format (see FxFormat.md beside this file) carrying
// GLSL stage code with parameters, samplers, techniques, passes and render
// states, compiled to a description that serialises to a compiled effect
// ("VNXF", version 1), and the effect object that drives a render device with
// it, answering what the renderer asks of an effect.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fx/FxPreprocess.h"
#include "platform/gfx/GfxDevice.h"

namespace Platform::Fx {

// Parameter classes and types with the numbers of the effect descriptions the
// renderer knows.
enum ParamClass : uint32_t { kClassScalar = 0, kClassVector = 1, kClassMatrixRows = 2, kClassMatrixColumns = 3, kClassObject = 4 };
enum ParamType : uint32_t {
  kTypeVoid = 0, kTypeBool = 1, kTypeInt = 2, kTypeFloat = 3, kTypeString = 4, kTypeTexture = 5,
  kTypeTexture2D = 7, kTypeTextureCube = 9, kTypeSampler2D = 12, kTypeSamplerCube = 14,
};

using Handle = uint32_t;  // 0: none

struct ParameterDesc {
  std::string name, semantic;
  uint32_t paramClass = kClassScalar, type = kTypeVoid;
  uint32_t rows = 0, columns = 0, elements = 0, annotations = 0;
};

// A parameter or an annotation. Numeric values are 32-bit words (int32 for
// bool and int, float bits for float), rows x columns per element.
struct Parameter {
  ParameterDesc desc;
  std::vector<uint32_t> words;
  std::string text;                  // string value
  std::vector<uint32_t> annotations; // indices into EffectDesc::annotations
  // Samplers: the texture parameter (index into parameters, -1 none), the
  // states they set and the texture unit (declaration order).
  int32_t textureParam = -1;
  std::vector<std::pair<uint32_t, uint32_t>> samplerStates;
  uint32_t unit = 0;
  uint32_t Count() const { return (desc.elements ? desc.elements : 1) * desc.rows * desc.columns; }
  bool IsNumeric() const { return desc.type == kTypeBool || desc.type == kTypeInt || desc.type == kTypeFloat; }
};

// A render state of a pass: a fixed value or the value of a parameter.
struct PassState {
  uint32_t state = 0;
  uint32_t value = 0;
  int32_t param = -1;  // index into parameters; the value then is read at BeginPass and CommitChanges
};

struct Pass {
  std::string name;
  std::vector<uint32_t> annotations;
  std::vector<PassState> states;
  std::string vertexUnit, pixelUnit;
  std::string vertexGlsl, pixelGlsl;  // the final stage sources the device compiles
};

struct Technique {
  std::string name;
  std::vector<uint32_t> annotations;
  std::vector<Pass> passes;
};

// What a compiled effect holds.
struct EffectDesc {
  std::vector<Parameter> parameters;   // in declaration order, samplers included
  std::vector<Parameter> annotations;
  std::vector<Technique> techniques;
  std::vector<std::string> files;      // file names for GLSL messages ("#line n file")
};

// Preprocesses, parses and checks `source`. On failure `errors` holds
// "file(line): text" lines.
bool CompileEffect(const std::string& file, const std::string& source, const std::vector<Macro>& macros,
                   IncludeHandler* includes, EffectDesc& out, std::string& errors);

// The compiled effect: magic "VNXF", version 1, fixed-width little-endian.
std::vector<uint8_t> SaveEffect(const EffectDesc& desc);
// Validates every count and length against the size.
bool LoadEffect(const uint8_t* data, size_t size, EffectDesc& out, std::string& errors);

// Turns the GL compiler's "N:LINE(COL)" positions into "file(line)".
std::string MapGlslLog(const std::string& log, const std::vector<std::string>& files);

// Begin flags.
inline constexpr uint32_t kDoNotSaveState = 1, kDoNotSaveShaderState = 2, kDoNotSaveSamplerState = 4;

class Effect {
 public:
  // Creates the programs of every pass on the device; on failure `errors`
  // says why (GLSL messages with the effect's file and line).
  static std::unique_ptr<Effect> Create(Gfx::Device* device, EffectDesc desc, std::string& errors);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  const EffectDesc& Desc() const { return m_desc; }

  // --- lookups (0 when there is none)
  Handle GetParameterByName(Handle parent, const char* name) const;
  Handle GetParameter(Handle parent, uint32_t index) const;
  Handle GetAnnotationByName(Handle object, const char* name) const;
  Handle GetTechniqueByName(const char* name) const;
  Handle GetTechnique(uint32_t index) const;
  Handle GetPass(Handle technique, uint32_t index) const;
  Handle GetPassByName(Handle technique, const char* name) const;
  bool GetParameterDesc(Handle parameter, ParameterDesc& desc) const;
  bool GetTechniqueDesc(Handle technique, std::string* name, uint32_t* passes, uint32_t* annotations) const;
  bool GetPassDesc(Handle pass, std::string* name, uint32_t* annotations) const;
  uint32_t GetParameterCount() const { return static_cast<uint32_t>(m_desc.parameters.size()); }

  Handle GetCurrentTechnique() const { return m_technique; }
  bool SetTechnique(Handle technique);
  bool ValidateTechnique(Handle technique) const;

  // --- values; numeric setters convert between bool, int and float, and a
  // single set of an array sets its first element.
  bool SetBool(Handle h, bool v);
  bool SetInt(Handle h, int32_t v);
  bool SetFloat(Handle h, float v);
  bool SetVector(Handle h, const float* v4);
  bool SetMatrix(Handle h, const Gfx::Matrix& m);
  bool SetMatrixTranspose(Handle h, const Gfx::Matrix& m);
  bool SetFloatArray(Handle h, const float* v, uint32_t count);
  bool SetIntArray(Handle h, const int32_t* v, uint32_t count);
  bool SetBoolArray(Handle h, const int32_t* v, uint32_t count);
  bool SetVectorArray(Handle h, const float* v4, uint32_t count);
  bool SetMatrixArray(Handle h, const Gfx::Matrix* m, uint32_t count);
  bool SetTexture(Handle h, Gfx::BaseTexture* texture);

  bool GetBool(Handle h, bool* v) const;
  bool GetInt(Handle h, int32_t* v) const;
  bool GetFloat(Handle h, float* v) const;
  bool GetVector(Handle h, float* v4) const;
  bool GetMatrix(Handle h, Gfx::Matrix* m) const;
  bool GetFloatArray(Handle h, float* v, uint32_t count) const;
  bool GetString(Handle h, const char** text) const;
  bool GetTexture(Handle h, Gfx::BaseTexture** texture) const;

  // --- drawing (on the recording back-end BeginPass records "Fx.Pass <index>")
  Gfx::Result Begin(uint32_t* passes, uint32_t flags);
  Gfx::Result BeginPass(uint32_t pass);
  Gfx::Result CommitChanges();
  Gfx::Result EndPass();
  Gfx::Result End();
  Gfx::Result OnLostDevice();
  Gfx::Result OnResetDevice();

 private:
  struct Slot;
  Effect(Gfx::Device* device, EffectDesc desc);
  Parameter* Param(Handle h, uint32_t* first = nullptr, uint32_t* count = nullptr);
  const Parameter* Param(Handle h, uint32_t* first = nullptr, uint32_t* count = nullptr) const;
  bool SetWords(Handle h, const uint32_t* words, uint32_t count, uint32_t sourceType);
  bool SetMatrices(Handle h, const Gfx::Matrix* m, uint32_t count);
  // On the recording back-end: one call line per value set, "Fx.<setter>
  // <parameter name> <count>" (a texture counts 1, none 0).
  void Record(const char* call, Handle h, uint32_t count) const;
  bool GetWords(Handle h, uint32_t* words, uint32_t count, uint32_t wantedType) const;
  void Touch(uint32_t index);
  void ApplyStates(bool all);
  void Upload();

  Gfx::Device* m_device;
  EffectDesc m_desc;
  std::vector<uint32_t> m_versions;                      // per parameter, bumped by every set
  std::vector<Gfx::BaseTexture*> m_textures;             // per parameter (texture parameters)
  std::vector<std::vector<Gfx::Program*>> m_programs;    // [technique][pass]
  struct PassUniforms {
    std::vector<int> locations;                          // per parameter
    std::vector<uint32_t> uploaded;                      // version last uploaded, per parameter
  };
  std::vector<std::vector<PassUniforms>> m_uniforms;
  Handle m_technique = 0;
  bool m_begun = false;
  int32_t m_pass = -1;
  uint32_t m_flags = 0;
  std::vector<std::pair<uint32_t, uint32_t>> m_savedRs;                  // state, value
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> m_savedSs;  // (unit, state), value
};

}  // namespace Platform::Fx
