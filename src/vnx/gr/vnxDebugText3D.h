// Labels at world points for the debug views: queued during the frame, drawn
// at its end farthest first as screen-aligned, pixel-snapped glyph quads of a
// fixed 10 x 17 bitmap font ("Common/ui/courier.tga"), so that a label keeps
// its size on screen at any distance. Render thread only.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

class RenderView;

struct DebugLabel {
  QTK::Vector3F position;  // renderer units
  float depth = 0;         // along the view, from the plane of the last BeginFrame
  QTK::i32 kind = 0;       // 0 text
  float color[4] = {1, 1, 1, 1};
  std::string text;  // "\n" separates lines
  QTK::i32 texture = -1;
};

namespace DebugText3D {

inline constexpr const char* kFontTexture = "Common/ui/courier.tga";
inline constexpr const char* kShaderName = "VNX/billboard.fx";
inline constexpr QTK::i32 kCellWidth = 10, kCellHeight = 17;

// The font texture id, the billboard shader (replacing one held before) and an
// empty list with room for 256 labels.
void Init();
// Releases the shader and empties the list.
void Done();
// Empties the list and captures the view's depth plane and view-projection
// matrix for the labels that follow.
void BeginFrame(RenderView& view);
void BeginFrame(const QTK::Plane4F& depthPlane, const QTK::Matrix4F& viewProjection);
// Draws every queued label, farthest first; the list stays until BeginFrame.
void Draw();
// Depth descending.
bool IsFarther(const DebugLabel* a, const DebugLabel* b);

const std::vector<DebugLabel>& GetLabels();
// The font texture id (-1 before Init).
QTK::i32 GetFontTexture();

// The glyph cell of a character code for a font texture of that width: its
// column and row (cells per row = width / 10). False when no cell fits.
bool GlyphCell(char c, QTK::i32 textureWidth, QTK::i32& column, QTK::i32& row);

}  // namespace DebugText3D

// Queues a label (nothing for a null or empty text).
void DrawText3D(const char* text, const QTK::Vector3F& position);

}  // namespace VNX
