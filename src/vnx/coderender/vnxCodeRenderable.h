// Code renderables: markers of game objects drawn by code instead of meshes. A
// script class declares its kind ("Sphere", "Text", "Polyline", "Segments",
// "Orientation", "AreaCylinder") and sets the look through properties; each
// visible marker re-reads them every frame right before it is drawn. The frame
// keeps a list of the visible ones; DrawCodeRenderables updates, draws and
// empties it. Render thread only, property reads under the global Lua lock.
#pragma once
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {
class GameObject;
}

namespace VNX {

class IFontFace;

class ICodeRenderable {
 public:
  virtual ~ICodeRenderable() = default;
  // A non-null object becomes the owner; then the properties are read from it
  // (unless there is no owner or it is flagged for deletion).
  virtual void Update(ZMB::GameObject* owner) = 0;
  virtual void Draw() = 0;
  ZMB::GameObject* GetOwner() const { return m_owner; }

 protected:
  // Takes the owner; true when the properties should be read.
  bool TakeOwner(ZMB::GameObject* owner);
  ZMB::GameObject* m_owner = nullptr;
};

class SphereCR : public ICodeRenderable {
 public:
  void Update(ZMB::GameObject* owner) override;
  void Draw() override;
  QTK::Vector3F centre;
  float radius = 0;
  QTK::u32 color = 0;
};

class TextCR : public ICodeRenderable {
 public:
  ~TextCR() override;
  void Update(ZMB::GameObject* owner) override;
  void Draw() override;
  // Splits, measures and rasterises the text into the texture.
  bool Layout();
  // The face of the font description; true when there is one.
  bool LoadFontFace();

  Platform::Gfx::Texture* texture = nullptr;  // owned
  IFontFace* face = nullptr;                   // the font module's
  QTK::u32 width = 0, height = 0;
  std::string text;
  std::string font;
  QTK::u32 color1 = 0;  // text
  QTK::u32 color2 = 0;  // shadow
  QTK::u8 zTest = 0;
};

class PolylineCR : public ICodeRenderable {
 public:
  void Update(ZMB::GameObject* owner) override;
  void Draw() override;
  std::vector<QTK::Point> points;  // world units
  QTK::u32 color = 0;

 protected:
  void DrawPoints(QTK::i32 primitive);
};

// Points 1-2, 3-4, ... form the segments.
class SegmentsCR : public PolylineCR {
 public:
  void Draw() override;
};

class OrientationCR : public ICodeRenderable {
 public:
  void Update(ZMB::GameObject* owner) override;
  void Draw() override;
  float radius = 2.0f;
  QTK::u8 zTest = 0;
};

class AreaCylinderCR : public ICodeRenderable {
 public:
  void Update(ZMB::GameObject* owner) override;
  void Draw() override;
  QTK::Vector3F centre;
  float radius = 0;
  QTK::u32 color = 0;
  QTK::Matrix4F rotation;
};

// The default font description of a text marker.
inline constexpr const char* kDefaultCodeRenderableFont = "Tahoma, 10";

// The renderable of the object's kind (the last kind its class is a kind of),
// updated once; null when its class is of no kind. The caller owns it.
ICodeRenderable* CreateCodeRenderable(ZMB::GameObject* object);

// The frame's list: emptied with room for 256 at scene start, filled by the
// visibility pass, drawn and emptied once a frame.
void ResetCodeRenderables();
void AddCodeRenderable(ICodeRenderable* renderable);
const std::vector<ICodeRenderable*>& GetCodeRenderables();
// Update(null) then Draw() for every entry in order; then the list is emptied.
void DrawCodeRenderables();

}  // namespace VNX
