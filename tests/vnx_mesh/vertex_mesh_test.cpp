// Vertex-animated meshes made by the mesh tool's writers: the segments an
// animation builds, frame selection and the animation clock of the render
// object, the caches, and damaged files.
#include "qtk/sys/crException.h"
#include "static_support.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/material/reMaterial.h"
#include "vnx/math/vnxFrame.h"
#include "vnx/render/reMaterialQuad.h"
#include "vnx/mesh/meVertexMeshRenderObj.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reStaticVertex.h"
#include "vnx/render/reVertexPack.h"
#include "zmb/obj/obObject.h"

using namespace MeshTest;
using VNX::TweenVertex;

namespace {

// Three vertices, one triangle; frame f puts vertex k at (f, k, 0.5) with the
// normal turning with f.
MeshTool::VertexAnimation Frames(int frames, bool looped, uint32_t duration) {
  MeshTool::VertexAnimation a;
  a.texCoords = {0, 0, 1, 0, 0, 1};
  a.indices = {0, 1, 2};
  a.looped = looped;
  a.duration = duration;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::array<float, 6>> frame;
    // The normal is (0, 1, 0) in even frames and (1, 0, 0) in odd ones, so neighbouring frames
    // differ in both position and normal. Frames 0 and 4 share a normal and are told apart by x
    // alone.
    for (int k = 0; k < 3; ++k) frame.push_back({float(f), float(k), 0.5f, f % 2 ? 1.0f : 0.0f, f % 2 ? 0.0f : 1.0f, 0});
    a.frames.push_back(frame);
  }
  return a;
}

// Runs on the recording back-end, so no GL is needed, and keeps the mesh and animation loaded
// last.
class VertexMeshTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
  }
  void TearDown() override {
    // Both references go before the base class shuts the factories and frees the pools, because
    // the loaded buffers occupy ranges of those pools.
    mesh = nullptr;
    anim = nullptr;
    Fixture::TearDown();
  }
  // Mesh and animation files at m/<name>.vmsh and .vanm, loaded.
  bool Load(const char* name, const MeshTool::VertexAnimation& a) {
    const std::string base = std::string("m/") + name;
    Write(base + ".vmsh", MeshTool::WriteVertexMesh(a));
    Write(base + ".vanm", MeshTool::WriteVertexAnim(a));
    // The mesh has to come first: the animation is loaded for it and is refused when their vertex
    // counts differ.
    mesh = VNX::LoadVertexMesh((base + ".vmsh").c_str());
    anim = VNX::LoadVertexMeshAnim(mesh.Get(), (base + ".vanm").c_str());
    return mesh && anim;
  }
  // The cast is unchecked, so call this only after Load has succeeded.
  VNX::VertexMeshAnim& Anim() { return *static_cast<VNX::VertexMeshAnim*>(anim.Get()); }

  QTK::RCPtr<VNX::IMesh> mesh;
  QTK::RCPtr<VNX::IRenderAnim> anim;
};

}  // namespace

