// Entity render-data tests: the static-mesh set-up of the mesh tests with a
// process-wide material cache, a mesh and an animation that load from nothing,
// and the instance cap.
#pragma once
#include <string>
#include <vector>

#include "vnx/entity/vnxPrecache.h"
#include "vnx/entity/vnxStateLoaders.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx_mesh/static_support.h"

namespace EntityTest {

using MeshTest::LogLines;
using QTK::RCPtr;

// A mesh of no kind of its own; PrepareMaterial answers `prepares`.
class FakeMesh : public VNX::IMesh {
 public:
  explicit FakeMesh(bool prepares = false, bool rigid = true) : m_prepares(prepares), m_rigid(rigid) {}
  QTK::i32 GetKind() override { return VNX::kMeshSkinned; }
  VNX::IRenderObj* CreateRenderObj() override { return nullptr; }
  QTK::i32 GetVertexCount() override { return 0; }
  QTK::i32 GetTriangleCount() override { return 0; }
  bool PrepareMaterial(VNX::Material*) override {
    ++prepared;
    return m_prepares;
  }
  bool IsRigid() override { return m_rigid; }
  bool Load(QTK::IReadStream&, const char*, VNX::MeshGeometry*) override { return true; }
  int prepared = 0;

 private:
  bool m_prepares, m_rigid;
};

// An animation that fits a mesh or not.
class FakeAnim : public VNX::IRenderAnim {
 public:
  explicit FakeAnim(bool fits) : m_fits(fits) {}
  QTK::i32 GetKind() override { return VNX::kMeshSkinned; }
  bool IsCompatible(VNX::IMesh*) override { return m_fits; }

 private:
  bool m_fits;
};

class Fixture : public MeshTest::Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
    materials = new VNX::MaterialCache();
    VNX::g_MaterialCache = materials;
    VNX::SetCurrentEntityNames("House", "idle");
  }
  void TearDown() override {
    SetInstanceCap(1);
    delete materials;
    VNX::g_MaterialCache = nullptr;
    MeshTest::Fixture::TearDown();
  }
  static void SetInstanceCap(int cap) {
    VNX::Var::MaxInstanceCap.Set(cap);
    VNX::OnMaxInstanceCapChanged(VNX::Var::MaxInstanceCap);
  }
  static void WriteText(const std::string& path, const std::string& text) {
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A material file asking for `instances` copies, drawn with "Static.fx".
  static void WriteMaterial(const std::string& path, int instances = 1) {
    WriteText(path, "<Material><Property NumInstances=\"" + std::to_string(instances) +
                        "\"/><ShaderNoShadow Name=\"Static.fx\"/></Material>");
  }
  static void WriteBox(const std::string& path) { Write(path, MeshTest::Smsh(MeshTest::Box(), 1)); }

  VNX::MaterialCache* materials = nullptr;
};

}  // namespace EntityTest
