// Skinned meshes and skeletal animations made by the mesh tool's writers (and
// containers written here): vertex packing, the bone map, sampling into the
// palette, the caches, damaged files, and on GL the demo animal and a
// normal-mapped animal of the second layout.
#include <array>
#include <cmath>

#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "qtk/sys/crException.h"
#include "static_support.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/material/reMaterial.h"
#include "vnx/mesh/meMeshContainer.h"
#include "vnx/mesh/meSkinMeshRenderObj.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reVertexPack.h"
#include "zmb/obj/obObject.h"

using namespace MeshTest;
using VNX::SkinVertexA;
using VNX::SkinVertexB;

namespace {

// A move by (x, y, z) as a row-vector 4x4.
std::array<float, 16> Move(float x, float y, float z) {
  // The translation sits in the last row. The loaded matrices hold it in the last column instead,
  // so Move(-1, 0, 0) is checked later as offset.m[0][3] == -1.
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Sets just the name and the matrix; parent and extra keep the defaults of SkinBone unless the
// caller changes them, as Triangle does for the extra of its second bone.
MeshTool::SkinBone Bone(const char* name, float x = 0, float y = 0, float z = 0) {
  MeshTool::SkinBone b;
  b.name = name;
  const std::array<float, 16> m = Move(x, y, z);
  std::copy(m.begin(), m.end(), b.matrix);
  return b;
}

// One triangle over bones "Hip" (offset: a move by -1 in x) and "Knee".
MeshTool::SkinnedMesh Triangle() {
  MeshTool::SkinnedMesh m;
  m.bones = {Bone("Hip", -1, 0, 0), Bone("Knee")};
  // Tells the two bone record versions apart: version 2 and the container bring 2.5 back, while a
  // version 1 record has no room for it and loads as 0.
  m.bones[1].extra = 2.5f;
  for (int k = 0; k < 3; ++k) {
    MeshTool::SkinVertex v;
    // The x positions are 0, 0.5 and 1, so each vertex can be told from the others after packing,
    // where a unit becomes 1000: vertex 1 gives 500 and vertex 2 gives 1000.
    v.position[0] = float(k) * 0.5f;
    v.position[1] = 1.25f;
    v.position[2] = -0.5f;
    v.normal[2] = 1;
    v.uv[0] = 0.5f;
    v.bones[0] = 0;
    v.bones[1] = 1;
    // The three weights sum to 1. The third is light enough for layout 1 to drop it and layout 2
    // to keep it, which is what sets the two packing tests apart.
    v.weights[0] = 0.75f;
    v.weights[1] = 0.245f;
    v.weights[2] = 0.005f;  // bone 0 again: dropped with its index in layout 1
    v.bones[2] = 1;
    m.vertices.push_back(v);
  }
  m.indices = {0, 1, 2};
  return m;
}

// An animation over the bones, key of frame f and bone b a move by (f, b, 0).
MeshTool::SkeletalAnimation Walk(std::vector<MeshTool::SkinBone> bones, int frames, bool looped,
                                 uint32_t duration) {
  MeshTool::SkeletalAnimation a;
  a.bones = std::move(bones);
  a.looped = looped;
  a.duration = duration;
  // The fourth component comes back as the last value of both the local sphere and the local box
  // once the animation is set on a render object.
  a.sphere[3] = 2;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::array<float, 16>> frame;
    // The frame number goes into x and the bone's index in the animation into y. A sampled matrix
    // therefore shows which frames were blended and which animation bone drove the result: (2.5,
    // 2, 0) is halfway from frame 2 to 3 on animation bone 2.
    for (size_t b = 0; b < a.bones.size(); ++b) frame.push_back(Move(float(f), float(b), 0));
    a.keys.push_back(frame);
  }
  return a;
}

// A tangent frame around the normal n: a tangent across it, the handedness w
// and the binormal n x tangent x w, so that tangent x binormal x w is n.
void FrameAround(const float n[3], float w, float tangent[4], float binormal[3]) {
  // The helper axis must not run along the normal, or the cross product below would be zero and
  // the division by its length would fail. Normals within |z| > 0.9 use the x axis, the others the
  // z axis; for a unit normal the length then stays above 0.4.
  const float up[3] = {std::fabs(n[2]) > 0.9f ? 1.0f : 0.0f, 0.0f, std::fabs(n[2]) > 0.9f ? 0.0f : 1.0f};
  // The tangent is up x n. For n = (0, 0, 1) the axis is (1, 0, 0) and the tangent (0, -1, 0);
  // with w = 1 the binormal is (1, 0, 0), and tangent x binormal gives (0, 0, 1) again.
  float t[3] = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
  const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  for (float& c : t) c /= length;
  tangent[0] = t[0], tangent[1] = t[1], tangent[2] = t[2], tangent[3] = w;
  // The sign w is multiplied in here and once more when the normal is rebuilt, so it cancels:
  // either handedness describes the same normal with a mirrored binormal.
  binormal[0] = (n[1] * t[2] - n[2] * t[1]) * w;
  binormal[1] = (n[2] * t[0] - n[0] * t[2]) * w;
  binormal[2] = (n[0] * t[1] - n[1] * t[0]) * w;
}

// A container of the mesh with a tangent frame (layout 2) and its bones. The
// frame is (1, 0, 0, -1) and (0, 1, 0) everywhere, or, with `aroundNormals`,
// one around each vertex's normal whose handedness alternates.
std::vector<uint8_t> SkinContainer(const MeshTool::SkinnedMesh& m, bool aroundNormals = false) {
  std::vector<uint8_t> out;
  // Writes the low byte first whatever the byte order of the host. Floats go through the same path
  // by their bit pattern.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  auto f32 = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  };
  u32(VNX::kMeshContainerMagic);
  u32(VNX::kMeshContainerVersion);
  u32(uint32_t(m.vertices.size()));
  u32(uint32_t(m.indices.size()));
  // The flags announce the blocks written below: bones, positions, texture coordinates, tangents
  // and binormals, skinning, indices. There is no block of normals; the frame stands for them.
  // Adding or dropping a block means changing its flag too, or what follows is read at the wrong
  // place.
  u32(VNX::kMeshHasBones | VNX::kMeshHasPositions | VNX::kMeshHasTexCoords | VNX::kMeshHasTangentFrames |
      VNX::kMeshHasSkinning | VNX::kMeshHasIndices);
  for (int i = 0; i < 10; ++i) f32(0);
  u32(uint32_t(m.bones.size()));
  // An arbitrary value that the layout 2 test reads back through GetReservedCount.
  u32(7);
  for (const MeshTool::SkinBone& b : m.bones) {
    // A fixed field of 64 bytes, zeroed first. Copying at most 63 characters keeps the last byte
    // zero, so a long name is cut but still terminated. With parent, matrix and extra a record
    // takes 64 + 4 + 64 + 4 = 136 bytes, as in version 2 of the plain format.
    char name[64] = {};
    std::strncpy(name, b.name.c_str(), 63);
    out.insert(out.end(), name, name + 64);
    u32(uint32_t(b.parent));
    for (float f : b.matrix) f32(f);
    f32(b.extra);
  }
  // From here each attribute is a block of its own over all vertices, unlike the plain mesh file,
  // where the 52 bytes of one vertex lie together.
  for (const auto& v : m.vertices)
    for (float f : v.position) f32(f);
  for (const auto& v : m.vertices)
    for (float f : v.uv) f32(f);
  // The constant frame gives values easy to find after packing: 1000 and -1000 in the tangent and
  // 1000 in the binormal's y.
  std::vector<std::array<float, 4>> tangents(m.vertices.size(), {1, 0, 0, -1});
  std::vector<std::array<float, 3>> binormals(m.vertices.size(), {0, 1, 0});
  // Alternating by vertex index puts both signs of w into one mesh, so a shader or packer that
  // ignored the handedness would light half the vertices wrongly.
  if (aroundNormals)
    for (size_t i = 0; i < m.vertices.size(); ++i)
      FrameAround(m.vertices[i].normal, i % 2 ? -1.0f : 1.0f, tangents[i].data(), binormals[i].data());
  for (const auto& t : tangents)
    for (float f : t) f32(f);
  for (const auto& b : binormals)
    for (float f : b) f32(f);
  // The first influence takes the lowest byte here. The packed vertex has it in bits 16-23
  // instead, so the loader has to reorder: bones 0, 1, 1 are 0x00010100 in the file and (3 << 8) |
  // 3 in the buffer.
  for (const auto& v : m.vertices) u32(v.bones[0] | v.bones[1] << 8 | v.bones[2] << 16 | v.bones[3] << 24);
  for (const auto& v : m.vertices)
    for (float f : v.weights) f32(f);
  for (uint32_t i : m.indices) u32(i);
  return out;
}

// Holds one mesh and one animation at a time, written to files and then loaded through the real
// loaders. A test that calls Load twice replaces both handles.
class SkinMeshTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    // A fatal failure in SetUp keeps the test body from running, so the tests may rely on an open
    // fixture. TearDown still runs.
    ASSERT_TRUE(opened);
  }
  void TearDown() override {
    // The handles are let go first so that no mesh or animation reference of the test outlives the
    // base fixture's teardown.
    mesh = nullptr;
    anim = nullptr;
    Fixture::TearDown();
  }
  // The loaders share by file name, so a test needs a new name for each new content; with an old
  // one it could get the mesh already cached. Both handles must be valid for a true result, though
  // a failed call still leaves its own results in them.
  bool Load(const std::string& name, const std::vector<uint8_t>& meshBytes,
            const std::vector<uint8_t>& animBytes) {
    Write("m/" + name + ".skmsh", meshBytes);
    Write("m/" + name + ".skanm", animBytes);
    mesh = VNX::LoadSkinMesh(("m/" + name + ".skmsh").c_str());
    anim = VNX::LoadSkinMeshAnim(("m/" + name + ".skanm").c_str());
    return mesh && anim;
  }
  // The casts are unchecked: use these two just after Load has returned true, since a null handle
  // or another kind of mesh would be read as the wrong type.
  VNX::SkinMesh& Mesh() { return *static_cast<VNX::SkinMesh*>(mesh.Get()); }
  VNX::SkinMeshAnim& Anim() { return *static_cast<VNX::SkinMeshAnim*>(anim.Get()); }

  QTK::RCPtr<VNX::IMesh> mesh;
  QTK::RCPtr<VNX::IRenderAnim> anim;
};

}  // namespace

