// Particle drawing. Every frame the visible particle systems are written as
// quads into one shared dynamic vertex buffer, four packed 32-byte vertices per
// particle, and drawn through the render queues. A system's quads are
// rewritten only after it has stepped; in between only the tween factor moves,
// and the shaders blend each particle between its last two states.
//
// ParRenderer holds the device resources (two vertex declarations, the vertex
// stack, the static index buffer), the eight particle shaders, the particle
// budget, the list of every particle render object and the frame's visible
// list. ParRenderObj is the render object of one game object shown as a
// particle effect: it owns one live system and two operations per render group
// of it (camera-facing and oriented quads).
//
// Threads: everything here runs on the main thread. UpdateAll, BuildOps, the
// world-matrix hand-over in UpdateBounds and the object's construction and
// destruction hold the particle lock; the draw reads only what SubmitOps
// copied into the operations.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/stats/crStats.h"
#include "vnx/device/reBuffers.h"
#include "vnx/particles/parManager.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShader.h"

namespace ZMB {
class SceneParams;
}

namespace VNX {

class IRenderQueue;
struct Frustum;
class ParRenderObj;

// One particle vertex (stream 0 of both declarations).
struct ParVertex {
  QTK::i16 pos0[4];  // POSITION0
  QTK::i16 pos1[4];  // POSITION1
  u32 color0;        // COLOR0, 0xAARRGGBB
  QTK::i16 tex[4];   // TEXCOORD0
  u32 color1;        // COLOR1
};
static_assert(sizeof(ParVertex) == 32, "particle vertices are 32 bytes");

// The twelve effect parameters the particle operations set, looked up by name
// whenever the shader binds them.
class PaShaderData : public IShaderData {
 public:
  enum Index {
    kTweenFactor, kDiffuseMap, kDiffuseRemap, kNormalMap, kNormalRemap, kSunDirWorld, kSunColor, kSkyColor,
    kFogColor, kWorldView, kProjection, kWorldViewProjection, kCount
  };
  static const char* const kNames[kCount];
  void Bind(Shader* shader) override;
  bool OwnedByShader() override { return false; }
  FxHandle handles[kCount] = {};
};

class ParRenderer : public QTK::StatsSender {
 public:
  // The budget's upper limit: every vertex index must fit in 16 bits.
  static constexpr i32 kMaxBudget = 16384;
  // Shader slots: bit 0 oriented, bit 1 normal map, bit 2 view-dependent opacity.
  static constexpr int kShaderCount = 8;
  static const char* const kShaderKeys[kShaderCount];

  // Makes the declarations, the buffers for "vnx.MaxParticles" (clamped into
  // 0..16384) and takes the shaders; becomes the renderer.
  explicit ParRenderer(Gfx::Device* device);
  ~ParRenderer() override;
  ParRenderer(const ParRenderer&) = delete;
  ParRenderer& operator=(const ParRenderer&) = delete;

  // The renderer, null while there is none.
  static ParRenderer* Get();

  void Update() override {}
  std::string GetStats(float elapsedSeconds, int frames) override;

  // Whether two emitters may share one render group.
  static bool SameRenderBatch(const Particles::Behavior& a, const Particles::Behavior& b);

  // The particle clock's last step (the fixed-step clock the engine advances
  // the systems with).
  Particles::StepClock stepClock;

  i32 GetMaxParticles() const { return m_maxParticles; }
  IDynVbStack* GetVertexStack() const { return m_stack; }
  IndexBuffer& GetIndexBuffer() { return m_indices; }
  Gfx::VertexDeclaration* GetDeclaration(bool oriented) const { return m_declarations[oriented ? 1 : 0]; }
  Shader* GetShader(int slot) const { return slot >= 0 && slot < kShaderCount ? m_shaders[slot].Get() : nullptr; }

