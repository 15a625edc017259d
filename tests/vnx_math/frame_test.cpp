// The camera frame: look-at, matrix conversions, the view matrix, persistence and
// the conversion to integer world points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "vnx_math/expect_near.h"
#include "vnx/math/vnxFrame.h"

using namespace QTK;
using namespace VNX;
using VnxMathTest::ExpectMatrix;
using VnxMathTest::ExpectVec;

namespace {

// Takes camera frames through LookAt, the matrix conversions and the persist stream, and compares
// the results with library matrices, hand-worked vectors or raw bytes. Write and Read run the same
// PersistMatrix call over a memory block, with the stream's first argument choosing the direction,
// so tests can inspect a record or cut it short. The conversion between render units and integer
// world points is tested last and needs no frame.
std::vector<u8> Write(Frame frame) {
  RCPtr<IBlock> block = CreateMemBlock();
  {
    // The inner scope releases the writer before the block is measured, so nothing it might still
    // hold back is missed.
    RCPtr<IPersistStream> writer = CreatePersistStream(1, block);
    PersistMatrix(writer.Get(), &frame);
  }
  std::vector<u8> bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
  return bytes;
}

// Lets the reader's exception through when the bytes run out; the truncation test depends on that.
void Read(const std::vector<u8>& bytes, Frame& frame) {
  RCPtr<IBlock> block = CreateMemBlock();
  block->SetSize(static_cast<u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
  RCPtr<IPersistStream> reader = CreatePersistStream(0, block);
  PersistMatrix(reader.Get(), &frame);
}

}  // namespace

TEST(Frame, UnplacedFrameIsIdentityWithNaNPosition) {
  Frame f;
  ExpectVec(f.right, {1, 0, 0}, 0);
  ExpectVec(f.up, {0, 1, 0}, 0);
  ExpectVec(f.forward, {0, 0, 1}, 0);
  // NaN in x alone marks a frame as not yet placed. It has to be tested with isnan, since NaN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(f.position.x));
  EXPECT_EQ(f.position.y, 0.0f);
  EXPECT_EQ(f.position.z, 0.0f);
  EXPECT_EQ(f.scale, 1.0f);
  // Changes the rows, position and scale first, so that SetIdentity has something to undo.
  f.LookAt({1, 2, 3}, {4, 5, 6}, {0, 0, 1});
  f.SetScale(3);
  f.SetIdentity();
  EXPECT_TRUE(std::isnan(f.position.x));
  EXPECT_EQ(f.scale, 1.0f);
  ExpectVec(f.forward, {0, 0, 1}, 0);
}

TEST(Frame, LookAtBuildsLeftHandedRows) {
  Frame f;
  f.SetScale(2.5f);
  // The target comes first, then the eye, then up. Looking from (0,-1,0) to the origin gives
  // forward +y, and right is up cross forward: (0,0,1) x (0,1,0) = (-1,0,0).
  f.LookAt({0, 0, 0}, {0, -1, 0}, {0, 0, 1});
  ExpectVec(f.forward, {0, 1, 0});
  ExpectVec(f.right, {-1, 0, 0});
  ExpectVec(f.up, {0, 0, 1});
  ExpectVec(f.position, {0, -1, 0});
  EXPECT_EQ(f.scale, 2.5f);  // untouched
}

TEST(Frame, ViewMatrixMatchesLookAtLHAndHonoursTheScale) {
  const Vector3F eye{3, -4, 5}, target{-1, 2, 0.5f}, up{0, 0, 1};
  Frame f;
  f.LookAt(target, eye, up);
  // MatrixLookAtLH takes the eye first, LookAt the target first.
  ExpectMatrix(f.GetViewMatrix(false), MatrixLookAtLH(eye, target, up));
  // The eye maps to the origin and the target onto the +z axis.
  ExpectVec(TransformCoord(eye, f.GetViewMatrix(false)), {0, 0, 0}, 1e-5f);
  const Vector3F t = TransformCoord(target, f.GetViewMatrix(false));
  // Target minus eye is (-4, 6, -4.5), so the expected depth is 8.5.
  ExpectVec(t, {0, 0, Length3(target - eye)}, 1e-5f);

  // A scale other than 1 divides the rotation, not the translation, unless told
  // to ignore it.
  Frame scaled = f;
  scaled.SetScale(2);
  const Matrix4F plain = f.GetViewMatrix(false);
  const Matrix4F halved = scaled.GetViewMatrix(false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(halved.m[i][j], plain.m[i][j] / 2) << i << j;
  for (int j = 0; j < 4; ++j) EXPECT_EQ(halved.m[3][j], plain.m[3][j]);
  EXPECT_EQ(scaled.GetViewMatrix(true), plain);
}

TEST(Frame, RotationMatricesAndSetRotation) {
  Frame f;
  f.LookAt({1, 1, 0}, {0, 0, 0}, {0, 0, 1});
  // A position that is not zero, so the empty translation row checked below proves it was left
  // out.
  f.SetPosition({7, 8, 9});
  const Matrix4F r = f.RotationToMatrix();
  ExpectVec(r.Row3(0), f.right, 0);
  ExpectVec(r.Row3(2), f.forward, 0);
  ExpectVec(r.Row3(3), {0, 0, 0}, 0);
  EXPECT_EQ(r.m[3][3], 1.0f);
  EXPECT_EQ(f.RotationToMatrixTransposed(), Transpose(r));
  Frame g;
  // The translation is there to be ignored.
  g.SetRotationFromMatrix(MatrixRotationZ(0.3f) * MatrixTranslation(4, 5, 6));
  const Matrix4F z = MatrixRotationZ(0.3f);
  ExpectVec(g.right, z.Row3(0), 0);
  ExpectVec(g.up, z.Row3(1), 0);
  ExpectVec(g.forward, z.Row3(2), 0);
  EXPECT_TRUE(std::isnan(g.position.x));  // only the rows change
}

TEST(Frame, MatrixFrom3x4AndBack) {
  Frame f;
  f.LookAt({2, 3, -1}, {1, 1, 1}, {0, 0, 1});
  struct Case {
    float scale;
    bool divided;  // whether MatrixTo3x4 divides the rows by the scale again
  };
  // A scale very close to 1 counts as 1 on the way back: the rows are not divided, though the
  // scale is still reported. At 2 and 0.5 they are.
  for (const Case& c : {Case{1.0f, false}, Case{2.0f, true}, Case{1.000005f, false}, Case{0.5f, true}}) {
    Frame s = f;
    s.SetScale(c.scale);
    const Matrix4F m = MatrixFrom3x4(s);
    ExpectVec(m.Row3(0), f.right * c.scale, 1e-6f);
    ExpectVec(m.Row3(3), f.position, 0);
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    const Frame back = MatrixTo3x4(m);
    EXPECT_FLOAT_EQ(back.scale, c.scale) << c.scale;
    // At scale 2 the rows go from length 1 to 2 and back to 1, so k is 1. At 1.000005 they keep
    // the factor, so k is the scale itself.
    const float k = c.divided ? 1.0f : c.scale;
    ExpectVec(back.right, f.right * k, 1e-6f);
    ExpectVec(back.up, f.up * k, 1e-6f);
    ExpectVec(back.forward, f.forward * k, 1e-6f);
    ExpectVec(back.position, f.position, 0);
  }
  // Scale exactly 1 copies the rows bit for bit.
  Frame one = f;
  EXPECT_EQ(MatrixFrom3x4(one), ([&] {
              Matrix4F m = one.RotationToMatrix();
              m.SetRow3(3, one.position);
              return m;
            })());
  // 1.000005 stays multiplied: the rows come back longer than unit length.
  Frame near1 = f;
  near1.SetScale(1.000005f);
  // The bound sits just under 1.000005 to leave room for rounding.
  EXPECT_GT(Length3(MatrixTo3x4(MatrixFrom3x4(near1)).right), 1.000004f);
}

TEST(Frame, PersistsThirteenFloatsBitForBit) {
  Frame placed;
  placed.LookAt({5, 6, 7}, {-1, 2, 3}, {0, 0, 1});
  placed.SetScale(1.25f);
  Frame negZero;
  // Values an ordinary comparison or a lossy path could hide: negative zero, the smallest denormal
  // and an infinity.
  negZero.position = {-0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::infinity()};
  for (const Frame& f : {Frame{}, placed, negZero}) {
    const std::vector<u8> bytes = Write(f);
    // Nine floats for the rows, three for the position and one for the scale: 13 x 4 = 52 bytes.
    ASSERT_EQ(bytes.size(), 52u);
    // Table order, each a little-endian float.
    EXPECT_EQ(std::memcmp(bytes.data(), &f, 52), 0);
    Frame back;
    // A wrong scale to start with, so the read must really overwrite it.
    back.SetScale(9);
    Read(bytes, back);
    // Compared as bytes, because NaN is unequal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::memcmp(&back, &f, sizeof(Frame)), 0);
  }
  // The unplaced frame's x is the quiet NaN 0x7fc00000.
  const std::vector<u8> unplaced = Write(Frame{});
  // The nine row floats take 36 bytes, so x is bytes 36 to 39, lowest byte first.
  EXPECT_EQ(std::vector<u8>(unplaced.begin() + 36, unplaced.begin() + 40), (std::vector<u8>{0, 0, 0xc0, 0x7f}));
}

TEST(Frame, TruncatedRecordLeavesTheFrameAsItWas) {
  Frame placed;
  placed.LookAt({5, 6, 7}, {-1, 2, 3}, {0, 0, 1});
  std::vector<u8> bytes = Write(placed);
  // Nothing at all, one whole float, and one byte short of a full record.
  for (size_t keep : {size_t(0), size_t(4), size_t(51)}) {
    Frame target;
    target.SetPosition({1, 2, 3});
    EXPECT_THROW(Read(std::vector<u8>(bytes.begin(), bytes.begin() + keep), target), Persist::ExTruncated) << keep;
    EXPECT_EQ(target.position.x, 1.0f);
    // The stored right.x is about -0.55. With four bytes kept that value is available, so a reader
    // that filled the frame as it went would show here.
    EXPECT_EQ(target.right.x, 1.0f);
  }
}

TEST(Frame, RenderUnitsToWorldPoints) {
  struct Case {
    Vector3F v;
    Point want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each component is multiplied by 100, raised by 0.1 and cut toward zero: -2.5 gives -249.9 and
  // so -249. NaN becomes 0, and values out of range stop at the limits of a 32-bit integer.
  const Case cases[] = {
      {{1.5f, -2.5f, 0.0f}, Point(150, -249, 0)},      // + 0.1, then toward zero
      {{0.29f, 0.07f, 12.34f}, Point(29, 7, 1234)},    // the 0.1 absorbs float shortfall
      {{-0.004f, 0.0f, -0.0f}, Point(0, 0, 0)},        // -0.3 truncates to 0
      {{nan, 1e30f, -1e30f}, Point(0, 0x7fffffff, static_cast<i32>(0x80000000u))},
  };
  for (const Case& c : cases) EXPECT_EQ(ToWorldPoint(c.v), c.want) << c.v.x << " " << c.v.y << " " << c.v.z;
  ExpectVec(ToRenderUnits(Point(150, -250, 1234)), {1.5f, -2.5f, 12.34f});
  // The float error at this size is far below the 0.1 added, so positive points survive the round
  // trip. Negative ones need not: -250 would come back as -249.
  EXPECT_EQ(ToWorldPoint(ToRenderUnits(Point(98765, 43210, 7))), Point(98765, 43210, 7));
}
