// The terrain cursor of a game context: the realm being played or edited with
// its terrain, the last terrain point under the mouse, the camera position of
// the last cursor update and the last pick ray. Picking fills it (vnxPicking.h);
// the application keeps one in its game context and sets its realm whenever a
// realm becomes current.
#pragma once
#include "qtk/sys/math/crPoint.h"

namespace ZMB {
class Realm;
class Terrain;
}  // namespace ZMB

namespace VNX {
namespace Picking {

// The terrain cursor's mark while the window is not active.
inline constexpr QTK::i32 kNoCursor = 0x7FFFFFFF;

struct CursorRecord {
  ZMB::Realm* realm = nullptr;
  ZMB::Terrain* terrain = nullptr;
  // World units; all three 0x7FFFFFFF while not available.
  QTK::Point terrainCursor{0, 0, QTK::kNoHeight};
  QTK::Point cameraPosition{0, 0, QTK::kNoHeight};
  // The pick ray's direction scaled to 50,000 world units.
  QTK::Point rayVector{0, 0, QTK::kNoHeight};
  // Kept for the cursor drawing of the editor; picking does not read them.
  QTK::Point extra[2] = {QTK::Point(0, 0, QTK::kNoHeight), QTK::Point(0, 0, QTK::kNoHeight)};

  // The five points back to (0, 0, no height).
  void Init() {
    terrainCursor = cameraPosition = rayVector = extra[0] = extra[1] = QTK::Point(0, 0, QTK::kNoHeight);
  }
  // The realm and its terrain; no terrain without a realm.
  void SetRealm(ZMB::Realm* r, ZMB::Terrain* t) {
    realm = r;
    terrain = r ? t : nullptr;
  }
  ZMB::Terrain* GetTerrain() const { return terrain; }
  const QTK::Point& GetCursorPoint() const { return terrainCursor; }
};

}  // namespace Picking
}  // namespace VNX
