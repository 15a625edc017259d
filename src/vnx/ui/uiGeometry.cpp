// The command list turned into vertices and draw batches (only after it
// changed), with clipping on the CPU against each command's clip box, and the
// batches drawn every frame with "VNX/UIL.fx".
#include <algorithm>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/shader/reShader.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiBink.h"
#include "vnx/ui/uiMinimap.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace VNX::UIL {

using Detail::GetState;
using QTK::Box;

// Trims the pixel span a0..a1 to lo..hi and moves the texture span t0..t1 in proportion, all in
// integers. The slope is texture units per pixel times 8192: pixels 0..100 with texels 0..50 give
// 4096, so trimming to lo = 20 moves t0 to 20 * 4096 / 8192 = 10. On false the arguments are
// unchanged.
bool ClipSpan(i32& a0, i32& a1, i32& t0, i32& t1, i32 lo, i32 hi) {
  if (a0 >= lo && a1 <= hi) return true;
  // With the test above, this leaves only spans with a0 < a1: an empty or reversed span that
  // starts below lo also ends below it, and one that ends above hi also starts above it. A span
  // that merely touches a border passes and may come out with zero width.
  if (a0 > hi || a1 < lo) return false;
  // Every span with a0 >= a1 was decided above, so the division is safe.
  const i32 slope = i32((i64(t1) - t0) * 8192 / (i64(a1) - a0));
  if (a0 < lo) {
    t0 = i32(t0 + (i64(lo) - a0) * slope / 8192);
    a0 = lo;
  }
  if (a1 > hi) {
    // The slope was taken from the untrimmed span, so the move of the low end above does not
    // disturb this one.
    t1 = i32(t1 - (i64(a1) - hi) * slope / 8192);
    a1 = hi;
  }
  return true;
}

// Cohen-Sutherland clipping: each end gets one bit per border it lies beyond, and a bit shared by
// both ends means the whole line is outside. The ends may come back swapped, and after false they
// may already have been moved, so the caller must not use them then.
bool ClipLine(float& x0, float& y0, float& x1, float& y1, const Box& clip) {
  const float xmin = float(clip.min.x), ymin = float(clip.min.y);
  const float xmax = float(clip.max.x), ymax = float(clip.max.y);
  auto code = [&](float x, float y) {
    int c = 0;
    if (x < xmin) c |= 1;
    if (x > xmax) c |= 2;
    if (y < ymin) c |= 4;
    if (y > ymax) c |= 8;
    return c;
  };
  // Each round puts one end on a border; rounding can leave it a hair outside,
  // so the rounds are bounded.
  for (int round = 0; round < 16; ++round) {
    int c0 = code(x0, y0);
    const int c1 = code(x1, y1);
    if (c0 & c1) return false;
    if (c0 == 0 && c1 == 0) return true;
    // Makes the first point the outside one, so the moves below need handling for one end only.
    // The codes are worked out afresh in the next round.
    if (c0 == 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      c0 = c1;
    }
    // Each move uses the point as it stands and the other end.
    if (c0 & 1) {
      y0 = y0 + (y1 - y0) * (xmin - x0) / (x1 - x0);
      x0 = xmin;
    }
    if (c0 & 2) {
      y0 = y0 + (y1 - y0) * (xmax - x0) / (x1 - x0);
      x0 = xmax;
    }
    if (c0 & 4) {
      x0 = x0 + (ymin - y0) * (x1 - x0) / (y1 - y0);
      y0 = ymin;
    }
    if (c0 >= 8) {
      x0 = x0 + (ymax - y0) * (x1 - x0) / (y1 - y0);
      y0 = ymax;
    }
  }
  // A line still unsettled after the last round is dropped.
  return false;
}

// One Sutherland-Hodgman step: keeps the part of the polygon where a*x + b*y + c >= 0. The out
// array must be separate from in, and for a convex polygon needs room for one point more than came
// in. The index wraps at count so that the closing edge is tested too.
i32 ClipPolygon(const PointF* in, i32 count, float a, float b, float c, PointF* out) {
  if (count <= 0) return 0;
  auto d = [&](const PointF& p) { return a * p.x + b * p.y + c; };
  i32 n = 0;
  PointF prev = in[0];
  for (i32 i = 1; i <= count; ++i) {
    const PointF& p = in[i % count];
    const float dp = d(p), dprev = d(prev);
    // The strict test leaves out edges with an end exactly on the line; that end is emitted once
    // by the dp >= 0 test, not twice. With dprev = -2 and dp = 6 the crossing lies at t = -2 / -8
    // = 0.25.
    if (dp * dprev < 0) {
      const float t = dprev / (dprev - dp);
      out[n++] = PointF{prev.x + (p.x - prev.x) * t, prev.y + (p.y - prev.y) * t};
    }
    if (dp >= 0) out[n++] = p;
    prev = p;
  }
  return n;
}

