// The grids of a realm's ground: ground, drawn and water heights per 200-unit
// vertex, base and effective terrain types per 200-unit cell, the pass layer of
// 50-unit cells (4 bits each) and packed grass per 3200-unit cell; their
// sampling, ray tests and editing operations, and three changed boxes through
// which the terrain renderer, pathfinding and the editor refresh only what an
// edit touched.
//
// Every layer is stored row by row, x fastest, with its origin at world (0, 0).
// The terrain has no lock of its own: its users hold the global Lua lock.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

struct PathfindSettings;

// A terrain operation refused its input (a size out of range, a layer file of
// the wrong size, an inconsistent saved terrain).
class ExTerrain : public QTK::Exception {
 public:
  explicit ExTerrain(std::string message) : m_message(std::move(message)) {}
  std::string What() const override { return m_message; }

 private:
  std::string m_message;
};

// Four bytes applied to one byte of the pass layer: AND mask and OR value of the
// low nibble (even cell), then of the high nibble (odd cell).
struct PassPattern {
  QTK::u8 andLow;
  QTK::u8 orLow;
  QTK::u8 andHigh;
  QTK::u8 orHigh;
};

struct TerrainTriangle {
  QTK::Point p[3];
};

// A grass cell's packed instances (0 is no instance).
using GrassCell = std::vector<QTK::u32>;

struct GrassCellCoord {
  QTK::i32 x;
  QTK::i32 y;
  bool operator==(const GrassCellCoord& o) const { return x == o.x && y == o.y; }
};

class Terrain {
 public:
  // Vertex counts accepted by Allocate.
  static constexpr QTK::i32 kMinVertices = 2;
  static constexpr QTK::i32 kMaxVertices = 2048;
  static constexpr QTK::i32 kVertexSpacing = 200;
  static constexpr QTK::i32 kPassSpacing = 50;
  static constexpr QTK::i32 kGrassSpacing = 3200;
  static constexpr QTK::u16 kNoWaterBodyHeight = 65535;

  // Pass nibble bits.
  static constexpr QTK::u8 kPassBlocked = 8;
  static constexpr QTK::u8 kPassGround = 4;

  Terrain();
  ~Terrain();
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // Frees the layers, sets the sizes from W x H vertices and allocates every
  // layer (not cleared) and an empty list per grass cell. The boxes, the water
  // cache and the dirty grass list are left alone. W or H outside 2 to 2048
  // throws ExTerrain and changes nothing.
  void Allocate(QTK::i32 w, QTK::i32 h);
  void FreeLayers();
  bool IsAllocated() const { return ground != nullptr; }

  // Intersects the box with (0, 0)-(map width, map height), no z; true when
  // something is left.
  bool ClipBox(QTK::Box& box) const;

  // ---- sampling (z of the point is ignored)
  // The interpolated height of one of the three height layers.
  QTK::u16 GetHeight(const QTK::Point& p, const QTK::u16* layer) const;
  QTK::u16 GetGroundHeight(const QTK::Point& p) const { return GetHeight(p, ground); }
  QTK::u16 GetWaterHeight(const QTK::Point& p) const { return GetHeight(p, water); }
  // The greater of the ground and the water height.
  QTK::u16 GetTopHeight(const QTK::Point& p) const;
  QTK::Vector3F GetNormal(const QTK::Point& p) const;
  QTK::Vector3F GetTopNormal(const QTK::Point& p) const;
  // The 4-bit pass value of the pass cell under the point (clamped to the map).
  QTK::u8 GetPassAt(const QTK::Point& p) const;
  // Whether the pass value under the point lets the pathfinding class through,
  // by the class masks of the realm's pathfinding settings. Without settings
  // every mask is 0; a class outside 0..6 is blocked everywhere.
  bool IsPassable(const QTK::Point& p, QTK::i32 pfClass) const;
  // The nibble of pass cell (i, j); the cell must exist.
  QTK::u8 GetPassCell(QTK::i32 i, QTK::i32 j) const;
  void SetPassCell(QTK::i32 i, QTK::i32 j, QTK::u8 nibble);
  // The map's predominant water surface height (a majority vote over the
  // vertices under water), cached until the heights change; 0 without water.
  QTK::u16 GetWaterBodyHeight();
  bool IsWaterInRange(const QTK::Point& centre, QTK::i32 radius) const;
  // Samples every 100 units over the square of the half-size around the centre.
  // Without any sample every output asked for is 0.
  void GetAreaHeightStats(const QTK::Point& centre, QTK::i32 half, bool withWater, QTK::u16* minimum,
                          QTK::u16* maximum, QTK::u16* average) const;
  void GetAreaHeightMinMax(const QTK::Point& centre, QTK::i32 half, QTK::u16& minimum, QTK::u16& maximum) const;
  QTK::u16 GetAreaMaxHeight(const QTK::Point& centre, QTK::i32 half, bool withWater) const;

