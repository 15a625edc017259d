// The 2D interface renderer: one process-wide instance that draws every menu,
// panel, image, text, line, minimap and video frame over the 3D frame.
//
// Interface code never draws. Layers (IUILRenderer) registered with the
// renderer queue drawing commands when the interface is invalidated; the
// commands persist between frames. Each frame BuildFrame runs the layers only
// after an invalidation, and Render turns the command list into vertices and
// draw batches only when it changed, so that an unchanged interface costs one
// replay of the last batches per frame. Commands carry no pixels: images and
// texts are entries of the image and text caches, named by index.
//
// Coordinates are integer screen pixels, x to the right and y downward from the
// top left of the render area. Boxes have z none.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::i64;
using QTK::u32;
using QTK::u8;

class BinkWrapper;
class RectPacker;
class Shader;

// One layer of the interface. The renderer owns every registered layer and
// deletes it at Done; there is no way to unregister one.
class IUILRenderer {
 public:
  // Queues the layer's drawing commands.
  virtual void Render() = 0;
  virtual ~IUILRenderer() = default;
};

namespace UIL {

enum CommandType : i32 {
  kCmdImage = 0,
  kCmdText = 1,
  kCmdSolidRect = 2,
  kCmdMinimap = 3,
  kCmdTexture = 4,
  kCmdTriangle = 5,
  kCmdVideo = 6,
  kCmdLine = 7,
};

// One queued drawing command. A triangle keeps its first two points in the
// destination box and its third in the source box's min corner; a line keeps
// its start and end in the destination box.
struct Command {
  i32 type = kCmdImage;
  i32 index = -1;                    // image entry (type 0) or text entry (type 1)
  Gfx::Texture* texture = nullptr;   // drawn whole (type 4); not owned
  BinkWrapper* video = nullptr;      // type 6; not owned
  u32 colour = 0xFFFFFFFF;           // multiplies the drawn texels
  QTK::Box dest;
  QTK::Box source;
  QTK::Box clip;                     // the clip rect when the command was queued
};

enum BatchKind : i32 {
  kBatchTriangles = 0,  // triangle list from the vertex buffer
  kBatchLines = 1,      // line list from the vertex buffer
  kBatchMinimap = 2,
  kBatchTexture = 3,    // a quad from a texture of its own
  kBatchVideo = 4,
};

// One draw step built from the command list.
struct Batch {
  i32 kind = kBatchTriangles;
  i32 first = 0;  // kinds 0 and 1
  i32 count = 0;  // kinds 0 and 1
  QTK::Box dest;
  QTK::Box clip;
  // Texels of the texture (kind 3) or 13-bit fixed-point coordinates (kind 4);
  // an empty box means the whole texture.
  QTK::Box source;
  QTK::Point texSize;
  Gfx::Texture* texture = nullptr;  // not owned
  BinkWrapper* video = nullptr;     // not owned
  u32 colour = 0xFFFFFFFF;
};

// The vertex of the interface geometry: x, y mapped to [-1, 1] (y growing
// downward), u, v, the colour, and a padding word the declaration skips.
struct Vertex {
  float x, y, u, v;
  u32 colour;
  u32 pad;
};
static_assert(sizeof(Vertex) == 24, "the vertex buffer's stride");

inline constexpr i32 kPlainText = static_cast<i32>(0x80000000u);
inline constexpr i32 kOutlineText = 1;
inline constexpr i32 kShadowText = 2;

// An image the commands draw: its file, size and where its pixels are.
struct ImageEntry {
  std::string name;  // lower case
  i32 width = 0, height = 0;
  i32 atlasSlot = -1;                // image packer slot, -1 when not in the atlas
  Gfx::Texture* ownTexture = nullptr;
  std::vector<u8> fileData;          // the whole file while it is held
};

// One run of text in one font, plain or as the outline or shadow of that run.
struct TextEntry {
  std::string text;  // UTF-8
  std::string font;
  i32 width = 0;        // layout width + overhang
  i32 height = 0;
  i32 layoutWidth = 0;  // the advance the run is laid out with
  std::vector<i32> strips;           // text packer slots, left to right
  Gfx::Texture* ownTexture = nullptr;
  i32 effectMode = kPlainText;
  i32 effectSize = 0;
  QTK::Point effectDirection{0, 0};
};

// --- The renderer ----------------------------------------------------------------

// Once, after the device exists: clamps "vnx.uiTextCacheWidth", creates the
// staging textures, the vertex declaration and the packers, and loads
// "VNX/UIL.fx".
void Init();
// Once, at shutdown: deletes the layers and releases everything.
void Done();
// Appends the renderer to the slot of the layer (-1 is the lowest) and takes
// ownership of it. No lock: callers run under the global Lua lock.
void Register(i32 layer, IUILRenderer* renderer);
// The next BuildFrame rebuilds the interface (a single byte store, no lock).
void Invalidate();
bool IsVideoShown();
// Per frame, before drawing: runs the layers after an invalidation.
void BuildFrame();
// Per frame, inside the device's scene: places, rebuilds when changed, draws.
void Render();
// The device-lost callback: drops the UI texture and the vertex buffer.
void OnDeviceLost();
// Makes the texture-streaming slot display draw through the interface (Init
// connects it, Done disconnects it).
void ConnectStreamingDebugDraw(bool on);
// Where the developer flag lives (a developer may always grow the vertex
// buffer); null reads as off.
void SetDeveloperFlag(const bool* flag);

// --- State and queries -------------------------------------------------------------

u32 GetColor();
void SetColor(u32 colour);
void SetFont(const char* font);
std::string GetFont();
QTK::Box GetClipRect();
// A max x of -1 stands for no clipping to the right and below.
void SetClipRect(const QTK::Box& box);
QTK::Box GetScreenSize();
QTK::Box GetSafeArea();
// The text's size in the font (null or empty: the current font); an empty box
// when the font yields no face.
QTK::Box MeasureText(const char* font, const char* text);
// Used area of the text or image packer in percent; 0 when it is absent.
i32 GetTextCacheUsage();
i32 GetImageCacheUsage();

// --- Drawing operations ------------------------------------------------------------

void DrawSolidRect(const QTK::Box& box, u32 colour);
void DrawSolidTriangle(const QTK::Point& p1, const QTK::Point& p2, const QTK::Point& p3, u32 colour);
void DrawLine(const QTK::Point& from, const QTK::Point& to, u32 colour);
void DrawMinimap(const QTK::Box& box);
void DrawVideo(const QTK::Box& box, BinkWrapper* video);
void DrawTexture(Gfx::Texture* texture, u32 colour, QTK::Box dest);
void DrawTextureUntinted(Gfx::Texture* texture, QTK::Box dest);
// An image entry; a source that is not a valid box with area means the whole image.
void QueueImage(const QTK::Box& dest, const QTK::Box& source, i32 index, u32 colour);
// One strip of a laid-out line; the caller holds the UIL lock. Index -1 queues nothing.
void QueueTextStrip(const QTK::Box& line, i32 index, i32 xOffset, i32 width, u32 colour);
// A texture of the texture manager (source a single point) or an image file.
void DrawImage(const char* name, const QTK::Box& dest, const QTK::Box& source, u32 colour);
// A nine-slice frame of the image cut by the centre box, its edges and centre
// stretched or tiled into the destination.
void DrawFrame(const char* name, const QTK::Box& centre, const QTK::Box& dest, bool stretch, bool noCentre);

// --- Image and text caches ---------------------------------------------------------

// The entry of a lower-case name, loading it on first use; -1 when the file is
// missing or cannot be sized.
i32 GetImageEntry(const std::string& name);
i32 LookupImage(const char* name);
QTK::Box MeasureImage(const char* name);
bool IsImageCached(const char* name);
// Reads the whole file (the file system's exception when it is missing).
void LoadFileBytes(const char* name, std::vector<u8>& out);
// The centre box of a nine-slice image from its marker pixels; the file
// system's exception when the file is missing, and the invalid box
// {0, 0, none, -1, -1, none} (not cached) when it does not decode.
QTK::Box GetCenterRectangle(const char* name);
std::string MakeTextKey(const std::string& text, const std::string& font, i32 mode, i32 a, i32 b);
i32 GetTextEntry(const std::string& text, const std::string& font, i32 mode, i32 a, i32 b);

// --- Geometry ----------------------------------------------------------------------

// Rebuilds the vertices and batches when the rebuild flag is set.
void DrawQuads();
// Executes the batches.
void Flush();
// The six vertices of a screen rectangle in pixels with its texture
// coordinates, as the interface's vertex shader takes them.
void QuadVertices(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, u32 colour,
                  Vertex (&quad)[6]);
// Draws six vertices with a pass of "VNX/UIL.fx"; `bind` sets the effect's
// textures after the shader begins.
void DrawQuad(Shader& shader, u32 pass, const Vertex (&quad)[6], const std::function<void()>& bind);

// Span clipping of [a0, a1] with texture coordinates t0, t1 against [lo, hi];
// false when rejected.
bool ClipSpan(i32& a0, i32& a1, i32& t0, i32& t1, i32 lo, i32 hi);
// Cohen and Sutherland against the box; false when rejected.
bool ClipLine(float& x0, float& y0, float& x1, float& y1, const QTK::Box& clip);
struct PointF {
  float x, y;
};
// Sutherland and Hodgman against a x + b y + c >= 0; returns the point count.
i32 ClipPolygon(const PointF* in, i32 count, float a, float b, float c, PointF* out);

}  // namespace UIL
}  // namespace VNX
