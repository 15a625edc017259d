/*
 * Builds render views and tears them down: the constructor supplies the view defaults and a
 * parameter block, Create adds the four queues, and the destructor frees whichever of these the
 * view holds.
 */
#include "vnx/view/reRenderView.h"

namespace VNX {

RenderView::RenderView() : params(new RenderParams()) { view.InitDefaults(); }

RenderView::~RenderView() {
  for (IRenderQueue*& q : queues) {
    delete q;
    q = nullptr;
  }
  delete params;
  params = nullptr;
  ClearTerrain();
  terrain.shrink_to_fit();
}

void RenderView::Create(void* owner, RenderView* (&pair)[2]) {
  for (RenderView*& v : pair) {
    v = new RenderView();
    for (IRenderQueue*& q : v->queues) q = RenderQueue::Create(owner);
    v->queues[2]->SetPass(3);
    v->queues[3]->SetPass(2);
  }
}

void RenderView::DestroyPair(RenderView* (&pair)[2]) {
  for (RenderView*& v : pair) {
    delete v;
    v = nullptr;
  }
}

void RenderView::ClearTerrain() { terrain.clear(); }

void RenderView::ClearFrame() {
  ClearTerrain();
  // A view made by the constructor alone has null queues, hence the test.
  for (int i : {0, 1, 3, 2})
    if (queues[i]) queues[i]->Clear();
}

}  // namespace VNX
