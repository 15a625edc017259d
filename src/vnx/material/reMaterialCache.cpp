/*
 * Loads materials for the shared cache and evicts them when their last outside user gives them
 * back. GetMaterial and GetMaterialDeferred set a file-wide switch before the lookup, and Load
 * reads it to decide whether to build shader keys.
 */
#include "vnx/material/reMaterialCache.h"

#include "vnx/device/crLog.h"

namespace VNX {

MaterialCache* g_MaterialCache = nullptr;

namespace {
bool g_deferShaders = false;
}  // namespace

MaterialCache::MaterialCache() : ResCache(&g_dcVNX) {}

MaterialCache::~MaterialCache() {
  // Flushed here, while virtual calls still reach this class's overrides; in the base destructor
  // they no longer would.
  Flush();
  if (g_MaterialCache == this) g_MaterialCache = nullptr;
}

bool MaterialCache::Load(const char* path, QTK::RCPtr<Material>& out, int) {
  MaterialPersist root;
  if (!MaterialPersist::ReadFile(path, root)) return false;
  QTK::RCPtr<Material> material(new Material());
  material->InitFromDescription(root, path);
  if (!g_deferShaders) material->BuildShaders(material->GetShaderName());
  out = material;
  return true;
}

QTK::RCPtr<Material> MaterialCache::GetMaterial(const char* path) {
  g_deferShaders = false;
  QTK::RCPtr<Material> material;
  if (!Get(path, material)) return nullptr;
  return material;
}

QTK::RCPtr<Material> MaterialCache::GetMaterialDeferred(const char* path) {
  // The switch is set even when no cache exists and the result is null.
  g_deferShaders = true;
  QTK::RCPtr<Material> material;
  if (!g_MaterialCache || !g_MaterialCache->Get(path, material)) return nullptr;
  return material;
}

void MaterialCache::ReleaseMaterial(QTK::RCPtr<Material>& handle) {
  MaterialCache* cache = g_MaterialCache;
  if (!cache || !handle) return;
  Material* material = handle.Get();
  const std::string* found = cache->FindEntry([material](const QTK::RCPtr<Material>& h) { return h.Get() == material; });
  if (!found) return;
  // Copied because the found string belongs to the cache, while the path is needed up to the
  // entry's removal.
  const std::string path = *found;
  // The caller's reference must go before the count is read: with one user the count falls from 2
  // to 1 and the entry is evicted, with two it falls from 3 to 2 and stays.
  handle.Release();
  QTK::RCPtr<Material>* stored = cache->FindHandle(path);
  if (stored && *stored && (*stored)->GetRefCount() == 1) cache->RemoveEntry(path);
}

bool MaterialCache::IsDeferringShaders() { return g_deferShaders; }

}  // namespace VNX
