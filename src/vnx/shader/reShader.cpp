/*
 * Builds effects from keys made of a source path and optional defines separated by bars, caches
 * handles to their standard parameters, and wraps the calls that draw with them. The three
 * creation routes release the old effect first and, on success, end in AfterCreation, which reads
 * the variant names and looks up the handles. Releasing an effect raises g_ShaderGeneration, which
 * tells holders of handles to look them up again. InitStateCache must have supplied a device
 * before any creation can succeed.
 */
#include "vnx/shader/reShader.h"

#include <algorithm>
#include <cstring>

#include "qtk/fs/fsBase.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/crLog.h"
#include "vnx/shader/reShaderInclude.h"

namespace VNX {

namespace Fx = Platform::Fx;
namespace Gfx = Platform::Gfx;

u32 g_ShaderGeneration = 0;
// 0 to 4 index the names in ShadowDefine; any other value, such as the initial -1, adds no shadow
// define.
int g_ShadowTechnique = -1;

// Indexed by the kTex constants, so the order must match them. The spelling matters too, because
// LookUpStandardParameters derives the expected parameter type from it.
const char* const kShaderTextureNames[kShaderTextures] = {
    "DiffuseMap", "DiffuseRemap", "NormalMap", "NormalRemap", "GlossMap", "GlossRemap", "ColorizationMap",
    "ColorizationRemap", "AOMap", "AORemap", "SIMap", "SIRemap", "ShadowMap", "UniformScale", "EnvMap"};

namespace {

Gfx::Device* g_StateDevice = nullptr;
constexpr u32 kMaxSource = 65536;

const char* CurrentGpuClass() { return GetCurrentGpuClass().c_str(); }

const char* ShadowDefine() {
  static const char* const kNames[] = {"SHADOWPROJ", "SHADOWNV", "SHADOWFP", "SHADOWATI", "SHADOWXBOX"};
  return g_ShadowTechnique >= 0 && g_ShadowTechnique <= 4 ? kNames[g_ShadowTechnique] : nullptr;
}

// Pixel shader 3.0: the device's version, or the adapter's before a device exists.
bool HasSm3() {
  // The two sources write version 3.0 differently, as 30 for the device and 0x300 for the adapter.
  if (RenderDevice::GetDevice()) return RenderDevice::GetPixelShaderVersion() >= 30;
  return GetAdapterInfo() && GetAdapterPixelShaderVersion() >= 0x300;
}

// "a.fx|RED|FOG" gives "a.fx"; a key without a bar is returned whole.
std::string KeyPath(const char* key) {
  const char* bar = std::strchr(key, '|');
  return bar ? std::string(key, bar) : std::string(key);
}

bool Takes(const Fx::ParameterDesc& d, u32 cls, u32 type) { return d.paramClass == cls && d.type == type; }

}  // namespace

void LogEffectMessages(const std::string& messages, const char* key, const char* title) {
  QTK_LOG(g_dcVNXShader, "%s:\n%s  %s", title, key, messages.c_str());
}

Shader::Shader() : DeviceLostRestorer(2) {}

Shader::~Shader() {
  delete m_binder;
  m_binder = nullptr;
  ReleaseEffect();
}

void Shader::InitStateCache(Gfx::Device* device) { g_StateDevice = device; }
Gfx::Device* Shader::GetStateDevice() { return g_StateDevice; }

// The shadow define is added only to keys with a bar, the GPU class to every key.
// EnvironmentDefines spells out the same additions as text, so the two must change together.
std::vector<Fx::Macro> Shader::KeyMacros(const char* key) {
  std::vector<Fx::Macro> macros = Fx::MacrosFromKey(key);
  if (std::strchr(key, '|'))
    if (const char* shadow = ShadowDefine()) macros.emplace_back(shadow, "1");
  macros.emplace_back(CurrentGpuClass(), "1");
  if (HasSm3()) macros.emplace_back("SM3", "1");
  return macros;
}

// With shadow technique 2 and pixel shader 3.0, a key with a bar gives "|SHADOWFP|", the GPU class
// and "|SM3".
std::string Shader::EnvironmentDefines(const char* key) {
  std::string out;
  if (std::strchr(key, '|'))
    if (const char* shadow = ShadowDefine()) out += std::string("|") + shadow;
  out += std::string("|") + CurrentGpuClass();
  if (HasSm3()) out += "|SM3";
  return out;
}

// The lookup cache holds handles of the old effect, so it goes with it. The generation moves only
// when there was an effect to release, so a first creation does not raise it.
void Shader::ReleaseEffect() {
  if (m_pFX) {
    m_pFX.reset();
    m_lookup.clear();
    ++g_ShaderGeneration;
  }
  m_staleHandles = true;
}

bool Shader::ReadSource(const char* key, std::string& source) {
  const std::string path = KeyPath(key);
  try {
    QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
    const u32 size = file->GetSize();
    // A file of exactly 65536 bytes still passes. Fatal is called only when the debug channel is
    // enabled, so the return is needed either way.
    if (size > kMaxSource) {
      if (g_dcVNXShader.enabled) QTK::Debug::Fatal("Shader '%s' has too big source!", key);
      return false;
    }
    source.resize(size);
    if (size) file->Read(0, source.data(), size);
  } catch (const QTK::FS::Exception&) {
    return false;
  }
  // The text runs to its first NUL byte.
  const size_t nul = source.find('\0');
  if (nul != std::string::npos) source.resize(nul);
  return true;
}

// Produces only the description; callers turn it into a device effect. Failures are logged here,
// so callers just return false.
bool Shader::Compile(const char* key, Fx::EffectDesc& desc) {
  std::string source;
  if (!ReadSource(key, source)) {
    LogEffectMessages("cannot read the effect source", key, "Cannot compile effect");
    return false;
  }
  const std::string path = KeyPath(key);
  ShaderInclude includes(path.c_str());
  std::string errors;
  if (!Fx::CompileEffect(path, source, KeyMacros(key), &includes, desc, errors)) {
    LogEffectMessages(errors, key, "Cannot compile effect");
    return false;
  }
  return true;
}

// The old effect is gone before compiling starts, so a failure leaves the shader without one, and
// the drawing calls then return at once.
bool Shader::CreateFromSource(const char* key, std::string& fallback, u32 sortIndex) {
  ReleaseEffect();
  m_sortIndex = sortIndex;
  Fx::EffectDesc desc;
  if (!g_StateDevice || !Compile(key, desc)) return false;
  std::string errors;
  m_pFX = Fx::Effect::Create(g_StateDevice, std::move(desc), errors);
  if (!m_pFX) {
    LogEffectMessages(errors, key, "Cannot compile effect");
    return false;
  }
  return AfterCreation(key, fallback);
}

bool Shader::CreateFromCompiled(const char* key, const void* data, u32 size, std::string& fallback, u32 sortIndex) {
  ReleaseEffect();
  m_sortIndex = sortIndex;
  Fx::EffectDesc desc;
  std::string errors;
  // The tests run left to right, so Create sees only a description that LoadEffect has filled, and
  // without a device neither runs.
  if (!g_StateDevice || !Fx::LoadEffect(static_cast<const u8*>(data), size, desc, errors) ||
      !(m_pFX = Fx::Effect::Create(g_StateDevice, std::move(desc), errors))) {
    LogEffectMessages(errors, key, "Cannot load effect");
    return false;
  }
  return AfterCreation(key, fallback);
}

bool Shader::CompileToCache(const char* key, QTK::RCPtr<QTK::IBlock> file, std::vector<u8>& compiled,
                            std::string& fallback, u32 sortIndex) {
  ReleaseEffect();
  m_sortIndex = sortIndex;
  Fx::EffectDesc desc;
  if (!g_StateDevice || !Compile(key, desc)) return false;
  // Must come before the description is moved into Create below. If Create then fails, compiled
  // keeps these bytes but the file is not written.
  compiled = Fx::SaveEffect(desc);
  // Every pass must also compile and link on the device before it is kept;
  // the effect made for that check becomes the shader's own.
  std::string errors;
  std::unique_ptr<Fx::Effect> effect = Fx::Effect::Create(g_StateDevice, std::move(desc), errors);
  if (!effect) {
    LogEffectMessages(errors, key, "Cannot compile effect");
    return false;
  }
  if (file) {
    // Setting the size first cuts off the tail of a longer earlier entry. With a null file the
    // caller still receives the bytes in compiled.
    file->SetSize(static_cast<u32>(compiled.size()));
    file->Write(0, compiled.data(), static_cast<u32>(compiled.size()));
  }
  m_pFX = std::move(effect);
  return AfterCreation(key, fallback);
}

bool Shader::AfterCreation(const char* key, std::string& fallback) {
  ReadVariantNames(key, fallback);
  const FxHandle tech = m_pFX->GetCurrentTechnique();
  u32 passes = 0;
  if (!m_pFX->GetTechniqueDesc(tech, nullptr, &passes, nullptr)) {
    if (g_dcVNXShader.enabled) QTK::Debug::Fatal("D3DFailSafe: m_pFX->GetTechniqueDesc(hTech, &techDesc)!");
  }
  m_passCount = passes;
  LookUpStandardParameters();
  return true;
}

void Shader::ReadVariantNames(const char* key, std::string& fallback) {
  fallback.clear();
  const char* text = nullptr;
  if (m_pFX->GetString(m_pFX->GetParameterByName(0, "FallbackShader"), &text)) fallback = text;
  const char* bar = std::strchr(key, '|');
  // Keeps the leading bar so that it can be appended to another path: key "a.fx|RED" with
  // ShadowmapShader "s.fx" gives "s.fx|RED|RT_SHADOWMAP".
  const std::string defines = bar ? bar : "";
  struct Variant {
    const char* parameter;
    const char* define;
    const char* message;
    std::string* out;
  } variants[] = {
      {"ShadowmapShader", "RT_SHADOWMAP", "Shadowmap shader '%s' referenced another shadowmap shader '%s'!", &m_shadowmapKey},
      {"ZPassShader", "RT_ZBUFFER", "Z-pass shader '%s' referenced another z-pass shader '%s'!", &m_zpassKey},
  };
  for (const Variant& v : variants) {
    if (!m_pFX->GetString(m_pFX->GetParameterByName(0, v.parameter), &text)) continue;
    // A key that already carries the define is itself that variant, so its own reference is logged
    // and skipped rather than chained further.
    if (bar && defines.find(v.define) != std::string::npos) {
      QTK_LOG(g_dcVNXShader, v.message, key, text);
      continue;
    }
    *v.out = std::string(text) + defines + "|" + v.define;
  }
  if (m_binder) m_binder->Bind(this);
}

void Shader::LookUpStandardParameters() {
  Fx::ParameterDesc d;
  // A parameter of the right name but another class or type counts as absent and yields 0.
  auto take = [&](const char* name, u32 cls, u32 type) -> FxHandle {
    const FxHandle h = m_pFX->GetParameterByName(0, name);
    return h && m_pFX->GetParameterDesc(h, d) && Takes(d, cls, type) ? h : 0;
  };
  // Bit i of a mask is set exactly when handle i was found: vectors 0 and 2 alone give 5.
  m_matrixMask = m_scalarMask = m_vectorMask = 0;
  for (int i = 0; i < kShaderMatrices; ++i)
    if ((m_matrices[i] = take(kRenderMatrixNames[i], Fx::kClassMatrixRows, Fx::kTypeFloat))) m_matrixMask |= 1u << i;
  for (int i = 0; i < kShaderScalars; ++i)
    if ((m_scalars[i] = take(kRenderFloatNames[i], Fx::kClassScalar, Fx::kTypeFloat))) m_scalarMask |= 1u << i;
  for (int i = 0; i < kShaderVectors; ++i)
    if ((m_vectors[i] = take(kRenderVectorNames[i], Fx::kClassVector, Fx::kTypeFloat))) m_vectorMask |= 1u << i;
  // An effect that does not declare the value gets 1; a declared 40 is cut to 16, and a negative
  // one to 0.
  m_instancesSupported = 1;
  int32_t instances = 0;
  if (m_pFX->GetInt(m_pFX->GetParameterByName(0, "InstancesSupported"), &instances))
    m_instancesSupported = std::clamp<int32_t>(instances, 0, 16);
  for (int i = 0; i < kShaderTextures; ++i) {
    // The search is case-sensitive, so "DiffuseMap" is taken as a texture while "DiffuseRemap",
    // with its small m, is taken as a vector.
    const bool isTexture = std::strstr(kShaderTextureNames[i], "Map") != nullptr;
    if (i == kTexUniformScale) m_textures[i] = take(kShaderTextureNames[i], Fx::kClassScalar, Fx::kTypeFloat);
    else if (isTexture) m_textures[i] = take(kShaderTextureNames[i], Fx::kClassObject, Fx::kTypeTexture);
    else m_textures[i] = take(kShaderTextureNames[i], Fx::kClassVector, Fx::kTypeFloat);
  }
  // The flag bits follow this list and not the texture index: diffuse and normal maps alone give
  // 3, and the shadow map is bit 5.
  const int flagOrder[] = {kTexDiffuseMap, kTexNormalMap, kTexGlossMap, kTexColorizationMap, kTexAOMap,
                           kTexShadowMap, kTexSIMap, kTexEnvMap, kTexUniformScale};
  m_textureFlags = 0;
  for (int bit = 0; bit < 9; ++bit)
    if (m_textures[flagOrder[bit]]) m_textureFlags |= 1u << bit;
  m_skeleton = take("Skeleton", Fx::kClassVector, Fx::kTypeFloat);
  m_unpack = take("UnpackCoef", Fx::kClassVector, Fx::kTypeFloat);
}

void Shader::BeginShader() {
  if (!m_pFX) return;
  const u32 flags = Var::SaveShaderState.Get() != 0 ? 0 : 7;
  u32 passes = 0;
  const Gfx::Result r = m_pFX->Begin(&passes, flags);
  if (r != Gfx::kOk) {
    LogDXError(r, "Shader::BeginShader failed");
    return;
  }
  if (passes != m_passCount) {
    QTK::Debug::SetLogSite(__FILE__, __LINE__);
    QTK::Debug::PrintError(&g_dcVNXShader, "Shader::BeginShader: different number of passes!");
    return;
  }
  // Reached only when Begin succeeded with the pass count recorded at creation; otherwise the
  // handles stay marked stale.
  m_staleHandles = false;
}

void Shader::EndShader() {
  if (!m_pFX) return;
  // Cleared so that the next use of the effect does not start with this draw's textures.
  for (int t : {kTexDiffuseMap, kTexNormalMap, kTexShadowMap, kTexEnvMap})
    if (m_textures[t]) m_pFX->SetTexture(m_textures[t], nullptr);
  const Gfx::Result r = m_pFX->End();
  if (r != Gfx::kOk) LogDXError(r, "Shader::EndShader() failed");
}

void Shader::CommitChanges() {
  if (!m_pFX) return;
  const Gfx::Result r = m_pFX->CommitChanges();
  if (r != Gfx::kOk) LogDXError(r, "Shader::CommitChanges() failed");
}

void Shader::BeginPass(u32 pass) {
  if (!m_pFX) return;
  const Gfx::Result r = m_pFX->BeginPass(pass);
  if (r != Gfx::kOk) LogDXError(r, "Shader::BeginPass failed");
}

void Shader::EndPass() {
  if (!m_pFX) return;
  const Gfx::Result r = m_pFX->EndPass();
  if (r != Gfx::kOk) LogDXError(r, "Shader::EndPass failed");
}

// Setting the same binder again only rebinds it. Without an effect the binding waits until
// ReadVariantNames runs on the next creation.
void Shader::SetShaderData(IShaderData* binder) {
  if (binder != m_binder && m_binder && m_binder->OwnedByShader()) delete m_binder;
  m_binder = binder;
  if (m_pFX && m_binder) m_binder->Bind(this);
}

// Misses are cached as 0 too, so an absent name is searched once per effect. The second argument
// is ignored, so the parameter's type is not checked.
FxHandle Shader::FindParameter(QTK::StringId name, int) {
  if (!m_pFX) return 0;
  auto it = m_lookup.find(name.c_str());
  if (it != m_lookup.end()) return it->second;
  const FxHandle h = m_pFX->GetParameterByName(0, name.c_str());
  m_lookup.emplace(name.c_str(), h);
  return h;
}

void Shader::SetSkeleton(const float* vectors, u32 bones) {
  // Each bone takes three vectors, so 20 bones upload 60.
  if (m_pFX && m_skeleton) m_pFX->SetVectorArray(m_skeleton, vectors, bones * 3);
}

void Shader::OnDeviceLost() {
  if (m_pFX) m_pFX->OnLostDevice();
}

bool Shader::OnDeviceReset(int) {
  m_staleHandles = true;
  // A shader without an effect has nothing to restore and reports success.
  return !m_pFX || m_pFX->OnResetDevice() == Gfx::kOk;
}

}  // namespace VNX
