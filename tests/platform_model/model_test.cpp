// Models written by the layer's writer in renderer axes and read back: the
// axes and winding, the source layout, joined primitives, the material's
// integers, the skeleton and bone bindings, external buffers, and damaged
// files refused with a message.
#include <gtest/gtest.h>

#include <cmath>

#include "glb_patch.h"
#include "platform/model/Model.h"

namespace M = Platform::Model;
using ModelTest::Json;
using ModelTest::Patch;

namespace {

// One triangle in renderer axes, facing -y and wound clockwise there.
M::WriteMesh Triangle(const char* name = "tri") {
  M::WriteMesh m;
  m.name = name;
  // Renderer (x, y, z) is stored in glTF as (-x, z, -y), so these corners become (0,0,0), (0,1,0)
  // and (1,0,0) in the file. That mapping mirrors space, which is why the index order has to turn
  // around for the face to keep its front.
  m.positions = {0, 0, 0, 0, 0, 1, -1, 0, 0};
  m.normals = {0, -1, 0, 0, -1, 0, 0, -1, 0};
  m.uvs[0] = {0, 0, 0, 1, 1, 0};
  m.indices = {0, 1, 2};
  m.wind = 1;
  return m;
}

// Takes the mesh by value and moves it in, so a caller's own mesh stays usable for further cases.
// The model has no bones; tests that need a skin add them afterwards.
M::WriteModel OneMesh(M::WriteMesh mesh) {
  M::WriteModel w;
  w.name = "Model";
  w.meshes.push_back(std::move(mesh));
  return w;
}

// Passes no file callback, so this suits files that carry their own buffer; the external buffer
// test calls M::Read directly.
M::ReadResult ReadBytes(const std::vector<uint8_t>& bytes, M::Model& model, std::string& error) {
  return M::Read(bytes.data(), bytes.size(), model, error);
}

std::vector<float> Floats(const M::Mesh& m, uint32_t vertex, uint32_t offset, int n) {
  std::vector<float> f(static_cast<size_t>(n));
  // The offset counts bytes within one vertex: vertex 1 at offset 12 with 32-byte vertices starts
  // at byte 44. Copying avoids reading floats through a byte pointer. Nothing is checked here, so
  // the caller must keep the vertex and the n floats inside the buffer.
  std::memcpy(f.data(), m.vertices.data() + size_t(vertex) * m.vertexSize + offset, size_t(n) * 4);
  return f;
}

}  // namespace

TEST(ModelRead, AFrontFacingPlusZInGltfArrivesFacingMinusYWoundClockwise) {
  const std::vector<uint8_t> glb = M::WriteGlb(OneMesh(Triangle()));
  // In the file the triangle lies in glTF's x-y plane, counter-clockwise seen
  // from +z: (0,0,0), (1,0,0), (0,1,0).
  const std::string json = Json(glb);
  // In renderer axes the largest x and y are both 0; finding 1.0 for both shows that the writer
  // converted the positions before storing them.
  EXPECT_NE(json.find("\"max\":[1.0,1.0,"), std::string::npos) << json;
  M::Model model;
  std::string error;
  ASSERT_EQ(ReadBytes(glb, model, error), M::ReadResult::Ok) << error;
  EXPECT_EQ(model.name, "Model");
  ASSERT_EQ(model.meshes.size(), 1u);
  const M::Mesh& m = model.meshes[0];
  ASSERT_EQ(m.indices.size(), 3u);
  float p[3][3];
  for (int k = 0; k < 3; ++k) {
    // Corners are fetched through the index list, because the winding is a matter of index order
    // and not of the order in which vertices are stored.
    const std::vector<float> f = Floats(m, m.indices[size_t(k)], 0, 3);
    std::copy(f.begin(), f.end(), p[k]);
  }
  // The face normal of the stored order: (b - a) x (c - a) points at -y
  // (clockwise seen from the front in the renderer's left-handed axes).
  const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const float v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  EXPECT_FLOAT_EQ(u[1] * v[2] - u[2] * v[1], 0.0f);
  // For the order (0,0,0), (0,0,1), (-1,0,0), u is (0,0,1) and v is (-1,0,0), so this term is 1 *
  // -1 - 0 * 0 = -1. Starting at another corner gives the same result; swapping two corners gives
  // +1.
  EXPECT_FLOAT_EQ(u[2] * v[0] - u[0] * v[2], -1.0f);
  EXPECT_FLOAT_EQ(u[0] * v[1] - u[1] * v[0], 0.0f);
  EXPECT_EQ(Floats(m, 0, 12, 3), (std::vector<float>{0, -1, 0}));  // the normal too
}

