// Loads of one static mesh from memory: the "smsh" reader into CPU geometry
// and into GPU buffers (recording back-end, pools over one buffer each),
// against tinygltf reading the same positions, normals, texture coordinates
// and 16-bit indices from a binary glTF. Loads per second and MB/s of file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "meshWriter.h"
#include "support/MeshLoads.h"
#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx_mesh/mesh_world.h"

namespace {

// A building-sized mesh.
MeshTool::Mesh Geometry(int segments) { return MeshBench::Sphere(segments); }

// Encodes the mesh together with bounds computed from the same vertices. The two smsh benchmarks
// call it before their loops, so writing the file is not timed.
std::vector<uint8_t> Smsh(const MeshTool::Mesh& m) { return MeshTool::WriteStaticMesh(m, 1, MeshTool::ComputeBounds(m)); }

// The same vertices and indices as one binary glTF: one buffer, four views,
// four accessors and one triangle primitive.
std::vector<uint8_t> Glb(const MeshTool::Mesh& m) {
  tinygltf::Model model;
  tinygltf::Buffer buffer;
  // Appends one stream and returns the offset where it starts. The padding goes in after the data,
  // so the next stream starts on a 4-byte boundary: three 16-bit indices take 6 bytes and are
  // padded to 8.
  auto append = [&](const void* data, size_t size) {
    const size_t offset = buffer.data.size();
    buffer.data.resize(offset + size);
    std::memcpy(buffer.data.data() + offset, data, size);
    while (buffer.data.size() % 4) buffer.data.push_back(0);
    return offset;
  };
  // The source vertices are interleaved, so each attribute is gathered into an array of its own,
  // giving every view tightly packed data.
  std::vector<float> positions, normals, uvs;
  for (const MeshTool::Vertex& v : m.vertices) {
    positions.insert(positions.end(), v.position, v.position + 3);
    normals.insert(normals.end(), v.normal, v.normal + 3);
    uvs.insert(uvs.end(), v.uv0, v.uv0 + 2);
  }
  // Narrows the indices to 16 bits, so the mesh may have at most 65,536 vertices. A larger index
  // would wrap and name the wrong vertex.
  std::vector<uint16_t> indices(m.indices.begin(), m.indices.end());
  struct Stream {
    const void* data;
    size_t size;
    int type, component, count, target;
  } const streams[] = {
      {positions.data(), positions.size() * 4, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT,
       int(m.vertices.size()), TINYGLTF_TARGET_ARRAY_BUFFER},
      {normals.data(), normals.size() * 4, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, int(m.vertices.size()),
       TINYGLTF_TARGET_ARRAY_BUFFER},
      {uvs.data(), uvs.size() * 4, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, int(m.vertices.size()),
       TINYGLTF_TARGET_ARRAY_BUFFER},
      {indices.data(), indices.size() * 2, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
       int(indices.size()), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER},
  };
  // Views and accessors are added in step, so a stream's place in the array is also its accessor
  // number. The primitive below relies on this order: positions 0, normals 1, texture coordinates
  // 2, indices 3.
  for (const Stream& s : streams) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = append(s.data, s.size);
    // The length leaves out the padding that append may have added.
    view.byteLength = s.size;
    view.target = s.target;
    model.bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = int(model.bufferViews.size() - 1);
    accessor.componentType = s.component;
    accessor.count = size_t(s.count);
    accessor.type = s.type;
    // glTF requires the minimum and maximum on the position accessor. Normals are VEC3 as well, so
    // the test for an empty list singles out the first stream.
    if (s.type == TINYGLTF_TYPE_VEC3 && model.accessors.empty()) {
      const MeshTool::Bounds b = MeshTool::ComputeBounds(m);
      accessor.minValues = {b.box[0], b.box[1], b.box[2]};
      accessor.maxValues = {b.box[3], b.box[4], b.box[5]};
    }
    model.accessors.push_back(accessor);
  }
  // The model takes a copy, so this must wait until every stream has been appended.
  model.buffers.push_back(buffer);
  tinygltf::Primitive primitive;
  primitive.attributes["POSITION"] = 0;
  primitive.attributes["NORMAL"] = 1;
  primitive.attributes["TEXCOORD_0"] = 2;
  primitive.indices = 3;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh mesh;
  mesh.primitives.push_back(primitive);
  model.meshes.push_back(mesh);
  tinygltf::Node node;
  node.mesh = 0;
  model.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.nodes.push_back(0);
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  model.asset.version = "2.0";
  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  // The last two arguments switch pretty-printing off and the binary container on.
  writer.WriteGltfSceneToStream(&model, out, false, true);
  const std::string text = out.str();
  // Built from the string's whole range, because binary data contains zero bytes that would end a
  // C string early.
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Wraps the bytes in a block and a stream and loads a new StaticMesh from them. A geometry pointer
// selects the CPU result and null the GPU buffers. The handles go out of scope on return, so
// letting go of the mesh belongs to each timed load. The size is narrowed to 32 bits for the
// block.
bool LoadSmsh(std::vector<uint8_t>& bytes, VNX::MeshGeometry* geometry) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
  QTK::RCPtr<QTK::IReadStream> stream = QTK::CreateReadStream(block);
  QTK::RCPtr<VNX::StaticMesh> mesh(new VNX::StaticMesh());
  return mesh->Load(*stream, bytes.size(), "bench.smsh", geometry);
}


void BM_SmshToGeometry(benchmark::State& state) {
  const MeshTool::Mesh m = Geometry(int(state.range(0)));
  std::vector<uint8_t> bytes = Smsh(m);
  for (auto _ : state) {
    // A new object for each load, so no iteration starts with storage left by the one before.
    VNX::MeshGeometry g;
    if (!LoadSmsh(bytes, &g)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(g.vertices.data());
  }
  MeshBench::ReportLoads(state, bytes.size(), m.vertices.size());
}
BENCHMARK(BM_SmshToGeometry)->Arg(16)->Arg(64)->Arg(160);

void BM_SmshToBuffers(benchmark::State& state) {
  // Static because the function is entered again for each size and trial run, and all of them
  // share one set of pools. It has to exist before the first load into buffers.
  static MeshTest::StaticMeshWorld world(1u << 22);
  (void)world;
  const MeshTool::Mesh m = Geometry(int(state.range(0)));
  std::vector<uint8_t> bytes = Smsh(m);
  for (auto _ : state)
    if (!LoadSmsh(bytes, nullptr)) state.SkipWithError("load failed");
  MeshBench::ReportLoads(state, bytes.size(), m.vertices.size());
}
BENCHMARK(BM_SmshToBuffers)->Arg(16)->Arg(64)->Arg(160);

void BM_TinyGltfGlb(benchmark::State& state) {
  const MeshTool::Mesh m = Geometry(int(state.range(0)));
  const std::vector<uint8_t> bytes = Glb(m);
  // The loader is reused, but the model is new in each iteration, so its allocation and release
  // are timed.
  tinygltf::TinyGLTF loader;
  for (auto _ : state) {
    tinygltf::Model model;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(bytes.size())))
      state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(model.buffers.data());
  }
  // The byte count is that of the glTF file, so MB/s here is relative to a different file size
  // than in the smsh runs. Loads per second compare directly.
  MeshBench::ReportLoads(state, bytes.size(), m.vertices.size());
}
BENCHMARK(BM_TinyGltfGlb)->Arg(16)->Arg(64)->Arg(160);

}  // namespace
