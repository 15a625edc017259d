/*
 * Turns grass objects into 32-bit values stored per terrain cell of 3200 x 3200 units, and back
 * into objects. BuildClassList fills a shared list whose positions serve as the type numbers
 * inside those values, so it has to run before anything is packed, unpacked or remapped.
 * PackFromObjects encodes each object, keeps the value only if unpacking it comes close enough to
 * the original, and then deletes the object; ConvertToObjects goes the other way. Saved cells are
 * renumbered through a table built from class names. Changed cells are collected in the terrain's
 * dirty list under g_GrassLock.
 */
#include "zmb/map/mpTerrainGrass.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crRandom.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/lua/vars/luaVars.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::StringId;
using QTK::u32;
using QTK::u8;
using QTK::Vector3F;

namespace {

// The list is created on first use, so it does not depend on the order in which static objects are
// set up.
std::vector<StringId>& GrassClasses() {
  static std::vector<StringId> list;
  return list;
}

// The renderer's grass variables by name; their defaults while the renderer has
// not registered them.
i32 RendererInt(const char* name, i32 fallback) {
  // A variable that is missing or is not a LuaInt gives a null pointer here, and the fallback is
  // used.
  if (auto* var = dynamic_cast<LuaInt*>(FindLuaVar(name))) return var->Get();
  return fallback;
}

}  // namespace

// Only classes flagged is_bakegrass that also have an entity get a type number. Once the list is
// full, AddClass refuses the rest and they are left out.
void CGrassInfoBuilder::Visit(const StringId& className) {
  const ClassInfo* info = FindClassInfo(className);
  if (!info || !info->is_bakegrass || !info->entity) return;
  Grass::AddClass(className);
}

namespace Grass {

// A rebuild can renumber the types. Values packed under an older order have to go through
// RemapCellTypes to keep their class. Without a class manager the list stays empty and nothing can
// be packed.
void BuildClassList() {
  GrassClasses().clear();
  if (IClassManager* manager = GetClassManager()) {
    CGrassInfoBuilder builder;
    manager->EnumClasses(builder);
  }
}

bool AddClass(const StringId& name) {
  if (GrassClasses().size() >= kMaxClasses) return false;
  GrassClasses().push_back(name);
  return true;
}

const std::vector<StringId>& GetClassList() { return GrassClasses(); }

StringId GetClassName(i32 type) {
  if (type < 0 || static_cast<size_t>(type) >= GrassClasses().size()) return StringId();
  return GrassClasses()[type];
}

// Returns the first match. Callers must test for kNoClass before using the result as a type.
u8 FindClassIndex(const StringId& name) {
  const auto& list = GrassClasses();
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k] == name) return static_cast<u8>(k);
  return kNoClass;
}

u8 EncodeOffset(i32 absolute) {
  // The nearest step; an offset whose nearest step would be the next cell's
  // first gives 255.
  const float f = static_cast<float>(absolute) / 3200.0f * 256.0f;
  // One step is 12.5 units, and the mask drops the cell number. 3210 is step 256.8, so low is 0,
  // near is 1 and the result is 1. 3195 is step 255.6, where near wraps to 0 and the larger value,
  // 255, keeps the grass at its own end of the cell.
  const i64 low = static_cast<i64>(f) & 255, near = static_cast<i64>(f + 0.5f) & 255;
  return static_cast<u8>(std::max(low, near));
}

// Gives the offset within the cell, rounded down: code 1 gives 12 and code 255 gives 3187.
i32 DecodeOffset(u8 code) { return code * 3200 / 256; }

// The 32 codes cover 200 percent in steps of 6.25. 100 gives 3300 / 200 - 1 = 15, which decodes to
// 100. 0 is clamped to code 0, which decodes to 6, and anything above 200 ends at code 31.
u32 EncodeScale(i32 percent) {
  const i64 code = (static_cast<i64>(percent) * 32 + 100) / 200 - 1;
  return static_cast<u32>(std::clamp<i64>(code, 0, 31));
}