  // Where a ray first meets the surface: ground and water, ground alone, or the
  // ground height of the nearest vertex. False when the origin lies under the
  // surface, the direction is (nearly) zero or the ray leaves the map.
  bool IntersectRay(const QTK::Vector3F& origin, const QTK::Vector3F& direction, QTK::Vector3F& hit) const;
  bool IntersectRayLayer(const QTK::Vector3F& origin, const QTK::Vector3F& direction, QTK::Vector3F& hit) const;
  bool IntersectRayCoarse(const QTK::Vector3F& origin, const QTK::Vector3F& direction, QTK::Vector3F& hit) const;
  // Bit 2: coarse; else bits 0 and 1 both: ground and water; else ground alone.
  bool IntersectRayByFlags(QTK::u32 flags, const QTK::Vector3F& origin, const QTK::Vector3F& direction,
                           QTK::Vector3F& hit) const;

  // ---- changed regions
  void MarkHeightsChanged(const QTK::Box& box);
  void MarkTypesChanged(const QTK::Box& box);
  void MarkPassChanged(const QTK::Box& box);
  QTK::Box GetChangedHeightsBox() const { return changedHeights; }
  QTK::Box GetChangedTypesBox() const { return changedTypes; }
  QTK::Box GetChangedPassBox() const { return changedPass; }
  void ClearChangedHeightsBox() { changedHeights = QTK::Box(); }
  void ClearChangedTypesBox() { changedTypes = QTK::Box(); }
  void ClearChangedPassBox() { changedPass = QTK::Box(); }
  // (0, 0)-(map width, map height), no z.
  QTK::Box GetMapBox() const;

  // ---- height and water edits
  // Pulls the layer towards the target: fully inside r, blending out to R.
  void ModifyLayerCircle(QTK::u16* layer, const QTK::Point& centre, QTK::i32 outer, QTK::i32 inner,
                         QTK::u16 target);
  // Ground, then drawn heights.
  void ModifyCircle(const QTK::Point& centre, QTK::i32 outer, QTK::i32 inner, QTK::u16 target);
  void SetWaterCircle(const QTK::Point& centre, QTK::i32 outer, QTK::i32 inner, QTK::u16 target);
  // All three height layers times numerator / denominator; a denominator of 0
  // changes nothing.
  void ScaleHeights(QTK::i32 numerator, QTK::i32 denominator);

  // ---- type edits
  void SetTypeCircle(const QTK::Point& centre, QTK::i32 radius, QTK::u8 type);
  void SetTypeCircleSloped(const QTK::Point& centre, QTK::i32 radius, QTK::u8 flatType, QTK::u8 steepType);
  void RemapType(const std::map<QTK::u8, QTK::u8>& mapping);

