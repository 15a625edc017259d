// The scene-building side of the shadow map: the light's view in front of the
// camera, the samples of the terrain the camera sees (edge rays traced from the
// eye to where the visible ground ends within the shadow range), the clipped
// tops of the shadow casters, and the fitted light projection with its cull
// mode.
#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

std::vector<Vector3F> ShadowFitPoints;

namespace {

// The clipping buffers the caster quads pass through (a quad clipped by three
// planes keeps at most 7 points).
constexpr i32 kClipPoints = 10;
Vector3F g_clipA[kClipPoints], g_clipB[kClipPoints];

std::atomic<i32> g_cullMode{static_cast<i32>(RenderParams::kCullNone)};

// Frustum plane indices (near, far, left, right, bottom, top).
constexpr int kPlaneNear = 0, kPlaneLeft = 2, kPlaneRight = 3;

}  // namespace

i32 Shadowmap::GetShadowCullMode() { return g_cullMode.load(std::memory_order_relaxed); }

bool Shadowmap::TraceEdgeRays(ShadowRayFan& fan, const Vector3F& d0, const Vector3F& d1, Vector3F& firstHit,
                              Vector3F& farHit, bool extraPoints) {
  auto cast = [&](float t, Vector3F& hit) {
    ++fan.rayTests;
    const Vector3F d = d0 * (1.0f - t) + d1 * t;
    return fan.terrain->IntersectRayCoarse(fan.eye, d, hit);
  };
  auto inRange = [&](const Vector3F& hit) {
    const float dx = hit.x - fan.eye.x, dy = hit.y - fan.eye.y;
    return dx * dx + dy * dy <= fan.rangeSq;
  };
  // 1. The first ray's hit counts whatever its distance.
  Vector3F hit;
  if (!cast(0.0f, hit)) return false;
  firstHit = hit * 0.01f;
  Vector3F good = hit;
  float goodT = 0.0f;
  // 2. Thirds outwards; the first that fails is bisected down to 0.005.
  for (int k = 1; k <= 3; ++k) {
    const float t = static_cast<float>(k) / 3.0f;
    if (cast(t, hit) && inRange(hit)) {
      good = hit;
      goodT = t;
      continue;
    }
    float lo = static_cast<float>(k - 1) / 3.0f, hi = t;
    while (hi - lo > 0.005f) {
      const float mid = (lo + hi) * 0.5f;
      if (cast(mid, hit) && inRange(hit)) {
        lo = mid;
        good = hit;
        goodT = mid;
      } else {
        hi = mid;
      }
    }
    break;
  }
  // 4.
  farHit = good * 0.01f;
  // 5.
  if (extraPoints && goodT > 0.0f)
    for (int j = 1; j <= 3; ++j)
      if (cast(static_cast<float>(j) * goodT * 0.25f, hit)) ShadowFitPoints.push_back(hit * 0.01f);
  return true;
}

void Shadowmap::ComputeLightView(RenderView& view) {
  RenderParams& block = *view.params;
  // 1.
  const float range = Var::ShadowRange.Get();
  block.SetFloat(RenderParams::kShadowmapRange, range);
  // 2. The camera's forward direction on the ground.
  Vector3F f = view.view.frame.forward;
  f.z = 0.0f;
  if (f.x * f.x + f.y * f.y < 0.01f)
    f = {0.0f, 1.0f, 0.0f};
  else
    f = QTK::Normalize3(f);
  // 3.
  Vector3F light;
  block.GetSunDirection(light);
  const Vector3F target = view.view.frame.position + f * (0.3f * range);
  const Vector3F eye = target - light * 140.0f;
  // 4.
  Vector3F up{light.x, light.y, 0.0f};
  if (up.x * up.x + up.y * up.y < 0.01f)
    up = {0.0f, 1.0f, 0.0f};
  else
    up = QTK::Normalize3(up);
  // 5. Setting the matrix marks the matrices derived from it.
  block.SetMatrix(RenderParams::kLightView, QTK::MatrixLookAtLH(eye, target, up));
}

