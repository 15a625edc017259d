// Render objects and render operations. Everything drawn in the 3D scene is a
// render object that owns one or more render operations; an operation is one
// drawable batch: a vertex range, an index range, a material, one shader per
// render pass and up to 12 shader parameters of its own. Objects submit their
// operations to a render queue, which sorts and draws them.
//
// Render passes: 0 main view, 1 reflection view, 2 shadow map, 3 depth
// pre-pass. No operation here takes a lock; the engine calls them from its
// frame-building and drawing code.
#pragma once
#include "platform/fx/FxEffect.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/math/vnxFrame.h"
#include "zmb/obj/obRenderObj.h"

namespace Platform::Gfx {
class VertexDeclaration;
}

namespace VNX {

using QTK::i32;
using QTK::u32;
using QTK::u64;

class IMesh;
class IRenderAnim;
class IRenderQueue;
class IndexBuffer;
class Material;
class Shader;
class VertexBuffer;

// Render flags: one word in the object and in each operation; its variant bits
// choose the shader variant of the operation's material.
inline constexpr u32 kRenderRed = 0x2;           // red-tinted variant
inline constexpr u32 kRenderInShadowRange = 0x4; // set by the submission; no variant
inline constexpr u32 kRenderShadow = 0x10;       // shadow-receiving variant
inline constexpr u32 kRenderHeightFog = 0x40;
inline constexpr u32 kRenderStipple = 0x80;
inline constexpr u32 kRenderPointLightMask = 0x300;  // point lights 0 to 3 in bits 8 and 9
// The value every object and operation starts with: the first real flag word
// always differs from it and so always selects shaders.
inline constexpr u32 kRenderNeverSet = 0x40000000;

inline constexpr u32 kRenderPasses = 4;
inline constexpr u32 kMaxOpParams = 12;

// Kinds of a per-operation parameter.
enum OpParamKind : u32 { kOpParamFloat = 0, kOpParamVector = 1, kOpParamMatrix = 2, kOpParamInt = 3 };

// One per-operation shader parameter. The values live in the owner's memory;
// the list only points at them. A null handle means the pass's shader has no
// parameter of that name, and the upload skips it.
struct OpParam {
  QTK::StringId name;
  const void* data = nullptr;
  u32 kind = kOpParamFloat;
  Platform::Fx::Handle handles[kRenderPasses] = {};
  u32 count = 1;  // more than 1: an array of that many elements
};

// Called by the queue with the shader about to draw, right before its
// CommitChanges, so that an owner can set per-object effect parameters.
class IRenderObjCallback {
 public:
  virtual void OnRenderCallback(Shader* shader) = 0;

 protected:
  ~IRenderObjCallback() = default;
};

class IRenderOp {
 public:
  IRenderOp() = default;
  IRenderOp(const IRenderOp&) = delete;
  IRenderOp& operator=(const IRenderOp&) = delete;
  virtual ~IRenderOp() = default;

  // Binds per-object state before a single draw.
  virtual void Setup(Shader* shader, u32 pass);
  // Starts an instanced batch headed by this operation.
  virtual void BeginInstances(Shader* shader, u32 pass);
  // Adds this operation's instance data to the batch.
  virtual void AddInstance(Shader* shader, u32 pass);
  // Primitive types are 4 triangle list and 5 triangle strip.
  virtual void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                            u32* primitiveType) = 0;
  virtual void GetVertexData(VertexBuffer** vertices, u32* startVertex) = 0;
  virtual Platform::Gfx::VertexDeclaration* GetVertexDeclaration() = 0;
  virtual void GetSortKey(u64* key) = 0;
  // Copies of the geometry the buffers hold for instanced drawing.
  virtual u32 GetMaxInstances();
  // Increment and decrement the owning object's use counter.
  virtual void AddOwnerRef() = 0;
  virtual void ReleaseOwnerRef() = 0;
  // Stores the material and selects the pass shaders again for the current flags.
  virtual void SetMaterial(Material* material);
  // Selects the shader of each pass from the material's variants for the flags.
  virtual void SetFlags(u32 flags);
  // Whether the operation is drawn in the blended list.
  virtual bool IsBlended() = 0;

  // Appends a parameter (handles null until the next resolution); ignored when
  // 12 are held.
  void AddParam(QTK::StringId name, u32 kind, const void* data, u32 count);
  // The handles of every parameter for one pass from that pass's shader.
  void ResolveParamHandles(u32 pass);
  void ResolveAllHandles();
  // Stores the shader for the pass and resolves that pass's handles, when it
  // differs from the one held.
  void SetPassShader(u32 pass, Shader* shader);

  Material* GetMaterial() const { return m_pMaterial; }
  Shader* GetShader(u32 pass) const { return pass < kRenderPasses ? m_shaders[pass] : nullptr; }
  u32 GetFlags() const { return m_nFlags; }
  u32 GetParamCount() const { return m_nParams; }
  const OpParam& GetParam(u32 i) const { return m_params[i]; }
  IRenderObjCallback* GetRenderCallback() const { return m_pCallback; }
  void SetRenderCallback(IRenderObjCallback* callback) { m_pCallback = callback; }

