// The static mesh's render object: binding, its operation's answers, the
// texture offset, and a tool-made box drawn through the render queue on GL
// (headless EGL on llvmpipe) covering the pixels its projection predicts.
#include "qtk/sys/crStringId.h"
#include "static_support.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/material/reMaterial.h"
#include "vnx/math/vnxFrame.h"
#include "vnx/mesh/meStaticMeshRenderObj.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reMaterialQuad.h"
#include "zmb/obj/obGameSession.h"

using namespace MeshTest;

namespace {

// Records the operations handed to it and draws nothing, so a test can see what Submit adds. It
// stores plain pointers, so a submitted object has to outlive their use.
class CountingQueue : public VNX::IRenderQueue {
 public:
  QTK::i32 SetPass(QTK::i32 pass) override { return pass; }
  void Clear() override { ops.clear(); }
  void Add(VNX::IRenderOp* op) override { ops.push_back(op); }
  void DrawOpaque(bool) override {}
  void DrawZPass() override {}
  void DrawSorted() override {}
  u32 GetOpCount() override { return u32(ops.size()); }
  void SetOption(VNX::IRenderQueueHook*) override {}
  std::vector<VNX::IRenderOp*> ops;
};

// A mesh of another kind, with just enough behaviour to be offered to a static render object and
// refused by it.
class OtherMesh : public VNX::IMesh {
 public:
  QTK::i32 GetKind() override { return VNX::kMeshSkinned; }
  VNX::IRenderObj* CreateRenderObj() override { return nullptr; }
  QTK::i32 GetVertexCount() override { return 0; }
  QTK::i32 GetTriangleCount() override { return 0; }
  bool IsRigid() override { return false; }
  bool Load(QTK::IReadStream&, const char*, VNX::MeshGeometry*) override { return false; }
};

// Returns a new material on each call, so a test may change its scroll period without touching
// another test's material. The shader name is set before the material is prepared.
QTK::RCPtr<VNX::Material> StaticMaterial() {
  QTK::RCPtr<VNX::Material> m(new VNX::Material());
  m->shaderName = "Static.fx";
  VNX::MaterialQuad::PrepareMaterial(*m);
  return m;
}

class StaticRenderObjTest : public Fixture {
 protected:
  void SetUp() override {
    Open(false);
    ASSERT_TRUE(opened);
  }
};

// The session's animation clock at t (ms).
void SetAnimTime(ZMB::GameSession& session, QTK::i32 t) {
  // The session hands out its clock as const, so the cast is what lets a test set the time. The
  // sessions used here are not const objects, which keeps the write legal.
  auto& clock = const_cast<ZMB::SessionClock&>(session.GetClock());
  clock.animTimeFactor = ZMB::GameSession::kNormalAnimTimeFactor;
  clock.animBaseTime = t;
}

}  // namespace

