// Model meshes from glTF files written by the model layer's writer: the GPU
// vertex formats (Find, Convert, declarations), the model load's format
// choice, packing, replication, limits and failures, and the shader keys.
#include <cmath>

#include "platform/model/Model.h"
#include "model_support.h"
#include "static_support.h"
#include "vnx/material/reMaterial.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/mesh/meGrannyVF.h"

using namespace MeshTest;
namespace M = Platform::Model;
namespace VF = VNX::GrannyVF;

namespace {

// Builds a source layout from names alone, with a fixed type for each: "BoneWeights" is four
// normalized bytes, "BoneIndices" four bytes, a name with "Texture" or "texture" in it two floats,
// and everything else three floats. The search knows just these two spellings, so a name in
// capitals such as "TEXTURECOORDINATES0" would get three floats.
M::Layout L(std::initializer_list<const char*> names) {
  M::Layout l;
  for (const char* n : names) {
    const std::string s = n;
    if (s == "BoneWeights")
      l.push_back({s, M::MemberType::NormalUInt8, 4});
    else if (s == "BoneIndices")
      l.push_back({s, M::MemberType::UInt8, 4});
    else
      l.push_back({s, M::MemberType::Real32, s.find("Texture") != std::string::npos || s.find("texture") != std::string::npos ? 2u : 3u});
  }
  return l;
}


// Runs each test with the vertex format declarations made and the fixture's pools handed to the
// model loader. Both hang on the device that Open makes, so set-up starts with Open and tear-down
// undoes them before the base fixture goes.
class ModelMeshTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
    VNX::GrannyVF_Init(VNX::RenderDevice::GetDevice());
    VNX::SetGrannyPools(vertexPool.get(), indexPool.get());
  }
  void TearDown() override {
    // The loader was given plain pointers to pools the fixture holds, so they are cleared before
    // the fixture is torn down. The declarations go next, while their device still exists.
    VNX::SetGrannyPools(nullptr, nullptr);
    VNX::ReleaseStaticObjectTable();
    Fixture::TearDown();
  }
  // A model of the meshes; null when it does not load.
  QTK::RCPtr<VNX::GrannyMesh> Load(const M::WriteModel& w, u32 copies = 1,
                                   QTK::i32 flags = VNX::kModelCreateBuffers) {
    // The model goes from the writer to the loader in memory and no file is made; "m/model.glb" is
    // the name that the expected log messages repeat. On failure the mesh is dropped on return,
    // which lets callers check straight afterwards that the pools are whole again.
    const std::vector<uint8_t> glb = M::WriteGlb(w);
    QTK::RCPtr<VNX::GrannyMesh> mesh(new VNX::GrannyMesh());
    if (!mesh->Load(glb.data(), glb.size(), "m/model.glb", flags, copies)) return nullptr;
    return mesh;
  }
  static M::WriteModel Of(std::vector<M::WriteMesh> meshes) {
    M::WriteModel w;
    w.name = "Model";
    w.meshes = std::move(meshes);
    return w;
  }
};

}  // namespace

