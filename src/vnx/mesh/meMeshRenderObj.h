// The base of the built-in meshes' render objects. Each such object is at the
// same time its own single render operation; the kinds differ only in their
// type tag, instance count and what their destructor releases.
#pragma once
#include "qtk/sys/crRefCounted.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reMeshBase.h"
#include "vnx/render/reRenderObj.h"

namespace VNX {

// The clock of the animated meshes' render objects: the animation time moves
// with the elapsed time times the speed in percent.
struct AnimClock {
  // The time starts at now - start, or with the owner's reverse flag at
  // duration - (now - start) - 1.
  void Start(QTK::i32 duration, QTK::u32 now, QTK::u32 start, QTK::u32 ownerFlags);
  // Advances by the elapsed time x speed / 100 (computed in 64 bits).
  void Advance(QTK::u32 now);
  // The time within one run of `duration` (> 0): with the owner's no-loop
  // flag held at the last (forwards) or first (backwards) moment, then wrapped
  // into [0, duration).
  QTK::i64 Sample(QTK::i64 duration, QTK::u32 ownerFlags) const;

  QTK::u32 lastUpdate = 0;
  QTK::i32 speed = 100;
  QTK::i32 time = 0;
};

class MeshRenderObj : public IRenderObj, public IRenderOp {
 public:
  explicit MeshRenderObj(u32 typeId) : m_typeId(typeId) {}

  // Holds a reference to the material and gives it to the operation.
  void SetMaterial(QTK::RCPtr<Material>& material) override;
  using IRenderOp::SetMaterial;

  u32 GetOpCount() override { return 1; }
  // The object's own operation, whatever the index.
  IRenderOp* GetOp(u32 index) override;
  // Material opacity (percent) x fade x 0.01; the fade alone without a material.
  float GetOpacity() override;
  // The material's blended flag.
  bool IsTransparent() override;
  u32 GetTypeId() override { return m_typeId; }
  void OnVisible() override {}
  void ReservedHook18() override {}
  void UpdateSkeleton() override {}

  // The owner's use counter is this object's.
  void AddOwnerRef() override { ++m_nUseCount; }
  void ReleaseOwnerRef() override { --m_nUseCount; }
  bool IsBlended() override { return GetOpacity() < 1.0f; }

  // Both bases keep a flag word; the object's is the one callers mean.
  using IRenderObj::GetFlags;
  using IRenderObj::SetFlags;

 protected:
  // The box around a local sphere (centre, radius) into `box`, or a zero box
  // without a sphere.
  static const float* BoxAroundSphere(const float* sphere, float box[6]);
  // Reports once per object when the material's normal map and the vertices'
  // tangent frame disagree (the declaration follows the vertices).
  void CheckNormalMapPairing(const char* kind, const char* name, bool tangentFrame);

 protected:
  QTK::RCPtr<IMesh> m_mesh;
  QTK::RCPtr<Material> m_material;

 private:
  u32 m_typeId;
  bool m_reportedMismatch = false;
};

}  // namespace VNX