TEST_F(SkinMeshTest, BothBoneRecordVersionsLoadAndLayoutOnePacksTheVertices) {
  const MeshTool::SkinnedMesh tri = Triangle();
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    const std::string name = "v" + std::to_string(version);
    ASSERT_TRUE(Load(name, MeshTool::WriteSkinMesh(tri, version),
                     MeshTool::WriteSkinAnim(Walk(tri.bones, 2, false, 100), 3)));
    // A header of 32 bytes, two bone records, three vertices of 52 bytes and three 16-bit indices:
    // 32 + 264 + 156 + 6 = 458 bytes for version 1 and 466 for version 2.
    EXPECT_EQ(MeshTool::WriteSkinMesh(tri, version).size(),
              32u + 2 * (version == 1 ? 132 : 136) + 3 * 52 + 6);
    EXPECT_EQ(mesh->GetKind(), VNX::kMeshSkinned);
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetTriangleCount(), 1);
    EXPECT_EQ(Mesh().GetLayout(), 1u);
    const auto& bones = Mesh().GetBones();
    ASSERT_EQ(bones.size(), 2u);
    // Names are lowered on loading, which is what later lets "KNEE" in an animation drive "Knee"
    // in a mesh.
    EXPECT_STREQ(bones[0].name.c_str(), "hip");
    EXPECT_STREQ(bones[1].name.c_str(), "knee");
    EXPECT_EQ(bones[1].extra, version == 1 ? 0.0f : 2.5f);
    // The offset moves by -1 in x, its inverse (the bind matrix) by +1.
    EXPECT_FLOAT_EQ(bones[0].offset.m[0][3], -1.0f);
    EXPECT_FLOAT_EQ(bones[0].bind.m[0][3], 1.0f);
    const std::vector<SkinVertexA> gpu = Vertices<SkinVertexA>(Mesh().GetVertexBuffer());
    ASSERT_EQ(gpu.size(), 3u);
    EXPECT_EQ(gpu[1].position[0], 500);
    EXPECT_EQ(gpu[1].position[1], 1250);
    // The components are read back as unsigned, so -0.5 x 1000 appears as 65036 until it is cast
    // to the signed type.
    EXPECT_EQ(QTK::i16(gpu[1].position[2]), -500);
    EXPECT_EQ(gpu[1].position[3], 1);
    // Texture coordinates have a scale of their own, 5000 to a unit (0.5 gives 2500), while
    // weights use 10000 (0.75 gives 7500).
    EXPECT_EQ(gpu[1].texCoords[0], 2500);
    EXPECT_EQ(gpu[1].normal, VNX::PackNormal(tri.vertices[1].normal));
    // Indices x 3: bone 0 in bits 16-23, bone 1 in 8-15; the light third
    // influence is gone with its index.
    EXPECT_EQ(gpu[1].bones, 3u << 8);
    EXPECT_EQ(gpu[1].weights[0], 7500);
    EXPECT_EQ(gpu[1].weights[1], 2450);
    EXPECT_EQ(gpu[1].weights[2], 0);
    EXPECT_EQ(Indices(Mesh().GetIndexBuffer()), (std::vector<u16>{0, 1, 2}));
  }
}