// In the required flags bit 1 asks for copies and bit 2 for wind. Find compares names without
// regard to case but does regard their order, and gives -1 when no format fits. Wind moves "NUV"
// to its S variant, while the skinned layouts here have no format with either flag.
TEST(GrannyVF, FindTakesTheFirstMatchingLayoutWithTheRequiredFlags) {
  const M::Layout nuv = L({"Position", "Normal", "TextureCoordinates0"});
  const M::Layout tsuv2 = L({"Position", "Normal", "Tangent", "Binormal", "TextureCoordinates0", "TextureCoordinates1"});
  const M::Layout skin = L({"Position", "BoneWeights", "BoneIndices", "Normal", "TextureCoordinates0"});
  const M::Layout skin2 =
      L({"Position", "BoneWeights", "BoneIndices", "Normal", "TextureCoordinates0", "TextureCoordinates1"});
  struct Case {
    const char* what;
    M::Layout layout;
    u32 required;
    int format;
  } const cases[] = {
      {"NUV, nothing required", nuv, 0, VF::kNUV},
      {"NUV, copies", nuv, 1, VF::kNUV},
      {"NUV, wind", nuv, 2, VF::kNUVS},
      {"NUV, wind and copies", nuv, 3, VF::kNUVS},
      {"names in another case", L({"position", "NORMAL", "texturecoordinates0"}), 0, VF::kNUV},
      {"position and normal", L({"Position", "Normal"}), 0, -1},
      {"members in another order", L({"Normal", "Position", "TextureCoordinates0"}), 0, -1},
      {"TSUV2", tsuv2, 1, VF::kTSUV2},
      {"TSUV2 with wind", tsuv2, 3, VF::kTSUV2S},
      {"skinned", skin, 0, VF::kSKINNUVS},
      {"skinned with copies", skin, 1, -1},
      {"skinned with wind and copies", skin, 3, -1},
      {"skinned, two sets, wind", skin2, 2, -1},
      {"skinned, two sets", skin2, 0, VF::kSKINNUV2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VF::Find(c.layout, c.required), c.format);
  }
  // Required flags 3 never give a format without both.
  for (int f = 0; f < VF::kFormatCount; ++f)
    if ((VF::GetFlags(f) & 3) != 3) {
      // Tries all four layouts against each format that lacks one of the two flags, so a wrong
      // flag in the format table shows up even for a format that no case above names.
      for (const M::Layout& l : {nuv, tsuv2, skin, skin2}) EXPECT_NE(VF::Find(l, 3), f) << VF::GetName(f);
    }
  EXPECT_STREQ(VF::GetName(VF::kTSUV3S), "TSUV3S");
  // The source side is unpacked: position 12, weights 4, indices 4, normal, tangent and binormal
  // 12 each and one texture pair 8 make 64 bytes. The layout compared two lines below has two
  // pairs and no tangent frame: 12 + 4 + 4 + 12 + 8 + 8 = 48.
  EXPECT_EQ(VF::GetSourceStride(VF::kSKINTSUVS), 64u);
  EXPECT_EQ(VF::GetTargetStride(VF::kSKINTSUVS), 32u);
  EXPECT_EQ(M::LayoutSize(skin2), VF::GetSourceStride(VF::kSKINNUV2));
}

