// Trails: ribbons a game object leaves behind a moving part of its parent. A
// trail is a game object of its own (visual class 2) attached to its parent;
// its game render object owns a TrailRenderObj. At fixed time steps the trail
// samples the world positions of two to eight spots of the parent, one vertex
// per spot, into a ring of samples; consecutive samples are joined by rows of
// quads and drawn in one indexed draw with "VNX/trail.fx".
//
// Every trail shares the module state (Trails): one static vertex buffer with
// a slot of 8 x L vertices per trail, one vertex declaration, the shader and
// one index buffer per spot count. The index buffer of spot count s holds the
// rows of the ring twice over, so that the live rows of any head position are
// one contiguous index range.
//
// Engine variables: "vnx.MaxTrails" (slots; 0, the default, switches trails
// off) and "vnx.MaxTrailLength" (L, at least 2) are read once, when the first
// trail is set up; "vnx.TrailSamplingTime" (ms, at least 5) at every advance;
// "vnx.HideTrails" keeps trails from being submitted while sampling goes on.
//
// Threads: everything runs on the main thread, where culling and the render
// queues run; nothing here takes a lock.
#pragma once
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/crRefCounted.h"
#include "vnx/device/reBuffers.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/render/reRenderTags.h"

namespace ZMB {
class GameObject;
}

namespace VNX {

class TrailRenderObj;

// One sample vertex: the spot's world position in renderer units, then u (the
// ring position x 2048 / (L - 1)) and v (the spot number x 2048 / (s - 1)).
struct TrailVertex {
  float position[3];
  QTK::i16 uv[2];
};
static_assert(sizeof(TrailVertex) == 16, "trail vertices are 16 bytes");

namespace Trails {

inline constexpr u32 kMaxSpots = 8;
// The longest ring: every index of a slot (up to 8 x L - 1) must fit in 16 bits.
inline constexpr i32 kMaxLength = 8192;
inline constexpr const char* kShaderName = "VNX/trail.fx";

struct State {
  // -1 before the first use; then "vnx.MaxTrails" (0: trails off); 0 after Done.
  i32 marker = -1;
  i32 length = 0;  // L
  // One byte per slot, 1 = in use. Kept after Done: trails destroyed later
  // still clear their slot in it.
  std::vector<u8> slots;
  VertexBuffer vertices;
  Gfx::VertexDeclaration* declaration = nullptr;
  QTK::RCPtr<Shader> shader;
  // Entries 2 to 8 by spot count; each built by the first trail of its count.
  IndexBuffer* indices[kMaxSpots + 1] = {};
};
State& Get();

// Reads the variables and makes the slot table, the vertex buffer, the
// declaration and takes the shader; runs only while the marker is negative.
// False when trails are off.
bool Init();
// The index buffer of the spot count (2 to 8), unless it is built already.
void BuildIndexBuffer(u32 spotCount);
// Writes the 12 (L - 1)(s - 1) indices of spot count s: 2 (L - 1) rows, row i
// joining ring position i mod L to (i + 1) mod L, s - 1 quads each.
void FillIndices(QTK::u16* out, u32 length, u32 spotCount);
// Releases the shader, the buffers and the declaration; trails stay off.
void Done();
// Back to the state before the first use (the slot table emptied): a new
// engine in the same process starts trails afresh.
void Reset();

}  // namespace Trails

// The render object of a trail: its own single render operation.
class TrailRenderObj : public IRenderObj, public IRenderOp {
 public:
  TrailRenderObj();
  // Gives the slot back when the slot table exists.
  ~TrailRenderObj() override;

  // Called by the culling for every attached trail object whose render object
  // exists, with the time at which the parent is drawn: sets the trail up
  // while it has no slot, records the first time, then samples every step of
  // "vnx.TrailSamplingTime" up to the time (every missed step, no cap).
  static void Advance(ZMB::GameObject* trail, TrailRenderObj* render, i32 time);
  // The set-up Advance runs while the slot is -1; false leaves it at -1.
  static bool Setup(TrailRenderObj* render, ZMB::GameObject* trail);
  // Writes one sample of the owner's spots at the ring's next position.
  void AddSample(IRenderObj* owner);

  // --- render object
  i32 GetStateIndex() override { return -1; }
  void SetMesh(QTK::RCPtr<IMesh>&) override {}
  bool SetAnim(QTK::RCPtr<IRenderAnim>&, u32, u32, u32) override { return false; }
  void UpdateAnimation(u32) override {}
  void SetAnimSpeed(i32) override {}
  // The trail's material comes only from its "texture" property.
  void SetMaterial(QTK::RCPtr<Material>&) override {}
  void SetMaterial(Material*) override {}
  // Adds the operation when it holds two samples and trails are not hidden.
  void Submit(IRenderQueue* queue) override;
  void UpdateBounds() override {}
  void OnVisible() override {}
  void UpdateSkeleton() override {}
  u32 GetFrameCount() override { return 0; }
  bool CastsNoShadow() override { return true; }
  const float* GetLocalSphere() override { return m_localSphere; }
  const float* GetLocalBox() override { return m_localBox; }
  // Both faces store the flag word; the shaders stay the trail's own.
  void SetFlags(u32 flags) override;
  u32 GetOpCount() override { return 1; }
  IRenderOp* GetOp(u32) override { return this; }
  float GetOpacity() override { return GetFade(); }
  bool IsTransparent() override { return true; }
  u32 GetTypeId() override { return kTagTrailRenderObj; }

  // --- render operation
  // The identity world (the vertices are in world space), the material and
  // the operation's "Phase" and "LengthScale".
  void Setup(Shader* shader, u32 pass) override;
  void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                    u32* primitiveType) override;
  void GetVertexData(VertexBuffer** vertices, u32* startVertex) override;
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override;
  void GetSortKey(u64* key) override;
  void AddOwnerRef() override { ++m_nUseCount; }
  void ReleaseOwnerRef() override { --m_nUseCount; }
  bool IsBlended() override { return true; }

  i32 GetSlot() const { return m_slot; }
  u32 GetSpotCount() const { return m_spotCount; }
  u32 GetLength() const { return m_length; }
  u32 GetCount() const { return m_count; }
  u32 GetHead() const { return m_head; }
  i32 GetLastTime() const { return m_lastTime; }
  float GetPhase() const { return m_phase; }
  float GetLengthScale() const { return m_lengthScale; }
  const i32* GetSpots() const { return m_spots; }
  Material& GetTrailMaterial() { return m_material; }

  using IRenderObj::GetFlags;

 private:
  i32 m_slot = -1;
  u32 m_spotCount = 0;
  u32 m_length = 0;
  u32 m_count = 0;
  u32 m_head = 0;
  i32 m_lastTime = 0;
  float m_phase = 0.0f;
  float m_lengthScale = 0.0f;
  Material m_material;
  i32 m_spots[Trails::kMaxSpots] = {};
  float m_localSphere[4] = {};
  float m_localBox[6] = {};
};

}  // namespace VNX
