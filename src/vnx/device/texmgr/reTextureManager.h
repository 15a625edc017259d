// The texture manager: the one process-wide owner of the texture table and the
// two atlas sets, and the calls every renderer part makes with texture ids. A
// name is registered once (at load time) and its id kept; binding an id each
// frame indexes the table directly. A missing or unloadable texture shows
// "Common/ui/system/error.dds".
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "qtk/sys/math/crPoint.h"
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/device/texmgr/reTexture_ll.h"
#include "vnx/device/texmgr/reTextureAtlasMgr.h"

struct lua_State;

namespace VNX {

inline constexpr const char* kErrorTextureName = "Common/ui/system/error.dds";

class TextureManager {
 public:
  // Makes the process-wide manager with its table, its atlas sets and the
  // streaming manager, which registers the error texture first (id 0).
  // Streaming starts on when asked.
  static void Create(bool streaming);
  static void Destroy();
  static TextureManager* Get() { return s_instance; }

  // Also makes the streaming slots while streaming is on.
  static void SetDevice(Gfx::Device* device);
  // -1 for a null or empty name or one ending in '/'; else the name's id under
  // the kind (registered on first use) or the id of an earlier alias.
  static int32_t GetTextureId(const char* name, TextureKind kind = TextureKind::Static);
  // -1 when the name is registered under no kind and no file is found for it.
  static int32_t GetTextureIdIfExists(const char* name, TextureKind kind = TextureKind::Static);
  // The id registered for the resolved file name, -1 when none; registers nothing.
  static int32_t FindTexture(const char* fileName);
  // The texture to bind for the id (no reference added): its own, its atlas's,
  // or the error texture; null only when the error texture cannot be made.
  static Gfx::BaseTexture* GetD3DTexture(int32_t id);
  static void LoadTextureInfo(int32_t id);
  static QTK::Point GetTextureSize(int32_t id);
  // u0, v0, u1, v1 inside the texture GetD3DTexture binds; read, not kept.
  static const float* GetTextureRemap(int32_t id);
  static std::string GetTextureName(int32_t id);
  static void UnloadTexture(int32_t id);
  static void UnloadTextureByName(const char* fileName);
  static void RequestTexture(int32_t id, float priority);
  // Off: every slot freed and the slot textures released; on: the slot
  // textures made again.
  static void EnableDTM(bool on);
  static bool IsDTMEnabled();
  // Rebuilds the main set from "Textures/<vnx.TextureSet>/" (and, while
  // streaming, the fallback set); clears the changed flag of vnx.TextureSet.
  static void LoadAtlases();
  // Every entry lets go of its texture; the next use makes it again.
  static void ReleaseAllTextures();
  // The size of a texture served from the main set (computed once).
  static QTK::Point GetAtlasTextureSize(int32_t id);
  // The per-frame step: the skybox prefetch, the background reads and, while
  // streaming, every requested priority back to none.
  static void Update();
  // The streaming manager's frame step and slot display.
  static void UpdateDTM();
  static void DrawDTMDebugInfo(const QTK::Box& box, uint32_t size);
  static void UpdateSkyboxPrefetch();

  CTextureLowLevel* GetTable() const { return m_table; }
  TextureAtlasMgr* GetMainAtlases() const { return m_main; }
  TextureAtlasMgr* GetFallbackAtlases() const { return m_fallback; }
  CDynamicTextureManager* GetDTM() const { return m_dtm; }

  // Written by the device thread's calls only; other threads may look.
  std::atomic<bool> dtmEnabled{false};
  // Kept for the scripts; nothing reads it.
  std::atomic<bool> clampError{false};

 private:
  explicit TextureManager(bool streaming);
  virtual ~TextureManager();
  int32_t GetErrorId();

  static TextureManager* s_instance;
  CTextureLowLevel* m_table = nullptr;
  TextureAtlasMgr* m_main = nullptr;
  TextureAtlasMgr* m_fallback = nullptr;
  CDynamicTextureManager* m_dtm = nullptr;
  Gfx::Device* m_device = nullptr;
  int32_t m_errorId = -1;
};

// The four solid-colour textures the renderer binds in place of missing maps
// (-1 while no renderer has registered them).
extern int32_t g_GreenTextureId;
extern int32_t g_RedTextureId;
extern int32_t g_BlackTextureId;
extern int32_t g_WhiteTextureId;

// The skybox prefetch the scripts ask for: the three textures of a sky name
// (".tga", ".top.tga", ".water.tga") are read in the background. Prefetch takes
// the name only while no prefetch is pending; false otherwise.
bool PrefetchSkybox(const char* name);
bool IsSkyboxFetched();
std::string GetSkyboxPrefetchName();

// Adds game.PrefetchSkybox and game.IsSkyboxFetched to the table "game".
void RegisterLuaSkyboxPrefetch(lua_State* L);

}  // namespace VNX