// Checks the packed bytes one format at a time. Positions become trunc(p x scale + offset) and
// texture coordinates are multiplied by 4000, both as 16-bit integers; a direction component d
// becomes the byte 127 + 127d, stored in the order z, y, x.
TEST(GrannyVF, ConvertPacksPositionsCopiesDirectionsWindAndBones) {
  // Two "NUV" vertices, three copies.
  const float nuv[2][8] = {{0.5f, -0.25f, 1, 0, 0, 1, 0.5f, 0.25f}, {1, 1, 1, 1, 0, 0, -0.5f, 1}};
  const float scale[3] = {100, 100, 100}, offset[3] = {0.5f, 0, -50};
  std::vector<uint8_t> out(6 * 16);
  VF::Convert(VF::kNUV, nuv, out.data(), 2, scale, offset, 3);
  // Joins two bytes, low byte first, and reads them as signed; without the cast to i16 the
  // negative results below would come out as large positive numbers.
  auto s16 = [&](size_t at) { return QTK::i16(u16(out[at] | out[at + 1] << 8)); };
  // The fourth position value holds the copy number. Copies follow one another whole, so with two
  // vertices each, output vertices 0 and 1 belong to copy 0, 2 and 3 to copy 1, 4 and 5 to copy 2.
  for (int v = 0; v < 6; ++v) EXPECT_EQ(s16(size_t(v) * 16 + 6), v / 2) << v;
  EXPECT_EQ(s16(0), 50);     // trunc(0.5 x 100 + 0.5)
  EXPECT_EQ(s16(2), -25);    // trunc(-25 + 0) toward zero
  EXPECT_EQ(s16(4), 50);     // 100 - 50
  EXPECT_EQ(s16(8), 2000);   // 0.5 x 4000
  EXPECT_EQ(s16(10), 1000);
  EXPECT_EQ(s16(16 + 8), -2000);
  // Normal (0, 0, 1): z first.
  EXPECT_EQ(std::vector<int>(out.begin() + 12, out.begin() + 15), (std::vector<int>{254, 127, 127}));
  // Vertex 1 has the normal (1, 0, 0), so here the third byte is the full one. Together with the
  // check above this pins the exchange of x and z, which a single normal would not show for both
  // ends.
  EXPECT_EQ(std::vector<int>(out.begin() + 16 + 12, out.begin() + 16 + 15), (std::vector<int>{127, 127, 254}));

  // "NUVS": the normal at 16, the wind pair in TEXCOORD0's last two values; at
  // horizontal distance 0 the pair is (0, round(z x 2048)).
  const float nuvs[8] = {0, 0, 0.75f, 0, 0, 1, 0.5f, 0.5f};
  const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
  std::vector<uint8_t> w(24);
  VF::Convert(VF::kNUVS, nuvs, w.data(), 1, one, zero, 1);
  EXPECT_EQ(std::vector<int>(w.begin() + 16, w.begin() + 19), (std::vector<int>{254, 127, 127}));
  EXPECT_EQ(QTK::i16(u16(w[12] | w[13] << 8)), 0);
  EXPECT_EQ(QTK::i16(u16(w[14] | w[15] << 8)), 1536);
  EXPECT_EQ(QTK::i16(u16(w[6] | w[7] << 8)), 0);  // copy 0

  // "SKINNUVS": bones x 3 and weights with bytes 0 and 2 exchanged.
  std::vector<uint8_t> src(40, 0);
  // Tripled, the bones are 3, 255, 6, 9, and the exchange of bytes 0 and 2 gives 6, 255, 3, 9.
  // Index 85 is the largest whose triple still fits in a byte, which agrees with the limit of 86
  // bones per mesh tested further down.
  const uint8_t weights[4] = {200, 55, 0, 0}, bones[4] = {1, 85, 2, 3};
  // In the skinned source vertex the weights come first, at byte 12 right after the position, and
  // the indices follow at 16. The whole vertex is 12 + 4 + 4 + 12 + 8 = 40 bytes.
  std::memcpy(src.data() + 12, weights, 4);
  std::memcpy(src.data() + 16, bones, 4);
  std::vector<uint8_t> sk(28);
  VF::Convert(VF::kSKINNUVS, src.data(), sk.data(), 1, one, zero, 1);
  EXPECT_EQ(std::vector<int>(sk.begin() + 20, sk.begin() + 28), (std::vector<int>{6, 255, 3, 9, 0, 55, 200, 0}));

  // "TSUVS": tangent at 16 with the handedness byte, binormal at 20.
  const float ts[14] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0};
  // The source holds position, normal (0, 0, 1), tangent (1, 0, 0), binormal (0, 1, 0) and the
  // texture pair. Normal cross tangent is (0, 1, 0), the same way as the binormal, so the
  // handedness byte is 254; with the binormal's y at index 10 negated it becomes 0.
  std::vector<uint8_t> t(24);
  VF::Convert(VF::kTSUVS, ts, t.data(), 1, one, zero, 1);
  EXPECT_EQ(std::vector<int>(t.begin() + 16, t.begin() + 24), (std::vector<int>{127, 127, 254, 254, 127, 254, 127, 0}));
  float flipped[14];
  std::copy(ts, ts + 14, flipped);
  flipped[10] = -1;  // the binormal turned: left-handed
  VF::Convert(VF::kTSUVS, flipped, t.data(), 1, one, zero, 1);
  EXPECT_EQ(t[19], 0);
}