bool Shadowmap::CollectTerrainPoints(const ZMB::Terrain* terrain, RenderView& view, float shadowRange,
                                     std::vector<Vector3F>& points) {
  // 1.
  const View& camera = view.view;
  const Vector3F v = camera.frame.right * std::tan(camera.fovX * 0.5f);
  const Vector3F h = camera.frame.up * std::tan(camera.fovY * 0.5f);
  const Vector3F f = camera.frame.forward;
  const Vector3F eye = camera.frame.position * 100.0f;
  // 2.
  ShadowFitPoints.clear();
  points.clear();
  points.reserve(kPointCapacity);
  if (Var::NewTerrainShadow.Get() != 0) return true;
  if (!terrain) return false;
  // 3.
  ShadowRayFan fan;
  fan.terrain = terrain;
  fan.eye = eye;
  const float range = shadowRange * 100.0f;
  fan.rangeSq = range * range;
  // 4. and 5. The outer columns give the first four points in the order the
  // fitting expects: left near, left far, right near, right far.
  const bool fewer = Var::NoAdditionalShadowPrecision.Get() != 0;
  for (int i = 0; i <= 4; ++i) {
    const bool outer = i == 0 || i == 4;
    if (fewer && !outer) continue;
    const float s = static_cast<float>(i) * 0.5f - 1.0f;
    const Vector3F bottom = f + v * s - h;
    const Vector3F top = f + v * s + h;
    Vector3F nearHit, farHit;
    if (!TraceEdgeRays(fan, bottom, top, nearHit, farHit, outer && !fewer)) return false;
    std::vector<Vector3F>& into = outer ? points : ShadowFitPoints;
    into.push_back(nearHit);
    into.push_back(farHit);
  }
  // 6. The bottom corners.
  for (const Vector3F& d : {f - v - h, f + v - h}) {
    Vector3F hit;
    if (terrain->IntersectRay(eye, d, hit)) ShadowFitPoints.push_back(hit * 0.01f);
  }
  // 7.
  m_rayTests.fetch_add(fan.rayTests + 2, std::memory_order_relaxed);
  points.insert(points.end(), ShadowFitPoints.begin(), ShadowFitPoints.end());
  return true;
}

void Shadowmap::PreparePoints(const ZMB::Terrain* terrain, RenderView& view) {
  ComputeLightView(view);
  m_visible.clear();
  if (!CollectTerrainPoints(terrain, view, view.params->GetFloat(RenderParams::kShadowmapRange), m_visible))
    m_visible.clear();
  m_view = &view;
}

bool ClipPolygonByPlane(const Vector3F* points, i32 count, const QTK::Plane4F& plane, Vector3F* out,
                        i32& countOut, i32 capacity) {
  countOut = 0;
  if (count < 2) return false;
  const Vector3F* prev = &points[count - 1];
  float dPrev = QTK::PlaneDotCoord(plane, *prev);
  for (i32 i = 0; i < count; ++i) {
    const Vector3F& cur = points[i];
    const float d = QTK::PlaneDotCoord(plane, cur);
    if (std::fabs(dPrev) > 0.01f && std::fabs(d) > 0.01f && (dPrev < 0.0f) != (d < 0.0f) &&
        countOut < capacity)
      out[countOut++] = cur + (*prev - cur) * (d / (d - dPrev));
    if (d > -0.01f && countOut < capacity) out[countOut++] = cur;
    prev = &cur;
    dPrev = d;
  }
  return countOut > 0;
}

void Shadowmap::AddClippedQuad(const float box[6], const Matrix4F& world) {
  if (!m_view) return;
  // 2. The top face; its fourth corner completes the parallelogram.
  Vector3F* in = g_clipA;
  Vector3F* out = g_clipB;
  in[0] = QTK::TransformCoord({box[0], box[1], box[5]}, world);
  in[1] = QTK::TransformCoord({box[0], box[4], box[5]}, world);
  in[2] = QTK::TransformCoord({box[3], box[4], box[5]}, world);
  in[3] = in[0] + in[2] - in[1];
  i32 count = 4;
  // 3.
  const Frustum& frustum = m_view->frustum;
  for (int plane : {kPlaneLeft, kPlaneRight, kPlaneNear}) {
    i32 kept = 0;
    if (!ClipPolygonByPlane(in, count, frustum.planes[plane], out, kept, kClipPoints)) return;
    count = kept;
    std::swap(in, out);
  }
  // 4.
  m_visible.insert(m_visible.end(), in, in + count);
}

void Shadowmap::AddClippedQuad(IRenderObj* object) {
  if (!object) return;
  AddClippedQuad(object->GetLocalBox(), object->m_world);
}

void Shadowmap::UpdateProjection() {
  if (!m_view) return;
  RenderParams& block = *m_view->params;
  // 1.
  const Matrix4F lightView = block.GetMatrix(RenderParams::kLightView);
  m_visibleCount.store(static_cast<i32>(m_visible.size()), std::memory_order_relaxed);
  // 2.
  Matrix4F align, warp;
  FitTrapezoid(lightView, m_visible, m_view->view, m_quad);
  BuildAlignMatrix(m_quad, align);
  BuildWarpMatrix(m_quad, warp);
  // 3.
  block.GetMatrix(RenderParams::kLightWorldView);
  // 4. Depth passes through the warp.
  warp.m[0][2] = warp.m[1][2] = warp.m[3][2] = 0.0f;
  warp.m[2][2] = 1.0f;
  // 5. and 6. The block stores the projection and derives the cull mode from
  // it: counter-clockwise when the warp mirrors x against y.
  block.SetMatrix(RenderParams::kLightProjection, align * warp);
  g_cullMode.store(static_cast<i32>(block.GetLightCullMode()), std::memory_order_relaxed);
  // 7.
  m_view = nullptr;
}

}  // namespace VNX
