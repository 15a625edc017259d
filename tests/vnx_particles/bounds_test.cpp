// The bounds of a box after a transform.
#include <gtest/gtest.h>

#include "vnx/particles/parBounds.h"

namespace {

// Runs each table row through VNX::TransformBoxBounds, which overwrites its six floats, three
// minima and then three maxima, with the axis-aligned bounds of the transformed box.
TEST(BoxBounds, TransformsTheEightCorners) {
  struct Case {
    const char* what;
    QTK::Matrix4F m;
    float box[6], want[6];
  };
  QTK::Matrix4F quarter = QTK::Matrix4F::Identity();
  // Row vectors: x goes to y and y to minus x, so the 2 by 1 box comes to span x -1 to 0 and y 0
  // to 2.
  quarter.m[0][0] = 0, quarter.m[0][1] = 1, quarter.m[1][0] = -1, quarter.m[1][1] = 0;
  QTK::Matrix4F moved = QTK::MatrixTranslation(10, -2, 3);
  const Case cases[] = {
      {"identity", QTK::Matrix4F::Identity(), {0, 0, 0, 2, 1, 1}, {0, 0, 0, 2, 1, 1}},
      {"quarter turn about z", quarter, {0, 0, 0, 2, 1, 1}, {-1, 0, 0, 0, 2, 1}},
      {"translation", moved, {-1, -1, -1, 1, 1, 1}, {9, -3, 2, 11, -1, 4}},
      {"point box", quarter, {1, 2, 3, 1, 2, 3}, {-2, 1, 3, -2, 1, 3}},
  };
  for (const Case& c : cases) {
    float box[6];
    std::copy(c.box, c.box + 6, box);
    VNX::TransformBoxBounds(box, c.m);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(box[i], c.want[i]) << c.what << " " << i;
  }
}

}  // namespace
