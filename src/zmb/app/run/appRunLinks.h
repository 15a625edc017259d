// What the main road needs of the subsystems around it: the renderer's engine
// object, reached through an interface here over VNX::Engine, and the realms
// list's link.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/engine/vnxEngine.h"
#include "zmb/app/game/appLinks.h"

namespace ZMB {

// The render settings of the section "Engine", as the renderer reads them.
using RenderSettings = VNX::RenderSettings;
using VNX::kDefaultMeshIndexBufferBytes;
using VNX::kDefaultMeshVertexBufferBytes;

// The renderer's reader over [Engine] of the configuration chain; zero mesh
// buffer sizes become 26 MiB and 4 MiB, and the caption gets a blank and the
// long version appended.
RenderSettings ReadRenderSettings();

// The renderer's engine object as the frame loop drives it.
class IRenderEngine {
 public:
  virtual ~IRenderEngine() = default;
  // Opens the main window and the device; false (with GetInitError) on failure.
  virtual bool Init(const RenderSettings& settings) = 0;
  virtual std::string GetInitError() = 0;
  // The scene-level start-up, once the loading screen is done.
  virtual void InitScene() {}
  // The game-logic thread's turn: the renderer's build side when it asks for one.
  virtual void BuildOnLogicThread() {}
  // The per-frame device check: false while the device is lost or the back
  // buffer has no size.
  virtual bool CheckDevice() = 0;
  // Renders one game frame at the game time.
  virtual void RenderFrame(u32 gameTime) = 0;
  // Draws one frame of the 2D interface alone.
  virtual void RenderInterfaceFrame() = 0;
  // Seconds of the last frame.
  virtual float GetFrameDelta() = 0;
  // "vnx.PauseRQ": the render queue is paused.
  virtual bool IsRenderQueuePaused() = 0;
  // Frames rendered so far (game and interface frames).
  virtual u32 GetFrameCount() = 0;
  // Takes a picture of the next frame; IsScreenshotWritten answers true again
  // once it is written.
  virtual void RequestScreenshot(const std::string& fileName, bool withInterface) = 0;
  virtual bool IsScreenshotWritten() = 0;
};

// The renderer's engine object (null while none exists) and the factory the
// engine set-up creates it with (the renderer's engine object by default).
extern IRenderEngine* g_RenderEngine;
using RenderEngineFactory = IRenderEngine* (*)();
// Null restores the default.
void SetRenderEngineFactory(RenderEngineFactory factory);
IRenderEngine* CreateRenderEngine();
// The frame loop's face of VNX::Engine.
IRenderEngine* CreateEngineRenderLink();

// The engine link as far as the realm and the renderer answer it: the realm's
// terrain, and the renderer's terrain set following the attached realm. The
// editor's and sound parts do nothing until those subsystems install a link of
// their own.
class CRealmEngineLink : public IEngineLink {
 public:
  Terrain* GetRealmTerrain(Realm* realm) override;
  void AttachRealm(Realm* realm) override;
  void DetachRealm() override;
  void SetKeybindingsActive(bool) override {}
  void StopSounds() override {}
  // Requests the image from the renderer's cursor once it has chosen one.
  void SetCursorImage(const char* name) override;
  // The game context's terrain cursor through picking.
  void UpdateTerrainCursor() override;
  bool IsTerrainCursorShown() override;
  void DrawTerrainCursor() override;
  void RenderEditor() override {}
};

// The realms list over the process-wide list of realm entries (its folder of
// "realms.xml" files read through the XML parser).
class CRealmsBrowserList : public IRealmsList {
 public:
  void MarkLoaded() override { MarkRealmsListLoaded(); }
  bool Load(const char* path) override { return LoadRealmsXml(path, GetRealmsList(), GetSelectedRealmIndex()); }
  void Clear() override { ClearRealmsList(); }
  const std::vector<RealmsListEntry>& GetEntries() override { return GetRealmsList(); }
  i32 GetDefaultIndex() override { return GetSelectedRealmIndex(); }
};

}  // namespace ZMB
