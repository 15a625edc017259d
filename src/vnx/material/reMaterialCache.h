// The material cache: one shared material per material-file path (exact
// bytes, no folder), read on first use. The engine makes one at start-up and
// publishes it in g_MaterialCache; it is used from one thread at a time.
#pragma once
#include "vnx/device/crResCache.h"
#include "vnx/material/reMaterial.h"

namespace VNX {

class MaterialCache : public ResCache<QTK::RCPtr<Material>> {
 public:
  MaterialCache();
  virtual ~MaterialCache();

  // Reads the file into a new material; its shader keys are built at once
  // unless shaders are deferred. The option is not used.
  bool Load(const char* path, QTK::RCPtr<Material>& out, int option) override;
  void Release(QTK::RCPtr<Material>& handle) override { handle.Release(); }
  int GetRefCount(const QTK::RCPtr<Material>& handle) override {
    return handle ? int(handle->GetRefCount()) : 0;
  }

  // Builds the shader keys of new materials; null when the file is missing or
  // malformed (nothing is remembered: the next request reads it again).
  QTK::RCPtr<Material> GetMaterial(const char* path);
  // The same on the process-wide cache, leaving the shader keys to the
  // shader-precache step (null without a process-wide cache).
  static QTK::RCPtr<Material> GetMaterialDeferred(const char* path);
  // Gives back a material of the process-wide cache (the handle becomes null)
  // and evicts it when only the cache still holds it. A handle the cache does
  // not know is left as it is.
  static void ReleaseMaterial(QTK::RCPtr<Material>& handle);

  // Whether newly loaded materials leave their shader keys unbuilt; stays as
  // the last GetMaterial or GetMaterialDeferred set it.
  static bool IsDeferringShaders();
};

// The process-wide material cache (null outside its lifetime).
extern MaterialCache* g_MaterialCache;

}  // namespace VNX
