/*
 * Turns shader keys, a source path followed by defines, into shared Shader objects and keeps their
 * compiled effects between runs. Load calls LoadObject, which maps old names, looks for the
 * compiled effect in the pack and compiles the source into the pack when none loads; if that
 * fails, Load tries one fallback effect. The pack works in memory: OpenPack reads it from disk and
 * ClosePack writes it back. Its file name is built from the digest of the include files, so
 * UpdateIncludesDigest has to run before the first lookup.
 */
#include "vnx/shader/reShaderCache.h"

#include <strings.h>

#include <cstring>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsBase.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/crLog.h"

namespace VNX {

ShaderCache* g_ShaderCache = nullptr;

namespace {

// Relative to the cache's folder, which Load puts in front; an empty name leaves a new shader that
// fails to build with no fallback.
std::string g_ErrorShaderName = "VNX/ErrorShader.fx";

// Matched against the whole path, ignoring case: "SHADERS/staticdiffuse.fx" becomes
// "shaders/Static.fx|DIFFUSEMAP", while "shaders/StaticDiffuse.fx|AO", which already carries a
// define, matches no entry.
const char* const kLegacyNames[][2] = {
    {"shaders/StaticDiffuse.fx", "shaders/Static.fx|DIFFUSEMAP"},
    {"shaders/StaticDiffuseShadowed.fx", "shaders/Static.fx|DIFFUSEMAP|SHADOW"},
    {"shaders/StaticDiffuseAO.fx", "shaders/Static.fx|DIFFUSEMAP|AO"},
    {"shaders/StaticDiffuseShadowedAO.fx", "shaders/Static.fx|DIFFUSEMAP|AO|SHADOW"},
    {"shaders/SkinnedDiffuse.fx", "shaders/Skinned.fx|BONES2|DIFFUSEMAP|SHADOW"},
    {"shaders/VertexAnimDiffuse.fx", "shaders/VertexAnim.fx|DIFFUSEMAP|SHADOW"},
};

// Truncation matters when an entry or the pack is written over a longer one: no old bytes stay
// behind the new end.
constexpr u32 kReadWrite = QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate;

std::string KeyPath(const std::string& key) { return key.substr(0, key.find('|')); }

void LogDebug(const char* format, const char* text) {
  QTK_LOG(QTK::g_dcDebug, format, text);
}

}  // namespace

ShaderCache::ShaderCache() {
  try {
    // The folder has to be there before ClosePack opens a file in it; if it cannot be made, the
    // cache goes on with its pack in memory.
    if (!QTK::FS::Exists("write/ShaderCache")) QTK::FS::CreatePath("write/ShaderCache");
  } catch (const QTK::FS::Exception& e) {
    QTK_LOG_ERROR(g_dcVNX, "ShaderCache: cannot create 'write/ShaderCache': %s", e.What().c_str());
  }
  m_md5 = QTK::CreateMD5Hash();
  UpdateIncludesDigest();
  m_hardwareHash = GetHardwareHash();
}

ShaderCache::~ShaderCache() {
  Flush();
  // Effects compiled in this run are held in memory until ClosePack writes them, so a process that
  // ends before that has to compile them again.
  ClosePack();
  m_md5.reset();
}

void ShaderCache::SetErrorShaderName(const char* name) { g_ErrorShaderName = name ? name : ""; }
std::string ShaderCache::GetErrorShaderName() { return g_ErrorShaderName; }

std::string ShaderCache::MapLegacyName(const char* path) {
  for (const auto& entry : kLegacyNames)
    if (strcasecmp(entry[0], path) == 0) return entry[1];
  return path;
}

void ShaderCache::GetShader(QTK::RCPtr<Shader>& out, const char* key) {
  out.Release();
  Get(key, out);
}

u32 PrecacheShaders(ShaderCache& cache, const char* iniPath) {
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  try {
    if (!QTK::FS::Exists(iniPath) || !ini->LoadFile(iniPath)) return 0;
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(g_dcVNX, "ShaderCache: cannot read '%s': %s", iniPath, e.What().c_str());
    return 0;
  }
  std::vector<std::string> keys;
  QTK::RCPtr<QTK::IIni::IEnum> names;
  ini->EnumKeys("Shaders", names);
  while (names && names->Next()) keys.emplace_back(names->GetName());
  const u32 compiledBefore = cache.GetCompileCount(), loadedBefore = cache.GetPackLoadCount();
  // A key that fails to load does not stop the loop and is still counted in the result.
  for (const std::string& key : keys) {
    QTK::RCPtr<Shader> shader;
    cache.GetShader(shader, key.c_str());
  }
  QTK_LOG(g_dcVNX, "ShaderCache: %u shader keys precached, %u effects compiled, %u read from the pack",
          static_cast<u32>(keys.size()), cache.GetCompileCount() - compiledBefore, cache.GetPackLoadCount() - loadedBefore);
  return static_cast<u32>(keys.size());
}

// --- includes digest and pack -----------------------------------------------------------

void ShaderCache::UpdateIncludesDigest() {
  std::vector<std::string> paths = QTK::FS::ListOSFolder("shaders", "*.fh");
  const std::vector<std::string> engine = QTK::FS::ListOSFolder("shaders/vnx", "*.fh");
  // Only the entries of the first listing are searched, so a path in both listings is hashed once.
  const size_t first = paths.size();
  for (const std::string& p : engine)
    if (std::find(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(first), p) == paths.begin() + static_cast<std::ptrdiff_t>(first))
      paths.push_back(p);
  std::unique_ptr<QTK::IHash> md5 = QTK::CreateMD5Hash();
  md5->Init();
  for (const std::string& path : paths) {
    try {
      QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
      const u32 size = file->GetSize();
      if (size == 0) continue;
      std::vector<u8> bytes(size);
      file->Read(0, bytes.data(), size);
      md5->Update(bytes.data(), size);
    } catch (const QTK::FS::Exception&) {
      // A file that vanished since the listing adds nothing.
    }
  }
  md5->Final();
  m_includesDigest = md5->GetHexDigest();
  ClosePack();
  OpenPack();
}

void ShaderCache::OpenPack() {
  const std::string name = GetPackFileName();
  m_pack.Release();
  m_pool.Release();
  // The pack works on this memory copy, so the disk file is needed only while it is copied, and
  // new entries reach it only in ClosePack.
  m_block = QTK::CreateMemBlock(1u << 20);
  try {
    if (QTK::FS::Exists(name.c_str())) {
      QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(name.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
      QTK::CopyBlock(file, m_block);
      m_pool = QTK::OpenBlockPool(m_block);
      m_pack = QTK::CreatePackFS(m_pool);
      return;
    }
  } catch (const QTK::Exception& e) {
    // A pack that does not open is outside input gone bad: start an empty one.
    QTK_LOG_ERROR(g_dcVNX, "ShaderCache: the pack '%s' does not open (%s); starting an empty one", name.c_str(),
                  e.What().c_str());
    m_pack.Release();
    m_pool.Release();
    m_block = QTK::CreateMemBlock(1u << 20);
  }
  m_pool = QTK::CreateBlockPool(m_block, 8);
  m_pack = QTK::CreatePackFS(m_pool);
}

void ShaderCache::ClosePack() {
  if (!m_pack) return;
  const std::string name = GetPackFileName();
  try {
    // Flush and both releases come before the copy, so that what the pack and pool still hold can
    // reach m_block first.
    m_pack->Flush();
    m_pack.Release();
    m_pool.Release();
    QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(name.c_str(), kReadWrite);
    QTK::CopyBlock(m_block, file);
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(g_dcVNX, "ShaderCache: cannot write the pack '%s': %s", name.c_str(), e.What().c_str());
  }
  m_pack.Release();
  m_pool.Release();
  m_block.Release();
}

// Gives false for a missing, empty or unreadable entry alike, with the buffer left empty;
// LoadObject then compiles the effect.
bool ShaderCache::ReadCompiled(const std::string& name, std::vector<u8>& buffer) {
  buffer.clear();
  if (!m_pack) return false;
  try {
    if (!m_pack->Exists(name.c_str())) return false;
    QTK::RCPtr<QTK::IBlock> file;
    m_pack->Open(file, name.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
    const u32 size = file->GetSize();
    if (size == 0) return false;
    buffer.resize(size);
    file->Read(0, buffer.data(), size);
  } catch (const QTK::Exception&) {
    buffer.clear();
    return false;
  }
  return true;
}

// Joins hardware hash, include digest, source digest, defines and path, so a change in one of them
// leads to another entry and a new compile. For "shaders/Static.fx|AO" and hardware hash 0x1a2b
// the name starts with "00001a2b/", its defines start with "AO_" and the path becomes
// "shaders_Static.fx". A source that cannot be read adds an empty digest.
std::string ShaderCache::GetCompiledName(const char* key) {
  const std::string k = key;
  const std::string path = KeyPath(k);
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08x/", m_hardwareHash);
  std::string source;
  try {
    QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
    std::vector<u8> bytes(file->GetSize());
    if (!bytes.empty()) file->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
    m_md5->Init();
    m_md5->Update(bytes.data(), bytes.size());
    m_md5->Final();
    source = m_md5->GetHexDigest();
  } catch (const QTK::FS::Exception&) {
  }
  // The defines: the key's own, then the GPU class, "SM3" and shadow defines
  // the effect is compiled with, so that a change of these compiles anew.
  std::string defines;
  const size_t bar = k.find('|');
  if (bar != std::string::npos) defines = k.substr(bar + 1) + "|";
  const std::string environment = Shader::EnvironmentDefines(key);
  defines += environment.substr(1) + "|";
  for (char& c : defines)
    if (c == '|') c = '_';
  std::string file = path;
  for (char& c : file)
    if (c == '/' || c == '\\') c = '_';
  return hash + m_includesDigest + "/" + source + "_" + defines + file + ".cfx";
}

// --- loading -----------------------------------------------------------------------------

bool ShaderCache::LoadAndAdd(const char* key, const char* path, int option) {
  if (!ResCache::LoadAndAdd(key, path, option)) return false;
  QTK::RCPtr<Shader> shader;
  if (!Get(key, shader)) return false;
  struct Variant {
    std::string key;
    bool shadowmap;
  } variants[] = {{shader->GetShadowmapKey(), true}, {shader->GetZPassKey(), false}};
  for (const Variant& v : variants) {
    if (v.key.empty()) continue;
    QTK::RCPtr<Shader> variant;
    // A variant that cannot be had is left out and does not fail the shader.
    if (!Get(v.key.c_str(), variant)) continue;
    if (v.shadowmap) {
      // The flag is set on the cached variant itself, so it shows for each shader that names this
      // key.
      variant->SetShadowmapVariant(true);
      shader->SetShadowmapShader(variant.Get());
    } else {
      shader->SetZPassShader(variant.Get());
    }
  }
  return true;
}

bool ShaderCache::Load(const char* path, QTK::RCPtr<Shader>& shader, int) {
  if (LoadObject(path, shader)) {
    shader->SetName(path);
    if (shader->GetFallbackName().empty()) shader->SetFallbackName(g_ErrorShaderName);
    return true;
  }
  // LoadObject leaves `shader` alone when it fails, so on a first load it is null and the error
  // shader is used; on a reload it is the old shader, whose own fallback name is taken.
  const std::string fallback = shader ? shader->GetFallbackName() : g_ErrorShaderName;
  if (fallback.empty()) return false;
  // One fallback is tried, not a chain. The shader keeps the requested path as its name although
  // its effect is the fallback's.
  if (!LoadObject((GetFolder() + fallback).c_str(), shader)) return false;
  shader->SetName(path);
  if (shader->GetFallbackName().empty()) shader->SetFallbackName(g_ErrorShaderName);
  return true;
}

bool ShaderCache::CompileIntoPack(const std::string& key, const std::string& name, QTK::RCPtr<Shader>& shader,
                                  std::string& fallback, u32 sortIndex) {
  const std::string path = KeyPath(key);
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) {
    LogDebug("%s", "Missing shader extension (.fx)");
    return false;
  }
  const std::string extension = path.substr(dot);
  if (strcasecmp(extension.c_str(), ".fx") != 0) {
    LogDebug("Unknown shader extension '%s'", extension.c_str());
    return false;
  }
  // Checked before the entry is opened, because opening creates it and a missing source would
  // leave an empty one.
  if (!QTK::FS::Exists(path.c_str())) {
    LogDebug("ShaderCache::LoadObject: file not found '%s'!", path.c_str());
    return false;
  }
  bool ok = false;
  std::vector<u8> compiled;
  try {
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) m_pack->CreatePath(name.substr(0, slash).c_str());
    QTK::RCPtr<QTK::IBlock> file;
    m_pack->Open(file, name.c_str(), kReadWrite);
    ++m_compiled;
    ok = shader->CompileToCache(key.c_str(), file, compiled, fallback, sortIndex);
    file.Release();
    m_pack->Flush();
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(g_dcVNX, "ShaderCache: cannot write '%s' into the pack: %s", name.c_str(), e.What().c_str());
    // The effect can still be made without its pack entry.
    if (!ok) ok = shader->CompileToCache(key.c_str(), nullptr, compiled, fallback, sortIndex);
  }
  return ok;
}

bool ShaderCache::LoadObject(const char* path, QTK::RCPtr<Shader>& shader) {
  // On a reload the existing object is refilled in place, so those holding a pointer to it see the
  // new effect, and it keeps its sort index; only a new shader takes its index from GetAddedCount.
  QTK::RCPtr<Shader> object = shader;
  const bool made = !object;
  if (made) object = new Shader();
  // Mapping before the entry name is built lets an old name and its new key share one pack entry.
  const std::string key = MapLegacyName(path);
  const u32 sortIndex = made ? GetAddedCount() : object->GetSortIndex();
  std::string fallback;
  bool ok = false;
  // With the setting at 0 neither the pack nor the two counters are touched.
  if (Var::UseShaderCache.Get() == 0) {
    ok = object->CreateFromSource(key.c_str(), fallback, sortIndex);
  } else {
    const std::string name = GetCompiledName(key.c_str());
    std::vector<u8> buffer;
    // An entry that does not load is compiled again, as an empty one is.
    if (ReadCompiled(name, buffer) &&
        object->CreateFromCompiled(key.c_str(), buffer.data(), static_cast<u32>(buffer.size()), fallback, sortIndex)) {
      ++m_packLoads;
      ok = true;
    } else {
      ok = CompileIntoPack(key, name, object, fallback, sortIndex);
    }
  }
  if (!ok) return false;  // a shader made here goes with `object`
  shader = object;
  return true;
}

}  // namespace VNX