i32 DecodeScale(u32 code) { return static_cast<i32>((code + 1) * 200 / 32); }

// Steps are 11.25 degrees, and negative angles are first brought into 0 to 359. 355 rounds to step
// 32, which the mask turns into 0; -90 becomes 270 and gives 24.
u32 EncodeAngle(i32 degrees) {
  i32 a = degrees % 360;
  if (a < 0) a += 360;
  return static_cast<u32>(static_cast<i32>(static_cast<float>(a) / 360.0f * 32.0f + 0.5f)) & 31;
}

i32 DecodeAngle(u32 code) { return static_cast<i32>(static_cast<float>(code) / 32.0f * 360.0f); }

// Rotates the vertical by the record's own rotation and checks whether the result leans more
// towards the ground normal than towards the vertical. A tie counts as upright, as on flat ground
// where both are the same. Here x and y must be map positions, not offsets within a cell.
bool IsUpright(const GrassRecord& record, const Terrain& terrain) {
  const Vector3F axis{record.axis.x / 4096.0f, record.axis.y / 4096.0f, record.axis.z / 4096.0f};
  const QTK::Matrix4F m = QTK::MatrixRotationAxis(axis, static_cast<float>(record.angle) * QTK::kDegToRadF);
  const QTK::Vector4F t = QTK::Transform(Vector3F{0, 0, 1}, m);
  const Vector3F v{t.x / t.w, t.y / t.w, t.z / t.w};
  const Vector3F n = terrain.GetNormal(Point(record.x, record.y));
  const float alongGround = v.x * n.x + v.y * n.y + v.z * n.z;
  return !(alongGround > v.z);
}

// From the top bit down: 8 bits x, 8 bits y, 5 bits type, 5 bits scale, 1 bit upright, 5 bits
// angle. Position (3210, 6500), type 2, scale 100, upright, angle 90 gives 0x010813E8 in cell (1,
// 2). An unknown class gives 0, which callers treat as not packed; the cell is set even then.
u32 PackInstance(const GrassRecord& record, const Terrain& terrain, i32& cellX, i32& cellY) {
  cellX = record.x / 3200;
  cellY = record.y / 3200;
  const u8 type = FindClassIndex(record.className);
  if (type == kNoClass) return 0;
  return static_cast<u32>(EncodeOffset(record.x)) << 24 | static_cast<u32>(EncodeOffset(record.y)) << 16 |
         static_cast<u32>(type) << 11 | EncodeScale(record.scale) << 6 |
         (IsUpright(record, terrain) ? 1u : 0u) << 5 | EncodeAngle(record.angle);
}

// The stored bit only chooses between the vertical and the ground normal, so any other tilt is
// lost. The axis has length 4096.
Point GetInstanceAxis(u32 value, const Point& absolute, const Terrain& terrain) {
  if (value & 0x20) return Point(0, 0, 4096);
  const Vector3F n = terrain.GetNormal(absolute);
  return Point(static_cast<i32>(n.x * 4096.0f), static_cast<i32>(n.y * 4096.0f), static_cast<i32>(n.z * 4096.0f));
}