TEST_F(SkinMeshTest, AContainerWithATangentFrameGivesLayoutTwoAndKeepsLightWeights) {
  const MeshTool::SkinnedMesh tri = Triangle();
  ASSERT_TRUE(Load("c", SkinContainer(tri), MeshTool::WriteSkinAnim(Walk(tri.bones, 2, false, 100), 3)));
  EXPECT_EQ(Mesh().GetLayout(), 2u);
  EXPECT_EQ(Mesh().GetReservedCount(), 7u);
  EXPECT_EQ(Mesh().GetBones()[1].extra, 2.5f);
  const std::vector<SkinVertexB> gpu = Vertices<SkinVertexB>(Mesh().GetVertexBuffer());
  ASSERT_EQ(gpu.size(), 3u);
  EXPECT_EQ(gpu[2].position[0], 1000);
  EXPECT_EQ(gpu[2].bones, (3u << 8) | 3u);  // 0.005 survives with its index
  EXPECT_EQ(gpu[2].weights[2], 49);         // 0.005f is 0.00499999989: truncated, not rounded
  EXPECT_EQ(gpu[2].tangent[0], 1000);
  EXPECT_EQ(QTK::i16(gpu[2].tangent[3]), -1000);
  EXPECT_EQ(gpu[2].binormal[1], 1000);
  EXPECT_EQ(Indices(Mesh().GetIndexBuffer()), (std::vector<u16>{0, 1, 2}));
}

