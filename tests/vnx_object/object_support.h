// Doubles of the game render object tests: a mesh of any kind whose render
// objects record what they are told, script properties the tests set, and a
// fixture with entities, classes, a game session and an engine object (for
// the eye position, the frustum and the terrain set).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ClassInstanceDouble.h"
#include "support/LogCapture.h"
#include "support/NullRenderOp.h"
#include "vnx/device/crLog.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/entity/vnxStateRenderData.h"
#include "vnx/object/vnxGameRenderObj.h"
#include "vnx/object/vnxPointLights.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb_obj_motion/harness.h"

namespace ObjectTest {

using QTK::i32;
using QTK::Point;
using QTK::RCPtr;
using QTK::StringId;
using QTK::u32;
using ZMB::GameObject;

class Inner;

// Script properties the tests set, over an entity of the tests' choice.
class Props : public ClassInstanceDouble {
 public:
  Props(const char* cls, ZMB::Entity* entity) : ClassInstanceDouble(cls, entity, 0) {}
};

// A mesh of the given kind whose render objects are recording doubles.
class Mesh : public VNX::IMesh {
 public:
  explicit Mesh(i32 kind, i32 vertices = 8, u32 typeId = 1) : m_kind(kind), m_vertices(vertices), m_typeId(typeId) {}
  i32 GetKind() override { return m_kind; }
  VNX::IRenderObj* CreateRenderObj() override;
  i32 GetVertexCount() override { return m_vertices; }
  i32 GetTriangleCount() override { return m_vertices / 2; }
  bool IsRigid() override { return true; }
  bool Load(QTK::IReadStream&, const char*, VNX::MeshGeometry*) override { return true; }
  int created = 0;

 private:
  i32 m_kind, m_vertices;
  u32 m_typeId;
};

class Anim : public VNX::IRenderAnim {
 public:
  i32 GetKind() override { return VNX::kMeshSkinned; }
  bool IsCompatible(VNX::IMesh*) override { return true; }
};

using Op = NullRenderOp;

// The inner object double: one operation, bones by name, a fixed opacity.
class Inner : public VNX::IRenderObj {
 public:
  void SetMesh(RCPtr<VNX::IMesh>& mesh) override {
    meshes.push_back(mesh.Get());
    this->mesh = mesh.Get();
  }
  bool SetAnim(RCPtr<VNX::IRenderAnim>& anim, u32 now, u32 start, u32 aux) override {
    anims.push_back({anim.Get(), now, start, aux});
    return true;
  }
  void UpdateAnimation(u32 time) override { updates.push_back(time); }
  void SetAnimSpeed(i32 speed) override { this->speed = speed; }
  void SetMaterial(RCPtr<VNX::Material>& m) override {
    material = m;
    op.SetMaterial(m.Get());
  }
  void Submit(VNX::IRenderQueue*) override { ++submits; }
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return sphere; }
  const float* GetLocalBox() override { return box; }
  i32 FindBone(const char* name) override {
    ++findBone;
    auto it = bones.find(name);
    return it == bones.end() ? -1 : it->second;
  }
  void GetBoneMatrix(i32, QTK::Matrix4F* out) override { *out = boneMatrix; }
  u32 GetOpCount() override { return 1; }
  VNX::IRenderOp* GetOp(u32) override { return &op; }
  float GetOpacity() override { return opacity; }
  bool IsTransparent() override { return opacity < 1.0f; }
  u32 GetTypeId() override { return typeId; }

  struct AnimCall {
    VNX::IRenderAnim* anim;
    u32 now, start, aux;
  };
  VNX::IMesh* mesh = nullptr;
  std::vector<VNX::IMesh*> meshes;
  std::vector<AnimCall> anims;
  std::vector<u32> updates;
  i32 speed = 100;
  int submits = 0, findBone = 0;
  RCPtr<VNX::Material> material;
  Op op;
  std::map<std::string, i32> bones;
  QTK::Matrix4F boneMatrix;
  float opacity = 1.0f;
  u32 typeId = 1;
  float sphere[4] = {0, 0, 0, 1};
  float box[6] = {-1, -1, -1, 1, 1, 1};
};

inline VNX::IRenderObj* Mesh::CreateRenderObj() {
  ++created;
  auto* inner = new Inner();
  inner->typeId = m_typeId;
  return inner;
}

// "tower": idle and work states (one state with a flag spot, one with a
// banner on the bone "pole" and a plain spot), and a decal-free lamp.
inline const char* kTowerEntity =
    "<entity><state id='idle'>"
    "<attach name='flag' spot_pos='0,0,500'/>"
    "<attach name='banner' bone='pole' spot_pos='0,0,100'/>"
    "<bsphere value='0,0,200,300'/>"
    "</state>"
    "<state id='work'><attach name='flag' spot_pos='0,0,500'/>"
    "<attach name='banner' bone='pole' spot_pos='0,0,100'/><bsphere value='0,0,200,300'/></state>"
    "</entity>";
