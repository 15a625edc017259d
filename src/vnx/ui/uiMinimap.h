// The minimap: the whole realm in a box of the interface, drawn in three
// layers: the terrain system's sun-lit terrain image, an objects layer with a
// coloured marker for every object flagged for the minimap (and the footprint
// of the editor's active prefab), and the camera's view as a soft-edged
// quadrilateral.
//
// The objects layer is a 256 by 256 render target that keeps its pixels from
// frame to frame: only the part of the map the object map reported as changed
// is cleared and drawn again. The interface renderer asks every frame whether
// the map changed (TakeDirtyRegion, before any lock), gathers the markers of
// the changed region under the global Lua lock (CollectObjects) and, for each
// minimap batch of its flush, calls SetScreenRect, UpdateObjectLayer,
// DrawTerrainLayer and DrawObjectLayerAndView in this order.
//
// Everything runs on the main thread. Process-wide state, made by Init (from
// the engine's scene set-up) and released by Done.
#pragma once
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {
class GameObject;
}

namespace VNX {

struct Frustum;
class TerrainSystem;

namespace Minimap {

using QTK::i32;
using QTK::u16;
using QTK::u32;

inline constexpr i32 kSize = 256;

// One marker of the objects layer (world units).
struct Marker {
  i32 x = 0, y = 0, z = 0;  // z is kept and not used
  u32 halfSize = 0;
  u32 colour = 0;  // 0xAARRGGBB
};

// The vertex of the screen quad and the view footprint (24 bytes).
struct Vertex {
  float x, y, z;
  u32 colour;
  float u, v;
};
static_assert(sizeof(Vertex) == 24, "the minimap vertex is 24 bytes");

// What the minimap reads of the engine's frame: the camera position (renderer
// units), the main view's frustum (planes near, far, left, right, bottom, top)
// and the realm's terrain system; any may be missing.
struct ViewInputs {
  QTK::Vector3F eye{0, 0, 0};
  const Frustum* frustum = nullptr;
  TerrainSystem* terrain = nullptr;
};
using ViewSource = bool (*)(ViewInputs& out);
// Installed by the engine; without a source no footprint and no terrain layer
// is drawn.
void SetViewSource(ViewSource source);

// The editor's active prefab: true with its four footprint corners (world
// units) when one is active. Without a source there is none.
using PrefabSource = bool (*)(QTK::Point (&corners)[4]);
void SetPrefabSource(PrefabSource source);

void Init();
void Done();

// True when the objects layer must be updated, the box then holding the
// region (world units). The first call with a realm, and the first after a
// device reset, answer the whole map and discard the map's pending changes.
bool TakeDirtyRegion(QTK::Box& region);
// Adds the region (grown by 2000) to the dirty region and collects the markers
// of every object flagged for the minimap around it; the caller holds the
// global Lua lock and the interface lock.
void CollectObjects(const QTK::Box& region);
// The destination in render coordinates, scaled to the back buffer.
void SetScreenRect(const QTK::Box& box);
void UpdateObjectLayer();
void DrawTerrainLayer();
void DrawObjectLayerAndView();

// --- the steps, exposed for tests

// The pixels of the objects layer that the dirty region touches: lower edges
// rounded down, upper edges up.
Platform::Gfx::Rect GetDirtyPixelRect(const QTK::Box& mapBox);
// The render box scaled from the render size to the back-buffer size (an axis
// whose render size is not positive stays unscaled).
QTK::Box ScaleToBackBuffer(const QTK::Box& box, i32 renderWidth, i32 renderHeight, u32 backWidth, u32 backHeight);
// Where the line common to the two planes meets the plane Z = h, in the clip
// coordinates of the minimap (scaled by the map width on both axes); false
// when the line runs parallel to the ground.
bool ProjectFrustumEdge(const QTK::Plane4F& a, const QTK::Plane4F& b, float h, i32 mapWidth, QTK::Vector3F& out);
// Pulls the far corners P0 and P1 in along the side edges so that those are
// about FogEnd / 512 long (at most 0.8), and puts corners that met the ground
// behind the camera in front of the near edge again.
void LimitFarEdge(QTK::Vector3F (&p)[4], float fogEnd);
// The twelve vertices and 14 triangles of the footprint of corners P0 to P3.
void BuildFootprint(const QTK::Vector3F (&p)[4], Vertex (&vertices)[12], u16 (&indices)[42]);

namespace Detail {
struct State {
  i32 size = kSize;
  i32 objectsTarget = -1;
  i32 markerTexture = -1;
  Platform::Gfx::VertexDeclaration* declaration = nullptr;
  QTK::Box dirty;
  QTK::Box screen;
  i32 resetStamp = -1;
  std::vector<Marker> markers;
  std::vector<ZMB::GameObject*> scratch;
  bool prefab = false;
  QTK::Point prefabCorners[4];
};
State& GetState();
}  // namespace Detail

}  // namespace Minimap
}  // namespace VNX
