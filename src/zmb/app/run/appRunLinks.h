// What the main road needs of the subsystems around it: the renderer's engine
// object, reached through an interface here with a minimal stand-in that the
// renderer replaces, and the realms list's link.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/app/game/appLinks.h"

namespace VNX {
class CDrawText;
class RenderDevice;
class VertexBufferList;
class IndexBufferList;
class ShaderCache;
class MaterialCache;
class Material;
class MaterialQuad;
class RenderParams;
}

namespace ZMB {

// The render settings read from the section "Engine".
struct RenderSettings {
  std::string caption;
  bool fullscreen = false;
  i32 colorBits = 0;
  bool vsync = false;
  bool refRast = false;
  i32 depthBits = 0;
  i32 width = 0;
  i32 height = 0;
  i32 frequency = 0;
  u32 meshVertexBufferBytes = 0;
  u32 meshIndexBufferBytes = 0;
};
inline constexpr u32 kDefaultMeshVertexBufferBytes = 27262976;  // 26 MiB
inline constexpr u32 kDefaultMeshIndexBufferBytes = 4194304;    // 4 MiB

// Reads Caption, IsFullscreen, ColorBits, VSync, RefRast, DepthBits, Width,
// Height, Frequency and the two mesh buffer sizes (KiB in the file) from
// [Engine]; the sizes default to 26 MiB and 4 MiB; the caption gets a blank and
// the long version appended.
RenderSettings ReadRenderSettings();
// The render device's creation flags of the settings: "IsFullscreen" sets 0x400
// and only then "ColorBits" 16 sets 0x4 (else 0x8); "VSync" 0x200; "RefRast"
// 0x100; "DepthBits" 16 sets 0x1, anything else 0x2.
u32 RenderDeviceFlags(const RenderSettings& settings);

// The renderer's engine object as the frame loop drives it.
class IRenderEngine {
 public:
  virtual ~IRenderEngine() = default;
  // Opens the main window and the device; false (with GetInitError) on failure.
  virtual bool Init(const RenderSettings& settings) = 0;
  virtual std::string GetInitError() = 0;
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
// engine set-up creates it with (the window stand-in by default).
extern IRenderEngine* g_RenderEngine;
using RenderEngineFactory = IRenderEngine* (*)();
void SetRenderEngineFactory(RenderEngineFactory factory);
IRenderEngine* CreateRenderEngine();

// The renderer's stand-in: the terminal's main window and the render device on
// it. Each game frame clears the back buffer, draws the demo material on a quad
// over all of it, then the 2D interface, and presents (an interface frame draws
// the interface alone); frames are counted and timed; a screenshot request is
// taken in the frame after it, before or after the interface as it asks. The
// renderer's further start-up steps join Init in their order.
class CWindowRenderEngine : public IRenderEngine {
 public:
  ~CWindowRenderEngine() override;
  bool Init(const RenderSettings& settings) override;
  std::string GetInitError() override { return m_error; }
  bool CheckDevice() override;
  void RenderFrame(u32 gameTime) override;
  void RenderInterfaceFrame() override;
  float GetFrameDelta() override { return m_delta; }
  bool IsRenderQueuePaused() override { return false; }
  u32 GetFrameCount() override { return m_frames; }
  void RequestScreenshot(const std::string& fileName, bool withInterface) override;
  bool IsScreenshotWritten() override;

 private:
  void CountFrame();
  // Takes the pending screenshot request when its interface setting is this one.
  void CaptureScreenshot(bool withInterface);
  // The frame's texture steps: a pending reload of all textures, then the
  // texture manager's update.
  void BeginFrameTextures();
  // Clears, draws the 2D interface and presents; the interface-only frame
  // builds the interface inside the scene.
  void DrawFrame(bool interfaceOnly);

  bool m_open = false;
  // The 2D interface was set up (and is released with the engine).
  bool m_interface = false;
  // The text drawer engine code shows its messages through.
  VNX::CDrawText* m_textDraw = nullptr;
  VNX::RenderDevice* m_device = nullptr;
  // The mesh buffer lists, made at start-up and destroyed at shutdown.
  VNX::VertexBufferList* m_meshVertexBuffers = nullptr;
  VNX::IndexBufferList* m_meshIndexBuffers = nullptr;
  // The shader cache, made after the device and destroyed before it.
  VNX::ShaderCache* m_shaderCache = nullptr;
  VNX::MaterialCache* m_materialCache = nullptr;
  // The main render parameter block, current for every shader's uploads.
  VNX::RenderParams* m_renderParams = nullptr;
  // The picture of each frame until scenes are drawn.
  VNX::MaterialQuad* m_quad = nullptr;
  QTK::RCPtr<VNX::Material> m_demoMaterial;
  std::string m_error;
  u32 m_frames = 0;
  u32 m_lastTick = 0;
  float m_delta = 0;
};

// The engine link as far as the realm answers it: the realm's terrain. The
// renderer's, editor's and sound parts do nothing until those subsystems
// install a link of their own.
class CRealmEngineLink : public IEngineLink {
 public:
  Terrain* GetRealmTerrain(Realm* realm) override;
  void AttachRealm(Realm*) override {}
  void DetachRealm() override {}
  void SetKeybindingsActive(bool) override {}
  void StopSounds() override {}
  // Requests the image from the renderer's cursor once it has chosen one.
  void SetCursorImage(const char* name) override;
  void UpdateTerrainCursor() override {}
  bool IsTerrainCursorShown() override { return false; }
  void DrawTerrainCursor() override {}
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
