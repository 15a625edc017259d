// The render-object collector and the frame-hook registry.
#include "vnx/engine/vnxRenderObjGC.h"

#include <algorithm>

#include "vnx/engine/vnxRealmTerrain.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parRenderObj.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

// Gives null for a null pointer and for a render object of another class; callers test for both at
// once.
IRenderObj* AsRenderObj(ZMB::IRenderObj* r) { return dynamic_cast<IRenderObj*>(r); }

}  // namespace

// 63 entries give 63, 64 give 1 and 6400 give 100, so a long list takes about 64 frames or a
// little more to go round.
QTK::u32 CollectorSliceSize(size_t size) {
  return static_cast<QTK::u32>(size < 64 ? size : size / 64);
}

RenderObjGC::RenderObjGC() : QTK::StatsSender(kStatsKey) {}

RenderObjGC::~RenderObjGC() {
  ReleaseAll();
  m_objects.shrink_to_fit();
  m_detached.shrink_to_fit();
}

// One index field serves both lists, so a render object already in either of them is refused here.
void RenderObjGC::AddObject(ZMB::GameObject* object, IRenderObj* r) {
  if (!object) return;
  if (!r) r = AsRenderObj(object->GetRenderObj());
  if (!r || r->m_nCollectorIndex != -1) return;
  r->m_nCollectorIndex = static_cast<QTK::i32>(m_objects.size());
  m_objects.push_back(object);
}

void RenderObjGC::RemoveObject(ZMB::GameObject* object, IRenderObj* r) {
  if (!object) return;
  if (!r) r = AsRenderObj(object->GetRenderObj());
  if (!r) return;
  const QTK::i32 index = r->m_nCollectorIndex;
  // The index may be a position in the detached list, so the entry found there must be this very
  // object before it is removed.
  if (index < 0 || static_cast<size_t>(index) >= m_objects.size() || m_objects[index] != object) return;
  r->m_nCollectorIndex = -1;
  RemoveObjectAt(static_cast<QTK::u32>(index));
}

// The list must not be empty. Removing index 2 of 5 moves entry 4 into place 2 and rewrites its
// index; the removed entry's own index is the caller's to clear.
void RenderObjGC::RemoveObjectAt(QTK::u32 index) {
  const size_t last = m_objects.size() - 1;
  if (index != last) {
    m_objects[index] = m_objects[last];
    if (IRenderObj* moved = AsRenderObj(m_objects[index]->GetRenderObj()))
      moved->m_nCollectorIndex = static_cast<QTK::i32>(index);
  }
  m_objects.pop_back();
}

void RenderObjGC::AddRenderObj(IRenderObj* r) {
  if (!r || r->m_nCollectorIndex != -1) return;
  r->m_nCollectorIndex = static_cast<QTK::i32>(m_detached.size());
  m_detached.push_back(r);
}

// The same check as in RemoveObject: an index that belongs to the object list finds another entry,
// or none, and nothing happens.
void RenderObjGC::RemoveRenderObj(IRenderObj* r) {
  if (!r) return;
  const QTK::i32 index = r->m_nCollectorIndex;
  if (index < 0 || static_cast<size_t>(index) >= m_detached.size() || m_detached[index] != r) return;
  r->m_nCollectorIndex = -1;
  RemoveDetachedAt(static_cast<QTK::u32>(index));
}

void RenderObjGC::RemoveDetachedAt(QTK::u32 index) {
  const size_t last = m_detached.size() - 1;
  if (index != last) {
    m_detached[index] = m_detached[last];
    m_detached[index]->m_nCollectorIndex = static_cast<QTK::i32>(index);
  }
  m_detached.pop_back();
}

// The type id is tested before the static cast, which is valid for particle render objects alone.
// One without a system counts as finished.
bool RenderObjGC::IsFinishedEffect(IRenderObj* r) {
  if (r->GetTypeId() != ParRenderObj::kTypeId) return false;
  const Particles::IRenderObj* system = static_cast<ParRenderObj*>(r)->GetSystem();
  return !system || system->IsAlive() == 0;
}

void RenderObjGC::DestroyDetached(IRenderObj* r) {
  if (TerrainSystem* system = GetRealmTerrainSystem()) system->RemoveObject(r);
  delete r;
}

