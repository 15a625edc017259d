// Grass vertices of one cell: which packed instances a density draws, the
// cell's quantisation frame, the instance transform with its packed
// directions, the terrain shade, the wind offsets and the slot's capacity.
#include <cmath>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/render/reVertexPack.h"
#include "vnx_grass/GrassFixture.h"

namespace GrassTest {
namespace {

using VNX::GrassFrame;
using VNX::GrassSlot;
using ZMB::GrassRecord;

// Packed values whose 12-bit hashes are known.
constexpr u32 kHash4095 = 0x00A003E4u, kHash4094 = 0x00A003E5u, kHash0 = 0x001E03FBu, kHash1 = 0x001E03FAu;

TEST(GrassDensity, TheThresholdAndTheHashPickTheSameInstancesEveryTime) {
  EXPECT_EQ(VNX::GrassInstanceHash(kHash4095) & 0xFFF, 4095u);
  EXPECT_EQ(VNX::GrassInstanceHash(kHash4094) & 0xFFF, 4094u);
  EXPECT_EQ(VNX::GrassInstanceHash(kHash0) & 0xFFF, 0u);
  EXPECT_EQ(VNX::GrassInstanceHash(kHash1) & 0xFFF, 1u);
  struct Case {
    i32 density;
    i32 threshold;
    bool drawn[4];  // 4095, 4094, 0, 1
  };
  const Case cases[] = {
      {0, 0, {false, false, false, false}},     // nothing
      {100, 4095, {false, true, true, true}},   // all but the 4095 hash
      {50, 2047, {false, false, true, true}},
      {1, 40, {false, false, true, true}},
      {-5, -204, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    const i32 t = VNX::GrassDensityThreshold(c.density);
    EXPECT_EQ(t, c.threshold) << c.density;
    const u32 values[4] = {kHash4095, kHash4094, kHash0, kHash1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(VNX::GrassPassesDensity(values[k], t), c.drawn[k]) << c.density << " " << k;
  }
}

GrassRecord At(i32 x, i32 y, i32 z) {
  GrassRecord r;
  r.x = x, r.y = y, r.z = z;
  return r;
}

TEST(GrassFrameTest, TheCubeIsAtLeastThousandUnitsAndCentredOnTheInstances) {
  struct Case {
    std::vector<GrassRecord> instances;
    i32 size;
    float centre[3];
  };
  const Case cases[] = {
      // A narrow spread still gets the 1000-unit cube from its minimum corner.
      {{At(100, 50, 100), At(300, 60, 120)}, 1000, {6.0f, 5.5f, 6.0f}},
      {{At(0, 0, 0), At(2000, 500, 10)}, 2000, {10.0f, 10.0f, 10.0f}},
      {{At(500, 500, 100)}, 1000, {10.0f, 10.0f, 6.0f}},
      {{At(0, 0, 0), At(10, 3187, 4000)}, 4000, {20.0f, 20.0f, 20.0f}},
  };
  for (const Case& c : cases) {
    const GrassFrame f = VNX::ComputeGrassFrame(c.instances);
    EXPECT_EQ(f.size, c.size);
    EXPECT_FLOAT_EQ(f.centre.x, c.centre[0]);
    EXPECT_FLOAT_EQ(f.centre.y, c.centre[1]);
    EXPECT_FLOAT_EQ(f.centre.z, c.centre[2]);
    EXPECT_FLOAT_EQ(f.scale, 119.9f / (static_cast<float>(c.size) / 100.0f));
    // The inverse brings frame points back: the frame's corners map to +-59.95.
    const QTK::Vector3F corner{c.centre[0] + static_cast<float>(c.size) / 200.0f, c.centre[1], c.centre[2]};
    const QTK::Vector3F framed = QTK::TransformCoord(corner, f.matrix);
    EXPECT_NEAR(framed.x, 59.95f, 1e-3f);
    const QTK::Vector3F back = QTK::TransformCoord(framed, f.inverse);
    EXPECT_NEAR(back.x, corner.x, 1e-4f);
    EXPECT_NEAR(f.inverse.m[0][0], 1.0f / f.scale, 1e-7f);
  }
}

TEST(GrassWind, ThePhaseFollowsTheDistanceFromTheCellOrigin) {
  QTK::i16 w[2];
  // At the origin the index is 0: (sin 0, cos 0) x height x 2048.
  VNX::GrassWindOffset(0, 0, 0.5f, w);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], 1024);
  // At 2 pi units the phase is half a turn (index 256).
  VNX::GrassWindOffset(6.2832f, 0, 0.5f, w);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], -1024);
  // A quarter turn (index 128) at pi units, on any bearing.
  VNX::GrassWindOffset(0, 3.1416f, 1.0f, w);
  EXPECT_EQ(w[0], 2048);
  EXPECT_EQ(w[1], 0);
  // The ground does not move.
  VNX::GrassWindOffset(5, 7, 0, w);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], 0);
}