namespace {

// Drawn from a texture of its own rather than from the atlas.
bool UsesOwnTexture(const Detail::State& s, const Command& c) {
  // An index out of range answers no: DrawQuads emits nothing for such a command, so the open run
  // can go on.
  if (c.type == kCmdImage) {
    if (c.index < 0 || size_t(c.index) >= s.images.size()) return false;
    const ImageEntry& e = s.images[size_t(c.index)];
    return e.atlasSlot == -1 && e.ownTexture;
  }
  if (c.type == kCmdText) {
    if (c.index < 0 || size_t(c.index) >= s.texts.size()) return false;
    const TextEntry& e = s.texts[size_t(c.index)];
    return e.strips.empty() && e.ownTexture;
  }
  return false;
}

// Collects the vertices of one rebuild in a single array that the runs share. sx and sy scale
// pixels to 0..2, and subtracting 1 gives -1..1: at width 800 sx is 0.0025, so pixel 400 lands on
// 0. Row 0 maps to -1. tu and tv are the size of one atlas texel; DrawQuads sets all four before
// anything is added.
struct Builder {
  std::vector<Vertex> vertices;
  float sx = 0, sy = 0, tu = 0, tv = 0;

  float X(i32 px) const { return float(px) * sx - 1.0f; }
  float Y(i32 py) const { return float(py) * sy - 1.0f; }

  // Six vertices of the clipped spans, texture coordinates already scaled.
  void Quad(i32 x0, i32 x1, i32 y0, i32 y1, float u0, float u1, float v0, float v1, u32 colour) {
    const float X0 = X(x0), X1 = X(x1), Y0 = Y(y0), Y1 = Y(y1);
    // Two triangles sharing the diagonal from (X0, Y1) to (X1, Y0), written out in full because
    // the batches are drawn without an index buffer.
    vertices.push_back({X0, Y1, u0, v1, colour, 0});
    vertices.push_back({X1, Y1, u1, v1, colour, 0});
    vertices.push_back({X1, Y0, u1, v0, colour, 0});
    vertices.push_back({X0, Y1, u0, v1, colour, 0});
    vertices.push_back({X1, Y0, u1, v0, colour, 0});
    vertices.push_back({X0, Y0, u0, v0, colour, 0});
  }
  // A quad of atlas texels; false when clipped away.
  bool TexelQuad(i32 x0, i32 x1, i32 y0, i32 y1, i32 tx0, i32 tx1, i32 ty0, i32 ty1, const Box& clip, u32 colour) {
    // The texels are trimmed with the pixels, so clipping cuts the picture and does not squeeze
    // it: pixels 0..64 showing texels 100..164, clipped at 16, start at texel 116.
    if (!ClipSpan(x0, x1, tx0, tx1, clip.min.x, clip.max.x)) return false;
    if (!ClipSpan(y0, y1, ty0, ty1, clip.min.y, clip.max.y)) return false;
    Quad(x0, x1, y0, y1, float(tx0) * tu, float(tx1) * tu, float(ty0) * tv, float(ty1) * tv, colour);
    return true;
  }
  // Both ends of the texture span are texel 1, so clipping cannot move it and every corner samples
  // the same spot. Point uses that spot too, which lets solid boxes, triangles and lines use the
  // atlas texture like the images.
  void Solid(const Box& box, const Box& clip, u32 colour) {
    TexelQuad(box.min.x, box.max.x, box.min.y, box.max.y, 1, 1, 1, 1, clip, colour);
  }
  void Point(float x, float y, u32 colour) { vertices.push_back({x * sx - 1.0f, y * sy - 1.0f, tu, tv, colour, 0}); }
};

// A batch that draws one command by itself.
Batch CommandBatch(i32 kind, const Command& c) {
  Batch b;
  b.kind = kind;
  b.dest = c.dest;
  b.clip = c.clip;
  b.source = c.source;
  b.video = c.video;
  b.colour = c.colour;
  return b;
}

Batch OwnTextureBatch(const Command& c, const Box& dest, const Box& source, QTK::Point size, Gfx::Texture* texture) {
  Batch b = CommandBatch(kBatchTexture, c);
  b.dest = dest;
  b.source = source;
  b.texSize = size;
  b.texture = texture;
  return b;
}

// Uploads the first vertices into the shared buffer, growing it when allowed;
// returns how many the buffer now holds for these batches.
size_t Upload(Detail::State& s, const std::vector<Vertex>& vertices) {
  size_t n = vertices.size();
  if (n == 0) return 0;
  Gfx::Device* device = RenderDevice::GetDevice();
  if (s.vertexCapacity < n) {
    const bool developer = s.developer && *s.developer;
    // The first buffer may always be made; replacing one that is too small needs developer mode or
    // the setting.
    if (!s.vertexBuffer || developer || Var::UIL_DoGrow.Get() != 0) {
      Detail::ReleaseRef(s.vertexBuffer);
      // Zeroed together with the release: if there is no device or creation fails, the capacity
      // stays 0 and so does the returned count.
      s.vertexCapacity = 0;
      if (device) {
        if (Var::EvictManagedAtCreate.Get() != 0) device->EvictManagedResources();
        // 1024 spare vertices save a new buffer at each small growth: 3000 needed with a setting
        // of 2000 gives 4024. The inner max keeps a negative setting from turning into a huge
        // unsigned number.
        const u32 capacity = std::max<u32>(u32(n) + 1024, u32(std::max(Var::UIL_NumVertices.Get(), 0)));
        if (device->CreateVertexBuffer(capacity * u32(sizeof(Vertex)), Gfx::kUsageWriteOnly, 0, Gfx::kPoolManaged,
                                       &s.vertexBuffer) == Gfx::kOk)
          s.vertexCapacity = capacity;
        else
          s.vertexBuffer = nullptr;
      }
    }
    if (s.vertexCapacity < n) n = s.vertexCapacity;
  }
  if (!s.vertexBuffer || n == 0) return n;
  void* data = nullptr;
  if (s.vertexBuffer->Lock(0, u32(n * sizeof(Vertex)), &data, Gfx::kLockDiscard) == Gfx::kOk && data) {
    std::copy(vertices.begin(), vertices.begin() + std::ptrdiff_t(n), static_cast<Vertex*>(data));
    s.vertexBuffer->Unlock();
  }
  return n;
}

}  // namespace

