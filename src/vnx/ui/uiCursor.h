// The mouse cursor the game shows: an image of the data tree whose hotspot is
// marked in a companion image (the same name ending in ".hotspot"; its
// non-black pixels mark the hotspot, their mean position being it). Either a
// system cursor built from the image, or a cursor drawn over every frame as a
// textured square with pass 0 of "VNX/UIL.fx". One of the two is chosen at
// start-up; both are single objects that live for the whole run.
#pragma once
#include <map>
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace QTK {
class IIni;
}

namespace VNX {

using QTK::i32;

class Cursor {
 public:
  // Makes the current image the visible cursor (the drawn cursor draws it).
  virtual void Apply() = 0;
  // Requests an image; it takes effect at the next Apply.
  virtual void SetImage(const char* name) = 0;

 protected:
  ~Cursor() = default;
};

// A system cursor (an SDL colour cursor) per image name, built on first use and
// kept for the whole run.
class WINCursor final : public Cursor {
 public:
  static WINCursor& Get();
  void Apply() override;
  void SetImage(const char* name) override;
  // The cursor SetCursor was given last (null when its build failed).
  void* GetCurrent() const { return m_current; }
  size_t GetBuiltCount() const { return m_built.size(); }

 private:
  std::map<std::string, void*> m_built;
  void* m_current = nullptr;
  std::string m_requested;
};

// The cursor drawn by the renderer, after the interface, every frame.
class DXCursor final : public Cursor {
 public:
  static DXCursor& Get();
  void Apply() override;
  void SetImage(const char* name) override;
  i32 GetTextureId() const { return m_textureId; }
  void GetHotspot(i32& x, i32& y) const {
    x = m_hotspotX;
    y = m_hotspotY;
  }
  const std::string& GetRequested() const { return m_requested; }
  // Where the mouse is read (null: the terminal's hidden state and client position).
  using HiddenSource = bool (*)();
  using PositionSource = void (*)(i32& x, i32& y);
  static void SetMouseSource(HiddenSource hidden, PositionSource position);

 private:
  i32 m_textureId = -1;
  i32 m_hotspotTextureId = 0;
  i32 m_hotspotX = 0, m_hotspotY = 0;
  std::string m_requested;
};

// The cursor to use, chosen once at start-up from the configuration (key
// "UseDXCursor" of section "System") and whether a system cursor can be built.
Cursor* InitCursor(QTK::IIni* config);
// The hotspot of a cursor image; (0, 0) when it cannot be read or has no mark.
void ReadCursorHotspot(const char* name, i32& x, i32& y);
// System cursors from an image file of the virtual file system, or null: the
// alpha cursor keeps the image's alpha; the masked cursor makes alpha below 128
// transparent and the rest opaque, and is never built when width x height / 8
// (in whole numbers) exceeds 1024.
void* CreateAlphaCursor(const char* name);
void* CreateMaskedCursor(const char* name);
// The builder of the system's version (the alpha cursor on every version we run on).
void* CreateSystemCursor(const char* name);

}  // namespace VNX
