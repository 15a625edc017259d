/*
 * Keeps the process-wide table of render targets and moves the device between them. Creating a
 * target copies its description, allocates the GPU resources from it and hands out a table index
 * as the id; binding, resolving, saving and the queries all look the entry up by that id. The
 * description outlives the resources, so a device loss releases the surfaces and textures and a
 * reset makes them again from it. Entry 0 differs: it borrows the device's own surfaces and is
 * replaced as a whole by SetBackBufferTarget.
 */
#include "vnx/device/reRenderTargets.h"

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"

namespace VNX {

namespace {

// Must agree with what is bound on the device, because SetRenderTarget skips the device calls when
// the id matches.
int g_currentTarget = -1;

// Nulling the pointer makes a second release harmless, as when the destructor follows a device
// loss.
template <class T>
void ReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The quality of a multisampled surface: 3, clamped to the levels the adapter
// reports for the format.
u32 MultisampleQuality(u32 format) {
  u32 levels = 0;
  if (!g_Device.d3d || Gfx::Failed(g_Device.d3d->CheckDeviceMultiSampleType(0, Gfx::kDevTypeHal, format, true,
                                                                            Gfx::kMultiSampleNonMaskable, &levels)) ||
      levels == 0)
    return 0;
  // Quality values run from 0 to levels - 1: with 2 levels the result is 1, with 8 levels it is 3.
  return levels - 1 < 3 ? levels - 1 : 3;
}

}  // namespace

std::vector<RenderTarget*>& GetRenderTargets() {
  static std::vector<RenderTarget*> table;
  return table;
}

// Callers may pass an id unchecked: -1, an index past the end and a freed slot all give null.
RenderTarget* GetRenderTarget(int id) {
  auto& table = GetRenderTargets();
  return id >= 0 && size_t(id) < table.size() ? table[size_t(id)] : nullptr;
}

int GetCurrentRenderTargetId() { return g_currentTarget; }

RenderTarget::RenderTarget(const RenderTargetDesc& d) : DeviceLostRestorer(1), desc(d) {}

RenderTarget::~RenderTarget() { OnDeviceLost(); }

void RenderTarget::OnDeviceLost() {
  ReleaseRef(colorSurface);
  ReleaseRef(colorTexture);
  ReleaseRef(depthSurface);
  ReleaseRef(depthTexture);
}

// Overwrites the resource pointers without releasing them, so OnDeviceLost must have run first
// unless the target is new. The pass number is ignored.
bool RenderTarget::OnDeviceReset(int) {
  if (external) return true;
  Gfx::Device* d = g_Device.device;
  if (!d) return false;
  if (Var::EvictManagedAtCreate.Get() != 0) d->EvictManagedResources();
  // Only this local copy falls back to A8R8G8B8; the description keeps the requested format, so
  // the next reset tries it again.
  u32 format = desc.colorFormat;
  if (g_Device.d3d && Gfx::Failed(g_Device.d3d->CheckDeviceFormat(
                          0, Gfx::kDevTypeHal, g_Device.params.backBufferFormat, Gfx::kUsageRenderTarget,
                          desc.colorKind == 1 ? Gfx::kRtypeSurface : Gfx::kRtypeTexture, format)))
    format = Gfx::kFmtA8R8G8B8;
  const u32 multiSample = desc.multisampled ? Gfx::kMultiSampleNonMaskable : Gfx::kMultiSampleNone;
  // Asked after the fallback, so that the quality fits the format really used. The depth surface
  // below gets the same pair, since Direct3D wants both to match when bound together.
  const u32 quality = desc.multisampled ? MultisampleQuality(format) : 0;
  bool ok = true;
  if (desc.colorKind == 0)
    ok = !Gfx::Failed(d->CreateTexture(desc.width, desc.height, 1, Gfx::kUsageRenderTarget, format, Gfx::kPoolDefault,
                                       &colorTexture));
  else if (desc.colorKind == 1)
    ok = !Gfx::Failed(d->CreateRenderTarget(desc.width, desc.height, format, multiSample, quality, false, &colorSurface));
  if (ok && desc.depthKind == 1) {
    ok = !Gfx::Failed(d->CreateDepthStencilSurface(desc.depthWidth, desc.depthHeight, desc.depthFormat, multiSample,
                                                   quality, true, &depthSurface));
  } else if (ok && (desc.depthKind == 2 || desc.depthKind == 3)) {
    // The surface of level 0 is kept beside the texture because SetRenderTarget binds depth
    // through depthSurface for every depth kind.
    ok = !Gfx::Failed(d->CreateTexture(desc.depthWidth, desc.depthHeight, 1, Gfx::kUsageDepthStencil, desc.depthFormat,
                                       Gfx::kPoolDefault, &depthTexture)) &&
         !Gfx::Failed(depthTexture->GetSurfaceLevel(0, &depthSurface));
  }
  if (!ok) DXFatalError("failed to allocate required render target texture");
  // New resources hold no picture, so the filled mark goes.
  content = 0;
  return ok;
}

void DestroyRenderTargets() {
  for (RenderTarget*& t : GetRenderTargets()) {
    delete t;
    t = nullptr;
  }
  GetRenderTargets().clear();
  // With -1 no id counts as current, so the first target set afterwards is really bound.
  g_currentTarget = -1;
}

// --- the table's operations ------------------------------------------------------

i32 RenderDevice::CreateRenderTarget(const RenderTargetDesc& desc) {
  auto* target = new RenderTarget(desc);
  target->OnDeviceReset(1);
  auto& table = GetRenderTargets();
  for (size_t i = 0; i < table.size(); ++i)
    if (!table[i]) {
      table[i] = target;
      return i32(i);
    }
  table.push_back(target);
  return i32(table.size() - 1);
}

void RenderDevice::DestroyRenderTarget(i32 id) {
  if (id == 0 || !GetRenderTarget(id)) return;
  // Has to come before the delete, while the entry is still there, so that the current id never
  // names an empty slot.
  if (id == g_currentTarget) SetRenderTarget(0);
  auto& table = GetRenderTargets();
  delete table[size_t(id)];
  // The slot is emptied, not erased, so that other ids stay valid: after destroying 2 of 0 to 3,
  // id 3 still works and the next creation returns 2.
  table[size_t(id)] = nullptr;
}

void RenderDevice::SetRenderTarget(i32 id) {
  RenderTarget* t = GetRenderTarget(id);
  Gfx::Device* d = g_Device.device;
  if (!t || id == g_currentTarget || !d) return;
  // The target is about to be drawn to, so an earlier resolve no longer counts.
  t->resolved = 0;
  if (t->desc.colorKind == 0 && t->colorTexture) {
    Gfx::Surface* level = nullptr;
    if (!Gfx::Failed(t->colorTexture->GetSurfaceLevel(0, &level))) {
      d->SetRenderTarget(0, level);
      // GetSurfaceLevel added a reference; the device holds its own while the surface is bound.
      level->Release();
    }
  } else if (t->desc.colorKind == 1 && t->colorSurface) {
    d->SetRenderTarget(0, t->colorSurface);
  }
  // A target without depth unbinds the previous depth buffer, which might not fit its size.
  d->SetDepthStencilSurface(t->desc.depthKind != 0 ? t->depthSurface : nullptr);
  g_currentTarget = id;
}

void RenderDevice::ResolveRenderTarget(i32 id) {
  RenderTarget* target = GetRenderTarget(id);
  RenderTarget* current = GetRenderTarget(g_currentTarget);
  Gfx::Device* d = g_Device.device;
  if (!target || !current || id == g_currentTarget || !d || !target->colorTexture) return;
  Gfx::Surface* source = current->colorSurface;
  if (source) {
    // Balances the Release at the end, which also serves the path where GetSurfaceLevel added the
    // reference.
    source->AddRef();
  } else if (!current->colorTexture || Gfx::Failed(current->colorTexture->GetSurfaceLevel(0, &source))) {
    return;
  }
  Gfx::Surface* destination = nullptr;
  if (!Gfx::Failed(target->colorTexture->GetSurfaceLevel(0, &destination))) {
    d->StretchRect(source, nullptr, destination, nullptr, Gfx::kFilterLinear);
    destination->Release();
  }
  source->Release();
  target->resolved = 1;
}

void RenderDevice::MarkRenderTargetResolved(i32 id) {
  if (RenderTarget* t = GetRenderTarget(id)) t->resolved = 1;
}

void RenderDevice::MarkRenderTargetFilled(i32 id) {
  if (RenderTarget* t = GetRenderTarget(id)) t->content = 1;
}

bool RenderDevice::IsRenderTargetFilled(i32 id) {
  RenderTarget* t = GetRenderTarget(id);
  return t && t->content != 0;
}

Gfx::Texture* RenderDevice::GetRenderTargetTexture(i32 id) {
  RenderTarget* t = GetRenderTarget(id);
  return t && t->desc.colorKind == 0 ? t->colorTexture : nullptr;
}

Gfx::Texture* RenderDevice::GetRenderTargetDepthTexture(i32 id) {
  RenderTarget* t = GetRenderTarget(id);
  return t && (t->desc.depthKind == 2 || t->desc.depthKind == 3) ? t->depthTexture : nullptr;
}

// Leaves width and height untouched when there is no such target, so callers should set them
// beforehand.
void RenderDevice::GetRenderTargetSize(i32 id, u32& width, u32& height) {
  if (RenderTarget* t = GetRenderTarget(id)) {
    width = t->desc.width;
    height = t->desc.height;
  }
}

u32 RenderDevice::GetBackBufferFormat() {
  RenderTarget* t = GetRenderTarget(0);
  return t ? t->desc.colorFormat : 0;
}

// Counts slots, including empty ones, so it serves as the upper bound for ids.
u32 RenderDevice::GetRenderTargetCount() { return u32(GetRenderTargets().size()); }

void RenderDevice::SaveRenderTarget(i32 id, const char* fileName) {
  RenderTarget* t = GetRenderTarget(id);
  // Targets with only a colour surface, entry 0 among them, have no texture and write nothing.
  if (!t || !t->colorTexture || !fileName) return;
  Gfx::Surface* level = nullptr;
  if (Gfx::Failed(t->colorTexture->GetSurfaceLevel(0, &level))) return;
  SaveSurfaceToFile(level, fileName, true);
  level->Release();
}

void RenderDevice::SetBackBufferTarget() {
  Gfx::Device* d = g_Device.device;
  if (!d) return;
  RenderTargetDesc desc;
  desc.name = "backbuffer";
  desc.colorKind = 1;
  auto* target = new RenderTarget(desc);
  target->external = 1;
  Gfx::SurfaceDesc s;
  // Takes whatever is bound at index 0, so the back buffer must be bound when this runs. The
  // reference gained belongs to the entry and is dropped in OnDeviceLost.
  if (!Gfx::Failed(d->GetRenderTarget(0, &target->colorSurface)) && !Gfx::Failed(target->colorSurface->GetDesc(&s))) {
    target->desc.width = s.width;
    target->desc.height = s.height;
    target->desc.colorFormat = s.format;
  }
  if (!Gfx::Failed(d->GetDepthStencilSurface(&target->depthSurface)) && !Gfx::Failed(target->depthSurface->GetDesc(&s))) {
    // Set only when the device has a depth buffer; otherwise the kind stays 0 and binding the
    // entry unbinds depth.
    target->desc.depthKind = 1;
    target->desc.depthWidth = s.width;
    target->desc.depthHeight = s.height;
    target->desc.depthFormat = s.format;
  }
  auto& table = GetRenderTargets();
  if (table.empty()) {
    table.push_back(target);
  } else {
    delete table[0];
    table[0] = target;
  }
  SetRenderTarget(0);
}

}  // namespace VNX
