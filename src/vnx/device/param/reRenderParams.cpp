/*
 * Holds source values and derives the rest lazily. Setters store a value and mark its dependents,
 * by bits in m_dirty for matrices (bit number = matrix index) and by bytes in m_vectorStale for
 * vectors; GetMatrix and GetVector compute a marked entry, clear its mark and return a reference
 * into the block. Derived entries can feed others, as the model-space eye needs the inverse world
 * matrix, so such inputs are read through the getters. A new derived entry needs a compute case
 * and a mark in the setter of each source.
 */
#include "vnx/device/param/reRenderParams.h"

#include <cmath>
#include <cstring>

#include "qtk/sys/math/crAngle.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/math/vnxView.h"

namespace VNX {

using QTK::u32;
using QTK::Vector3F;

// Entry i must name value i of the matching enum. The array size follows the enum's count, so a
// forgotten string still compiles and leaves an extra null at the end.
const char* const kRenderMatrixNames[RenderParams::kMatrixCount + 1] = {
    "World", "WorldIT", "View", "ViewIT", "Projection", "WorldView", "ViewProjection", "WorldViewProjection",
    "LightView", "LightProjection", "LightWorldView", "LightViewProjection", "LightWorldViewProjection",
    "LightWorldViewProjectionPersp", "LightViewProjectionPersp", "SpecEnvmapTransform", nullptr};
const char* const kRenderFloatNames[RenderParams::kFloatCount + 1] = {
    "NearZ", "FarZ", "FogStart", "FogEnd", "ShadowmapRange", "ShadowDarkness", "Time", "ShadowBias",
    "HeightFogStart", "HeightFogEnd", "HeightFogDensity", nullptr};
const char* const kRenderVectorNames[RenderParams::kVectorCount + 1] = {
    "SunDirWorld", "SunColor", "SunBackColor", "SkyColor", "SkyColorUnits", "SunRealColor", "SunRealBackColor",
    "FogColor", "FogCoef", "EyePosWorld", "SceneTreeWindSinCos", "SceneGrassWindSinCos", "HeightFogColor",
    "HeightFogCoef", "SunDirModel", "EyePosModel", "EyeAt", "DebugConst", nullptr};

// With row vectors u = 0.5x + 0.5 and v = -0.5y + 0.5, so (-1, 1) goes to (0, 0) and (1, -1) to
// (1, 1). The offsets sit in row 3, where w scales them, so the result still holds after a later
// divide by w.
const Matrix4F RenderParams::kTextureSpace = [] {
  Matrix4F t;
  t.m[0][0] = 0.5f;
  t.m[1][1] = -0.5f;
  t.m[3][0] = 0.5f;
  t.m[3][1] = 0.5f;
  return t;
}();

namespace {

// 1 / (start - end) and end / (end - start); equal ends take end - 1 so that
// no infinity reaches the effects.
void FogCoefficients(float start, float end, Vector4F& out) {
  // A distance d then gives d * x + y = 1 at start and 0 at end: 10 and 110 yield x = -0.01 and y
  // = 1.1. Equal ends of 50 become 50 and 49, so x = 1 and y = -49.
  if (start == end) end -= 1.0f;
  out.x = 1.0f / (start - end);
  out.y = end / (end - start);
}

}  // namespace

// The marks matter for the derived vectors only; a source vector that was never set reads as
// zeros.
RenderParams::RenderParams() { std::memset(m_vectorStale, 1, sizeof(m_vectorStale)); }

const char* RenderParams::GetMatrixName(u32 index) { return index < kMatrixCount ? kRenderMatrixNames[index] : nullptr; }
const char* RenderParams::GetFloatName(u32 index) { return index < kFloatCount ? kRenderFloatNames[index] : nullptr; }
const char* RenderParams::GetVectorName(u32 index) { return index < kVectorCount ? kRenderVectorNames[index] : nullptr; }

void RenderParams::SetMatrix(u32 index, const Matrix4F& m) {
  m_matrices[index] = m;
  // An entry set by hand counts as current, even a derived one, until a source of it is set again
  // and the next read recomputes it.
  m_dirty &= ~(1u << index);
  switch (index) {
    case kWorld:
      m_dirty |= kWorldDependents;
      m_vectorStale[kSunDirModel] = m_vectorStale[kEyePosModel] = 1;
      break;
    case kView:
      m_dirty |= kViewDependents;
      m_vectorStale[kEyePosModel] = 1;
      break;
    case kProjection:
      m_dirty |= kProjectionDependents;
      break;
    case kLightView:
      m_dirty |= kLightViewDependents;
      break;
    case kLightProjection: {
      m_dirty |= kLightProjectionDependents;
      // The determinant of the projection's x, y part turns negative when it mirrors the image,
      // which reverses the triangle winding. Scales 0.5 and 0.5 give 0.25 and kCullCW; 0.5 and
      // -0.5 give -0.25 and kCullCCW.
      const float d = m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0];
      m_lightCullMode = d < 9.9999997e-06f ? kCullCCW : kCullCW;
      break;
    }
    default:
      break;
  }
}