TEST_F(SkinMeshTest, AnimationsOfBothVersionsAndTheLoopedRepeatOfFrameZero) {
  const MeshTool::SkinnedMesh tri = Triangle();
  // Four frames, the last with x = 3. That value is what shows whether the loader repeats frame 0
  // or keeps the stored key.
  const MeshTool::SkeletalAnimation walk = Walk(tri.bones, 4, true, 1000);
  ASSERT_TRUE(Load("loop", MeshTool::WriteSkinMesh(tri, 2), MeshTool::WriteSkinAnim(walk, 2)));
  // Version 2 looped: 3 frames stored, no names; frame 3 is frame 0.
  EXPECT_EQ(MeshTool::WriteSkinAnim(walk, 2).size(), 40u + 3 * 2 * 64);
  // The repeated frame counts, though the file stores one fewer: 3 frames of 2 bones with 64-byte
  // matrices after a header of 40 bytes, 424 bytes in all.
  EXPECT_EQ(Anim().GetFrameCount(), 4u);
  EXPECT_FALSE(Anim().HasBoneNames());
  EXPECT_FLOAT_EQ(Anim().GetKey(2, 1).m[0][3], 2.0f);
  EXPECT_FLOAT_EQ(Anim().GetKey(2, 1).m[1][3], 1.0f);
  // x falls back from 3 to the 0 of frame 0, while y stays 1: the frame wraps and the bone does
  // not change.
  EXPECT_FLOAT_EQ(Anim().GetKey(3, 1).m[0][3], 0.0f);
  EXPECT_FLOAT_EQ(Anim().GetKey(3, 1).m[1][3], 1.0f);
  EXPECT_TRUE(anim->IsCompatible(mesh.Get()));
  // Version 3: names and 3x4 keys as written.
  ASSERT_TRUE(Load("v3", MeshTool::WriteSkinMesh(tri, 2), MeshTool::WriteSkinAnim(walk, 3)));
  EXPECT_TRUE(Anim().HasBoneNames());
  // The same looped animation keeps its own last frame in version 3, so x is 3 here where version
  // 2 gave 0.
  EXPECT_FLOAT_EQ(Anim().GetKey(3, 1).m[0][3], 3.0f);
  EXPECT_STREQ(Anim().GetBones()[0].name.c_str(), "hip");
}

TEST_F(SkinMeshTest, BonesAreDrivenByNameAndSampledBetweenFrames) {
  const MeshTool::SkinnedMesh tri = Triangle();
  // A superset of the mesh's bones, in another order.
  const MeshTool::SkeletalAnimation walk = Walk({Bone("Tail"), Bone("KNEE"), Bone("hip")}, 11, false, 1000);
  ASSERT_TRUE(Load("names", MeshTool::WriteSkinMesh(tri, 2), MeshTool::WriteSkinAnim(walk, 3)));
  EXPECT_TRUE(anim->IsCompatible(mesh.Get()));
  VNX::SkinMeshRenderObj obj;
  obj.SetMesh(mesh);
  // The second argument is the current time and the third the start, so the clock stands at 5250 -
  // 5000 = 250.
  ASSERT_TRUE(obj.SetAnim(anim, 5250, 5000, 0));
  // The map goes from mesh bone to animation bone. "hip" is third in the animation and "knee"
  // second; "Tail" comes first there and drives nothing.
  EXPECT_EQ(obj.GetBoneMap()[0], 2);
  EXPECT_EQ(obj.GetBoneMap()[1], 1);
  obj.UpdateSkeleton();
  // D = 1000, F = 11, t = 250: frame 2, blend 0.5; key (2.5, b, 0) after the offset.
  EXPECT_EQ(obj.GetSampledFrame(), 2u);
  // Frames are spread over F - 1 intervals: 250 x 10 / 1000 = 2.5. Dividing by F instead would
  // give 2.75 and never land exactly on the last key.
  EXPECT_FLOAT_EQ(obj.GetBlend(), 0.5f);
  // The palette holds the offset and the key together: -1 from the hip's offset and 2.5 from the
  // blend make 1.5. The y of 2 below proves that animation bone 2 was used.
  EXPECT_FLOAT_EQ(obj.GetPaletteBlock(0).m[0][3], 2.5f - 1.0f);
  EXPECT_FLOAT_EQ(obj.GetPaletteBlock(0).m[1][3], 2.0f);
  EXPECT_FLOAT_EQ(obj.GetPaletteBlock(1).m[0][3], 2.5f);
  EXPECT_FLOAT_EQ(obj.GetPaletteBlock(1).m[1][3], 1.0f);
  // The model-space matrix is the sampled key again.
  QTK::Matrix4F m;
  obj.GetBoneMatrix(obj.FindBone("HIP"), &m);
  // Here the translation is back in the last row, and the offset is undone by the bind matrix: 1.5
  // + 1 = 2.5.
  EXPECT_FLOAT_EQ(m.m[3][0], 2.5f);
  EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
  // The search covers the bones of the mesh and ignores case. A bone that exists just in the
  // animation is not found.
  EXPECT_EQ(obj.FindBone("tail"), -1);
  EXPECT_EQ(obj.GetAnimDuration(), 1000);
  // Reverse flag: the clock starts at D - 1.
  obj.m_nOwnerFlags = ZMB::gofReverseAnim;
  ASSERT_TRUE(obj.SetAnim(anim, 7000, 7000, 0));
  // No time has passed since the start, so a forward clock would read 0; the reversed one begins
  // at the last valid time, 1000 - 1.
  EXPECT_EQ(obj.GetAnimTime(), 999);
  // Speed 50 halves the step.
  obj.m_nOwnerFlags = 0;
  obj.SetAnimSpeed(50);
  // Setting the animation again restarts the clock at 7000, after the flag was cleared; 400 later,
  // at half speed, it reads 200.
  ASSERT_TRUE(obj.SetAnim(anim, 7000, 7000, 0));
  obj.UpdateAnimation(7400);
  EXPECT_EQ(obj.GetAnimTime(), 200);
}