  u32 m_reserved = 0;
  u32 m_nActive = 1;  // the queue ignores an operation whose flag is 0
  u32 m_nParams = 0;
  Material* m_pMaterial = nullptr;  // the concrete class holds the reference
  u32 m_nFlags = kRenderNeverSet;
  // Distance from the camera plane to the near side of the owner's bounding
  // sphere, and the owner's radius squared; written by the owner each frame.
  float m_fDepth = 0.0f;
  float m_fSize = 0.0f;
  u64 m_sortKey = 0;
  Shader* m_shaders[kRenderPasses] = {};
  OpParam m_params[kMaxOpParams];
  QTK::u8 m_classData = 0;  // class data (an alpha-tested flag of some classes)
  IRenderObjCallback* m_pCallback = nullptr;
};

namespace RenderOp {
// The operation's sort key from its buffers and ranges: operations over the same
// buffers and ranges get equal keys and sort next to each other. Bits 48-63 fold
// the vertex buffer's device object, 32-47 its byte offset + the start vertex,
// 16-31 the index buffer's device object, 0-15 its first index + the start index.
void MakeSortKey(IRenderOp* op, const VertexBuffer* vertices, const IndexBuffer* indices, u32 startVertex,
                 u32 startIndex);
// The 16-bit fold of a value: the XOR of its 16-bit words.
QTK::u16 Fold(u64 value);
}  // namespace RenderOp

class IRenderObj : public ZMB::IRenderObj {
 public:
  IRenderObj();
  IRenderObj(const IRenderObj&) = delete;
  IRenderObj& operator=(const IRenderObj&) = delete;

  virtual void SetMesh(QTK::RCPtr<IMesh>& mesh) = 0;
  // False when the animation does not fit the mesh; the animation position
  // starts at now - start.
  virtual bool SetAnim(QTK::RCPtr<IRenderAnim>& anim, u32 now, u32 start, u32 auxTime);
  virtual void UpdateAnimation(u32 time);
  // Percent; negative plays backwards.
  virtual void SetAnimSpeed(i32 speed);
  virtual void SetMaterial(QTK::RCPtr<Material>& material) = 0;
  // Adds the object's operations to the queue.
  virtual void Submit(IRenderQueue* queue) = 0;
  // The world bounding sphere: the local centre through the world matrix, the
  // local radius times the uniform scale.
  virtual void UpdateBounds();
  // Called by the engine after the object was submitted in a frame.
  virtual void OnVisible();
  virtual void UpdateSkeleton();
  // Re-resolves every operation's parameter handles when the engine's shader
  // generation moved since the last resolution.
  virtual void RefreshShaderHandles();
  virtual u32 GetFrameCount();
  // Three hooks that only hold their places; nothing calls or overrides them.
  struct HookRecord {
    u32 value = 0;
  };
  virtual void ReservedHook17(HookRecord record);
  virtual void ReservedHook18();
  virtual void ReservedHook19(u32 value);
  // True keeps the object out of the shadow-map pass.
  virtual bool CastsNoShadow() = 0;
  // Centre and radius in object space.
  virtual const float* GetLocalSphere() = 0;
  // Min x, y, z, max x, y, z in object space.
  virtual const float* GetLocalBox() = 0;
  // World matrix from the transform.
  virtual void UpdateWorldMatrix();
  // Passes a changed flag word to every operation.
  virtual void SetFlags(u32 flags);
  virtual i32 FindBone(const char* name);
  virtual void GetBoneMatrix(i32 bone, QTK::Matrix4F* out);
  virtual u32 GetOpCount() = 0;
  virtual IRenderOp* GetOp(u32 index) = 0;
  virtual void SetFade(float fade);
  virtual float GetFade();
  virtual float GetOpacity() = 0;
  // Whether the material blends.
  virtual bool IsTransparent() = 0;
  // The terrain patch tree's cell handle; returns the value stored.
  virtual i32 SetCellHandle(i32 handle);
  virtual i32 GetCellHandle();
  virtual u32 GetTypeId() = 0;

  // Stores the callback into every operation.
  void SetOpsParam(IRenderObjCallback* callback);
  // Appends the parameter to every operation that holds fewer than 12.
  void AddToOpsList(QTK::StringId name, u32 kind, const void* data, u32 count);
  void SetOpsDepth(float depth);
  void SetOpsSize(float size);
  // Resolves every operation's handles for the four passes.
  void ResolveOpsHandles();

  u32 GetFlags() const { return m_nFlags; }

  u32 m_nShaderGeneration;
  u32 m_nActive = 1;  // the submission skips an object whose flag is 0
  // Rotation rows, position and uniform scale: the input of MatrixFrom3x4. A
  // NaN position x marks an object not placed yet.
  Frame m_transform;
  QTK::SphereF m_worldSphere;  // set by UpdateBounds
  u32 m_nFlags = kRenderNeverSet;
  float m_fFade = 1.0f;
  i32 m_nCellHandle = -1;
  i32 m_nReserved = -1;
  u32 m_nLastDrawnFrame = 0;
  u32 m_nUseCount = 0;
  float m_fShadowDistance = 0.0f;
  u32 m_nSubmitStamp = 1;
  QTK::Matrix4F m_world;
  u32 m_nOwnerFlags = 0;  // the game object's flag word
  // The flag word the submission starts from (its own bits are re-derived
  // each frame).
  u32 m_nBaseFlags = 0;
  // The position in the render-object collector's list; -1 in none.
  i32 m_nCollectorIndex = -1;
  // The culling's cached view distances (renderer units; -1: none).
  QTK::i16 m_nViewNear = -1;
  QTK::i16 m_nViewFar = -1;
};

}  // namespace VNX
