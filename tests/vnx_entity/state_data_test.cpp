// The precache units and the state loaders over static meshes and material
// files, the render data's release of what it holds, and the marking of the
// entities of "CDTObject" classes.
#include <map>
#include <set>

#include "entity_support.h"
#include "platform/model/Model.h"
#include "vnx/mesh/meGranny.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntity.h"

using namespace EntityTest;

namespace {

// The log lines expected below name entity "House" and state "idle" because the fixture's SetUp
// sets those names. Its TearDown puts the instance cap back to 1, so a test that raises it doesn't
// affect the next.
class StateData : public Fixture {};

// Builds the material in memory, so its instance count stays as asked. A material loaded from a
// file has the count cut to the cap at load, which would hide the mesh unit's own limit.
RCPtr<VNX::Material> MaterialAsking(int instances) {
  RCPtr<VNX::Material> m(new VNX::Material());
  m->numInstances = instances;
  m->shaderName = "Static.fx";
  return m;
}

TEST_F(StateData, TheMeshUnitTakesTheFirstMaterialsCopiesBelowTheCap) {
  WriteBox("m/a.smsh");
  WriteBox("m/b.smsh");
  WriteBox("m/c.smsh");
  // With a cap of 2, a first material asking for 4 copies gives 2. Without a material, or with
  // replication off, the mesh gets 1.
  SetInstanceCap(2);
  struct Case {
    const char* file;
    int instances;  // 0: no material
    bool replicate;
    int copies;
  } cases[] = {
      {"m/a.smsh", 4, true, 2},
      {"m/b.smsh", 0, true, 1},
      {"m/c.smsh", 4, false, 1},
  };
  // Each case has a mesh file of its own, since loaded meshes stay in a cache and a reused path
  // could bring back a mesh with an earlier case's copy count.
  for (const Case& c : cases) {
    VNX::StateRenderData data(1);
    // The material has to be in the record before the mesh unit runs, because the unit reads the
    // copy count from it.
    if (c.instances) data.meshRecords[0].materials.push_back({QTK::StringId("body"), MaterialAsking(c.instances)});
    VNX::MeshPrecacheQuant unit(c.file, &data, 0, c.replicate);
    ASSERT_TRUE(unit.Run()) << c.file;
    ASSERT_TRUE(data.meshRecords[0].mesh);
    EXPECT_EQ(data.meshRecords[0].mesh->GetInstanceCount(), c.copies) << c.file;
  }
  // An empty first material slot counts as one copy.
  WriteBox("m/d.smsh");
  VNX::StateRenderData data(1);
  data.meshRecords[0].materials.push_back({QTK::StringId("body"), nullptr});
  ASSERT_TRUE(VNX::MeshPrecacheQuant("m/d.smsh", &data, 0, true).Run());
  EXPECT_EQ(data.meshRecords[0].mesh->GetInstanceCount(), 1);
}

TEST_F(StateData, TheShaderUnitBuildsKeysUnlessTheMeshMadeThem) {
  VNX::StateRenderData data(1);
  VNX::StateMeshRecord& record = data.meshRecords[0];
  record.materials.push_back({QTK::StringId("empty"), nullptr});
  record.materials.push_back({QTK::StringId("body"), MaterialAsking(1)});
  // An empty slot: nothing to do, and the state goes on.
  EXPECT_TRUE(VNX::ShaderPrecacheQuant(&data, 0, 0).Run());
  // Without a mesh the material builds its own keys from its shader name.
  EXPECT_TRUE(VNX::ShaderPrecacheQuant(&data, 0, 1).Run());
  EXPECT_TRUE(record.materials[1].material->HasShaders());
  EXPECT_NE(std::string(record.materials[1].material->shaderKeys[0].c_str()).find("Static.fx"), std::string::npos);

  // A mesh that makes the keys itself: the material builds none.
  auto* mesh = new FakeMesh(true);
  // The record now owns the mesh. The raw pointer is kept only to read the call counter and must
  // not be used once the record gets another mesh.
  record.mesh = RCPtr<VNX::IMesh>(mesh);
  // A fresh material is needed here, as the previous one already has shaders and would fail the
  // check that none were built.
  record.materials[1].material = MaterialAsking(1);
  EXPECT_TRUE(VNX::ShaderPrecacheQuant(&data, 0, 1).Run());
  EXPECT_EQ(mesh->prepared, 1);
  EXPECT_FALSE(record.materials[1].material->HasShaders());
  // A mesh that needs nothing of the material leaves the building to it.
  auto* plain = new FakeMesh(false);
  record.mesh = RCPtr<VNX::IMesh>(plain);
  // The material still has no keys from the run before, so the shaders found afterwards can only
  // come from this run.
  EXPECT_TRUE(VNX::ShaderPrecacheQuant(&data, 0, 1).Run());
  EXPECT_EQ(plain->prepared, 1);
  EXPECT_TRUE(record.materials[1].material->HasShaders());
}

// The unit keeps its own reference to the mesh, so the count goes from 1 to 2 while it exists and
// back to 1 after it, even though its run fails.
TEST_F(StateData, TheAnimationUnitHoldsTheMeshUntilDestroyed) {
  RCPtr<VNX::IMesh> mesh(new FakeMesh());
  VNX::StateRenderData data(1);
  EXPECT_EQ(mesh->GetRefCount(), 1u);
  {
    // The name has no dot, so the run fails on the missing extension. The last argument is the
    // slot that would receive the animation.
    VNX::AnimPrecacheQuant unit(&data, "a/none", mesh, data.animation);
    EXPECT_EQ(mesh->GetRefCount(), 2u);
    LogLines log;
    EXPECT_FALSE(unit.Run());
    EXPECT_EQ(log.Count("Entity 'House': animation name 'a/none' for state 'idle' has no extention!"), 1);
  }
  EXPECT_EQ(mesh->GetRefCount(), 1u);
}

TEST_F(StateData, MeshFileKindsAndTheirFailures) {
  // The upper-case extension shows that the mesh kind is matched without regard to case.
  Write("m/Box.SMSH", MeshTest::Smsh(MeshTest::Box(), 1));
  RCPtr<VNX::IMesh> mesh;
  ASSERT_TRUE(VNX::LoadStateMesh(mesh, "m/Box.SMSH", 1, true));
  EXPECT_EQ(mesh->GetKind(), VNX::kMeshStatic);

  struct Case {
    const char* file;
    // Null where the extension is known but the load fails for another reason. A dot in a folder
    // name is enough to count as an extension, so "m.dir/box" is reported as unknown and not as
    // missing one.
    const char* line;
  } cases[] = {
      {"m/nodot", "Entity 'House': mesh file 'm/nodot' for state 'idle' has no extension!"},
      {"m.dir/box", "Entity 'House': mesh file 'm.dir/box' for state 'idle' has unknown extension!"},
      {"m/box.abc", "Entity 'House': mesh file 'm/box.abc' for state 'idle' has unknown extension!"},
      {"m/missing.smsh", nullptr},
      // Models go to the model kind (without the model module: no mesh).
      {"m/house.GLB", nullptr},
      {"m/house.gr2", nullptr},
  };
  for (const Case& c : cases) {
    LogLines log;
    RCPtr<VNX::IMesh> out;
    EXPECT_FALSE(VNX::LoadStateMesh(out, c.file, 1, true)) << c.file;
    EXPECT_FALSE(out);
    if (c.line) {
      EXPECT_EQ(log.Count(c.line), 1) << c.file;
    }
    // Checked for every case, so that a known extension whose load fails is not also reported as
    // unknown.
    EXPECT_EQ(log.Count("unknown extension"), c.line && std::string(c.line).find("unknown") != std::string::npos ? 1 : 0)
        << c.file;
  }
  // With the model module running, ".glb" in any case loads a model mesh with
  // the copies asked for, and ".gr2" names the same kind.
  Platform::Model::WriteModel model;
  model.name = "house";
  MeshTool::Mesh box = MeshTest::Box();
  model.meshes.push_back(MeshTool::ToModelMesh(box, "house", 0));
  Write("m/house.glb", Platform::Model::WriteGlb(model));
  // The ".gr2" file holds the same GLB bytes, so this case tests only how the extension picks the
  // mesh kind.
  Write("m/house.gr2", Platform::Model::WriteGlb(model));
  // The module is started only now because the cases above expect model files to fail without it.
  // The handles in the loop are local, so they are released before Done.
  VNX::Granny::Init(vertexPool.get(), indexPool.get());
  for (const char* file : {"m/house.GLB", "m/house.gr2"}) {
    RCPtr<VNX::IMesh> out;
    ASSERT_TRUE(VNX::LoadStateMesh(out, file, 3, false)) << file;
    EXPECT_EQ(out->GetKind(), VNX::kMeshModel);
    // Three copies come back although the cap is 1, because the count goes straight to the loader
    // and not through the mesh unit.
    EXPECT_EQ(out->GetInstanceCount(), 3);
  }
  VNX::Granny::Done();
}

// Stand in for the vertex animation loader. They ignore the path, so no file is needed and only
// the compatibility check decides the result.
RCPtr<VNX::IRenderAnim> MismatchedAnim(const char*, VNX::IMesh*) { return RCPtr<VNX::IRenderAnim>(new FakeAnim(false)); }
RCPtr<VNX::IRenderAnim> FittingAnim(const char*, VNX::IMesh*) { return RCPtr<VNX::IRenderAnim>(new FakeAnim(true)); }

TEST_F(StateData, AnAnimationThatDoesNotFitStaysInItsSlotAndFails) {
  VNX::StateMeshLoader oldMesh = nullptr;
  VNX::StateAnimLoader oldAnim = nullptr;
  // The loaders are replaced for the whole process, and the previous ones come back through the
  // last two arguments so they can be restored at the end.
  VNX::SetStateLoaders(VNX::kStateVertex, nullptr, &MismatchedAnim, &oldMesh, &oldAnim);
  RCPtr<VNX::IMesh> mesh(new FakeMesh());
  RCPtr<VNX::IRenderAnim> out;
  {
    LogLines log;
    EXPECT_FALSE(VNX::LoadStateAnim(out, "a/walk.VANM", mesh.Get()));
    // The animation is stored even though the call fails, so a caller has to go by the result and
    // not by whether the slot is filled.
    EXPECT_TRUE(out);
    EXPECT_EQ(log.Count("Entity 'House': animation 'a/walk.VANM' don't match its mesh!"), 1);
  }
  // Without a mesh nothing is compared.
  EXPECT_TRUE(VNX::LoadStateAnim(out, "a/walk.vanm", nullptr));
  // The previous loaders are not asked for here, which keeps the saved pointers on the original
  // pair. The checks in between are all EXPECTs, so a failure still reaches the restore.
  VNX::SetStateLoaders(VNX::kStateVertex, nullptr, &FittingAnim);
  EXPECT_TRUE(VNX::LoadStateAnim(out, "a/walk.vanm", mesh.Get()));
  VNX::SetStateLoaders(VNX::kStateVertex, oldMesh, oldAnim);

  // A static mesh kind has no animations.
  LogLines log;
  EXPECT_FALSE(VNX::LoadStateAnim(out, "a/walk.smsh", mesh.Get()));
  // The slot held the fitting animation from the call before. Unlike a mismatch, an unknown
  // extension leaves it empty.
  EXPECT_FALSE(out);
  EXPECT_EQ(log.Count("Entity 'House': animation file 'a/walk.smsh' for state 'idle' has unknown extension!"), 1);
}

TEST_F(StateData, AMaterialThatDoesNotLoadLeavesTheSlotNull) {
  WriteMaterial("m/body.mtl.xml", 3);
  VNX::StateRenderData data(1);
  // Both slots are made before the units run, because each unit fills a slot in place and growing
  // the vector afterwards would move it.
  data.meshRecords[0].materials.resize(2);
  EXPECT_TRUE(VNX::MaterialPrecacheQuant(&data, "m/body.mtl.xml", data.meshRecords[0].materials[0].material).Run());
  ASSERT_TRUE(data.meshRecords[0].materials[0].material);
  // The shader keys are left for the shader unit.
  EXPECT_FALSE(data.meshRecords[0].materials[0].material->HasShaders());
  EXPECT_EQ(data.meshRecords[0].materials[0].material->numInstances, 1);  // the cap at load
  EXPECT_FALSE(VNX::MaterialPrecacheQuant(&data, "m/none.mtl.xml", data.meshRecords[0].materials[1].material).Run());
  EXPECT_FALSE(data.meshRecords[0].materials[1].material);
}

TEST_F(StateData, DestroyingRenderDataGivesEveryReferenceBackOnce) {
  // Render data whose units never ran holds nothing.
  { VNX::StateRenderData empty(3); }

  WriteBox("m/box.smsh");
  WriteMaterial("m/box.mtl.xml");
  auto data = std::make_unique<VNX::StateRenderData>(2);
  for (QTK::i32 i = 0; i < 2; ++i) {
    VNX::StateMeshRecord& r = data->meshRecords[size_t(i)];
    r.materials.resize(1);
    // Both records load the same two paths and so share one mesh and one material through the
    // caches.
    ASSERT_TRUE(VNX::LoadStateMaterial(r.materials[0].material, "m/box.mtl.xml"));
    ASSERT_TRUE(VNX::LoadStateMesh(r.mesh, "m/box.smsh", 1, true));
  }
  RCPtr<VNX::IRenderAnim> anim(new FakeAnim(true));
  data->animation = anim;
  RCPtr<VNX::IMesh> mesh = data->meshRecords[0].mesh;
  RCPtr<VNX::Material> material = data->meshRecords[0].materials[0].material;
  // The cache, the two records and the local handle.
  EXPECT_EQ(mesh->GetRefCount(), 4u);
  EXPECT_EQ(material->GetRefCount(), 4u);
  EXPECT_EQ(anim->GetRefCount(), 2u);
  data.reset();
  // The two records have given theirs back, leaving the cache and the local handle. The animation
  // had no cache, so only the local handle is left.
  EXPECT_EQ(mesh->GetRefCount(), 2u);
  EXPECT_EQ(material->GetRefCount(), 2u);
  EXPECT_EQ(anim->GetRefCount(), 1u);
}

// A class manager over a fixed ancestry.
class FixedClasses : public ZMB::IClassManager {
 public:
  std::map<std::string, std::set<std::string>> ancestors;
  // A class doesn't count as its own descendant: "CDTObject" has an empty set, so asking whether
  // it descends from itself gives false. An unknown class gives false too.
  bool IsDescendant(const QTK::StringId& cls, const QTK::StringId& base) override {
    auto it = ancestors.find(cls.c_str());
    return it != ancestors.end() && it->second.count(base.c_str()) != 0;
  }
  bool IsDescendantOfAny(const QTK::StringId&, const ZMB::ClassList&) override { return false; }
  void GetParents(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetChildren(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetAncestors(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetDescendants(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  bool ClassExists(const QTK::StringId& cls) override { return ancestors.count(cls.c_str()) != 0; }
  bool HasDescendants(const QTK::StringId&) override { return false; }
  // The map is sorted, so classes are visited by name: CDTObject, Ghost, House, Marker, Rock.
  void EnumClasses(ZMB::IClassEnum& visitor) override {
    for (const auto& entry : ancestors) visitor.Visit(QTK::StringId(entry.first.c_str()));
  }
  void EnumDescendants(const QTK::StringId&, ZMB::IClassEnum&) override {}
};

TEST(EntityPropertyCollector, MarksTheEntitiesOfCDTObjectClassesOnly) {
  FixedClasses classes;
  classes.ancestors = {{"House", {"CDTObject", "Building"}},
                       {"CDTObject", {}},
                       {"Rock", {"Building"}},
                       {"Marker", {"CDTObject"}},
                       {"Ghost", {"CDTObject"}}};
  ZMB::Entity house, kind, rock, rockMarked;
  rockMarked.SetRenderFlag(true);
  ZMB::ClassInfo houseInfo, kindInfo, rockInfo, markerInfo;
  houseInfo.entity = &house;
  kindInfo.entity = &kind;
  rockInfo.entity = &rock;
  // "Marker" has a record without entity; "Ghost" has no record at all.
  const std::pair<const char*, ZMB::ClassInfo*> records[] = {
      {"House", &houseInfo}, {"CDTObject", &kindInfo}, {"Rock", &rockInfo}, {"Marker", &markerInfo}};
  // The map keeps bare pointers to these local records, so the entries must be erased before the
  // test returns.
  for (const auto& r : records) ZMB::GetClassInfoMap()[QTK::StringId(r.first)] = r.second;
  ZMB::IClassManager* previous = ZMB::GetClassManager();
  ZMB::SetClassManager(&classes);

  VNX::CEntityPropertyCollector collector;
  // "House" is marked through its ancestor and "CDTObject" by its own name, while "Rock" has only
  // "Building" above it. "Marker" and "Ghost" are of the kind but have no entity to mark, and must
  // be passed over.
  classes.EnumClasses(collector);
  EXPECT_TRUE(house.GetRenderFlag());
  EXPECT_TRUE(kind.GetRenderFlag());
  EXPECT_FALSE(rock.GetRenderFlag());
  // A class that is not of the kind keeps whatever its entity had.
  rockInfo.entity = &rockMarked;
  // The flag was set beforehand, so this shows that the collector only sets flags and doesn't
  // clear them for other classes.
  collector.Visit(QTK::StringId("Rock"));
  EXPECT_TRUE(rockMarked.GetRenderFlag());

  // The manager is a local too, so the previous one has to be put back before it goes out of
  // scope.
  ZMB::SetClassManager(previous);
  for (const auto& r : records) ZMB::GetClassInfoMap().erase(QTK::StringId(r.first));
}

}  // namespace