inline const char* kFlagEntity = "<entity><state id='idle'><bsphere value='0,0,50,100'/></state></entity>";

class Fixture : public MotionTest::MotionFixture {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    const std::string demo[3] = {DemoEntity("watchtower"), DemoEntity("banner"), DemoEntity("lamp")};
    EntloadTest::LoadEntities(*mem, {{"tower", kTowerEntity},
                                     {"flag", kFlagEntity},
                                     {"watchtower", demo[0].c_str()},
                                     {"banner", demo[1].c_str()},
                                     {"lamp", demo[2].c_str()}});
  }
  // The description of an entity of the demo data tree.
  static std::string DemoEntity(const char* name) {
    std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/Data/Entities/" + name + ".ent.xml");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void SetUp() override {
    MotionFixture::SetUp();
    AddClass("Tower", "tower");
    AddClass("Flag", "flag");
    engine = new VNX::Engine();
    VNX::PointLights::Init();
    idle = ZMB::GetDefaultState();
    work = ZMB::GetStateIndex("work");
  }
  void TearDown() override {
    // Newest first: a parent destroys the children still attached to it.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Destroy(1);
    objects.clear();
    VNX::PointLights::Done();
    for (const char* e : {"tower", "flag", "watchtower", "banner", "lamp"}) {
      ZMB::Entity* entity = ZMB::FindEntity(StringId(e));
      for (i32 s : {idle, work})
        if (entity && entity->HasState(s)) entity->SetStateRenderData(s, true, nullptr);
    }
    delete engine;
    engine = nullptr;
    MotionFixture::TearDown();
  }
  static ZMB::ClassInfo* AddClass(const char* name, const char* entity) {
    MotionFixture::AddClass(name, entity);
    return ZMB::GetClassInfoMap()[StringId(name)];
  }
  // Gives the entity's state render data of records (mesh, distance, quality)
  // and an animation (or none).
  struct Level {
    VNX::IMesh* mesh;
    i32 distance;
    i32 quality;
  };
  static VNX::StateRenderData* SetData(const char* entity, i32 state, const std::vector<Level>& levels,
                                       VNX::IRenderAnim* anim = nullptr) {
    auto data = std::make_unique<VNX::StateRenderData>(i32(levels.size()));
    for (size_t i = 0; i < levels.size(); ++i) {
      data->meshRecords[i].mesh = RCPtr<VNX::IMesh>(levels[i].mesh);
      data->meshRecords[i].lodDistance = levels[i].distance;
      data->meshRecords[i].lodLevel = levels[i].quality;
    }
    data->animation = RCPtr<VNX::IRenderAnim>(anim);
    VNX::StateRenderData* raw = data.get();
    ZMB::FindEntity(StringId(entity))->SetStateRenderData(state, true, std::move(data));
    return raw;
  }
  // An object of the class placed at the point, kept until the test ends.
  GameObject* Make(const char* cls, Point at = Point(1000, 2000, 300)) {
    GameObject* o = GameObject::Create(StringId(cls));
    EXPECT_NE(o, nullptr) << cls;
    o->SetPosInstant(at);
    objects.push_back(o);
    return o;
  }
  // An object of the properties (over the "flag" entity unless told) at the point.
  GameObject* MakeWith(Props*& props, Point at, const char* entity = "flag", u32 flags = 0) {
    props = new Props("Custom", entity ? ZMB::FindEntity(StringId(entity)) : nullptr);
    auto* o = new GameObject(props, false);
    o->AddFlags(flags);
    o->SetPosInstant(at);
    objects.push_back(o);
    return o;
  }
  // The object's game render object, made now.
  static VNX::GameRenderObj* Render(GameObject* o, u32 time = 0) {
    auto* r = new VNX::GameRenderObj(o, time);
    o->SetRenderObj(r);
    return r;
  }
  static Inner* InnerOf(VNX::GameRenderObj* r) { return static_cast<Inner*>(r->GetInner()); }
  static i32 Spot(GameObject* o, const char* type) {
    i32 first = -1, end = -1;
    o->GetSpotRange(o->GetState(), ZMB::GetSpotTypeId(StringId(type)), first, end);
    return first;
  }

  VNX::Engine* engine = nullptr;
  std::vector<GameObject*> objects;
  i32 idle = 0, work = -1;
};

// Collects what "VNX" and "GameRenderObjectDbg" print while it lives.
class LogLines : public LogCapture {
 public:
  LogLines() : LogCapture({&VNX::g_dcVNX, &VNX::g_dcGameRenderObjectDbg}) {}
};

// Matrices equal within a small tolerance.
inline ::testing::AssertionResult Near(const QTK::Matrix4F& a, const QTK::Matrix4F& b, float eps = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.m[r][c] - b.m[r][c]) > eps)
        return ::testing::AssertionFailure() << "element " << r << "," << c << ": " << a.m[r][c] << " vs " << b.m[r][c];
  return ::testing::AssertionSuccess();
}

}  // namespace ObjectTest