void DrawQuads() {
  Detail::State& s = GetState();
  // With nothing changed, the batches and the vertex buffer of the last rebuild stay in place for
  // Flush.
  if (!s.rebuild) return;
  s.batches.clear();
  s.batches.reserve(256);
  Builder g;
  g.vertices.reserve(1024);
  // At least 1 each, as the scales below divide by them.
  const i32 w = std::max(QTK::Terminal::GetWidth(), 1), h = std::max(QTK::Terminal::GetHeight(), 1);
  g.sx = 2.0f / float(w);
  g.sy = 2.0f / float(h);
  g.tu = 1.0f / float(std::max(s.textureWidth, 1));
  g.tv = 1.0f / float(std::max(s.textureHeight, 1));

  // While open is set, the vertices from runStart on belong to a run that has no batch yet, and
  // lines tells whether they are pairs or triples. Nearly everything drawn from the atlas is
  // merged into such runs to keep the number of draw calls low.
  bool open = false, lines = false;
  size_t runStart = 0;
  auto close = [&]() {
    Batch b;
    b.kind = lines ? kBatchLines : kBatchTriangles;
    b.first = i32(runStart);
    b.count = i32(g.vertices.size() - runStart);
    s.batches.push_back(b);
    runStart = g.vertices.size();
    open = false;
    lines = false;
  };

  for (const Command& c : s.commands) {
    if (open) {
      const bool own = UsesOwnTexture(s, c);
      const bool separate = c.type == kCmdMinimap || c.type == kCmdTexture || c.type == kCmdVideo || own;
      // Commands are painted in list order. One that pushes a batch of its own must find the run
      // before it already closed, or it would be drawn underneath; lines and triangles cannot
      // share a run because their primitive types differ.
      if (separate || (c.type == kCmdLine) != lines) close();
    }
    switch (c.type) {
      case kCmdImage: {
        if (c.index < 0 || size_t(c.index) >= s.images.size()) break;
        const ImageEntry& e = s.images[size_t(c.index)];
        if (e.atlasSlot != -1 && s.imagePacker) {
          const RectPacker::Slot& slot = s.imagePacker->GetSlot(e.atlasSlot);
          // The command's source box is relative to the image, so the slot's corner is added to
          // reach atlas texels.
          g.TexelQuad(c.dest.min.x, c.dest.max.x, c.dest.min.y, c.dest.max.y, slot.x + c.source.min.x,
                      slot.x + c.source.max.x, slot.y + c.source.min.y, slot.y + c.source.max.y, c.clip, c.colour);
          open = true;
        } else if (e.ownTexture) {
          s.batches.push_back(OwnTextureBatch(c, c.dest, c.source, QTK::Point(e.width, e.height), e.ownTexture));
        }
        break;
      }
      case kCmdText: {
        if (c.index < 0 || size_t(c.index) >= s.texts.size()) break;
        const TextEntry& e = s.texts[size_t(c.index)];
        const i32 y0 = c.dest.min.y;
        // A destination without height means the text's own height.
        const i32 y1 = c.dest.max.y != y0 ? c.dest.max.y : y0 + e.height;
        if (!e.strips.empty() && s.textPacker) {
          const i32 dw = c.dest.max.x - c.dest.min.x;
          i32 x = c.dest.min.x;
          for (i32 strip : e.strips) {
            const RectPacker::Slot& slot = s.textPacker->GetSlot(strip);
            i32 width = std::max(slot.w, 0);
            // Stretches each strip by the ratio of the wanted width to the laid-out width: a 256
            // pixel strip of a 400 pixel layout drawn 200 wide becomes 128. The next strip starts
            // where this one ends, so rounding leaves no gaps between them.
            if (dw != 0 && e.layoutWidth != 0) width = i32(i64(width) * dw / e.layoutWidth);
            g.TexelQuad(x, x + width, y0, y1, slot.x, slot.x + slot.w, slot.y, slot.y + slot.h, c.clip, c.colour);
            x += width;
          }
          open = true;
        } else if (e.ownTexture) {
          // Only the corner of the command's box is used here; the size is that of the texture, so
          // this path does not scale.
          const Box dest(c.dest.min, QTK::Point(c.dest.min.x + e.width, c.dest.min.y + e.height));
          const Box source(QTK::Point(0, 0), QTK::Point(e.width, e.height));
          s.batches.push_back(OwnTextureBatch(c, dest, source, QTK::Point(e.width, e.height), e.ownTexture));
        } else {
          // A text with neither strips nor a texture is drawn as a filled box in the command's
          // colour.
          g.Solid(c.dest, c.clip, c.colour);
          open = true;
        }
        break;
      }
      case kCmdSolidRect:
        g.Solid(c.dest, c.clip, c.colour);
        open = true;
        break;
      case kCmdMinimap:
        s.batches.push_back(CommandBatch(kBatchMinimap, c));
        break;
      case kCmdTexture:
        // A size of (0, 0) makes DrawOwnTexture show the whole texture, whatever the source box
        // says.
        s.batches.push_back(OwnTextureBatch(c, c.dest, c.source, QTK::Point(0, 0), c.texture));
        break;
      case kCmdTriangle: {
        // Three corners plus at most one more for each of the four borders make 7 points, so 8 are
        // enough. The third corner travels in the command's source box, since dest holds only two
        // points.
        PointF a[8], b[8];
        a[0] = {float(c.dest.min.x), float(c.dest.min.y)};
        a[1] = {float(c.dest.max.x), float(c.dest.max.y)};
        a[2] = {float(c.source.min.x), float(c.source.min.y)};
        i32 n = 3;
        // Each row is a, b, c for ClipPolygon, with signs chosen so that the inside of the clip
        // box is the side >= 0.
        const float planes[4][3] = {{1, 0, -float(c.clip.min.x)},
                                    {0, 1, -float(c.clip.min.y)},
                                    {-1, 0, float(c.clip.max.x)},
                                    {0, -1, float(c.clip.max.y)}};
        bool dropped = false;
        for (const auto& p : planes) {
          n = ClipPolygon(a, n, p[0], p[1], p[2], b);
          if (n < 3) {
            dropped = true;
            break;
          }
          std::copy(b, b + n, a);
        }
        if (dropped) break;
        // The clipped shape is still convex, so a fan from its first point covers it: 5 points
        // give 3 triangles.
        for (i32 i = 1; i + 1 < n; ++i) {
          g.Point(a[0].x, a[0].y, c.colour);
          g.Point(a[i].x, a[i].y, c.colour);
          g.Point(a[i + 1].x, a[i + 1].y, c.colour);
        }
        open = true;
        break;
      }
      case kCmdVideo:
        s.batches.push_back(CommandBatch(kBatchVideo, c));
        break;
      case kCmdLine: {
        float x0 = float(c.dest.min.x), y0 = float(c.dest.min.y);
        float x1 = float(c.dest.max.x), y1 = float(c.dest.max.y);
        if (ClipLine(x0, y0, x1, y1, c.clip)) {
          g.Point(x0, y0, c.colour);
          g.Point(x1, y1, c.colour);
        }
        // The run is opened even if the line was clipped away; Flush skips a run without vertices.
        // Any triangle run was closed before the switch, so setting lines cannot relabel its
        // vertices.
        open = true;
        lines = true;
        break;
      }
      default:
        break;
    }
  }
  if (open) close();
  s.rebuild = false;

  // A buffer that may not grow holds only the first vertices: no batch reads past them.
  const size_t uploaded = Upload(s, g.vertices);
  if (uploaded < g.vertices.size()) {
    for (Batch& b : s.batches) {
      if (b.kind != kBatchTriangles && b.kind != kBatchLines) continue;
      // With 1000 vertices uploaded, a triangle batch of 12 starting at 996 has room for 4 and is
      // cut to 3, one whole triangle. A batch starting beyond the end gets 0.
      const i64 room = std::max<i64>(i64(uploaded) - b.first, 0);
      i64 count = std::min<i64>(b.count, room);
      count -= count % (b.kind == kBatchLines ? 2 : 3);
      b.count = i32(count);
    }
  }
}

