// The sun's shadow map: one render target (with a blur target in the plain
// mode) whose storage mode follows the hardware and the engine variables, the
// light's view placed each frame in front of the camera, the points the light
// projection must cover (terrain the camera sees, tops of shadow casters), a
// trapezoid fitted around them and warped onto the whole map so that shadows
// near the camera get the most texels, and the drawing of the casters.
//
// Positions are render units (world units / 100) unless a name says world
// units. Matrices are row-vector ones: a point becomes p * M.
//
// Threads: Init, Render and GetStats run on the main thread; PreparePoints,
// AddClippedQuad and UpdateProjection on whichever thread builds the frame's
// scene, one view at a time (the side list and the clipping buffers are
// process-wide), never while the same view is drawn.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"
#include "vnx/device/reRenderTargets.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

class Shader;

using QTK::i32;
using QTK::u32;
using QTK::Matrix4F;
using QTK::Vector2F;
using QTK::Vector3F;

class RenderDevice;
class RenderParams;
class RenderView;
class IRenderObj;
struct View;

// The context of one edge-ray trace.
struct ShadowRayFan {
  const ZMB::Terrain* terrain = nullptr;
  Vector3F eye{0, 0, 0};  // world units
  float rangeSq = 0.0f;   // squared horizontal range, world units
  i32 rayTests = 0;       // every terrain ray test adds 1
};

// The side list: points (render units) of the terrain sampling that do not
// belong to its first four; emptied at the start of each sampling.
extern std::vector<Vector3F> ShadowFitPoints;

// The storage modes.
enum ShadowmapMode : i32 {
  kShadowProjected = 0,  // R5G6B5 colour with a D16 depth surface; blur allowed
  kShadowDepthNV = 1,    // D16 depth texture sampled with comparison
  kShadowFloat = 2,      // R32F colour with a D16 depth surface
  kShadowDepthATI = 3,   // 1 x 1 colour with a vendor depth texture
};

// What the drawing needs of the engine, installed by it (null members are
// skipped): the render hooks of a pass, and the terrain's shadow casters of a
// view with the cull mode of the terrain's shadow-bias set.
struct ShadowmapHooks {
  void (*callRenderHooks)(i32 pass) = nullptr;
  void (*drawTerrainCasters)(RenderView& view, u32 cullMode) = nullptr;
  u32 (*terrainCullMode)() = nullptr;
};

// A 2D line a x + b y + c = 0 as (a, b, c).
struct Line2D {
  float a = 0, b = 0, c = 0;
};

// sqrt(x^2 + y^2).
float Length2D(const Vector2F& v);
// Where the two lines meet (the reciprocal of their determinant taken once).
void IntersectLineEquations2D(const Line2D& l1, const Line2D& l2, Vector2F& out);
// The rotation whose rows are (c, s, 0, 0), (-s, c, 0, 0), (0, 0, 1, 0),
// (0, 0, 0, 1) with (c, s) the unit vector along (x, y): it turns +x onto it.
void RotationFromDirection(float x, float y, Matrix4F& out);
// Clips the polygon by the plane, keeping the side where the plane's value is
// above -0.01. Points within 0.01 of the plane stay and make no crossing. At
// most `capacity` points are written (a convex polygon gains at most one);
// false (count out 0) when nothing is left or fewer than two points came in.
bool ClipPolygonByPlane(const Vector3F* points, i32 count, const QTK::Plane4F& plane, Vector3F* out,
                        i32& countOut, i32 capacity = 0x7FFFFFFF);

class Shadowmap : public QTK::StatsSender {
 public:
  static constexpr i32 kStatsOrder = 300;
  static constexpr i32 kPointCapacity = 500;

  // Registers with the statistics and builds the targets for the current
  // variables (Init with first true). The device is the engine's.
  explicit Shadowmap(RenderDevice* device);
  // Releases the targets and the blur effect, unregisters from the
  // statistics.
  ~Shadowmap() override;
  Shadowmap(const Shadowmap&) = delete;
  Shadowmap& operator=(const Shadowmap&) = delete;

  // ---- storage mode and targets (main thread)
  // Rebuilds the targets when "vnx.ShadowmapSize", the depth request or the
  // device's reset counter changed since the last rebuild (always when first).
  void Init(bool first);
  void CreateTargets();
  void ReleaseTargets();
  static bool IsDepthTextureFormatSupported(u32 format);