// Follows one render object from unbound to bound: first what it refuses, then its answers
// compared with the mesh's own buffers and bounds, and last the vertex declaration for both vertex
// forms.
TEST_F(StaticRenderObjTest, TheObjectBindsOnlyStaticMeshesAndAnswersFromTheMesh) {
  const MeshTool::Mesh box = Box();
  Write("m/box.smsh", Smsh(box, 1));
  Write("m/two.smsh", Smsh(box, 2));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/box.smsh", 3), two = Get("m/two.smsh");
  ASSERT_TRUE(mesh && two);
  // CreateRenderObj returns a plain pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<VNX::IRenderObj> made(mesh->CreateRenderObj());
  auto* obj = dynamic_cast<VNX::StaticMeshRenderObj*>(made.get());
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetTypeId(), 40365u);
  CountingQueue queue;
  obj->Submit(&queue);
  EXPECT_TRUE(queue.ops.empty());  // nothing without a mesh
  QTK::RCPtr<VNX::IMesh> none, other(new OtherMesh());
  // Neither a null mesh nor one of another kind may bind while the object is still empty.
  obj->SetMesh(none);
  obj->SetMesh(other);
  EXPECT_EQ(obj->GetStaticMesh(), nullptr);
  obj->SetMesh(mesh);
  ASSERT_EQ(obj->GetStaticMesh(), Static(mesh));
  obj->SetMesh(other);  // ignored: the static mesh stays
  ASSERT_EQ(obj->GetStaticMesh(), Static(mesh));

  VNX::StaticMesh& s = *Static(mesh);
  QTK::u64 key = 0;
  obj->GetSortKey(&key);
  // The expected key is built for a different object from the same two buffers. Equal keys
  // therefore show that the key does not depend on which object asks, so placements of one mesh
  // sort together.
  VNX::StaticMeshRenderObj reference;
  VNX::RenderOp::MakeSortKey(&reference, &s.GetVertexBuffer(), &s.GetIndexBuffer(), 0, 0);
  EXPECT_EQ(key, reference.m_sortKey);
  // start begins at 9 so that the zero expected below must have been written by GetIndexData.
  u32 vertexCount = 0, start = 9, count = 0, type = 0;
  VNX::IndexBuffer* ib = nullptr;
  obj->GetIndexData(&vertexCount, &ib, &start, &count, &type);
  EXPECT_EQ(vertexCount, box.vertices.size());
  EXPECT_EQ(ib, &s.GetIndexBuffer());
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(count, box.indices.size());  // one copy per single draw
  EXPECT_EQ(type, 4u);
  VNX::VertexBuffer* vb = nullptr;
  obj->GetVertexData(&vb, &start);
  EXPECT_EQ(vb, &s.GetVertexBuffer());
  EXPECT_EQ(start, 0u);
  // The limit is the three copies the mesh was loaded with, while a single draw above covers the
  // indices of one copy.
  EXPECT_EQ(obj->GetMaxInstances(), 3u);
  EXPECT_FALSE(obj->CastsNoShadow());
  EXPECT_EQ(obj->GetLocalSphere(), s.GetSphere());
  EXPECT_EQ(obj->GetLocalBox(), s.GetBox());
  EXPECT_EQ(obj->GetVertexCount(), box.vertices.size());
  EXPECT_EQ(obj->GetTriangleCount(), box.indices.size() / 3);
  obj->Submit(&queue);
  ASSERT_EQ(queue.ops.size(), 1u);
  EXPECT_EQ(queue.ops[0], static_cast<VNX::IRenderOp*>(obj));

  // The declaration follows the vertices; a material that does not match them
  // is reported once.
  EXPECT_EQ(obj->GetVertexDeclaration(), VNX::GetStaticMeshDeclaration(false));
  std::unique_ptr<VNX::StaticMeshRenderObj> tangent(new VNX::StaticMeshRenderObj());
  tangent->SetMesh(two);
  QTK::RCPtr<VNX::Material> plain = StaticMaterial();
  tangent->SetMaterial(plain);
  // Capturing starts after the mesh and material are bound, so the count covers the two
  // declaration requests below. The first may report the mismatch and the second must stay silent.
  LogLines log;
  EXPECT_EQ(tangent->GetVertexDeclaration(), VNX::GetStaticMeshDeclaration(true));
  EXPECT_EQ(tangent->GetVertexDeclaration(), VNX::GetStaticMeshDeclaration(true));
  EXPECT_EQ(log.Count("StaticMesh 'm/two.smsh'"), 1);
  // If both forms shared one declaration, the comparisons above could not tell them apart.
  EXPECT_NE(VNX::GetStaticMeshDeclaration(true), VNX::GetStaticMeshDeclaration(false));
}