class GrassVertices : public GrassFixture {
 protected:
  void SetUp() override {
    if (!Open(false)) GTEST_SKIP() << "no device";
    VNX::GrassHashMap::Get().Clear();
  }
  // An upright instance at (x, y) of the cell, height z.
  static GrassRecord Instance(i32 x, i32 y, i32 z, i32 scale = 100, QTK::Point axis = QTK::Point(0, 0, 4096),
                              i32 angle = 0) {
    GrassRecord r = At(x, y, z);
    r.scale = scale;
    r.axis = axis;
    r.angle = angle;
    return r;
  }
  VNX::Material material;
};

TEST_F(GrassVertices, AnUnturnedInstanceKeepsItsMeshPositionsInTheFrame) {
  GrassSlot slot(64, 16);
  VNX::GrassClassEntry entry;
  entry.material = 0;
  entry.geometry = Blades(2, 0.5f);
  const GrassRecord inst = Instance(1000, 2000, 300);
  const GrassFrame f = VNX::ComputeGrassFrame({inst});
  ASSERT_TRUE(slot.AppendInstance(entry, inst, material, f, nullptr));
  ASSERT_EQ(slot.vertexCount, 6u);
  ASSERT_EQ(slot.indexCount, 6u);
  for (u32 i = 0; i < 6; ++i) {
    const VNX::GeometryVertex& v = entry.geometry->vertices[i];
    const float p[3] = {v.position[0] + 10.0f, v.position[1] + 20.0f, v.position[2] + 3.0f};
    const float c[3] = {f.centre.x, f.centre.y, f.centre.z};
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(slot.vertices[i].position[a], static_cast<QTK::i16>(std::lrint(double((p[a] - c[a]) * f.scale) * 300.0)))
          << i << " " << a;
    EXPECT_EQ(slot.vertices[i].position[3], 1);  // not terrain-shaded
    // The normal (0, -1, 0) stays as it is; no binormal.
    const float n[3] = {0, -1, 0};
    EXPECT_EQ(slot.vertices[i].color0, VNX::PackNormal(n));
    EXPECT_EQ(slot.vertices[i].color1, 0u);
    EXPECT_EQ(slot.vertices[i].texCoord[0], static_cast<QTK::i16>(std::lrint(v.texCoord[0] * 5000.0)));
    EXPECT_EQ(slot.indices[i], i);
  }
  // A second instance's indices follow its vertices.
  ASSERT_TRUE(slot.AppendInstance(entry, inst, material, f, nullptr));
  EXPECT_EQ(slot.indices[6], 6u);
  EXPECT_EQ(slot.indices[11], 11u);
  // The bounds hold the instances: the box around the frame point of the mesh
  // sphere's centre.
  EXPECT_TRUE(slot.boxValid);
  EXPECT_LE(slot.box[0], (10.0f - f.centre.x) * f.scale);
  EXPECT_GE(slot.box[5], (3.5f - f.centre.z) * f.scale);
}

