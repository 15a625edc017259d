#include "vnx/mesh/meMeshData.h"

#include <cmath>
#include <cstring>

namespace VNX {

void Bounds::Reset() {
  for (int i = 0; i < 3; ++i) {
    first[i] = 0.0f;
    centre[i] = 0.0f;
  }
  radius = 0.0f;
  for (int i = 0; i < 3; ++i) {
    min[i] = centre[i] - radius;
    max[i] = centre[i] + radius;
  }
}

namespace {

// Byte offsets of each item in a layout; -1 where the layout has no slot.
struct LayoutOffsets {
  size_t stride;
  int normal, tangentFrame, binormal, texCoord, texCoord2;
};

const LayoutOffsets& Offsets(MeshVertexLayout layout) {
  static const LayoutOffsets kTable[] = {
      {32, 12, -1, -1, 24, -1},
      {40, 12, -1, -1, 24, 32},
      {48, -1, 12, 28, 40, -1},
      {56, -1, 12, 28, 40, 48},
  };
  return kTable[static_cast<int>(layout)];
}

// Whether a stream holds `width` floats for each of `count` vertices.
bool Covers(const std::vector<float>& stream, size_t width, size_t count) {
  return !stream.empty() && stream.size() >= count * width;
}

// Copies `width` floats per vertex of a stream to the slot at `offset` of each
// vertex; nothing when the layout has no such slot or the stream is short.
void WriteStream(const std::vector<float>& stream, size_t width, int offset, size_t stride, size_t count,
                 QTK::u8* out) {
  if (offset < 0 || !Covers(stream, width, count)) return;
  for (size_t v = 0; v < count; ++v) std::memcpy(out + v * stride + offset, &stream[v * width], width * sizeof(float));
}

}  // namespace

size_t GetVertexStride(MeshVertexLayout layout) { return Offsets(layout).stride; }

void AssembleVertices(const MeshLoadData& data, MeshVertexLayout layout, size_t vertexCount, void* out) {
  const LayoutOffsets& o = Offsets(layout);
  auto* bytes = static_cast<QTK::u8*>(out);
  WriteStream(data.positions, 3, 0, o.stride, vertexCount, bytes);
  WriteStream(data.normals, 3, o.normal, o.stride, vertexCount, bytes);
  if (Covers(data.tangentFrames, 4, vertexCount) && Covers(data.binormals, 3, vertexCount)) {
    WriteStream(data.tangentFrames, 4, o.tangentFrame, o.stride, vertexCount, bytes);
    WriteStream(data.binormals, 3, o.binormal, o.stride, vertexCount, bytes);
  }
  WriteStream(data.texCoords, 2, o.texCoord, o.stride, vertexCount, bytes);
  WriteStream(data.texCoords2, 2, o.texCoord2, o.stride, vertexCount, bytes);
}

void GrowSphere(float centre[3], float& radius, const float p[3]) {
  const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 >= radius * radius + 0.001f) radius = std::sqrt(d2);
}

}  // namespace VNX