TEST_F(VertexMeshTest, SegmentsPairEachFrameWithTheNextAndALoopClosesOnFrameZero) {
  for (bool looped : {true, false}) {
    SCOPED_TRACE(looped ? "looped" : "not looped");
    const MeshTool::VertexAnimation a = Frames(5, looped, 1000);
    // The two passes use different names because the caches find entries by name; under one name
    // the second pass could be handed the first animation.
    ASSERT_TRUE(Load(looped ? "loop" : "once", a));
    // A looped file stores 4 frames, the other 5; both build 4 segments.
    EXPECT_EQ(MeshTool::WriteVertexAnim(a).size(), 64u + (looped ? 4u : 5u) * 3 * 24);
    EXPECT_EQ(mesh->GetKind(), VNX::kMeshVertexAnimated);
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetTriangleCount(), 1);
    EXPECT_EQ(anim->GetKind(), VNX::kMeshVertexAnimated);
    EXPECT_EQ(anim->m_duration, 1000);
    const std::vector<TweenVertex> gpu = Vertices<TweenVertex>(Anim().GetVertexBuffer());
    ASSERT_EQ(gpu.size(), 4u * 3);
    for (u32 s = 0; s < 4; ++s)
      for (u32 k = 0; k < 3; ++k) {
        const TweenVertex& t = gpu[s * 3 + k];
        // The last segment decides the case: segment 3 starts at x = 3, stored as 900, and leads
        // to frame 0 (x stored as 0) when looped or to frame 4 (x stored as 1200) when not.
        const u32 next = s == 3 ? (looped ? 0 : 4) : s + 1;
        EXPECT_EQ(t.current[0], u16(s * 300));
        EXPECT_EQ(t.next[0], u16(next * 300));
        EXPECT_EQ(t.current[1], u16(k * 300));
        EXPECT_EQ(t.current[3], 1);
        EXPECT_EQ(t.next[3], 1);
        EXPECT_EQ(t.currentNormal, VNX::PackNormal(&a.frames[s][k][3]));
        EXPECT_EQ(t.nextNormal, VNX::PackNormal(&a.frames[next][k][3]));
        EXPECT_EQ(t.texCoords[0], u16(a.texCoords[k * 2] * 5000));
        EXPECT_EQ(t.texCoords[1], u16(a.texCoords[k * 2 + 1] * 5000));
        EXPECT_EQ(t.texCoords[2], 1);
      }
    EXPECT_EQ(Indices(static_cast<VNX::VertexMesh*>(mesh.Get())->GetIndexBuffer()), (std::vector<u16>{0, 1, 2}));
  }
}

TEST_F(VertexMeshTest, TheClockPicksTheSegmentAndTween) {
  ASSERT_TRUE(Load("four", Frames(4, false, 1000)));
  VNX::VertexMeshRenderObj obj;
  obj.SetMesh(mesh);
  ASSERT_TRUE(obj.SetAnim(anim, 5000, 5000, 0));
  // Four frames over 1000 ms make 3 segments of 1000 / 3 = 333 ms. Time 500 is 167 ms into segment
  // 1. A time on a boundary belongs to the segment it ends, so 333 is segment 0 at tween 1 and 999
  // is segment 2 at tween 1. Times outside the duration wrap: 1500 acts as 500 and -1 as 999, even
  // though the file is not looped, since the owner's flags decide that.
  struct Case {
    QTK::i32 t;
    u32 segment;
    float tween;
  } const cases[] = {{0, 0, 0.0f}, {999, 2, 1.0f}, {500, 1, 167.0f / 333.0f}, {1500, 1, 167.0f / 333.0f},
                     {-1, 2, 1.0f}, {333, 0, 1.0f}};
  for (const Case& c : cases) {
    // The animation time is the first number minus the second, so -1 is passed as 4999 against a
    // start of 5000.
    ASSERT_TRUE(obj.SetAnim(anim, 5000 + u32(c.t), 5000, 0));
    obj.SelectFrame();
    // The segment start counts vertices, not segments, hence the factor of 3 vertices per frame.
    EXPECT_EQ(obj.GetSegmentStart(), c.segment * 3) << c.t;
    EXPECT_FLOAT_EQ(obj.GetTween(), c.tween) << c.t;
  }
}

