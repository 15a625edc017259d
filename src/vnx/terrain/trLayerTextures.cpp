/*
 * Fills and empties the texture ids of a terrain layer slot while a process-wide count follows
 * along. Set empties the slot first and afterwards adds what it now holds, so the count stays
 * right however often a slot is refilled. Names become ids through the texture manager; a null
 * name gives -1 and is not counted.
 */
#include "vnx/terrain/trLayerTextures.h"

#include <algorithm>
#include <cmath>

#include "vnx/device/texmgr/reTextureManager.h"

namespace VNX {

using QTK::i32;

std::atomic<i32> HeldTerrainTextureCount{0};

namespace {

// Terrain textures register as dynamic: a ".dds" file may stream.
i32 LayerTextureId(const char* name) { return name ? TextureManager::GetTextureId(name, TextureKind::Dynamic) : -1; }

}  // namespace

i32 TerrainLayerTextures::HeldIds() const {
  return (singleTexture != -1) + (diffuseTexture != -1) + (bumpTexture != -1);
}

void TerrainLayerTextures::Release() {
  // Counted before the ids become -1; a second Release then subtracts 0, so the destructors may
  // call it again.
  HeldTerrainTextureCount -= HeldIds();
  singleTexture = diffuseTexture = bumpTexture = -1;
  valid = false;
}

void TerrainLayerTextures::Set(const char* bumpName, const char* diffuseName, const char* textureName, float tilesIn,
                               i32 angleIn) {
  Release();
  hasBump = bumpName && *bumpName;
  if (hasBump) {
    bumpTexture = LayerTextureId(bumpName);
    diffuseTexture = LayerTextureId(diffuseName ? diffuseName : textureName);
  } else {
    singleTexture = LayerTextureId(textureName);
  }
  HeldTerrainTextureCount += HeldIds();
  // NaN tiles count as none.
  tiles = std::isnan(tilesIn) ? 0.0f : std::clamp(tilesIn, 0.0f, kMaxTiles);
  angle = std::clamp(angleIn, 0, kMaxAngle);
  spare = false;
  valid = true;
}

TerrainTypeTextures::TerrainTypeTextures(i32 slotCount)
    : m_slots(std::make_unique<TerrainLayerTextures[]>(static_cast<size_t>(std::max(slotCount, 0)))),
      m_count(std::max(slotCount, 0)) {}

TerrainTypeTextures::~TerrainTypeTextures() {
  for (i32 i = 0; i < m_count; ++i) m_slots[i].Release();
  m_slots.reset();
  cloudShadow.Release();
}

}  // namespace VNX
