// The mesh and animation resource interfaces (their name beside the reference
// count, and the operations every kind answers), and the reference-counting
// cache that the mesh and animation kinds' caches derive from.
#pragma once
#include <string>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/crResCache.h"

namespace QTK {
class IReadStream;
}

namespace VNX {

class IRenderObj;
class Material;
struct MeshGeometry;

// Kind codes of meshes and animations.
enum MeshKind : QTK::i32 {
  kMeshStatic = 1,
  kMeshVertexAnimated = 2,
  kMeshSkinned = 3,
  kMeshModel = 50,  // glTF models
};

class IMesh : public QTK::CRefCounted {
 public:
  IMesh() = default;
  IMesh(const IMesh&) = delete;
  IMesh& operator=(const IMesh&) = delete;
  ~IMesh() override = default;

  virtual QTK::i32 GetKind() = 0;
  // A new render object of the kind, not bound to this mesh yet (the caller
  // calls SetMesh).
  virtual IRenderObj* CreateRenderObj() = 0;
  // Copies of the geometry one draw call can render.
  virtual QTK::i32 GetInstanceCount() { return 1; }
  virtual QTK::i32 GetVertexCount() = 0;
  virtual QTK::i32 GetTriangleCount() = 0;
  // The GPU vertices carry a tangent frame.
  virtual bool UsesVertexFormat2() { return false; }
  // Builds the shader keys this mesh needs in a material; false when the kind
  // needs nothing.
  virtual bool PrepareMaterial(Material*) { return false; }
  // The mesh never deforms.
  virtual bool IsRigid() = 0;
  // Reads the mesh from the whole file's stream; `geometry` (null for a
  // resource load) receives a CPU-side copy instead, for kinds that offer one.
  virtual bool Load(QTK::IReadStream& stream, const char* name, MeshGeometry* geometry) = 0;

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

  virtual QTK::i32 GetKind() = 0;
  // Whether this animation can play on that mesh.
  virtual bool IsCompatible(IMesh* mesh) = 0;

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  QTK::i32 m_duration = 0;
  std::string m_name;
};

// Reference-counted resources by name. Loading is the business of each kind's
// cache; Release drops and clears a handle; the count reported to the flush is
// the resource's own, so the flush at destruction warns in "Debug" about
// resources still held elsewhere.
template <class Resource>
class CountedResCache : public ResCache<QTK::RCPtr<Resource>> {
 public:
  using Handle = QTK::RCPtr<Resource>;

  CountedResCache() : ResCache<Handle>(&QTK::g_dcDebug) {}
  virtual ~CountedResCache() { this->Flush(); }

  void Release(Handle& handle) override { handle.Release(); }
  int GetRefCount(const Handle& handle) override { return handle ? static_cast<int>(handle->GetRefCount()) : 0; }
  // The cached resource of that name, null when it is not cached (never loads).
  Handle Find(const char* name) {
    std::string path;
    if (!this->MakePath(path, name)) return nullptr;
    const Handle* cached = this->FindHandle(path);
    return cached ? *cached : nullptr;
  }
};

class RenderAnimCache : public CountedResCache<IRenderAnim> {};

}  // namespace VNX