  // ---- pass edits
  static PassPattern MakePassPattern(bool block);
  // Rebuilds the pass nibbles in and around the box from heights and water.
  void RefreshPass(const QTK::Box& box);
  void SetPassCircle(const QTK::Point& centre, QTK::i32 radius, bool block);
  void SetPassBox(const QTK::Box& box, bool block);
  QTK::Box StampPassCircle(const QTK::Point& centre, QTK::i32 radius, const PassPattern& pattern);
  QTK::Box StampPassBox(const QTK::Box& box, const PassPattern& pattern);
  // The slope (height difference per 200 units) and water-depth limits of
  // RefreshPass, fixed at its first use in the process.
  static QTK::i32 GetPassSlopeLimit();
  static QTK::i32 GetPassDepthLimit();
  // Forgets the fixed limits, so that the next RefreshPass reads them again.
  static void ResetPassLimits();

  // ---- object surfaces (triangle points inside the map)
  void SetVisibleHeightTriangle(const TerrainTriangle& triangle, bool restore);
  void SetTypeTriangle(const TerrainTriangle& triangle, QTK::u8 type, bool restore);
  void SetPassTriangle(const TerrainTriangle& triangle, QTK::u8 mask, QTK::u8 value);
  void SetVisibleHeightTriangles(const TerrainTriangle* triangles, QTK::i32 count, bool restore);
  void SetTypeTriangles(const TerrainTriangle* triangles, const QTK::u8* types, QTK::i32 count, bool restore);
  void SetPassTriangles(const TerrainTriangle* triangles, QTK::i32 count, QTK::u8 mask, QTK::u8 value);

  // The span fills behind them: row j, columns c0 to c1 inclusive.
  void FillVisibleSpanPlane(QTK::i32 row, QTK::i32 c0, QTK::i32 c1, const TerrainTriangle& plane);
  void RestoreVisibleSpan(QTK::i32 row, QTK::i32 c0, QTK::i32 c1);
  void FillTypeSpan(QTK::i32 row, QTK::i32 c0, QTK::i32 c1, QTK::u8 type, QTK::i32 maxSlope);
  void RestoreTypeSpan(QTK::i32 row, QTK::i32 c0, QTK::i32 c1);
  void FillPassSpan(QTK::i32 row, QTK::i32 c0, QTK::i32 c1, QTK::u8 mask, QTK::u8 value);

  // ---- layer files and terrain.ini (mpTerrainFiles.cpp). A realm folder holds
  // ".terrain" (ground), ".visible.terrain", ".water", ".type" and ".road"
  // (pass layer) files, raw or LZIS-compressed, and "terrain.ini".
  // W, H and XORed from the "terrain.ini" beside the layer path (513, 513 and
  // false without one); sets the base layer. Positive sizes outside 2 to 2048
  // throw ExTerrain naming the file.
  void LoadIni(const char* layerPath, QTK::i32& w, QTK::i32& h, bool& xored);
  // Loads a whole terrain; on failure the terrain is left as it was.
  void Load(const char* groundPath, const char* visiblePath, const char* waterPath, const char* typePath,
            const char* roadPath);
  void LoadHeightMap(const char* path, bool xored, bool visibleLayer);
  void LoadWaterHeightMap(const char* path);
  void LoadTypeMap(const char* path);
  void LoadRoadMap(const char* path);
  // Writes the ground heights (with XORed: ground XOR visible) compressed, then
  // terrain.ini beside them.
  void SaveHeightsAndIni(const char* path, bool xored);
  // The drawn or the ground heights as a raw file.
  void SaveHeightMap(const char* path, bool visibleLayer);
  void SaveWaterHeightMap(const char* path);
  void SaveTypeMap(const char* path);
  void SaveRoadMap(const char* path);
  // Fills ground and drawn heights from an 8- or 16-bit RAW image of
  // (W - 1) x (H - 1) pixels between the two heights; a wrong size throws
  // ExTerrain and changes nothing.
  void ImportRaw(const char* path, QTK::u16 lowest, QTK::u16 highest);
  // The terrain's save-game section. Reading checks the sizes before anything
  // is allocated and replaces the layers only when the whole section was read.
  void Persist(QTK::IPersistStream* stream);
  // Exchanges the sizes, layers and grass cells (not the boxes, the water
  // cache, the base layer or the dirty list) with another terrain.
  void SwapLayers(Terrain& other);