  // ---- the scene-building side
  // Places the light view and samples the terrain the view sees (null
  // terrain: no terrain points); remembers the view until UpdateProjection.
  void PreparePoints(const ZMB::Terrain* terrain, RenderView& view);
  // Adds the top face of a shadow caster's box (min x, y, z, max x, y, z in
  // object space, placed by the world matrix), clipped by the remembered
  // view's left, right and near planes.
  void AddClippedQuad(const float box[6], const Matrix4F& world);
  // The same for a render object's local box and world matrix.
  void AddClippedQuad(IRenderObj* object);
  // Fits the light projection around the points, stores it with the cull
  // mode in the remembered view's block and forgets the view.
  void UpdateProjection();

  static void ComputeLightView(RenderView& view);
  // The terrain samples of the view; false when an edge trace finds no ground.
  bool CollectTerrainPoints(const ZMB::Terrain* terrain, RenderView& view, float shadowRange,
                            std::vector<Vector3F>& points);
  // Where the visible ground ends between the directions d0 and d1 (world
  // units) cast from the context's eye; outputs in render units. False (and
  // nothing written) when d0 finds no ground.
  static bool TraceEdgeRays(ShadowRayFan& fan, const Vector3F& d0, const Vector3F& d1, Vector3F& firstHit,
                            Vector3F& farHit, bool extraPoints);

  // ---- the fitting (pure)
  static void FitTrapezoid(const Matrix4F& lightView, const std::vector<Vector3F>& points, const View& view,
                           Vector3F quad[4]);
  static void BuildAlignMatrix(Vector3F quad[4], Matrix4F& out);
  static void BuildWarpMatrix(const Vector3F quad[4], Matrix4F& out);
  static void ChooseWarpCorner(const Vector3F quad[4], i32& corner, i32& xNeighbour, i32& yNeighbour);
  static void AlignRotation(float x, float y, float sx, float sy, Matrix4F& out);
  static void SetDefaultQuad(Vector3F quad[4]);

  // ---- the drawing side (main thread)
  void Render(RenderView& view);
  void PublishTexture(RenderParams& block);
  void Blur();

  // QTK::StatsSender
  void Update() override {}
  std::string GetStats(float seconds, int frames) override;

  static void SetHooks(const ShadowmapHooks& hooks);
  // The block whose camera tells the statistics whether a camera is placed.
  void SetCameraParams(const RenderParams* params) { m_cameraParams = params; }

  // Read by the culling on the scene-building thread.
  i32 GetMode() const { return m_mode.load(std::memory_order_relaxed); }
  bool IsBlurOn() const { return m_blurOn; }
  i32 GetShadowTarget() const { return m_shadowTarget; }
  i32 GetBlurredTarget() const { return m_blurredTarget; }
  const RenderTargetDesc& GetDesc() const { return m_desc; }
  const std::vector<Vector3F>& GetVisiblePoints() const { return m_visible; }
  const Vector3F* GetQuad() const { return m_quad; }
  i32 GetRayTests() const { return m_rayTests.load(std::memory_order_relaxed); }
  RenderView* GetView() const { return m_view; }
  // The cull mode of the last fitted projection (process-wide).
  static i32 GetShadowCullMode();

 private:
  bool m_blurOn = false;
  bool m_depthOn = false;
  std::atomic<i32> m_mode{kShadowProjected};
  u32 m_resetCount = 0;
  RenderView* m_view = nullptr;
  RenderDevice* m_device = nullptr;
  i32 m_shadowTarget = -1;
  i32 m_blurredTarget = -1;
  Vector3F m_quad[4];
  std::vector<Vector3F> m_visible;
  // Written by the scene-building thread, read and reset by the statistics.
  std::atomic<i32> m_rayTests{0};
  std::atomic<i32> m_visibleCount{0};
  RenderTargetDesc m_desc;
  const RenderParams* m_cameraParams = nullptr;
  QTK::RCPtr<Shader> m_blur;  // this map's reference to the shared blur effect
};

// The shared blur effect ("VNX/Shadowmap-blur.fx"), null until loaded; the
// process lets go of it at exit or through this call.
Shader* GetShadowmapBlurShader();
void ReleaseShadowmapBlurShader();

}  // namespace VNX