// The x and y of the result are offsets within the cell, whereas PackInstance takes map positions,
// so the cell origin has to be added before reuse. The height is not stored; it is read from the
// ground.
GrassRecord UnpackInstance(u32 value, i32 cellX, i32 cellY, const Terrain& terrain) {
  GrassRecord r;
  r.x = DecodeOffset(static_cast<u8>(value >> 24));
  r.y = DecodeOffset(static_cast<u8>(value >> 16));
  const Point absolute(3200 * cellX + r.x, 3200 * cellY + r.y);
  r.z = terrain.GetGroundHeight(absolute);
  r.type = static_cast<u8>((value >> 11) & 31);
  r.className = GetClassName(r.type);
  r.scale = DecodeScale((value >> 6) & 31);
  const i32 angle = DecodeAngle(value & 31);
  // Turn about the vertical, then half a turn about the bisector of the vertical
  // and the base axis: the vertical ends up on the base axis.
  const Point n = GetInstanceAxis(value, absolute, terrain);
  Point h(n.x / 2, n.y / 2, (n.z + 4096) / 2);
  // A base axis pointing straight down cancels the vertical and leaves no bisector. Any horizontal
  // axis then gives the right half turn, so one is picked.
  if (h.x == 0 && h.y == 0 && h.z == 0) h = Point(0, 4096, 0);
  Point axis;
  i32 arcMinutes = 0;
  // Angles are in arc minutes, so 10800 is the half turn. The added 180 makes up for it: for an
  // upright instance both turns are about the vertical and sum to angle + 360.
  QTK::ComposeRotations(Point(0, 0, 4096), (angle + 180) * 60, h, 10800, axis, arcMinutes);
  r.axis = axis;
  r.angle = static_cast<i32>(static_cast<float>(arcMinutes) * (1.0f / 60.0f)) % 360;
  return r;
}

// Unpacks the value and compares it with the record, so an object that would visibly move or tilt
// stays an object.
bool CanPack(i32 cellX, i32 cellY, u32 value, const GrassRecord& record, const Terrain& terrain) {
  const GrassRecord u = UnpackInstance(value, cellX, cellY, terrain);
  const Point absolute(3200 * cellX + u.x, 3200 * cellY + u.y);
  if (RendererInt("vnx.GrassPackUnderWater", 0) == 0 &&
      terrain.GetWaterHeight(absolute) > terrain.GetGroundHeight(absolute))
    return false;
  const float heightLimit = static_cast<float>(RendererInt("vnx.GrassHeightQuantizationLimit", 10)) * 0.01f;
  // With the default limit of 10, a height difference of 10 units passes and 11 is refused.
  if (static_cast<float>(std::abs(static_cast<i64>(record.z) - u.z)) * 0.01f > heightLimit) return false;
  // Both axes are scaled by 4096, so the product is the cosine of the angle between them. The
  // default of 950 asks for at least 0.95, about 18 degrees.
  const float dot = (u.axis.x / 4096.0f) * (record.axis.x / 4096.0f) +
                    (u.axis.y / 4096.0f) * (record.axis.y / 4096.0f) +
                    (u.axis.z / 4096.0f) * (record.axis.z / 4096.0f);
  return !(dot < static_cast<float>(RendererInt("vnx.GrassAxisQuantizationLimit", 950)) * 0.001f);
}

void AddInstance(Terrain& terrain, i32 cellX, i32 cellY, u32 value) {
  terrain.GetGrassCell(cellX, cellY).push_back(value);
  MarkCellDirty(terrain, cellX, cellY);
}

void DedupCell(GrassCell& cell) {
  std::map<u32, u32> byKey;
  for (u32 value : cell) {
    // The key is the two position bytes alone, so two instances on the same step count as
    // duplicates even if class or scale differ; the first one stays. The map also leaves the cell
    // sorted by position.
    if (!byKey.emplace(value & 0xFFFF0000u, value).second) QTK_LOG(QTK::g_dcDebug, "duplicate");
  }
  cell.clear();
  for (const auto& entry : byKey) cell.push_back(entry.second);
}

void ShuffleCell(GrassCell& cell) {
  for (size_t i = 1; i < cell.size(); ++i) {
    // The bound is i + 1 so that an element can also stay where it is.
    const size_t j = static_cast<size_t>(QTK::RandomMax(static_cast<i32>(i + 1)));
    std::swap(cell[i], cell[j]);
  }
}

// Entry k holds the current number of the class saved as k. Saved {A, B} with only B known now
// gives {kNoClass, 0}.
std::vector<u8> BuildTypeRemap(const std::vector<StringId>& savedClasses) {
  std::vector<u8> table;
  table.reserve(savedClasses.size());
  for (const StringId& name : savedClasses) table.push_back(FindClassIndex(name));
  return table;
}