TEST_F(VertexMeshTest, SpeedDirectionAndTheOwnersAnimationFlags) {
  ASSERT_TRUE(Load("four", Frames(4, false, 1000)));
  VNX::VertexMeshRenderObj obj;
  obj.SetMesh(mesh);
  ASSERT_TRUE(obj.SetAnim(anim, 100, 100, 0));
  obj.SetAnimSpeed(50);
  // Speed is a percentage applied to the time since the last update: 400 ms at 50 adds 200, and
  // the 300 ms that follow at -100 take off 300, leaving -100.
  obj.UpdateAnimation(500);
  EXPECT_EQ(obj.GetAnimTime(), 200);
  obj.SetAnimSpeed(-100);
  obj.UpdateAnimation(800);
  EXPECT_EQ(obj.GetAnimTime(), -100);
  // Backwards without looping the clock stops at the first frame.
  obj.m_nOwnerFlags = ZMB::gofNoLoopAnim;
  obj.SelectFrame();
  EXPECT_EQ(obj.GetSegmentStart(), 0u);
  EXPECT_EQ(obj.GetTween(), 0.0f);
  // Forwards it holds the last.
  obj.SetAnimSpeed(100);
  // 2200 ms at full speed bring the clock from -100 to 2100, well past the duration of 1000.
  obj.UpdateAnimation(3000);
  obj.SelectFrame();
  EXPECT_EQ(obj.GetSegmentStart(), 2u * 3);
  EXPECT_FLOAT_EQ(obj.GetTween(), 1.0f);
  // Reversed, an animation set at its start begins at D - 1.
  obj.m_nOwnerFlags = ZMB::gofReverseAnim;
  ASSERT_TRUE(obj.SetAnim(anim, 7000, 7000, 0));
  EXPECT_EQ(obj.GetAnimTime(), 999);
}

TEST_F(VertexMeshTest, TheObjectTakesOnlyItsKindAndNeedsBothToBeSubmitted) {
  ASSERT_TRUE(Load("four", Frames(4, true, 1000)));
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> box = Get("m/box.smsh");
  ASSERT_TRUE(box);
  // The caller owns the render object that the mesh creates.
  std::unique_ptr<VNX::IRenderObj> made(mesh->CreateRenderObj());
  auto* obj = dynamic_cast<VNX::VertexMeshRenderObj*>(made.get());
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetTypeId(), 4369u);
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  obj->SetMesh(box);
  obj->SetMesh(mesh);
  QTK::RCPtr<VNX::Material> material(new VNX::Material());
  material->shaderName = "VertexMesh.fx";
  obj->SetMaterial(material);
  obj->SetFlags(0);
  queue->SetPass(0);
  obj->Submit(queue.get());
  EXPECT_EQ(queue->GetOpCount(), 0u);  // no animation: nothing to draw
  // Without an animation there are no bounds either, and the local box collapses to zeros.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(obj->GetLocalBox()[k], 0.0f);
  QTK::RCPtr<VNX::IRenderAnim> none;
  EXPECT_TRUE(obj->SetAnim(anim, 0, 0, 0));
  obj->Submit(queue.get());
  EXPECT_EQ(queue->GetOpCount(), 1u);
  const float* s = obj->GetLocalSphere();
  // The pointers are compared, not the values: the object hands out the animation's own sphere and
  // keeps no copy.
  EXPECT_EQ(s, Anim().GetSphere());
  // The local box is the cube around that sphere, centre minus radius for the lower corner and
  // plus radius for the upper.
  EXPECT_FLOAT_EQ(obj->GetLocalBox()[0], s[0] - s[3]);
  EXPECT_FLOAT_EQ(obj->GetLocalBox()[5], s[2] + s[3]);
  EXPECT_EQ(obj->GetVertexDeclaration(), VNX::GetVertexMeshDeclaration());
  ASSERT_NE(VNX::GetVertexMeshDeclaration(), nullptr);
  // A null animation is accepted and detaches the current one, so the sphere's radius falls back
  // to 0.
  EXPECT_TRUE(obj->SetAnim(none, 0, 0, 0));
  EXPECT_EQ(obj->GetLocalSphere()[3], 0.0f);
  // A static mesh is refused here although this animation is already loaded for its own mesh.
  EXPECT_FALSE(VNX::LoadVertexMeshAnim(box.Get(), "m/four.vanm"));
}