TEST_F(SkinMeshTest, KindsBindPoseAndAnimationsThatDoNotFit) {
  const MeshTool::SkinnedMesh tri = Triangle();
  ASSERT_TRUE(Load("fit", MeshTool::WriteSkinMesh(tri, 2),
                   MeshTool::WriteSkinAnim(Walk(tri.bones, 3, false, 300), 3)));
  VNX::SkinMeshRenderObj obj;
  EXPECT_EQ(obj.GetTypeId(), 2497u);
  EXPECT_EQ(obj.GetLocalSphere()[3], 0.0f);
  obj.SetMesh(mesh);
  // A mesh without an animation draws in its bind pose.
  obj.UpdateSkeleton();
  // In the bind pose each offset meets its own inverse, so the block is the identity: the hip's -1
  // and +1 in x cancel to 0.
  EXPECT_FLOAT_EQ(obj.GetPaletteBlock(0).m[0][0], 1.0f);
  EXPECT_FLOAT_EQ(obj.GetPaletteBlock(0).m[0][3], 0.0f);
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  queue->SetPass(0);
  obj.Submit(queue.get());
  // The bounds come from the animation, not from the vertices, so they stay empty until one is
  // set, even after a submit.
  EXPECT_EQ(obj.GetLocalBox()[3], 0.0f);
  QTK::RCPtr<VNX::IRenderAnim> none;
  // A null animation is accepted and is no error, unlike one of the wrong kind below.
  EXPECT_TRUE(obj.SetAnim(none, 0, 0, 0));
  ASSERT_TRUE(obj.SetAnim(anim, 0, 0, 0));
  EXPECT_EQ(obj.GetLocalSphere()[3], 2.0f);
  EXPECT_EQ(obj.GetLocalBox()[3], 2.0f);

  // Fewer bones than the mesh, or a missing name: not compatible, fatal on SetAnim.
  QTK::RCPtr<VNX::IRenderAnim> fewer = anim, missing = anim;
  Write("m/fewer.skanm", MeshTool::WriteSkinAnim(Walk({Bone("hip")}, 2, false, 100), 3));
  // The bone count matches here, so it is the name "elbow" that must be refused; the file before
  // it fails by having one bone for two.
  Write("m/missing.skanm", MeshTool::WriteSkinAnim(Walk({Bone("hip"), Bone("elbow")}, 2, false, 100), 3));
  fewer = VNX::LoadSkinMeshAnim("m/fewer.skanm");
  missing = VNX::LoadSkinMeshAnim("m/missing.skanm");
  ASSERT_TRUE(fewer && missing);
  for (QTK::RCPtr<VNX::IRenderAnim>* bad : {&fewer, &missing}) {
    EXPECT_FALSE((*bad)->IsCompatible(mesh.Get()));
    VNX::SkinMeshRenderObj other;
    other.SetMesh(mesh);
    try {
      // Must throw. If it returns, the next line records the failure, since a test with just a
      // catch block would pass in silence.
      other.SetAnim(*bad, 0, 0, 0);
      ADD_FAILURE() << "no fatal error";
    } catch (const QTK::ExCritical& e) {
      EXPECT_NE(std::string(e.What()).find("Mesh 'm/fit.skmsh' can not use"), std::string::npos) << e.What();
    }
  }
  // Another kind is refused or ignored.
  const MeshTool::VertexAnimation flag = MeshTool::MakeFlag(1, 1, 2, 2, 3, 100);
  Write("m/f.vmsh", MeshTool::WriteVertexMesh(flag));
  Write("m/f.vanm", MeshTool::WriteVertexAnim(flag));
  QTK::RCPtr<VNX::IMesh> vmesh = VNX::LoadVertexMesh("m/f.vmsh");
  QTK::RCPtr<VNX::IRenderAnim> vanim = VNX::LoadVertexMeshAnim(vmesh.Get(), "m/f.vanm");
  ASSERT_TRUE(vmesh && vanim);
  // A vertex animation is turned down with false, whereas a skeletal one that lacks bones raises
  // the fatal error above. Callers have to expect both.
  EXPECT_FALSE(obj.SetAnim(vanim, 0, 0, 0));
  EXPECT_FALSE(anim->IsCompatible(vmesh.Get()));
  EXPECT_FALSE(anim->IsCompatible(nullptr));
  VNX::SkinMeshRenderObj empty;
  empty.SetMesh(vmesh);
  EXPECT_EQ(empty.FindBone("hip"), -1);
}

