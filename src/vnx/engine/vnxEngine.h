// The renderer's engine object: it owns the device and every process-wide
// renderer part, and draws each frame in one fixed order of passes.
//
// Where the parts that come later plug in:
//  - Init (vnxEngineInit.cpp) and Done take their start-up and shutdown steps in
//    the places the comments there name (immediate drawing, shadow map, point
//    lights, meshes); InitScene the scene-level ones (particle renderer, debug
//    labels, sky, minimap, render-object collector).
//  - The frame (vnxEngineRender.cpp): CollectView has the particle update
//    (UpdateAll under the particle lock) and the frame hooks at the marked
//    steps; DrawFrame the code renderables, debug labels and deferred debug
//    commands (the delayed renderer) after pass 8, and the mouse cursor after
//    the 2D interface; the game's render hook draws the terrain cursor in
//    passes 0 and 8 (register an IRenderHook).
//  - The terrain set: SetRealmTerrain makes the realm set of
//    vnxRealmTerrain.cpp, over the terrain system (patch tree and upkeep);
//    the terrain renderer's drawing joins it there. The plain set below
//    (patches and their heights, no drawing) is its base and the tests' double.
#pragma once
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/math/vnxView.h"

struct lua_State;

namespace QTK {
class IIni;
}
namespace Platform::Gfx {
class Texture;
}
namespace ZMB {
class GameObject;
class Realm;
class Terrain;
}  // namespace ZMB

namespace QTK {
class IIni;
}

namespace VNX {

class Cursor;

using QTK::i32;
using QTK::u16;
using QTK::u32;
using QTK::u8;
using QTK::Matrix4F;
using QTK::Vector3F;

class IRenderObj;
class RenderDevice;
class RenderObjGC;
class RenderParams;
class RenderView;
class ShaderCache;
class MaterialCache;
class VertexBufferList;
class IndexBufferList;
class CDrawText;
class ParRenderer;
class ISky;
class Shader;
class Shadowmap;

// The render settings of section "Engine".
struct RenderSettings {
  std::string caption;  // at most 255 characters as read; the shell appends the version
  i32 width = 0, height = 0;
  u32 windowFlags = 0;  // bit 0 full screen, bit 1 16-bit colour, bit 2 32-bit colour
  u32 deviceFlags = 0;  // the render device's creation flags (DeviceFlags)
  i32 frequency = 0;
  u32 meshVertexBufferBytes = 0;
  u32 meshIndexBufferBytes = 0;
  i32 iconId = 0;
};
inline constexpr u32 kDefaultMeshVertexBufferBytes = 27262976;  // 26 MiB
inline constexpr u32 kDefaultMeshIndexBufferBytes = 4194304;    // 4 MiB

// A video-mode change asked for by the scripts, applied before the next frame.
struct VideoModeRequest {
  i32 width = 0, height = 0, colorBits = 0, frequency = 0, antialiasing = 0;
  bool fullscreen = false;
  i32 state = 0;  // 0 none or done, 1 pending, 2 failed
  std::mutex lock;
};
VideoModeRequest& GetVideoModeRequest();

// The engine clock: real seconds since the start, ignoring gaps over 2 s.
struct FrameTimer {
  u32 startTick = 0;
  float gameTime = 0, gameDelta = 0, clock = 0, clockDelta = 0, lastReal = 0;
  float timeScale = 1.0f, timeOffset = 0.0f;
  // The tick of the last update: gaps are measured in whole milliseconds, so
  // that one of exactly 2 s still counts.
  u32 lastTick = 0;
  void Start(u32 now);
  void Update(u32 now);
};

// Code that draws into fixed points of the frame (passes 0 to 9).
class IRenderHook {
 public:
  virtual ~IRenderHook();
  virtual void Render(i32 pass) = 0;
};
void RegisterRenderHook(IRenderHook* hook);
void UnregisterRenderHook(IRenderHook* hook);
void CallRenderHooks(i32 pass);

// The navigation-mesh debug overlay, installed by the engine set-up (the
// renderer does not link pathfinding): draw runs as the scene pass's last step,
// on every pass; while terrainHidden answers true the scene pass leaves the
// terrain out, so that the overlay is seen without the ground. Either may be
// null.
struct SceneOverlayHooks {
  void (*draw)() = nullptr;
  bool (*terrainHidden)() = nullptr;
};
void SetSceneOverlayHooks(const SceneOverlayHooks& hooks);
// Whether the overlay hides the terrain now (false without a hook).
bool IsTerrainHiddenByOverlay();

// One visible terrain patch of a view: its position and side in patches, a flag
// word (bit 0: drawn this frame) and the frustum planes it crosses.
struct VisiblePatch {
  i32 x = 0, y = 0, side = 1;
  u32 flags = 0;
  i32 planeMask = 0;
};

// A render view with the engine's per-frame state of it.
struct FrameView {
  RenderView* rv = nullptr;  // owned by the slot
  Frustum frustum;
  Vector3F eye{0, 0, 0};
  QTK::Plane4F clipPlane;  // clip space (reflection views)
  std::vector<VisiblePatch> patches;
  i32 passId = 0;
  u32 passFlags = 0;  // bit 0 colour pass, bit 1 shadow pass
  bool isReflection = false, active = false, collected = false, collecting = false, built = false,
       drawing = false, drawn = false, hasReflection = false;
  void ClearFlags();
};

// The view distances of an object (renderer units; far 0 or less: never
// culled by distance).
struct ViewDistances {
  QTK::i16 nearD = -1, farD = -1;
};

// A main view and its reflection view.
struct ViewSlot {
  FrameView main, reflection;
};

// The terrain set of the current realm as the frame uses it. This plain set
// knows the realm's 3200 x 3200 patches with their highest ground or water
// vertex, lists the patches a view keeps and draws nothing.
class TerrainSet {
 public:
  static constexpr i32 kPatchUnits = 3200;  // world units per patch side (16 cells)
  virtual ~TerrainSet() = default;
  virtual void Init(ZMB::Terrain* terrain, i32 a, i32 b);
  virtual void Done();
  // The patches the view's frustum keeps, with the planes each one crosses.
  virtual void CollectVisible(FrameView& view);
  // Walks the view's visible patches (marking them drawn) and hands each to
  // CullPatch.
  virtual void UpdateVisiblePatches(FrameView& view);
  // The water level (renderer units) of the visible water patch nearest to the
  // view's camera; 0 when none.
  virtual float GetNearestWaterLevel(const FrameView& view);
  // Per-frame upkeep of changed regions.
  virtual void UpdateDirtyRegions() {}
  // The grass renderer's frame-start upkeep and its release of changed cells
  // during the scene build (the plain set has no grass).
  virtual void UpdateGrass() {}
  virtual void RebuildGrassCells() {}
  // The objects of one visible patch.
  virtual void CullPatch(FrameView&, const VisiblePatch&) {}
  // Draws the view's terrain patches (the plain set draws none).
  virtual void DrawTerrain(FrameView&) {}
  // Draws the view's water and ends the view's terrain pass.
  virtual void DrawWater(FrameView&) {}
  // The water's surface texture from a sky name, cross-faded over blendTime ms.
  virtual void SetWaterTexture(const char*, i32) {}