u32 RemapInstanceType(u32 value, const std::vector<u8>& table) {
  const u32 type = (value >> 11) & 31;
  if (type >= table.size() || table[type] == kNoClass) return 0;
  return (value & ~(31u << 11)) | (static_cast<u32>(table[type] & 31) << 11);
}

void RemapCellTypes(GrassCell& cell, const std::vector<u8>& table) {
  size_t kept = 0;
  for (u32 value : cell) {
    const u32 remapped = RemapInstanceType(value, table);
    // Instances of unknown classes come back as 0 and are dropped. The write position never passes
    // the read position, so packing the cell in place is sound.
    if (remapped) cell[kept++] = remapped;
  }
  cell.resize(kept);
}

// --- Objects ------------------------------------------------------------------------

namespace {

// The cells [x0, x1) x [y0, y1) of a box, clipped to the grass grid; `extend`
// counts a partly covered last cell along each axis.
struct CellRange {
  i32 x0, x1, y0, y1;
  // Without extend, a box ending at 6500 stops before cell 2; with it, cell 2 is included. An end
  // exactly at 6400 also takes in cell 2 when extend is set.
  CellRange(const QTK::Box& box, const Terrain& terrain, bool extend)
      : x0(std::max(0, box.min.x / 3200)),
        x1(std::min(terrain.grassX, box.max.x / 3200 + (extend ? 1 : 0))),
        y0(std::max(0, box.min.y / 3200)),
        y1(std::min(terrain.grassY, box.max.y / 3200 + (extend ? 1 : 0))) {}
  template <class F>
  void ForEach(F f) const {
    for (i32 y = y0; y < y1; ++y)
      for (i32 x = x0; x < x1; ++x) f(x, y);
  }
};

bool EditorIsActive() {
  const ObjectHooks& hooks = GetObjectHooks();
  return hooks.editorActive && hooks.editorActive();
}

// The record an object would be packed from.
GrassRecord RecordOf(const GameObject& object) {
  GrassRecord r;
  const Point pos = object.GetVisualPosNow();
  r.x = pos.x;
  r.y = pos.y;
  r.z = pos.z;
  r.className = object.GetClassName();
  r.scale = object.GetWorldScale();
  const Orientation& o = object.GetOrientation();
  r.axis = Point(o.x, o.y, o.z);
  // Orientation angles are in arc minutes and records use whole degrees, so the remainder is cut
  // off.
  r.angle = o.angle / 60;
  return r;
}

}  // namespace

// The box is widened to whole cells in the caller's variable, so the caller sees the area really
// handled: a maximum of 6500 becomes 9600. Without a session or realm no objects are found, but
// the cells are still shuffled and marked.
void PackFromObjects(Terrain& terrain, QTK::Box& box) {
  box.min.x = std::max(0, box.min.x / 3200) * 3200;
  box.min.y = std::max(0, box.min.y / 3200) * 3200;
  box.max.x = std::min(terrain.grassX, box.max.x / 3200 + 1) * 3200;
  box.max.y = std::min(terrain.grassY, box.max.y / 3200 + 1) * 3200;

  std::vector<GameObject*> objects;
  Realm* realm = g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr;
  if (realm) {
    // Both maps: outside the editor small objects such as grass live in the
    // small-objects map.
    for (IMap* map : {realm->GetMainMap(), realm->GetSmallObjectsMap()})
      if (map) map->CollectBox(box, objects, efVisible, 0xFFFFFFFFu);
  }
  for (GameObject* object : objects) {
    const ClassInfo* cls = object->GetClass();
    if (!cls || !cls->is_bakegrass || (object->GetFlags() & gofEditorCursorObj)) continue;
    const GrassRecord record = RecordOf(*object);
    i32 cellX = 0, cellY = 0;
    const u32 value = PackInstance(record, terrain, cellX, cellY);
    if (value == 0 || cellX < 0 || cellY < 0 || cellX >= terrain.grassX || cellY >= terrain.grassY) continue;
    if (!CanPack(cellX, cellY, value, record, terrain)) continue;
    terrain.GetGrassCell(cellX, cellY).push_back(value);
    object->DeleteDeferred();
  }

  // The box already ends on a cell border, so extending it would touch one row and column too
  // many.
  const CellRange cells(box, terrain, false);
  if (EditorIsActive())
    cells.ForEach([&](i32 x, i32 y) {
      GrassCell& cell = terrain.GetGrassCell(x, y);
      if (!cell.empty()) DedupCell(cell);
    });
  // MarkCellDirty takes the same lock again inside this scope, so the lock must allow a thread to
  // enter it twice.
  QTK::CriticalSection::Scoped lock(g_GrassLock);
  cells.ForEach([&](i32 x, i32 y) {
    GrassCell& cell = terrain.GetGrassCell(x, y);
    // Comes after the removal of duplicates, which leaves the cell sorted.
    if (!cell.empty()) ShuffleCell(cell);
    MarkCellDirty(terrain, x, y);
  });
}

