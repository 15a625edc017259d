/*
 * Looks up cached animations by name, giving null when the name makes no path or nothing is cached
 * under it, and flushes the cache when it is destroyed.
 */
#include "vnx/render/reMeshBase.h"

#include "qtk/sys/log/crDebug.h"

namespace VNX {

RenderAnimCache::RenderAnimCache() : ResCache(&QTK::g_dcDebug) {}

RenderAnimCache::~RenderAnimCache() { Flush(); }

int RenderAnimCache::GetRefCount(const QTK::RCPtr<IRenderAnim>& anim) {
  return anim ? static_cast<int>(anim->GetRefCount()) : 0;
}

QTK::RCPtr<IRenderAnim> RenderAnimCache::Find(const char* name) {
  std::string path;
  if (!MakePath(path, name)) return nullptr;
  const QTK::RCPtr<IRenderAnim>* cached = FindHandle(path);
  return cached ? *cached : nullptr;
}

}  // namespace VNX
