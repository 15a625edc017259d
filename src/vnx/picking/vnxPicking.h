// The nearest-hit search of object picking: each candidate's geometry against
// a world ray, the nearest hit, the nearest hit that the level editor has
// selected, and optionally every hit. With selectableOnly a candidate stands
// for the object its selection picks (a part of a building for the building).
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"

namespace ZMB {
class GameObject;
}

namespace VNX {
namespace Picking {

struct PickRecord {
  QTK::Point rayStart;
  // The ray's direction and length from rayStart, handed unchanged to the
  // objects' ray test.
  QTK::Point rayVector;
  // Left as the caller set them when nothing is hit.
  ZMB::GameObject* nearest = nullptr;
  ZMB::GameObject* nearestSelected = nullptr;
  QTK::Point hitPoint;
};

// The object a selection of this one picks: itself when its map marks it
// selectable, else its nearest selectable parent (none when that parent does
// not let its children select it, or when there is none).
ZMB::GameObject* FindSelectableObject(ZMB::GameObject* object);

// Tests the candidates in order; ties keep the earlier one. `hits` (when given)
// receives every hit candidate; `precise` goes to the ray test.
void PickNearestObject(PickRecord& pick, const QTK::Point& defaultHit, const std::vector<ZMB::GameObject*>& candidates,
                       std::vector<ZMB::GameObject*>* hits, bool selectableOnly, bool precise);

}  // namespace Picking
}  // namespace VNX

// ---------------------------------------------------------------------------
// The terrain point and the objects under a screen position.
#include "vnx/picking/vnxCursorRecord.h"

namespace VNX {
struct Frame;
struct View;

namespace Picking {

// The world point under the client pixel: the terrain hit truncated to whole
// units; when the ray misses the terrain, the map border point whose
// projection lies closest to the pixel; failing that, where the view axis
// leaves the map volume, on the ground. Stores the ray vector in the record.
QTK::Point ScreenToTerrain(CursorRecord& record, const Frame& frame, const View& view, QTK::i32 x, QTK::i32 y);
// The camera position and the terrain point under the last mouse position
// (marked unavailable while the main window is inactive).
void UpdateTerrainCursor(CursorRecord& record, const Frame& frame, const View& view);
// A white sphere of radius 1.2 at the terrain cursor when it has a height.
void DrawTerrainCursor(const CursorRecord& record);

// The render hook's terrain cursor of the game context: the update from the
// context's view (nothing without a context, a cursor record or a view), whether
// "vnx.RenderTerrainCursor" asks for the sphere, and the sphere.
void UpdateContextTerrainCursor();
bool IsTerrainCursorShown();
void DrawContextTerrainCursor();

// The nearest object the ray through the pixel hits among the objects near
// the terrain point under it (the game context's camera and view). `selected`
// receives the nearest hit object in the editor's selection, `hitPoint` the
// hit (the terrain point when nothing is hit); `hits` every hit object.
ZMB::GameObject* GetCursorHit(CursorRecord& record, QTK::i32 x, QTK::i32 y, ZMB::GameObject** selected,
                              QTK::Point* hitPoint, std::vector<ZMB::GameObject*>* hits, bool selectableOnly,
                              QTK::u32 rayFlags);

// Fixed forms (the mouse position is the terminal's last one).
ZMB::GameObject* GetObjectAt(CursorRecord& record, QTK::i32 x, QTK::i32 y);
ZMB::GameObject* GetCursorHitAtMouse(CursorRecord& record, ZMB::GameObject** selected, QTK::Point* hitPoint,
                                     std::vector<ZMB::GameObject*>* hits, bool selectableOnly, QTK::u32 rayFlags);
QTK::Point GetCursorHitPoint(CursorRecord& record);
QTK::Point GetCursorHitPointNoFlags(CursorRecord& record);
ZMB::GameObject* GetSelectableObjectAtMouse(CursorRecord& record);
ZMB::GameObject* GetObjectsAtMouse(CursorRecord& record, std::vector<ZMB::GameObject*>* hits);
ZMB::GameObject* UpdateCursorHit(CursorRecord& record);
ZMB::GameObject* GetObjectAtMouse(CursorRecord& record, ZMB::GameObject** selected);

// The world point projected with the view into a width x height viewport
// whose depth runs from the view's near to its far value; x and y truncated.
// True when the point lies beyond the near value.
bool ProjectToScreen(const View& view, QTK::i32 width, QTK::i32 height, const QTK::Point& point, QTK::i32& x,
                     QTK::i32& y);
// The render size: the screen in full screen, the client area otherwise.
void GetRenderSize(QTK::i32& width, QTK::i32& height);

}  // namespace Picking
}  // namespace VNX

namespace ZMB {
// Projects the world point with the main view (the game context's) into the
// render size; false without a view or when the point is not in front.
bool ProjectGameToScreen(const QTK::Point& point, QTK::i32& x, QTK::i32& y);
}  // namespace ZMB