  // --- the frame, set by the engine
  // The view being built: its first (near) plane sorts and orders the
  // particles; its view matrix goes to the systems with their world matrices.
  void SetBuildView(const QTK::Plane4F& nearPlane, const QTK::Matrix4F& view) {
    m_nearPlane = nearPlane;
    m_view = view;
  }
  const QTK::Plane4F& GetNearPlane() const { return m_nearPlane; }
  const QTK::Matrix4F& GetViewMatrix() const { return m_view; }
  // The realm's scene parameters and the render time the sun and sky are read at.
  void SetScene(ZMB::SceneParams* scene, i32 renderTimeMs) {
    m_scene = scene;
    m_renderTimeMs = renderTimeMs;
  }
  ZMB::SceneParams* GetScene() const { return m_scene; }
  i32 GetRenderTimeMs() const { return m_renderTimeMs; }

  // --- the visible list and the object list
  void AddVisible(ParRenderObj* object, IRenderQueue* queue) { m_visible.emplace_back(object, queue); }
  size_t GetVisibleCount() const { return m_visible.size(); }
  const std::vector<ParRenderObj*>& GetObjects() const { return m_objects; }
  // Appends the object and returns its position.
  i32 AddObject(ParRenderObj* object);
  // Moves the last object into the position and shortens the list.
  void RemoveObject(i32 index);
  // Takes the object's entries out of the visible list.
  void DropVisible(ParRenderObj* object);

  // The sort buffer, grown to hold n pairs.
  struct SortPair {
    float key;
    i32 index;
  };
  SortPair* SortBuffer(size_t n);

  // The per-frame pass: see UpdateAll.
  void UpdateAllObjects();
  // The engine's one call while it collects the main view, after the objects
  // submitted themselves: the view being built, the realm's scene at the
  // render time, then the pass under the particle lock.
  void CollectFrame(const QTK::Plane4F& nearPlane, const QTK::Matrix4F& view, ZMB::SceneParams* scene,
                    i32 renderTimeMs);
  // Statistics of SubmitOps.
  void CountVisible(i32 particles) {
    m_visibleSystems += 1;
    m_visibleParticles += particles;
  }

 private:
  void Resize();
  void FillIndices();
  void ReleaseBuffers();

  Gfx::Device* m_device = nullptr;
  Gfx::VertexDeclaration* m_declarations[2] = {};
  QTK::RCPtr<Shader> m_shaders[kShaderCount];
  i32 m_maxParticles = 0;
  IDynVbStack* m_stack = nullptr;
  IndexBuffer m_indices;
  std::vector<SortPair> m_sort;
  std::vector<ParRenderObj*> m_objects;
  std::vector<std::pair<ParRenderObj*, IRenderQueue*>> m_visible;
  std::vector<ParRenderObj*> m_distinct;
  QTK::Plane4F m_nearPlane{0, 0, 1, 0};
  QTK::Matrix4F m_view;
  ZMB::SceneParams* m_scene = nullptr;
  i32 m_renderTimeMs = 0;
  // Sums of SubmitOps and the frames they were collected over.
  QTK::i64 m_visibleSystems = 0, m_visibleParticles = 0, m_frames = 0;
};

class ParRenderObj : public IRenderObj {
 public:
  // Draws one render group's particles of one kind.
  class ParRenderOp : public IRenderOp {
   public:
    ParRenderOp() = default;
    ~ParRenderOp() override;

    void Setup(Shader* shader, u32 pass) override;
    void GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex, u32* indexCount,
                      u32* primitiveType) override;
    void GetVertexData(VertexBuffer** out, u32* startVertex) override;
    Gfx::VertexDeclaration* GetVertexDeclaration() override { return declaration; }
    void GetSortKey(u64* key) override;
    u32 GetMaxInstances() override { return 1; }
    void AddOwnerRef() override;
    void ReleaseOwnerRef() override;
    bool IsBlended() override { return true; }

