/*
 * Collects text labels at world points and draws them as quads cut from a font texture. BeginFrame
 * empties the list and stores a depth plane and a projection; DrawText3D measures each label
 * against that plane as it is queued, and Draw sorts by the result and projects with the stored
 * matrix. BeginFrame must therefore come before the labels of a frame. Init must come earlier
 * still, because a label copies the font texture id when it is queued.
 */
#include "vnx/gr/vnxDebugText3D.h"

#include <algorithm>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/view/reRenderView.h"

namespace VNX {

using QTK::i32;

namespace {

struct Module {
  std::vector<DebugLabel> labels;
  i32 fontTexture = -1;
  QTK::RCPtr<Shader> shader;
  FxHandle image = 0, position = 0, color = 0;
  QTK::Plane4F depthPlane;
  QTK::Matrix4F viewProjection = QTK::Matrix4F::Zero();
};

Module& M() {
  static Module s_module;
  return s_module;
}

}  // namespace

namespace DebugText3D {

void Init() {
  Module& m = M();
  m.fontTexture = TextureManager::GetTextureId(kFontTexture);
  // Loaded into a fresh pointer, so that without a shader cache the module ends up with no shader
  // instead of keeping the old one.
  QTK::RCPtr<Shader> shader;
  if (g_ShaderCache) g_ShaderCache->GetShader(shader, kShaderName);
  m.shader = shader;
  m.labels.clear();
  m.labels.reserve(256);
}

void Done() {
  M().shader.Release();
  M().labels.clear();
}

void BeginFrame(const QTK::Plane4F& depthPlane, const QTK::Matrix4F& viewProjection) {
  M().labels.clear();
  M().depthPlane = depthPlane;
  M().viewProjection = viewProjection;
}

void BeginFrame(RenderView& view) {
  // Depth along the view's forward axis, measured from the eye.
  const Frame& f = view.view.frame;
  // The plane yields forward · (point - eye): with the eye at z = 5 looking along +z, a label at z
  // = 12 has depth 7.
  const QTK::Plane4F plane{f.forward.x, f.forward.y, f.forward.z, -QTK::Dot3(f.forward, f.position)};
  BeginFrame(plane, view.params ? view.params->GetMatrix(RenderParams::kViewProjection) : QTK::Matrix4F::Zero());
}

bool IsFarther(const DebugLabel* a, const DebugLabel* b) { return a->depth > b->depth; }

const std::vector<DebugLabel>& GetLabels() { return M().labels; }
i32 GetFontTexture() { return M().fontTexture; }

// For a texture 160 wide there are 16 cells per row, so 'A' (65 - 32 = 33) sits in column 1 of row
// 2. A texture narrower than one cell is refused before the division by zero.
bool GlyphCell(char c, i32 textureWidth, i32& column, i32& row) {
  const i32 perRow = textureWidth / kCellWidth;
  if (perRow <= 0) return false;
  const i32 glyph = static_cast<i32>(static_cast<signed char>(c)) - 32;
  column = glyph % perRow;
  row = glyph / perRow;
  return true;
}

void Draw() {
  Module& m = M();
  const size_t n = m.labels.size();
  if (n == 0) return;
  std::vector<const DebugLabel*> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = &m.labels[i];
  // Stable, so labels of equal depth keep their queue order and the later one is drawn over the
  // earlier.
  std::stable_sort(sorted.begin(), sorted.end(), IsFarther);

  Shader* shader = m.shader.Get();
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  if (fx) {
    // Looked up on each draw, since Init may have replaced the shader and handles belong to one
    // effect.
    m.image = fx->GetParameterByName(0, "image");
    m.position = fx->GetParameterByName(0, "position");
    m.color = fx->GetParameterByName(0, "color");
  }
  if (!fx) return;
  shader->BeginShader();
  shader->BeginPass(0);
  // The batches below are begun without Gr's own shader, in which case Gr::End sets no vertex
  // declaration; the one bound here must match their flags.
  Gr::BindDeclaration(Gr::kTexCoord);

  const float W = static_cast<float>(QTK::Terminal::GetWidth());
  const float H = static_cast<float>(QTK::Terminal::GetHeight());
  // One glyph cell in clip space, which is 2 units across: 10 pixels are 20 / W and 17 pixels are
  // 34 / H.
  const float gw = 20.0f / W, gh = 34.0f / H;
  i32 lastTexture = -1;
  bool textureSet = false;
  QTK::Point textureSize;
  for (const DebugLabel* label : sorted) {
    // The extra flag matters for the first label, whose texture id may be -1 like the initial
    // lastTexture.
    if (!textureSet || label->texture != lastTexture) {
      fx->SetTexture(m.image, TextureManager::GetD3DTexture(label->texture));
      textureSize = TextureManager::GetTextureSize(label->texture);
      lastTexture = label->texture;
      textureSet = true;
    }
    const float cu = static_cast<float>(kCellWidth) / static_cast<float>(textureSize.x);
    const float cv = static_cast<float>(kCellHeight) / static_cast<float>(textureSize.y);
    const QTK::Vector3F p = QTK::TransformCoord(label->position, m.viewProjection);
    // Snapped to the pixel grid (no half-pixel shift: the device layer has none).
    const float px = static_cast<float>(QTK::TruncateToI32((p.x + 1.0f) * W * 0.5f)) * 2.0f / W - 1.0f;
    // With H = 600, 0.101 maps to pixel 330.3, is cut to 330 and comes back as 0.1.
    const float py = static_cast<float>(QTK::TruncateToI32((p.y + 1.0f) * H * 0.5f)) * 2.0f / H - 1.0f;
    const float anchor[4] = {px, py, p.z, 1.0f};
    fx->SetVector(m.position, anchor);
    fx->SetVector(m.color, label->color);
    // The pass is already open, so changed parameters reach the device only through this commit.
    shader->CommitChanges();

    Gr::Begin(Gr::kTexCoord, Gr::kTriangleList, false);
    const std::string& text = label->text;
    const i32 lines = 1 + static_cast<i32>(std::count(text.begin(), text.end(), '\n'));
    // Centres the block on the anchor. Three lines start at 1.5 gh; each line start steps down by
    // gh, so the last line ends at -1.5 gh.
    float y = static_cast<float>(lines) * gh * 0.5f;
    // An odd number of 17-pixel lines has a half-pixel middle. 1 / H is half a pixel, so a single
    // line starts at 9 pixels instead of 8.5 and its glyphs stay on the grid.
    if (lines % 2 == 1) y += 1.0f / H;
    float x = 0;
    bool lineStart = true;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (lineStart) {
        const size_t end = text.find('\n', i);
        const size_t count = (end == std::string::npos ? text.size() : end) - i;
        y -= gh;
        // Centres each line by itself: five characters start at -2.5 gw. A cell is 10 pixels wide,
        // so half a line is always a whole number of pixels.
        x = -(static_cast<float>(count) * gw) / 2.0f;
        lineStart = false;
      }
      if (i == text.size()) break;
      const char c = text[i];
      if (c == '\n') {
        lineStart = true;
        continue;
      }
      i32 column = 0, row = 0;
      if (GlyphCell(c, textureSize.x, column, row)) {
        const float u = static_cast<float>(column) * cu, v = static_cast<float>(row) * cv;
        // Two triangles per glyph. Texture v grows downwards while y grows upwards, so the upper
        // corners take v and the lower ones v + cv.
        Gr::TexCoord(u, v);
        Gr::Vertex(x, y + gh, 0);
        Gr::TexCoord(u, v + cv);
        Gr::Vertex(x, y, 0);
        Gr::TexCoord(u + cu, v);
        Gr::Vertex(x + gw, y + gh, 0);
        Gr::TexCoord(u + cu, v);
        Gr::Vertex(x + gw, y + gh, 0);
        Gr::TexCoord(u, v + cv);
        Gr::Vertex(x, y, 0);
        Gr::TexCoord(u + cu, v + cv);
        Gr::Vertex(x + gw, y, 0);
      }
      x += gw;
    }
    Gr::End();
  }
  shader->EndPass();
  shader->EndShader();
}

}  // namespace DebugText3D

void DrawText3D(const char* text, const QTK::Vector3F& position) {
  if (!text || !*text) return;
  Module& m = M();
  DebugLabel label;
  label.position = position;
  // Fixed now from the plane in force; a later BeginFrame would not recompute it, but it empties
  // the list anyway.
  label.depth = QTK::PlaneDotCoord(m.depthPlane, position);
  label.kind = 0;
  label.text = text;
  label.texture = m.fontTexture;
  m.labels.push_back(std::move(label));
}

}  // namespace VNX
