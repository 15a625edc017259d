// An immediate mode that records what the drawing routines hand it, and the
// render device on the recording back-end whose states they set.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vnx/device/reRenderDevice.h"
#include "vnx_device/recording.h"
#include "zmb_pf_nav/navTestSupport.h"
#include "zmb/pf/navdebug/pfDebugDraw.h"

namespace navdebugtest {

struct RecordedVertex {
  float x, y, z;
  QTK::u32 color;
};
struct RecordedLabel {
  std::string text;
  QTK::Vector3F position;
};
struct RecordedPrimitive {
  QTK::i32 flags = 0, kind = 0;
  bool ownShader = false, reset = false, alphaBlend = false, zTest = false, ended = false;
  std::vector<RecordedVertex> vertices;
};

class RecordingImmediate final : public ZMB::pfDebugImmediate {
 public:
  void Begin(QTK::i32 flags, QTK::i32 primitive, bool useOwnShader) override {
    RecordedPrimitive p;
    p.flags = flags;
    p.kind = primitive;
    p.ownShader = useOwnShader;
    primitives.push_back(p);
    color = 0xFFFFFFFF;
  }
  void Reset() override {
    Open().reset = true;
    Open().alphaBlend = Open().zTest = false;
  }
  void SetAlphaBlend(bool on) override { Open().alphaBlend = on; }
  void SetZTest(bool on) override { Open().zTest = on; }
  void Color(QTK::u32 argb) override { color = argb; }
  void Vertex(float x, float y, float z) override { Open().vertices.push_back({x, y, z, color}); }
  void End() override { Open().ended = true; }
  void Text3D(const std::string& text, const QTK::Vector3F& position) override { labels.push_back({text, position}); }

  RecordedPrimitive& Open() {
    EXPECT_FALSE(primitives.empty() || primitives.back().ended) << "no open primitive";
    if (primitives.empty()) primitives.emplace_back();
    return primitives.back();
  }

  std::vector<RecordedPrimitive> primitives;
  std::vector<RecordedLabel> labels;
  QTK::u32 color = 0xFFFFFFFF;
};

class NavDebugTest : public navtest::NavTest {
 protected:
  void SetUp() override {
    navtest::NavTest::SetUp();
    ZMB::pfSetDebugImmediate(&m_gr);
  }
  void TearDown() override {
    ZMB::pfSetDebugImmediate(nullptr);
    delete m_device;
    m_device = nullptr;
    Platform::Gfx::SetSystemFactory(nullptr);
    navtest::NavTest::TearDown();
  }
  // A render device on the recording back-end.
  void StartDevice() {
    VNXTest::g_profile = Platform::Gfx::Profile{};
    Platform::Gfx::SetSystemFactory(&VNXTest::RecordingFactory);
    m_device = new VNX::RenderDevice();
    ASSERT_TRUE(m_device->Init(64, 32, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
  }
  static QTK::u32 State(QTK::u32 state) {
    QTK::u32 value = 0;
    VNX::RenderDevice::GetDevice()->GetRenderState(state, &value);
    return value;
  }

  RecordingImmediate m_gr;
  VNX::RenderDevice* m_device = nullptr;
};

}  // namespace navdebugtest
