/*
 * Runs the animation clock of animated meshes and supplies the material, opacity and box logic
 * their render objects share. Start sets the clock, Advance moves it, and Sample reads a wrapped
 * time without changing it. SetMaterial feeds both the object's reference, which opacity and
 * blending read, and the operation's own pointer.
 */
#include "vnx/mesh/meMeshRenderObj.h"

#include "vnx/device/crLog.h"
#include "vnx/material/reMaterialPersist.h"
#include "zmb/obj/obObject.h"

namespace VNX {

void AnimClock::Start(QTK::i32 duration, QTK::u32 now, QTK::u32 start, QTK::u32 ownerFlags) {
  const QTK::i32 elapsed = QTK::i32(now - start);
  // With duration 1000 and 300 elapsed, reverse gives 699.
  time = (ownerFlags & ZMB::gofReverseAnim) ? duration - elapsed - 1 : elapsed;
  lastUpdate = now;
}

void AnimClock::Advance(QTK::u32 now) {
  // The signed difference survives tick wraparound; division drops fractions, so 3 elapsed at
  // speed 50 adds 1.
  const QTK::i64 step = QTK::i64(QTK::i32(now - lastUpdate)) * speed / 100;
  time = QTK::i32(QTK::u32(time) + QTK::u32(step));
  lastUpdate = now;
}

QTK::i64 AnimClock::Sample(QTK::i64 d, QTK::u32 ownerFlags) const {
  QTK::i64 t = time;
  if (ownerFlags & ZMB::gofNoLoopAnim) {
    if (speed > 0) {
      if (t >= d) t = d - 1;
    } else if (t < 0) {
      t = 0;
    }
  }
  // A zero d would divide by zero here; with d 100, time -30 becomes 70.
  t %= d;
  if (t < 0) t += d;
  return t;
}

void MeshRenderObj::SetMaterial(QTK::RCPtr<Material>& material) {
  m_material = material;
  IRenderOp::SetMaterial(m_material.Get());
}

IRenderOp* MeshRenderObj::GetOp(u32) { return this; }

const float* MeshRenderObj::BoxAroundSphere(const float* sphere, float box[6]) {
  for (int k = 0; k < 3; ++k) {
    box[k] = sphere ? sphere[k] - sphere[3] : 0.0f;
    box[k + 3] = sphere ? sphere[k] + sphere[3] : 0.0f;
  }
  return box;
}

void MeshRenderObj::CheckNormalMapPairing(const char* kind, const char* name, bool frame) {
  if (m_reportedMismatch || !m_pMaterial) return;
  const bool normalMapped = m_pMaterial->textures[kSlotNormal] != -1;
  // A match leaves the flag clear, so later materials are still checked.
  if (normalMapped == frame) return;
  m_reportedMismatch = true;
  QTK_LOG_ERROR(g_dcVNX, "%s '%s': the material %s a normal map but the vertices %s a tangent frame", kind, name,
                normalMapped ? "has" : "has no", frame ? "carry" : "carry no");
}

float MeshRenderObj::GetOpacity() {
  const float fade = GetFade();
  if (!m_material) return fade;
  return static_cast<float>(m_material->opacity) * fade * 0.01f;
}

bool MeshRenderObj::IsTransparent() { return m_material && (m_material->flags & kMtlBlended) != 0; }

}  // namespace VNX