const Matrix4F& RenderParams::GetMatrix(u32 index) {
  if (m_dirty & (1u << index)) {
    ComputeMatrix(index);
    m_dirty &= ~(1u << index);
  }
  return m_matrices[index];
}

void RenderParams::ComputeMatrix(u32 index) {
  const Matrix4F* m = m_matrices;
  switch (index) {
    case kWorldIT:
      QTK::Inverse(m[kWorld], m_matrices[kWorldIT]);
      break;
    case kViewIT:
      QTK::Inverse(m[kView], m_matrices[kViewIT]);
      break;
    case kWorldView: {
      const Matrix4F& world = GetMatrix(kWorld);
      const Matrix4F& view = GetMatrix(kView);
      m_matrices[kWorldView] = world * view;
      break;
    }
    case kViewProjection:
      m_matrices[kViewProjection] = m[kView] * m[kProjection];
      break;
    case kWorldViewProjection:
      // Built from the source matrices rather than from kWorldView or kViewProjection, either of
      // which may be stale at this point.
      m_matrices[kWorldViewProjection] = m[kWorld] * m[kView] * m[kProjection];
      break;
    case kLightWorldView:
      m_matrices[kLightWorldView] = m[kWorld] * m[kLightView];
      break;
    case kLightViewProjection:
      m_matrices[kLightViewProjection] = m[kLightView] * m[kLightProjection];
      break;
    case kLightWorldViewProjection:
      m_matrices[kLightWorldViewProjection] = m[kWorld] * m[kLightView] * m[kLightProjection];
      break;
    case kLightWorldViewProjectionPersp:
      m_matrices[kLightWorldViewProjectionPersp] = m[kWorld] * m[kLightView] * m[kLightProjection] * kTextureSpace;
      break;
    case kLightViewProjectionPersp:
      // kLightViewProjection is itself derived and goes stale together with this entry, so it must
      // be read through GetMatrix and not through m.
      m_matrices[kLightViewProjectionPersp] = GetMatrix(kLightViewProjection) * kTextureSpace;
      break;
    case kSpecEnvmapTransform: {
      const Vector4F& sun = m_vectors[kSunDirWorld];
      // The axis is at right angles to both z and the sun direction, and the angle is the one
      // between the sun and -z. A sun of (1, 0, 0) gives axis (0, 1, 0) and a quarter turn. The
      // direction must have unit length: acos yields NaN for a z beyond 1 or -1.
      Vector3F axis{-sun.y, sun.x, 0.0f};
      // Along the z axis there is no axis to turn about: angle 0 is no turn and
      // pi a half turn about x.
      if (axis.x == 0.0f && axis.y == 0.0f) axis.x = 1.0f;
      m_matrices[kSpecEnvmapTransform] = m[kWorld] * QTK::MatrixRotationAxis(axis, std::acos(-sun.z));
      break;
    }
    default:  // set entries are never computed
      break;
  }
}

void RenderParams::SetFloat(u32 index, float value) {
  m_floats[index] = value;
  // The coefficients are computed on the next read, so start and end can be set one after the
  // other in either order.
  if (index == kFogStart || index == kFogEnd) m_vectorStale[kFogCoef] = 1;
  if (index == kHeightFogStart || index == kHeightFogEnd || index == kHeightFogDensity)
    m_vectorStale[kHeightFogCoef] = 1;
}

void RenderParams::SetVector(u32 index, const Vector4F& v) {
  m_vectors[index] = v;
  m_vectorStale[index] = 0;
  // The sun direction is the one vector set here that marks others: the environment map matrix and
  // the model-space sun.
  if (index == kSunDirWorld) {
    m_dirty |= kSunDirDependents;
    m_vectorStale[kSunDirModel] = 1;
  }
}

void RenderParams::SetVector3(u32 index, const Vector3F& v) { SetVector(index, {v.x, v.y, v.z, 1.0f}); }