// First uses a device that refuses each declaration, then one that makes them. Both halves go
// through the same global table, so the first must end with a release before the second calls
// GrannyVF_Init again.
TEST(GrannyVF, ARefusedDeclarationIsReportedAndStaysNullAndReleaseRunsOnce) {
  Gfx::Profile profile;
  profile.failCall = "CreateVertexDeclaration";
  Gfx::System* system = nullptr;
  ASSERT_EQ(Gfx::CreateRecordingSystem(profile, &system), Gfx::kOk);
  Gfx::PresentParameters pp;
  pp.backBufferWidth = pp.backBufferHeight = 4;
  pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
  Gfx::Device* device = nullptr;
  ASSERT_EQ(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device), Gfx::kOk);
  {
    LogLines log;
    VNX::GrannyVF_Init(device);
    // The full text is looked for once for one format, and its common beginning once per format: a
    // refusal must not stop the loop over the remaining formats.
    EXPECT_EQ(log.Count("GrannyVF_Init(): unable to create a vertex declaration for vertex format 3 ('TSUVS')!"), 1);
    EXPECT_EQ(log.Count("GrannyVF_Init(): unable to create a vertex declaration"), VF::kFormatCount);
  }
  for (int f = 0; f < VF::kFormatCount; ++f) {
    EXPECT_EQ(VF::GetDeclaration(f), nullptr);
    // This answer comes from the format itself and must hold even though no declaration exists.
    EXPECT_TRUE(VF::IsPositionCompressed(f));
  }
  VNX::ReleaseStaticObjectTable();
  device->Release();
  system->Release();

  // On a device that makes them: ten declarations, released once.
  Gfx::System* good = nullptr;
  ASSERT_EQ(Gfx::CreateRecordingSystem(Gfx::Profile{}, &good), Gfx::kOk);
  ASSERT_EQ(good->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device), Gfx::kOk);
  VNX::GrannyVF_Init(device);
  for (int f = 0; f < VF::kFormatCount; ++f) {
    ASSERT_NE(VF::GetDeclaration(f), nullptr);
    // The declaration holds the format's elements and the end marker.
    size_t n = 0;
    while (VF::GetElements(f)[n].stream != 0xFF) ++n;
    // The elements end at stream 0xFF, and the device's declaration counts that marker too, hence
    // n + 1.
    EXPECT_EQ(VF::GetDeclaration(f)->GetElements().size(), n + 1) << VF::GetName(f);
    // The last element is taken as at least four bytes long and must end inside the packed vertex;
    // otherwise the GPU would read into the next one.
    EXPECT_LE(VF::GetElements(f)[n - 1].offset + 4u, VF::GetTargetStride(f)) << VF::GetName(f);
  }
  VNX::ReleaseStaticObjectTable();
  for (int f = 0; f < VF::kFormatCount; ++f) EXPECT_EQ(VF::GetDeclaration(f), nullptr);
  VNX::ReleaseStaticObjectTable();  // nothing left to release
  device->Release();
  good->Release();
}