TEST_F(GrassVertices, AStraightUpNormalTakesTheInstancesRotatedUpAxis) {
  GrassSlot slot(64, 16);
  VNX::GrassClassEntry entry;
  entry.material = 0;
  entry.geometry = Blades(1);
  entry.geometry->vertices[0].normal[1] = 0.0f;
  entry.geometry->vertices[0].normal[2] = 1.0f;  // straight up
  entry.geometry->vertices[1].normal[1] = 0.0f;
  entry.geometry->vertices[1].normal[2] = 0.998f;  // not quite
  // Tilted 30 degrees about x.
  const GrassRecord inst = Instance(500, 500, 100, 120, QTK::Point(4096, 0, 0), 30);
  const GrassFrame f = VNX::ComputeGrassFrame({inst});
  ASSERT_TRUE(slot.AppendInstance(entry, inst, material, f, nullptr));
  const QTK::Matrix4F R = QTK::MatrixRotationAxis({1, 0, 0}, 30.0f * 3.14159265f / 180.0f);
  const float up[3] = {R.m[2][0], R.m[2][1], R.m[2][2]};
  EXPECT_EQ(slot.vertices[0].color0, VNX::PackNormal(up));
  const QTK::Vector3F n1 = QTK::TransformNormal({0, 0, 0.998f}, R);
  const float turned[3] = {n1.x, n1.y, n1.z};
  EXPECT_EQ(slot.vertices[1].color0, VNX::PackNormal(turned));
  // The flags were kept for the geometry.
  const auto* flags = VNX::GrassHashMap::Get().Find(entry.geometry.get());
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(*flags, (VNX::GrassHashMap::Flags{1, 0, 0}));
}

TEST_F(GrassVertices, TerrainShadeFollowsTheLightAndIsZeroForAHorizontalOne) {
  material.flags = VNX::kMtlTerrainShaded;
  VNX::GrassClassEntry entry;
  entry.material = 0;
  entry.geometry = Blades(1);
  auto terrain = TerrainTest::MakeTerrain(33, 33);
  const GrassRecord inst = Instance(500, 500, 100);
  const GrassFrame f = VNX::ComputeGrassFrame({inst});
  struct Case {
    QTK::Vector4F sun;
    QTK::i16 shade;
  };
  const Case cases[] = {
      {{0, 0, -1, 0}, 300},  // overhead on flat ground
      {{1, 0, 0, 0}, 0},     // horizontal: L.z = 0
      {{0, 0, 1, 0}, 0},     // from below
      {{0, -1, -1, 0}, 300}, // flat ground: n.L / L.z is 1 at any height of the sun
  };
  for (const Case& c : cases) {
    block.SetVector(VNX::RenderParams::kSunDirWorld, c.sun);
    GrassSlot slot(64, 16);
    ASSERT_TRUE(slot.AppendInstance(entry, inst, material, f, terrain.get()));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(slot.vertices[i].position[3], c.shade) << c.sun.x << "," << c.sun.z;
  }
}

TEST_F(GrassVertices, AnInstanceExactlyFillingTheRestIsRefused) {
  // 1 KB: 42 vertices and 512 indices.
  GrassSlot slot(1, 1);
  EXPECT_EQ(slot.vertexCapacity, 42u);
  EXPECT_EQ(slot.indexCapacity, 512u);
  VNX::GrassClassEntry entry;
  entry.material = 0;
  entry.geometry = Blades(1);  // 3 vertices
  const GrassRecord inst = Instance(500, 500, 100);
  const GrassFrame f = VNX::ComputeGrassFrame({inst});
  int appended = 0;
  while (slot.AppendInstance(entry, inst, material, f, nullptr) && appended < 100) ++appended;
  // 13 x 3 = 39; the 14th would reach 42 = the capacity.
  EXPECT_EQ(appended, 13);
  EXPECT_EQ(slot.vertexCount, 39u);
  EXPECT_EQ(slot.indexCount, 39u);
  // A class without geometry appends nothing and is no failure.
  VNX::GrassClassEntry none;
  EXPECT_TRUE(slot.AppendInstance(none, inst, material, f, nullptr));
  EXPECT_EQ(slot.vertexCount, 39u);
}

}  // namespace
}  // namespace GrassTest