TEST_F(StaticRenderObjTest, TheTextureOffsetRunsOverTheMaterialsPeriod) {
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/box.smsh");
  ASSERT_TRUE(mesh);
  VNX::StaticMeshRenderObj obj;
  obj.SetMesh(mesh);
  QTK::RCPtr<VNX::Material> material = StaticMaterial();
  obj.SetMaterial(material);
  // The parameter and the shader checked next are expected once mesh, material and flags have been
  // set, in that order.
  obj.SetFlags(0);
  // The offset is the operation's "TexOffset" parameter, found in the effect.
  ASSERT_EQ(obj.GetParamCount(), 1u);
  EXPECT_EQ(obj.GetParam(0).name, QTK::StringId("TexOffset"));
  ASSERT_TRUE(obj.GetShader(0));
  EXPECT_NE(obj.GetParam(0).handles[0], Platform::Fx::Handle(0));

  ZMB::GameSession session;
  // UpdateAnimation finds its clock through this global. The session is a local variable, so the
  // pointer is cleared again before the test returns.
  ZMB::g_pGameSession = &session;
  SetAnimTime(session, 1750);
  obj.UpdateAnimation(0);
  EXPECT_EQ(obj.GetTexOffset(), 0.0f);  // no period: no animation
  material->texScrollTime = 1000;
  // With a period of 1000 ms, 250 gives 250 / 1000 = 0.25 and 1250 gives 0.25 again after one full
  // run. A time exactly on the period gives 1.0 and not 0.0, and a negative time gives 0.
  struct Case {
    QTK::i32 t;
    float offset;
  } const cases[] = {{0, 0.0f}, {250, 0.25f}, {1000, 1.0f}, {1250, 0.25f}, {2999, 0.999f}, {-40, 0.0f}};
  for (const Case& c : cases) {
    SetAnimTime(session, c.t);
    // The argument is far from any time in the table, so a right offset must come from the session
    // clock and not from this value.
    obj.UpdateAnimation(123456);
    EXPECT_FLOAT_EQ(obj.GetTexOffset(), c.offset) << c.t;
    // The effect reads the offset through the parameter's data pointer, so that memory has to hold
    // the new value as well.
    EXPECT_EQ(*static_cast<const float*>(obj.GetParam(0).data), c.offset) << c.t;
  }
  ZMB::g_pGameSession = nullptr;
}

// Tests that draw into a 32 by 32 target. A machine without GL skips them instead of failing.
class StaticMeshGl : public Fixture {
 protected:
  void SetUp() override {
    Open(true, 32);
    if (!opened) GTEST_SKIP() << "no GL";
  }
};

TEST_F(StaticMeshGl, AToolMadeBoxCoversThePixelsItsProjectionPredicts) {
  // A unit box on the origin, seen head-on from -y through an orthographic
  // projection 4 units wide: it covers the middle quarter of the target.
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/box.smsh", 2);
  ASSERT_TRUE(mesh);
  VNX::StaticMeshRenderObj obj;
  obj.SetMesh(mesh);
  QTK::RCPtr<VNX::Material> material = StaticMaterial();
  obj.SetMaterial(material);
  obj.SetFlags(0);
  // Checked before drawing, so a shader that did not load shows up here and not as wrong pixels.
  ASSERT_TRUE(obj.GetShader(0) && obj.GetShader(0)->GetEffect());

  // The sun shines along +y onto the face the eye sees; with no sky light a
  // face turned away would stay black.
  VNX::RenderParams block;
  OrthoScene(block, {0, -5, 0.5f}, {0, 0, 0.5f}, {0, 1, 0, 0});
  // The block is passed by address and stays set until the null call below, so it must live until
  // the drawing is done.
  VNX::Shader::SetRenderParams(&block);

  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  queue->SetPass(0);
  obj.Submit(queue.get());
  ASSERT_EQ(queue->GetOpCount(), 1u);
  const std::vector<uint32_t> pixels = DrawAndRead(*queue);
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  // Projected, the box spans -0.25 .. 0.25 in both axes: pixels 12 to 19.
  int inside = 0, outside = 0, wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t p = pixels[size_t(y) * 32 + size_t(x)];
      // The background has a full low byte and nothing in bits 16 to 23, so those upper bits are
      // what separates the lit box from it.
      const bool lit = ((p >> 16) & 0xFF) > 200 && (p & 0xFF) > 200;  // white, not the blue clear
      const bool clear = ((p >> 16) & 0xFF) < 10 && (p & 0xFF) > 245;
      // A span of -0.25 to 0.25 maps to (1 - 0.25) * 16 = 12 and (1 + 0.25) * 16 = 20, with the
      // upper end excluded.
      const bool in = x >= 12 && x < 20 && y >= 12 && y < 20;
      // Rows and columns 11 and 20 are left out of the counts, so rounding at the outline cannot
      // fail the test.
      const bool edge = x == 11 || x == 20 || y == 11 || y == 20;
      if (in) {
        if (lit) ++inside;
        else ++wrong;
      } else if (!edge) {
        if (clear) ++outside;
        else ++wrong;
      }
    }
  // The inner square is 8 by 8 pixels. The skipped rows and columns hold 4 * 32 - 4 = 124 pixels,
  // which leaves 1024 - 64 - 124 = 836 for the background, above the bound of 800.
  EXPECT_EQ(inside, 64);
  EXPECT_EQ(wrong, 0) << std::hex << pixels[16 * 32 + 16] << " " << pixels[0];
  EXPECT_GT(outside, 800);
}

