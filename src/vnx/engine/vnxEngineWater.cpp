// Water: the reflection view (the main camera mirrored in the water plane,
// drawn into a target of its own) and the refraction copy of the frame drawn
// before the water; and the engine's two screenshot points of the frame.
#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/view/reRenderView.h"

namespace VNX {

namespace {

// Keeps one water target in line with its switch and the output width.
void UpdateWaterTarget(i32& id, bool on, i32 percent, bool withDepth, const char* name, bool anyNegative) {
  // Switching the target off also resets the id to -1, the one value that leads to creation for
  // both callers when the switch comes on again.
  if (!on) {
    if (id > 0) RenderDevice::DestroyRenderTarget(id);
    id = -1;
    return;
  }
  // Both sizes are whole percentages of the output, rounded down: an output of 1920 x 1080 at 50
  // gives 960 x 540.
  i32 outW = 0, outH = 0;
  Engine::GetOutputSize(outW, outH);
  const i32 w = outW * percent / 100;
  const i32 h = outH * percent / 100;
  // A target whose width no longer fits is destroyed here and its id set to -1, so the block below
  // makes the new one in the same call.
  if (id > 0) {
    u32 cw = 0, ch = 0;
    RenderDevice::GetRenderTargetSize(id, cw, ch);
    if (static_cast<i32>(cw) != w) {
      RenderDevice::DestroyRenderTarget(id);
      id = -1;
    }
  }
  // The refraction target is created for every negative id, the reflection target only for -1;
  // with the latter, another negative id stays as it is.
  if (anyNegative ? id < 0 : id == -1) {
    RenderTargetDesc desc;
    desc.width = static_cast<u32>(w);
    desc.height = static_cast<u32>(h);
    // Without depth, sizes and kind are all 0, so the description asks for colour alone.
    desc.depthWidth = withDepth ? desc.width : 0;
    desc.depthHeight = withDepth ? desc.height : 0;
    desc.colorKind = 0;
    desc.depthKind = withDepth ? 1 : 0;
    desc.colorFormat = Gfx::kFmtA8R8G8B8;
    desc.depthFormat = Gfx::kFmtD16;
    desc.multisampled = 0;
    desc.id = -1;
    desc.name = name;
    id = RenderDevice::CreateRenderTarget(desc);
  }
}

// Gives null for an id without a target and for a target whose colour kind is not 0, so callers
// must be ready for no texture.
Gfx::Texture* TargetTexture(i32 id) {
  RenderTarget* t = GetRenderTarget(id);
  return t && t->desc.colorKind == 0 ? t->colorTexture : nullptr;
}

}  // namespace

void Engine::UpdateReflectionTarget() {
  const ActiveRenderSettings& a = GetActiveRenderSettings();
  UpdateWaterTarget(reflectionTarget, a.waterReflection != 0, Var::ReflectionRenderTargetSize.Get(), true,
                    "reflection", false);
}

// Refraction needs the reflection setting as well as its own: with reflection off, the refraction
// target is destroyed too.
void Engine::UpdateRefractionTarget() {
  const ActiveRenderSettings& a = GetActiveRenderSettings();
  UpdateWaterTarget(refractionTarget, a.waterReflection != 0 && a.waterRefraction != 0,
                    Var::RefractionRenderTargetSize.Get(), false, "refraction", true);
}

Gfx::Texture* Engine::GetReflectionTexture() const { return TargetTexture(reflectionTarget); }
Gfx::Texture* Engine::GetRefractionTexture() const { return TargetTexture(refractionTarget); }

// Fills the reflection view of the slot being built from that slot's main view, whose camera must
// therefore be final by now. DrawReflectionView later reads the result from the present slot.
void Engine::BuildReflectionView() {
  FrameView& r = buildSlot->reflection;
  FrameView& m = buildSlot->main;
  r.collecting = true;
  const bool reflect = GetActiveRenderSettings().waterReflection != 0 && Var::RenderWater.Get() != 0;
  const float level = reflect && terrain ? terrain->GetNearestWaterLevel(m) : 0.0f;
  // A level of exactly 0 counts as no water. The view is then inactive but still marked collected
  // and built, the same end state as a real one.
  if (!reflect || level == 0.0f) {
    m.hasReflection = false;
    r.active = false;
    r.collected = true;
  } else {
    // 3.
    m.hasReflection = true;
    r.active = true;
    r.rv->view = m.rv->view;
    r.eye = m.rv->view.frame.position;
    // 4. The main view matrix mirrored in z = p.
    const float p = level + 0.5f;
    // With row vectors, z becomes 2p - z when the third row is negated and 2p times the old third
    // row is added to the translation. For a level of 10, p is 10.5 and a point at height 12 lands
    // at 9. The old value is saved first because both rows need it.
    Matrix4F mirrored = m.rv->view.view;
    for (int c = 0; c < 4; ++c) {
      const float third = mirrored.m[2][c];
      mirrored.m[2][c] = -third;
      mirrored.m[3][c] += 2.0f * p * third;
    }
    Matrix4F inverse;
    // The inverse of a view matrix is the camera's placement in the world. If there is no inverse,
    // the frame copied from the main view stays.
    if (QTK::Inverse(mirrored, inverse)) r.rv->view.frame = MatrixTo3x4(inverse);
    // 5.
    View& rv = r.rv->view;
    rv.UpdateProjection();
    rv.SetDistanceModifier(Var::FadeDistanceModifier.Get() * 0.01f);
    r.rv->params->SetMatrix(RenderParams::kView, rv.view);
    // 6.
    r.frustum.Build(rv);
    // The eye is read again because the frame has changed since it was first copied.
    r.eye = rv.frame.position;
    // 7. The water plane in the reflection's clip space, keeping what lies
    // above it.
    const QTK::Plane4F world{0.0f, 0.0f, 1.0f, -p + Var::WaterClipPlaneOffset.Get()};
    Matrix4F viewProjection = rv.view * rv.projection;
    Matrix4F inverseVP;
    // Planes transform by the inverse transpose of the matrix that moves points. Without an
    // inverse the slot keeps its earlier plane.
    if (QTK::Inverse(viewProjection, inverseVP)) r.clipPlane = QTK::PlaneTransform(world, QTK::Transpose(inverseVP));
    // 8. The projection without the camera's offset.
    rv.projection = rv.projection * QTK::MatrixTranslation(-rv.projectionOffset.x, -rv.projectionOffset.y, 0.0f);
    r.rv->params->SetMatrix(RenderParams::kProjection, rv.projection);
    // 9.
    if (terrain) terrain->CollectVisible(r);
    r.collected = true;
    // 10.
    if (IsMainThread()) CollectView(r);
  }
  r.built = true;
  r.collecting = false;
}

void Engine::DrawReflectionView() {
  FrameView& r = presentSlot->reflection;
  // A view with nothing to draw is still marked drawn, so its state ends as after a real pass.
  if (!r.active || reflectionTarget == -1) {
    r.drawn = true;
    return;
  }
  r.drawing = true;
  ResetDeviceState();
  Gfx::Device* d = RenderDevice::GetDevice();
  d->SetClipPlane(0, &r.clipPlane.a);
  // The value is a bit mask, bit 0 standing for plane 0 set above. It goes back to 0 after the
  // pass, or later drawing would be cut at the water too.
  d->SetRenderState(Gfx::kRsClipPlaneEnable, 1);
  RenderDevice::SetRenderTarget(reflectionTarget);
  CallRenderHooks(1);
  SetDrawView(&r);
  DrawScenePass();
  SetDrawView(nullptr);
  CallRenderHooks(2);
  RenderDevice::MarkRenderTargetResolved(reflectionTarget);
  d->SetRenderState(Gfx::kRsClipPlaneEnable, 0);
  r.drawing = false;
  r.drawn = true;
}

// --- Screenshots ------------------------------------------------------------------

void Engine::RequestScreenshot(const std::string& fileName) {
  RequestScreenshot(fileName, Var::InterfaceInScreenshot.Get() != 0);
}

void Engine::RequestScreenshot(const std::string& fileName, bool withInterface) {
  // There is a single request: a new one overwrites one not yet taken. The pending flag is set
  // last, once the other fields are filled.
  ScreenshotRequest& request = GetScreenshotRequest();
  request.kind = 0;
  request.fileName = fileName;
  request.withInterface = withInterface ? 1 : 0;
  request.pending = 1;
}

// The qualified name picks the namespace's function; without it the method would call itself.
void Engine::RequestScreenshotSample(i32 x, i32 y) { VNX::RequestScreenshotSample(x, y); }

void Engine::BeginUpsampledScreenshot(i32 scale) {
  if (device) device->BeginUpsampledScreenshot(scale);
}

void Engine::EndUpsampledScreenshot(const char* fileName, i32 a, i32 b) {
  if (device) device->EndUpsampledScreenshot(fileName, a, b);
}

void Engine::CaptureScreenshot(bool withInterface) {
  ScreenshotRequest& request = GetScreenshotRequest();
  // Each call serves just the requests whose interface flag equals its argument; the others stay
  // pending for the call with the opposite value.
  if (!request.pending || (request.withInterface != 0) != withInterface) return;
  if (request.kind == 2)
    device->AddScreenshotSample(request.x, request.y);
  else if (request.kind == 0)
    device->SaveScreenshot(request.fileName.c_str());
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  request.pending = 0;
}

// True whenever nothing is pending, so also when no screenshot was asked for.
bool Engine::IsScreenshotWritten() {
  if (GetScreenshotRequest().pending) return false;
  // The device writes its files before SaveScreenshot returns: nothing is left
  // in writing once the request is taken.
  std::lock_guard<std::recursive_mutex> hold(GetDeviceLock());
  return GetScreenshotRequest().pending == 0;
}

}  // namespace VNX