TEST(ModelRead, TheLayoutListsThePresentMembersInTheTablesOrder) {
  // The expected sizes add up from 12 bytes each for position, normal, tangent and binormal, 4
  // each for weights and indices, and 8 per texture coordinate set. Three sets with a tangent
  // frame make 48 + 24 = 72; the skinned case makes 12 + 4 + 4 + 12 + 8 = 40.
  struct Case {
    const char* what;
    bool normals, tangents, skin;
    int uvSets;
    std::vector<std::string> names;
    uint32_t size;
  } const cases[] = {
      {"position only", false, false, false, 0, {"Position"}, 12},
      {"normal and uv", true, false, false, 1, {"Position", "Normal", "TextureCoordinates0"}, 32},
      {"tangent frame, three sets",
       true,
       true,
       false,
       3,
       {"Position", "Normal", "Tangent", "Binormal", "TextureCoordinates0", "TextureCoordinates1",
        "TextureCoordinates2"},
       72},
      {"skinned", true, false, true, 1, {"Position", "BoneWeights", "BoneIndices", "Normal", "TextureCoordinates0"}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    M::WriteMesh t = Triangle();
    if (!c.normals) t.normals.clear();
    // Four numbers per vertex: the tangent in renderer axes and the sign that gives the binormal
    // its direction. The binormal itself is not supplied; the reader derives it.
    if (c.tangents) t.tangents = {1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1};
    // Sets from uvSets upward are emptied, including the set 0 that Triangle fills, so a count of
    // 0 really leaves none. The values are exact in binary, which lets the check below compare
    // without a tolerance.
    for (int s = 0; s < 3; ++s) t.uvs[s] = s < c.uvSets ? std::vector<float>{0, 0, 0.5f, 1, 1, 0.25f} : std::vector<float>{};
    M::WriteModel w = OneMesh(t);
    if (c.skin) {
      // Bones are given as name, parent and translation. Joints and weights then need four entries
      // per vertex, here full weight on joint 0.
      w.bones = {{"Root", -1, {0, 0, 0}}};
      w.meshes[0].joints = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      w.meshes[0].weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    }
    M::Model model;
    std::string error;
    ASSERT_EQ(ReadBytes(M::WriteGlb(w), model, error), M::ReadResult::Ok) << error;
    const M::Mesh& m = model.meshes[0];
    std::vector<std::string> names;
    for (const M::Member& member : m.layout) names.push_back(member.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(m.vertexSize, c.size);
    EXPECT_EQ(m.vertices.size(), size_t(c.size) * 3);
    if (c.tangents) {
      // binormal = normal x tangent x w, mapped: in the file normal (0,0,1),
      // tangent (-1,0,0), w -1 give (0,1,0), in renderer axes (0,0,1).
      EXPECT_EQ(Floats(m, 0, 24, 3), (std::vector<float>{1, 0, 0}));
      EXPECT_EQ(Floats(m, 0, 36, 3), (std::vector<float>{0, 0, 1}));
    }
    if (c.uvSets) {
      // Texture coordinates end the vertex, so set 0 starts 8 bytes per set before its end: 72 -
      // 24 = 48 with three sets, 32 - 8 = 24 with one.
      EXPECT_EQ(Floats(m, 1, c.size - 8 * uint32_t(c.uvSets), 2), (std::vector<float>{0.5f, 1}));
    }
  }
}

TEST(ModelRead, PrimitivesJoinAndTheirMaterialsCountWithTheExtrasOfTheOne) {
  // A second, larger triangle is appended to each vertex array in step, so that its corners are
  // vertices 3 to 5 and there are two triangles to divide between materials.
  M::WriteMesh two = Triangle();
  two.positions.insert(two.positions.end(), {0, 0, 0, 0, 0, 2, -2, 0, 0});
  two.normals.insert(two.normals.end(), {0, -1, 0, 0, -1, 0, 0, -1, 0});
  two.uvs[0].insert(two.uvs[0].end(), {0, 0, 0, 1, 1, 0});
  two.indices = {0, 1, 2, 3, 4, 5};
  two.materialIndex = 2;
  two.wind = 7;
  two.maxBonesPerVertex = 0;
  struct Case {
    const char* what;
    int materials;
    bool extras;
    uint32_t count;
    bool extended;
  } const cases[] = {
      {"one material", 1, true, 1, true},
      {"two materials", 2, true, 2, false},
      {"no material", 0, true, 0, false},
      {"no extras", 1, false, 1, false},
  };
  // The extended values are expected just for a single material that carries extras. With two
  // materials or none, the mesh still loads and reports the count, but extended stays false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    M::WriteMesh t = two;
    t.materials = c.materials;
    t.extras = c.extras;
    M::Model model;
    std::string error;
    ASSERT_EQ(ReadBytes(M::WriteGlb(OneMesh(t)), model, error), M::ReadResult::Ok) << error;
    const M::Mesh& m = model.meshes[0];
    EXPECT_EQ(m.materialCount, c.count);
    EXPECT_EQ(m.extended, c.extended);
    // The index count stays at six with two materials because the triangles are shared out between
    // the primitives, while the vertices are repeated in both.
    EXPECT_EQ(m.indices.size(), 6u);
    EXPECT_EQ(m.vertexCount, c.materials == 2 ? 12u : 6u);  // two primitives repeat the vertices
    // The index and wind values come from the material's extras, so they are compared only where
    // those were taken over.
    if (c.extended) {
      EXPECT_EQ(m.materialIndex, 2);
      EXPECT_EQ(m.wind, 7);
    }
  }
}

TEST(ModelRead, TheSkinIsTheSkeletonAndAMeshBindsTheJointsItsVerticesUse) {
  M::WriteModel w = OneMesh(Triangle());
  // Parents are positions in this list, with -1 for a root. The mixed case is deliberate input:
  // names are expected back in lower case.
  w.bones = {{"Hips", -1, {0, 0, 1}}, {"Unused", 0, {0, 0, 0}}, {"LEG", 0, {1, 0, 0}}};
  // The vertices weigh joint 2 and joint 0; joint 1 appears with no weight.
  w.meshes[0].joints = {2, 1, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0};
  w.meshes[0].weights = {0.75f, 0, 0.25f, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  M::Model model;
  std::string error;
  ASSERT_EQ(ReadBytes(M::WriteGlb(w), model, error), M::ReadResult::Ok) << error;
  // The skeleton keeps all three joints, even the one without weight; the narrowing to used joints
  // happens in the mesh's own bone list.
  ASSERT_EQ(model.skeleton.size(), 3u);
  EXPECT_EQ(model.skeleton[0].name, "hips");
  EXPECT_EQ(model.skeleton[2].name, "leg");
  EXPECT_EQ(model.skeleton[0].parent, -1);
  EXPECT_EQ(model.skeleton[2].parent, 0);
  // The rest transform moves by the bone's translation (row 3), the inverse
  // bind by minus the accumulated one, both in renderer axes.
  EXPECT_FLOAT_EQ(model.skeleton[0].rest[14], 1.0f);
  EXPECT_FLOAT_EQ(model.skeleton[2].rest[12], 1.0f);
  // The leg sits at (1,0,0) relative to the hips at (0,0,1), so its accumulated position is
  // (1,0,1) and the inverse has -1 in both places. Its rest matrix holds just its own step.
  EXPECT_FLOAT_EQ(model.skeleton[2].inverseBind[12], -1.0f);
  EXPECT_FLOAT_EQ(model.skeleton[2].inverseBind[14], -1.0f);
  const M::Mesh& m = model.meshes[0];
  // Bindings follow joint order and not first use: vertex 0 names joint 2 first, yet the hips,
  // joint 0, come first in the list.
  EXPECT_EQ(m.bones, (std::vector<std::string>{"hips", "leg"}));
  // Vertex 0: weights 191, 0, 64, 0 over bindings 1 (leg), -, 0 (hips), -.
  const uint8_t* v = m.vertices.data() + 12;
  EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{191, 0, 64, 0, 1, 0, 0, 0}));
  // Byte 16 of a vertex is its first binding, after 12 bytes of position and 4 of weights.
  EXPECT_EQ(m.vertices[m.vertexSize * 2 + 16], 1);  // joint 2 again: binding 1
}