namespace {
// Counts the queue's calls to BeforeDraw. The instanced test expects none, since the hook is taken
// to run for single draws and not for a batch.
class CountingHook : public VNX::IRenderQueueHook {
 public:
  void BeforeDraw() override { ++singleDraws; }
  int singleDraws = 0;
};
}  // namespace

TEST_F(StaticMeshGl, TwoPlacementsOfAReplicatedBoxDrawInOneInstancedCall) {
  Write("m/box.smsh", Smsh(Box(), 1));
  QTK::RCPtr<VNX::IMesh> mesh = Get("m/box.smsh", 2);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->GetInstanceCount(), 2);
  QTK::RCPtr<VNX::Material> material = StaticMaterial();
  // Both objects share one mesh and one material and differ in their world matrices, which is what
  // allows the queue to merge them.
  VNX::StaticMeshRenderObj left, right;
  for (VNX::StaticMeshRenderObj* obj : {&left, &right}) {
    obj->SetMesh(mesh);
    obj->SetMaterial(material);
    obj->SetFlags(0);
  }
  ASSERT_TRUE(left.GetShader(0) && left.GetShader(0)->GetEffect());
  // The shader takes 16 instances and the mesh holds two copies, so two placements just fill one
  // batch.
  ASSERT_EQ(left.GetShader(0)->GetInstancesSupported(), 16);
  // Row 3 of the world matrix holds the translation, so the boxes move one unit left and right,
  // half of the view's half-width.
  left.m_world.m[3][0] = -1.0f;
  right.m_world.m[3][0] = 1.0f;
  VNX::RenderParams block;
  OrthoScene(block, {0, -5, 0.5f}, {0, 0, 0.5f}, {0, 1, 0, 0});
  VNX::Shader::SetRenderParams(&block);
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  CountingHook hook;
  queue->SetOption(&hook);
  queue->SetPass(0);
  left.Submit(queue.get());
  right.Submit(queue.get());
  const std::vector<uint32_t> pixels = DrawAndRead(*queue);
  VNX::Shader::SetRenderParams(nullptr);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  // Zero would also be the count if nothing were drawn, so the pixel checks below are needed to
  // show that both boxes arrived.
  EXPECT_EQ(hook.singleDraws, 0);  // one batch of both copies
  auto lit = [&](int x, int y) {
    const uint32_t p = pixels[size_t(y) * 32 + size_t(x)];
    return ((p >> 16) & 0xFF) > 200 && (p & 0xFF) > 200;
  };
  // Each box spans 0.25 .. 0.75 of the half-width on its side: pixels 4-11 and 20-27.
  EXPECT_TRUE(lit(8, 16)) << std::hex << pixels[16 * 32 + 8];
  EXPECT_TRUE(lit(24, 16)) << std::hex << pixels[16 * 32 + 24];
  // The centre lies between the boxes and must keep the clear colour. A copy drawn without its
  // translation would cover pixels 12 to 19 and be caught here.
  EXPECT_EQ(pixels[16 * 32 + 16] & 0xFFFFFF, 0x0000FFu) << std::hex << pixels[16 * 32 + 16];
  EXPECT_EQ(pixels[16 * 32 + 1] & 0xFFFFFF, 0x0000FFu);
}
