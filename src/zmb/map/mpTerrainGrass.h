// Grass instances: grass and small decorations baked into packed 32-bit values
// per 3200-unit grass cell of the terrain instead of a game object each.
//
//   bits 24-31  x position byte within the cell (3200 / 256 units a step)
//   bits 16-23  y position byte
//   bits 11-15  type: index of the class in the grass class list
//   bits  6-10  scale code ((code + 1) * 200 / 32 percent)
//   bit      5  upright (else the instance follows the ground slope)
//   bits  0- 4  angle code (360 / 32 degrees a step)
//
// The value 0 is no instance. The dirty-cell list and the conversions are
// guarded by the grass lock (g_GrassLock), shared with the grass renderer.
#pragma once
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpTerrain.h"

namespace ZMB {

// The unpacked form of an instance.
struct GrassRecord {
  QTK::i32 x = 0;  // absolute when packing; offset within the cell when unpacked
  QTK::i32 y = 0;
  QTK::i32 z = 0;
  QTK::StringId className;
  QTK::u8 type = 0;
  QTK::i32 scale = 100;              // percent
  QTK::Point axis{0, 0, 4096};       // length 4096
  QTK::i32 angle = 0;                // whole degrees
};

// Appends the visited class when it is a grass class ("is_bakegrass" with an
// entity) and the list holds fewer than 32 names.
class CGrassInfoBuilder : public IClassEnum {
 public:
  void Visit(const QTK::StringId& className) override;
};

namespace Grass {

constexpr QTK::i32 kMaxClasses = 32;
constexpr QTK::u8 kNoClass = 255;

// ---- class list (process-wide, rebuilt at every terrain load)
void BuildClassList();
bool AddClass(const QTK::StringId& name);
const std::vector<QTK::StringId>& GetClassList();
// The empty name past the end.
QTK::StringId GetClassName(QTK::i32 type);
// kNoClass when absent.
QTK::u8 FindClassIndex(const QTK::StringId& name);

// ---- single fields
QTK::u8 EncodeOffset(QTK::i32 absolute);
QTK::i32 DecodeOffset(QTK::u8 code);
QTK::u32 EncodeScale(QTK::i32 percent);
QTK::i32 DecodeScale(QTK::u32 code);
QTK::u32 EncodeAngle(QTK::i32 degrees);
QTK::i32 DecodeAngle(QTK::u32 code);

// ---- instances (against the given terrain, the current realm's)
// 0 when the record's class is not in the class list.
QTK::u32 PackInstance(const GrassRecord& record, const Terrain& terrain, QTK::i32& cellX, QTK::i32& cellY);
GrassRecord UnpackInstance(QTK::u32 value, QTK::i32 cellX, QTK::i32 cellY, const Terrain& terrain);
// The base axis of an instance: vertical when upright, else the ground normal.
QTK::Point GetInstanceAxis(QTK::u32 value, const QTK::Point& absolute, const Terrain& terrain);
bool IsUpright(const GrassRecord& record, const Terrain& terrain);
// Whether the packed value stands close enough to the object it replaces.
bool CanPack(QTK::i32 cellX, QTK::i32 cellY, QTK::u32 value, const GrassRecord& record, const Terrain& terrain);
void AddInstance(Terrain& terrain, QTK::i32 cellX, QTK::i32 cellY, QTK::u32 value);

// ---- objects (the current realm's object maps)
// Snaps the box to whole grass cells (written back), then packs the visible
// grass objects inside it that the cells can hold closely enough, deleting
// them; refused objects stay. While the editor is active duplicates are
// dropped. The cells of the box are shuffled and marked dirty.
void PackFromObjects(Terrain& terrain, QTK::Box& box);
// Under the grass lock: every instance of the cells overlapping the box
// becomes a permanent game object of its class, and the cells are emptied and
// marked dirty. An instance whose object cannot be made stays in its cell.
void ConvertToObjects(const QTK::Box& box, Terrain& terrain);

// ---- cells
// Keeps the first instance of each pair of position bytes, in ascending order.
void DedupCell(GrassCell& cell);
// A Fisher-Yates shuffle from the process-wide random generator.
void ShuffleCell(GrassCell& cell);
// Saved type -> current type (kNoClass for a class no longer listed).
std::vector<QTK::u8> BuildTypeRemap(const std::vector<QTK::StringId>& savedClasses);
// 0 when the table drops the type.
QTK::u32 RemapInstanceType(QTK::u32 value, const std::vector<QTK::u8>& table);
void RemapCellTypes(GrassCell& cell, const std::vector<QTK::u8>& table);

// ---- dirty cells (under the grass lock)
void MarkCellDirty(Terrain& terrain, QTK::i32 x, QTK::i32 y);
void MarkBoxDirty(const QTK::Box& box, Terrain& terrain);
void GetDirtyCells(Terrain& terrain, std::vector<GrassCellCoord>& out);
void ClearDirtyCells(Terrain& terrain);

}  // namespace Grass
}  // namespace ZMB