  // ---- grass cells
  GrassCell& GetGrassCell(QTK::i32 x, QTK::i32 y) { return grass[static_cast<size_t>(y) * grassX + x]; }
  const GrassCell& GetGrassCell(QTK::i32 x, QTK::i32 y) const {
    return grass[static_cast<size_t>(y) * grassX + x];
  }

  // Layer sizes in bytes.
  size_t HeightLayerBytes() const { return static_cast<size_t>(width) * height * 2; }
  size_t TypeLayerBytes() const { return static_cast<size_t>(typesX) * typesY; }
  size_t PassLayerBytes() const { return static_cast<size_t>(passX / 2) * passY; }
  QTK::i32 PassRowBytes() const { return passX / 2; }

  // ---- fields, in the terrain's own order
  QTK::i32 width = 0;  // vertices along x (W)
  QTK::i32 height = 0;  // vertices along y (H)
  QTK::i32 typesX = 0;  // type cells along x: W - 1
  QTK::i32 typesY = 0;
  QTK::i32 passX = 0;  // pass cells along x: 4 (W - 1)
  QTK::i32 passY = 0;
  QTK::i32 grassX = 0;  // grass cells along x: (W - 1) / 16
  QTK::i32 grassY = 0;
  QTK::i32 mapWidth = 0;  // 200 (W - 1) world units
  QTK::i32 mapHeight = 0;
  QTK::u16* ground = nullptr;
  QTK::u16* visible = nullptr;
  QTK::u16* water = nullptr;
  QTK::u8* baseTypes = nullptr;
  QTK::u8* types = nullptr;  // effective types: base types with stamped surfaces
  std::vector<GrassCell> grass;
  QTK::u8* pass = nullptr;
  QTK::Box changedHeights;
  QTK::Box changedTypes;
  QTK::Box changedPass;
  QTK::u16 waterBodyHeight = kNoWaterBodyHeight;
  QTK::i32 baseLayer = 0;
  std::vector<GrassCellCoord> dirtyGrass;
  // The realm's pathfinding settings (not owned), set by the realm with them.
  const PathfindSettings* pathfindSettings = nullptr;

 private:
  template <class Surface>
  bool CastRay(const QTK::Vector3F& origin, const QTK::Vector3F& direction, QTK::Vector3F& hit,
               Surface surface) const;
  QTK::u16 CoarseHeight(float x, float y) const;
  // Fills the row-span table with the triangle's cells; the rows reset.
  void RasteriseTriangle(const TerrainTriangle& triangle, QTK::i32 cellSize, QTK::i32& rowFrom,
                         QTK::i32& rowTo) const;
  // Rasterises the triangle and calls fill(row, first, last) for every filled row.
  template <class Fill>
  void ForEachTriangleSpan(const TerrainTriangle& triangle, QTK::i32 cellSize, Fill fill);
};

// The process-wide table of row spans that the triangle operations fill: per
// row the least and the greatest column. An empty row has min kEmptyMin and
// max -1; a row whose max is -1 but whose min is set holds the one column min.
// Not locked: triangles are stamped one at a time under the global Lua lock.
class RowSpanTable {
 public:
  static constexpr QTK::i32 kRows = 8192;
  static constexpr QTK::i32 kEmptyMin = 8192;

  struct Span {
    QTK::i32 min = kEmptyMin;
    QTK::i32 max = -1;
  };

  static RowSpanTable& Get();

  void Reset(QTK::i32 rowFrom, QTK::i32 rowTo);
  void AddPoint(QTK::i32 row, QTK::i32 column);
  // Adds the columns where the edge from a to b enters and leaves each row of
  // cells of the given size.
  void AddEdge(const QTK::Point& a, const QTK::Point& b, QTK::i32 cellSize);
  // False for an empty row; else the columns from first to last inclusive.
  bool GetSpan(QTK::i32 row, QTK::i32& first, QTK::i32& last) const;
  const Span& At(QTK::i32 row) const { return m_rows[row]; }

 private:
  Span m_rows[kRows];
};

}  // namespace ZMB
