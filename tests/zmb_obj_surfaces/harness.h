// Buildings with surfaces over a flat realm whose pass layer is refreshed and
// whose type layers are cleared, with the terrain types "grass" and "road".
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zmb/obj/obStartupGlobals.h"
#include "zmb/obj/obSurface.h"
#include "zmb/obj/obTerrainTypes.h"
#include "zmb_obj_motion/harness.h"

namespace SurfaceTest {

using namespace MotionTest;

// Local squares as two triangles, "x,y,z" points separated by ';'.
inline std::string Square(const char* type, int half, int z0, int z1, const char* name = nullptr) {
  // The square is cut along the diagonal from the lower left to the upper right corner. The edge
  // at -half gets height z0 and the edge at +half gets z1, so different values make a slope and
  // equal ones a flat square.
  auto p = [](int x, int y, int z) { return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z); };
  const std::string extra = name ? std::string(" name='") + name + "'" : "";
  return "<surf type='" + std::string(type) + "'" + extra + " points='" + p(-half, -half, z0) + ";" +
         p(half, -half, z0) + ";" + p(half, half, z1) + "'/>" + "<surf type='" + type + "'" + extra + " points='" +
         p(-half, -half, z0) + ";" + p(half, half, z1) + ";" + p(-half, half, z1) + "'/>";
}

// Adds the building classes and a cleared flat realm to the motion fixture. Tests normally call
// Start first, then Place, and compare single cells or whole snapshots.
class SurfaceFixture : public MotionFixture {
 protected:
  static void SetUpTestSuite();
  void SetUp() override {
    MotionFixture::SetUp();
    // Replaces the table the base fixture made, so it has to come after MotionFixture::SetUp and
    // before the first object is created.
    ZMB::HandleManager::Create(256, 128);  // room for a field of buildings
    for (const char* c : {"House", "Shed", "Bridge", "Gatehouse", "Flat", "Ledge", "Switcher", "Crate", "Walker"}) {
      std::string entity = c;
      // Setting bit 0x20 lowers an ASCII letter: 'H' is 0x48 and becomes 'h', 0x68. This suffices
      // because the names consist of letters alone.
      std::transform(entity.begin(), entity.end(), entity.begin(), [](char ch) { return static_cast<char>(ch | 0x20); });
      AddClass(c, entity.c_str());
    }
    ZMB::g_ObjSurfaceCache.Set(1);
    // With both limits at 10, a flat blockpass triangle at ground level is not stamped;
    // FlatBlockpassFollowsTheHeightBand changes this value.
    ZMB::g_IgnoreHeightHackMax.Set(10);
    ZMB::g_IgnoreHeightHackMin.Set(10);
  }
  // A realm on flat ground at 100, its pass layer refreshed, all types 0.
  ZMB::Terrain& Start() {
    ZMB::Terrain& t = StartRealm(kGround);
    std::fill(t.baseTypes, t.baseTypes + t.TypeLayerBytes(), QTK::u8{0});
    std::fill(t.types, t.types + t.TypeLayerBytes(), QTK::u8{0});
    // The pass layer is computed first and the changed box cleared after it, so a box that has
    // grown later is the work of the test's own objects.
    t.RefreshPass(t.GetMapBox());
    t.ClearChangedPassBox();
    return t;
  }
  GameObject* Place(const char* cls, const Point& at) {
    GameObject* o = Make(cls);
    o->SetPosInstant(at);
    return o;
  }

  struct Layers {
    std::vector<QTK::u8> pass, types;
    std::vector<QTK::u16> visible;
    bool operator==(const Layers&) const = default;
  };
  // Copies the layers, so a snapshot stays as it was while the realm changes under it.
  static Layers Snapshot(const ZMB::Terrain& t) {
    Layers l;
    l.pass.assign(t.pass, t.pass + t.PassLayerBytes());
    l.types.assign(t.types, t.types + t.TypeLayerBytes());
    l.visible.assign(t.visible, t.visible + static_cast<size_t>(t.width) * t.height);
    return l;
  }
  static QTK::u8 PassAt(const ZMB::Terrain& t, i32 x, i32 y) { return t.GetPassAt(Point(x, y)); }
  // Type and height cells are 200 units wide, so (1000, 1000) is column 5, row 5. Pass cells are
  // finer, 50 units.
  static QTK::u8 TypeAt(const ZMB::Terrain& t, i32 x, i32 y) { return t.types[(y / 200) * t.typesX + x / 200]; }
  static QTK::u16 VisibleAt(const ZMB::Terrain& t, i32 x, i32 y) { return t.visible[(y / 200) * t.width + x / 200]; }

  static constexpr QTK::u16 kGround = 100;
  static constexpr QTK::u8 kRoad = 1;
};

}  // namespace SurfaceTest
