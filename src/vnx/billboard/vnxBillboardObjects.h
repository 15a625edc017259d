// Billboard objects: far away, every static object whose class has a
// billboard is drawn as one camera-facing quad textured from the billboard
// atlases instead of its mesh. The quads of all such objects of the current
// realm live in one static vertex buffer, grouped into square blocks of N x N
// terrain patches; a block's quads are rebuilt only when the map reports a
// change inside it, and a block is drawn once per view pass whenever one of
// its terrain patches is visible. "VNX/bbobject.fx" fades each quad in beyond
// its class's "fade_distance_min".
//
// Engine variables: "vnx.ObjectBillboards" (0, the default, switches updating
// and drawing off), "vnx.TerrainPatchesPerBbPatch" (N, read at Init, kept
// within 1..10 so that a block side fits the 16-bit vertex fields) and
// "vnx.FadeDistanceModifier".
//
// Threads: Init, Update (under the global Lua lock, since it reads game
// objects) and Draw run on the render thread; no lock of its own.
#pragma once
#include <vector>

#include "platform/fx/FxEffect.h"
#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/crBWList.h"
#include "vnx/device/reBuffers.h"

namespace ZMB {
class GameObject;
class Realm;
}  // namespace ZMB

namespace VNX {

struct FrameView;
class Shader;

namespace BillboardObjects {

using QTK::i16;
using QTK::i32;
using QTK::u32;

// One quad corner, 28 bytes.
struct Vertex {
  // x, y relative to the block's minimum corner and z (world units), then the
  // squared minimum fade distance / 1024.
  i16 position[4];
  // u, v in atlas units (8192 = the full side), then cos and sin of the facing
  // angle x 8192.
  i16 texcoord[4];
  u32 color;  // colour modifier, 0xAARRGGBB
  // The vertical offset x, y, z and the signed horizontal offset (world units).
  i16 offset[4];
};
static_assert(sizeof(Vertex) == 28, "billboard vertices are 28 bytes");

// A block takes at most this many quads: the shared 16-bit index buffer
// numbers its corners 4q ... 4q + 3.
inline constexpr u32 kMaxBlockQuads = 16384;
// The least the vertex range grows by.
inline constexpr u32 kGrowVertices = 10240;
inline constexpr const char* kShaderName = "VNX/bbobject.fx";
inline constexpr const char* kAtlasName = "textures/billboards.tga";
inline constexpr const char* kNormalAtlasName = "textures/billboards_nmap.tga";

struct Block {
  i32 first = 0;  // first vertex
  i32 count = 0;  // quads; 0 = empty
};

// The block grid of a terrain of cellsX x cellsY cells and a map of
// mapWidth world units, with N patches per block side.
struct Grid {
  i32 patchesX = 0, patchesY = 0;
  i32 blocksX = 0, blocksY = 0;
  i32 side = 0;  // S, world units
};
Grid ComputeGrid(i32 cellsX, i32 cellsY, i32 n, i32 mapWidth);
// "vnx.TerrainPatchesPerBbPatch" within 1..10.
i32 PatchesPerBlock();

struct State {
  bool initialised = false;
  Gfx::VertexDeclaration* declaration = nullptr;
  i32 atlas = -1, normalAtlas = -1;  // texture ids
  QTK::RCPtr<Shader> shader;
  Platform::Fx::Handle hTex = 0, hNmap = 0, hDistanceModifier = 0, hPatchOffset = 0;
  i32 n = 4;
  Grid grid;
  std::vector<Block> blocks;
  BWList* ranges = nullptr;
  VertexBuffer vertices;  // capacity = ranges->GetTotalSize() vertices
  IndexBuffer indices;
  std::vector<bool> drawn;
  bool overflowLogged = false;
};
State& Get();

// Loads "textures/billboards.ini" and gives every billboard class its slot;
// false without the file.
bool LoadBillboardMap();
// The vertex declaration of the quads, unless it exists.
void CreateDeclaration();
// Sets the realm's block grid up (no block is filled: the map reports them).
void Init();
// Releases everything Init made.
void Done();
// Once a frame: rebuilds the blocks under the map's changed box.
void Update();
// Rebuilds the quads of one block of side S.
void RebuildBlock(ZMB::Realm* realm, i32 row, i32 column, i32 side);
// Draws the blocks of the view's visible terrain patches.
void Draw(FrameView& view);

// The quad of one object, relative to the block's minimum corner; false when
// the object gets none (no entity, an animated state, a negative
// "fade_distance_min").
bool WriteQuad(ZMB::GameObject* object, i32 blockMinX, i32 blockMinY, Vertex (&quad)[4]);

}  // namespace BillboardObjects
}  // namespace VNX