void QuadVertices(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, u32 colour,
                  Vertex (&quad)[6]) {
  // The same mapping as in Builder, but worked out from the terminal size at each call, so quads
  // drawn directly follow a size change without a rebuild.
  const float sx = 2.0f / float(std::max(QTK::Terminal::GetWidth(), 1));
  const float sy = 2.0f / float(std::max(QTK::Terminal::GetHeight(), 1));
  const float X0 = x0 * sx - 1.0f, X1 = x1 * sx - 1.0f;
  const float Y0 = y0 * sy - 1.0f, Y1 = y1 * sy - 1.0f;
  quad[0] = {X0, Y1, u0, v1, colour, 0};
  quad[1] = {X1, Y0, u1, v0, colour, 0};
  quad[2] = {X1, Y1, u1, v1, colour, 0};
  quad[3] = {X0, Y1, u0, v1, colour, 0};
  quad[4] = {X1, Y0, u1, v0, colour, 0};
  quad[5] = {X0, Y0, u0, v0, colour, 0};
}

void DrawQuad(Shader& shader, u32 pass, const Vertex (&quad)[6], const std::function<void()>& bind) {
  Gfx::Device* device = RenderDevice::GetDevice();
  const Detail::State& s = GetState();
  if (!device) return;
  device->SetVertexDeclaration(s.declaration);
  shader.BeginShader();
  // Bound before BeginPass so that the pass starts with its textures in place.
  if (bind) bind();
  shader.BeginPass(pass);
  shader.CommitChanges();
  device->DrawPrimitiveUP(Gfx::kTriangleList, 2, quad, sizeof(Vertex));
  shader.EndPass();
  shader.EndShader();
}

