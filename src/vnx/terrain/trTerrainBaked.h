// The baked terrain texture: the whole map's finished ground colour seen from
// straight above, which distant patches are drawn with. A bake renders the
// terrain tile by tile into a 256 by 256 R5G6B5 target, reads each tile back
// into a full-size 16-bit image in system memory, box-filters the image's
// smaller levels over the rectangle that changed and compresses only that
// rectangle's DXT1 blocks into the texture. The full-size image can be stored
// in and loaded from the realm's terrain pack as "baked.dds".
//
// State is process-wide (one realm at a time). Everything runs on the device
// thread; a load never overlaps a bake (the callers see to it).
#pragma once
#include <string>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

namespace Gfx = Platform::Gfx;
class ITerrainBake;
class RenderView;
class TerrainRenderer;
class TerrainSystem;

class TerrainBaked {
 public:
  static constexpr QTK::i32 kTileSize = 256;
  static constexpr QTK::i32 kLevelSlots = 12;
  // Image levels and texture levels below this side are never made or written.
  static constexpr QTK::i32 kMinLevelSide = 4;
  // What texels no patch covers show.
  static constexpr QTK::u32 kClearColor = 0xFF00FF00u;
  static constexpr char kFileName[] = "baked.dds";

  // A texel rectangle, x1 and y1 exclusive.
  struct Rect {
    QTK::i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
  };

  // Makes the bake target "baked", the read-back surface, the image levels
  // and the width x height DXT1 texture with its full chain; a resource that
  // cannot be made is a fatal error naming it. Releases an earlier set first.
  static void Init(QTK::i32 width, QTK::i32 height);
  static void Done();
  // Init's resources for a terrain system: the upkeep's bake goes here, the
  // renderer's baked passes bind the texture, and save requests reach the
  // system's bake request. Detach undoes it when the system is the one attached.
  static void Attach(TerrainSystem& system);
  static void Detach(TerrainSystem& system);
  static ITerrainBake& Seam();

  // Rebakes the texels under a world box (z unused) with the terrain and its
  // renderer; then saves, when a save folder is set, or refreshes the levels
  // and the texture over the rectangle.
  static void Update(const QTK::Box& box, const ZMB::Terrain& terrain, TerrainRenderer& renderer);
  // One tile into the bake target (Update's step).
  static void RenderTile(const QTK::Box& tile, const ZMB::Terrain& terrain, TerrainRenderer& renderer,
                         RenderView& view);
  // The reduced image levels, and the texture's levels, over a rectangle of
  // level 0.
  static void BuildMipImages(QTK::i32 x0, QTK::i32 y0, QTK::i32 x1, QTK::i32 y1);
  static void CompressToTexture(QTK::i32 x0, QTK::i32 y0, QTK::i32 x1, QTK::i32 y1);

  // "baked.dds" of the folder's terrain pack into the image, then the whole
  // texture rebuilt. A pack without the file is logged and changes nothing;
  // a file that does not decode is logged and the texture is rebuilt from the
  // image as it is.
  static void LoadTexture(const char* folder);
  // The full-size image as "baked.dds" into the save folder's pack; the save
  // folder is emptied.
  static void SaveTexture();
  // The next full bake is saved into the folder's pack.
  static void RequestSave(const char* folder);
  // The bake target's colour texture as a picture file (the last tile drawn).
  static void SaveTargetToFile(const char* fileName);

  static Gfx::Texture* GetTexture();
  static QTK::i32 GetTargetId();
  static QTK::i32 GetWidth();
  static QTK::i32 GetHeight();
  static const std::string& GetSaveFolder();
  // The system-memory R5G6B5 image of a level (null for an empty slot).
  static Gfx::Texture* GetImage(QTK::i32 level);

  // ---- the arithmetic of a bake
  // The texels under a world box on a map of mapW x mapH world units: minimum
  // rounded down, maximum up, within the image.
  static Rect TexelRect(const QTK::Box& box, QTK::i32 mapW, QTK::i32 mapH, QTK::i32 width, QTK::i32 height);
  // A level-0 rectangle on level l (maximum rounded up), and that rectangle
  // widened to whole 4 by 4 blocks.
  static Rect LevelRect(const Rect& r, QTK::i32 level);
  static Rect BlockRect(const Rect& r, QTK::i32 level);
  // The box average of four R5G6B5 texels, channel by channel, rounded.
  static QTK::u16 Average565(QTK::u16 a, QTK::u16 b, QTK::u16 c, QTK::u16 d);
  // The tiles of the last Update, in drawing order, and how many texel rows
  // and columns each copied (tests and statistics).
  static QTK::i32 GetLastTileCount();
  static Rect GetLastTile(QTK::i32 index);
};

}  // namespace VNX