void ConvertToObjects(const QTK::Box& box, Terrain& terrain) {
  QTK::CriticalSection::Scoped lock(g_GrassLock);
  CellRange(box, terrain, true).ForEach([&](i32 x, i32 y) {
    GrassCell& cell = terrain.GetGrassCell(x, y);
    GrassCell kept;
    for (const u32 value : cell) {
      const GrassRecord r = UnpackInstance(value, x, y, terrain);
      GameObject* object = GameObject::Create(r.className);
      if (!object) {
        // No class of that name or no free handle: the instance is not lost.
        kept.push_back(value);
        continue;
      }
      object->SetPosInstant(Point(3200 * x + r.x, 3200 * y + r.y, r.z));
      object->SetScale(static_cast<QTK::u16>(r.scale));
      const i32 now = object->GetClockTime();
      object->SetAxis(r.axis, now, 0);
      // Back from degrees to the arc minutes that RecordOf divided by 60.
      object->SetAngle(r.angle * 60, now, 0);
      object->AddFlags(gofPermanent);
    }
    // The cell keeps just the instances that could not be turned into objects, so converting again
    // does not create the others twice.
    cell.swap(kept);
    MarkCellDirty(terrain, x, y);
  });
}

// Each cell is listed at most once; the search runs through the whole list on every call.
void MarkCellDirty(Terrain& terrain, i32 x, i32 y) {
  QTK::CriticalSection::Scoped lock(g_GrassLock);
  const GrassCellCoord cell{x, y};
  if (std::find(terrain.dirtyGrass.begin(), terrain.dirtyGrass.end(), cell) == terrain.dirtyGrass.end())
    terrain.dirtyGrass.push_back(cell);
}

// The end is exclusive and not extended: a box ending at 6400 or 6500 marks cells 0 and 1. The
// outer lock keeps the whole box one step for other threads.
void MarkBoxDirty(const QTK::Box& box, Terrain& terrain) {
  const i32 x0 = std::max(0, box.min.x / 3200), x1 = std::min(terrain.grassX, box.max.x / 3200);
  const i32 y0 = std::max(0, box.min.y / 3200), y1 = std::min(terrain.grassY, box.max.y / 3200);
  QTK::CriticalSection::Scoped lock(g_GrassLock);
  for (i32 y = y0; y < y1; ++y)
    for (i32 x = x0; x < x1; ++x) MarkCellDirty(terrain, x, y);
}

// Hands out a copy, so the caller can walk it without holding the lock. The list itself stays
// filled until ClearDirtyCells.
void GetDirtyCells(Terrain& terrain, std::vector<GrassCellCoord>& out) {
  QTK::CriticalSection::Scoped lock(g_GrassLock);
  out = terrain.dirtyGrass;
}

void ClearDirtyCells(Terrain& terrain) {
  QTK::CriticalSection::Scoped lock(g_GrassLock);
  terrain.dirtyGrass.clear();
}

}  // namespace Grass
}  // namespace ZMB