TEST_F(ModelMeshTest, TheFormatFollowsWindAndCopiesAndALayoutWithoutOneFails) {
  struct Case {
    const char* what;
    bool wind, normals, skinned;
    u32 copies;
    int format;
  } const cases[] = {
      {"no wind, one copy", false, true, false, 1, VF::kNUV},
      {"no wind, three copies", false, true, false, 3, VF::kNUV},
      {"wind", true, true, false, 1, VF::kNUVS},
      {"wind, three copies", true, true, false, 3, VF::kNUVS},
      {"no normals", false, false, false, 1, -1},
      {"skinned", false, true, true, 1, VF::kSKINNUVS},
      {"skinned, two copies", false, true, true, 2, -1},
  };
  // Taken once before any load, so that a range left behind by any case, failed or loaded, makes
  // the comparison in that case and the later ones fail.
  const u32 vertexFree = vertexPool->GetFreeSize(), indexFree = indexPool->GetFreeSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    M::WriteMesh sq = Square("sq");
    sq.wind = c.wind;
    if (!c.normals) sq.normals.clear();
    M::WriteModel w = Of({sq});
    if (c.skinned) {
      w.bones = {{"Root", -1, {0, 0, 0}}};
      // Sixteen values are four joints for each of the square's four vertices. All name bone 0,
      // and the weights put the full 1 on the first joint of each vertex.
      w.meshes[0].joints.assign(16, 0);
      w.meshes[0].weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
      w.meshes[0].maxBonesPerVertex = 1;
    }
    LogLines log;
    QTK::RCPtr<VNX::GrannyMesh> mesh = Load(w, c.copies);
    if (c.format < 0) {
      EXPECT_FALSE(mesh);
      EXPECT_EQ(log.Count("GrannyMesh::Load(m/model.glb) - unable to find appropriate vertex format for mesh 'sq'!"), 1);
      ExpectPoolsFree(vertexFree, indexFree);
      continue;
    }
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetKind(), VNX::kMeshModel);
    const VNX::GrannySubMesh& sub = mesh->GetSubMeshes()[0];
    EXPECT_EQ(sub.format, c.format);
    EXPECT_EQ(sub.declaration, VF::GetDeclaration(c.format));
    EXPECT_EQ(mesh->GetInstanceCount(), QTK::i32(c.copies));
    // The mesh reports the size of one copy, while the buffers below hold all of them: with three
    // copies it still says 4 vertices and 2 triangles, but the buffers have 12 vertices and 18
    // indices.
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetTriangleCount(), 2);
    EXPECT_EQ(sub.vertices.m_count, 4 * c.copies);
    EXPECT_EQ(sub.vertices.m_stride, VF::GetTargetStride(c.format));
    EXPECT_EQ(sub.indices.m_count, 6 * c.copies);
    const std::vector<u16> ix = Indices(const_cast<VNX::IndexBuffer&>(sub.indices));
    // Copy k repeats copy 0 moved by k x 4.
    for (u32 k = 1; k < c.copies; ++k)
      for (u32 j = 0; j < 6; ++j) EXPECT_EQ(ix[k * 6 + j], ix[j] + k * 4);
    EXPECT_EQ(mesh->IsRigid(), !c.skinned);
    EXPECT_EQ(mesh->CanInstance(), !c.skinned);
    EXPECT_EQ(mesh->GetSkeleton().size(), c.skinned ? 1u : 0u);
    // Gives the pool ranges back before they are checked. The reference sub points into this mesh
    // and must not be used from here on.
    mesh = nullptr;
    ExpectPoolsFree(vertexFree, indexFree);
  }
}

TEST_F(ModelMeshTest, PositionsPackFromTheBoxIntoSixteenBits) {
  // The box (-1.5, 0, 0) - (1.5, 2, 1): c = (0, 1, 0.5), H = 2, scale 16383.5.
  M::WriteMesh sq = Square("sq", 1.5f, 2, 0);
  // Without this the square would be flat in z; raising one corner gives the box a depth of 1 and
  // so a centre of 0.5 to test on that axis.
  sq.positions[2] = 1;  // vertex 0 at z = 1
  QTK::RCPtr<VNX::GrannyMesh> mesh = Load(Of({sq}), 1, VNX::kModelCreateBuffers | VNX::kModelKeepCopies);
  ASSERT_TRUE(mesh);
  // The first three values are the box centre and the fourth is H / 32767, the inverse of the
  // packing scale 32767 / 2 = 16383.5. Unpacking the stored 24575 gives 24575 x 2 / 32767, about
  // 1.49998, so truncation costs less than one step.
  EXPECT_EQ(std::vector<float>(mesh->GetUnpackCoef(), mesh->GetUnpackCoef() + 4),
            (std::vector<float>{0, 1, 0.5f, 2.0f / 32767.0f}));
  EXPECT_FLOAT_EQ(mesh->GetUnpackMatrix().m[0][0], 2.0f / 32767.0f);
  EXPECT_FLOAT_EQ(mesh->GetUnpackMatrix().m[3][1], 1.0f);
  // The radius runs from the centre to a corner of the box: half sizes 1.5, 1 and 0.5 give the
  // root of 3.5, about 1.87.
  EXPECT_FLOAT_EQ(mesh->GetSphere()[3], std::sqrt(1.5f * 1.5f + 1 + 0.25f));
  VNX::GrannySubMesh& sub = mesh->GetSubMeshes()[0];
  struct Nuv {
    QTK::i16 v[8];
  };
  static_assert(sizeof(Nuv) == 16);
  const std::vector<Nuv> vertices = Vertices<Nuv>(sub.vertices);
  ASSERT_EQ(vertices.size(), 4u);
  std::vector<QTK::i16> gpu;
  // Flattened to eight values per vertex, so vertex 2 starts at index 16.
  for (const Nuv& v : vertices) gpu.insert(gpu.end(), v.v, v.v + 8);
  // Vertex 0 (-1.5, 0, 1): trunc(-1.5 x 16383.5), trunc(-16383.5), trunc(8191.75).
  EXPECT_EQ(gpu[0], -24575);
  EXPECT_EQ(gpu[1], -16383);
  // (1 - 0.5) x 16383.5 is 8191.75 and loses its fraction; the -8191 of vertex 2 shows that
  // truncation goes toward zero on the negative side as well.
  EXPECT_EQ(gpu[2], 8191);
  // Vertex 2 (1.5, 2, 0).
  EXPECT_EQ(gpu[16], 24575);
  EXPECT_EQ(gpu[17], 16383);
  EXPECT_EQ(gpu[18], -8191);
  // The CPU copies: the source vertices and the indices.
  EXPECT_EQ(sub.sourceVertices.size(), 4u * 32);
  // Both source arrays are kept because the load asked for kModelKeepCopies. They hold the
  // unpacked vertices of 32 bytes, not the 16-byte ones sent to the buffer.
  EXPECT_EQ(sub.sourceIndices.size(), 6u);
}

