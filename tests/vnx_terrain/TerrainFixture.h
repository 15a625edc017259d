// Helpers of the terrain tests: terrains of given sizes with chosen heights
// and water, views that see everything or a chosen region, a render-object
// double and scoped engine variables.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"

namespace TerrainTest {

using QTK::i32;
using QTK::u16;

// Heights and water per vertex (world units).
using HeightFn = std::function<u16(i32 x, i32 y)>;

inline std::unique_ptr<ZMB::Terrain> MakeTerrain(i32 w, i32 h, const HeightFn& visible = nullptr,
                                                 const HeightFn& water = nullptr) {
  auto t = std::make_unique<ZMB::Terrain>();
  t->Allocate(w, h);
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      t->ground[at] = t->visible[at] = visible ? visible(x, y) : 100;
      t->water[at] = water ? water(x, y) : 0;
    }
  for (size_t i = 0; i < t->TypeLayerBytes(); ++i) t->types[i] = t->baseTypes[i] = 0;
  for (size_t i = 0; i < t->PassLayerBytes(); ++i) t->pass[i] = 0;
  t->ClearChangedHeightsBox();
  t->ClearChangedTypesBox();
  t->ClearChangedPassBox();
  return t;
}

// A frustum that tests no plane: every box is inside.
inline void SeeEverything(VNX::RenderView& v) {
  v.frustum.planeCount = 0;
  v.frustum.valid = 1;
}

// Four vertical planes around a rectangle of render units.
inline void SeeRectangle(VNX::RenderView& v, float x0, float y0, float x1, float y1) {
  v.frustum.planes[0] = {1, 0, 0, -x0};
  v.frustum.planes[1] = {-1, 0, 0, x1};
  v.frustum.planes[2] = {0, 1, 0, -y0};
  v.frustum.planes[3] = {0, -1, 0, y1};
  v.frustum.planeCount = 4;
  v.frustum.valid = 1;
}

inline void PlaceCamera(VNX::RenderView& v, float x, float y, float z) {
  v.view.frame.position = {x, y, z};
  v.eye = {x, y, z};
}

// Sets engine variables for a test and puts the old values back.
class Vars {
 public:
  ~Vars() {
    for (auto it = m_ints.rbegin(); it != m_ints.rend(); ++it) it->first->Set(it->second);
    for (auto it = m_floats.rbegin(); it != m_floats.rend(); ++it) it->first->Set(it->second);
  }
  Vars& Set(ZMB::LuaInt& v, i32 value) {
    m_ints.emplace_back(&v, v.Get());
    v.Set(value);
    return *this;
  }
  Vars& Set(ZMB::LuaFloat& v, float value) {
    m_floats.emplace_back(&v, v.Get());
    v.Set(value);
    return *this;
  }

 private:
  std::vector<std::pair<ZMB::LuaInt*, i32>> m_ints;
  std::vector<std::pair<ZMB::LuaFloat*, float>> m_floats;
};

// The merged levels of detail on, every span at distance d with tolerance tol.
inline void UseLod(Vars& vars, float d, float tol) {
  vars.Set(VNX::Var::BuildTerrainLOD, 1).Set(VNX::Var::UseTerrainLOD, 1).Set(VNX::Var::DistanceModifier, 100.0f);
  vars.Set(VNX::Var::LODToleranceTerrain, tol);
  for (int k = 0; k < 4; ++k) vars.Set(VNX::Var::UseLOD[k], 1).Set(VNX::Var::LODDistance[k], d);
}

class Obj : public VNX::IRenderObj {
 public:
  void SetMesh(QTK::RCPtr<VNX::IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<VNX::Material>&) override {}
  void Submit(VNX::IRenderQueue*) override {}
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_sphere; }
  const float* GetLocalBox() override { return m_box; }
  QTK::u32 GetOpCount() override { return 0; }
  VNX::IRenderOp* GetOp(QTK::u32) override { return nullptr; }
  float GetOpacity() override { return 1.0f; }
  bool IsTransparent() override { return false; }
  QTK::u32 GetTypeId() override { return 0; }
  float m_sphere[4] = {0, 0, 0, 1};
  float m_box[6] = {};
};

}  // namespace TerrainTest