namespace {

// A batch's quad in 13-bit fixed-point texture coordinates, clipped against
// the batch's clip box and mapped to the render area; false when clipped away.
bool BatchQuad(const Batch& b, i32 tx0, i32 ty0, i32 tx1, i32 ty1, u32 colour, Vertex (&quad)[6]) {
  // Texture coordinates run from 0 to 8192 for the whole texture, which lets ClipSpan trim them as
  // integers. A quad 128 pixels wide that loses its left 32 starts at 2048, and the division below
  // makes that 0.25.
  i32 x0 = b.dest.min.x, x1 = b.dest.max.x, y0 = b.dest.min.y, y1 = b.dest.max.y;
  if (!ClipSpan(x0, x1, tx0, tx1, b.clip.min.x, b.clip.max.x)) return false;
  if (!ClipSpan(y0, y1, ty0, ty1, b.clip.min.y, b.clip.max.y)) return false;
  QuadVertices(float(x0), float(y0), float(x1), float(y1), float(tx0) / 8192, float(ty0) / 8192,
               float(tx1) / 8192, float(ty1) / 8192, colour, quad);
  return true;
}

// A quad from a texture of its own, clipped and drawn at once.
void DrawOwnTexture(Shader& shader, FxHandle tex, const Batch& b) {
  i32 tx0 = 0, ty0 = 0, tx1 = 8192, ty1 = 8192;
  // An empty source box or an unknown size keeps the full range set above. Otherwise texels are
  // converted to 8192ths: texel 64 of a texture 256 wide becomes 2048.
  if (!(b.source.min == b.source.max) && b.texSize.x > 0 && b.texSize.y > 0) {
    tx0 = i32(i64(b.source.min.x) * 8192 / b.texSize.x);
    ty0 = i32(i64(b.source.min.y) * 8192 / b.texSize.y);
    tx1 = i32(i64(b.source.max.x) * 8192 / b.texSize.x);
    ty1 = i32(i64(b.source.max.y) * 8192 / b.texSize.y);
  }
  Vertex quad[6];
  if (!BatchQuad(b, tx0, ty0, tx1, ty1, b.colour, quad)) return;
  DrawQuad(shader, 0, quad, [&] {
    if (tex) shader.GetEffect()->SetTexture(tex, b.texture);
  });
}

// A video frame: the player decodes when a frame is due and binds its planes
// for pass 1. A player whose video was closed draws nothing.
void DrawVideoFrame(Shader& shader, const Batch& b) {
  BinkWrapper* video = b.video;
  if (!video || !video->IsOpen()) return;
  i32 tx0 = 0, ty0 = 0, tx1 = 8192, ty1 = 8192;
  if (!(b.source.min == b.source.max)) {
    // Unlike the source box of a texture, that of a video is already in 8192ths and is taken over
    // unscaled.
    tx0 = b.source.min.x, ty0 = b.source.min.y, tx1 = b.source.max.x, ty1 = b.source.max.y;
  }
  Vertex quad[6];
  // Clipping comes before PrepareTextures, so a video wholly outside its clip box is not asked for
  // a frame.
  if (!BatchQuad(b, tx0, ty0, tx1, ty1, 0xFFFFFFFF, quad)) return;
  video->PrepareTextures();
  if (!video->TexturesExist()) return;
  DrawQuad(shader, 1, quad, [&] { video->Bind(shader.GetEffect()); });
}

}  // namespace

