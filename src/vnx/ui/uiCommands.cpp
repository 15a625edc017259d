// The drawing operations: each appends commands to the command list with the
// current clip rect; nothing draws here.
#include <algorithm>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace VNX::UIL {

using Detail::GetLock;
using Detail::GetState;
using QTK::Box;
using QTK::Point;
using Scoped = QTK::CriticalSection::Scoped;

namespace Detail {

// The clip rect is copied into the command now, so a later SetClipRect leaves queued commands
// alone. No lock is taken here; the caller holds it.
void Append(Command command) {
  State& s = GetState();
  command.clip = s.clip;
  s.commands.push_back(command);
  s.rebuild = true;
}

}  // namespace Detail

namespace {

// For operations that do not hold the lock themselves. DrawImage reaches it through DrawTexture
// with the lock held, which nests.
void Queue(const Command& command) {
  Scoped lock(GetLock());
  Detail::Append(command);
}

Box MakeBox(i32 x0, i32 y0, i32 x1, i32 y1) { return Box(Point(x0, y0), Point(x1, y1)); }

}  // namespace

// The colour is an atomic of its own, read and written without the UIL lock; relaxed order is
// enough because it guards no other data.
u32 GetColor() { return GetState().colour.load(std::memory_order_relaxed); }
void SetColor(u32 colour) { GetState().colour.store(colour, std::memory_order_relaxed); }

void SetFont(const char* font) {
  Scoped lock(GetLock());
  GetState().font = font ? font : "";
}

std::string GetFont() {
  Scoped lock(GetLock());
  return GetState().font;
}

Box GetClipRect() { return GetState().clip; }

void SetClipRect(const Box& box) {
  Scoped lock(GetLock());
  Box clip = box;
  // A max.x of -1 asks for no limit to the right and below; the min corner still clips.
  if (clip.max.x == -1) clip.max = Point(10000000, 10000000);
  GetState().clip = clip;
}

Box GetScreenSize() { return MakeBox(0, 0, QTK::Terminal::GetWidth(), QTK::Terminal::GetHeight()); }

Box GetSafeArea() {
  // At 1920 x 1080 the max corner is (1728, 972).
  const i32 w = QTK::Terminal::GetWidth(), h = QTK::Terminal::GetHeight();
  // The max corner is 90 % of the size, not the size less the margin.
  return MakeBox(QTK::Terminal::GetSafeMarginX(), QTK::Terminal::GetSafeMarginY(), w * 90 / 100, h * 90 / 100);
}

Box MeasureText(const char* font, const char* text) {
  Scoped lock(GetLock());
  // A null or empty font name means the current font.
  const std::string description = font && *font ? std::string(font) : GetState().font;
  Box box;
  if (IFontFace* face = GetFontFace(description)) face->Measure(box, text ? text : "", nullptr);
  return box;
}

i32 GetTextCacheUsage() {
  // Before a packer exists the usage reads as 0.
  const RectPacker* p = GetState().textPacker;
  return p ? p->GetUsage() : 0;
}

i32 GetImageCacheUsage() {
  const RectPacker* p = GetState().imagePacker;
  return p ? p->GetUsage() : 0;
}

// --- Primitives -------------------------------------------------------------------

void DrawSolidRect(const Box& box, u32 colour) {
  Command c;
  c.type = kCmdSolidRect;
  c.colour = colour;
  c.dest = box;
  Queue(c);
}

void DrawSolidTriangle(const Point& p1, const Point& p2, const Point& p3, u32 colour) {
  Command c;
  c.type = kCmdTriangle;
  c.colour = colour;
  c.dest = Box(p1, p2);
  // A command has no field for a third point, so it travels in the first corner of the source box.
  c.source = Box(p3, Point(0, 0));
  Queue(c);
}

void DrawLine(const Point& from, const Point& to, u32 colour) {
  Command c;
  c.type = kCmdLine;
  c.colour = colour;
  c.dest = Box(from, to);
  Queue(c);
}

void DrawMinimap(const Box& box) {
  Command c;
  c.type = kCmdMinimap;
  c.dest = box;
  Queue(c);
}

void DrawVideo(const Box& box, BinkWrapper* video) {
  // The lock spans both the append and the flag, so nobody holding it sees the one without the
  // other.
  Scoped lock(GetLock());
  Command c;
  c.type = kCmdVideo;
  c.dest = box;
  c.video = video;
  Detail::Append(c);
  GetState().videoShown = true;
}

