// One compiled effect with what the renderer needs to drive it: the handles
// and masks of the standard parameters, the pass count, the shadow-map and
// z-pass variants, an optional binder and the bookkeeping for device loss and
// reloads. Shaders are made and reloaded only by the shader cache.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fx/FxEffect.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"

namespace VNX {

class Shader;
class Material;
struct OpParam;
using FxHandle = Platform::Fx::Handle;

// Sets a shader's own, non-standard parameters.
class IShaderData {
 public:
  virtual ~IShaderData() = default;
  virtual void Bind(Shader* shader) = 0;
  virtual bool OwnedByShader() { return false; }
};

// Standard parameters; index i matches entry i of the render parameter block,
// whose name tables they are looked up by.
inline constexpr int kShaderMatrices = RenderParams::kMatrixCount, kShaderScalars = RenderParams::kFloatCount,
                     kShaderVectors = RenderParams::kVectorCount, kShaderTextures = 15;
// "DiffuseMap", "DiffuseRemap", "NormalMap", ... in the order of the texture handles.
extern const char* const kShaderTextureNames[kShaderTextures];
enum TextureHandle {
  kTexDiffuseMap, kTexDiffuseRemap, kTexNormalMap, kTexNormalRemap, kTexGlossMap, kTexGlossRemap,
  kTexColorizationMap, kTexColorizationRemap, kTexAOMap, kTexAORemap, kTexSIMap, kTexSIRemap,
  kTexShadowMap, kTexUniformScale, kTexEnvMap,
};
// Texture flags, one bit each.
enum TextureFlag : u32 {
  kFlagDiffuseMap = 1, kFlagNormalMap = 2, kFlagGlossMap = 4, kFlagColorizationMap = 8, kFlagAOMap = 16,
  kFlagShadowMap = 32, kFlagSIMap = 64, kFlagEnvMap = 128, kFlagUniformScale = 256,
};

// Raised whenever a shader releases its effect; render objects compare it to
// notice that shaders were rebuilt. A renderer value until the engine holds it.
extern u32 g_ShaderGeneration;
// The shader generation as render objects read it (0 until a shader was rebuilt).
inline u32 GetShaderGeneration() { return g_ShaderGeneration; }
// The engine's shadow-map technique kind (0 to 4), -1 without a shadow map.
extern int g_ShadowTechnique;

class Shader : public DeviceLostRestorer, public QTK::CRefCounted {
 public:
  Shader();
  ~Shader() override;

  void OnDeviceLost() override;
  bool OnDeviceReset(int pass) override;

  // Called by the shader cache with the full key.
  bool CreateFromSource(const char* key, std::string& fallback, u32 sortIndex);
  bool CreateFromCompiled(const char* key, const void* data, u32 size, std::string& fallback, u32 sortIndex);
  // Compiles the key's effect, writes the compiled effect into the file
  // (resized to it) and into `compiled`, and makes it the shader's own effect,
  // so that a freshly compiled effect builds its programs once.
  bool CompileToCache(const char* key, QTK::RCPtr<QTK::IBlock> file, std::vector<u8>& compiled,
                      std::string& fallback, u32 sortIndex);

  void BeginShader();
  void EndShader();
  void CommitChanges();
  void BeginPass(u32 pass);
  void EndPass();

  // --- parameter binding, from the current render parameter block
  // Once after BeginShader: the values that do not depend on the object.
  void SetGlobalParams();
  // Before each single draw: stores the world in the current block and uploads
  // what depends on the object, the operation's own parameters for the pass
  // and the material's textures. The selector's low two bits choose the
  // diffuse texture: 0 the material's, 1 white, 2 red, 3 green.
  void SetWorld(const QTK::Matrix4F& world, Material* material, const OpParam* entries, u32 count, u32 selector,
                u32 pass);
  // Binds the material's textures; a two-sided material leaves the cull mode at
  // none for the draws that follow.
  void SetMaterialTextures(Material* material, u32 selector);
  // Binds the texture of the id with its remap rectangle, moved by the
  // material's texture-coordinate offset and size.
  void BindTexture(FxHandle texture, FxHandle remap, i32 id, const Material& material);
  // --- instancing: one batch of up to 16 copies for the whole process
  // Adds one instance; a 17th before CommitInstances is ignored.
  void AddInstance(const QTK::Matrix4F& world, const OpParam* entries, u32 count, u32 pass);
  // Uploads the batch as arrays and empties it.
  void CommitInstances();
  static constexpr u32 kMaxInstances = 16;
  // Instances collected so far.
  static u32 GetInstanceCount();

