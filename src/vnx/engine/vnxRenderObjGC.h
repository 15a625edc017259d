// The render-object collector and the frame hooks.
//
// The collector keeps two dense lists: game objects whose render object may be
// dropped after it has not been drawn for a while, and render objects left
// behind by destroyed game objects (a fading smoke cloud), destroyed once they
// are finished. Each frame it visits a slice of each list: all of a list
// shorter than 64 entries, else a 64th of it. Every render object records its
// own position in its list (-1 in none), so removal swaps the last entry in.
//
// Threads: every operation runs under the global Lua lock, which the frame
// start takes around Update and which game-object destruction already holds;
// render objects are only created and dropped on the main thread.
//
// Frame hooks are called around the collection of every main view; a hook
// enters the registry through FrameHooks::Register and leaves it when it is
// destroyed.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"

namespace ZMB {
class GameObject;
}

namespace VNX {

class IRenderObj;

class RenderObjGC : public QTK::StatsSender {
 public:
  static constexpr QTK::i32 kStatsKey = 900;
  // Frames without a draw after which a render object may go.
  static constexpr QTK::u32 kIdleFrames = 200;

  RenderObjGC();
  ~RenderObjGC() override;
  RenderObjGC(const RenderObjGC&) = delete;
  RenderObjGC& operator=(const RenderObjGC&) = delete;

  void Update() override {}
  std::string GetStats(float, int) override { return std::string(); }

  // Watches the object through its render object (the object's own unless one
  // is given: a render object under construction is not stored yet). Nothing
  // when that render object is already in a list.
  void AddObject(ZMB::GameObject* object, IRenderObj* renderObj = nullptr);
  void RemoveObject(ZMB::GameObject* object, IRenderObj* renderObj = nullptr);
  // A render object without a game object, destroyed when it is finished.
  void AddRenderObj(IRenderObj* renderObj);
  void RemoveRenderObj(IRenderObj* renderObj);

  // Visits a slice of both lists at the frame counter's value.
  void Update(QTK::u32 frame);
  // Drops every watched object's render object and destroys every detached one.
  void ReleaseAll();

  const std::vector<ZMB::GameObject*>& GetObjects() const { return m_objects; }
  const std::vector<IRenderObj*>& GetDetached() const { return m_detached; }
  QTK::u32 GetObjectCursor() const { return m_objectCursor; }
  QTK::u32 GetDetachedCursor() const { return m_detachedCursor; }

 private:
  // Destroys a detached render object, taking it out of the terrain's patch
  // tree first.
  static void DestroyDetached(IRenderObj* renderObj);
  // Whether a particle render object's effect has run out.
  static bool IsFinishedEffect(IRenderObj* renderObj);
  void RemoveObjectAt(QTK::u32 index);
  void RemoveDetachedAt(QTK::u32 index);

  std::vector<ZMB::GameObject*> m_objects;
  std::vector<IRenderObj*> m_detached;
  QTK::u32 m_objectCursor = 0;
  QTK::u32 m_detachedCursor = 0;
};

// How many entries of a list of the size one frame visits.
QTK::u32 CollectorSliceSize(size_t size);

// Code called before and after the collection of each main view.
class IFrameHooks {
 public:
  // Takes the hook off the registry (its first entry, when it has one).
  virtual ~IFrameHooks();
  virtual void OnFrameBegin() {}
  virtual void OnFrameEnd() {}
};

namespace FrameHooks {
// Appends the hook (a hook registered twice is called twice).
void Register(IFrameHooks* hook);
// Removes the first entry equal to the hook.
void Unregister(IFrameHooks* hook);
void CallFrameBegin();
void CallFrameEnd();
size_t GetCount();
}  // namespace FrameHooks

}  // namespace VNX