  ZMB::Terrain* terrain = nullptr;
  i32 realmA = 0, realmB = 0;
  i32 patchesX = 0, patchesY = 0;
  std::vector<u16> maxHeights;  // per patch, world units, rows of patchesX
  bool refreshRequested = false;
  bool typeRemap = false;
};
using TerrainSetFactory = TerrainSet* (*)();
// Null restores the realm terrain set (vnxRealmTerrain.h).
void SetTerrainSetFactory(TerrainSetFactory factory);

class Engine {
 public:
  class StatsSender : public QTK::StatsSender {
   public:
    StatsSender();
    void Update() override {}
    std::string GetStats(float, int) override { return std::string(); }
  };

  // Starts the clock and registers the statistics provider; sets the
  // process-wide engine pointer.
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Fills the record from the section as the flags table says (zero sizes stay
  // zero; the caller applies the defaults).
  static void ReadRenderSettings(RenderSettings& s, QTK::IIni* ini, const char* section);

  // The window, the device and every device-level part. Window failure throws
  // QTK::Exception; device failure raises the fatal error.
  bool Init(const RenderSettings& s);
  // The scene-level parts, once loading is done.
  bool InitScene();
  bool Done();
  void Destroy();
  bool IsSceneReady() const { return m_sceneReady; }

  static void RequestVideoMode(i32 width, i32 height, i32 colorBits, i32 frequency, i32 antialiasing,
                               bool fullscreen);
  static i32 GetVideoModeRequestState();
  void ChangeVideoMode();

  void SetCamera(View* view);
  void ApplyCamera();
  void UpdateViewMatrices();
  void SetCameraFrustum(const Frustum& f);
  void SetRealmTerrain(ZMB::Terrain* terrain, i32 a, i32 b);
  // The mouse cursor: chosen once by the shell right after Init, from the
  // configuration; SetCursor requests an image, applied after the interface
  // is drawn.
  void InitCursor(QTK::IIni* config);
  void SetCursor(const char* name);

  void RequestBuild() { buildWanted = true; }
  void RequestTerrainRefresh();
  void SetObjectPlaneMask(u32 mask) { objectPlaneMask = mask; }
  void AdvanceChangeStamp() { ++changeStamp; }
  void AdvanceObjectStamp();
  u32 GetFrameCounter() const;
  void SetWireframe(bool on);
  void SetClearColor(u32 argb);
  bool CheckDevice();
  bool CheckDeviceIfActive();
  void Quit();

  // --- the frame (vnxEngineRender.cpp)
  void Render(i32 renderTime);
  void BuildScene();
  void BeginFrame(i32 renderTime);
  void FinishMainView();
  void CollectView(FrameView& v);
  void DrawShadowPass();
  void DrawFrame();
  void DrawScenePass();
  void DrawDepthBuffer();
  void SetDrawView(FrameView* v);
  void ResetDeviceState();
  void QueueRenderObjRebuild(ZMB::GameObject* object);
  void ForgetObject(ZMB::GameObject* object);
  void ProcessRebuildList();
  bool HasDeferredWork();
  // A pending texture reload (a new texture set), then the texture manager's
  // per-frame step.
  void UpdateTextures();
  // The interface-only frame.
  void BeginSceneAndClear();
  void DrawInterfaceOnly();
  void Present();

  // --- object culling (vnxEngineCull.cpp)
  // Whether the object (or one attached to it) was submitted to the view
  // being collected; makes its render object when it may be seen.
  bool CullObject(ZMB::GameObject* object, float scale, float minDist);
  ViewDistances GetViewDistances(ZMB::GameObject* object);
  static ViewDistances ComputeViewDistances(const ZMB::GameObject* object);
  void EnsureRenderObj(ZMB::GameObject* object);
  IRenderObj* CreateRenderObj(ZMB::GameObject* object);
  // The sphere (renderer units) of the object and everything attached to it.
  static QTK::SphereF ComputeTreeSphere(ZMB::GameObject* object);
  bool SubmitObject(IRenderObj* renderObj, u32 objectFlags, u32 submitFlags);
  void RequestTexturePriority(IRenderObj* renderObj, float dist);
  // A dying object's inner render object goes on being drawn until the
  // collector finds it finished.
  void OnObjectDestroyed(ZMB::GameObject* object, bool stopEmitting);
  void QueueDeferredCull(ZMB::GameObject* object, float scale, float minDist);
  // The view culling measures against: the one being collected, else the last
  // built main view.
  FrameView* GetCullView() const;
  bool IsMainThread() const { return std::this_thread::get_id() == mainThread; }

  // --- water and screenshots (vnxEngineWater.cpp)
  void UpdateReflectionTarget();
  void UpdateRefractionTarget();
  void BuildReflectionView();
  void DrawReflectionView();
  Platform::Gfx::Texture* GetReflectionTexture() const;
  Platform::Gfx::Texture* GetRefractionTexture() const;
  // A screenshot of the next frame, with the interface as
  // "vnx.InterfaceInScreenshot" says (or as the second form asks).
  static void RequestScreenshot(const std::string& fileName);
  static void RequestScreenshot(const std::string& fileName, bool withInterface);
  static void RequestScreenshotSample(i32 x, i32 y);
  void BeginUpsampledScreenshot(i32 scale);
  void EndUpsampledScreenshot(const char* fileName, i32 a, i32 b);
  void CaptureScreenshot(bool withInterface);
  static bool IsScreenshotWritten();

  // --- post-processing (vnxEnginePostproc.cpp)
  void CheckPostProcess();
  void SetupPostProcess(const std::string& file);
  void RunPostProcess();
  static void ReleasePostProcessShader();

  // --- scene environment (vnxEngineScene.cpp)
  void ApplySceneParams();
  void UpdateWind();

  // The output size: the full-screen size in full screen, else the window's.
  static void GetOutputSize(i32& width, i32& height);
  // The current realm of the game session (null without one) and its clocks
  // (0 without a session; the animation clock is the game clock where the
  // session has none of its own).
  static ZMB::Realm* GetCurrentRealm();
  static i32 GetSessionGameTime();
  static i32 GetSessionAnimTime();
  ViewSlot* GetPresentSlot() const { return presentSlot; }
  ViewSlot* GetBuildSlot() const { return buildSlot; }
  ViewSlot* GetSlot(int i) const { return i == 0 ? slotA : slotB; }

  FrameTimer clock;
  RenderDevice* device = nullptr;
  Cursor* cursor = nullptr;  // not owned: the cursor objects live for the whole run
  CDrawText* textDrawer = nullptr;
  MaterialCache* materials = nullptr;
  RenderParams* params = nullptr;
  ShaderCache* shaders = nullptr;
  VertexBufferList* meshVertexBuffers = nullptr;
  IndexBufferList* meshIndexBuffers = nullptr;
  View* camera = nullptr;
  Frustum* cameraFrustum = nullptr;
  ParRenderer* particles = nullptr;  // from InitScene
  ISky* sky = nullptr;               // from InitScene
  Shadowmap* shadowmap = nullptr;    // from Init
  Vector3F eyePosition{0, 0, 0};
  TerrainSet* terrain = nullptr;
  i32 renderTime = 0;
  i32 clockMs = 0;
  i32 animTime = 0;
  u32 objectPlaneMask = 0x0FFFFFFF;
  float shadowRangeSq = 0, shadowRangeSqOuter = 0;
  Matrix4F prevViewMatrix, viewMatrix;
  i32 reflectionTarget = -1, refractionTarget = -1;
  bool heightFogChanged = false;
  i32 objectStamp = 0;
  i32 changeStamp = 0;
  std::mutex lock;  // the rebuild list
  FrameView* drawView = nullptr;
  FrameView* collectView = nullptr;
  FrameView* lastMainView = nullptr;
  ViewSlot* slotA = nullptr;
  ViewSlot* slotB = nullptr;
  ViewSlot* presentSlot = nullptr;
  ViewSlot* buildSlot = nullptr;
  std::atomic<bool> split{false}, buildWanted{false}, building{false}, framing{false}, paused{false},
      frozen{false};
  StatsSender* statsSender = nullptr;
  RenderObjGC* collector = nullptr;  // from InitScene
  // Culling's texture-priority inputs, stored at frame start.
  bool streaming = false;
  float texturePriorityHeight = 0.0f, textureStreamingMin = 4294967295.0f;
  // Whether shadow maps are in effect, and whether the shadow map uses its
  // id-buffer technique (set by the shadow map).
  bool shadowMapsOn = false, shadowIdBuffer = false;
  std::vector<ZMB::GameObject*> rebuildList;
  // The thread that made the engine: the main thread.
  std::thread::id mainThread;

 private:
  void DestroyViews();
  bool m_open = false;       // the main window exists
  bool m_interface = false;  // the 2D interface was set up
  bool m_sceneReady = false;
  bool m_meshKinds = false;  // the mesh factories were created
};

// The one engine object (null while none exists).
extern Engine* g_Engine;

// The object's own render object, else the first one found among the objects
// attached to it, depth first; null when none has one.
IRenderObj* FindRenderObjInTree(ZMB::GameObject* object);
// The counts of the scripts' "GetNumTris" and "GetNumVertices".
i32 GetObjectTriangleCount(ZMB::GameObject* object);
i32 GetObjectVertexCount(ZMB::GameObject* object);
// Adds the two as the object methods "GetNumTris" and "GetNumVertices" of the
// scripts' object method table.
void RegisterLuaObjectCounts(lua_State* L);

// What culling asks of the game render object (VNX::GameRenderObj unless a
// hook stands in; tests install doubles): a new one for an object at its
// clock time; the inner render object of a game render object (others answer
// themselves); the inner one taken out of its wrapper, which no longer owns
// it; the object's code renderable queued for this frame.
struct GameRenderObjHooks {
  IRenderObj* (*create)(ZMB::GameObject* object, i32 clockTime) = nullptr;
  IRenderObj* (*inner)(IRenderObj* renderObj) = nullptr;
  IRenderObj* (*detachInner)(IRenderObj* renderObj) = nullptr;
  void (*queueCodeRenderable)(IRenderObj* renderObj) = nullptr;
};
void SetGameRenderObjHooks(const GameRenderObjHooks& hooks);
const GameRenderObjHooks& GetGameRenderObjHooks();

// The four solid-colour textures of the start-up (-1 until then).
extern i32 g_TexGreen, g_TexRed, g_TexBlack, g_TexWhite;

}  // namespace VNX
