// The renderer's one source of shaders: shared shaders by key, loaded on the
// first request, compiled effects kept between runs in a pack under
// "write/ShaderCache/", the shadow-map and z-pass variants an effect names
// loaded with it, and the error shader in place of an effect that cannot be
// built. Used from the device thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/pool/fsPool.h"
#include "qtk/sys/hash/crMD5.h"
#include "vnx/device/crResCache.h"
#include "vnx/shader/reShader.h"

namespace VNX {

class ShaderCache : public ResCache<QTK::RCPtr<Shader>> {
 public:
  ShaderCache();
  virtual ~ShaderCache();

  bool Load(const char* path, QTK::RCPtr<Shader>& shader, int option) override;
  void Release(QTK::RCPtr<Shader>& shader) override { shader.Release(); }
  bool LoadAndAdd(const char* key, const char* path, int option) override;
  virtual bool LoadObject(const char* path, QTK::RCPtr<Shader>& shader);

  // Clears `out`, then the shader of the key (relative to the folder prefix);
  // null when even the error shader cannot be built.
  void GetShader(QTK::RCPtr<Shader>& out, const char* key);

  static void SetErrorShaderName(const char* name);
  static std::string GetErrorShaderName();
  static std::string MapLegacyName(const char* path);

  // Recomputes the digest of the include files and reopens the pack.
  void UpdateIncludesDigest();
  // The name of the compiled effect of a key inside the pack.
  std::string GetCompiledName(const char* key);
  std::string GetPackFileName() const { return "write/ShaderCache/" + m_includesDigest + ".tpk"; }
  const std::string& GetIncludesDigest() const { return m_includesDigest; }
  // The in-memory pack (tests).
  QTK::RCPtr<QTK::IFileSystem> GetPack() const { return m_pack; }
  // Effects compiled and effects loaded from the pack since the cache was made.
  u32 GetCompileCount() const { return m_compiled; }
  u32 GetPackLoadCount() const { return m_packLoads; }

 private:
  void OpenPack();
  void ClosePack();
  bool ReadCompiled(const std::string& name, std::vector<u8>& buffer);
  bool CompileIntoPack(const std::string& key, const std::string& name, QTK::RCPtr<Shader>& shader,
                       std::string& fallback, u32 sortIndex);

  std::unique_ptr<QTK::IHash> m_md5;
  u32 m_hardwareHash = 0;
  std::string m_includesDigest;
  QTK::RCPtr<QTK::IBlock> m_block;
  QTK::RCPtr<QTK::IPool> m_pool;
  QTK::RCPtr<QTK::IFileSystem> m_pack;
  u32 m_compiled = 0, m_packLoads = 0;
};

// The process-wide shader cache (null outside its lifetime).
extern ShaderCache* g_ShaderCache;

// Gets every key of section Shaders of the ini file (an engine path) from the
// cache, so that they are compiled or read from the pack before the game runs.
// Returns the number of keys.
u32 PrecacheShaders(ShaderCache& cache, const char* iniPath);

}  // namespace VNX