    // Takes the group's textures, blend mode, space and shader from the system.
    void SetupGroup(Particles::IRenderObj* owner, i32 renderGroup, bool isOriented);
    // Writes the vertices of the group's particles of this kind: into the
    // vertex stack through the world matrix, in the sort order when given.
    void WriteVertices(const QTK::Matrix4F& objectWorld, const ParRenderer::SortPair* order);
    // Its steps: the box, centre and half extent of the particles of this
    // operation (their count, also stored), then their quads into memory of
    // 4 x count vertices.
    i32 MeasureBox(const QTK::Matrix4F& objectWorld);
    void WriteQuads(ParVertex* out, const QTK::Matrix4F& objectWorld, const ParRenderer::SortPair* order) const;
    bool Belongs(const Particles::Particle& p) const;

    Particles::IRenderObj* system = nullptr;
    VertexBuffer vertices;
    i32 group = 0;
    bool oriented = false;
    std::vector<i32> textureIds;
    i32 texture = -1, normalMap = -1;
    u32 srcBlend = Gfx::kBlendOne, destBlend = Gfx::kBlendOne;
    Gfx::VertexDeclaration* declaration = nullptr;
    float tween = 0;
    float depthBias = 0;
    QTK::Vector3F centre, halfExtent, boxMin, boxMax;
    QTK::Matrix4F world;
    i32 opParam = 0;
    bool fogToBlack = false;
    bool worldSpace = false;
    i32 count = 0;
    bool constDir = false;
    QTK::Vector3F constDirection;
  };

  // Use Particles::CreateRenderObj; the name must have a prototype.
  ParRenderObj(QTK::StringId name, i32 bornAnimMs);
  ~ParRenderObj() override;

  // --- render object
  void SetMesh(QTK::RCPtr<IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<Material>&) override {}
  void Submit(IRenderQueue* queue) override;
  void UpdateBounds() override;
  bool CastsNoShadow() override { return true; }
  const float* GetLocalSphere() override { return localSphere; }
  const float* GetLocalBox() override { return localBox; }
  u32 GetOpCount() override { return u32(submittedCount); }
  IRenderOp* GetOp(u32 index) override {
    return index < u32(submittedCount) ? submitted[index] : nullptr;
  }
  float GetOpacity() override { return 1.0f; }
  bool IsTransparent() override { return true; }
  u32 GetTypeId() override { return kTypeId; }
  static constexpr u32 kTypeId = 681;

  // --- particle drawing
  // Rebuilds the operations from the system's render groups.
  void BuildOps();
  // Queues the operations that have vertices with the tween, world matrix and depth.
  void SubmitOps(IRenderQueue* queue);
  // Rewrites every operation's vertices.
  void FillVertices();
  // The system's particles by descending distance along the near plane.
  void SortParticles();
  // Gives back every operation's vertex range.
  void FreeBuffers();
  static void FreeAllBuffers();

  Particles::IRenderObj* GetSystem() const { return system; }
  i32 GetAllOpCount() const { return opCount; }
  ParRenderOp* GetAllOp(i32 i) const { return i >= 0 && i < opCount ? ops[size_t(i)] : nullptr; }
  bool IsFilled() const { return filled; }
  bool IsSorted() const { return sorted; }
  i32 GetFillTime() const { return fillTimeMs; }
  i32 GetFillPrevTime() const { return fillPrevTimeMs; }
  i32 GetListIndex() const { return listIndex; }
  void SetListIndex(i32 index) { listIndex = index; }

 private:
  Particles::IRenderObj* system = nullptr;
  i32 fillTimeMs = 0, fillPrevTimeMs = 0;
  float localSphere[4] = {};
  float localBox[6] = {};
  std::vector<ParRenderOp*> ops;
  i32 opCount = 0;
  bool sorted = false;
  i32 listIndex = -1;
  bool filled = false;
  std::vector<IRenderOp*> submitted;
  i32 submittedCount = 0;
};

namespace Particles {
// The render object of a game object shown as the named effect, born at the
// animation time; null when the name has no prototype.
ParRenderObj* CreateRenderObj(QTK::StringId name, i32 bornAnimMs);
// The frame's particle pass: rewrites the visible systems that stepped (cut to
// the budget together), writes newly visible ones, then queues every visible
// object's operations. The caller holds the particle lock.
void UpdateAll();
}  // namespace Particles

}  // namespace VNX
