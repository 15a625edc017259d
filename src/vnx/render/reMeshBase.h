// The shared base parts of mesh and animation resources (their name beside the
// reference count) and the cache of animations that the animation kinds'
// caches derive from.
#pragma once
#include <string>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/crResCache.h"

namespace VNX {

class IMesh : public QTK::CRefCounted {
 public:
  IMesh() = default;
  IMesh(const IMesh&) = delete;
  IMesh& operator=(const IMesh&) = delete;
  ~IMesh() override = default;

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  QTK::u32 m_reserved = 0;
  std::string m_name;  // the resource name the mesh was loaded under
};

class IRenderAnim : public QTK::CRefCounted {
 public:
  IRenderAnim() = default;
  IRenderAnim(const IRenderAnim&) = delete;
  IRenderAnim& operator=(const IRenderAnim&) = delete;
  ~IRenderAnim() override = default;

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  QTK::i32 m_duration = 0;
  std::string m_name;
};

// Animations by name. Loading is the business of each animation kind's cache;
// Find only answers what is cached. The flush at destruction warns in "Debug"
// about animations still held elsewhere.
class RenderAnimCache : public ResCache<QTK::RCPtr<IRenderAnim>> {
 public:
  RenderAnimCache();
  virtual ~RenderAnimCache();

  void Release(QTK::RCPtr<IRenderAnim>& anim) override { anim.Release(); }
  int GetRefCount(const QTK::RCPtr<IRenderAnim>& anim) override;
  // The cached animation of that name, null when it is not cached.
  QTK::RCPtr<IRenderAnim> Find(const char* name);
};

}  // namespace VNX
