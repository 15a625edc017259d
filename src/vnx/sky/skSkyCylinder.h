// The sky: an open cylinder of radius 20 render units around the view's
// position, closed by a top and a bottom lid, drawn from one side texture and
// one top texture. A new sky can replace the old one at once or cross-fade from
// it; during a fade the old sky is drawn over the new one with a falling
// constant blend factor. The sprites of the sky sprite list are drawn on the
// same cylinder.
//
// Threads: Draw runs on the main thread; SetTexture may run on the game-logic
// thread (the scene update); both hold the sky's own lock.
#pragma once
#include <mutex>
#include <string>

#include "qtk/sys/qtkTypes.h"
#include "vnx/sky/skSkySprites.h"

namespace VNX {

struct View;
class Frustum;

class ISky {
 public:
  virtual ~ISky() = default;
  // Takes the name (without extension) and the blend time in ms; false, with
  // nothing changed, for the current name (in any letter case) with blend
  // time 0 while no cross-fade runs.
  virtual bool SetTexture(const char* name, QTK::i32 blendTime);
  virtual void Draw(const View* view, const Frustum* frustum) = 0;

  std::string GetName() const;
  // Blend start and end (game clock, ms); equal when no cross-fade runs.
  void GetBlend(QTK::i32& start, QTK::i32& end) const;

 protected:
  // The base part of SetTexture; the caller holds the lock.
  bool ApplyName(const char* name, QTK::i32 blendTime);

  mutable std::mutex m_lock;
  std::string m_name;
  QTK::i32 m_blendStart = 0;
  QTK::i32 m_blendEnd = 0;
};

class SkyCylinder : public ISky {
 public:
  SkyCylinder() = default;
  // Lets go of the four textures.
  ~SkyCylinder() override;

  // The base part, then the previous textures go; with blend time 0 the current
  // ones go too, otherwise they become the previous ones; then "<name>.tga" and
  // "<name>.top.tga" load as the current side and top.
  bool SetTexture(const char* name, QTK::i32 blendTime) override;
  // Nothing while the name is empty; the frustum is not used.
  void Draw(const View* view, const Frustum* frustum) override;

  struct Textures {
    QTK::i32 side = -1, previousSide = -1, top = -1, previousTop = -1;
  };
  Textures GetTextures() const;

 private:
  Textures m_tex;
};

// The shared resources: the effect "VNX/Skybox.fx", the cylinder's buffers and
// the vertex declaration (the sprite buffer is made on first need and dropped
// when the device is lost). A resource that cannot be made is a fatal error.
void InitSkyResources();
void ReleaseSkyResources();

// The game clock the sky reads (ms); by default the game session's game time.
using SkyClock = QTK::i32 (*)();
void SetSkyClock(SkyClock clock);

// Sprite placement: the segments (of 9 degrees or less) of a sprite from sky
// x1 to x2 (1/4096 of a turn), 0 for x2 <= x1.
QTK::i32 SkySpriteSegments(QTK::i32 x1, QTK::i32 x2);
// Texture-manager id for a sprite's texture name, resolved when it is added.
QTK::i32 AddSkySprite(const char* texture, SkySprite sprite);

}  // namespace VNX