TEST_F(VertexMeshTest, AnAnimationIsCachedByNameAndReleasedWithItsMesh) {
  ASSERT_TRUE(Load("four", Frames(4, true, 1000)));
  // Without the mesh being built for, the animation cache loads nothing.
  QTK::RCPtr<VNX::IRenderAnim> direct;
  EXPECT_FALSE(VNX::GetVertexAnimCache()->Get("m/other.vanm", direct));
  QTK::RCPtr<VNX::IRenderAnim> again = VNX::LoadVertexMeshAnim(mesh.Get(), "m/four.vanm");
  EXPECT_EQ(again.Get(), anim.Get());
  // The extra reference is dropped so that the release below lets go of the last ones.
  again = nullptr;
  const u32 vertexFree = vertexPool->GetFreeSize();
  // The references are passed in and come back null. The cache entries go with them, and the
  // vertex range returns to the pool, which is why the free size must exceed the one taken while
  // both were loaded.
  VNX::ReleaseVertexMeshResources(mesh, anim);
  EXPECT_FALSE(mesh);
  EXPECT_FALSE(anim);
  EXPECT_EQ(VNX::GetVertexMeshCache()->GetEntryCount(), 0u);
  EXPECT_EQ(VNX::GetVertexAnimCache()->GetEntryCount(), 0u);
  EXPECT_GT(vertexPool->GetFreeSize(), vertexFree);
}

TEST_F(VertexMeshTest, DamagedFilesFailOrRaiseTheFatalHeaderErrors) {
  const MeshTool::VertexAnimation good = Frames(4, true, 1000);
  const std::vector<uint8_t> vmsh = MeshTool::WriteVertexMesh(good), vanm = MeshTool::WriteVertexAnim(good);
  // Returns a copy with a little-endian 32-bit value written at the offset. Taking the bytes by
  // value keeps the good files intact for the other cases.
  auto word = [](std::vector<uint8_t> b, size_t at, u32 v) {
    for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t size) {
    b.resize(size);
    return b;
  };
  auto badIndex = vmsh;
  badIndex[16 + 3 * 8] = 3;  // the first index: 3 of 3 vertices
  MeshTool::VertexAnimation loopedZero = good;
  loopedZero.frames.clear();
  // A null `fatal` means the load must fail quietly with a null result; only a wrong magic raises
  // the fatal error. The huge counts also probe the size arithmetic: 0x40000000 vertices of 8
  // bytes come to 2^33, which is 0 in 32 bits, so a wrapped product would seem to fit the file. A
  // single frame has no successor to form a segment with, and the animation's vertex count of 2
  // disagrees with the mesh's 3.
  struct Case {
    const char* what;
    std::vector<uint8_t> mesh, anim;
    const char* fatal;
  } const cases[] = {
      {"mesh magic", word(vmsh, 0, 1), vanm, "[Load error] VertexMesh 'm/bad.vmsh' has bad header!"},
      {"animation magic", vmsh, word(vanm, 0, 1), "[Load error] VertexMeshAnim 'm/bad.vanm' has bad header!"},
      {"mesh cut", cut(vmsh, vmsh.size() - 1), vanm, nullptr},
      {"mesh header cut", cut(vmsh, 10), vanm, nullptr},
      {"vertex count past the end", word(vmsh, 8, 0x40000000u), vanm, nullptr},
      {"index count past the end", word(vmsh, 12, 0xFFFFFFFFu), vanm, nullptr},
      {"index past the vertices", badIndex, vanm, nullptr},
      {"animation cut", vmsh, cut(vanm, vanm.size() - 3), nullptr},
      {"animation header cut", vmsh, cut(vanm, 40), nullptr},
      {"looped with no frames", vmsh, word(vanm, 16, 0), nullptr},
      {"one frame", vmsh, word(vanm, 16, 1), nullptr},
      {"frames past the end", vmsh, word(vanm, 16, 0x7FFFFFFFu), nullptr},
      {"duration 0", vmsh, word(vanm, 20, 0), nullptr},
      {"vertex count not the mesh's", vmsh, word(vanm, 12, 2), nullptr},
  };
  // Taken once before the loop, so every case has to give back all it took from the pools, and a
  // leak is reported under the case that caused it.
  const u32 vertexFree = vertexPool->GetFreeSize(), indexFree = indexPool->GetFreeSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("m/bad.vmsh", c.mesh);
    Write("m/bad.vanm", c.anim);
    // Declared outside the lambda so that a mesh loaded before the animation throws is still held
    // here and can be released below.
    QTK::RCPtr<VNX::IMesh> m;
    QTK::RCPtr<VNX::IRenderAnim> a;
    LoadOrFatal(c.fatal, [&] {
      m = VNX::LoadVertexMesh("m/bad.vmsh");
      a = VNX::LoadVertexMeshAnim(m.Get(), "m/bad.vanm");
      // One of the two may well load: the mesh is good in the animation cases, while in the quiet
      // mesh cases the animation loader is given a null mesh.
      EXPECT_FALSE(m && a);
    });
    // Checked before the release, since a failed animation must not leave an entry in the cache at
    // all.
    EXPECT_EQ(VNX::GetVertexAnimCache()->GetEntryCount(), 0u);
    VNX::ReleaseVertexMeshResources(m, a);
    EXPECT_EQ(VNX::GetVertexMeshCache()->GetEntryCount(), 0u);
    ExpectPoolsFree(vertexFree, indexFree);
  }
}

