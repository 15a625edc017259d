// The GPU vertices of static geometry, all in 16-bit integers or packed bytes:
// positions x 300, texture coordinates x 5000, tangent frames x 1000 and a
// wind-sway pair x 2048, decoded by the static-mesh effect. Form A carries a
// packed normal, form B a tangent frame (for normal-mapped materials).
#pragma once
#include "platform/gfx/GfxTypes.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

inline constexpr double kStaticPositionScale = 300.0;
inline constexpr double kStaticTexCoordScale = 5000.0;
inline constexpr double kStaticFrameScale = 1000.0;
inline constexpr double kStaticSwayScale = 2048.0;

// 24 bytes.
struct StaticVertexA {
  QTK::u16 position[4];  // x, y, z x 300, copy number
  QTK::u32 normal;       // PackNormal
  QTK::u16 texCoords[4]; // set 0 u, v x 5000, then set 1 (or 1, 1)
  QTK::u16 sway[2];      // sin, cos of the phase x z x 2048
};
static_assert(sizeof(StaticVertexA) == 24);

// 32 bytes.
struct StaticVertexB {
  QTK::u16 position[4];  // x, y, z x 300, sway sine term
  QTK::u16 texCoords[4]; // set 0 u, v x 5000, then 1 and the copy number, or set 1
  QTK::u16 tangent[4];   // x, y, z, handedness x 1000
  QTK::u16 binormal[4];  // x, y, z x 1000, sway cosine term
};
static_assert(sizeof(StaticVertexB) == 32);

inline constexpr Platform::Gfx::VertexElement kStaticElementsA[] = {
    {0, 0, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 8, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 0},
    {0, 12, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 0},
    {0, 20, Platform::Gfx::kDeclShort2, 0, Platform::Gfx::kUsageTexCoord, 1},
    Platform::Gfx::kDeclEnd,
};
inline constexpr Platform::Gfx::VertexElement kStaticElementsB[] = {
    {0, 0, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 8, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 0},
    {0, 16, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 1},
    {0, 24, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 2},
    Platform::Gfx::kDeclEnd,
};

}  // namespace VNX

namespace VNX {

// The vertex of a vertex animation (32 bytes): a frame and the frame after it,
// so that the effect blends the two by the tween factor alone.
struct TweenVertex {
  QTK::u16 current[4];   // x, y, z x 300, 1
  QTK::u16 next[4];      // x, y, z x 300, 1
  QTK::u32 currentNormal;  // PackNormal
  QTK::u32 nextNormal;
  QTK::u16 texCoords[4];  // u, v x 5000, 1, 1
};
static_assert(sizeof(TweenVertex) == 32);

inline constexpr Platform::Gfx::VertexElement kTweenElements[] = {
    {0, 0, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 8, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsagePosition, 1},
    {0, 16, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 0},
    {0, 20, Platform::Gfx::kDeclColor, 0, Platform::Gfx::kUsageColor, 1},
    {0, 24, Platform::Gfx::kDeclShort4, 0, Platform::Gfx::kUsageTexCoord, 0},
    Platform::Gfx::kDeclEnd,
};

}  // namespace VNX