TEST_F(ModelMeshTest, LimitsAndBrokenModelsFailTheLoadWithTheirMessage) {
  auto many = [](int n) {
    std::vector<M::WriteMesh> meshes;
    for (int i = 0; i < n; ++i) meshes.push_back(Square(("m" + std::to_string(i)).c_str()));
    return Of(meshes);
  };
  // Makes a mesh that binds exactly `used` bones out of a skeleton of `skeleton`: each used bone
  // gets a triangle of its own, whose vertices 3b to 3b + 2 carry joint b with full weight.
  // Keeping the two numbers apart lets each limit be hit alone, as with 129 bones in the skeleton
  // and 2 used. `used` must not exceed `skeleton`.
  auto skinned = [](u32 skeleton, u32 used) {
    M::WriteModel w;
    w.name = "Model";
    for (u32 b = 0; b < skeleton; ++b) w.bones.push_back({"b" + std::to_string(b), -1, {0, 0, 0}});
    M::WriteMesh m;
    m.name = "body";
    for (u32 v = 0; v < used * 3; ++v) {
      m.positions.insert(m.positions.end(), {float(v % 3), 0, float(v / 3)});
      m.normals.insert(m.normals.end(), {0, -1, 0});
      m.uvs[0].insert(m.uvs[0].end(), {0, 0});
      m.joints.insert(m.joints.end(), {uint8_t(v / 3), 0, 0, 0});
      m.weights.insert(m.weights.end(), {1, 0, 0, 0});
      m.indices.push_back(v);
    }
    m.maxBonesPerVertex = 1;
    w.meshes.push_back(m);
    return w;
  };
  M::WriteModel twoRoots = Of({Square("sq")});
  twoRoots.roots = 2;
  M::WriteModel noExtras = Of({Square("sq")});
  // Switches off the extended data that the writer otherwise puts with the mesh's material, which
  // the loader insists on.
  noExtras.meshes[0].extras = false;
  M::WriteModel twoMaterials = Of({Square("sq")});
  twoMaterials.meshes[0].materials = 2;
  struct Case {
    const char* what;
    M::WriteModel model;
    const char* message;  // null: loads
  } const cases[] = {
      {"64 meshes", many(64), nullptr},
      {"65 meshes", many(65), "GrannyMesh::Load(m/model.glb) - too many (65>64) meshes in a model!"},
      {"two roots", twoRoots, "GrannyMesh::Load(m/model.glb) - multiple models per file!"},
      {"no extras", noExtras,
       "GrannyMesh::Load(m/model.glb) - material for mesh (sq) don't contain extended data! Preprocess mesh first!"},
      {"two materials", twoMaterials, "GrannyMesh::Load(m/model.glb) - multiple materials (2) per mesh (sq)!"},
      {"86 bones used", skinned(86, 86), nullptr},
      {"87 bones used", skinned(87, 87), "too many (87>86) bones bound to mesh 'body'"},
      {"128 bones in the skeleton", skinned(128, 2), nullptr},
      {"129 bones in the skeleton", skinned(129, 2), "too many (129>128) bones in the skeleton"},
  };
  const u32 vertexFree = vertexPool->GetFreeSize(), indexFree = indexPool->GetFreeSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogLines log;
    {
      // The inner block ends the mesh's life before the pools are compared, so the successful
      // cases must give back everything too.
      QTK::RCPtr<VNX::GrannyMesh> mesh = Load(c.model);
      EXPECT_EQ(bool(mesh), !c.message);
      if (c.message) {
        EXPECT_EQ(log.Count(c.message), 1);
      }
      if (mesh && std::string(c.what) == "86 bones used") {
        EXPECT_EQ(mesh->GetSubMeshes()[0].bones.size(), 86u);
      }
    }
    ExpectPoolsFree(vertexFree, indexFree);
  }
  // Not a model at all.
  const uint8_t junk[] = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 99, 0, 0, 0};
  // The bytes form a proper header, the "glTF" mark and version 2, but claim a length of 99 when
  // only 12 are there, so the loader has to notice the length and not just the mark.
  LogLines log;
  QTK::RCPtr<VNX::GrannyMesh> mesh(new VNX::GrannyMesh());
  EXPECT_FALSE(mesh->Load(junk, sizeof(junk), "m/junk.glb", VNX::kModelCreateBuffers, 1));
  EXPECT_EQ(log.Count("GrannyMesh::Load(m/junk.glb) - broken model file"), 1);
}

