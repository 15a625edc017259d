// The textures of the terrain layers: one slot per terrain type slot of the
// renderer (a single texture, or a diffuse and a bump texture, with tiling
// and rotation) and the cloud-shadow layer. Slots hold texture manager ids
// only; the process-wide HeldTerrainTextureCount counts the ids all slots
// hold (the "Type tex" figure of the terrain statistics), and every operation
// that replaces or drops ids keeps it exact. Used on the render thread.
#pragma once
#include <atomic>
#include <memory>

#include "qtk/sys/qtkTypes.h"

namespace VNX {

// The ids (not -1) held by every layer slot of the process.
extern std::atomic<QTK::i32> HeldTerrainTextureCount;

class TerrainLayerTextures {
 public:
  static constexpr float kMaxTiles = 40.0f;
  static constexpr QTK::i32 kMaxAngle = 360;

  TerrainLayerTextures() = default;
  ~TerrainLayerTextures() { Release(); }
  TerrainLayerTextures(const TerrainLayerTextures&) = delete;
  TerrainLayerTextures& operator=(const TerrainLayerTextures&) = delete;

  // Drops the three ids (the textures stay loaded) and marks the slot unset.
  void Release();
  // Replaces the slot's textures. A non-empty bump name makes a bump-mapped
  // layer: the bump texture plus the diffuse name's texture, or the texture
  // name's when no diffuse name is given (null); an empty diffuse name gives
  // none. Without a bump the texture name is the single texture. Tiles are
  // clamped to 0..40, the angle to 0..360 degrees.
  void Set(const char* bumpName, const char* diffuseName, const char* textureName, float tiles, QTK::i32 angle);
  // The ids of the slot that are not -1.
  QTK::i32 HeldIds() const;

  QTK::i32 singleTexture = -1;   // without a bump map
  QTK::i32 diffuseTexture = -1;  // with a bump map
  QTK::i32 bumpTexture = -1;
  float tiles = 0.0f;
  QTK::i32 angle = 0;
  bool spare = false;
  bool hasBump = false;
  bool valid = false;
};

// The renderer's layer slots, one per terrain type slot, and the cloud-shadow
// layer with its scrolling speed.
class TerrainTypeTextures {
 public:
  explicit TerrainTypeTextures(QTK::i32 slotCount);
  ~TerrainTypeTextures();
  TerrainTypeTextures(const TerrainTypeTextures&) = delete;
  TerrainTypeTextures& operator=(const TerrainTypeTextures&) = delete;

  QTK::i32 GetSlotCount() const { return m_count; }
  TerrainLayerTextures& Slot(QTK::i32 i) { return m_slots[i]; }
  const TerrainLayerTextures& Slot(QTK::i32 i) const { return m_slots[i]; }

  TerrainLayerTextures cloudShadow;
  // Set by the renderer after construction: the cloud speed times the cloud
  // layer's tiles.
  float cloudSpeedX = 0.0f, cloudSpeedY = 0.0f;
  float cloudOffsetX = 0.0f, cloudOffsetY = 0.0f;

 private:
  std::unique_ptr<TerrainLayerTextures[]> m_slots;
  QTK::i32 m_count = 0;
};

}  // namespace VNX
