// A screen quad with one texture, for GL pixel tests: its GLSL, its vertex
// layout and the matching declaration.
#pragma once

#include "platform/gfx/GfxDevice.h"

namespace TexturedQuad {

inline const char* kVertex = R"(
layout(location = VNX_POSITION0) in vec4 pos;
layout(location = VNX_TEXCOORD0) in vec2 uv;
out vec2 vUv;
void main() {
  gl_Position = pos;
  vUv = uv;
}
)";
inline const char* kPixel = R"(
in vec2 vUv;
uniform sampler2D tex;
void main() { vnx_Color = texture(tex, vUv); }
)";

struct Vertex {
  float x, y, z, w;
  float u, v;
};

inline const Platform::Gfx::VertexElement kElements[] = {
    {0, 0, Platform::Gfx::kDeclFloat4, 0, Platform::Gfx::kUsagePosition, 0},
    {0, 16, Platform::Gfx::kDeclFloat2, 0, Platform::Gfx::kUsageTexCoord, 0},
    Platform::Gfx::kDeclEnd,
};

}  // namespace TexturedQuad
