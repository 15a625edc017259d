// Model-mesh tests: the shapes they write as glTF models.
#pragma once
#include "platform/model/Model.h"

namespace MeshTest {

// A square of two triangles at height z over x in -w..w, y in 0..d, facing +z.
inline Platform::Model::WriteMesh Square(const char* name, float w = 1, float d = 1, float z = 0) {
  Platform::Model::WriteMesh m;
  m.name = name;
  m.positions = {-w, 0, z, w, 0, z, w, d, z, -w, d, z};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.uvs[0] = {0, 0, 1, 0, 1, 1, 0, 1};
  m.indices = {0, 2, 1, 0, 3, 2};
  return m;
}

}  // namespace MeshTest
