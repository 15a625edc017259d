// The render object of a game object. It wraps the render object that draws
// (the mesh render object of the object's current entity state and level of
// detail) and ties it to the game: it follows the object's state, position,
// orientation, scale, mirroring and attachment to a parent's spot or bone,
// switches the level of detail with the camera distance, forwards most
// operations to the inner object, gives the inner object's operations the
// per-object shader parameters (tint, fade, self-illumination, point lights,
// terrain shading, height fog, texture overrides) and sets the object's render
// states just before each of its operations is drawn.
//
// Threads: created, updated and destroyed on the render side of the frame (the
// main thread) while the game objects hold still; no lock of its own.
#pragma once
#include <memory>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crMatrix.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/material/reMaterial.h"
#include "vnx/object/vnxObjectMatrix.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/render/reRenderTags.h"

namespace ZMB {
class Entity;
class GameObject;
class Terrain;
}  // namespace ZMB

namespace VNX {

class ICodeRenderable;
class Shader;

// The change bits the render object takes from the game object's flag word.
inline constexpr u32 kObjPositionChanged = 0x08000000;
inline constexpr u32 kObjOrientationChanged = 0x10000000;
inline constexpr u32 kObjScaleChanged = 0x20000000;
inline constexpr u32 kObjHierarchyChanged = 0x40000000;
inline constexpr u32 kObjChangeBits = 0x78000000;
// The game object casts no shadow.
inline constexpr u32 kObjNoShadowCast = 0x200;

// The material flags a game render object starts with (alpha test, depth write).
inline constexpr u32 kGameObjDefaultMaterialFlags = 10;

class GameRenderObj : public IRenderObj, public IRenderObjCallback, public IDebugShapeSource {
 public:
  // Builds the inner object of the object's visual class at the clock time:
  // class 0 the mesh render object of the state's render data (none for a
  // state without render data or without mesh records), class 1 the particle
  // render object of the object's effect, class 3 the object's code
  // renderable; binds the per-object parameters, staggers the collector's
  // first check by 0 to 19 frames and registers the object's point light.
  GameRenderObj(ZMB::GameObject* object, u32 clockTime);
  // Unregisters the point light, then destroys the inner object, the code
  // renderable and the material override.
  ~GameRenderObj() override;

  // --- the engine's view
  // The level-of-detail index in use; -1 without inner object.
  i32 GetStateIndex() override;
  // The spot's position in world units (after advancing to `time` unless it
  // is 0xffffffff): on its bone when the spot has one the mesh knows, else the
  // game object's spot position.
  void GetSpotPos(i32 spot, i32 (&position)[3], u32 time) override;
  bool GetGameBox(i32 (&min)[3], i32 (&max)[3]) override;
  // Of the mesh of the current level of detail; 0 without entity.
  u32 GetVertexCount() override;
  u32 GetTriangleCount() override;

  // --- render object
  // Replaces the inner object by a new one of the mesh's kind.
  void SetMesh(QTK::RCPtr<IMesh>& mesh) override;
  // Animations go to the inner object directly.
  bool SetAnim(QTK::RCPtr<IRenderAnim>&, u32, u32, u32) override { return false; }
  // Hands the object's flags to the inner object, keeps the clock time and
  // advances the animation.
  void UpdateAnimation(u32 time) override;
  void SetAnimSpeed(i32) override {}
  // Forwards a material and keeps a copy of its flags (null is ignored).
  void SetMaterial(QTK::RCPtr<Material>& material) override;
  void Submit(IRenderQueue* queue) override;
  // The per-frame update: state, colours, material, lights, bounds, level of
  // detail and placement.
  void UpdateBounds() override;
  // Takes the inner object's opacity for "Opacity".
  void OnVisible() override;
  void UpdateSkeleton() override;
  void RefreshShaderHandles() override;
  u32 GetFrameCount() override { return 0; }
  void ReservedHook17(HookRecord) override {}
  void ReservedHook18() override {}
  void ReservedHook19(u32) override {}
  bool CastsNoShadow() override;
  // Of the state's bounds from the entity (renderer units) when there is one,
  // else the inner object's. One static record, overwritten by the next call.
  const float* GetLocalSphere() override;
  const float* GetLocalBox() override;
  // Puts the point-light count into bits 8 and 9 and forwards the flags.
  void SetFlags(u32 flags) override;
  // Without inner object: -1, and the output is left alone.
  i32 FindBone(const char* name) override;
  void GetBoneMatrix(i32 bone, QTK::Matrix4F* out) override;
  u32 GetOpCount() override;
  IRenderOp* GetOp(u32 index) override;
  // Forwards, then fades the render objects of the attached objects.
  void SetFade(float fade) override;
  float GetFade() override;
  float GetOpacity() override;
  // False without inner object.
  bool IsTransparent() override;
  // Forwards; without inner object the own field keeps the handle.
  i32 SetCellHandle(i32 handle) override;
  u32 GetTypeId() override { return kTagGameRenderObj; }
  // Two hooks that only hold their places.
  virtual void ReservedHook34(u32, u32, u32) {}
  virtual void ReservedHook35(u32) {}

  // Sets the object's render states (blend factor, cull mode, depth writing,
  // shadow bias) right before one of its operations draws with the shader.
  void OnRenderCallback(Shader* shader) override;