TEST(ModelRead, AMeshWithoutASkinIsBakedWithItsNodesTransform) {
  M::WriteModel w = OneMesh(Triangle());
  std::vector<uint8_t> glb = M::WriteGlb(w);
  // The mesh node moves by glTF (0, 0, 2): renderer (0, -2, 0).
  glb = Patch(glb, "\"mesh\":0,\"name\":\"tri\"", "\"mesh\":0,\"name\":\"tri\",\"translation\":[0,0,2]");
  // Patch returns nothing when its text is not found, so a change in how the writer lays out its
  // JSON stops the test here and not as a confusing read error.
  ASSERT_FALSE(glb.empty());
  M::Model model;
  std::string error;
  ASSERT_EQ(ReadBytes(glb, model, error), M::ReadResult::Ok) << error;
  // Vertex 1 is (0,0,1) in the mesh; adding the node's (0,-2,0) gives (0,-2,1).
  EXPECT_EQ(Floats(model.meshes[0], 1, 0, 3), (std::vector<float>{0, -2, 1}));
}

TEST(ModelRead, ExternalBuffersComeOnlyUnderBareNamesThroughTheCallback) {
  const std::vector<uint8_t> glb = M::WriteGlb(OneMesh(Triangle()));
  const std::string json = Json(glb);
  // The same file as glTF text whose buffer is the file "tri.bin".
  const uint32_t jsonLength = ModelTest::Word(glb, 12);
  // The binary data starts after the 12-byte file header, the 8-byte JSON chunk header, the JSON
  // itself and another 8-byte chunk header.
  const std::vector<uint8_t> bin(glb.begin() + 20 + jsonLength + 8, glb.end());
  auto text = [&](const std::string& uri) {
    std::string j = json;
    const size_t at = j.find("\"buffers\":[{");
    // The searched text is 12 characters long, so the uri lands just inside the buffer object's
    // brace. Its trailing comma separates it from the members already there.
    j.insert(at + 12, "\"uri\":\"" + uri + "\",");
    return std::vector<uint8_t>(j.begin(), j.end());
  };
  std::vector<std::string> asked;
  const M::ReadFile readFile = [&](const std::string& name, std::vector<uint8_t>& bytes) {
    // Names are recorded before the decision to serve them, so a forbidden path that reached the
    // callback would be seen even though the callback turns it down.
    asked.push_back(name);
    if (name != "tri.bin") return false;
    bytes = bin;
    return true;
  };
  // Three of the refused cases are not bare names: a parent folder, a subfolder and a scheme. The
  // last one is a proper bare name for which the callback has no file.
  struct Case {
    const char* uri;
    bool ok;
  } const cases[] = {{"tri.bin", true}, {"../tri.bin", false}, {"sub/tri.bin", false},
                     {"file:tri.bin", false}, {"missing.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    // The list is shared through the callback, so it must start empty for each case.
    asked.clear();
    const std::vector<uint8_t> bytes = text(c.uri);
    M::Model model;
    std::string error;
    EXPECT_EQ(M::Read(bytes.data(), bytes.size(), model, error, readFile) == M::ReadResult::Ok, c.ok) << error;
    // For the refused paths it is not enough that reading fails; the callback must not have been
    // asked for a name with a slash or colon.
    for (const std::string& a : asked) EXPECT_EQ(a.find_first_of("/:"), std::string::npos) << a;
    if (c.ok) {
      EXPECT_EQ(model.meshes.size(), 1u);
    }
  }
}

TEST(ModelRead, DamagedFilesAreRefusedWithAMessage) {
  M::WriteModel w = OneMesh(Triangle());
  // The file needs a skin so that the joint and skin cases below have something to damage.
  w.bones = {{"Root", -1, {0, 0, 0}}};
  w.meshes[0].joints = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  w.meshes[0].weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<uint8_t> good = M::WriteGlb(w);
  M::WriteModel two = w;
  // Two root nodes are made by the writer itself, because this is a well-formed file that is
  // refused for holding several models.
  two.roots = 2;
  const std::string json = Json(good);
  // Each damaged file is the good one with a single text replaced, and Patch changes the first
  // match only, so the searched text must pick out the intended entry. Putting a 9 before the
  // POSITION number, for example, turns accessor 1 into 91. The message is a fragment looked for
  // anywhere in the error.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    M::ReadResult result;
    const char* message;
  } const cases[] = {
      {"two root nodes", M::WriteGlb(two), M::ReadResult::MultipleModels, ""},
      {"two scenes", Patch(good, "\"scenes\":[{\"nodes\":[0]}]", "\"scenes\":[{\"nodes\":[0]},{\"nodes\":[0]}]"),
       M::ReadResult::MultipleModels, ""},
      {"no scene", Patch(good, "\"scenes\":[{\"nodes\":[0]}]", "\"scenes\":[]"), M::ReadResult::Broken, "no model"},
      {"root out of range", Patch(good, "\"scenes\":[{\"nodes\":[0]}]", "\"scenes\":[{\"nodes\":[40]}]"),
       M::ReadResult::Broken, "root"},
      {"a cycle", Patch(good, "\"name\":\"Root\"", "\"name\":\"Root\",\"children\":[0]"), M::ReadResult::Broken,
       "parent"},
      {"child out of range", Patch(good, "\"name\":\"Root\"", "\"name\":\"Root\",\"children\":[99]"),
       M::ReadResult::Broken, "out of range"},
      {"count past the view", Patch(good, "\"count\":3", "\"count\":300"), M::ReadResult::Broken, "past"},
      {"offset past the view", Patch(good, "\"componentType\":5126,\"count\":3",
                                     "\"byteOffset\":4000,\"componentType\":5126,\"count\":3"),
       M::ReadResult::Broken, "past"},
      {"view past the buffer", Patch(good, "\"byteLength\":36", "\"byteLength\":3600"), M::ReadResult::Broken, ""},
      {"accessor out of range", Patch(good, "\"POSITION\":", "\"POSITION\":9"), M::ReadResult::Broken, ""},
      {"positions not floats", Patch(good, "\"componentType\":5126,\"count\":3,\"max\"",
                                     "\"componentType\":5123,\"count\":3,\"max\""),
       M::ReadResult::Broken, "component"},
      // The indices read from the positions' bytes: -0.0 gives 0x8000.
      {"index past the vertices", Patch(good, "\"bufferView\":6,\"componentType\":5123", "\"bufferView\":1,\"componentType\":5123"),
       M::ReadResult::Broken, "an index past its vertices"},
      {"indices not scalars", Patch(good, "\"count\":3,\"type\":\"SCALAR\"", "\"count\":3,\"type\":\"VEC3\""),
       M::ReadResult::Broken, "wrong accessor type"},
      // The joints read from the normals' bytes: -1.0 gives 128 and 191.
      {"joint past the skin", Patch(good, "\"bufferView\":4,\"componentType\":5121", "\"bufferView\":2,\"componentType\":5121"),
       M::ReadResult::Broken, "a joint index past the skin's joints"},
      {"second skin", Patch(good, "\"skins\":[{", "\"skins\":[{\"joints\":[1]},{"), M::ReadResult::Broken, "skin"},
      {"joint out of range", Patch(good, "\"joints\":[1]", "\"joints\":[77]"), M::ReadResult::Broken, "joint"},
      {"not glTF", std::vector<uint8_t>{'n', 'o', 'p', 'e'}, M::ReadResult::Broken, ""},
      {"cut", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), M::ReadResult::Broken, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty vector means the searched text was missing from the file, so the JSON is printed to
    // show what the writer produced instead.
    ASSERT_FALSE(c.bytes.empty()) << json;
    M::Model model;
    std::string error;
    EXPECT_EQ(ReadBytes(c.bytes, model, error), c.result) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A broken file must come with an explanation; for several models the result value itself
    // tells the reason.
    if (c.result == M::ReadResult::Broken) {
      EXPECT_FALSE(error.empty());
    }
    // A refusal must leave no meshes behind, even when the damage is found late, as with an index
    // past the vertices.
    EXPECT_TRUE(model.meshes.empty());
  }
}
