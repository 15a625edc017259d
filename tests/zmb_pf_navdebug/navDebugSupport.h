// The drawing tests' fixture: an empty mesh and pool, and the immediate mode
// over the render device on the recording back-end, with an observer that
// keeps every primitive drawn (kind, vertices, the immediate mode's blend and
// depth switches at the draw) and the labels queued.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vnx/gr/vnxDebugText3D.h"
#include "vnx_gr/gr_support.h"
#include "zmb_pf_nav/navTestSupport.h"
#include "zmb/pf/navdebug/pfDebugDraw.h"

namespace navdebugtest {

struct DrawnVertex {
  float x, y, z;
  QTK::u32 color;
};
struct DrawnPrimitive {
  QTK::i32 kind = 0;
  bool alphaBlend = false, zTest = false;
  std::vector<DrawnVertex> vertices;
};

inline std::vector<DrawnPrimitive>& Drawn() {
  static std::vector<DrawnPrimitive> s_drawn;
  return s_drawn;
}

// Vertices with position and colour (4 words); the routines draw no others.
inline void Observe(QTK::i32 primitive, QTK::i32 count, const QTK::u32* words, QTK::i32 stride) {
  const auto& s = VNX::Gr::Detail::GetState();
  DrawnPrimitive p;
  p.kind = primitive;
  p.alphaBlend = s.alphaBlend;
  p.zTest = s.zTest;
  EXPECT_EQ(stride, 4);
  for (QTK::i32 i = 0; i < count; ++i) {
    const QTK::u32* w = words + static_cast<size_t>(i) * static_cast<size_t>(stride);
    DrawnVertex v;
    std::memcpy(&v.x, w, 4);
    std::memcpy(&v.y, w + 1, 4);
    std::memcpy(&v.z, w + 2, 4);
    v.color = w[3];
    p.vertices.push_back(v);
  }
  Drawn().push_back(p);
}

class NavDebugTest : public navtest::NavTest, public GrTest::Env {
 protected:
  void SetUp() override {
    navtest::NavTest::SetUp();
    Open(false);
    ASSERT_TRUE(opened);
    Drawn().clear();
    VNX::Gr::Detail::SetDrawObserver(&Observe);
    VNX::DebugText3D::BeginFrame(QTK::Plane4F{0, 0, 1, 0}, QTK::Matrix4F::Identity());
  }
  void TearDown() override {
    VNX::DebugText3D::BeginFrame(QTK::Plane4F{0, 0, 1, 0}, QTK::Matrix4F::Identity());
    Close();
    navtest::NavTest::TearDown();
  }
  static QTK::u32 State(QTK::u32 state) {
    QTK::u32 value = 0;
    VNX::RenderDevice::GetDevice()->GetRenderState(state, &value);
    return value;
  }
  static const std::vector<VNX::DebugLabel>& Labels() { return VNX::DebugText3D::GetLabels(); }
};

}  // namespace navdebugtest
