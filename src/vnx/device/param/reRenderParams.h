// The render parameter block: every per-scene value the effects read, sixteen
// matrices, eleven scalars and eighteen vectors, each under a fixed parameter
// name. Callers set the source entries; the derived ones are computed only
// when they are read after one of their sources changed. One block is current
// for the shaders' uploads; every offscreen view has one of its own, and the
// engine copies blocks to switch between them. Plain data: copying is a flat
// copy, destroying releases nothing.
#pragma once
#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/math/vnxFrame.h"

namespace VNX {

namespace Gfx = Platform::Gfx;
struct View;
using QTK::Vector4F;

class RenderParams {
 public:
  enum MatrixIndex : QTK::u32 {
    kWorld, kWorldIT, kView, kViewIT, kProjection, kWorldView, kViewProjection, kWorldViewProjection,
    kLightView, kLightProjection, kLightWorldView, kLightViewProjection, kLightWorldViewProjection,
    kLightWorldViewProjectionPersp, kLightViewProjectionPersp, kSpecEnvmapTransform, kMatrixCount
  };
  enum FloatIndex : QTK::u32 {
    kNearZ, kFarZ, kFogStart, kFogEnd, kShadowmapRange, kShadowDarkness, kTime, kShadowBias,
    kHeightFogStart, kHeightFogEnd, kHeightFogDensity, kFloatCount
  };
  enum VectorIndex : QTK::u32 {
    kSunDirWorld, kSunColor, kSunBackColor, kSkyColor, kSkyColorUnits, kSunRealColor, kSunRealBackColor,
    kFogColor, kFogCoef, kEyePosWorld, kSceneTreeWindSinCos, kSceneGrassWindSinCos, kHeightFogColor,
    kHeightFogCoef, kSunDirModel, kEyePosModel, kEyeAt, kDebugConst, kVectorCount
  };
  // The derived matrices that setting each source marks stale.
  static constexpr QTK::u32 kWorldDependents = 0xB4A2, kViewDependents = 0xE8, kProjectionDependents = 0xC0,
                            kLightViewDependents = 0x7C00, kLightProjectionDependents = 0x7800,
                            kSunDirDependents = 0x8000;
  // Cull modes of the shadow-map pass (the device's values).
  static constexpr QTK::u32 kCullNone = 1, kCullCW = 2, kCullCCW = 3;

  RenderParams();

  // Stores the matrix (it stays until one of its sources is set again) and
  // marks what depends on it.
  void SetMatrix(QTK::u32 index, const Matrix4F& m);
  // The matrix, computed first when it is stale.
  const Matrix4F& GetMatrix(QTK::u32 index);
  void SetFloat(QTK::u32 index, float value);
  float GetFloat(QTK::u32 index) const { return m_floats[index]; }
  void SetVector(QTK::u32 index, const Vector4F& v);
  // w = 1.
  void SetVector3(QTK::u32 index, const QTK::Vector3F& v);
  // 0xAARRGGBB as (r, g, b, a) / 255.
  void SetColor(QTK::u32 index, QTK::u32 argb);
  // The vector, computed first when it is a stale derived one.
  const Vector4F& GetVector(QTK::u32 index);
  void GetSunDirection(QTK::Vector3F& out) const;
  // The camera's frame, view and projection; the eye position and direction.
  void SetCamera(const View& view);
  // Copies every field into the target, the stale marks included; the texture
  // id is copied as a number (no reference of its own).
  void Copy(RenderParams& target) const;

  void SetShadowMapTexture(Gfx::BaseTexture* texture) { m_shadowMap = texture; }
  Gfx::BaseTexture* GetShadowMapTexture() const { return m_shadowMap; }
  QTK::u32 GetLightCullMode() const { return m_lightCullMode; }
  // Unloads the texture held, then holds the texture manager's id for the name.
  void SetTexture(const char* name);
  // The device texture of the id held (the texture manager's answer).
  Gfx::BaseTexture* GetTexture() const;
  QTK::i32 GetTextureId() const { return m_textureId; }

  QTK::u32 GetDirtyMask() const { return m_dirty; }
  bool IsVectorStale(QTK::u32 index) const { return m_vectorStale[index] != 0; }
  const Frame& GetCameraData() const { return m_camera; }

  // The effect parameter names by index (null past the end).
  static const char* GetMatrixName(QTK::u32 index);
  static const char* GetFloatName(QTK::u32 index);
  static const char* GetVectorName(QTK::u32 index);

  // Clip-space x, y (-1..1) to texture u, v (0..1, v down).
  static const Matrix4F kTextureSpace;

 private:
  void ComputeMatrix(QTK::u32 index);
  void ComputeVector(QTK::u32 index);

  Matrix4F m_matrices[kMatrixCount];
  QTK::u32 m_dirty = 0xFFFFFFFFu;
  float m_floats[kFloatCount] = {};
  Vector4F m_vectors[kVectorCount] = {};
  QTK::u8 m_vectorStale[kVectorCount];
  Gfx::BaseTexture* m_shadowMap = nullptr;  // not owned
  QTK::i32 m_textureId = -1;
  QTK::u32 m_lightCullMode = kCullNone;
  // Rotation rows, position and the thirteenth float; a NaN position x until a
  // camera was set.
  Frame m_camera;
};

// The effect parameter names of the block's entries, index order, each table
// ending in a null entry.
extern const char* const kRenderMatrixNames[RenderParams::kMatrixCount + 1];
extern const char* const kRenderFloatNames[RenderParams::kFloatCount + 1];
extern const char* const kRenderVectorNames[RenderParams::kVectorCount + 1];

}  // namespace VNX
