// Colour cursors over SDL.
#include <SDL.h>

#include "platform/sdl/SdlVideo.h"

namespace Platform::Sdl {

namespace {

// Borrowed handle, which FreeCursor clears when that cursor is destroyed, so GetCurrentCursor does
// not hand out a freed one.
Cursor g_current = nullptr;

// Made on first use and then reused; a failed attempt leaves the pointer null, so the next call
// tries again.
SDL_Cursor* BlankCursor() {
  static SDL_Cursor* blank = nullptr;
  if (!blank) {
    const uint32_t pixel = 0;
    blank = static_cast<SDL_Cursor*>(CreateColorCursor(&pixel, 1, 1, 0, 0));
  }
  return blank;
}

}  // namespace

Cursor CreateColorCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY) {
  if (!IsVideoStarted() || !argb || width <= 0 || height <= 0) return nullptr;
  // The surface borrows the caller's pixels, with rows of width * 4 bytes, and the cursor keeps
  // its own copy, so both may go afterwards.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4,
                                         SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
  SDL_FreeSurface(surface);
  return cursor;
}

void FreeCursor(Cursor cursor) {
  if (!cursor) return;
  if (g_current == cursor) g_current = nullptr;
  SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
}

void SetCursor(Cursor cursor) {
  g_current = cursor;
  if (!IsVideoStarted()) return;
  SDL_Cursor* shown = cursor ? static_cast<SDL_Cursor*>(cursor) : BlankCursor();
  if (shown) SDL_SetCursor(shown);
}

Cursor GetCurrentCursor() { return g_current; }

}  // namespace Platform::Sdl