void DrawTexture(Gfx::Texture* texture, u32 colour, Box dest) {
  Command c;
  c.type = kCmdTexture;
  c.texture = texture;
  c.colour = colour;
  c.dest = dest;
  Queue(c);
}

void DrawTextureUntinted(Gfx::Texture* texture, Box dest) { DrawTexture(texture, 0xFFFFFFFF, dest); }

// --- Images and text ----------------------------------------------------------------

void QueueImage(const Box& dest, const Box& source, i32 index, u32 colour) {
  Scoped lock(GetLock());
  Detail::State& s = GetState();
  Command c;
  c.type = kCmdImage;
  c.index = index;
  c.colour = colour;
  c.dest = dest;
  // An invalid or empty source stands for the whole image. With an index out of range the source
  // keeps its default, and the command is queued all the same.
  if (source.IsValid() && !source.IsEmpty()) {
    c.source = source;
  } else if (index >= 0 && size_t(index) < s.images.size()) {
    c.source = MakeBox(0, 0, s.images[size_t(index)].width, s.images[size_t(index)].height);
  }
  Detail::Append(c);
}

// Appends directly, so the caller must hold the UIL lock.
void QueueTextStrip(const Box& line, i32 index, i32 xOffset, i32 width, u32 colour) {
  if (index == -1) return;
  Command c;
  c.type = kCmdText;
  c.index = index;
  c.colour = colour;
  // Offset and width apply only horizontally: a line starting at x 100 with offset 20 and width 50
  // gives 120 to 170, over the line's full height.
  c.dest = MakeBox(line.min.x + xOffset, line.min.y, line.min.x + xOffset + width, line.max.y);
  Detail::Append(c);
}

void DrawImage(const char* name, const Box& dest, const Box& source, u32 colour) {
  Scoped lock(GetLock());
  // A texture of the texture manager is drawn whole when no source is asked for.
  if (TextureManager::Get() && source.min == source.max) {
    const i32 id = TextureManager::GetTextureIdIfExists(name);
    if (id >= 0) {
      Gfx::BaseTexture* base = TextureManager::GetD3DTexture(id);
      // The type is checked because the cast is valid only for a plain texture; any other kind
      // falls through to the image cache.
      if (base && base->GetType() == Gfx::kRtypeTexture) {
        DrawTexture(static_cast<Gfx::Texture*>(base), colour, dest);
        return;
      }
    }
  }
  const i32 index = LookupImage(name);
  if (index != -1) QueueImage(dest, source, index, colour);
}

