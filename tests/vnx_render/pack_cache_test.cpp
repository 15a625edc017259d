// Vertex packing (rounding halves to even) and the animation cache base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/sys/log/crDebug.h"
#include "vnx/render/reMeshBase.h"
#include "vnx/render/reVertexPack.h"

using QTK::RCPtr;
using QTK::u16;
using QTK::u32;

TEST(VertexPack, NormalsPositionsAndTexCoordsRoundHalvesToEven) {
  struct Row {
    float n[3];
    u32 packed;
  } rows[] = {
      {{1, 0, -1}, 0x00FF8000u},     // red 255, green 128 (127.5 to even), blue 0, alpha 0
      {{0, 0, 0}, 0x00808080u},
      {{-1, -1, -1}, 0},
      {{1, 1, 1}, 0x00FFFFFFu},
      {{0.5f, -0.5f, 0}, 191u << 16 | 64u << 8 | 128u},  // 191.25 and 63.75
  };
  for (const Row& r : rows) EXPECT_EQ(VNX::PackNormal(r.n), r.packed) << r.n[0] << " " << r.n[1] << " " << r.n[2];

  u16 p[4] = {};
  // With scale 1 these are exact ties: 0.5 goes down to 0, 1.5 up to 2 and -2.5 to -2. Rounding
  // away from zero would give 1, 2 and -3.
  const float v[3] = {0.5f, 1.5f, -2.5f};
  VNX::PackPosition(p, v, 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], u16(-2));
  EXPECT_EQ(p[3], 1);
  // The third product, 40000000, does not fit 16 bits and is expected to wrap to 23040, not to
  // clamp.
  const float big[3] = {1.0f, -1.0f, 40000.0f};
  VNX::PackPosition(p, big, 1000);
  EXPECT_EQ(p[0], 1000);
  EXPECT_EQ(p[1], u16(-1000));
  EXPECT_EQ(p[2], u16(40000000u & 0xFFFF)) << "cut to 16 bits";

  u16 tu = 0, tv = 0;
  const float uv[2] = {0.0625f, 0.1875f};  // 312.5 and 937.5
  VNX::PackTexCoord(uv, tu, tv);
  EXPECT_EQ(tu, 312);
  EXPECT_EQ(tv, 938);
  // At 5000 steps per unit, -0.25 becomes -1250, kept as its two's complement bits in the unsigned
  // output.
  const float whole[2] = {1.0f, -0.25f};
  VNX::PackTexCoord(whole, tu, tv);
  EXPECT_EQ(tu, 5000);
  EXPECT_EQ(tv, u16(-1250));
}

TEST(VertexPack, AffineProductAppliesTheFirstMatrixFirst) {
  VNX::Matrix3x4 a, b, out;
  // a: turn a quarter about z and move by (1, 2, 3); b: scale by 2, move by (10, 0, 0).
  a.m[0][0] = 0, a.m[0][1] = -1, a.m[1][0] = 1, a.m[1][1] = 0;
  a.m[0][3] = 1, a.m[1][3] = 2, a.m[2][3] = 3;
  for (int i = 0; i < 3; ++i) b.m[i][i] = 2;
  b.m[0][3] = 10;
  // The order matters: scaling first would send the point below to (1, 14, 3) instead.
  VNX::MultiplyAffine(out, a, b);
  // p = (1, 0, 0): a gives (1, 3, 3), b then (12, 6, 6).
  const float p[3] = {1, 0, 0};
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = out.m[i][0] * p[0] + out.m[i][1] * p[1] + out.m[i][2] * p[2] + out.m[i][3];
  EXPECT_FLOAT_EQ(r[0], 12);
  EXPECT_FLOAT_EQ(r[1], 6);
  EXPECT_FLOAT_EQ(r[2], 6);
  // The same as the row-vector product of the 4x4 forms, a first.
  QTK::Matrix4F ma, mb, mo;
  VNX::Matrix3x4To4x4(a, ma);
  VNX::Matrix3x4To4x4(b, mb);
  VNX::Matrix3x4To4x4(out, mo);
  // Exact comparison works because every element is a small whole number.
  EXPECT_EQ(mo, ma * mb);
  // The output may be an input.
  VNX::MultiplyAffine(a, a, b);
  // Reuses ma for the in-place result; mo still holds the product written to a separate matrix.
  // Writing elements before all inputs were read would make them differ.
  VNX::Matrix3x4To4x4(a, ma);
  EXPECT_EQ(ma, mo);
}

namespace {

class Anim : public VNX::IRenderAnim {
 public:
  QTK::i32 GetKind() override { return VNX::kMeshVertexAnimated; }
  bool IsCompatible(VNX::IMesh*) override { return true; }
};

// Replaces loading with a counter, so a test can tell a cached answer from a new load. The object
// is named after the path Load receives, which exposes the folder prefix.
class AnimCache : public VNX::RenderAnimCache {
 public:
  bool Load(const char* path, RCPtr<VNX::IRenderAnim>& out, int) override {
    ++loads;
    out = new Anim();
    out->SetName(path);
    return true;
  }
  int loads = 0;
};

std::vector<std::string> g_lines;
void Collect(const char* text) { g_lines.emplace_back(text); }

}  // namespace

TEST(RenderAnimCache, FindNeverLoadsAndTheFlushWarnsAboutSharedAnimations) {
  QTK::Debug::SetConsoleEchoError(&Collect);
  QTK::Debug::SetConsoleEchoLog(&Collect);
  const u32 flags = QTK::g_dcDebug.flags;
  QTK::g_dcDebug.flags |= 1;
  g_lines.clear();
  // Declared outside the block so that this reference outlives the cache.
  RCPtr<VNX::IRenderAnim> held;
  {
    AnimCache cache;
    cache.SetFolder("anims/");
    EXPECT_FALSE(cache.Find("walk.glb"));
    EXPECT_EQ(cache.loads, 0);
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    RCPtr<VNX::IRenderAnim> got;
    ASSERT_TRUE(cache.Get("walk.glb", got));
    // Reusing got drops its reference to the walk animation, leaving that one to the cache until
    // Find hands it out again.
    ASSERT_TRUE(cache.Get("idle.glb", got));
    EXPECT_EQ(cache.loads, 2);
    held = cache.Find("walk.glb");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetName(), "anims/walk.glb");
    EXPECT_EQ(cache.Find("idle.glb").Get(), got.Get());
    EXPECT_EQ(cache.loads, 2);
    // Leaves the idle animation with the cache's reference alone, so its flush must produce no
    // warning.
    got.Release();
    EXPECT_EQ(held->GetRefCount(), 2u);  // the cache's and ours
  }
  // Restored only after the block has destroyed the cache, since the warning is logged during that
  // destruction.
  QTK::g_dcDebug.flags = flags;
  QTK::Debug::SetConsoleEchoError(nullptr);
  QTK::Debug::SetConsoleEchoLog(nullptr);
  EXPECT_EQ(held->GetRefCount(), 1u) << "the cache let go of its reference";
  int warnings = 0;
  for (const std::string& l : g_lines) {
    if (l.find("ResCache: object with ref count > 1 - 'anims/walk.glb'") != std::string::npos) ++warnings;
    EXPECT_EQ(l.find("idle.glb"), std::string::npos) << l;
  }
  EXPECT_EQ(warnings, 1);
}