TEST_F(SkinMeshTest, CachesShareByNameAndReleaseUnloads) {
  const MeshTool::SkinnedMesh tri = Triangle();
  ASSERT_TRUE(Load("shared", MeshTool::WriteSkinMesh(tri, 2),
                   MeshTool::WriteSkinAnim(Walk(tri.bones, 2, false, 100), 3)));
  EXPECT_EQ(VNX::LoadSkinMesh("m/shared.skmsh").Get(), mesh.Get());
  EXPECT_EQ(VNX::LoadSkinMeshAnim("m/shared.skanm").Get(), anim.Get());
  EXPECT_EQ(VNX::GetSkinMeshCache()->GetEntryCount(), 1u);
  // Releasing has to empty both caches, so it must drop the references held by the handles passed
  // in. The temporary handles from the comparisons above are already gone by now.
  VNX::ReleaseSkinMeshResources(mesh, anim);
  EXPECT_EQ(VNX::GetSkinMeshCache()->GetEntryCount(), 0u);
  EXPECT_EQ(VNX::GetSkinAnimCache()->GetEntryCount(), 0u);
  // A file that does not exist gives a null handle and no fatal error.
  EXPECT_FALSE(VNX::LoadSkinMesh("m/none.skmsh"));
}

TEST_F(SkinMeshTest, DamagedFilesFailOrRaiseTheFatalHeaderErrors) {
  const MeshTool::SkinnedMesh tri = Triangle();
  const std::vector<uint8_t> skmsh = MeshTool::WriteSkinMesh(tri, 2);
  const std::vector<uint8_t> skanm = MeshTool::WriteSkinAnim(Walk(tri.bones, 3, false, 300), 3);
  const std::vector<uint8_t> old = MeshTool::WriteSkinAnim(Walk(tri.bones, 3, true, 300), 2);
  // Takes the bytes by value, so the good files stay whole for the other cases, and overwrites
  // four bytes at an offset, low byte first.
  auto word = [](std::vector<uint8_t> b, size_t at, u32 v) {
    for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t size) {
    b.resize(size);
    return b;
  };
  // Byte offsets into the version 2 mesh: the vertices begin at 304 and the indices at 460. A
  // change to Triangle's bone or vertex count has to be made here too.
  const size_t vertices = 32 + 2 * 136, indices = vertices + 3 * 52;
  auto badIndex = skmsh;
  // Changes the low byte of the first 16-bit index to 3, one past the last of the vertices 0 to 2.
  badIndex[indices] = 3;
  auto badBone = skmsh;
  badBone[vertices + 32] = 2;  // the first vertex's heavy influence on bone 2 of 2
  // Two bones plus 69 make 71, which must be refused; the next mesh stops at 70, which must load.
  // Together they pin the limit from both sides.
  MeshTool::SkinnedMesh many = tri;
  for (int i = 0; i < 69; ++i) many.bones.push_back(Bone(("b" + std::to_string(i)).c_str()));
  MeshTool::SkinnedMesh seventy = tri;
  for (int i = 0; i < 68; ++i) seventy.bones.push_back(Bone(("b" + std::to_string(i)).c_str()));
  // One damaged pair of files. `fatal` is text expected in the fatal error, or null where the
  // loaders should just give back a null handle; `loads` is whether both should succeed. The huge
  // counts also probe overflow: 0x40000000 vertices of 52 bytes come to 13 x 2^32, which is 0 in
  // 32-bit arithmetic and would pass a careless size check.
  struct Case {
    const char* what;
    std::vector<uint8_t> mesh, anim;
    const char* fatal;
    bool loads;
  } const cases[] = {
      {"mesh magic", word(skmsh, 0, 1), skanm, "[Load error] SkinMesh 'm/bad.skmsh' has bad header!", false},
      {"animation magic", skmsh, word(skanm, 0, 1), "[Load error] SkinMeshAnim 'm/bad.skanm' has bad header!",
       false},
      {"container version", word(skmsh, 0, VNX::kMeshContainerMagic), skanm, "has bad header!", false},
      {"mesh cut", cut(skmsh, skmsh.size() - 1), skanm, nullptr, false},
      {"mesh header cut", cut(skmsh, 20), skanm, nullptr, false},
      {"bone count past the end", word(skmsh, 8, 50), skanm, nullptr, false},
      {"vertex count past the end", word(skmsh, 16, 0x40000000u), skanm, nullptr, false},
      {"index count past the end", word(skmsh, 20, 0xFFFFFFFFu), skanm, nullptr, false},
      {"index past the vertices", badIndex, skanm, nullptr, false},
      {"bone index past the bones", badBone, skanm, nullptr, false},
      {"layout 2 outside the container", word(skmsh, 24, 2), skanm, nullptr, false},
      {"71 bones", MeshTool::WriteSkinMesh(many, 2), skanm, nullptr, false},
      {"70 bones", MeshTool::WriteSkinMesh(seventy, 2), skanm, nullptr, true},
      {"animation cut", skmsh, cut(skanm, skanm.size() - 3), nullptr, false},
      {"animation header cut", skmsh, cut(skanm, 30), nullptr, false},
      {"no frames", skmsh, word(skanm, 12, 0), nullptr, false},
      {"looped with no frames", skmsh, word(old, 12, 0), nullptr, false},
      {"frames past the end", skmsh, word(skanm, 12, 0x7FFFFFFFu), nullptr, false},
      {"old frames past the end", skmsh, word(old, 16, 0x7FFFFFFFu), nullptr, false},
      {"duration 0", skmsh, word(skanm, 20, 0), nullptr, false},
  };
  // Taken before the first case and compared after each one, so a load that fails halfway must
  // give back what it had taken from the buffer pools.
  const u32 vertexFree = vertexPool->GetFreeSize(), indexFree = indexPool->GetFreeSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("m/bad.skmsh", c.mesh);
    Write("m/bad.skanm", c.anim);
    QTK::RCPtr<VNX::IMesh> m;
    QTK::RCPtr<VNX::IRenderAnim> a;
    // The handles live outside the lambda because a fatal error leaves it early. With a bad
    // animation header the mesh is already loaded by then, and the release below still has to free
    // it.
    LoadOrFatal(c.fatal, [&] {
      m = VNX::LoadSkinMesh("m/bad.skmsh");
      a = VNX::LoadSkinMeshAnim("m/bad.skanm");
      EXPECT_EQ(bool(m && a), c.loads);
    });
    // Each round reuses the same two file names, so the caches must be empty before the next one,
    // or it would get the old content. In most rounds a handle is null here, which the call has to
    // accept.
    VNX::ReleaseSkinMeshResources(m, a);
    EXPECT_EQ(VNX::GetSkinMeshCache()->GetEntryCount(), 0u);
    EXPECT_EQ(VNX::GetSkinAnimCache()->GetEntryCount(), 0u);
    ExpectPoolsFree(vertexFree, indexFree);
  }
}