TEST_F(ModelMeshTest, ShaderKeysNameTheFormatBonesAndInstancesOrTheWaterEffect) {
  M::WriteMesh windy = Square("windy");
  windy.wind = 1;
  M::WriteMesh second = Square("second");
  // Index 2 leads to subMaterials[1]: that one is set to four instances below, and the key of mesh
  // 1 comes out with "MAX_INST 4".
  second.materialIndex = 2;
  QTK::RCPtr<VNX::GrannyMesh> mesh = Load(Of({windy, second}));
  ASSERT_TRUE(mesh);
  QTK::RCPtr<VNX::Material> material(new VNX::Material());
  material->subMaterials.emplace_back(new VNX::Material());
  material->subMaterials.emplace_back(new VNX::Material());
  material->subMaterials[1]->numInstances = 4;
  EXPECT_EQ(mesh->ShaderKeyOf(0, material.Get()), "vnx/MeshShader.fx|VNUVS");
  EXPECT_EQ(mesh->ShaderKeyOf(1, material.Get()), "vnx/MeshShader.fx|VNUV|MAX_INST 4");
  // The flag on the outer material replaces the whole key, format and instances included. It is
  // cleared again before PrepareMaterial so that the ordinary mesh shaders are prepared.
  material->flags |= VNX::kMtlWater;
  EXPECT_EQ(mesh->ShaderKeyOf(0, material.Get()), "vnx/GrannyWaterObj.fx");
  material->flags &= ~VNX::kMtlWater;
  EXPECT_TRUE(mesh->PrepareMaterial(material.Get()));
  EXPECT_TRUE(material->HasShaders());
  EXPECT_TRUE(material->subMaterials[1]->HasShaders());

  M::WriteModel w;
  w.name = "Model";
  w.bones = {{"Root", -1, {0, 0, 0}}};
  M::WriteMesh body = Square("body");
  body.joints.assign(16, 0);
  body.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The weights use a single joint, yet the key says BONES4: the count comes from this field and
  // not from the weights themselves.
  body.maxBonesPerVertex = 4;
  w.meshes = {body};
  QTK::RCPtr<VNX::GrannyMesh> skin = Load(w);
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->ShaderKeyOf(0, material.Get()), "vnx/MeshShader.fx|VSKINNUVS|BONES4");
}