// Draws an image as nine pieces around its centre box: corners at their own size, edges and centre
// either stretched or tiled. Each piece is queued as a separate image command. An image that
// cannot be measured draws nothing.
void DrawFrame(const char* name, const Box& centreBox, const Box& dest, bool stretch, bool noCentre) {
  if (!name || !*name) return;
  const Box size = MeasureImage(name);
  if (!size.IsValid() || size.IsEmpty()) return;
  const i32 index = LookupImage(name);
  if (index == -1) return;
  const i32 w = size.max.x, h = size.max.y;
  // An invalid box, such as GetCenterRectangle's answer for an undecodable image, makes the whole
  // image the centre; the corners and edges then have no size.
  const Box centre = centreBox.IsValid() ? centreBox : MakeBox(0, 0, w, h);
  const i32 cx0 = centre.min.x, cy0 = centre.min.y, cx1 = centre.max.x, cy1 = centre.max.y;
  // rw and bh are the widths of the right and bottom borders. A 64 x 64 image with centre (16, 16)
  // to (48, 48), drawn to (0, 0)-(200, 100), has 16 for both, so the inner area runs from (16, 16)
  // to (184, 84).
  const i32 rw = w - cx1, bh = h - cy1;
  const i32 ax0 = dest.min.x + cx0, ax1 = dest.max.x - rw, ay0 = dest.min.y + cy0, ay1 = dest.max.y - bh;
  // r and b equal ax1 and ay1 unless the centre box reaches past the image; the clamp then keeps
  // the right and bottom pieces from starting beyond dest.
  const i32 r = dest.max.x - std::max(rw, 0);
  const i32 b = dest.max.y - std::max(bh, 0);
  // Each piece reads the current colour when it is queued.
  auto piece = [&](i32 sx0, i32 sy0, i32 sx1, i32 sy1, i32 dx0, i32 dy0, i32 dx1, i32 dy1) {
    QueueImage(MakeBox(dx0, dy0, dx1, dy1), MakeBox(sx0, sy0, sx1, sy1), index, GetColor());
  };
  const i32 X0 = dest.min.x, Y0 = dest.min.y, X1 = dest.max.x, Y1 = dest.max.y;
  piece(0, 0, cx0, cy0, X0, Y0, X0 + cx0, Y0 + cy0);
  piece(cx1, 0, w, cy0, r, Y0, r + rw, Y0 + cy0);
  piece(0, cy1, cx0, h, X0, b, X0 + cx0, b + bh);
  piece(cx1, cy1, w, h, r, b, r + rw, b + bh);
  if (stretch) {
    // Stretching keeps one piece per region and lets source and destination differ in size.
    if (!noCentre) piece(cx0, cy0, cx1, cy1, ax0, ay0, ax1, ay1);
    piece(cx0, 0, cx1, cy0, ax0, Y0, ax1, ay0);
    piece(cx0, cy1, cx1, h, ax0, ay1, ax1, Y1);
    piece(0, cy0, cx0, cy1, X0, ay0, ax0, ay1);
    piece(cx1, cy0, w, cy1, ax1, ay0, X1, ay1);
    return;
  }
  // Tiling: whole tiles, then a tile cut (never scaled) to what is left.
  const i32 tw = cx1 - cx0, th = cy1 - cy0;
  if (!noCentre) {
    i32 y = ay0;
    i32 x = ax0;
    // A centre of zero height would never move y on, so the test for 0 keeps the loop from running
    // forever; tw is tested for the same reason.
    while (th != 0 && y + th <= ay1) {
      x = ax0;
      while (tw != 0 && x + tw <= ax1) {
        piece(cx0, cy0, cx1, cy1, x, y, x + tw, y + th);
        x += tw;
      }
      // In the example above, five tiles of 32 reach x 176, and this piece fills the last 8 with
      // the first 8 columns of the tile, so its scale stays 1 to 1.
      if (x <= ax1) piece(cx0, cy0, cx0 + (ax1 - x), cy0 + std::max(th, 0), x, y, ax1, y + std::max(th, 0));
      y += th;
    }
    // The bottom row works the same way: two tiles reach y 80, and a strip 4 high is left.
    if (y <= ay1) {
      const i32 rest = ay1 - y;
      x = ax0;
      while (tw != 0 && x + tw <= ax1) {
        piece(cx0, cy0, cx0 + std::max(tw, 0), cy0 + rest, x, y, x + tw, ay1);
        x += tw;
      }
      if (x <= ax1) piece(cx0, cy0, cx0 + (ax1 - x), cy0 + rest, x, y, ax1, ay1);
    }
  }
  {
    // The side edges take the same vertical steps as the centre, so their pattern stays in line
    // with its rows. They are drawn even when noCentre is set.
    i32 y = ay0;
    while (th != 0 && y + th <= ay1) {
      piece(0, cy0, cx0, cy1, X0, y, X0 + cx0, y + th);
      piece(cx1, cy0, w, cy1, r, y, r + rw, y + th);
      y += th;
    }
    if (y <= ay1) {
      const i32 rest = ay1 - y;
      piece(0, cy0, cx0, cy0 + rest, X0, y, X0 + cx0, ay1);
      piece(cx1, cy0, w, cy0 + rest, r, y, r + rw, ay1);
    }
  }
  {
    // The top and bottom edges likewise follow the centre's columns, cut at ax1.
    i32 x = ax0;
    while (tw != 0 && x + tw <= ax1) {
      piece(cx0, 0, cx1, cy0, x, Y0, x + tw, Y0 + cy0);
      piece(cx0, cy1, cx1, h, x, b, x + tw, b + bh);
      x += tw;
    }
    if (x <= ax1) {
      const i32 rest = ax1 - x;
      piece(cx0, 0, cx0 + rest, cy0, x, Y0, ax1, Y0 + cy0);
      piece(cx0, cy1, cx0 + rest, h, x, b, ax1, b + bh);
    }
  }
}

}  // namespace VNX::UIL