using SkinMeshGl = GlFixture;

TEST_F(SkinMeshGl, TheDemoAnimalReadsBackDifferentlyAtTwoAnimationTimes) {
  CopyDemo({"animal.skmsh", "animal.skanm"});
  QTK::RCPtr<VNX::IMesh> mesh = VNX::LoadSkinMesh("Models/Demo/animal.skmsh");
  QTK::RCPtr<VNX::IRenderAnim> anim = VNX::LoadSkinMeshAnim("Models/Demo/animal.skanm");
  ASSERT_TRUE(mesh && anim);
  VNX::SkinMeshRenderObj obj;
  obj.SetMesh(mesh);
  ASSERT_TRUE(Shade(obj, "SkinMesh.fx"));

  // The animal seen from its left side (-x), the sun slanting in.
  VNX::RenderParams block;
  OrthoScene(block, {-5, 0, 0.5f}, {0, 0, 0.5f}, {0.6f, 0.3f, -0.7f, 0});
  VNX::Shader::SetRenderParams(&block);
  auto draw = [&](u32 time) {
    // With the start at 0 the given time is the animation clock itself. The skeleton must be
    // updated before the submit, or the draw would use the palette of the previous time.
    obj.SetAnim(anim, time, 0, 0);
    obj.UpdateSkeleton();
    return SubmitAndRead(obj);
  };
  const std::vector<uint32_t> a = draw(0), b = draw(300);
  // The shader class keeps a pointer to a local block, so it is cleared before the assertions,
  // which may leave the function and end the block's life.
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(a.size(), 32u * 32u);
  ASSERT_EQ(b.size(), a.size());
  // The body covers the middle in both; the legs swing between them.
  EXPECT_NE(a[12 * 32 + 16] & 0xFFFFFF, 0x0000FFu) << std::hex << a[12 * 32 + 16];
  EXPECT_EQ(a[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_GT(Differing(a, b), 4);
}

namespace {

// The GL fixture with the texture manager over the test folder, for
// normal-mapped materials.
class SkinMeshGlMapped : public GlFixture {
 protected:
  void SetUp() override {
    GlFixture::SetUp();
    // A skip in the base SetUp returns just from that function, so it has to be asked for here
    // before the device is used.
    if (IsSkipped()) return;
    const std::filesystem::path system = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data/Common/ui/system";
    std::filesystem::create_directories("Common/ui/system");
    std::filesystem::copy_file(system / "error.dds", "Common/ui/system/error.dds");
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    // Set last, so TearDown destroys the manager when it was really created and not after a skip
    // or an early failure. It goes before the GL fixture, whose device it was given.
    managed = true;
  }
  void TearDown() override {
    if (managed) VNX::TextureManager::Destroy();
    GlFixture::TearDown();
  }
  // A 4 x 4 texture of one colour (0xAARRGGBB), registered.
  static QTK::i32 Solid(const std::string& name, uint32_t argb) {
    Platform::Image::Image image;
    image.format = Platform::Image::kPixA8R8G8B8;
    image.width = image.height = 4;
    image.levels = 1;
    image.data.assign(1, std::vector<uint8_t>(4 * 4 * 4));
    // Spreads the colour over the bytes in the order blue, green, red, alpha: 0xFF8080FF becomes
    // FF 80 80 FF in every pixel.
    for (size_t i = 0; i < image.data[0].size(); ++i) image.data[0][i] = uint8_t(argb >> (8 * (i % 4)));
    std::vector<uint8_t> file;
    EXPECT_TRUE(Platform::Image::EncodeDds(image, file));
    Write(name, file);
    return VNX::TextureManager::GetTextureId(name.c_str());
  }
  bool managed = false;
};

bool Background(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0x0000FFu; }

}  // namespace

TEST_F(SkinMeshGlMapped, ALayoutTwoAnimalDrawsAsItsLayoutOneTwinAndFollowsItsNormalMap) {
  // One animal in both layouts: the tangent frames around its normals, their
  // handedness alternating.
  const MeshTool::Animal animal = MeshTool::MakeAnimal(13, 1200);
  Write("m/one.skmsh", MeshTool::WriteSkinMesh(animal.mesh, 2));
  Write("m/two.skmsh", SkinContainer(animal.mesh, true));
  Write("m/walk.skanm", MeshTool::WriteSkinAnim(animal.walk, 3));
  QTK::RCPtr<VNX::IMesh> one = VNX::LoadSkinMesh("m/one.skmsh");
  QTK::RCPtr<VNX::IMesh> two = VNX::LoadSkinMesh("m/two.skmsh");
  QTK::RCPtr<VNX::IRenderAnim> anim = VNX::LoadSkinMeshAnim("m/walk.skanm");
  ASSERT_TRUE(one && two && anim);
  ASSERT_EQ(static_cast<VNX::SkinMesh*>(two.Get())->GetLayout(), 2u);

  VNX::SkinMeshRenderObj plain, mapped;
  plain.SetMesh(one);
  mapped.SetMesh(two);
  ASSERT_TRUE(Shade(plain, "SkinMesh.fx"));
  // A flat normal map (0.5, 0.5, 1) and one that tilts every normal toward
  // its tangent (1, 0.5, 0.5).
  const QTK::i32 flat = Solid("m/flat_n.dds", 0xFF8080FF), tilted = Solid("m/tilted_n.dds", 0xFFFF8080);
  QTK::RCPtr<VNX::Material> material(new VNX::Material());
  material->shaderName = "SkinMesh.fx|NORMALMAP";
  material->textures[VNX::kSlotNormal] = flat;
  mapped.SetMaterial(material);
  mapped.SetFlags(0);
  ASSERT_TRUE(mapped.GetShader(0) && mapped.GetShader(0)->GetEffect());

  VNX::RenderParams block;
  OrthoScene(block, {-5, 0, 0.5f}, {0, 0, 0.5f}, {0.6f, 0.3f, -0.7f, 0});
  VNX::Shader::SetRenderParams(&block);
  // Made before the first draw so that it can catch a complaint raised while drawing.
  LogLines log;
  auto draw = [&](VNX::SkinMeshRenderObj& obj, u32 time) {
    obj.SetAnim(anim, time, 0, 0);
    obj.UpdateSkeleton();
    return SubmitAndRead(obj);
  };
  // The first two share the time 300 and differ in layout and material; the third changes just the
  // time of the mapped one. Each later comparison thus varies a single thing.
  const std::vector<uint32_t> a = draw(plain, 300), b = draw(mapped, 300), early = draw(mapped, 0);
  // The object shares this material, so the change takes effect at the next draw without setting
  // it again. It must come after the draws that use the flat map.
  material->textures[VNX::kSlotNormal] = tilted;
  const std::vector<uint32_t> c = draw(mapped, 300);
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(a.size(), 32u * 32u);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_EQ(c.size(), a.size());
  // The layouts pair with their materials: nothing reported.
  EXPECT_EQ(log.Count("tangent frame"), 0);

  // The same pixels are covered, lit alike (both normals are quantised).
  int covered = 0, coverageDiffers = 0, maxDelta = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Background(a[i]) != Background(b[i])) ++coverageDiffers;
    // Colours are compared where both images show the animal; edge pixels covered in just one are
    // already counted as coverage differences.
    if (Background(a[i]) || Background(b[i])) continue;
    ++covered;
    for (int shift : {0, 8, 16})
      maxDelta = std::max(maxDelta, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
  }
  // Guards the checks that follow: with two empty images the coverage would agree and the largest
  // difference would be 0.
  EXPECT_GT(covered, 40);
  EXPECT_EQ(coverageDiffers, 0);
  EXPECT_LE(maxDelta, 4);
  // Its legs swing with the animation, and the tilted map relights it.
  EXPECT_GT(Differing(b, early), 4);
  int relit = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    // A normal map changes the light and not the shape, so the outline has to stay the same pixel
    // for pixel.
    EXPECT_EQ(Background(b[i]), Background(c[i])) << i;
    relit += !Background(b[i]) && b[i] != c[i];
  }
  // More than half of the covered pixels must change, so a few stray differences are not taken for
  // relighting.
  EXPECT_GT(relit, covered / 2);
}