using VertexMeshGl = GlFixture;

TEST_F(VertexMeshGl, TheDemoFlagReadsBackDifferentlyAtTwoAnimationTimes) {
  CopyDemo({"flag.vmsh", "flag.vanm"});
  QTK::RCPtr<VNX::IMesh> mesh = VNX::LoadVertexMesh("Models/Demo/flag.vmsh");
  QTK::RCPtr<VNX::IRenderAnim> anim = VNX::LoadVertexMeshAnim(mesh.Get(), "Models/Demo/flag.vanm");
  ASSERT_TRUE(mesh && anim);
  VNX::VertexMeshRenderObj obj;
  obj.SetMesh(mesh);
  ASSERT_TRUE(Shade(obj, "VertexMesh.fx"));

  // The flag seen head-on from -y, the sun slanting in from the side.
  VNX::RenderParams block;
  // The view is 4 units wide on 32 pixels, so 8 pixels to the unit: the middle pixel looks at
  // (0.75, 0, 0.5) on the flag, and the corner lies about 2 units away in each direction.
  OrthoScene(block, {0.75f, -5, 0.5f}, {0.75f, 0, 0.5f}, {0.6f, 0.8f, 0, 0});
  VNX::Shader::SetRenderParams(&block);
  auto draw = [&](u32 time) {
    // With a start of 0 the time passed in is the animation time itself.
    obj.SetAnim(anim, time, 0, 0);
    return SubmitAndRead(obj);
  };
  const std::vector<uint32_t> a = draw(0), b = draw(400);
  // The shaders were given the address of a local block, so it is withdrawn before the assertions
  // below, which may leave the function early.
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(a.size(), 32u * 32u);
  ASSERT_EQ(b.size(), a.size());
  // The flag covers the middle (its front faces the eye) in both, shaded
  // differently as it waves.
  EXPECT_NE(a[16 * 32 + 16] & 0xFFFFFF, 0x0000FFu) << std::hex << a[16 * 32 + 16];
  // Pixels are indexed row first, and the mask drops alpha before the comparison with the blue
  // clear colour.
  EXPECT_NE(b[16 * 32 + 16] & 0xFFFFFF, 0x0000FFu) << std::hex << b[16 * 32 + 16];
  // The corner keeps the clear colour, which shows that the flag does not simply fill the target.
  EXPECT_EQ(a[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_GT(Differing(a, b), 10);
}