  // The block every upload reads (null: nothing is uploaded).
  static void SetRenderParams(RenderParams* block);
  static RenderParams* GetRenderParams();
  // The solid-colour textures the diffuse selector picks (-1 when none).
  static void SetOverrideTextures(i32 white, i32 black, i32 red, i32 green);

  void SetShaderData(IShaderData* binder);
  IShaderData* GetShaderData() const { return m_binder; }
  // kind: 0 float, 1 vector, 2 matrix, 3 int (the answer depends on the name only).
  FxHandle FindParameter(QTK::StringId name, int kind);
  void SetSkeleton(const float* vectors, u32 bones);

  // Records the device effects are created on; called once at engine start.
  static void InitStateCache(Platform::Gfx::Device* device);
  static Platform::Gfx::Device* GetStateDevice();
  // The defines of a key as the effect is compiled with them: the key's own,
  // then the shadow define (only with own defines), the GPU class and "SM3".
  static std::vector<Platform::Fx::Macro> KeyMacros(const char* key);
  // The GPU class, "SM3" and shadow defines that KeyMacros adds, each as "|NAME".
  static std::string EnvironmentDefines(const char* key);

  Platform::Fx::Effect* GetEffect() const { return m_pFX.get(); }
  u32 GetPassCount() const { return m_passCount; }
  i32 GetInstancesSupported() const { return m_instancesSupported; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetFallbackName() const { return m_fallbackName; }
  void SetFallbackName(const std::string& name) { m_fallbackName = name; }
  u32 GetSortIndex() const { return m_sortIndex; }
  bool IsShadowmapVariant() const { return m_isShadowmapVariant; }
  void SetShadowmapVariant(bool on) { m_isShadowmapVariant = on; }
  bool HasStaleHandles() const { return m_staleHandles; }
  const std::string& GetShadowmapKey() const { return m_shadowmapKey; }
  const std::string& GetZPassKey() const { return m_zpassKey; }
  const QTK::RCPtr<Shader>& GetShadowmapShader() const { return m_shadowmapShader; }
  const QTK::RCPtr<Shader>& GetZPassShader() const { return m_zpassShader; }
  void SetShadowmapShader(Shader* s) { m_shadowmapShader = s; }
  void SetZPassShader(Shader* s) { m_zpassShader = s; }

  u32 m_matrixMask = 0, m_scalarMask = 0, m_vectorMask = 0, m_textureFlags = 0;
  FxHandle m_matrices[kShaderMatrices] = {};
  FxHandle m_scalars[kShaderScalars] = {};
  FxHandle m_vectors[kShaderVectors] = {};
  FxHandle m_textures[kShaderTextures] = {};
  FxHandle m_skeleton = 0, m_unpack = 0;

 private:
  void ReleaseEffect();
  bool ReadSource(const char* key, std::string& source);
  bool Compile(const char* key, Platform::Fx::EffectDesc& desc);
  bool AfterCreation(const char* key, std::string& fallback);
  void ReadVariantNames(const char* key, std::string& fallback);
  void LookUpStandardParameters();

  std::unique_ptr<Platform::Fx::Effect> m_pFX;
  u32 m_passCount = 0;
  i32 m_instancesSupported = 1;
  std::string m_name, m_fallbackName;
  std::map<const char*, FxHandle> m_lookup;  // by the interned text's identity
  std::string m_shadowmapKey, m_zpassKey;
  QTK::RCPtr<Shader> m_shadowmapShader, m_zpassShader;
  u32 m_sortIndex = 0;
  bool m_isShadowmapVariant = false;
  bool m_staleHandles = true;
  IShaderData* m_binder = nullptr;
};

// Logs compiler messages: "%s:\n%s  %s" (title, key, text) in "VNX_Shader".
void LogEffectMessages(const std::string& messages, const char* key, const char* title);

}  // namespace VNX