  // --- what the debug views draw: the placement, the entity, the game object
  const Frame& GetDebugTransform() const override { return m_transform; }
  ZMB::Entity* GetDebugEntity() const override { return m_entity; }
  ZMB::GameObject* GetDebugGameObject() const override { return m_object; }

  // --- the game side
  ZMB::GameObject* GetGameObject() const { return m_object; }
  ZMB::Entity* GetEntity() const { return m_entity; }
  IRenderObj* GetInner() const { return m_inner.get(); }
  // Hands the inner object over (a dying object's effect lives on without
  // its wrapper); null without one.
  IRenderObj* DetachInner();
  ICodeRenderable* GetCodeRenderable() const { return m_codeRenderable.get(); }
  i32 GetState() const { return m_state; }
  i32 GetLODIndex() const { return m_lod; }
  i32 GetAttachBone() const { return m_attachBone; }
  void SetAttachBone(i32 bone) { m_attachBone = bone; }
  bool HasAnimation() const { return m_hasAnimation; }
  u32 GetClockTime() const { return m_clockTime; }
  i32 GetSortLayer() const { return m_sortLayer; }
  void SetSortLayer(i32 layer) { m_sortLayer = layer; }
  u32 GetMaterialFlags() const { return m_materialFlags; }
  Material* GetMaterialOverride() const { return m_materialOverride.Get(); }
  // The near and far view distances the culling caches for the object.
  void SetViewDistances(QTK::i16 nearDistance, QTK::i16 farDistance) {
    m_viewNear = nearDistance;
    m_viewFar = farDistance;
  }
  QTK::i16 GetViewNear() const { return m_viewNear; }
  QTK::i16 GetViewFar() const { return m_viewFar; }
  // The point lights found by the last query.
  const std::vector<i32>& GetLightIds() const { return m_lightIds; }
  i32 GetLightCount() const { return m_lightCount; }

  // The per-object parameter values, as the operations see them.
  struct Params {
    QTK::Vector4F colorModifier;
    float siModulation = 1.0f;
    QTK::Vector4F color;
    float opacity = 1.0f;
    float terrainShading = 1.0f;
    QTK::Vector4F shadow{1, 1, 1, 1};
    QTK::Vector4F colorMask{1, 1, 1, 1};
    QTK::Vector4F heightFog;
    QTK::Vector4F lightPos[3];
    QTK::Vector4F lightParams[3];
    QTK::Vector4F tcDiff;
  };
  const Params& GetParams() const { return m_params; }

  // Shading steps, also run by the update (exposed for the culling and tests).
  // Gives every operation of the inner object the per-object parameters and
  // this object as its render callback, then runs the update once.
  void BindObjectParams();
  // Chooses the material of the current level of detail by the object's
  // material id and applies a script's texture override.
  void ApplyMaterial();
  // The point lights around the object: queried once a frame, their
  // parameters refreshed at every call.
  void UpdateLights();
  // Whether the object's bottom lies below the highest ground of the patches
  // it stands on, and the fog line when it does.
  void UpdateHeightFog();
  // The slope lighting factor under a free object.
  void UpdateTerrainShading();
  // The level-of-detail index for a camera distance (renderer units, already
  // divided by the world scale), one record per step up or down.
  static i32 ChooseLOD(const StateRenderData& data, i32 current, float distance);

 private:
  StateRenderData* GetStateData() const;
  StateMeshRecord* GetCurrentRecord() const;
  void ApplyAnimation();
  // Steps 1 and 2 of the binding: the parameter entries and the callback.
  void BindParamsToInner();
  void ChangeState(i32 state);
  void SwitchLOD();
  bool UpdateFreePlacement(float scale);
  bool UpdateAttachedPlacement(float scale);
  i32 ResolveAttachBone(ZMB::GameObject* parent, GameRenderObj* parentRender);
  void RefreshColours(bool force);
  void RefreshColourMask();
  float GetCameraDistanceScaled() const;

  ZMB::Entity* m_entity = nullptr;
  ZMB::GameObject* m_object = nullptr;
  std::unique_ptr<IRenderObj> m_inner;
  std::unique_ptr<ICodeRenderable> m_codeRenderable;
  ZMB::Terrain* m_terrain = nullptr;
  i32 m_lod = 0;
  i32 m_state = 0;
  float m_cachedScale = -1.0f;
  i32 m_attachBone = -1;
  u32 m_cacheColorModifier = 0;
  u32 m_cacheSIModulation = 0;
  u32 m_cacheColor = 0;
  u32 m_cacheColorMask = 0;
  Params m_params;
  bool m_hasAnimation = false;
  u32 m_clockTime = 0;
  i32 m_animStamp = 0;
  u32 m_materialFlags = kGameObjDefaultMaterialFlags;
  QTK::RCPtr<Material> m_materialOverride;
  QTK::StringId m_materialId;
  QTK::i16 m_viewNear = -1, m_viewFar = -1;
  i32 m_lightFrame = -99999;
  i32 m_lightCount = 0;
  std::vector<i32> m_lightIds;
  i32 m_sortLayer = 0;
  // The object's mirror flag as of the last update, for the callback.
  bool m_mirrored = false;
};

}  // namespace VNX
