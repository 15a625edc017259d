// The render queue: the render operations submitted for one view and one
// render pass during a frame, drawn with few state changes. Opaque operations
// are grouped by shader (one bucket per shader sort index) with equal geometry
// next to each other, blended ones drawn back to front, depth pre-pass ones cut
// down to the largest on screen; equal geometry that follows itself is drawn
// as one instanced call. A queue belongs to one view and takes no lock.
#pragma once
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace Platform::Gfx {
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;
}  // namespace Platform::Gfx

namespace VNX {

using QTK::i32;
using QTK::u16;
using QTK::u32;
using QTK::u64;

class IRenderOp;
class IndexBuffer;
class Shader;
class VertexBuffer;

// Called by a queue right before every draw of a single operation (never for
// instanced batches).
class IRenderQueueHook {
 public:
  virtual void BeforeDraw() = 0;

 protected:
  ~IRenderQueueHook() = default;
};

class IRenderQueue {
 public:
  virtual ~IRenderQueue() = default;
  // Returns the pass stored.
  virtual i32 SetPass(i32 pass) = 0;
  // Empties every list; capacities stay for the next frame.
  virtual void Clear() = 0;
  virtual void Add(IRenderOp* op) = 0;
  virtual void DrawOpaque(bool objectBlending) = 0;
  virtual void DrawZPass() = 0;
  virtual void DrawSorted() = 0;
  virtual u32 GetOpCount() = 0;
  // The hook called before each single draw (null: none).
  virtual void SetOption(IRenderQueueHook* hook) = 0;
};

// One accepted operation: the operation and its pass shader from Add, the
// rest filled from the operation just before drawing.
struct QueueEntry {
  VertexBuffer* vertices = nullptr;
  Platform::Gfx::VertexBuffer* d3dVertices = nullptr;
  u32 vertexStart = 0;  // the buffer's byte offset + the start vertex (a grouping value)
  IndexBuffer* indices = nullptr;
  Platform::Gfx::IndexBuffer* d3dIndices = nullptr;
  u32 startIndex = 0;
  u32 indexCount = 0;
  u32 vertexCount = 0;
  Platform::Gfx::VertexDeclaration* declaration = nullptr;
  IRenderOp* op = nullptr;
  Shader* shader = nullptr;
  float depth = 0.0f;
  float sizeRatio = 0.0f;
  u32 primitiveType = 0;
  u64 sortKey = 0;
};

class RenderQueue : public IRenderQueue {
 public:
  // The most operations one list takes per frame: lists are sorted through
  // 16-bit indices.
  static constexpr u32 kMaxListOps = 65536;

  // A new queue with pass -1 (it accepts nothing until SetPass), no hook.
  static RenderQueue* Create(void* owner);
  ~RenderQueue() override = default;

  i32 SetPass(i32 pass) override;
  void Clear() override;
  void Add(IRenderOp* op) override;
  void DrawOpaque(bool objectBlending) override;
  void DrawZPass() override;
  void DrawSorted() override;
  u32 GetOpCount() override { return m_opCount; }
  void SetOption(IRenderQueueHook* hook) override { m_hook = hook; }

  void* GetOwner() const { return m_owner; }
  i32 GetPass() const { return m_pass; }

 private:
  using List = std::vector<QueueEntry>;
  explicit RenderQueue(void* owner) : m_owner(owner) {}

  void FillEntries();
  static void FillEntry(QueueEntry& e);
  // Orders the scratch array over the list (the entries stay where they are).
  void Sort(const List& list, bool stable);
  void DrawList(const List& list);
  void Draw(const QueueEntry& e, u32 batch);

  void* m_owner;
  std::vector<List> m_buckets;
  List m_blended;
  List m_zpass;
  std::vector<u16> m_scratch;
  u32 m_opCount = 0;
  i32 m_pass = -1;
  IRenderQueueHook* m_hook = nullptr;
  bool m_dirty = false;
  // The z-pass selection before it replaces the z-pass list, and whether this
  // frame's overflow was logged.
  List m_zpassCut;
  bool m_overflowLogged = false;
};

}  // namespace VNX
