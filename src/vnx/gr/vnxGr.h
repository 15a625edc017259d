// Immediate-mode drawing: open a primitive, feed it vertices one at a time with
// the current colour and texture coordinate, close it, and the vertices are
// drawn at once through the device's user-pointer draw. One process-wide state
// serves every caller on the render thread: debug shapes, labels, gizmos,
// brushes, picking feedback. The state persists between primitives (texture,
// world, depth and blend switches, colour sources), so callers Reset first and
// switch on what they need; every Begin captures the device state and End
// gives it back.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/shader/reShader.h"

namespace VNX {

struct View;
namespace Gfx = Platform::Gfx;

// The binder of the immediate-mode effect: the handles of the four parameters
// through which End hands over its texture and its depth and blend switches.
// A parameter the effect lacks keeps a null handle.
class GrShaderData : public IShaderData {
 public:
  ~GrShaderData() override = default;
  void Bind(Shader* shader) override;
  bool OwnedByShader() override { return true; }

  FxHandle diffuseMap = 0;
  FxHandle zFunc = 0;
  FxHandle zWriteEnable = 0;
  FxHandle alphaBlendEnable = 0;
};

namespace Gr {

// Which components each vertex carries (position always).
enum VertexFlag : QTK::i32 { kColor = 1, kNormal = 2, kTexCoord = 4, kFlag8 = 8, kPointSize = 16 };
// What the vertices form.
enum PrimitiveKind : QTK::i32 {
  kLineList = 1, kLineStrip = 2, kTriangleList = 3, kTriangleStrip = 4, kTriangleFan = 5, kPointList = 6
};
// Colour and alpha sources.
enum Source : QTK::i32 { kSourceTexture = 1, kSourceVertex = 2 };

// World identity; the device is the render device's.
void Init();
// Frees the vertex array and every cached vertex declaration.
void Done();
// Colour and alpha from the vertices, world identity, blend, depth write and
// depth test off. The texture stays.
void Reset();
void ResetWithZWrite();

// Opens a primitive. Flags are clamped to 0..31. With useOwnShader End binds
// the declaration and the keyed "VNX/gr.fx" variant itself; without it End
// draws with whatever the caller has bound.
void Begin(QTK::i32 flags, QTK::i32 primitive, bool useOwnShader);
void Vertex(float x, float y, float z);
// The view-space vertex at depth 10 under the screen pixel (after SetViewSpace).
void ScreenVertex(float px, float py);
void End();

// Take effect only while the open primitive's flags carry the component.
void Color(QTK::u32 argb);
void ColorRGBA(QTK::u8 red, QTK::u8 green, QTK::u8 blue, QTK::u8 alpha);
void TexCoord(float u, float v);

void SetTexture(Gfx::BaseTexture* texture);
void SetWorld(const float* matrix16);
void SetWorld(const QTK::Matrix4F& world);
void SetAlphaSource(QTK::i32 source);
void UseVertexColor();
void SetAlphaBlend(bool on);
void SetZWrite(bool on);
void SetZTest(bool on);
bool GetZWrite();
bool GetZTest();
// View space: the current render parameter block's world and view become
// identity, so do the Gr world; colour and alpha come from the vertices.
void SetViewSpace();

// The view whose fields of view Begin records for ScreenVertex (the engine sets
// the view it is drawing; null falls back to the game context's view).
void SetCurrentView(const View* view);
// That view (or the game context's); null when there is none.
const View* GetCurrentView();
// Sets the cached vertex declaration of the flags, for callers that draw a
// primitive inside an effect of their own; false when it cannot be made.
bool BindDeclaration(QTK::i32 flags);

// A scrolling time graph of (time, value) samples in a screen rectangle.
class Graph {
 public:
  struct Sample {
    QTK::i32 time;  // milliseconds
    float value;
  };
  void SetRect(QTK::i32 x, QTK::i32 y, QTK::i32 width, QTK::i32 height);
  void SetRange(float minimum, float maximum) { m_min = minimum; m_max = maximum; }
  void SetWindow(QTK::i32 milliseconds) { m_window = milliseconds; }
  // 0x00RRGGBB; drawn opaque.
  void SetColors(QTK::u32 line, QTK::u32 frame) { m_lineColor = line; m_frameColor = frame; }
  void AddSample(QTK::i32 time, float value);
  void Trim(QTK::i32 now);
  void Draw(QTK::i32 now);
  const std::deque<Sample>& GetSamples() const { return m_samples; }

 private:
  std::deque<Sample> m_samples;
  QTK::i32 m_window = 1000;
  float m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  float m_min = 0, m_max = 1;
  QTK::u32 m_lineColor = 0xFFFFFF, m_frameColor = 0xFFFFFF;
};

// --- debug shapes (renderer units; each opens and closes its own primitive)
void DrawBox(const QTK::Vector3F& min, const QTK::Vector3F& max, QTK::u32 color);
// Leaves the Gr world at the matrix.
void DrawOrientedBox(const QTK::Vector3F& first, const QTK::Vector3F& second, const QTK::Matrix4F& matrix,
                     QTK::u32 color);
// Always depth-tested and written: 192 lines.
void DrawSphere(float x, float y, float z, float radius, QTK::u32 color);
// Radius 0.15 at the integer world point, white.
void DrawSphereDefault(const QTK::Point& point);
// Ten vertical edges and the top and bottom rings; the base at the centre's
// height unless the matrix turns it.
void DrawCylinder(const QTK::Vector3F& centre, float radius, float height, QTK::u32 color,
                  const QTK::Matrix4F* matrix = nullptr);
void DrawCross(float x, float y, float z, float size, QTK::u32 color);
void DrawAxes(const QTK::Matrix4F& matrix, float length);
// The 12 edges of the view's volume, white.
void DrawFrustum(const View& view);

namespace Detail {
// The state, as tests read it.
struct State {
  QTK::i32 flags = 0;
  QTK::i32 primitive = 0;
  bool ownShader = false;
  std::vector<QTK::u32> words;  // empty until the first Begin
  QTK::i32 count = 0;
  QTK::i32 capacity = 0;
  QTK::i32 stride = 0;
  float normal[3] = {1, 0, 0};
  float pointSize = 1.0f;
  QTK::u32 color = 0xFFFFFFFF;
  float u = 0, v = 0;
  bool zTest = false, zWrite = false, alphaBlend = false;
  Gfx::BaseTexture* texture = nullptr;
  QTK::Matrix4F world;
  QTK::i32 colorSource = 3, alphaSource = 3;
  std::string key;
  std::vector<Gfx::VertexElement> elements;
  Gfx::VertexDeclaration* declarations[32] = {};
  Gfx::StateBlock* captured = nullptr;
  float tanHalfFovX = 1, tanHalfFovY = 1, width = 0, height = 0;
  Gfx::Device* device = nullptr;
  const View* view = nullptr;
};
State& GetState();
// Called by End for each primitive it draws (tests): Gr primitive kind, the
// vertex count, the packed words and the stride in words.
using DrawObserver = void (*)(QTK::i32 primitive, QTK::i32 count, const QTK::u32* words, QTK::i32 stride);
void SetDrawObserver(DrawObserver observer);
// Bytes of a vertex of the flags.
QTK::i32 StrideBytes(QTK::i32 flags);
}  // namespace Detail

}  // namespace Gr
}  // namespace VNX