void Flush() {
  Detail::State& s = GetState();
  if (s.batches.empty()) return;
  Gfx::Device* device = RenderDevice::GetDevice();
  Shader* shader = s.shader.Get();
  if (!device || !shader || !shader->GetEffect()) return;
  const FxHandle tex = shader->GetEffect()->GetParameterByName(0, "tex");
  // The order of the batches is the painting order, so later ones cover earlier ones.
  for (const Batch& b : s.batches) {
    switch (b.kind) {
      case kBatchTriangles:
      case kBatchLines: {
        // Without a buffer only the runs are skipped; minimap, textures and videos do not depend
        // on it.
        if (!s.vertexBuffer) break;
        // Set again for each run, because the batches in between draw with vertices and state of
        // their own.
        device->SetStreamSource(0, s.vertexBuffer, 0, sizeof(Vertex));
        device->SetVertexDeclaration(s.declaration);
        shader->BeginShader();
        if (tex) shader->GetEffect()->SetTexture(tex, s.uiTexture);
        shader->BeginPass(0);
        shader->CommitChanges();
        const bool isLines = b.kind == kBatchLines;
        const u32 primitives = u32(b.count) / (isLines ? 2u : 3u);
        // The count can be 0 when all shapes of a run were clipped away or its vertices did not
        // fit into the buffer.
        if (primitives > 0)
          device->DrawPrimitive(isLines ? Gfx::kLineList : Gfx::kTriangleList, u32(b.first), primitives);
        shader->EndPass();
        shader->EndShader();
        if (tex) shader->GetEffect()->SetTexture(tex, nullptr);
        break;
      }
      case kBatchMinimap:
        Minimap::SetScreenRect(b.dest);
        Minimap::UpdateObjectLayer();
        Minimap::DrawTerrainLayer();
        Minimap::DrawObjectLayerAndView();
        break;
      case kBatchTexture:
        DrawOwnTexture(*shader, tex, b);
        break;
      case kBatchVideo:
        DrawVideoFrame(*shader, b);
        break;
      default:
        break;
    }
  }
  // The samplers of "VNX/UIL.fx" take units 0 to 3; the interface leaves none of
  // its textures bound, so that a device reset finds the atlas released.
  for (u32 unit = 0; unit < 4; ++unit) device->SetTexture(unit, nullptr);
}

}  // namespace VNX::UIL