void RenderParams::SetColor(u32 index, u32 argb) {
  // 1/255, so 0x80FF4000 becomes about (1, 0.251, 0, 0.502).
  const float k = 0.003921569f;
  SetVector(index, {float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k, float(argb & 0xFF) * k,
                    float(argb >> 24) * k});
}

const Vector4F& RenderParams::GetVector(u32 index) {
  if (m_vectorStale[index]) {
    // Only these five are derived. For other vectors the mark is ignored and the stored value
    // returned.
    switch (index) {
      case kFogCoef:
      case kEyePosWorld:
      case kHeightFogCoef:
      case kSunDirModel:
      case kEyePosModel:
        ComputeVector(index);
        m_vectorStale[index] = 0;
        break;
      default:
        break;
    }
  }
  return m_vectors[index];
}

void RenderParams::ComputeVector(u32 index) {
  Vector4F& out = m_vectors[index];
  switch (index) {
    case kFogCoef:
      FogCoefficients(m_floats[kFogStart], m_floats[kFogEnd], out);
      break;
    case kEyePosWorld:
      out = {m_camera.position.x, m_camera.position.y, m_camera.position.z, 1.0f};
      break;
    case kHeightFogCoef:
      FogCoefficients(m_floats[kHeightFogStart], m_floats[kHeightFogEnd], out);
      // FogCoefficients writes x and y only, which leaves z free for the density.
      out.z = m_floats[kHeightFogDensity];
      break;
    case kSunDirModel: {
      // The direction through the world's rotation as a column vector, then
      // normalised with the fast inverse square root.
      const Vector4F& d = m_vectors[kSunDirWorld];
      // Multiplying from this side applies the transposed rotation, which for a pure rotation is
      // its inverse and so takes a world direction into model space. Normalising removes a uniform
      // scale: with scale 2, r doubles and g halves.
      const Matrix4F& w = m_matrices[kWorld];
      const Vector3F r{w.m[0][0] * d.x + w.m[0][1] * d.y + w.m[0][2] * d.z,
                       w.m[1][0] * d.x + w.m[1][1] * d.y + w.m[1][2] * d.z,
                       w.m[2][0] * d.x + w.m[2][1] * d.y + w.m[2][2] * d.z};
      const float g = QTK::FastInvSqrt(r.x * r.x + r.y * r.y + r.z * r.z);
      out = {r.x * g, r.y * g, r.z * g, 1.0f};
      break;
    }
    case kEyePosModel: {
      // Both inputs may be stale themselves, so the getters refresh them first.
      const Vector4F& eye = GetVector(kEyePosWorld);
      const Vector4F p = QTK::Transform(Vector3F{eye.x, eye.y, eye.z}, GetMatrix(kWorldIT));
      out = {p.x, p.y, p.z, 1.0f};
      break;
    }
    default:
      break;
  }
}

void RenderParams::GetSunDirection(Vector3F& out) const {
  const Vector4F& v = m_vectors[kSunDirWorld];
  out = {v.x, v.y, v.z};
}

// Does for the view and the projection what two SetMatrix calls would, marks included, so a change
// to the marking there must be repeated here. The eye position and direction are stored at once
// and their marks cleared.
void RenderParams::SetCamera(const View& view) {
  m_camera = view.frame;
  m_matrices[kView] = view.view;
  m_vectorStale[kEyePosModel] = 1;
  m_dirty = (m_dirty & ~(1u << kView)) | kViewDependents;
  m_matrices[kProjection] = view.projection;
  m_dirty = (m_dirty & ~(1u << kProjection)) | kProjectionDependents;
  m_vectors[kEyePosWorld] = {m_camera.position.x, m_camera.position.y, m_camera.position.z, 1.0f};
  m_vectorStale[kEyePosWorld] = 0;
  m_vectors[kEyeAt] = {m_camera.forward.x, m_camera.forward.y, m_camera.forward.z, 1.0f};
  m_vectorStale[kEyeAt] = 0;
}

void RenderParams::Copy(RenderParams& target) const { target = *this; }

void RenderParams::SetTexture(const char* name) {
  // An id of -1 means that no texture is held, so there is nothing to unload.
  if (m_textureId != -1) TextureManager::UnloadTexture(m_textureId);
  m_textureId = TextureManager::GetTextureId(name);
}

Gfx::BaseTexture* RenderParams::GetTexture() const { return TextureManager::GetD3DTexture(m_textureId); }

}  // namespace VNX