void RenderObjGC::Update(QTK::u32 frame) {
  // The watched objects.
  QTK::u32 n = CollectorSliceSize(m_objects.size());
  if (m_objectCursor >= m_objects.size()) m_objectCursor = 0;
  // The count is fixed before the loop while removals shorten the list, hence the extra test for
  // empty.
  for (QTK::u32 k = 0; k < n && !m_objects.empty(); ++k) {
    ZMB::GameObject* o = m_objects[m_objectCursor];
    IRenderObj* r = AsRenderObj(o->GetRenderObj());
    // Covers an object that has lost its render object or got another one; the index of the
    // present render object is left alone.
    if (!r || r->m_nCollectorIndex != static_cast<QTK::i32>(m_objectCursor)) {
      // The entry no longer matches its object's render object: drop it alone.
      RemoveObjectAt(m_objectCursor);
    } else if (r->m_nLastDrawnFrame + kIdleFrames < frame || IsFinishedEffect(r)) {
      // Index and entry go before the object lets go of its render object, so a RemoveObject call
      // reached from there would find -1 and do nothing. An object last drawn at frame 1000 goes
      // from frame 1201 on, or sooner if its effect has finished.
      r->m_nCollectorIndex = -1;
      RemoveObjectAt(m_objectCursor);
      o->SetRenderObj(nullptr);
    }
    // After a removal the former last entry sits at the cursor and this step passes over it; it is
    // looked at on a later visit.
    if (++m_objectCursor >= m_objects.size()) m_objectCursor = 0;
  }
  // The detached render objects.
  n = CollectorSliceSize(m_detached.size());
  if (m_detachedCursor >= m_detached.size()) m_detachedCursor = 0;
  for (QTK::u32 k = 0; k < n && !m_detached.empty(); ++k) {
    IRenderObj* r = m_detached[m_detachedCursor];
    const QTK::u32 last = r->m_nLastDrawnFrame;
    // A last-drawn frame of 0 exempts a detached render object from the idle test, unlike the
    // watched ones above; it can then go only as a finished effect.
    if ((last != 0 && last + kIdleFrames < frame) || IsFinishedEffect(r)) {
      r->m_nCollectorIndex = -1;
      RemoveDetachedAt(m_detachedCursor);
      DestroyDetached(r);
    }
    if (++m_detachedCursor >= m_detached.size()) m_detachedCursor = 0;
  }
}

void RenderObjGC::ReleaseAll() {
  while (!m_objects.empty()) {
    ZMB::GameObject* o = m_objects.front();
    // As in Update, the index is cleared and the entry removed before the render object is
    // dropped, and the list shrinks by one on each pass, so the loop ends.
    if (IRenderObj* r = AsRenderObj(o->GetRenderObj())) r->m_nCollectorIndex = -1;
    RemoveObjectAt(0);
    o->SetRenderObj(nullptr);
  }
  while (!m_detached.empty()) {
    IRenderObj* r = m_detached.front();
    r->m_nCollectorIndex = -1;
    RemoveDetachedAt(0);
    DestroyDetached(r);
  }
  m_objectCursor = m_detachedCursor = 0;
}

// --- Frame hooks ----------------------------------------------------------------

namespace {
// A local static is made on first use, so hooks may register while other static objects are still
// being constructed.
std::vector<IFrameHooks*>& HookList() {
  static std::vector<IFrameHooks*> hooks;
  return hooks;
}
bool IsRegistered(IFrameHooks* hook) {
  const std::vector<IFrameHooks*>& list = HookList();
  return std::find(list.begin(), list.end(), hook) != list.end();
}
}  // namespace

IFrameHooks::~IFrameHooks() { FrameHooks::Unregister(this); }

namespace FrameHooks {

void Register(IFrameHooks* hook) {
  if (hook) HookList().push_back(hook);
}

// Does nothing for a hook that is not registered, so the destructor can call it for every hook.
void Unregister(IFrameHooks* hook) {
  std::vector<IFrameHooks*>& list = HookList();
  const auto it = std::find(list.begin(), list.end(), hook);
  if (it != list.end()) list.erase(it);
}

void CallFrameBegin() {
  // Runs over a copy, since a hook may change the registry and invalidate its iterators. One added
  // during the calls waits for the next round.
  const std::vector<IFrameHooks*> hooks = HookList();
  // A hook may leave the registry while the others run.
  for (IFrameHooks* h : hooks)
    if (IsRegistered(h)) h->OnFrameBegin();
}

void CallFrameEnd() {
  const std::vector<IFrameHooks*> hooks = HookList();
  for (IFrameHooks* h : hooks)
    if (IsRegistered(h)) h->OnFrameEnd();
}

size_t GetCount() { return HookList().size(); }

}  // namespace FrameHooks

}  // namespace VNX
