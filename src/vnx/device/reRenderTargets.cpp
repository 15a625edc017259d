#include "vnx/device/reRenderTargets.h"

namespace VNX {

namespace Gfx = Platform::Gfx;

RenderTarget::~RenderTarget() { ReleaseSurfaces(); }

void RenderTarget::ReleaseSurfaces() {
  if (color) color->Release();
  if (depth) depth->Release();
  color = depth = nullptr;
}

std::vector<RenderTarget*>& GetRenderTargets() {
  static std::vector<RenderTarget*> table;
  return table;
}

RenderTarget* GetRenderTarget(int id) {
  auto& table = GetRenderTargets();
  return id >= 0 && size_t(id) < table.size() ? table[size_t(id)] : nullptr;
}

bool BuildBackBufferTarget(Gfx::Device* device) {
  auto& table = GetRenderTargets();
  if (table.empty()) table.push_back(nullptr);
  if (!table[0]) table[0] = new RenderTarget();
  RenderTarget& t = *table[0];
  t.ReleaseSurfaces();
  t.name = "backbuffer";
  if (!device || Gfx::Failed(device->GetBackBuffer(0, 0, 0, &t.color))) return false;
  t.colorWidth = t.color->GetWidth();
  t.colorHeight = t.color->GetHeight();
  t.hasDepth = !Gfx::Failed(device->GetDepthStencilSurface(&t.depth));
  t.depthWidth = t.hasDepth ? t.depth->GetWidth() : 0;
  t.depthHeight = t.hasDepth ? t.depth->GetHeight() : 0;
  return true;
}

bool SetCurrentRenderTarget(Gfx::Device* device, int id) {
  RenderTarget* t = GetRenderTarget(id);
  if (!device || !t || !t->color) return false;
  if (Gfx::Failed(device->SetRenderTarget(0, t->color))) return false;
  return !Gfx::Failed(device->SetDepthStencilSurface(t->depth));
}

void DestroyRenderTargets() {
  for (RenderTarget*& t : GetRenderTargets()) {
    delete t;
    t = nullptr;
  }
  GetRenderTargets().clear();
}

}  // namespace VNX
