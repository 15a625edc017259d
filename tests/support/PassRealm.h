// Test helper: a realm over a pass picture (see PassPicture.h) with hand-made
// pathfinding settings. Class 0 is land (mask 9), class 1 passes gates (8),
// class 2 moves on water (4); every class searches with the given depth. The
// realm needs the handle manager, which the helper creates and destroys.
#pragma once
#include <memory>
#include <string>

#include "support/PassPicture.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obHandle.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/grid/pfSettings.h"

namespace PassRealm {

// The centre of pass cell (x, y), without height.
inline QTK::Point Centre(QTK::i32 x, QTK::i32 y) { return QTK::Point(x * 50 + 25, y * 50 + 25); }

// A path owned by the test, destroyed through its own Destroy.
struct PathDeleter {
  void operator()(ZMB::IPath* p) const {
    if (p) p->Destroy(1);
  }
};
using PathPtr = std::unique_ptr<ZMB::IPath, PathDeleter>;

inline ZMB::PathfindSettings* MakeSettings(QTK::i32 depth) {
  auto* s = new ZMB::PathfindSettings();
  s->hor = 10;
  s->diag = 14;
  s->pqInitSize = 256;
  for (QTK::i32 c = 0; c < ZMB::PathfindSettings::kClassCount; ++c) {
    ZMB::PathfindClass& r = s->classes[c];
    r.depth = depth;
    r.road0 = 1;
    r.road1 = 1;
    r.terrain = 10;
    r.gates = c == 1;
    r.water = c == 2;
    r.mask = ZMB::PathfindSettings::DeriveMask(r.water, r.gates);
  }
  return s;
}

// Owns the handle manager and one realm; the realm owns terrain and settings.
class Holder {
 public:
  Holder() { ZMB::HandleManager::Create(256, 16); }
  ~Holder() {
    Drop();
    ZMB::HandleManager::Destroy();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  ZMB::Realm* Build(const std::string& picture, QTK::i32 depth = -1, QTK::u8 fill = 8) {
    return Adopt(PassPicture::FromPicture(picture, fill).release(), depth);
  }
  // A realm over the terrain (taken over).
  ZMB::Realm* Adopt(ZMB::Terrain* terrain, QTK::i32 depth = -1) {
    Drop();
    realm = new ZMB::Realm("test/", terrain);
    realm->SetPathfindSettings(MakeSettings(depth));
    return realm;
  }
  void Drop() {
    if (realm) realm->Destroy(1);
    realm = nullptr;
  }

  ZMB::Realm* realm = nullptr;
};

}  // namespace PassRealm
